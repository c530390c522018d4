#pragma once
// A mine field: a zone polygon of kind 9 with the record of the shell its
// mines are made of, a counter, the side that laid it and whether the other
// side has found it.
//
// mWorkCounter counts the mining orders and tasks that name the field: each
// counts itself while it exists (units' order queues, saved with the units),
// so the counter that the field's own record stores (the int32 after its ID)
// already includes the orders loaded with the units.

#include <cstdint>

#include "ailib/AreaPolygon.h"
#include "ailib/aarmament.h"

class CMineField : public CAreaPolygon {
public:
    // With registerInTree the field files itself into the mine-field tree.
    explicit CMineField(bool registerInTree);
    ~CMineField() override;

    CShellInfo mShell;        // a copy of the mines' shell record
    int32_t mCounter = 0;     // the first counter, as stored
    int32_t mWorkCounter = 0; // orders and tasks working on the field
    uint8_t mSide = 0;        // 0, 1 or 2
    uint8_t mDiscovered = 0;  // clear when made
};
