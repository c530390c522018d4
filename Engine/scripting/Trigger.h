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

#include "Engine/core/SaveBuffer.h"
#include "Engine/core/String.h"
#include "Engine/math/Ground2d.h"
#include "Engine/math/Polygon.h"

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
// function of that name without arguments and returns its boolean result,
// false (with its own log line) when the call fails. Filled by the mission
// script instance; while empty a Lua-function trigger is never fired and
// logs that there is no script to ask.
using TriggerFunctionCall = bool (*)(const char* function);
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
    bool IsRegion() const { return mRegionFlag == 1; }

    uint8_t mEnabled = 1;
    WString mName;
    uint8_t mFired = 0;
    int32_t mRegionFlag = 0;
    int32_t mTypeCode = kTrigNone;
};

// The region kinds' common part. Contains answers the editor's hit test
// and the scripts' transgress functions.
class CRegionTrigger : public CTrigger {
public:
    CRegionTrigger() { mRegionFlag = 1; }
    CRegionTrigger(int32_t mask, int32_t max) : mMaxCount(max), mUnitMask(mask) { mRegionFlag = 1; }

    int Save(CSaveBuffer* buffer) override;
    int Load(CSaveBuffer* buffer) override;
    WString Describe() const override;
    virtual bool Contains(const Point2d& p) const = 0;

    int32_t mFoundCount = 0;
    int32_t mMaxCount = 0;  // 0: no limit
    int32_t mUnitMask = 0;
    int32_t mLastUnit = -1;

protected:
    // The query's limit: max count, or no limit for 0.
    uint32_t Limit() const;
    // Stores a query's answer; last unit keeps its value when none was found.
    bool Record(uint32_t count, const CUnit* last);
    // "word(max): region text" or "word(side word, max): region text".
    WString DescribeAs(const char16_t* word) const;
    WString DescribeSide(const char16_t* word, int32_t side) const;
};

class CPolyTrigger : public CRegionTrigger {
public:
    CPolyTrigger() { mTypeCode = kTrigPoly; }
    CPolyTrigger(int32_t mask, int32_t max, const CPolygon& polygon);
    int Save(CSaveBuffer* buffer) override;
    int Load(CSaveBuffer* buffer) override;
    bool Check() override;
    void GetOutline(CPolygon& out) const override;
    WString Describe() const override;
    bool Contains(const Point2d& p) const override;

    CPolygon mPolygon;
};

class CPolyNTrigger : public CPolyTrigger {
public:
    CPolyNTrigger() { mTypeCode = kTrigPolyN; }
    CPolyNTrigger(int32_t mask, int32_t max, const CPolygon& polygon, int32_t side);
    int Save(CSaveBuffer* buffer) override;
    int Load(CSaveBuffer* buffer) override;
    bool Check() override;
    WString Describe() const override;

    int32_t mSide = 0;
};

class CCircleTrigger : public CRegionTrigger {
public:
    CCircleTrigger() { mTypeCode = kTrigCircle; }
    CCircleTrigger(int32_t mask, int32_t max, const Point2d& centre, double radius);
    int Save(CSaveBuffer* buffer) override;
    int Load(CSaveBuffer* buffer) override;
    bool Check() override;
    void GetOutline(CPolygon& out) const override;
    WString Describe() const override;
    bool Contains(const Point2d& p) const override;

    Point2d mCentre;
    double mRadius = 0.0;
};

class CCircleNTrigger : public CCircleTrigger {
public:
    CCircleNTrigger() { mTypeCode = kTrigCircleN; }
    CCircleNTrigger(int32_t mask, int32_t max, const Point2d& centre, double radius, int32_t side);
    int Save(CSaveBuffer* buffer) override;
    int Load(CSaveBuffer* buffer) override;
    bool Check() override;
    WString Describe() const override;

    int32_t mSide = 0;
};

class CCirclePTrigger : public CCircleTrigger {
public:
    CCirclePTrigger() { mTypeCode = kTrigCircleP; }
    CCirclePTrigger(int32_t mask, int32_t max, const Point2d& centre, double radius, int32_t player);
    int Save(CSaveBuffer* buffer) override;
    int Load(CSaveBuffer* buffer) override;
    bool Check() override;
    WString Describe() const override;

    int32_t mPlayer = 0;
};

// Angles in radians from +x towards +y; the start direction is inside, the
// far end of the sweep is not.
class CSectorTrigger : public CRegionTrigger {
public:
    CSectorTrigger() { mTypeCode = kTrigSector; }
    CSectorTrigger(int32_t mask, const Point2d& centre, float start, float sweep, int32_t max, double radius);
    int Save(CSaveBuffer* buffer) override;
    int Load(CSaveBuffer* buffer) override;
    bool Check() override;
    void GetOutline(CPolygon& out) const override;
    WString Describe() const override;
    bool Contains(const Point2d& p) const override;

    Point2d mCentre;
    double mRadius = 0.0;
    float mStart = 0.0f;
    float mSweep = 0.0f;
};

class CSectorNTrigger : public CSectorTrigger {
public:
    CSectorNTrigger() { mTypeCode = kTrigSectorN; }
    CSectorNTrigger(int32_t mask, const Point2d& centre, float start, float sweep, int32_t max, double radius,
                    int32_t side);
    int Save(CSaveBuffer* buffer) override;
    int Load(CSaveBuffer* buffer) override;
    bool Check() override;
    WString Describe() const override;

    int32_t mSide = 0;
};

class COrRectTrigger : public CRegionTrigger {
public:
    COrRectTrigger() { mTypeCode = kTrigOrRect; }
    COrRectTrigger(int32_t mask, int32_t max, const OrientedRect& rect);
    int Save(CSaveBuffer* buffer) override;
    int Load(CSaveBuffer* buffer) override;
    bool Check() override;
    void GetOutline(CPolygon& out) const override;
    WString Describe() const override;
    bool Contains(const Point2d& p) const override;

    OrientedRect mRect;
};

class COrRectNTrigger : public COrRectTrigger {
public:
    COrRectNTrigger() { mTypeCode = kTrigOrRectN; }
    COrRectNTrigger(int32_t mask, int32_t max, const OrientedRect& rect, int32_t side);
    int Save(CSaveBuffer* buffer) override;
    int Load(CSaveBuffer* buffer) override;
    bool Check() override;
    WString Describe() const override;

    int32_t mSide = 0;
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
