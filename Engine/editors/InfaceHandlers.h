#pragma once
// The game interface's unit selection record, which the soldier-set
// presenter keeps and the world editor checks before it acts on a click,
// and the shared empty hook.

#include <cstdint>

class CUnit;

// The selected unit (by id and pointer) and a second unit (by id only),
// each with state of its own that goes with it.
struct SELUNITS {
    int32_t unitId = 0;
    int32_t secondUnitId = 0;
    CUnit* unit = nullptr;
    int32_t unitState[3] = {};
    int32_t secondState[4] = {};

    // Clears the first reference when its id no longer names the recorded
    // unit (it died, or the id now names another one), and the second when
    // the AI world has no unit of its id. Without an AI world both go.
    static void checkDead(SELUNITS& record);
};

// The empty hook: no effect, answers 0.
int32_t ReturnZero();
