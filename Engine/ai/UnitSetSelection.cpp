// The selection (one unit's id, or the temporary group of slot 0 with id 0)
// and the script groups of slots 11-255.

#include <algorithm>

#include "Engine/ai/AIServices.h"
#include "Engine/ai/UnitSet.h"
#include "Engine/units/ComplexElement.h"

namespace {

// The group lets its members go before it is deleted.
void Disband(CComplexElement* group) {
    group->RemoveAllMembers();
    delete group;
}

}  // namespace

int32_t CUnitSet::clearSelection() {
    if (mSelectionLocked) return -1;
    CUnit* held = mUnits[0];
    mUnits[0] = nullptr;
    if (auto* group = dynamic_cast<CComplexElement*>(held)) Disband(group);
    mSelectedId = -1;
    return -1;
}

int32_t CUnitSet::selectUnits(const std::vector<int32_t>& ids, bool add) {
    if (mSelectionLocked) return -1;
    if (!add) clearSelection();
    if (ids.empty()) return -1;
    auto* group = dynamic_cast<CComplexElement*>(mUnits[0]);
    mUnits[0] = nullptr;
    if (!add && group) {
        Disband(group);
        group = nullptr;
    }
    if (!group) {
        group = new CComplexElement();
        group->mID = 0;
    }
    const bool fullControl = GetFullControl();
    for (int32_t id : ids) {
        if (id == -1) continue;
        CUnit* unit = getUnit(id);
        if (!unit || unit->mDead) continue;
        // The neutral player's units answer to nobody but full control.
        if (unit->mPlayer == 0 && !fullControl) continue;
        const std::vector<CUnit*>& members = group->GetMembers();
        if (std::find(members.begin(), members.end(), unit) != members.end()) continue;
        // The selection only points at its units: each keeps its parent
        // (a soldier its squad, a squad its script group).
        group->AddMember(unit, false);
    }
    const size_t n = group->GetMembers().size();
    if (n >= 2) {
        mUnits[0] = group;
        mSelectedId = 0;
    } else if (n == 1) {
        mSelectedId = group->GetMembers().front()->mID;
        Disband(group);
    } else {
        delete group;
        mSelectedId = -1;
    }
    return mSelectedId;
}

CComplexElement* CUnitSet::createGroup() {
    for (int32_t slot = kFirstGroupSlot; slot < kFirstUnitId; ++slot) {
        if (mUnits[size_t(slot)]) continue;
        auto* group = new CComplexElement();
        group->mID = slot;
        mUnits[size_t(slot)] = group;
        return group;
    }
    return nullptr;
}
