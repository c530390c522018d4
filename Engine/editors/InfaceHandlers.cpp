/*
 * Drops stale unit references from a selection record, by asking the AI world for each id again.
 */
#include "Engine/editors/InfaceHandlers.h"

#include <algorithm>
#include <iterator>

#include "Engine/ai/UnitSet.h"

void SELUNITS::checkDead(SELUNITS& record) {
    CUnitSet* ai = CUnitSet::Instance();
    // Ids can be reused, so the pointer must match too; record.unit is compared here, never
    // followed.
    CUnit* u = ai ? ai->getUnit(record.unitId) : nullptr;
    if (!u || u != record.unit) {
        record.unit = nullptr;
        record.unitId = -1;
        std::fill(std::begin(record.unitState), std::end(record.unitState), 0);
    }
    if (!ai || !ai->getUnit(record.secondUnitId)) {
        record.secondUnitId = -1;
        std::fill(std::begin(record.secondState), std::end(record.secondState), 0);
    }
}

int32_t ReturnZero() { return 0; }
