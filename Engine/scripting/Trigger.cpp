/*
 * Implements the trigger kinds: evaluating them, writing and reading their save records, and
 * building their outlines and debug text. Region kinds share one path: Check calls Count, which
 * calls the shape's Query, which builds a region from the current fields and passes it to CountIn,
 * where the AI world does the counting. Saving and loading run base first, so a derived Load
 * relies on the type code that the root part has just read. Lua triggers reach the script through
 * the function pointer held by TriggerScriptCall, and time triggers read the world's clock. Both
 * the script and the AI world may be absent, and each Check handles that case.
 */
#include "Engine/scripting/Trigger.h"

#include <cmath>

#include "Engine/ai/UnitSet.h"
#include "Engine/core/Assert.h"
#include "Engine/scripting/AIWorldLuaInterface.h"
#include "Engine/units/Unit.h"

namespace {

// Shared by each part after the root, which has its own CTrigger::kVersion. It is both the byte
// written and the highest one accepted on load, so changing a part's layout means raising it and
// still reading the older form.
constexpr uint8_t kPartVersion = 0;
// 2 pi / 30: the circle outline's step.
constexpr double kCircleStep = 0.20943951023931953;
// Must match kCircleStep: 30 steps of 12 degrees make one full turn.
constexpr int kCirclePoints = 30;
constexpr int kSectorSteps = 10;

// Anything but 0 reads as AXIS, so a side value outside the expected pair still gets a word.
const char16_t* SideWord(int32_t side) { return side == 0 ? u"ALLY" : u"AXIS"; }

// A part's version byte, refused above what this build knows.
bool ReadPartVersion(CSaveBuffer* buffer, uint8_t highest) {
    uint8_t version = 0;
    return buffer->Read1(version) && version <= highest;
}

// Both ends are included.
bool CodeIn(int32_t code, int32_t lo, int32_t hi) { return code >= lo && code <= hi; }

}  // namespace

// The pointer is a function-local static, so it is ready on first use even when another file's
// static object fills it during startup. Callers assign through the returned reference.
TriggerFunctionCall& TriggerScriptCall() {
    static TriggerFunctionCall call = nullptr;
    return call;
}

// ---- root

int CTrigger::Save(CSaveBuffer* buffer) {
    // The region flag comes from the virtual Region(), not from a stored field, so it follows the
    // object's class. The && chain stops at the first failed write and yields 0.
    return buffer && buffer->Write1(kVersion) && buffer->Write4(IsRegion() ? 1 : 0) && buffer->Write4(mTypeCode) &&
           buffer->WriteString(mName) && buffer->Write1(mFired) && buffer->Write1(mEnabled);
}

// Everything is read into locals and copied to the members only at the end, so a record refused
// here leaves the trigger as it was. The derived parts read straight into their members, so a
// failure further on can leave a partly loaded trigger.
int CTrigger::Load(CSaveBuffer* buffer) {
    if (!buffer) return 0;
    uint8_t version = 0;
    int32_t flag = 0;
    int32_t code = 0;
    if (!buffer->Read1(version) || version > kVersion) return 0;
    if (!buffer->Read4(flag) || !CodeIn(flag, 0, 1)) return 0;
    // The highest code accepted is 10, the time trigger's; kTrigNone (11) marks a trigger without
    // a kind and is refused.
    if (!buffer->Read4(code) || !CodeIn(code, 0, kTrigNone - 1)) return 0;
    // The flag says whether the record is a region's, which its type code
    // says too: a record where they disagree is no trigger's.
    if (flag != (CodeIn(code, 0, kTrigOrRectN) ? 1 : 0)) return 0;
    WString name;
    if (!buffer->ReadString(name)) return 0;
    // The first records carried 8 more bytes here that nothing reads.
    if (version == 0 && !buffer->Skip(8)) return 0;
    uint8_t fired = 0;
    uint8_t enabled = 0;
    if (!buffer->Read1(fired) || !buffer->Read1(enabled)) return 0;
    mTypeCode = code;
    mName = std::move(name);
    mFired = fired;
    mEnabled = enabled;
    return 1;
}

WString CTrigger::Describe() const {
    return Format(u"\"%s\" %s %s", mName.c_str(), mFired ? u"TRUE" : u"FALSE", mEnabled ? u"ON" : u"OFF");
}

// ---- region kinds

namespace {

// Type codes by shape and by who counts; kTrigNone where the record has none.
constexpr int32_t kRegionCodes[4][3] = {
    {kTrigPoly, kTrigPolyN, kTrigNone},
    {kTrigCircle, kTrigCircleN, kTrigCircleP},
    {kTrigSector, kTrigSectorN, kTrigNone},
    {kTrigOrRect, kTrigOrRectN, kTrigNone},
};

// The word each region code's description begins with.
constexpr const char16_t* kRegionWords[] = {u"poly",   u"polyN",  u"circle", u"circleN", u"circleP",
                                            u"sector", u"sector", u"orrect", u"orrectN"};

// Some rows of the table hold kTrigNone, so that code would match them. The caller must rule it
// out first, as CRegionTrigger::Load does with its range check.
bool IsShapeCode(int32_t code, TriggerShape shape) {
    for (int32_t c : kRegionCodes[size_t(shape)])
        if (c == code) return true;
    return false;
}

}  // namespace

// Both enums index the table directly, so its rows and columns must keep the enums' order. A
// circle counting a player gives row 1, last column: kTrigCircleP, 4.
int32_t CRegionTrigger::CodeOf(TriggerShape shape, TriggerWho::Kind who) {
    return kRegionCodes[size_t(shape)][size_t(who)];
}

TriggerWho::Kind CRegionTrigger::WhoOf(int32_t code) {
    return code == kTrigCircleP                                                             ? TriggerWho::kPlayer
           : code == kTrigPolyN || code == kTrigCircleN || code == kTrigSectorN || code == kTrigOrRectN ? TriggerWho::kSide
                                                                                                     : TriggerWho::kAnyone;
}

// The root starts with kTrigNone, so the real code is set here from the shape and the filter. A
// polygon asked to count one player finds no code and trips the assert.
CRegionTrigger::CRegionTrigger(TriggerShape shape, TriggerWho who, int32_t mask, int32_t max)
    : mWho(who), mMaxCount(max), mUnitMask(mask), mShape(shape) {
    mTypeCode = CodeOf(shape, who.kind);
    ENGINE_ASSERT(mTypeCode != kTrigNone, u"a region trigger whose shape cannot count one player");
}

int CRegionTrigger::Save(CSaveBuffer* buffer) {
    if (!CTrigger::Save(buffer) || !buffer->Write1(kPartVersion) || !buffer->Write4(mMaxCount) ||
        !buffer->Write4(mUnitMask) || !buffer->Write4(mFoundCount) || !buffer->Write4(mLastUnit))
        return 0;
    if (!buffer->Write1(kPartVersion) || !SaveShape(buffer)) return 0;
    // A trigger that counts anyone ends its record after the shape; only a side or player filter
    // adds this last part.
    return mWho.kind == TriggerWho::kAnyone || (buffer->Write1(kPartVersion) && buffer->Write4(mWho.value));
}

int CRegionTrigger::Load(CSaveBuffer* buffer) {
    // The kind this trigger was made as reads its side or player part; the
    // list refuses an entry whose record is of another kind.
    const int32_t made = mTypeCode;
    if (!CTrigger::Load(buffer) || !ReadPartVersion(buffer, kPartVersion) || !CodeIn(mTypeCode, 0, kTrigOrRectN) ||
        !buffer->Read4(mMaxCount) || !buffer->Read4(mUnitMask) || !buffer->Read4(mFoundCount) ||
        !buffer->Read4(mLastUnit))
        return 0;
    // The shape is checked before LoadShape because the shapes' parts differ in layout: a circle's
    // centre and radius must not be read as a sector's four fields.
    if (!ReadPartVersion(buffer, kPartVersion) || !IsShapeCode(mTypeCode, mShape) || !LoadShape(buffer)) return 0;
    if (mWho.kind == TriggerWho::kAnyone) return 1;
    return ReadPartVersion(buffer, kPartVersion) && mTypeCode == made && buffer->Read4(mWho.value);
}

WString CRegionTrigger::Describe() const {
    // Worked out from the shape and the current filter rather than taken from mTypeCode, so the
    // word agrees with the side or player printed beside it. A pair without a code gives 11, past
    // the end of the word table, hence the range test.
    const int32_t code = CodeOf(mShape, mWho.kind);
    const char16_t* word = code >= 0 && code <= kTrigOrRectN ? kRegionWords[code] : u"region";
    const WString region = Format(u"%s tr=%d", CTrigger::Describe().c_str(), mFoundCount);
    switch (mWho.kind) {
    case TriggerWho::kSide: return Format(u"%s(%s, %d): %s", word, SideWord(mWho.value), mMaxCount, region.c_str());
    case TriggerWho::kPlayer: return Format(u"%s(%d, %d): %s", word, mWho.value, mMaxCount, region.c_str());
    default: return Format(u"%s(%d): %s", word, mMaxCount, region.c_str());
    }
}

uint32_t CRegionTrigger::Limit() const {
    // The cast makes a negative maximum a very large limit; -1 equals no limit.
    return mMaxCount != 0 ? static_cast<uint32_t>(mMaxCount) : UINT32_MAX;
}

uint32_t CRegionTrigger::Count(CUnit** last, uint32_t max) const { return Query(last, max); }

// The stored count is capped by the limit: with a maximum of 3 and ten matching units inside,
// mFoundCount becomes 3. One unit is enough to fire. mEnabled is not consulted here, so skipping
// disabled triggers is up to the caller.
bool CRegionTrigger::Check() {
    CUnit* last = nullptr;
    const uint32_t count = Count(&last, Limit());
    mFoundCount = static_cast<int32_t>(count);
    mFired = count != 0;
    // When nothing is inside, the id from an earlier check stays.
    if (last) mLastUnit = last->mID;
    return mFired;
}

uint32_t CRegionTrigger::CountIn(const UnitRegion& region, CUnit** last, uint32_t max) const {
    // Without an AI world nothing is inside.
    CUnitSet* world = CUnitSet::Instance();
    return world ? world->countUnits(region, UnitCountFilter{mUnitMask, mWho}, last, max) : 0u;
}

// ---- polygon

CPolyTrigger::CPolyTrigger(int32_t mask, int32_t max, const CPolygon& polygon, TriggerWho who)
    : CRegionTrigger(TriggerShape::kPoly, who, mask, max), mPolygon(polygon) {}

bool CPolyTrigger::SaveShape(CSaveBuffer* buffer) { return mPolygon.Save(buffer); }

bool CPolyTrigger::LoadShape(CSaveBuffer* buffer) { return mPolygon.Load(buffer); }

uint32_t CPolyTrigger::Query(CUnit** last, uint32_t max) const {
    return CountIn(PolygonRegion(mPolygon), last, max);
}

void CPolyTrigger::GetOutline(CPolygon& out) const {
    // Points are appended, so whatever the caller already has in out is kept.
    for (const Point2d& p : mPolygon.GetPoints()) out.AddPoint(p);
}

bool CPolyTrigger::Contains(const Point2d& p) const { return PolygonRegion(mPolygon).Contains(p); }

// ---- circle

CCircleTrigger::CCircleTrigger(int32_t mask, int32_t max, const Point2d& centre, double radius, TriggerWho who)
    : CRegionTrigger(TriggerShape::kCircle, who, mask, max), mCentre(centre), mRadius(radius) {}

bool CCircleTrigger::SaveShape(CSaveBuffer* buffer) {
    return buffer->WritePoint2d(mCentre) && buffer->Write8(mRadius);
}

bool CCircleTrigger::LoadShape(CSaveBuffer* buffer) { return buffer->ReadPoint2d(mCentre) && buffer->Read8(mRadius); }

uint32_t CCircleTrigger::Query(CUnit** last, uint32_t max) const {
    return CountIn(CircleRegion(mCentre, mRadius), last, max);
}

void CCircleTrigger::GetOutline(CPolygon& out) const {
    // Runs from 0 to 348 degrees; the first point is not repeated at the end.
    for (int i = 0; i < kCirclePoints; ++i) {
        const double a = i * kCircleStep;
        out.AddPoint({mCentre.x + mRadius * std::cos(a), mCentre.y + mRadius * std::sin(a)});
    }
}

bool CCircleTrigger::Contains(const Point2d& p) const { return CircleRegion(mCentre, mRadius).Contains(p); }

// ---- sector

CSectorTrigger::CSectorTrigger(int32_t mask, int32_t max, const Point2d& centre, double radius, float start,
                               float sweep, TriggerWho who)
    : CRegionTrigger(TriggerShape::kSector, who, mask, max),
      mCentre(centre),
      mRadius(radius),
      mStart(start),
      mSweep(sweep) {}

bool CSectorTrigger::SaveShape(CSaveBuffer* buffer) {
    return buffer->WritePoint2d(mCentre) && buffer->Write8(mRadius) && buffer->Write4(mStart) &&
           buffer->Write4(mSweep);
}

bool CSectorTrigger::LoadShape(CSaveBuffer* buffer) {
    return buffer->ReadPoint2d(mCentre) && buffer->Read8(mRadius) && buffer->Read4(mStart) && buffer->Read4(mSweep);
}

uint32_t CSectorTrigger::Query(CUnit** last, uint32_t max) const {
    return CountIn(SectorRegion(mCentre, mRadius, mStart, mSweep), last, max);
}

// Gives 13 points: the centre, 11 along the arc and the centre again, which closes the shape. A
// sweep of 90 degrees puts the arc points 9 degrees apart.
void CSectorTrigger::GetOutline(CPolygon& out) const {
    out.AddPoint(mCentre);
    for (int i = 0; i <= kSectorSteps; ++i) {
        // The point is turned while still relative to the origin and moved to the centre
        // afterwards; the other order would swing the centre round as well.
        Point2d edge{mRadius, 0.0};
        edge.Rotate(static_cast<double>(mStart) + i * static_cast<double>(mSweep) / kSectorSteps);
        out.AddPoint(edge + mCentre);
    }
    out.AddPoint(mCentre);
}

bool CSectorTrigger::Contains(const Point2d& p) const {
    return SectorRegion(mCentre, mRadius, mStart, mSweep).Contains(p);
}

// ---- oriented rectangle

COrRectTrigger::COrRectTrigger(int32_t mask, int32_t max, const OrientedRect& rect, TriggerWho who)
    : CRegionTrigger(TriggerShape::kOrRect, who, mask, max), mRect(rect) {}

bool COrRectTrigger::SaveShape(CSaveBuffer* buffer) { return SaveOrientedRect(*buffer, mRect); }

bool COrRectTrigger::LoadShape(CSaveBuffer* buffer) { return LoadOrientedRect(*buffer, mRect); }

uint32_t COrRectTrigger::Query(CUnit** last, uint32_t max) const {
    return CountIn(RectRegion(mRect), last, max);
}

void COrRectTrigger::GetOutline(CPolygon& out) const {
    out.AddPoint(mRect.GetCorner1());
    out.AddPoint(mRect.GetCorner2());
    out.AddPoint(mRect.GetCorner3());
    out.AddPoint(mRect.GetCorner4());
}

bool COrRectTrigger::Contains(const Point2d& p) const { return RectRegion(mRect).Contains(p); }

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
        LuaLogNote(Format(u"trigger \"%s\": no mission script to call %S\n", mName.c_str(), mFunction.c_str()));
        mFired = 0;
        return false;
    }
    const TriggerAnswer answer = call(mFunction.c_str());
    // No script code ran, so the fired state stays and the world need not be told of changes.
    if (answer == TriggerAnswer::kNotAsked) return mFired;
    mFired = answer == TriggerAnswer::kTrue;
    // The function may have moved, made or removed units.
    if (CUnitSet* world = CUnitSet::Instance()) world->unitsMayHaveChanged();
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
    // Worked out afresh on each check, not latched: with mTime 60 it is false at 60.0 and true at
    // 60.1, and false again if the clock is later set back. Without a world it is false.
    mFired = world && world->getWorldTime() > mTime;
    return mFired;
}

WString CTimeTrigger::Describe() const {
    return Format(u"timeTrig(%.2f): %s", mTime, CTrigger::Describe().c_str());
}
