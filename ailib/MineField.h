#pragma once
// A mine field: a zone polygon of kind 9 with the record of the shell its
// mines are made of, its mine count, its area and capacity, the side that
// laid it, whether the other side has found it, and its index in the AI
// world's list (its ID).
//
// mWorkCounter counts the mining orders and tasks that name the field: each
// counts itself while it exists (units' order queues, saved with the units),
// so the counter that the field's own record stores (the int32 after its ID)
// already includes the orders loaded with the units.
//
// The members follow the field order of the record layout the AI world was
// designed with; its names map to ours as: mines -> mCounter (the areas
// file's "num"), reserved -> mWorkCounter, discovered -> mDiscovered (also
// the being-cleared flag: set when a soldier starts clearing the field, read
// by the world's mine flags and the scripts). The areas file keeps the side
// in a byte; here it is an int32. The unit code reaches a field by its ID
// through AUnitWorld::getMineField and never keeps a pointer to it.
//
// Saved record (little-endian): the area record (AreaPolygon.h), uint8
// version (0), the shell record (CShellInfo::Save: the name is not in it),
// int32 mines, double area, int32 side, int32 ID, int32 work counter, uint8
// discovered, int32 capacity.

#include <cstdint>

#include "ailib/AreaPolygon.h"
#include "ailib/aarmament.h"

class CMineField : public CAreaPolygon {
public:
    static constexpr int8_t kVersion = 0;
    static constexpr double kDefaultDensity = 7.0;

    // An empty field to load into: kind -1 until loaded, a default shell,
    // filed nowhere.
    CMineField();
    // A field of the shell's mines for side, no mines yet; with
    // registerInTree filed into the editor manager's mine-field tree.
    CMineField(const CShellInfo& shell, int32_t side, bool registerInTree = true);
    ~CMineField() override;

    int Save(CSaveBuffer* buffer) override;
    // Refuses a newer version, an area record of another kind than 9 and a
    // short record.
    int Load(CSaveBuffer* buffer) override;

    // mArea := the polygon's area; mCapacity := mArea / density, truncated
    // toward zero and saturating at INT32_MAX. The density is
    // "option.ai.minefield.density" (7 without the AI options). A density
    // that is not a positive number gives capacity 0 and false, logged.
    bool ComputeCapacity();
    bool ComputeCapacity(double density);

    CShellInfo mShell;        // a copy of the mines' shell record
    int32_t mCounter = 0;     // the mines in the field
    double mArea = 0.0;       // square metres, from ComputeCapacity
    int32_t mSide = 0;        // 0 allies, 1 axis, 2 neutral
    int32_t mWorkCounter = 0; // orders and tasks working on the field
    int32_t mID = -1;         // index in the AI world's list; set when added
    uint8_t mDiscovered = 0;  // clear when made
    int32_t mCapacity = 0;    // mines the field can hold

    // Of mWorkCounter, the soldiers' steps under way. Tasks are not saved
    // (the loaded order plans its step again), so the record leaves them out.
    int32_t mWorkingSteps = 0;
};
