// The vehicle's saved record (layout in Vehicle.h).
#include "Engine/core/Logger.h"
#include "Engine/models/VehicleModel.h"
#include "Engine/units/Vehicle.h"

namespace {

// Goes through a byte so that any nonzero value becomes true; a raw byte other than 0 or 1 stored
// straight into a bool would be undefined. On a failed read, flag keeps its old value.
bool ReadFlag(CSaveBuffer* b, bool& flag) {
    uint8_t v = 0;
    if (!b->Read1(v)) return false;
    flag = v != 0;
    return true;
}

}  // namespace

// Load refuses a record whose kind is not listed here, so a new vehicle kind must be added before
// its saves can be read back.
bool CVehicle::IsOwnKind(int32_t kind) const {
    return kind == kUnitTank || kind == kUnitTruck || kind == kUnitArmoredCar || kind == kUnitGun;
}

// Writes the base unit, a version byte, the vehicle's fields, the motion state and last the
// model's name. The fields carry no tags, so Load must read them in the same order and widths; a
// changed layout needs a higher kVersion and a branch in Load. A 0 can leave a partial record in
// the buffer.
int CVehicle::Save(CSaveBuffer* b) {
    if (!CSimpleUnit::Save(b)) return 0;
    uint8_t supply[CSupplyState::kImageBytes];
    uint8_t skills[CUnitSkills::kImageBytes];
    mSupply.ToImage(supply);
    mSkills.ToImage(skills);
    const bool ok =
        b->Write1(kVersion) && b->Write1(mGunFired) && b->Write12(mGunShotPoint) && b->Write1(mMGunFiring) &&
        b->Write12(mMGunShotPoint) && b->Write4(mDamageFlags) && b->Write1(mSalvoFired) && b->Write12(mSalvoPoint) &&
        b->Write1(mLightTarget) && b->Write1(mKeepWeaponChoice) && b->Write1(mTurretTurned) && b->Write4(mGunPitch) &&
        b->Write4(mTurretYaw) && b->Write8(mReloadTime) && b->Write4(mRecoil) && b->Write1(mSpareU8) &&
        b->Write8(mTrackLeft) && b->Write8(mTrackRight) && b->Write8(mSpeed) && b->Write8(mSwayPitch) &&
        b->Write8(mSwayRoll) && b->Write4(mMoveState) && b->PutBlock128(supply) && b->Write1(mReverse) &&
        b->Write1(mRoadMove) && b->Write4(mCrewId) && b->Write4(mPassengersId) && b->Write1(mDugIn) &&
        b->Write4(mDugInHeading) && b->Write8(mExplodeTime) && b->PutBlock56(skills) && b->Write1(mTransportMode) &&
        b->WritePoint2d(mTowPos) && b->Write4(mTowRot) && mMotion.Save(b);
    if (!ok) return 0;
    // Only the model's name is saved, and Load binds the model again from it, so a vehicle without
    // a model cannot be saved.
    if (!mpModelInstance) {
        LOG_ERROR(kLogCrash, String(Format(u"Save for unit %s impossible, mpModelInstance\n", mName.c_str())));
        return 0;
    }
    const AVehicleModel* model = mpModelInstance->getAModel();
    if (!model) {
        LOG_ERROR(kLogCrash,
                  String(Format(u"Save for unit %s impossible, mpModelInstance->getAModel()\n", mName.c_str())));
        return 0;
    }
    return b->WriteString(model->mModelName);
}

// Reads back what Save wrote, older versions included. Fields are overwritten as they are read, so
// after a 0 the vehicle may be half filled.
int CVehicle::Load(CSaveBuffer* b) {
    if (!CSimpleUnit::Load(b) || !IsOwnKind(CAIObject::mKind)) return 0;
    uint8_t version = 0;
    uint8_t supply[CSupplyState::kImageBytes];
    uint8_t skills[CUnitSkills::kImageBytes];
    if (!b->Read1(version) || version > kVersion) return 0;
    // Version 1 records carry a wait and its point after mTowRot. They are read only to move the
    // buffer on to the model name, and their values are dropped; version 2 has neither these nor a
    // motion state.
    double oldWait = 0.0;
    Point2d oldWaitAt;
    const bool ok =
        ReadFlag(b, mGunFired) && b->Read12(mGunShotPoint) && ReadFlag(b, mMGunFiring) && b->Read12(mMGunShotPoint) &&
        b->Read4(mDamageFlags) && ReadFlag(b, mSalvoFired) && b->Read12(mSalvoPoint) && ReadFlag(b, mLightTarget) &&
        ReadFlag(b, mKeepWeaponChoice) && ReadFlag(b, mTurretTurned) && b->Read4(mGunPitch) && b->Read4(mTurretYaw) &&
        b->Read8(mReloadTime) && b->Read4(mRecoil) && ReadFlag(b, mSpareU8) && b->Read8(mTrackLeft) &&
        b->Read8(mTrackRight) && b->Read8(mSpeed) && b->Read8(mSwayPitch) && b->Read8(mSwayRoll) &&
        b->Read4(mMoveState) && b->ReadRaw(supply, sizeof supply) && ReadFlag(b, mReverse) &&
        ReadFlag(b, mRoadMove) && b->Read4(mCrewId) && b->Read4(mPassengersId) && ReadFlag(b, mDugIn) &&
        b->Read4(mDugInHeading) && b->Read8(mExplodeTime) && b->ReadRaw(skills, sizeof skills) &&
        ReadFlag(b, mTransportMode) && b->ReadPoint2d(mTowPos) && b->Read4(mTowRot) &&
        (version != 1 || (b->Read8(oldWait) && b->ReadPoint2d(oldWaitAt)));
    // Before version 3 the motion state was not saved: no wait, and the
    // progress clock starts at the first step.
    mMotion.Reset();
    if (!ok || (version >= 3 && !mMotion.Load(b))) return 0;
    // A skill level outside 0..4 would index past the level tables.
    if (!mSkills.FromImage(skills)) return 0;
    mSupply.FromImage(supply);
    // Not in the record; cleared so that no lean from before the load remains.
    mLean = 0.0f;
    WString modelName;
    if (!b->ReadString(modelName)) return 0;
    // The concealment worn down before the save stays: binding the model
    // would refill it.
    const uint32_t stealth = mStealthPoints;
    const bool bound = SetModel(modelName);
    mStealthPoints = stealth;
    return bound ? 1 : 0;
}
