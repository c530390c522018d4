#pragma once
// Orders ("targets"): small saveable objects that tell one unit to do one
// thing. They wait in a unit's order queue; when one becomes current, Apply
// hands its payload to the matching handler slot of the unit with the AI
// world's current time, and the handler's answer keeps it current (true) or
// drops it (false). The type id names the class in saved games.
//
// Saved record: base part version int8 (0), type int32; then, for classes
// with a payload, class part version int8 (0) and the payload fields in the
// order each class lists. Both version bytes are refused above 0 (read
// signed); a base part whose type is not the class's own is refused.

#include <cmath>
#include <cstdint>
#include <memory>

#include "Engine/core/SaveBuffer.h"
#include "Engine/math/Ground2d.h"
#include "Engine/math/Polygon.h"

class CUnit;

enum TargetType : int32_t {
    kTgtInvalid = 0,
    kTgtEmpty = 1,
    kTgtPath = 2,
    kTgtWave = 3,
    kTgtWedge = 4,
    kTgtDeploy = 5,
    kTgtEscape = 6,
    kTgtDefPath = 7,
    kTgtRotate = 8,
    kTgtRotateToPnt = 9,
    kTgtPathToLine = 10,
    kTgtLoadInVeh = 11,
    kTgtUnloadInVeh = 12,
    kTgtUnloadPlane = 13,
    kTgtCover = 14,
    kTgtInCover = 15,  // a name without a class
    kTgtRepair = 16,
    kTgtMiningField = 17,
    kTgtMiningFieldClean = 18,
    kTgtFireState = 19,
    kTgtDyking = 20,
    kTgtTempBarrier = 21,
    kTgtMoveToVictim = 22,
    kTgtApproachPnt = 23,  // its kind name is empty
    kTgtAttackUnit = 24,
    kTgtAttackPnt = 25,
    kTargetTypeCount = 26,
};

// The kind name of a type id ("tgtPath"; "" for 23); "tgtInvalid" for 0 and
// for any id outside the table.
const char16_t* TargetKindName(int32_t type);

class CTarget : public CSaveable {
public:
    explicit CTarget(int32_t type) : mType(type) {}
    ~CTarget() override;

    // The base part.
    int Save(CSaveBuffer* buffer) override;
    int Load(CSaveBuffer* buffer) override;
    // A new order of the same class with a copy of the payload.
    virtual std::unique_ptr<CTarget> Clone() const { return nullptr; }
    // Calls the unit's handler; true keeps the order current.
    virtual bool Apply(CUnit* unit) = 0;
    // Whether every number of the payload (points, headings, speeds, times,
    // the path) is finite. The unit refuses an order that is not before any
    // handler sees it: one infinite goal would put its soldiers at NaN.
    virtual bool IsFinite() const { return true; }

    int32_t mType;

protected:
    CTarget(const CTarget&) = default;
    CTarget& operator=(const CTarget&) = delete;
    // The class part's version byte.
    static bool SaveClassPart(CSaveBuffer* buffer);
    static bool LoadClassPart(CSaveBuffer* buffer);
};

// A new default order of the type, null for 0, 15 and ids outside 1..25.
std::unique_ptr<CTarget> CreateTarget(int32_t type);

inline bool FinitePoint(const Point2d& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// The clone of every order class is its copy.
template <class Derived>
class CTargetOf : public CTarget {
public:
    using CTarget::CTarget;
    std::unique_ptr<CTarget> Clone() const override {
        return std::make_unique<Derived>(static_cast<const Derived&>(*this));
    }
};

class CTargetEmpty : public CTargetOf<CTargetEmpty> {
public:
    CTargetEmpty() : CTargetOf(kTgtEmpty) {}
    bool Apply(CUnit* unit) override;
};

class CTargetPath : public CTargetOf<CTargetPath> {
public:
    CTargetPath() : CTargetOf(kTgtPath) {}
    CTargetPath(const Point2d& point, double speed) : CTargetOf(kTgtPath), mPoint(point), mSpeed(speed) {}
    int Save(CSaveBuffer* buffer) override;
    int Load(CSaveBuffer* buffer) override;
    bool Apply(CUnit* unit) override;
    bool IsFinite() const override { return FinitePoint(mPoint) && std::isfinite(mSpeed); }

    Point2d mPoint;
    double mSpeed = 0.0;
};

class CTargetWave : public CTargetOf<CTargetWave> {
public:
    CTargetWave() : CTargetOf(kTgtWave) {}
    CTargetWave(const Point2d& point, bool flag, double speed)
        : CTargetOf(kTgtWave), mPoint(point), mFlag(flag), mSpeed(speed) {}
    int Save(CSaveBuffer* buffer) override;
    int Load(CSaveBuffer* buffer) override;
    bool Apply(CUnit* unit) override;
    bool IsFinite() const override { return FinitePoint(mPoint) && std::isfinite(mSpeed); }

    Point2d mPoint;
    bool mFlag = false;
    double mSpeed = 0.0;

protected:
    explicit CTargetWave(int32_t type) : CTargetOf(type) {}
};

class CTargetWedge : public CTargetWave {
public:
    CTargetWedge() : CTargetWave(kTgtWedge) {}
    CTargetWedge(const Point2d& point, bool flag, double speed) : CTargetWave(kTgtWedge) {
        mPoint = point;
        mFlag = flag;
        mSpeed = speed;
    }
    std::unique_ptr<CTarget> Clone() const override { return std::make_unique<CTargetWedge>(*this); }
    bool Apply(CUnit* unit) override;
};

class CTargetDeploy : public CTargetOf<CTargetDeploy> {
public:
    CTargetDeploy() : CTargetOf(kTgtDeploy) {}
    CTargetDeploy(const Point2d& point, float heading, double speed)
        : CTargetOf(kTgtDeploy), mPoint(point), mHeading(heading), mSpeed(speed) {}
    int Save(CSaveBuffer* buffer) override;
    int Load(CSaveBuffer* buffer) override;
    bool Apply(CUnit* unit) override;
    bool IsFinite() const override {
        return FinitePoint(mPoint) && std::isfinite(mHeading) && std::isfinite(mSpeed);
    }

    Point2d mPoint;
    float mHeading = 0.0f;
    double mSpeed = 0.0;
};

// The orders whose payload is one point: escape, cover, approach, attack point.
template <class Derived, int32_t kType>
class CTargetAtPoint : public CTargetOf<Derived> {
public:
    CTargetAtPoint() : CTargetOf<Derived>(kType) {}
    explicit CTargetAtPoint(const Point2d& point) : CTargetOf<Derived>(kType), mPoint(point) {}
    int Save(CSaveBuffer* buffer) override {
        return CTarget::Save(buffer) && CTarget::SaveClassPart(buffer) && buffer->WritePoint2d(mPoint);
    }
    int Load(CSaveBuffer* buffer) override {
        return CTarget::Load(buffer) && CTarget::LoadClassPart(buffer) && buffer->ReadPoint2d(mPoint);
    }
    bool IsFinite() const override { return FinitePoint(mPoint); }

    Point2d mPoint;
};

class CTargetEscape : public CTargetAtPoint<CTargetEscape, kTgtEscape> {
public:
    using CTargetAtPoint::CTargetAtPoint;
    bool Apply(CUnit* unit) override;
};

class CTargetCover : public CTargetAtPoint<CTargetCover, kTgtCover> {
public:
    using CTargetAtPoint::CTargetAtPoint;
    bool Apply(CUnit* unit) override;
};

class CTargetApproachPnt : public CTargetAtPoint<CTargetApproachPnt, kTgtApproachPnt> {
public:
    using CTargetAtPoint::CTargetAtPoint;
    bool Apply(CUnit* unit) override;
};

// Attacks the point once and is dropped.
class CTargetAttackPnt : public CTargetAtPoint<CTargetAttackPnt, kTgtAttackPnt> {
public:
    using CTargetAtPoint::CTargetAtPoint;
    bool Apply(CUnit* unit) override;
};

// Owns its path; a clone owns a copy of it.
class CTargetDefPath : public CTargetOf<CTargetDefPath> {
public:
    CTargetDefPath() : CTargetOf(kTgtDefPath) {}
    CTargetDefPath(std::unique_ptr<CPolygon> path, double speed)
        : CTargetOf(kTgtDefPath), mPath(std::move(path)), mSpeed(speed) {}
    CTargetDefPath(const CTargetDefPath& other);
    int Save(CSaveBuffer* buffer) override;
    // Makes a new empty path, which reads its own record.
    int Load(CSaveBuffer* buffer) override;
    bool Apply(CUnit* unit) override;
    bool IsFinite() const override;

    std::unique_ptr<CPolygon> mPath;
    double mSpeed = 0.0;
};

class CTargetRotate : public CTargetOf<CTargetRotate> {
public:
    CTargetRotate() : CTargetOf(kTgtRotate) {}
    explicit CTargetRotate(float heading) : CTargetOf(kTgtRotate), mHeading(heading) {}
    int Save(CSaveBuffer* buffer) override;
    int Load(CSaveBuffer* buffer) override;
    bool Apply(CUnit* unit) override;
    bool IsFinite() const override { return std::isfinite(mHeading); }

    float mHeading = 0.0f;
};

class CTargetRotateToPnt : public CTargetOf<CTargetRotateToPnt> {
public:
    CTargetRotateToPnt() : CTargetOf(kTgtRotateToPnt) {}
    CTargetRotateToPnt(const Point2d& point, float angle) : CTargetOf(kTgtRotateToPnt), mPoint(point), mAngle(angle) {}
    int Save(CSaveBuffer* buffer) override;
    int Load(CSaveBuffer* buffer) override;
    bool Apply(CUnit* unit) override;
    bool IsFinite() const override { return FinitePoint(mPoint) && std::isfinite(mAngle); }

    Point2d mPoint;
    float mAngle = 0.0f;  // added to the direction of the point
};

// The two values mean what the receiving handler makes of them.
class CTargetPathToLine : public CTargetOf<CTargetPathToLine> {
public:
    CTargetPathToLine() : CTargetOf(kTgtPathToLine) {}
    CTargetPathToLine(const Point2d& a, const Point2d& b, int32_t first, int32_t second)
        : CTargetOf(kTgtPathToLine), mPointA(a), mPointB(b), mFirst(first), mSecond(second) {}
    int Save(CSaveBuffer* buffer) override;
    int Load(CSaveBuffer* buffer) override;
    bool Apply(CUnit* unit) override;
    // The two values are the receiver's: a heading among them is checked
    // by the turn order it becomes.
    bool IsFinite() const override { return FinitePoint(mPointA) && FinitePoint(mPointB); }

    Point2d mPointA;
    Point2d mPointB;
    int32_t mFirst = 0;
    int32_t mSecond = 0;
};

class CTargetLoadInVeh : public CTargetOf<CTargetLoadInVeh> {
public:
    CTargetLoadInVeh() : CTargetOf(kTgtLoadInVeh) {}
    CTargetLoadInVeh(int32_t transportId, bool crew, const WString& name, double time)
        : CTargetOf(kTgtLoadInVeh), mTransportId(transportId), mCrew(crew), mName(name), mTime(time) {}
    int Save(CSaveBuffer* buffer) override;
    int Load(CSaveBuffer* buffer) override;
    bool Apply(CUnit* unit) override;
    bool IsFinite() const override { return std::isfinite(mTime); }

    int32_t mTransportId = 0;
    bool mCrew = false;  // board as crew, else as passengers
    WString mName;
    double mTime = 0.0;
};

class CTargetUnloadInVeh : public CTargetOf<CTargetUnloadInVeh> {
public:
    CTargetUnloadInVeh() : CTargetOf(kTgtUnloadInVeh) {}
    CTargetUnloadInVeh(int32_t vehicleId, bool crew) : CTargetOf(kTgtUnloadInVeh), mVehicleId(vehicleId), mCrew(crew) {}
    int Save(CSaveBuffer* buffer) override;
    int Load(CSaveBuffer* buffer) override;
    bool Apply(CUnit* unit) override;

    int32_t mVehicleId = 0;
    bool mCrew = false;
};

class CTargetUnloadPlane : public CTargetOf<CTargetUnloadPlane> {
public:
    CTargetUnloadPlane() : CTargetOf(kTgtUnloadPlane) {}
    CTargetUnloadPlane(int32_t planeId, const Point2d& point)
        : CTargetOf(kTgtUnloadPlane), mPlaneId(planeId), mPoint(point) {}
    int Save(CSaveBuffer* buffer) override;
    int Load(CSaveBuffer* buffer) override;
    bool Apply(CUnit* unit) override;
    bool IsFinite() const override { return FinitePoint(mPoint); }

    int32_t mPlaneId = 0;
    Point2d mPoint;
};

// Its record puts the point before the vehicle id.
class CTargetRepair : public CTargetOf<CTargetRepair> {
public:
    CTargetRepair() : CTargetOf(kTgtRepair) {}
    CTargetRepair(int32_t vehicleId, const Point2d& point) : CTargetOf(kTgtRepair), mVehicleId(vehicleId), mPoint(point) {}
    int Save(CSaveBuffer* buffer) override;
    int Load(CSaveBuffer* buffer) override;
    bool Apply(CUnit* unit) override;
    bool IsFinite() const override { return FinitePoint(mPoint); }

    int32_t mVehicleId = 0;
    Point2d mPoint;  // where the repairer stands
};

// A mining order counts itself in its mine field's work counter while it
// exists: one built from a payload or cloned counts when the index names a
// field of the AI world, a loaded one is already in the stored counter. A
// factory-built order that never loaded has not counted and uncounts
// nothing; neither does one whose index no longer names a field.
class CTargetMiningField : public CTargetOf<CTargetMiningField> {
public:
    CTargetMiningField() : CTargetOf(kTgtMiningField) {}
    CTargetMiningField(uint32_t index, int32_t value) : CTargetOf(kTgtMiningField), mIndex(index), mValue(value) {
        Count();
    }
    CTargetMiningField(const CTargetMiningField& other);
    ~CTargetMiningField() override;
    int Save(CSaveBuffer* buffer) override;
    int Load(CSaveBuffer* buffer) override;
    bool Apply(CUnit* unit) override;

    uint32_t mIndex = 0;  // mine-field id
    int32_t mValue = 0;
    bool mCounted = false;  // not saved

protected:
    explicit CTargetMiningField(int32_t type) : CTargetOf(type) {}
    void Count();
    void Uncount();
};

class CTargetMiningFieldClean : public CTargetMiningField {
public:
    CTargetMiningFieldClean() : CTargetMiningField(kTgtMiningFieldClean) {}
    CTargetMiningFieldClean(uint32_t index, int32_t value) : CTargetMiningField(kTgtMiningFieldClean) {
        mIndex = index;
        mValue = value;
        Count();
    }
    std::unique_ptr<CTarget> Clone() const override { return std::make_unique<CTargetMiningFieldClean>(*this); }
    bool Apply(CUnit* unit) override;
};

// Switches fire at will once and is dropped.
class CTargetFireState : public CTargetOf<CTargetFireState> {
public:
    CTargetFireState() : CTargetOf(kTgtFireState) {}
    explicit CTargetFireState(bool on) : CTargetOf(kTgtFireState), mSwitch(on) {}
    int Save(CSaveBuffer* buffer) override;
    int Load(CSaveBuffer* buffer) override;
    bool Apply(CUnit* unit) override;

    bool mSwitch = false;
};

class CTargetDyking : public CTargetOf<CTargetDyking> {
public:
    CTargetDyking() : CTargetOf(kTgtDyking) {}
    bool Apply(CUnit* unit) override;
};

class CTargetTempBarrier : public CTargetOf<CTargetTempBarrier> {
public:
    CTargetTempBarrier() : CTargetOf(kTgtTempBarrier) {}
    bool Apply(CUnit* unit) override;
};

// Its record puts the point before the 48-byte outline.
class CTargetMoveToVictim : public CTargetOf<CTargetMoveToVictim> {
public:
    CTargetMoveToVictim() : CTargetOf(kTgtMoveToVictim) {}
    CTargetMoveToVictim(const OrientedRect& outline, const Point2d& point)
        : CTargetOf(kTgtMoveToVictim), mOutline(outline), mPoint(point) {}
    int Save(CSaveBuffer* buffer) override;
    int Load(CSaveBuffer* buffer) override;
    bool Apply(CUnit* unit) override;
    bool IsFinite() const override;

    OrientedRect mOutline;  // the victim's
    Point2d mPoint;
};

// Attacks the unit of that id, when it still exists, once and is dropped.
class CTargetAttackUnit : public CTargetOf<CTargetAttackUnit> {
public:
    CTargetAttackUnit() : CTargetOf(kTgtAttackUnit) {}
    explicit CTargetAttackUnit(int32_t victimId) : CTargetOf(kTgtAttackUnit), mVictimId(victimId) {}
    int Save(CSaveBuffer* buffer) override;
    int Load(CSaveBuffer* buffer) override;
    bool Apply(CUnit* unit) override;

    int32_t mVictimId = -1;
};
