/*
 * Turns console entries and mouse and key events into changes of the AI world's road graph, and
 * mirrors that graph as a list of coloured markers. The graph is not held here: Graph() fetches it
 * from the AI world at each use. A button press picks a node, mouse movement drags the node or a
 * pending link, and the release commits the link or its removal. Changes made with the mouse end
 * in RebuildDisplay, which regenerates the whole marker list. Picked and hover nodes are plain
 * indices, so they mean something only for the graph they were found in.
 */
#include "Engine/editors/PathsEdit.h"

#include <cmath>

#include "Engine/ai/UnitSet.h"
#include "Engine/core/CmdManager.h"
#include "Engine/core/Logger.h"
#include "Engine/core/PathResolver.h"
#include "Engine/core/Store.h"
#include "Engine/interface/LevelFiles.h"
#include "Engine/scene/LevelDescription.h"
#include "ailib/RoadGraph.h"
#include "Engine/scene/LevelFileNames.h"

namespace {

// The console flag of the paths entries; the file writer carries 2 instead,
// which keeps it from scripts.
constexpr int32_t kFlagPaths = 1;

constexpr int32_t kCtrlLeft = 29, kCtrlRight = 157, kShiftLeft = 42, kShiftRight = 54;
constexpr float kNode[4] = {0.0f, 0.0f, 1.0f, 1.0f};
constexpr float kPicked[4] = {1.0f, 0.0f, 1.0f, 1.0f};
constexpr float kLink[4] = {0.0f, 1.0f, 1.0f, 1.0f};
// A link drawn with more points is one to a node far off any level (read
// from a file); it is left undrawn rather than filling memory.
constexpr double kMaxSegmentPoints = 65536.0;

// The colour is a reference to an array of exactly four floats, so a table of another length does
// not compile.
WorldMarker Marker(const Point2d& p, const float (&c)[4]) { return WorldMarker{p.x, p.y, c[0], c[1], c[2], c[3]}; }

void Log(const WString& text) { CLogger::Instance().Write(String(u"[Paths] " + text + u"\n"), kLogMain); }

// The level's roads file of that name; empty, logged, for a name that is
// not a plain file name.
WString RoadsName(const WString& name) {
    if (name.empty())
        return LevelFileLeaf(LevelFile::kRoads);
    // The empty name has to be handled before this test, because IsPlainFileName refuses it too.
    if (!IsPlainFileName(name)) {
        Log(u"\"" + name + u"\" is not a file name of the level's folder: refused");
        return WString();
    }
    return name;
}

// Why the graph cannot be edited now; null when it can.
const char16_t* WhyNotEditable() {
    const CUnitSet* ai = CUnitSet::Instance();
    if (!ai)
        return u"there is no AI world";
    if (!ai->mLevelLoaded)
        return u"no level's AI data is loaded";
    return nullptr;
}

}  // namespace

CPathsEdit::CPathsEdit(CWorld* world) : mWorld(world) {
    // mDisplay points at one list or the other from here on and is never null, so the other
    // methods use it unchecked.
    mDisplay = world ? &world->mMarkerRecords : &mOwnDisplay;
    mDisplay->clear();
    if (CCmdManager* c = CCmdManager::Instance()) {
        c->AddCommand(String(u"paths.save"), this, [this](const WString& name) { SaveRoads(name); },
                      WString(u"Save paths"), kFlagWritesFiles, 0);
        c->AddCommand(String(u"paths.load"), this, [this](const WString& name) { LoadRoads(name); },
                      WString(u"Load paths"), kFlagPaths, 0);
        c->AddVariableInt(String(u"paths.edit"), this, [this](int32_t* out) { *out = mEdit; },
                          [this](int32_t v) { SetEdit(v); }, WString(u"Edit paths"), kFlagPaths, 0);
        c->AddCommand(String(u"paths.help"), this, [](const WString&) {}, WString(u"Help"), kFlagPaths, 0);
    }
    // The result is remembered so that the destructor removes the name "Paths" only if this editor
    // really got it.
    if (world)
        mRegistered = SUCCEEDED(world->AddEditor(String(u"Paths"), this));
}

CPathsEdit::~CPathsEdit() {
    // The console entries hold callbacks that capture this; they must be gone before the object
    // is.
    if (CCmdManager* c = CCmdManager::Instance())
        c->RemoveOwner(this);
    // With a world this is the world's own list, so the world must still exist when the editor is
    // destroyed.
    mDisplay->clear();
    if (mWorld && mRegistered)
        mWorld->RemoveEditor(String(u"Paths"));
}

CRoadGraph* CPathsEdit::Graph() {
    CUnitSet* ai = CUnitSet::Instance();
    return ai ? &ai->mRoadGraph : nullptr;
}

void CPathsEdit::SetEdit(int32_t value) {
    mEdit = value;
    if (mEdit) {
        // This only warns: editing stays on, and OnLevelLoaded builds the display once a level
        // arrives.
        if (const char16_t* why = WhyNotEditable())
            Log(WString(u"editing is on, but ") + why + u": clicks add no nodes");
        RebuildDisplay();
    } else {
        mDisplay->clear();
    }
}

bool CPathsEdit::SaveRoads(const WString& name) {
    CUnitSet* ai = CUnitSet::Instance();
    const WString file = RoadsName(name);
    if (!ai || file.empty())
        return false;
    if (!ai->saveRoadsXml(String(file))) {
        Log(u"the road graph was not saved to \"" + file + u"\"");
        return false;
    }
    return true;
}

bool CPathsEdit::LoadRoads(const WString& name) {
    CUnitSet* ai = CUnitSet::Instance();
    const WString file = RoadsName(name);
    if (!ai || file.empty())
        return false;
    const bool read = ai->replaceRoadsXml(String(LevelTerrainPath(CurrentLevelFolder().path, file)));
    if (!read)
        Log(u"the road graph was not read from \"" + file + u"\": the graph is kept as it was");
    if (mEdit)
        RebuildDisplay();
    return read;
}

void CPathsEdit::OnLevelLoaded() {
    // The old indices belong to the previous graph. They are dropped before the rebuild, which
    // colours nodes by them and starts the pending link at mPicked.
    mPicked = mHover = -1;
    mDrag[0] = mDrag[1] = 0;
    if (mEdit)
        RebuildDisplay();
    else
        mDisplay->clear();
}

bool CPathsEdit::GroundPoint(Point2d& out) const {
    Vector3 p;
    if (!mWorld || !mWorld->GetPickedPoint(&p))
        return false;
    out = Point2d{double(p.x), double(p.y)};
    return true;
}

int32_t CPathsEdit::FindNode(double x, double y) const {
    const CRoadGraph* graph = Graph();
    if (!graph)
        return -1;
    const Point2d p{x, y};
    // The lowest index within the radius wins, not the nearest node: with node 0 at 0 m and node 1
    // at 4 m on a line, a point at 2.5 m gives node 0.
    for (int32_t i = 0; i < graph->GetRoadNodeCount(); ++i)
        if (Distance(graph->GetRoadNode(i).point, p) <= kPickRadius)
            return i;
    return -1;
}

void CPathsEdit::AddSegment(const Point2d& a, const Point2d& b) {
    // Truncation keeps the spacing at 2 m or more: 9 m gives 4.5, cut to 4 parts, so three points
    // at 2.25, 4.5 and 6.75 m.
    const double parts = std::trunc(Distance(a, b) / 2.0);
    // Written as a negated range so that a NaN distance is turned away too, before the cast to an
    // integer.
    if (!(parts >= 2.0 && parts <= kMaxSegmentPoints))
        return;
    const int32_t n = int32_t(parts);
    const Point2d d = b - a;
    // Both ends are left out because the nodes there have markers of their own.
    for (int32_t k = 1; k < n; ++k)
        mDisplay->push_back(Marker(a + d * (double(k) / n), kLink));
}

void CPathsEdit::RebuildDisplay() {
    mDisplay->clear();
    const CRoadGraph* graph = Graph();
    if (!graph)
        return;
    for (int32_t i = 0; i < graph->GetRoadNodeCount(); ++i) {
        const Point2d& p = graph->GetRoadNode(i).point;
        mDisplay->push_back(Marker(p, i == mPicked || i == mHover ? kPicked : kNode));
        mLinked.clear();
        graph->GetLinkedPoints(mLinked, i);
        for (const Point2d& q : mLinked)
            AddSegment(p, q);
    }
    // The pending link of a Ctrl drag. The upper bound matters because the graph may have shrunk
    // since the node was picked.
    if ((mDrag[0] || mDrag[1]) && mPicked >= 0 && mPicked < graph->GetRoadNodeCount())
        AddSegment(graph->GetRoadNode(mPicked).point, mDragEnd);
}

// ---- input

void CPathsEdit::SetFlag(int32_t code, int32_t value) {
    // The left and right key of a pair share one flag, so the latest event of either decides it.
    // Any code that is not Ctrl counts as Shift; the callers have filtered the rest.
    if (code == kCtrlLeft || code == kCtrlRight)
        mCtrl = value;
    else
        mShift = value;
}

int32_t CPathsEdit::OnKeyDown(const InputEvent& event) {
    const int32_t c = event.code;
    if (c != kCtrlLeft && c != kCtrlRight && c != kShiftLeft && c != kShiftRight)
        return 0;
    SetFlag(c, 1);
    return 1;
}

int32_t CPathsEdit::OnKeyUp(const InputEvent& event) {
    const int32_t c = event.code;
    if (c != kCtrlLeft && c != kCtrlRight && c != kShiftLeft && c != kShiftRight)
        return 0;
    SetFlag(c, 0);
    return 1;
}

int32_t CPathsEdit::OnMouseAxis(const InputEvent&) {
    CRoadGraph* graph = Graph();
    Point2d p;
    if (!mEdit || !graph || mPicked < 0 || !GroundPoint(p))
        return 0;
    // In a Ctrl drag the node stays put and only the loose end of the pending link follows the
    // cursor; otherwise the picked node itself moves.
    if (mDrag[0] || mDrag[1]) {
        mDragEnd = p;
        mHover = FindNode(p.x, p.y);
    } else {
        graph->MoveNode(mPicked, p);
    }
    RebuildDisplay();
    return 0;
}

int32_t CPathsEdit::OnMouseDown(const InputEvent& event) {
    const int32_t button = event.code;
    Point2d p;
    // The button number also indexes mDrag, so nothing but 0 and 1 may pass.
    if (!mEdit || (button != 0 && button != 1) || !GroundPoint(p))
        return 0;
    mPicked = FindNode(p.x, p.y);
    // Ctrl is read at the press; letting it go during the drag does not change the gesture.
    if (mCtrl)
        mDrag[button] = 1;
    return 0;
}

int32_t CPathsEdit::OnMouseUp(const InputEvent& event) {
    const int32_t button = event.code;
    CRoadGraph* graph = Graph();
    if (!mEdit || (button != 0 && button != 1) || mPicked < 0 || !graph)
        return 0;
    Point2d p;
    // A release away from the ground or from any node changes no link, but the drag still ends
    // below.
    if (mDrag[button] && GroundPoint(p)) {
        const int32_t d = FindNode(p.x, p.y);
        if (d >= 0 && button == 0) {
            graph->LinkNodes(mPicked, d);
        } else if (d >= 0) {
            // Both directions are removed, so it does not matter from which end the link was
            // drawn.
            graph->RemoveEdge(mPicked, d);
            graph->RemoveEdge(d, mPicked);
        }
    }
    // Reset before the rebuild, so that the highlight and the pending link vanish with it.
    mPicked = mHover = -1;
    mDrag[button] = 0;
    RebuildDisplay();
    return 0;
}

int32_t CPathsEdit::OnMouseClick(const InputEvent& event) {
    // With Ctrl held the buttons link and unlink by dragging, so the click must not add or remove
    // nodes as well.
    if (!mEdit || mCtrl)
        return 0;
    if (const char16_t* why = WhyNotEditable()) {
        Log(WString(u"click refused: ") + why);
        return 0;
    }
    // The check above has shown that the AI world exists, so the instance can be dereferenced.
    CRoadGraph& graph = CUnitSet::Instance()->mRoadGraph;
    Point2d p;
    const bool ground = GroundPoint(p);
    if (!ground && (event.code == 0 || event.code == 1))
        Log(u"click refused: no ground point under the cursor");
    if (event.code == 1) {
        if (ground) {
            if (const int32_t n = FindNode(p.x, p.y); n >= 0)
                graph.RemoveNode(n);
        }
        RebuildDisplay();
    } else if (event.code == 0 && ground && FindNode(p.x, p.y) < 0) {
        // Taken before AddNode, while the count still describes the old graph: with five nodes
        // last is 4 and the new node, appended as 5, is linked to it. In an empty graph last is -1
        // and no link is made.
        const int32_t last = mShift ? graph.GetRoadNodeCount() - 1 : -1;
        graph.AddNode(p);
        if (last >= 0)
            graph.LinkNodes(last, graph.GetRoadNodeCount() - 1);
        RebuildDisplay();
    }
    return 0;
}
