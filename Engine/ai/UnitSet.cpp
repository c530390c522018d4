#include "Engine/ai/UnitSet.h"

#include "ailib/MineField.h"
#include "Engine/core/Logger.h"
#include "Engine/units/Unit.h"

std::atomic<CUnitSet*> CUnitSet::sInstance{nullptr};

CUnitSet::CUnitSet() {
    resetUnitTable();
    CUnitSet* none = nullptr;
    sInstance.compare_exchange_strong(none, this);
    SetUnitWorld(this);
    installPointHooks();
}

CUnitSet::~CUnitSet() {
    removePointHooks();
    ClearUnitWorld(this);
    CUnitSet* self = this;
    sInstance.compare_exchange_strong(self, nullptr);
}

CUnitSet* CUnitSet::Instance() { return sInstance.load(std::memory_order_acquire); }

void CUnitSet::resetUnitTable() {
    mNameToId.clear();
    mUnits.clear();
    mUnits.reserve(kTableCapacity);
    mUnits.resize(kFirstUnitId, nullptr);
}

CUnit* CUnitSet::getUnit(int32_t id) const {
    // -1 and every other negative id fail the unsigned test.
    return uint32_t(id) < mUnits.size() ? mUnits[uint32_t(id)] : nullptr;
}

void CUnitSet::registerUnit(const String& name, CUnit* unit) {
    unit->mID = int32_t(mUnits.size());
    mUnits.push_back(unit);
    mNameToId.emplace(name, unit->mID);
}

void CUnitSet::registerUnitAt(CUnit* unit) {
    if (uint32_t(unit->mID) >= mUnits.size()) {
        LOG_ERROR(kLogAI, String(Format(u"[CUnitSet::registerUnitAt] %s: id %d is outside the unit table\n",
                                        unit->mName.c_str(), unit->mID)));
        return;
    }
    mUnits[uint32_t(unit->mID)] = unit;
    mNameToId.emplace(unit->mName, unit->mID);
}

void CUnitSet::removeUnit(int32_t id, const String& name) {
    if (!getUnit(id)) return;
    mUnits[uint32_t(id)] = nullptr;
    if (mNameToId.erase(name) == 0 && !name.IsEmpty())
        CLogger::Instance().Write(String(Format(u"Unknown unit name - %s\n", name.c_str())), kLogAI);
}

int32_t CUnitSet::getPlayerSide(int32_t player) const {
    return uint32_t(player) < mPlayerSides.size() ? mPlayerSides[uint32_t(player)] : -1;
}

CMineField* CUnitSet::getMineField(int32_t id) const {
    return uint32_t(id) < mMineFields.size() ? mMineFields[uint32_t(id)].get() : nullptr;
}

void CUnitSet::addMineField(std::unique_ptr<CMineField> field) { mMineFields.push_back(std::move(field)); }
