#pragma once
// Mission triggers: a named condition with a stored fired state. Region
// triggers count the units of a type mask inside a polygon, circle, sector
// or oriented rectangle (for any side, or one side or player) through the AI
// world's region queries; Lua-function triggers ask a global function of the
// mission script; time triggers compare the AI world's time with their own.
// Check evaluates now and stores the result; nothing re-checks on its own.
//
// Record (little-endian, see docs/formats/triggers.md): every class level
// writes its own part, base first, each beginning with a version byte;
// readers refuse newer versions and a type code the part does not belong to.

#include <cstdint>
#include <memory>
#include <string>

#include "Engine/ai/UnitRegion.h"
#include "Engine/core/SaveBuffer.h"
#include "Engine/core/String.h"
#include "Engine/math/Ground2d.h"
#include "Engine/math/Polygon.h"

class CRegionTrigger;
class CUnit;

// Type codes, also the entry tag of a trigger list.
enum TriggerKind : int32_t {
    kTrigPoly = 0,
    kTrigPolyN = 1,
    kTrigCircle = 2,
    kTrigCircleN = 3,
    kTrigCircleP = 4,
    kTrigSector = 5,
    kTrigSectorN = 6,
    kTrigOrRect = 7,
    kTrigOrRectN = 8,
    kTrigLua = 9,
    kTrigTime = 10,
    kTrigNone = 11,  // a bare root: no kind
};

// The mission script's answer for a Lua-function trigger: calls the global
// function of that name without arguments and answers its boolean result,
// false (with its own log line) when the call fails, or "not asked" when
// the mission has stopped (its functions are not called any more, and its
// Lua triggers keep their fired state). Filled by the mission script
// instance; while empty a Lua-function trigger is never fired and logs
// that there is no script to ask.
enum class TriggerAnswer { kFalse, kTrue, kNotAsked };
using TriggerFunctionCall = TriggerAnswer (*)(const char* function);
TriggerFunctionCall& TriggerScriptCall();

class CTrigger : public CSaveable {
public:
    static constexpr uint8_t kVersion = 1;

    CTrigger() = default;
    ~CTrigger() override = default;

    int Save(CSaveBuffer* buffer) override;
    int Load(CSaveBuffer* buffer) override;
    // Evaluates the trigger now and stores fired (region kinds also their
    // found count and last unit); returns fired.
    virtual bool Check() = 0;
    // Appends the region's outline points (none for Lua and time triggers).
    virtual void GetOutline(CPolygon& out) const = 0;
    // Debug text: "\"name\" FALSE ON" and what each kind adds around it.
    virtual WString Describe() const;

    // Enabled again; fired stays as it was.
    void Enable() { mEnabled = 1; }
    // Off: not checked, and not fired.
    void Disable() {
        mEnabled = 0;
        mFired = 0;
    }
    // The region kinds answer themselves; the others null. A record's
    // region flag follows from this, never the other way round.
    virtual CRegionTrigger* Region() { return nullptr; }
    virtual const CRegionTrigger* Region() const { return nullptr; }
    bool IsRegion() const { return Region() != nullptr; }

    uint8_t mEnabled = 1;
    WString mName;
    uint8_t mFired = 0;
    int32_t mTypeCode = kTrigNone;
};

// Who a region trigger counts: any unit of its mask, the units of one side
// or those of one player (UnitWho). With the shape it makes the record's
// type code; circles alone may count one player's.
using TriggerWho = UnitWho;

enum class TriggerShape : int32_t { kPoly, kCircle, kSector, kOrRect };

// The region kinds: one class per shape, with who it counts. The record is
// the root part, the region part, the shape's part and, for a side or a
// player, one more part holding it. Contains answers the editor's hit test
// and the scripts' transgress functions.
class CRegionTrigger : public CTrigger {
public:
    // The type code of a shape counting who, or kTrigNone where the record
    // has none (a player filter on any shape but a circle).
    static int32_t CodeOf(TriggerShape shape, TriggerWho::Kind who);
    // The filter a type code of the region kinds stands for (its value 0).
    static TriggerWho::Kind WhoOf(int32_t code);

    int Save(CSaveBuffer* buffer) override;
    int Load(CSaveBuffer* buffer) override;
    bool Check() override;
    CRegionTrigger* Region() override { return this; }
    const CRegionTrigger* Region() const override { return this; }
    // "word(max): region text", "word(side word, max): ..." or, for a
    // player, "word(player, max): ...".
    WString Describe() const override;
    virtual bool Contains(const Point2d& p) const = 0;

    // The units inside now that it counts, stopping at max; last is the
    // last one counted (untouched when none is). Nothing is stored.
    uint32_t Count(CUnit** last, uint32_t max) const;
    // The count's limit: max count, or no limit (UINT32_MAX) for 0.
    uint32_t Limit() const;

    TriggerShape GetShape() const { return mShape; }

    TriggerWho mWho;
    int32_t mFoundCount = 0;
    int32_t mMaxCount = 0;  // 0: no limit
    int32_t mUnitMask = 0;
    int32_t mLastUnit = -1;

protected:
    CRegionTrigger(TriggerShape shape, TriggerWho who, int32_t mask, int32_t max);

    // The shape's own part of the record, after its version byte.
    virtual bool SaveShape(CSaveBuffer* buffer) = 0;
    virtual bool LoadShape(CSaveBuffer* buffer) = 0;
    // The AI world's count of the shape's region.
    virtual uint32_t Query(CUnit** last, uint32_t max) const = 0;
    // The AI world's count of a region, by this trigger's mask and who.
    uint32_t CountIn(const UnitRegion& region, CUnit** last, uint32_t max) const;

private:
    TriggerShape mShape;
};

class CPolyTrigger : public CRegionTrigger {
public:
    CPolyTrigger() : CPolyTrigger(0, 0, CPolygon()) {}
    CPolyTrigger(int32_t mask, int32_t max, const CPolygon& polygon, TriggerWho who = {});
    void GetOutline(CPolygon& out) const override;
    bool Contains(const Point2d& p) const override;

    CPolygon mPolygon;

protected:
    bool SaveShape(CSaveBuffer* buffer) override;
    bool LoadShape(CSaveBuffer* buffer) override;
    uint32_t Query(CUnit** last, uint32_t max) const override;
};

class CCircleTrigger : public CRegionTrigger {
public:
    CCircleTrigger() : CCircleTrigger(0, 0, Point2d(), 0.0) {}
    CCircleTrigger(int32_t mask, int32_t max, const Point2d& centre, double radius, TriggerWho who = {});
    void GetOutline(CPolygon& out) const override;
    bool Contains(const Point2d& p) const override;

    Point2d mCentre;
    double mRadius = 0.0;

protected:
    bool SaveShape(CSaveBuffer* buffer) override;
    bool LoadShape(CSaveBuffer* buffer) override;
    uint32_t Query(CUnit** last, uint32_t max) const override;
};

// Angles in radians from +x towards +y; the start direction is inside, the
// far end of the sweep is not.
class CSectorTrigger : public CRegionTrigger {
public:
    CSectorTrigger() : CSectorTrigger(0, 0, Point2d(), 0.0, 0.0f, 0.0f) {}
    CSectorTrigger(int32_t mask, int32_t max, const Point2d& centre, double radius, float start, float sweep,
                   TriggerWho who = {});
    void GetOutline(CPolygon& out) const override;
    bool Contains(const Point2d& p) const override;

    Point2d mCentre;
    double mRadius = 0.0;
    float mStart = 0.0f;
    float mSweep = 0.0f;

protected:
    bool SaveShape(CSaveBuffer* buffer) override;
    bool LoadShape(CSaveBuffer* buffer) override;
    uint32_t Query(CUnit** last, uint32_t max) const override;
};

class COrRectTrigger : public CRegionTrigger {
public:
    COrRectTrigger() : COrRectTrigger(0, 0, OrientedRect()) {}
    COrRectTrigger(int32_t mask, int32_t max, const OrientedRect& rect, TriggerWho who = {});
    void GetOutline(CPolygon& out) const override;
    bool Contains(const Point2d& p) const override;

    OrientedRect mRect;

protected:
    bool SaveShape(CSaveBuffer* buffer) override;
    bool LoadShape(CSaveBuffer* buffer) override;
    uint32_t Query(CUnit** last, uint32_t max) const override;
};

class CLuaTrigger : public CTrigger {
public:
    CLuaTrigger() { mTypeCode = kTrigLua; }
    explicit CLuaTrigger(const char* function);
    int Save(CSaveBuffer* buffer) override;
    int Load(CSaveBuffer* buffer) override;
    bool Check() override;
    void GetOutline(CPolygon&) const override {}
    WString Describe() const override;

    std::string mFunction;  // narrow (UTF-8), as the script names it
};

// Fired once the AI world's time is strictly past mTime.
class CTimeTrigger : public CTrigger {
public:
    CTimeTrigger() { mTypeCode = kTrigTime; }
    explicit CTimeTrigger(double time);
    int Save(CSaveBuffer* buffer) override;
    int Load(CSaveBuffer* buffer) override;
    bool Check() override;
    void GetOutline(CPolygon&) const override {}
    WString Describe() const override;

    double mTime = 0.0;
};
