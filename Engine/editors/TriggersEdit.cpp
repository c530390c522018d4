/*
 * Places, edits, draws and stores the level's region triggers together with the actions each one
 * sets off. A placing click turns a parameter record into a type code and a name, and then into a
 * trigger owned by mTriggers; mouse moves change the current trigger and write its shape back into
 * the record. mActions holds the action lists, keyed by trigger address, so a list must go when
 * its trigger does. Lookups by name use an index that has to be rebuilt after names or ids change.
 * Action data that matches no trigger or cannot be read is held as raw bytes and saved again
 * unchanged.
 */
#include "Engine/editors/TriggersEdit.h"

#include <algorithm>
#include <cmath>

#include "Engine/core/FreeName.h"
#include "Engine/core/Logger.h"
#include "Engine/core/SaveBuffer.h"
#include "Engine/core/Store.h"
#include "Engine/editors/ActionsEdit.h"
#include "Engine/editors/RecordText.h"
#include "Engine/interface/EditorManager.h"
#include "Engine/interface/LevelFiles.h"
#include "Engine/scene/LevelDescription.h"
#include "Engine/objects/Ground.h"
#include "Engine/scene/LevelFileNames.h"

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kPi = 3.1415927f;

// Record sides 1, 2, 0 are trigger sides 0 (allies), 1 (axis), 2 (neutral).
int32_t TriggerSide(int32_t recordSide) {
    switch (recordSide) {
    case 1: return 0;
    case 2: return 1;
    case 0: return 2;
    default: return recordSide;
    }
}

// The inverse of TriggerSide for 0 to 2: record side 2 becomes trigger side 1 and comes back as 2.
// Any other value gives 3, the record's mark for any side.
int32_t RecordSide(int32_t triggerSide) {
    switch (triggerSide) {
    case 0: return 1;
    case 1: return 2;
    case 2: return 0;
    default: return 3;
    }
}

// A side other than 3 wins over a player. A circle with side 3 and player 2 counts that player,
// but with side 1 and player 2 it counts the side.
int32_t TypeCodeOf(const TriggerParams& p) {
    const bool any = p.side == 3;
    switch (p.shape) {
    case 1: return any ? kTrigPoly : kTrigPolyN;
    case 2: return any ? kTrigOrRect : kTrigOrRectN;
    case 3: return !any ? kTrigCircleN : p.player != -1 ? kTrigCircleP : kTrigCircle;
    case 4: return any ? kTrigSector : kTrigSectorN;
    default: return kTrigNone;
    }
}

bool IsPolygon(const CTrigger* t) { return t && (t->mTypeCode == kTrigPoly || t->mTypeCode == kTrigPolyN); }

// The longest name a trigger record holds.
constexpr size_t kNameUnits = 259;

// A name typed for a trigger: the blanks around it are no part of it (a
// mission asks for "walk", never " walk"), and blanks alone name nothing.
WString TypedName(const WString& name) { return TrimSpaces(name).substr(0, kNameUnits); }

// The record as the editor keeps it: the name cut to the field, the player
// only for a circle.
TriggerParams Kept(const TriggerParams& params) {
    TriggerParams kept = params;
    // Ends the text inside its field, so that RecordText and the comparisons find an end even in a
    // record filled to the brim.
    kept.name[kNameUnits] = u'\0';
    if (kept.shape != 3)
        kept.player = -1;
    return kept;
}

// Whether two kept records make the same trigger.
bool SameTrigger(const TriggerParams& a, const TriggerParams& b) {
    // Exact float comparison is enough, as an unchanged record brings the same values with each
    // click. Both sides have been through Kept, so a player left over in a record that is no
    // circle makes no difference.
    return a.shape == b.shape && a.side == b.side && a.player == b.player && a.radius == b.radius &&
           a.sizeA == b.sizeA && a.sizeB == b.sizeB && a.unitMask == b.unitMask && RecordText(a.name) == RecordText(b.name);
}

}  // namespace

CTriggersEdit::CTriggersEdit() = default;

CTriggersEdit::~CTriggersEdit() = default;

bool CTriggersEdit::Picked(Vector3& point) const {
    CEditorManager* editor = GetEditorManager();
    return editor && editor->GetPickedPoint(&point);
}

void CTriggersEdit::SetActive(int32_t on) {
    // Corners collected in one mode are no trigger of the next.
    if (on != mActive)
        mConstruction.Clear();
    mActive = on;
    // The current trigger's actions (their preview units) show while the
    // editor is on.
    ShowActions(nullptr, mActive != 0, nullptr);
}

// Starts a new placement: the record, its type code and the name to give are set together, and
// corners gathered under the earlier record are dropped. A blank name gets a generated one.
void CTriggersEdit::SetParams(const TriggerParams& params) {
    mParams = Kept(params);
    mTypeCode = TypeCodeOf(mParams);
    const WString name = TypedName(RecordText(mParams.name));
    mNextName = name.empty() ? MakeTriggerName() : name;
    mConstruction.Clear();
}

bool CTriggersEdit::Place(const TriggerParams& params, bool finish) {
    // Corners belong to the record they were collected under: with another
    // shape, side, player, name or mask this click starts anew.
    if (mConstruction.GetCount() == 0 || !SameTrigger(Kept(params), mParams))
        SetParams(params);
    // The record is taken over before the pick, so a click off the ground still changes mParams
    // and the next name.
    if (!Picked(mCursor))
        return false;
    // A polygon needs a finishing click; the other shapes are made by one click. The finishing
    // click adds no corner itself.
    if (mParams.shape != 1 || finish)
        return CreateTrigger() != nullptr;
    mConstruction.AddPoint({double(mCursor.x), double(mCursor.y)});
    return true;
}

CTrigger* CTriggersEdit::CreateTrigger() {
    // Too few corners for an area: they are dropped, so the next placing click starts over.
    if ((mTypeCode == kTrigPoly || mTypeCode == kTrigPolyN) && mConstruction.GetCount() < 3) {
        mConstruction.Clear();
        return nullptr;
    }
    Vector3 at = mCursor;
    Picked(at);
    const Point2d centre{double(at.x), double(at.y)};
    const int32_t mask = mParams.unitMask, side = TriggerSide(mParams.side), max = mMaxCount;
    const double radius = mParams.radius;
    OrientedRect rect;
    // Made for each type but used by the rectangle alone. The heading starts at 0;
    // ChangeRadiusOrHeading turns it later.
    rect.Set(centre, 0.0f, mParams.sizeA, mParams.sizeB);
    // The type code chosen is a shape and who counts.
    const TriggerWho::Kind kind = CRegionTrigger::WhoOf(mTypeCode);
    // The value means a player number or a trigger side depending on the kind, and is 0 where the
    // kind needs neither.
    const TriggerWho who{kind, kind == TriggerWho::kPlayer ? mParams.player : kind == TriggerWho::kSide ? side : 0};
    std::unique_ptr<CTrigger> made;
    switch (mTypeCode) {
    case kTrigPoly:
    case kTrigPolyN: made = std::make_unique<CPolyTrigger>(mask, max, mConstruction, who); break;
    case kTrigCircle:
    case kTrigCircleN:
    case kTrigCircleP: made = std::make_unique<CCircleTrigger>(mask, max, centre, radius, who); break;
    case kTrigSector:
    case kTrigSectorN:
        made = std::make_unique<CSectorTrigger>(mask, max, centre, radius, mParams.sizeA, mParams.sizeB, who);
        break;
    case kTrigOrRect:
    case kTrigOrRectN: made = std::make_unique<COrRectTrigger>(mask, max, rect, who); break;
    default: break;
    }
    // Taken before the move below, which leaves made empty.
    CTrigger* trigger = made.get();
    if (trigger) {
        // A mission tells its triggers apart by name.
        trigger->mName = FreeName(mNextName);
        // The name is chosen before the trigger joins the set, so the search for a free one cannot
        // meet the trigger itself.
        mTriggers.Add(std::move(made));
        // Makes an empty list, so that FindActions has one to return for a trigger without
        // actions.
        mActions[trigger];
        RebuildNameIndex();
        // If the actions file held a list for this name when no trigger bore it, the new trigger
        // takes that list over.
        AttachAside(trigger);
    }
    mConstruction.Clear();
    return trigger;
}

// More than a getter: it rewrites mParams, mNextName and mTypeCode from the current trigger.
// Without one it returns null and leaves all three as they were.
const TriggerParams* CTriggersEdit::GetParams() {
    CTrigger* t = mCurrent;
    if (!t)
        return nullptr;
    mNextName = t->mName;
    CopyRecordText(mParams.name, t->mName);
    // No player ("--") unless the trigger counts one: shown as player 0, a
    // circle for anyone or a side would place the next circle as player 0's.
    mParams.player = -1;
    // Stays -1 unless the trigger counts a side, and becomes the record's 3 (any side) at the end.
    int32_t side = -1;
    if (const CRegionTrigger* region = t->Region()) {
        const TriggerWho& who = region->mWho;
        if (who.kind == TriggerWho::kSide)
            side = who.value;
        if (who.kind == TriggerWho::kPlayer)
            mParams.player = who.value;
    }
    switch (t->mTypeCode) {
    case kTrigPoly:
    case kTrigPolyN: mParams.shape = 1; break;
    case kTrigCircle:
    case kTrigCircleN:
    case kTrigCircleP:
        mParams.shape = 3;
        mParams.radius = float(static_cast<CCircleTrigger*>(t)->mRadius);
        break;
    case kTrigSector:
    case kTrigSectorN: {
        auto* s = static_cast<CSectorTrigger*>(t);
        mParams.shape = 4;
        mParams.radius = float(s->mRadius);
        mParams.sizeA = s->mStart;
        mParams.sizeB = s->mSweep;
        break;
    }
    case kTrigOrRect:
    case kTrigOrRectN: {
        auto* r = static_cast<COrRectTrigger*>(t);
        mParams.shape = 2;
        // As creation took them: size a the length, size b the width.
        mParams.sizeA = float(r->mRect.length);
        mParams.sizeB = float(r->mRect.width);
        break;
    }
    default: break;
    }
    // Takes over region type codes alone; the type codes above the rectangles are none this editor
    // places.
    if (t->mTypeCode <= kTrigOrRectN)
        mTypeCode = t->mTypeCode;
    mParams.side = side < 0 ? 3 : RecordSide(side);
    if (const CRegionTrigger* region = t->Region())
        mParams.unitMask = region->mUnitMask;
    return &mParams;
}

// Refreshes the record at once. With null the record keeps its last values, so the next placement
// can start from them.
void CTriggersEdit::Select(CTrigger* trigger) {
    mSelectedCorner = -1;
    mCurrent = trigger;
    GetParams();
}

// Compares outline areas: a 20 by 10 rectangle (200) inside a 100 by 100 one (10000) wins. On
// equal areas the lower id stays, as the comparison is strict. Triggers without a name or a region
// cannot be picked.
CTrigger* CTriggersEdit::TriggerAt(const Vector3& point) const {
    // Of triggers one inside another, the inner one: the outer one is
    // picked where the inner does not cover it.
    const Point2d p{double(point.x), double(point.y)};
    CTrigger* smallest = nullptr;
    double smallestArea = 0.0;
    CPolygon outline;
    for (int32_t id = 0; id < mTriggers.GetCount(); ++id) {
        CTrigger* t = mTriggers.Get(id);
        const CRegionTrigger* region = t ? t->Region() : nullptr;
        if (!region || t->mName.empty() || !region->Contains(p))
            continue;
        outline.Clear();
        t->GetOutline(outline);
        const double area = outline.Area();
        if (!smallest || area < smallestArea) {
            smallest = t;
            smallestArea = area;
        }
    }
    return smallest;
}

// Tests the view ray against the corner boxes instead of the ground point, so a box can be hit
// where it stands up in front of the ground behind it. The first hit in corner order counts, not
// the nearest. index is written only on a hit.
bool CTriggersEdit::CornerAtCursor(int32_t& index) const {
    CEditorManager* editor = GetEditorManager();
    if (!IsPolygon(mCurrent) || !editor)
        return false;
    const Ray3 ray = editor->GetPickRay();
    const CPolygon& polygon = static_cast<CPolyTrigger*>(mCurrent)->mPolygon;
    for (int32_t i = 0; i < polygon.GetCount(); ++i) {
        const float x = float(polygon.GetPoint(i).x), y = float(polygon.GetPoint(i).y), h = GroundHeightAt(x, y);
        // A box 4 units wide and 4 high, standing on the ground at the corner.
        const Box3 box(Vector3(x - 2.0f, y - 2.0f, h), Vector3(x + 2.0f, y + 2.0f, h + 4.0f));
        float t = 0.0f;
        if (box.IntersectRay(ray, t)) {
            index = i;
            return true;
        }
    }
    return false;
}

WString CTriggersEdit::MakeTriggerName() const {
    // Takes the lowest free number, so gaps are filled: with trigger_1 and trigger_3 in use the
    // result is trigger_2. The answer is right only while the name index is up to date.
    for (uint32_t n = 1;; ++n) {
        WString name = Format(u"trigger_%u", n);
        if (FindByName(String(name)) < 0)
            return name;
    }
}

WString CTriggersEdit::FreeName(const WString& name) const {
    // The leading colons reach the shared function, which this method would otherwise hide and
    // call itself in its place.
    return ::FreeName(name, kNameUnits, [this](const WString& n) { return FindByName(String(n)) >= 0; });
}

bool CTriggersEdit::RenameCurrent(const WString& name) {
    const WString cut = TypedName(name);
    if (!mCurrent || cut.empty())
        return false;
    const int32_t holder = FindByName(String(cut));
    // Another trigger holding the name refuses the change, but giving a trigger the name it
    // already has is allowed.
    if (holder >= 0 && mTriggers.Get(holder) != mCurrent)
        return false;
    mCurrent->mName = cut;
    // The old name must leave the index before the next lookup. After that, a list kept aside
    // under the new name can be attached.
    RebuildNameIndex();
    AttachAside(mCurrent);
    GetParams();
    return true;
}

int32_t CTriggersEdit::FindByName(const String& name) const { return mTriggers.FindId(name); }

void CTriggersEdit::RebuildNameIndex() { mTriggers.RebuildIndex(); }

void CTriggersEdit::DeleteCurrent() {
    if (!mCurrent)
        return;
    int32_t id = 0;
    while (id < mTriggers.GetCount() && mTriggers.Get(id) != mCurrent)
        ++id;
    // The key is the trigger's address, so the entry goes first. Left behind, it could pass to a
    // later trigger created at the same address.
    mActions.erase(mCurrent);
    // Removing id 1 of four swaps 1 with 2 and then 2 with 3. The remaining triggers keep their
    // order as ids 0, 1 and 2, and the unwanted one is last.
    if (id < mTriggers.GetCount()) {
        // The later triggers move down one id; the last slot then goes.
        for (int32_t k = id; k + 1 < mTriggers.GetCount(); ++k)
            std::swap(mTriggers.Slot(k), mTriggers.Slot(k + 1));
        mTriggers.RemoveLast();
    }
    // The trigger is already destroyed, so the pointer is cleared before Select runs GetParams.
    mCurrent = nullptr;
    Select(nullptr);
    // Ids above the removed one have changed, so the index would point at the wrong triggers.
    RebuildNameIndex();
}

// Drops the pointers into the set before the set lets its triggers go.
void CTriggersEdit::ClearTriggers() {
    mCurrent = nullptr;
    mSelectedCorner = -1;
    // The lists of the triggers that go are theirs alone.
    mActions.clear();
    mTriggers.Clear();
}

CTriggersEdit::ActionList* CTriggersEdit::FindActions(const CTrigger* trigger) {
    // A null trigger means the current one. The result is null when that is null too or has no
    // entry.
    const auto it = mActions.find(trigger ? trigger : mCurrent);
    return it == mActions.end() ? nullptr : &it->second;
}

// ---- mouse and keys

int32_t CTriggersEdit::OnMouseDown(int32_t keys, int32_t x, int32_t y) {
    if (!Picked(mCursor))
        return 0;
    // Stored before the test of the keys, so a drag with Shift or Ctrl held also starts from this
    // point, although such a press returns 0.
    mMouseX = x;
    mMouseY = y;
    if (keys != 1)
        return 0;
    int32_t corner = -1;
    // A corner hit keeps the selection. Only a click that misses the corners looks for a trigger,
    // and a click on bare ground then selects none.
    mSelectedCorner = IsPolygon(mCurrent) && CornerAtCursor(corner) ? corner : -1;
    if (mSelectedCorner < 0)
        Select(TriggerAt(mCursor));
    return 1;
}

int32_t CTriggersEdit::OnMouseMove(int32_t keys, int32_t x, int32_t y) {
    if (!mCurrent)
        return 0;
    // Old position less new one, so a drag to the left is positive: from x = 400 to 340 gives 60,
    // which enlarges the shape.
    const double dx = double(mMouseX - x);
    // The sums of the key flags: 1 is the left button alone, 5 left with Shift, 6 right with
    // Shift, 9 left with Ctrl. The first moves over the ground; the others use the horizontal
    // screen distance.
    switch (keys) {
    case 1: {
        Vector3 at;
        if (Picked(at)) {
            // Moves by the step between two ground picks, so the trigger keeps its offset to the
            // cursor.
            Move(double(at.x) - double(mCursor.x), double(at.y) - double(mCursor.y));
            mCursor = at;
        }
        break;
    }
    case 5: ChangeExtent(dx, false); break;
    case 6: ChangeExtent(dx, true); break;
    case 9: ChangeRadiusOrHeading(dx); break;
    default: break;
    }
    // The move changed the trigger itself; this copies the new shape into the record that the
    // editor program reads.
    GetParams();
    mMouseX = x;
    mMouseY = y;
    return 1;
}

int32_t CTriggersEdit::OnMouseUp(int32_t keys, int32_t, int32_t) {
    if (keys != 1)
        return 0;
    mSelectedCorner = -1;
    return 1;
}

int32_t CTriggersEdit::OnKey(int32_t key) {
    switch (key) {
    case 27:
        mConstruction.Clear();
        Select(nullptr);
        return 1;
    case 46: DeleteCurrent(); return 1;
    default: return 0;
    }
}

// Needs a current trigger, which OnMouseMove checks. The casts rely on the type code telling the
// true class.
void CTriggersEdit::Move(double dx, double dy) {
    switch (mCurrent->mTypeCode) {
    case kTrigPoly:
    case kTrigPolyN: {
        CPolygon& polygon = static_cast<CPolyTrigger*>(mCurrent)->mPolygon;
        // A grabbed corner moves alone; without one (-1) the whole polygon shifts.
        if (mSelectedCorner >= 0 && mSelectedCorner < polygon.GetCount()) {
            const Point2d p = polygon.GetPoint(mSelectedCorner);
            polygon.SetPoint(mSelectedCorner, {p.x + dx, p.y + dy});
        } else {
            for (int32_t i = 0; i < polygon.GetCount(); ++i) {
                const Point2d p = polygon.GetPoint(i);
                polygon.SetPoint(i, {p.x + dx, p.y + dy});
            }
        }
        // Once, after the last corner has moved, since the bounds depend on all of them.
        polygon.UpdateBounds();
        break;
    }
    case kTrigCircle:
    case kTrigCircleN:
    case kTrigCircleP: {
        Point2d& c = static_cast<CCircleTrigger*>(mCurrent)->mCentre;
        c = {c.x + dx, c.y + dy};
        break;
    }
    case kTrigSector:
    case kTrigSectorN: {
        Point2d& c = static_cast<CSectorTrigger*>(mCurrent)->mCentre;
        c = {c.x + dx, c.y + dy};
        break;
    }
    case kTrigOrRect:
    case kTrigOrRectN: {
        Point2d& c = static_cast<COrRectTrigger*>(mCurrent)->mRect.centre;
        c = {c.x + dx, c.y + dy};
        break;
    }
    default: break;
    }
}

void CTriggersEdit::ChangeExtent(double dx, bool second) {
    const int32_t code = mCurrent->mTypeCode;
    if (code == kTrigSector || code == kTrigSectorN) {
        auto* s = static_cast<CSectorTrigger*>(mCurrent);
        // 60 pixels make one radian. The sweep stays between 0.1 and pi, so the sector neither
        // closes up nor passes half a turn.
        if (!second)
            s->mSweep = std::clamp(float(s->mSweep + dx / 60.0), 0.1f, kPi);
        else  // the start angle stays a turn's angle, [0, 2 pi)
            s->mStart = std::clamp(float(s->mStart + dx / 60.0), 0.0f, std::nextafter(kTwoPi, 0.0f));
    } else if (code == kTrigOrRect || code == kTrigOrRectN) {
        OrientedRect& r = static_cast<COrRectTrigger*>(mCurrent)->mRect;
        double& size = second ? r.width : r.length;
        // 10 pixels change the size by 1 unit: a dx of 60 takes 100 to 106. The limits keep the
        // rectangle from shrinking to nothing or turning inside out.
        size = std::clamp(size + dx / 10.0, 5.0, 3000.0);
        r.Set(r.centre, r.heading, r.length, r.width);
    }
}

void CTriggersEdit::ChangeRadiusOrHeading(double dx) {
    const int32_t code = mCurrent->mTypeCode;
    // A range test, which holds only while the three circle codes stay next to each other in the
    // enum.
    if (code >= kTrigCircle && code <= kTrigCircleP) {
        auto* c = static_cast<CCircleTrigger*>(mCurrent);
        // 7 pixels per unit, so a dx of 70 takes a radius of 20 to 30, within 5 to 1000.
        c->mRadius = std::clamp(float(dx) / 7.0f + float(c->mRadius), 5.0f, 1000.0f);
    } else if (code == kTrigSector || code == kTrigSectorN) {
        auto* s = static_cast<CSectorTrigger*>(mCurrent);
        s->mRadius = std::clamp(float(dx) / 7.0f + float(s->mRadius), 5.0f, 1000.0f);
    } else if (code == kTrigOrRect || code == kTrigOrRectN) {
        float& heading = static_cast<COrRectTrigger*>(mCurrent)->mRect.heading;
        heading += float(dx / 60.0);
        // Keeps the heading within one turn: 6.2 plus 0.1 passes 2 pi and becomes about 0.017. A
        // single correction is enough as long as one move covers less than about 377 pixels (2 pi
        // times 60).
        if (heading > kTwoPi)
            heading -= kTwoPi;
        if (heading < 0.0f)
            heading += kTwoPi;
    }
}

// ---- files

bool CTriggersEdit::Save(ALevelFileSink& sink, const WString& name) {
    const WString file = name.empty() ? WString(LevelFileText(LevelFile::kTriggers)) : name;
    CSaveBuffer buffer;
    // Written to memory first, so a list that fails to serialise leaves the level's file
    // untouched.
    if (!mTriggers.SaveNamed(&buffer))
        return false;
    const WString& level = gLevelDescription().levelPath.str();
    if (!sink.WriteFile(String(LevelStorePath(level, file)), buffer.GetData(), buffer.GetSize()))
        return false;
    // The lists in memory are not those of the file here, and writing them would lose its actions.
    // The file is left as it is and the save still counts as done.
    if (mActionsUnread) {
        CLogger::Instance().Write(String(u"[Triggers] Actions.bin kept: its list count does not read\n"), kLogMain);
        return true;
    }
    CSaveBuffer actions;
    // The trigger file is already written at this point; a failure here concerns the actions
    // alone.
    if (!SaveActions(actions))
        return false;
    return sink.WriteFile(String(CActionsEdit::ActionsPath(level)), actions.GetData(), actions.GetSize());
}

// Reads the bytes into a set of its own, so nothing in the editor changes. It asks for three
// things: the list reads to its end, no bytes follow it, and each outline point is finite.
bool CTriggersEdit::FileIsWhole(const uint8_t* data, size_t size, WString& why) {
    CSaveBuffer buffer;
    CTriggerSet set;
    // The size is tested before the cast, which would cut off a larger value and read only part of
    // the data.
    if (size > UINT32_MAX || !buffer.Assign(data, uint32_t(size)) || !set.Load(&buffer)) {
        why = Format(u"is not a list of triggers (it stops after %d whole ones)", set.GetCount());
        return false;
    }
    if (buffer.Remaining() != 0) {
        why = Format(u"holds %d bytes after its %d triggers", int32_t(buffer.Remaining()), set.GetCount());
        return false;
    }
    CPolygon outline;
    for (int32_t id = 0; id < set.GetCount(); ++id) {
        outline.Clear();
        set.Get(id)->GetOutline(outline);
        for (const Point2d& p : outline.GetPoints())
            if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
                why = Format(u"holds trigger %d at no place (its shape is not a number)", id);
                return false;
            }
    }
    return true;
}

// Reads and writes back without touching an editor. written is set only when everything worked.
bool CTriggersEdit::TriggersWriteBack(const uint8_t* data, size_t size, std::string& written, WString& why) {
    CSaveBuffer buffer;
    CTriggerSet set;
    if (size > UINT32_MAX || !buffer.Assign(data, uint32_t(size)) || !set.Load(&buffer)) {
        why = u"is not a list of triggers";
        return false;
    }
    for (int32_t id = 0; id < set.GetCount(); ++id) {
        const CTrigger* t = set.Get(id);
        // SaveNamed would leave such triggers out, and the result would hold fewer than the file;
        // the file is refused instead.
        if (!t->IsRegion() || t->mName.empty()) {
            why = Format(u"holds trigger %d (\"%s\", of type code %d), which the editor does not keep: it saves "
                         u"named region triggers alone",
                         id, t->mName.c_str(), t->mTypeCode);
            return false;
        }
    }
    CSaveBuffer out;
    if (!set.SaveNamed(&out)) {
        why = u"cannot be written back";
        return false;
    }
    written.assign(reinterpret_cast<const char*>(out.GetData()), out.GetSize());
    return true;
}

// Brings the bytes of a trigger file to the form that reading and saving gives, so that the two
// can be compared. It walks the entries by their lengths and builds a copy; at the first thing
// that does not fit it returns with bytes unchanged.
void CTriggersEdit::TriggersAsRead(std::string& bytes) {
    // Reads four bytes, lowest first, whatever the machine's own order: 2C 01 00 00 gives 300.
    // False when they would run past the end.
    const auto int32At = [&bytes](size_t at, int32_t& v) {
        if (at + 4 > bytes.size())
            return false;
        uint32_t u = 0;
        for (size_t k = 4; k-- > 0;)
            u = u << 8 | uint8_t(bytes[at + k]);
        v = int32_t(u);
        return true;
    };
    // The head is 5 bytes, one byte and then the count at offset 1; the entries begin at offset 5.
    std::string out = bytes.substr(0, std::min<size_t>(5, bytes.size()));
    int32_t count = 0;
    if (!int32At(1, count) || count < 0)
        return;
    size_t at = 5;
    for (int32_t i = 0; i < count; ++i) {
        int32_t code = 0, units = 0;
        // Entry code; root version, flag, code and name.
        if (!int32At(at, code) || code < 0 || code > kTrigOrRectN || at + 13 >= bytes.size() ||
            !int32At(at + 13, units) || units < 0)
            return;
        // A zero in the version byte marks the older entry, which carries 8 more bytes after its
        // name.
        const bool older = bytes[at + 4] == 0;
        // The offset just past the name, at 2 bytes a unit: a name of 9 units ends at + 17 + 18 =
        // at + 35.
        const size_t name = at + 17 + size_t(units) * 2;
        out += bytes.substr(at, 4);
        // Written as version 1 whatever was read, since the 8 older bytes are left out below.
        out += '\x01';
        // From the byte after the version to the end of the name. A name that runs past the data
        // gives a short copy here, but the bounds test below then gives up.
        out += bytes.substr(at + 5, name - at - 5);
        at = name + (older ? 8 : 0);
        // Fired and enabled, then the region part.
        if (at + 2 + 17 + 1 > bytes.size())
            return;
        out += bytes.substr(at, 2 + 17 + 1);
        at += 2 + 17 + 1;
        size_t shape = 0;
        // The chain depends on the order of the type codes: polygons, circles, sectors,
        // rectangles.
        if (code <= kTrigPolyN) {
            int32_t corners = 0;
            if (!int32At(at + 1, corners) || corners < 0)
                return;
            // The corners take 16 bytes each, the rest is fixed: 4 corners give 1 + 4 + 64 + 32 +
            // 4 = 105 bytes.
            shape = 1 + 4 + size_t(corners) * 16 + 32 + 4;
        } else if (code <= kTrigCircleP) {
            shape = 24;
        } else if (code <= kTrigSectorN) {
            shape = 32;
        } else {
            shape = 48;
        }
        // The types that count a side or a player have 5 more bytes after the shape.
        const bool who = code == kTrigPolyN || code == kTrigCircleN || code == kTrigCircleP || code == kTrigSectorN ||
                         code == kTrigOrRectN;
        const size_t end = at + shape + (who ? 5 : 0);
        if (end > bytes.size())
            return;
        std::string part = bytes.substr(at, end - at);
        // Overwrites bytes 20 to 23 of the rectangle with zeros, without changing its length. The
        // part is at least 48 bytes long, so the offsets exist.
        if (code >= kTrigOrRect)
            part.replace(20, 4, 4, '\0');
        out += part;
        at = end;
    }
    // Bytes left over mean the walk did not match the file, so the copy is thrown away.
    if (at != bytes.size())
        return;
    bytes = std::move(out);
}

bool CTriggersEdit::Load(const WString& name) {
    // The selection goes before the triggers it refers to. A file that is missing or refused
    // therefore leaves an empty editor, not the earlier level's triggers.
    Select(nullptr);
    ClearTriggers();
    MemFile file;
    const WString path = LevelStorePath(CurrentLevelFolder().path, name.empty() ? WString(LevelFileText(LevelFile::kTriggers)) : name);
    if (!ReadAssetFile(String(path), file))
        return false;
    // Part of a list would be saved back as the whole one: none is taken.
    WString why;
    CSaveBuffer buffer;
    // The check parses a copy of its own; the second Assign gives the real load a buffer read from
    // the start.
    if (!FileIsWhole(file.GetData(), size_t(file.GetSize()), why) ||
        !buffer.Assign(file.GetData(), uint32_t(file.GetSize()))) {
        CLogger::Instance().Writef(kLogMain, u"[Triggers] \"%s\" %s: not read\n", path.c_str(), why.c_str());
        return false;
    }
    mTriggers.Load(&buffer);
    // Gives each trigger an empty list, as CreateTrigger does; the actions file then fills those
    // it names.
    for (int32_t id = 0; id < mTriggers.GetCount(); ++id)
        if (const CTrigger* t = mTriggers.Get(id))
            mActions[t];
    // Must come before the actions are read, because LoadActions finds the triggers by name.
    RebuildNameIndex();
    ReadActionsFile();
    return true;
}

void CTriggersEdit::ReadActionsFile() {
    mActionsUnread = false;
    mActionsAside.clear();
    mActionsRest.clear();
    mActionsRestCount = 0;
    MemFile file;
    // A level without the file is no failure: mActionsUnread stays false, and the next save writes
    // one.
    if (!ReadAssetFile(String(CActionsEdit::ActionsPath(CurrentLevelFolder().path)), file))
        return;
    const CActionsEdit* templates = CActionsEdit::Current();
    if (!templates) {
        CLogger::Instance().Write(String(u"[Triggers] Actions.bin not read: no actions editor\n"), kLogMain);
        // Without templates no action can be made. The mark keeps Save from replacing the file
        // with empty lists.
        mActionsUnread = true;
        return;
    }
    mActionsUnread = !LoadActions(file.GetData(), size_t(file.GetSize()), *templates);
}

// Empties the lists but keeps the map entries, and marks the file as unread so that a later save
// leaves it as it is.
void CTriggersEdit::DropActions() {
    for (auto& entry : mActions)
        entry.second.clear();
    mActionsUnread = true;
}

std::vector<WString> CTriggersEdit::ActionsAside() const {
    std::vector<WString> names;
    for (const auto& [name, bytes] : mActionsAside)
        names.push_back(name);
    return names;
}

// Hands a list kept aside to the trigger that now bears its name. Actions the trigger already has
// are never replaced.
void CTriggersEdit::AttachAside(const CTrigger* trigger) {
    const CActionsEdit* templates = CActionsEdit::Current();
    if (!trigger || !templates)
        return;
    ActionList& own = mActions[trigger];
    if (!own.empty())
        return;
    for (auto it = mActionsAside.begin(); it != mActionsAside.end(); ++it) {
        if (it->first != trigger->mName)
            continue;
        ActionsFile read;
        const std::string& bytes = it->second;
        // The list alone, counted as one.
        std::string one(4, '\0');
        // The parser expects a whole file, which starts with a list count of four bytes, lowest
        // first. The 1 makes the single list look like one.
        one[0] = 1;
        one += bytes;
        ParseActionsFile(reinterpret_cast<const uint8_t*>(one.data()), one.size(), *templates, read);
        // A list that still does not read stays aside as bytes and is saved unchanged.
        if (read.lists.size() != 1)
            return;
        own = std::move(read.lists.front().actions);
        for (const std::unique_ptr<CAction>& action : own)
            action->Realise();
        // Once attached it is saved with its trigger, so leaving it here would write it twice. The
        // return follows directly because the erase ends the iterator's use.
        mActionsAside.erase(it);
        return;
    }
}

// A null trigger means the current one, and a null type means every action. With a type given,
// actions without a template are passed over. False only when there is no list to go through.
bool CTriggersEdit::ShowActions(const CTrigger* trigger, bool show, const char16_t* type) {
    ActionList* list = trigger || mCurrent ? FindActions(trigger) : nullptr;
    if (!list)
        return false;
    for (const std::unique_ptr<CAction>& action : *list) {
        if (type && (!action->GetTemplate() || action->GetTemplate()->type != type))
            continue;
        if (show)
            action->Show();
        else
            action->Hide();
    }
    return true;
}

bool CTriggersEdit::SaveActions(CSaveBuffer& b) const {
    // The lists kept aside count too, written after the triggers' own.
    const int32_t kept = int32_t(mActionsAside.size()) + mActionsRestCount;
    // The count at the head covers lists of three sources: 5 triggers, 1 list aside and 2 unread
    // ones give 8. The two groups counted in kept must follow as raw bytes, or the count would not
    // match the file.
    if (!WriteActionLists(
            b, mTriggers,
            [this](const CTrigger* t) -> const ActionList* {
                const auto it = mActions.find(t);
                return it == mActions.end() ? nullptr : &it->second;
            },
            kept))
        return false;
    for (const auto& [name, bytes] : mActionsAside)
        if (!b.WriteRaw(bytes.data(), uint32_t(bytes.size())))
            return false;
    // Last, because these bytes run to the end of the file they came from and may hold anything
    // after the lists.
    return mActionsRest.empty() || b.WriteRaw(mActionsRest.data(), uint32_t(mActionsRest.size()));
}

bool CTriggersEdit::WriteActionLists(CSaveBuffer& b, const CTriggerSet& triggers,
                                     const std::function<const ActionList*(const CTrigger*)>& listOf,
                                     int32_t more) {
    // In trigger order, so one level always gives the same file.
    if (!b.Write4(triggers.GetCount() + more))
        return false;
    for (int32_t id = 0; id < triggers.GetCount(); ++id) {
        const CTrigger* t = triggers.Get(id);
        const ActionList* list = t ? listOf(t) : nullptr;
        const int32_t count = list ? int32_t(list->size()) : 0;
        // A trigger without actions still gets its name and a count of 0, so the number of lists
        // equals the number at the head.
        if (!b.WriteString(t ? t->mName : WString()) || !b.Write4(count))
            return false;
        for (int32_t i = 0; i < count; ++i) {
            const CAction& action = *(*list)[size_t(i)];
            const WString name = action.GetTemplate() ? action.GetTemplate()->name : WString();
            if (!b.WriteString(name) || !action.Save(b))
                return false;
        }
    }
    return true;
}

// Reads list by list and stops at the first it cannot finish. file then holds the complete lists,
// and stop and listsLeft describe the rest, so a caller can keep that part as bytes.
void CTriggersEdit::ParseActionsFile(const uint8_t* data, size_t size, const CActionsEdit& templates,
                                     ActionsFile& file) {
    file = ActionsFile();
    CSaveBuffer b;
    if (size > UINT32_MAX || !b.Assign(data, uint32_t(size))) {
        file.why = u"too large";
        return;
    }
    // A list takes at least its name's count and its action count, an
    // action its template name's count.
    int32_t lists = 0;
    if (!b.ReadCount(lists, 8)) {
        file.why = u"its list count is beyond the file";
        return;
    }
    file.headRead = true;
    // The position passed is the start of the unfinished list, which therefore counts as unread:
    // with 5 lists, failing in the third (n = 2) leaves listsLeft at 3. Its actions read so far
    // are dropped with the local list.
    const auto stop = [&](uint32_t at, int32_t n, const WString& why, bool atTemplate) {
        file.stop = at;
        file.listsLeft = lists - n;
        file.why = why;
        file.stoppedAtTemplate = atTemplate;
    };
    for (int32_t n = 0; n < lists; ++n) {
        ActionsFileList list;
        list.begin = b.GetReadPos();
        int32_t count = 0;
        if (!b.ReadString(list.name) || !b.ReadCount(count, 4))
            return stop(list.begin, n, Format(u"the name or action count of list %d is beyond the file", n + 1), false);
        // Past the name and the count, so LayOutActions can copy the action records alone under a
        // head it writes itself.
        list.records = b.GetReadPos();
        for (int32_t i = 0; i < count; ++i) {
            WString templateName;
            if (!b.ReadString(templateName))
                return stop(list.begin, n,
                            Format(u"the template name of action %d of \"%s\" is beyond the file", i + 1, list.name.c_str()),
                            false);
            // An action record gives no length of its own, so one whose template is unknown cannot
            // be stepped over, and reading has to end there.
            const ActionTemplate* found = templates.FindTemplate(templateName);
            std::unique_ptr<CAction> action = found ? found->CreateAction() : nullptr;
            if (!action)
                return stop(list.begin, n,
                            Format(u"action %d of \"%s\" is of template \"%s\", which makes no action", i + 1,
                                   list.name.c_str(), templateName.c_str()),
                            true);
            if (!action->Load(b))
                return stop(list.begin, n,
                            Format(u"action %d of \"%s\" is cut short or not at a place", i + 1, list.name.c_str()),
                            false);
            list.actions.push_back(std::move(action));
        }
        list.end = b.GetReadPos();
        file.lists.push_back(std::move(list));
    }
    // All lists were read. Bytes after them are no list, but stop marks where they begin so that
    // they can be kept.
    file.stop = b.GetReadPos();
    if (b.Remaining() != 0)
        file.why = Format(u"it holds %u bytes after its %d lists", unsigned(b.Remaining()), lists);
}

// Produces the actions file that a load and save would give for these triggers, without an editor.
// out is set only on success; why tells of damage, and note of the parts carried over unread.
bool CTriggersEdit::LayOutActions(const uint8_t* data, size_t size, const CTriggerSet& triggers,
                                  const CActionsEdit& templates, bool rewrite, std::string& out, WString& why,
                                  WString& note) {
    ActionsFile file;
    ParseActionsFile(data, size, templates, file);
    note.clear();
    // Stopping at an unknown template is accepted, as the rest can be carried over. Any other
    // fault means the bytes themselves are wrong.
    if (!file.headRead || (!file.why.empty() && !file.stoppedAtTemplate)) {
        why = u"is damaged: " + file.why;
        return false;
    }
    // Each list to the trigger of its name; one trigger, one list.
    std::map<const CTrigger*, const ActionsFileList*> of;
    std::vector<const ActionsFileList*> aside;
    for (const ActionsFileList& list : file.lists) {
        const int32_t id = triggers.FindId(String(list.name));
        if (id < 0) {
            aside.push_back(&list);
            continue;
        }
        // An empty list counts as none, so it does not clash with a second list of the same name
        // that has actions.
        if (list.actions.empty())
            continue;
        // A reference into the map, so setting held below stores the list for its trigger; a new
        // entry starts as null.
        const ActionsFileList*& held = of[triggers.Get(id)];
        if (held) {
            why = u"is damaged: it gives \"" + list.name + u"\" two lists of actions";
            return false;
        }
        held = &list;
    }
    CSaveBuffer b;
    // One list for each trigger, then those aside and those not read: 4 triggers, 1 aside and 2
    // unread give 7.
    if (!b.Write4(int32_t(triggers.GetCount() + int32_t(aside.size()) + file.listsLeft)))
        return false;
    for (int32_t id = 0; id < triggers.GetCount(); ++id) {
        const CTrigger* t = triggers.Get(id);
        const auto it = of.find(t);
        const ActionsFileList* list = it == of.end() ? nullptr : it->second;
        if (!b.WriteString(t ? t->mName : WString()) || !b.Write4(int32_t(list ? list->actions.size() : 0)))
            return false;
        if (!list)
            continue;
        // Without rewrite the action records are copied byte for byte; with it each action is
        // written anew from what was read.
        if (!rewrite) {
            if (!b.WriteRaw(data + list->records, list->end - list->records))
                return false;
            continue;
        }
        for (const std::unique_ptr<CAction>& action : list->actions)
            if (!b.WriteString(action->GetTemplate() ? action->GetTemplate()->name : WString()) || !action->Save(b))
                return false;
    }
    // Copied from begin, not records, because nothing has written the name and count of these
    // lists.
    for (const ActionsFileList* list : aside)
        if (!b.WriteRaw(data + list->begin, list->end - list->begin))
            return false;
    if (file.stop < size && !b.WriteRaw(data + file.stop, uint32_t(size - file.stop)))
        return false;
    out.assign(reinterpret_cast<const char*>(b.GetData()), b.GetSize());
    if (!aside.empty()) {
        note = u"the actions of";
        for (size_t i = 0; i < aside.size(); ++i)
            note += (i ? u", \"" : u" \"") + aside[i]->name + u"\"";
        note += u" name no trigger: kept aside, saved as they are";
    }
    if (file.stoppedAtTemplate)
        note += WString(note.empty() ? u"" : u"; ") + u"read in part (" + file.why + u"): the rest kept as it is";
    return true;
}

// Shares out a parsed file among the editor's triggers. It needs the triggers loaded and their
// index built. False means not even the list count could be read, which the caller marks so that
// the file is not overwritten.
bool CTriggersEdit::LoadActions(const uint8_t* data, size_t size, const CActionsEdit& templates) {
    ActionsFile file;
    ParseActionsFile(data, size, templates, file);
    mActionsAside.clear();
    mActionsRest.clear();
    mActionsRestCount = 0;
    if (!file.headRead) {
        CLogger::Instance().Write(String(u"[Triggers] Actions.bin: " + file.why + u"; kept as it is, unread\n"),
                                  kLogMain);
        return false;
    }
    for (ActionsFileList& list : file.lists) {
        const int32_t id = FindByName(String(list.name));
        if (id < 0) {
            // Kept with its name and count, which is the form SaveActions writes back and
            // AttachAside parses.
            mActionsAside.emplace_back(list.name, std::string(reinterpret_cast<const char*>(data) + list.begin,
                                                              list.end - list.begin));
            continue;
        }
        // A list without actions means none; an earlier one stays.
        if (list.actions.empty())
            continue;
        for (const std::unique_ptr<CAction>& action : list.actions)
            action->Realise();
        // A later list with actions replaces an earlier one for the same trigger; LayOutActions
        // refuses such a file.
        mActions[mTriggers.Get(id)] = std::move(list.actions);
    }
    // What could not be read is kept, counted as the file counts it.
    if (file.stop < size || file.listsLeft > 0) {
        // From the start of the first unfinished list to the end of the file, so that list is kept
        // whole.
        mActionsRest.assign(reinterpret_cast<const char*>(data) + file.stop, size - file.stop);
        mActionsRestCount = std::max(file.listsLeft, 0);
        CLogger::Instance().Write(String(u"[Triggers] Actions.bin: " + file.why + u"; the rest kept as it is\n"),
                                  kLogMain);
    }
    for (const auto& [name, bytes] : mActionsAside)
        CLogger::Instance().Write(String(u"[Triggers] Actions.bin: the actions of \"" + name +
                                         u"\" name no trigger: kept aside\n"),
                                  kLogMain);
    return true;
}

// ---- drawing

int32_t CTriggersEdit::Render() {
    const bool building = mConstruction.GetCount() > 0;
    // With nothing to draw the overlay is never begun, and so needs no End.
    if ((mTriggers.GetCount() == 0 && !building) || !mOverlay.Begin(false))
        return 0;
    for (int32_t id = 0; id < mTriggers.GetCount(); ++id) {
        const CTrigger* t = mTriggers.Get(id);
        const CRegionTrigger* region = t ? t->Region() : nullptr;
        if (!region)
            continue;
        mOutline.Clear();
        t->GetOutline(mOutline);
        const std::vector<Vector3>& feet = mOverlay.Feet(mOutline);
        const int32_t mask = region->mUnitMask;
        mOverlay.Wall(feet, TriggerWallColor(mask, !t->mName.empty(), t == mCurrent));
        // Boxes appear only where corners can be dragged. mSelectedCorner is -1 without a drag,
        // which matches no index.
        if (t == mCurrent && IsPolygon(t))
            for (size_t i = 0; i < feet.size(); ++i)
                mOverlay.CornerBox(feet[i], int32_t(i) == mSelectedCorner ? 0xffffff00u : 0xff8080ffu);
    }
    Vector3 cursor;
    if (building)
        mOverlay.Wall(Picked(cursor) ? mOverlay.Feet(mConstruction, cursor) : mOverlay.Feet(mConstruction),
                      0x80000000u);
    // The overlay is finished before the actions draw. If it failed they are skipped; otherwise
    // the first action that fails ends the drawing and gives the result.
    const int32_t result = int32_t(mOverlay.End());
    // The current trigger's actions draw their own marks (the move markers).
    if (ActionList* list = mCurrent && result == 0 ? FindActions(mCurrent) : nullptr)
        for (const std::unique_ptr<CAction>& action : *list)
            if (const int32_t failed = action->Render())
                return failed;
    return result;
}
