/*
 * Builds, edits and stores the level's strategic points from ground picks of the editor manager.
 * Placing clicks gather corners in mConstruction until a finishing click makes them a point;
 * selecting clicks and drags then change the point that mCurrent refers to. mPoints owns the
 * points, so mCurrent must be cleared or moved before its point is destroyed. Select keeps
 * mParams, the record shown to the editor program, in step with the selection. Loading turns
 * parsed file entries into points, and saving turns the points back into text.
 */
#include "Engine/editors/StrategicPointsEdit.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>

#include "Engine/core/Logger.h"
#include "Engine/core/TxtSet.h"
#include "Engine/core/Xml.h"
#include "Engine/editors/RecordText.h"
#include "Engine/interface/EditorManager.h"
#include "Engine/interface/LevelFiles.h"
#include "Engine/scene/LevelDescription.h"
#include "Engine/objects/Ground.h"
#include "Engine/scene/LevelFileNames.h"

namespace {

double SteadySeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::string Attribute(const WString& text) {
    WString escaped;
    XmlDocument::appendEscaped(escaped, text, XmlDocument::Escape::Attribute);
    return WideToUtf8(escaped);
}

// printf into the end of out, however long the numbers are.
void Append(std::string& out, const char* format, ...) {
    // The first vsnprintf pass, which only measures, uses up its argument list, so the pass that
    // writes needs a copy of its own.
    va_list args, again;
    va_start(args, format);
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (n > 0) {
        const size_t at = out.size();
        // One byte more than the text needs, because vsnprintf ends with a zero; the resize after
        // it cuts that zero off again. For 12 characters the string grows by 13 and then shrinks
        // by 1.
        out.resize(at + size_t(n) + 1);
        std::vsnprintf(out.data() + at, size_t(n) + 1, format, again);
        out.resize(at + size_t(n));
    }
    va_end(again);
}

}  // namespace

std::string StrategicPointsFileText(const StrategicPointList& points) {
    std::string out = "<STRATEGIC_POINTS>\r\n";
    for (const auto& p : points) {
        out += "\t<POINT  Name=\"" + Attribute(p->mName) + "\"\r\n\t\tObjectID=\"" + Attribute(p->mObjectId) +
               "\" ScreenShot=\"" + Attribute(p->mScreenShot) + "\"\r\n";
        // The marker position and the stocks keep two decimals and the corners below six, so a
        // position of 12.3456 is saved as 12.35 and reads back slightly moved.
        Append(out, "\t\tx=\"%.2f\" y=\"%.2f\"\r\n", p->mPosition.x, p->mPosition.y);
        out += "\t\tVisible=\"" + std::to_string(p->mVisible) + "\" \r\n";
        Append(out, "\t\tFood=\"%.2f\" Ammo=\"%.2f\" Fuel=\"%.2f\">\r\n", p->mFood, p->mAmmo, p->mFuel);
        for (const Point2d& c : p->mOutline.GetPoints())
            Append(out, "\t\t\t<PNT x=\"%f\" y=\"%f\"/>\r\n", c.x, c.y);
        out += "\t</POINT>\r\n";
    }
    out += "</STRATEGIC_POINTS>\r\n";
    return out;
}

CStrategicPointsEdit::CStrategicPointsEdit() : mClock(&SteadySeconds) {}

CStrategicPointsEdit::~CStrategicPointsEdit() = default;

bool CStrategicPointsEdit::Picked(Vector3& point) const {
    CEditorManager* editor = GetEditorManager();
    return editor && editor->GetPickedPoint(&point);
}

// A corner click returns false and a finishing click returns true, even when too few corners made
// no point. The finishing click adds no corner of its own, though it does need a ground point.
bool CStrategicPointsEdit::Place(const StrategicPointParams& params, bool finish) {
    if (!Picked(mCursor))
        return false;
    if (!finish) {
        mConstruction.AddPoint({double(mCursor.x), double(mCursor.y)});
        return false;
    }
    Select(CreatePoint(params));
    return true;
}

CStrategicPoint* CStrategicPointsEdit::CreatePoint(const StrategicPointParams& params) {
    const int32_t n = mConstruction.GetCount();
    // Two corners enclose nothing. The corners are dropped as well, so the next click starts a new
    // outline.
    if (n < 3) {
        mConstruction.Clear();
        return nullptr;
    }
    Point2d centre;
    for (const Point2d& p : mConstruction.GetPoints()) {
        centre.x += p.x;
        centre.y += p.y;
    }
    // The mean of the corners, not the centre of the area: (0,0), (10,0), (10,10) and (0,10) give
    // (5,5). The count is at least 3 here, so the division is sound.
    centre = {centre.x / n, centre.y / n};
    mParams = params;
    // The 0 is the visible value, which PointsOf takes from the file instead. The outline is
    // handed over before mConstruction is cleared below.
    mPoints.push_back(std::make_unique<CStrategicPoint>(RecordText(params.name), centre, mConstruction,
                                                        RecordText(params.objectId), RecordText(params.screenShot),
                                                        0, params.food, params.ammo, params.fuel));
    mPoints.back()->mIndex = int32_t(mPoints.size()) - 1;
    mConstruction.Clear();
    return mPoints.back().get();
}

// Ends any drag and refills mParams, from the point or, for null, with the starting texts and
// stocks of 1000. Changes to the point made elsewhere do not reach mParams until the next Select.
void CStrategicPointsEdit::Select(CStrategicPoint* point) {
    mSelection = kNothing;
    mCurrent = point;
    if (point) {
        CopyRecordText(mParams.name, point->mName);
        CopyRecordText(mParams.objectId, point->mObjectId);
        CopyRecordText(mParams.screenShot, point->mScreenShot);
        mParams.food = float(point->mFood);
        mParams.ammo = float(point->mAmmo);
        mParams.fuel = float(point->mFuel);
    } else {
        CopyRecordText(mParams.name, WString());
        CopyRecordText(mParams.objectId, u"ObjectID");
        CopyRecordText(mParams.screenShot, u"ScreenShot");
        mParams.food = mParams.ammo = mParams.fuel = 1000.0f;
    }
}

CStrategicPoint* CStrategicPointsEdit::PointAt(const Vector3& point) const {
    const Point2d p{double(point.x), double(point.y)};
    // Where outlines overlap, the point earlier in the list wins.
    for (const auto& sp : mPoints)
        if (sp->mOutline.Contains(p))
            return sp.get();
    return nullptr;
}

// Tests the marker before the corners, so the marker wins where both are in reach. The reach is a
// square of less than 3 units to either side: a corner at x = 100 is taken from above 97 to below
// 103. selection is written only on a hit.
bool CStrategicPointsEdit::HandleAtCursor(int32_t& selection) const {
    if (!mCurrent)
        return false;
    const double cx = mCursor.x, cy = mCursor.y;
    auto near = [cx, cy](const Point2d& p) { return p.x - 3 < cx && cx < p.x + 3 && p.y - 3 < cy && cy < p.y + 3; };
    if (near(mCurrent->mPosition)) {
        selection = kPosition;
        return true;
    }
    const CPolygon& outline = mCurrent->mOutline;
    for (int32_t i = 0; i < outline.GetCount(); ++i)
        if (near(outline.GetPoint(i))) {
            selection = i;
            return true;
        }
    return false;
}

void CStrategicPointsEdit::DeleteCurrent() {
    if (!mCurrent)
        return;
    for (auto it = mPoints.begin(); it != mPoints.end(); ++it)
        if (it->get() == mCurrent) {
            // This destroys the point, so mCurrent dangles until Select(nullptr) below. The loop
            // must stop at once, as the erase makes its iterator invalid.
            mPoints.erase(it);
            break;
        }
    // mIndex has to equal the place in the list, and the points after the erased one have moved
    // down by one.
    for (size_t i = 0; i < mPoints.size(); ++i)
        mPoints[i]->mIndex = int32_t(i);
    Select(nullptr);
}

// ---- mouse and keys

int32_t CStrategicPointsEdit::OnMouseDown(int32_t keys, int32_t, int32_t) {
    if (!Picked(mCursor))
        return 0;
    if (!(keys & 1))
        return 1;
    if (mCurrent) {
        // With Ctrl the marker jumps to the cursor while the outline stays where it is.
        if (keys & 8) {
            mCurrent->mPosition = {double(mCursor.x), double(mCursor.y)};
            return 1;
        }
        int32_t selection = kNothing;
        // Handles come before outlines: a corner box reaches beyond the outline, and a click there
        // would otherwise select another point or none.
        if (HandleAtCursor(selection)) {
            mSelection = selection;
            return 1;
        }
    }
    Select(PointAt(mCursor));
    return 1;
}

int32_t CStrategicPointsEdit::OnMouseMove(int32_t, int32_t, int32_t) {
    Vector3 at;
    if (!mCurrent || mSelection == kNothing || !Picked(at))
        return 0;
    // Moves by the step since the last pick, not to the pick itself, so a handle grabbed off its
    // centre keeps that offset. From x = 10 to 12 the handle moves by 2, wherever it was grabbed.
    const double dx = double(at.x) - double(mCursor.x), dy = double(at.y) - double(mCursor.y);
    mCursor = at;
    if (mSelection == kPosition) {
        mCurrent->mPosition = {mCurrent->mPosition.x + dx, mCurrent->mPosition.y + dy};
    } else if (mSelection < mCurrent->mOutline.GetCount()) {
        const Point2d p = mCurrent->mOutline.GetPoint(mSelection);
        mCurrent->mOutline.SetPoint(mSelection, {p.x + dx, p.y + dy});
        mCurrent->mOutline.UpdateBounds();
    }
    return 1;
}

int32_t CStrategicPointsEdit::OnMouseUp(int32_t keys, int32_t, int32_t) {
    // The handle is let go when no button or modifier flag remains in keys.
    if (keys == 0)
        mSelection = kNothing;
    return 1;
}

int32_t CStrategicPointsEdit::OnKey(int32_t key) {
    switch (key) {
    case 27:
        mConstruction.Clear();
        Select(nullptr);
        return 1;
    case 46: DeleteCurrent(); return 1;
    default: return 0;
    }
}

// ---- the file

bool CStrategicPointsEdit::Save(ALevelFileSink& sink, const WString& name) {
    const std::string text = StrategicPointsFileText(mPoints);
    // The folder comes from the level description here, while Load reads from the current level
    // folder.
    const WString file = name.empty() ? WString(LevelFileText(LevelFile::kStrategicPoints)) : name;
    return sink.WriteFile(String(LevelStorePath(gLevelDescription().levelPath.str(), file)), text.data(),
                          text.size());
}

bool CStrategicPointsEdit::Load(const WString& name) {
    // Must come before the clear, which destroys the point mCurrent refers to. After a failed read
    // the list stays empty.
    Select(nullptr);
    mPoints.clear();
    std::vector<StrategicPointEntry> entries;
    const WString file = name.empty() ? WString(LevelFileText(LevelFile::kStrategicPoints)) : name;
    if (!ReadStrategicPointsFile(String(LevelStorePath(CurrentLevelFolder().path, file)), entries))
        return false;
    mPoints = PointsOf(entries);
    return true;
}

StrategicPointList CStrategicPointsEdit::PointsOf(std::vector<StrategicPointEntry>& entries) {
    const CTxtSet* texts = CTxtSet::Instance();
    StrategicPointList points;
    points.reserve(entries.size());
    for (StrategicPointEntry& e : entries) {
        auto point = std::make_unique<CStrategicPoint>(e.name, e.position, e.outline, e.objectId, e.screenShot,
                                                       e.visible, e.food, e.ammo, e.fuel);
        point->mIndex = int32_t(points.size());
        // The name stays the text key and is what a save writes; the text looked up is for
        // display. Without a text set the key itself is shown.
        point->mDisplayName = texts ? texts->GetText(e.name) : e.name;
        points.push_back(std::move(point));
    }
    return points;
}

bool CStrategicPointsEdit::PointsWriteBack(const uint8_t* data, size_t size, std::string& written, WString& why) {
    std::vector<StrategicPointEntry> entries;
    // written is left alone on a refusal, and why then comes from the parser.
    if (!ParseStrategicPoints(data, size, entries, why))
        return false;
    written = StrategicPointsFileText(PointsOf(entries));
    return true;
}

// ---- drawing

int32_t CStrategicPointsEdit::Render() {
    const bool building = mConstruction.GetCount() > 0;
    if ((mPoints.empty() && !building) || !mOverlay.Begin(true))
        return 0;
    // A null clock is allowed and holds the current marker still.
    const float turn = float(mClock ? mClock() : 0.0);
    for (const auto& p : mPoints) {
        const bool current = p.get() == mCurrent;
        const std::vector<Vector3>& feet = mOverlay.Feet(p->mOutline);
        mOverlay.Wall(feet, current ? 0xff80ff80u : 0x8040ff40u);
        if (current)
            for (size_t i = 0; i < feet.size(); ++i)
                mOverlay.CornerBox(feet[i], int32_t(i) == mSelection ? 0xffffff00u : 0xff8080ffu);
        const float x = float(p->mPosition.x), y = float(p->mPosition.y);
        mOverlay.Octahedron(Vector3(x, y, GroundHeightAt(x, y)), current ? turn : 0.0f, 0xff00ff00u);
    }
    Vector3 cursor;
    // With the ground under the cursor the wall runs on to it, which previews the corner the next
    // click would add.
    if (building)
        mOverlay.Wall(Picked(cursor) ? mOverlay.Feet(mConstruction, cursor) : mOverlay.Feet(mConstruction),
                      0x80000000u);
    return int32_t(mOverlay.End());
}
