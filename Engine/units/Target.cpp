/*
 * Creates orders by type id, saves and loads them, and hands their payloads to a unit's handlers.
 * CreateTarget makes a default object of the wanted class, and that object's Load then accepts
 * only a record carrying its own type. Each record is a chain of short-circuited steps, so the
 * first failed read or write ends it with 0, and Save and Load must list the fields in the same
 * order. Mining orders also share state outside themselves: the work counter of the mine field
 * they name.
 */
#include "Engine/units/Target.h"

#include "ailib/MineField.h"
#include "Engine/units/Unit.h"
#include "Engine/units/UnitWorld.h"

namespace {

// Indexed directly by type id, so the entries must stay in enum order. The blank entry holds slot
// 23; without it kTgtAttackUnit (24) would pick up the name after its own.
const char16_t* const kKindNames[kTargetTypeCount] = {
    u"tgtInvalid",      u"tgtEmpty",       u"tgtPath",          u"tgtWave",           u"tgtWedge",
    u"tgtDeploy",       u"tgtEscape",      u"tgtDefPath",       u"tgtRotate",         u"tgtRotateToPnt",
    u"tgtPathToLine",   u"tgtLoadInVeh",   u"tgtUnloadInVeh",   u"tgtUnloadPlane",    u"tgtCover",
    u"tgtInCover",      u"tgtRepair",      u"tgtMiningField",   u"tgtMiningFieldClean", u"tgtFireState",
    u"tgtDyking",       u"tgtTempBarrier", u"tgtMoveToVictim",  u"",                  u"tgtAttackUnit",
    u"tgtAttackPnt",
};

// Any nonzero byte reads as true, and a failed read leaves the output as it was.
bool ReadBool(CSaveBuffer* buffer, bool& out) {
    uint8_t v = 0;
    if (!buffer->Read1(v)) return false;
    out = v != 0;
    return true;
}

bool WriteBool(CSaveBuffer* buffer, bool v) { return buffer->Write1(uint8_t(v ? 1 : 0)); }

// The mine field a mining order of that index counts in; null when the
// index names none (or there is no AI world).
CMineField* CountedField(uint32_t index) {
    const AUnitWorld* world = GetUnitWorld();
    // The unsigned comparison also refuses indexes too large for the signed cast below. With three
    // fields, 2 passes and 3 does not.
    if (!world || index >= uint32_t(world->getMineFieldCount())) return nullptr;
    return world->getMineField(int32_t(index));
}

}  // namespace

const char16_t* TargetKindName(int32_t type) {
    // The id is signed, so both ends are tested: -1 and 26 both give the name of slot 0.
    return type >= 0 && type < kTargetTypeCount ? kKindNames[type] : kKindNames[kTgtInvalid];
}

// The default constructors leave the payload at its initial values. Mining orders made here do not
// touch any field's counter, which lets Load take over a count that is already stored. Callers
// must be ready for null.
std::unique_ptr<CTarget> CreateTarget(int32_t type) {
    switch (type) {
    case kTgtEmpty: return std::make_unique<CTargetEmpty>();
    case kTgtPath: return std::make_unique<CTargetPath>();
    case kTgtWave: return std::make_unique<CTargetWave>();
    case kTgtWedge: return std::make_unique<CTargetWedge>();
    case kTgtDeploy: return std::make_unique<CTargetDeploy>();
    case kTgtEscape: return std::make_unique<CTargetEscape>();
    case kTgtDefPath: return std::make_unique<CTargetDefPath>();
    case kTgtRotate: return std::make_unique<CTargetRotate>();
    case kTgtRotateToPnt: return std::make_unique<CTargetRotateToPnt>();
    case kTgtPathToLine: return std::make_unique<CTargetPathToLine>();
    case kTgtLoadInVeh: return std::make_unique<CTargetLoadInVeh>();
    case kTgtUnloadInVeh: return std::make_unique<CTargetUnloadInVeh>();
    case kTgtUnloadPlane: return std::make_unique<CTargetUnloadPlane>();
    case kTgtCover: return std::make_unique<CTargetCover>();
    case kTgtRepair: return std::make_unique<CTargetRepair>();
    case kTgtMiningField: return std::make_unique<CTargetMiningField>();
    case kTgtMiningFieldClean: return std::make_unique<CTargetMiningFieldClean>();
    case kTgtFireState: return std::make_unique<CTargetFireState>();
    case kTgtDyking: return std::make_unique<CTargetDyking>();
    case kTgtTempBarrier: return std::make_unique<CTargetTempBarrier>();
    case kTgtMoveToVictim: return std::make_unique<CTargetMoveToVictim>();
    case kTgtApproachPnt: return std::make_unique<CTargetApproachPnt>();
    case kTgtAttackUnit: return std::make_unique<CTargetAttackUnit>();
    case kTgtAttackPnt: return std::make_unique<CTargetAttackPnt>();
    default: return nullptr;  // 0, 15 (a name without a class) and unknown ids
    }
}

// ---- CTarget

CTarget::~CTarget() = default;

// Orders without a payload use this as their whole record: one version byte and a four-byte type,
// 5 bytes in all.
int CTarget::Save(CSaveBuffer* buffer) { return buffer->Write1(uint8_t(0)) && buffer->Write4(mType); }

int CTarget::Load(CSaveBuffer* buffer) {
    // Read into a local, so a mismatched record cannot change the type of this object.
    int32_t type = 0;
    // The type is this class's: a record naming another type belongs to
    // another class (and an unknown type to none).
    return ReadVersionByte(buffer) && buffer->Read4(type) && type == mType;
}

// A second version byte, separate from the base part's, which goes between the base part and the
// payload. A class that writes it must also read it back with LoadClassPart, or every later field
// shifts by one byte.
bool CTarget::SaveClassPart(CSaveBuffer* buffer) { return buffer->Write1(uint8_t(0)); }

bool CTarget::LoadClassPart(CSaveBuffer* buffer) { return ReadVersionByte(buffer); }

// ---- the order classes, in type order. Apply reads the world time first,
// so nothing of the order is touched after the handler (which may clear the
// unit's orders) returns.

bool CTargetEmpty::Apply(CUnit*) { return false; }

// The pattern the other payload classes follow: base part, class version, then fields. The result
// is 1 only when every write succeeded.
int CTargetPath::Save(CSaveBuffer* b) {
    return CTarget::Save(b) && SaveClassPart(b) && b->WritePoint2d(mPoint) && b->Write8(mSpeed);
}
int CTargetPath::Load(CSaveBuffer* b) {
    return CTarget::Load(b) && LoadClassPart(b) && b->ReadPoint2d(mPoint) && b->Read8(mSpeed);
}
bool CTargetPath::Apply(CUnit* unit) { return unit->OnPath(UnitWorldTime(), mPoint, mSpeed); }

int CTargetWave::Save(CSaveBuffer* b) {
    return CTarget::Save(b) && SaveClassPart(b) && b->WritePoint2d(mPoint) && WriteBool(b, mFlag) &&
           b->Write8(mSpeed);
}
// A failure partway leaves the fields already read changed, so an order whose Load returned 0
// holds a mix of old and new values.
int CTargetWave::Load(CSaveBuffer* b) {
    return CTarget::Load(b) && LoadClassPart(b) && b->ReadPoint2d(mPoint) && ReadBool(b, mFlag) &&
           b->Read8(mSpeed);
}
bool CTargetWave::Apply(CUnit* unit) { return unit->OnWave(UnitWorldTime(), mPoint, mFlag, mSpeed); }

// Saving and loading are inherited from the wave order, so both records have the same layout. They
// differ in the type id, 4 here against 3, and that is why neither class loads the other's record.
bool CTargetWedge::Apply(CUnit* unit) { return unit->OnWedge(UnitWorldTime(), mPoint, mFlag, mSpeed); }

int CTargetDeploy::Save(CSaveBuffer* b) {
    return CTarget::Save(b) && SaveClassPart(b) && b->WritePoint2d(mPoint) && b->Write4(mHeading) &&
           b->Write8(mSpeed);
}
int CTargetDeploy::Load(CSaveBuffer* b) {
    return CTarget::Load(b) && LoadClassPart(b) && b->ReadPoint2d(mPoint) && b->Read4(mHeading) &&
           b->Read8(mSpeed);
}
bool CTargetDeploy::Apply(CUnit* unit) { return unit->OnDeploy(UnitWorldTime(), mPoint, mHeading, mSpeed); }

bool CTargetEscape::Apply(CUnit* unit) { return unit->OnEscape(UnitWorldTime(), mPoint); }

// The path is held by a unique_ptr, so a default copy is not possible. The polygon is duplicated,
// letting the original and the clone be destroyed independently, and a null path stays null.
CTargetDefPath::CTargetDefPath(const CTargetDefPath& other)
    : CTargetOf(other), mPath(other.mPath ? std::make_unique<CPolygon>(*other.mPath) : nullptr),
      mSpeed(other.mSpeed) {}

int CTargetDefPath::Save(CSaveBuffer* b) {
    if (!CTarget::Save(b) || !SaveClassPart(b)) return 0;
    // An order that never had a path writes an empty one, so it still loads.
    CPolygon empty;
    // After a round trip, an order saved with a null path holds a polygon without points instead
    // of null.
    return (mPath ? mPath.get() : &empty)->Save(b) && b->Write8(mSpeed);
}
int CTargetDefPath::Load(CSaveBuffer* b) {
    if (!CTarget::Load(b) || !LoadClassPart(b)) return 0;
    // Replaces any path the order held before, even if the reads that follow fail.
    mPath = std::make_unique<CPolygon>();
    return mPath->Load(b) && b->Read8(mSpeed);
}
// The handler gets a plain pointer and the order keeps ownership. The pointer is null when the
// order was never given a path.
bool CTargetDefPath::Apply(CUnit* unit) { return unit->OnDefPath(UnitWorldTime(), mPath.get(), mSpeed); }
bool CTargetDefPath::IsFinite() const {
    if (!std::isfinite(mSpeed)) return false;
    // A null path skips the loop, so such an order counts as finite if its speed is.
    for (int i = 0; mPath && i < mPath->GetCount(); ++i)
        if (!FinitePoint(mPath->GetPoint(i))) return false;
    return true;
}

int CTargetRotate::Save(CSaveBuffer* b) { return CTarget::Save(b) && SaveClassPart(b) && b->Write4(mHeading); }
int CTargetRotate::Load(CSaveBuffer* b) { return CTarget::Load(b) && LoadClassPart(b) && b->Read4(mHeading); }
bool CTargetRotate::Apply(CUnit* unit) { return unit->OnRotate(UnitWorldTime(), mHeading); }

int CTargetRotateToPnt::Save(CSaveBuffer* b) {
    return CTarget::Save(b) && SaveClassPart(b) && b->WritePoint2d(mPoint) && b->Write4(mAngle);
}
int CTargetRotateToPnt::Load(CSaveBuffer* b) {
    return CTarget::Load(b) && LoadClassPart(b) && b->ReadPoint2d(mPoint) && b->Read4(mAngle);
}
bool CTargetRotateToPnt::Apply(CUnit* unit) { return unit->OnRotateToPnt(UnitWorldTime(), mPoint, mAngle); }

int CTargetPathToLine::Save(CSaveBuffer* b) {
    return CTarget::Save(b) && SaveClassPart(b) && b->WritePoint2d(mPointA) && b->WritePoint2d(mPointB) &&
           b->Write4(mFirst) && b->Write4(mSecond);
}
int CTargetPathToLine::Load(CSaveBuffer* b) {
    return CTarget::Load(b) && LoadClassPart(b) && b->ReadPoint2d(mPointA) && b->ReadPoint2d(mPointB) &&
           b->Read4(mFirst) && b->Read4(mSecond);
}
// Both integers pass through unchanged.
bool CTargetPathToLine::Apply(CUnit* unit) {
    return unit->OnPathToLine(UnitWorldTime(), mPointA, mPointB, mFirst, mSecond);
}

// The string makes this record's length vary, so the time after it has no fixed offset and can
// only be reached by reading the fields in turn.
int CTargetLoadInVeh::Save(CSaveBuffer* b) {
    return CTarget::Save(b) && SaveClassPart(b) && b->Write4(mTransportId) && WriteBool(b, mCrew) &&
           b->WriteString(mName) && b->Write8(mTime);
}
int CTargetLoadInVeh::Load(CSaveBuffer* b) {
    return CTarget::Load(b) && LoadClassPart(b) && b->Read4(mTransportId) && ReadBool(b, mCrew) &&
           b->ReadString(mName) && b->Read8(mTime);
}
bool CTargetLoadInVeh::Apply(CUnit* unit) {
    // The name is passed by address and stays part of this order, so the pointer is good only
    // while the order exists.
    return unit->OnLoadInVeh(UnitWorldTime(), mTransportId, mCrew, &mName, mTime);
}

int CTargetUnloadInVeh::Save(CSaveBuffer* b) {
    return CTarget::Save(b) && SaveClassPart(b) && b->Write4(mVehicleId) && WriteBool(b, mCrew);
}
int CTargetUnloadInVeh::Load(CSaveBuffer* b) {
    return CTarget::Load(b) && LoadClassPart(b) && b->Read4(mVehicleId) && ReadBool(b, mCrew);
}
bool CTargetUnloadInVeh::Apply(CUnit* unit) { return unit->OnUnloadInVeh(UnitWorldTime(), mVehicleId, mCrew); }

int CTargetUnloadPlane::Save(CSaveBuffer* b) {
    return CTarget::Save(b) && SaveClassPart(b) && b->Write4(mPlaneId) && b->WritePoint2d(mPoint);
}
int CTargetUnloadPlane::Load(CSaveBuffer* b) {
    return CTarget::Load(b) && LoadClassPart(b) && b->Read4(mPlaneId) && b->ReadPoint2d(mPoint);
}
bool CTargetUnloadPlane::Apply(CUnit* unit) { return unit->OnUnloadPlane(UnitWorldTime(), mPlaneId, mPoint); }

bool CTargetCover::Apply(CUnit* unit) { return unit->OnCover(UnitWorldTime(), mPoint); }

int CTargetRepair::Save(CSaveBuffer* b) {
    return CTarget::Save(b) && SaveClassPart(b) && b->WritePoint2d(mPoint) && b->Write4(mVehicleId);
}
int CTargetRepair::Load(CSaveBuffer* b) {
    return CTarget::Load(b) && LoadClassPart(b) && b->ReadPoint2d(mPoint) && b->Read4(mVehicleId);
}
// The handler takes the vehicle id first, the reverse of the order in the record.
bool CTargetRepair::Apply(CUnit* unit) { return unit->OnRepair(UnitWorldTime(), mVehicleId, mPoint); }

// The counted flag is left out of the copy and starts false; Count then sets it if the index names
// a field. Each copy thus answers for its own count: one order brings a counter from 0 to 1, its
// clone to 2, and destroying both returns it to 0.
CTargetMiningField::CTargetMiningField(const CTargetMiningField& other)
    : CTargetOf(other), mIndex(other.mIndex), mValue(other.mValue) {
    Count();
}

// Also runs for mine-clearing orders, which inherit the counting.
CTargetMiningField::~CTargetMiningField() { Uncount(); }

// Has no check for an earlier count, so call it once per order and only after mIndex is set. The
// flag records that the increment really happened; with no world or an unknown index it stays
// false.
void CTargetMiningField::Count() {
    if (CMineField* field = CountedField(mIndex)) {
        ++field->mWorkCounter;
        mCounted = true;
    }
}

// Gives back at most one count, since the flag is cleared first and a second call returns at once.
// The field is looked up again by mIndex, so the index must not change between Count and this
// call.
void CTargetMiningField::Uncount() {
    if (!mCounted) return;
    mCounted = false;
    if (CMineField* field = CountedField(mIndex)) --field->mWorkCounter;
}

int CTargetMiningField::Save(CSaveBuffer* b) {
    return CTarget::Save(b) && SaveClassPart(b) && b->Write4(mIndex) && b->Write4(mValue);
}
int CTargetMiningField::Load(CSaveBuffer* b) {
    // Must run before mIndex is overwritten, or the decrement would go to the newly read field and
    // the old one would keep its count. If a read then fails, the order stays uncounted and its
    // destructor leaves the counters alone.
    Uncount();
    if (!CTarget::Load(b) || !LoadClassPart(b) || !b->Read4(mIndex) || !b->Read4(mValue)) return 0;
    // The field's stored counter already holds this order.
    mCounted = true;
    // For a stored counter of 1, loading leaves it at 1 and destroying the order brings it to 0.
    return 1;
}
bool CTargetMiningField::Apply(CUnit* unit) {
    return unit->OnMiningField(UnitWorldTime(), int32_t(mIndex), mValue);
}

// Only the handler differs from the mining order; the record layout and the counter handling are
// the base class's.
bool CTargetMiningFieldClean::Apply(CUnit* unit) {
    return unit->OnMiningFieldClean(UnitWorldTime(), int32_t(mIndex), mValue);
}

int CTargetFireState::Save(CSaveBuffer* b) { return CTarget::Save(b) && SaveClassPart(b) && WriteBool(b, mSwitch); }
int CTargetFireState::Load(CSaveBuffer* b) { return CTarget::Load(b) && LoadClassPart(b) && ReadBool(b, mSwitch); }
// Needs no world time, as it sets a switch on the unit directly instead of starting a timed
// action.
bool CTargetFireState::Apply(CUnit* unit) {
    unit->SetFireState(mSwitch);
    return false;
}

bool CTargetDyking::Apply(CUnit* unit) { return unit->OnDyking(UnitWorldTime()); }

// Like the dyking order, this has no payload, so the unit and the time are all the handler
// receives.
bool CTargetTempBarrier::Apply(CUnit* unit) { return unit->OnTempBarrier(UnitWorldTime()); }

int CTargetMoveToVictim::Save(CSaveBuffer* b) {
    return CTarget::Save(b) && SaveClassPart(b) && b->WritePoint2d(mPoint) && SaveOrientedRect(*b, mOutline);
}
int CTargetMoveToVictim::Load(CSaveBuffer* b) {
    return CTarget::Load(b) && LoadClassPart(b) && b->ReadPoint2d(mPoint) && LoadOrientedRect(*b, mOutline);
}
// The outline goes by address and remains the order's own.
bool CTargetMoveToVictim::Apply(CUnit* unit) { return unit->OnMoveToVictim(UnitWorldTime(), &mOutline, mPoint); }
// Checks every number of the outline as well as the goal point, so a single NaN in, say, the
// radius is enough to fail the order.
bool CTargetMoveToVictim::IsFinite() const {
    return FinitePoint(mPoint) && FinitePoint(mOutline.centre) && std::isfinite(mOutline.heading) &&
           std::isfinite(mOutline.length) && std::isfinite(mOutline.width) && std::isfinite(mOutline.radius);
}

bool CTargetApproachPnt::Apply(CUnit* unit) { return unit->OnApproachPnt(UnitWorldTime(), mPoint); }

int CTargetAttackUnit::Save(CSaveBuffer* b) { return CTarget::Save(b) && SaveClassPart(b) && b->Write4(mVictimId); }
int CTargetAttackUnit::Load(CSaveBuffer* b) { return CTarget::Load(b) && LoadClassPart(b) && b->Read4(mVictimId); }
bool CTargetAttackUnit::Apply(CUnit* unit) {
    const AUnitWorld* world = GetUnitWorld();
    // The victim is stored as an id and looked up only now, so an order that waited in the queue
    // holds no pointer to a unit that has since gone. With no world or no such unit nothing is
    // attacked, and the order is dropped all the same.
    if (CUnit* victim = world ? world->getUnit(mVictimId) : nullptr) unit->AttackUnit(victim, false);
    return false;
}

// The false result drops the order whatever the attack call does; the point itself is saved and
// loaded by the one-point template.
bool CTargetAttackPnt::Apply(CUnit* unit) {
    unit->AttackPoint(mPoint, false);
    return false;
}
