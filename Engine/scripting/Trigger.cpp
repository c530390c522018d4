#include "Engine/scripting/Trigger.h"

#include <cmath>

#include "Engine/ai/UnitSet.h"
#include "Engine/core/Logger.h"
#include "Engine/units/Unit.h"

namespace {

constexpr uint8_t kPartVersion = 0;
// 2 pi / 30: the circle outline's step.
constexpr double kCircleStep = 0.20943951023931953;
constexpr int kCirclePoints = 30;
constexpr int kSectorSteps = 10;

const char16_t* SideWord(int32_t side) { return side == 0 ? u"ALLY" : u"AXIS"; }

// A part's version byte, refused above what this build knows.
bool ReadPartVersion(CSaveBuffer* buffer, uint8_t highest) {
    uint8_t version = 0;
    return buffer->Read1(version) && version <= highest;
}

// Strictly inside: a point on the circle is out.
bool InsideCircle(const Point2d& centre, double radius, const Point2d& p) {
    const Point2d d = p - centre;
    return d.x * d.x + d.y * d.y < radius * radius;
}

bool CodeIn(int32_t code, int32_t lo, int32_t hi) { return code >= lo && code <= hi; }

// The side (or player) part that closes the N and P kinds.
bool SaveIntPart(CSaveBuffer* buffer, int32_t value) {
    return buffer->Write1(kPartVersion) && buffer->Write4(value);
}
bool LoadIntPart(CSaveBuffer* buffer, int32_t code, int32_t expected, int32_t& value) {
    return ReadPartVersion(buffer, kPartVersion) && code == expected && buffer->Read4(value);
}

}  // namespace

TriggerFunctionCall& TriggerScriptCall() {
    static TriggerFunctionCall call = nullptr;
    return call;
}

// ---- root

int CTrigger::Save(CSaveBuffer* buffer) {
    return buffer && buffer->Write1(kVersion) && buffer->Write4(mRegionFlag) && buffer->Write4(mTypeCode) &&
           buffer->WriteString(mName) && buffer->Write1(mFired) && buffer->Write1(mEnabled);
}

int CTrigger::Load(CSaveBuffer* buffer) {
    if (!buffer) return 0;
    uint8_t version = 0;
    int32_t flag = 0;
    int32_t code = 0;
    if (!buffer->Read1(version) || version > kVersion) return 0;
    if (!buffer->Read4(flag) || !CodeIn(flag, 0, 1)) return 0;
    if (!buffer->Read4(code) || !CodeIn(code, 0, kTrigNone - 1)) return 0;
    WString name;
    if (!buffer->ReadString(name)) return 0;
    // The first records carried 8 more bytes here that nothing reads.
    if (version == 0 && !buffer->Skip(8)) return 0;
    uint8_t fired = 0;
    uint8_t enabled = 0;
    if (!buffer->Read1(fired) || !buffer->Read1(enabled)) return 0;
    mRegionFlag = flag;
    mTypeCode = code;
    mName = std::move(name);
    mFired = fired;
    mEnabled = enabled;
    return 1;
}

WString CTrigger::Describe() const {
    return Format(u"\"%s\" %s %s", mName.c_str(), mFired ? u"TRUE" : u"FALSE", mEnabled ? u"ON" : u"OFF");
}

// ---- region part

int CRegionTrigger::Save(CSaveBuffer* buffer) {
    return CTrigger::Save(buffer) && buffer->Write1(kPartVersion) && buffer->Write4(mMaxCount) &&
           buffer->Write4(mUnitMask) && buffer->Write4(mFoundCount) && buffer->Write4(mLastUnit);
}

int CRegionTrigger::Load(CSaveBuffer* buffer) {
    return CTrigger::Load(buffer) && ReadPartVersion(buffer, kPartVersion) && CodeIn(mTypeCode, 0, kTrigOrRectN) &&
           buffer->Read4(mMaxCount) && buffer->Read4(mUnitMask) && buffer->Read4(mFoundCount) &&
           buffer->Read4(mLastUnit);
}

WString CRegionTrigger::Describe() const { return Format(u"%s tr=%d", CTrigger::Describe().c_str(), mFoundCount); }

WString CRegionTrigger::DescribeAs(const char16_t* word) const {
    return Format(u"%s(%d): %s", word, mMaxCount, CRegionTrigger::Describe().c_str());
}

WString CRegionTrigger::DescribeSide(const char16_t* word, int32_t side) const {
    return Format(u"%s(%s, %d): %s", word, SideWord(side), mMaxCount, CRegionTrigger::Describe().c_str());
}

uint32_t CRegionTrigger::Limit() const {
    return mMaxCount != 0 ? static_cast<uint32_t>(mMaxCount) : UINT32_MAX;
}

bool CRegionTrigger::Record(uint32_t count, const CUnit* last) {
    mFoundCount = static_cast<int32_t>(count);
    mFired = count != 0;
    if (last) mLastUnit = last->mID;
    return mFired;
}

// Runs a region query against the AI world; without one nothing is inside.
#define REGION_CHECK(query, ...)                                         \
    do {                                                                 \
        CUnitSet* world = CUnitSet::Instance();                          \
        CUnit* last = nullptr;                                           \
        const uint32_t count = world ? world->query(__VA_ARGS__) : 0u;   \
        return Record(count, last);                                      \
    } while (0)

// ---- polygon kinds

CPolyTrigger::CPolyTrigger(int32_t mask, int32_t max, const CPolygon& polygon)
    : CRegionTrigger(mask, max), mPolygon(polygon) {
    mTypeCode = kTrigPoly;
}

int CPolyTrigger::Save(CSaveBuffer* buffer) {
    return CRegionTrigger::Save(buffer) && buffer->Write1(kPartVersion) && mPolygon.Save(buffer);
}

int CPolyTrigger::Load(CSaveBuffer* buffer) {
    return CRegionTrigger::Load(buffer) && ReadPartVersion(buffer, kPartVersion) &&
           CodeIn(mTypeCode, kTrigPoly, kTrigPolyN) && mPolygon.Load(buffer);
}

bool CPolyTrigger::Check() { REGION_CHECK(unitsInPoly, mUnitMask, mPolygon, &last, Limit()); }

void CPolyTrigger::GetOutline(CPolygon& out) const {
    for (const Point2d& p : mPolygon.GetPoints()) out.AddPoint(p);
}

WString CPolyTrigger::Describe() const { return DescribeAs(u"poly"); }

bool CPolyTrigger::Contains(const Point2d& p) const { return mPolygon.Contains(p); }

CPolyNTrigger::CPolyNTrigger(int32_t mask, int32_t max, const CPolygon& polygon, int32_t side)
    : CPolyTrigger(mask, max, polygon), mSide(side) {
    mTypeCode = kTrigPolyN;
}

int CPolyNTrigger::Save(CSaveBuffer* buffer) { return CPolyTrigger::Save(buffer) && SaveIntPart(buffer, mSide); }

int CPolyNTrigger::Load(CSaveBuffer* buffer) {
    return CPolyTrigger::Load(buffer) && LoadIntPart(buffer, mTypeCode, kTrigPolyN, mSide);
}

bool CPolyNTrigger::Check() { REGION_CHECK(unitsInPolyN, mUnitMask, mPolygon, mSide, &last, Limit()); }

WString CPolyNTrigger::Describe() const { return DescribeSide(u"polyN", mSide); }

// ---- circle kinds

CCircleTrigger::CCircleTrigger(int32_t mask, int32_t max, const Point2d& centre, double radius)
    : CRegionTrigger(mask, max), mCentre(centre), mRadius(radius) {
    mTypeCode = kTrigCircle;
}

int CCircleTrigger::Save(CSaveBuffer* buffer) {
    return CRegionTrigger::Save(buffer) && buffer->Write1(kPartVersion) && buffer->WritePoint2d(mCentre) &&
           buffer->Write8(mRadius);
}

int CCircleTrigger::Load(CSaveBuffer* buffer) {
    return CRegionTrigger::Load(buffer) && ReadPartVersion(buffer, kPartVersion) &&
           CodeIn(mTypeCode, kTrigCircle, kTrigCircleP) && buffer->ReadPoint2d(mCentre) && buffer->Read8(mRadius);
}

bool CCircleTrigger::Check() { REGION_CHECK(unitsInCircle, mUnitMask, mCentre, &last, Limit(), mRadius); }

void CCircleTrigger::GetOutline(CPolygon& out) const {
    for (int i = 0; i < kCirclePoints; ++i) {
        const double a = i * kCircleStep;
        out.AddPoint({mCentre.x + mRadius * std::cos(a), mCentre.y + mRadius * std::sin(a)});
    }
}

WString CCircleTrigger::Describe() const { return DescribeAs(u"circle"); }

bool CCircleTrigger::Contains(const Point2d& p) const { return InsideCircle(mCentre, mRadius, p); }

CCircleNTrigger::CCircleNTrigger(int32_t mask, int32_t max, const Point2d& centre, double radius, int32_t side)
    : CCircleTrigger(mask, max, centre, radius), mSide(side) {
    mTypeCode = kTrigCircleN;
}

int CCircleNTrigger::Save(CSaveBuffer* buffer) { return CCircleTrigger::Save(buffer) && SaveIntPart(buffer, mSide); }

int CCircleNTrigger::Load(CSaveBuffer* buffer) {
    return CCircleTrigger::Load(buffer) && LoadIntPart(buffer, mTypeCode, kTrigCircleN, mSide);
}

bool CCircleNTrigger::Check() {
    REGION_CHECK(unitsInCircleN, mUnitMask, mCentre, mSide, &last, Limit(), mRadius);
}

WString CCircleNTrigger::Describe() const { return DescribeSide(u"circleN", mSide); }

CCirclePTrigger::CCirclePTrigger(int32_t mask, int32_t max, const Point2d& centre, double radius, int32_t player)
    : CCircleTrigger(mask, max, centre, radius), mPlayer(player) {
    mTypeCode = kTrigCircleP;
}

int CCirclePTrigger::Save(CSaveBuffer* buffer) {
    return CCircleTrigger::Save(buffer) && SaveIntPart(buffer, mPlayer);
}

int CCirclePTrigger::Load(CSaveBuffer* buffer) {
    return CCircleTrigger::Load(buffer) && LoadIntPart(buffer, mTypeCode, kTrigCircleP, mPlayer);
}

bool CCirclePTrigger::Check() {
    REGION_CHECK(unitsInCircleP, mUnitMask, mCentre, mPlayer, &last, Limit(), mRadius);
}

WString CCirclePTrigger::Describe() const {
    return Format(u"circleP(%d, %d): %s", mPlayer, mMaxCount, CRegionTrigger::Describe().c_str());
}

// ---- sector kinds

CSectorTrigger::CSectorTrigger(int32_t mask, const Point2d& centre, float start, float sweep, int32_t max,
                               double radius)
    : CRegionTrigger(mask, max), mCentre(centre), mRadius(radius), mStart(start), mSweep(sweep) {
    mTypeCode = kTrigSector;
}

int CSectorTrigger::Save(CSaveBuffer* buffer) {
    return CRegionTrigger::Save(buffer) && buffer->Write1(kPartVersion) && buffer->WritePoint2d(mCentre) &&
           buffer->Write8(mRadius) && buffer->Write4(mStart) && buffer->Write4(mSweep);
}

int CSectorTrigger::Load(CSaveBuffer* buffer) {
    return CRegionTrigger::Load(buffer) && ReadPartVersion(buffer, kPartVersion) &&
           CodeIn(mTypeCode, kTrigSector, kTrigSectorN) && buffer->ReadPoint2d(mCentre) && buffer->Read8(mRadius) &&
           buffer->Read4(mStart) && buffer->Read4(mSweep);
}

bool CSectorTrigger::Check() {
    REGION_CHECK(unitsInSector, mUnitMask, mCentre, mStart, mSweep, &last, Limit(), mRadius);
}

void CSectorTrigger::GetOutline(CPolygon& out) const {
    out.AddPoint(mCentre);
    for (int i = 0; i <= kSectorSteps; ++i) {
        Point2d edge{mRadius, 0.0};
        edge.Rotate(static_cast<double>(mStart) + i * static_cast<double>(mSweep) / kSectorSteps);
        out.AddPoint(edge + mCentre);
    }
    out.AddPoint(mCentre);
}

WString CSectorTrigger::Describe() const { return DescribeAs(u"sector"); }

bool CSectorTrigger::Contains(const Point2d& p) const {
    return InsideCircle(mCentre, mRadius, p) &&
           AngleInArc(static_cast<float>(std::atan2(p.y - mCentre.y, p.x - mCentre.x)), mStart, mSweep);
}

CSectorNTrigger::CSectorNTrigger(int32_t mask, const Point2d& centre, float start, float sweep, int32_t max,
                                 double radius, int32_t side)
    : CSectorTrigger(mask, centre, start, sweep, max, radius), mSide(side) {
    mTypeCode = kTrigSectorN;
}

int CSectorNTrigger::Save(CSaveBuffer* buffer) { return CSectorTrigger::Save(buffer) && SaveIntPart(buffer, mSide); }

int CSectorNTrigger::Load(CSaveBuffer* buffer) {
    return CSectorTrigger::Load(buffer) && LoadIntPart(buffer, mTypeCode, kTrigSectorN, mSide);
}

bool CSectorNTrigger::Check() {
    REGION_CHECK(unitsInSectorN, mUnitMask, mCentre, mStart, mSweep, mSide, &last, Limit(), mRadius);
}

WString CSectorNTrigger::Describe() const { return DescribeSide(u"sector", mSide); }

// ---- oriented rectangle kinds

COrRectTrigger::COrRectTrigger(int32_t mask, int32_t max, const OrientedRect& rect)
    : CRegionTrigger(mask, max), mRect(rect) {
    mTypeCode = kTrigOrRect;
}

int COrRectTrigger::Save(CSaveBuffer* buffer) {
    return CRegionTrigger::Save(buffer) && buffer->Write1(kPartVersion) && SaveOrientedRect(*buffer, mRect);
}

int COrRectTrigger::Load(CSaveBuffer* buffer) {
    return CRegionTrigger::Load(buffer) && ReadPartVersion(buffer, kPartVersion) &&
           CodeIn(mTypeCode, kTrigOrRect, kTrigOrRectN) && LoadOrientedRect(*buffer, mRect);
}

bool COrRectTrigger::Check() { REGION_CHECK(unitsInOrRect, mUnitMask, mRect, &last, Limit()); }

void COrRectTrigger::GetOutline(CPolygon& out) const {
    out.AddPoint(mRect.GetCorner1());
    out.AddPoint(mRect.GetCorner2());
    out.AddPoint(mRect.GetCorner3());
    out.AddPoint(mRect.GetCorner4());
}

WString COrRectTrigger::Describe() const { return DescribeAs(u"orrect"); }

bool COrRectTrigger::Contains(const Point2d& p) const { return mRect.Contains(p); }

COrRectNTrigger::COrRectNTrigger(int32_t mask, int32_t max, const OrientedRect& rect, int32_t side)
    : COrRectTrigger(mask, max, rect), mSide(side) {
    mTypeCode = kTrigOrRectN;
}

int COrRectNTrigger::Save(CSaveBuffer* buffer) { return COrRectTrigger::Save(buffer) && SaveIntPart(buffer, mSide); }

int COrRectNTrigger::Load(CSaveBuffer* buffer) {
    return COrRectTrigger::Load(buffer) && LoadIntPart(buffer, mTypeCode, kTrigOrRectN, mSide);
}

bool COrRectNTrigger::Check() { REGION_CHECK(unitsInOrRectN, mUnitMask, mRect, mSide, &last, Limit()); }

WString COrRectNTrigger::Describe() const { return DescribeSide(u"orrectN", mSide); }

#undef REGION_CHECK

// ---- Lua-function trigger

CLuaTrigger::CLuaTrigger(const char* function) : mFunction(function ? function : "") { mTypeCode = kTrigLua; }

int CLuaTrigger::Save(CSaveBuffer* buffer) {
    return CTrigger::Save(buffer) && buffer->Write1(kPartVersion) && buffer->WriteString(mFunction);
}

int CLuaTrigger::Load(CSaveBuffer* buffer) {
    return CTrigger::Load(buffer) && ReadPartVersion(buffer, kPartVersion) && mTypeCode == kTrigLua &&
           buffer->ReadString(mFunction);
}

bool CLuaTrigger::Check() {
    const TriggerFunctionCall call = TriggerScriptCall();
    if (!call) {
        CLogger::Instance().Writef(kLogLua, u"trigger \"%s\": no mission script to call %S\n", mName.c_str(),
                                   mFunction.c_str());
        mFired = 0;
        return false;
    }
    mFired = call(mFunction.c_str());
    return mFired;
}

WString CLuaTrigger::Describe() const {
    // The name is narrow; the text is wide.
    return Format(u"luaTrig(%s): %s", Utf8ToWide(mFunction).c_str(), CTrigger::Describe().c_str());
}

// ---- time trigger

CTimeTrigger::CTimeTrigger(double time) : mTime(time) { mTypeCode = kTrigTime; }

int CTimeTrigger::Save(CSaveBuffer* buffer) {
    return CTrigger::Save(buffer) && buffer->Write1(kPartVersion) && buffer->Write8(mTime);
}

int CTimeTrigger::Load(CSaveBuffer* buffer) {
    return CTrigger::Load(buffer) && ReadPartVersion(buffer, kPartVersion) && mTypeCode == kTrigTime &&
           buffer->Read8(mTime);
}

bool CTimeTrigger::Check() {
    const CUnitSet* world = CUnitSet::Instance();
    mFired = world && world->getWorldTime() > mTime;
    return mFired;
}

WString CTimeTrigger::Describe() const {
    return Format(u"timeTrig(%.2f): %s", mTime, CTrigger::Describe().c_str());
}
