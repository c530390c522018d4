#pragma once
// The paths editor: edits the AI world's road graph (ailib/RoadGraph.h):
// a left click adds a node (with Shift, linked to the last one, so Shift
// lays a chain), a right click removes one, dragging moves a node, and with
// Ctrl a left drag links two nodes and a right drag unlinks them. It
// registers itself with the world as "Paths" and saves and loads the graph
// as the level's roads.xml (docs/formats/roads.md) through paths.save and
// paths.load.
//
// "paths.edit 1" switches editing on. While it is on the editor keeps the
// world's path-marker list (CWorld::mMarkerRecords, drawn with the node
// mesh) as the graph's display: a point per node and points every 2 m or
// so along each link; off, the list is emptied.

#include <cstdint>
#include <vector>

#include "Engine/core/Signals.h"
#include "Engine/core/String.h"
#include "Engine/math/Ground2d.h"
#include "Engine/world/World.h"
#include "Engine/world/WorldEditor.h"

class CRoadGraph;

class CPathsEdit : public AWorldEditor, public CSignalReceiver {
public:
    static constexpr double kPickRadius = 3.0;

    // Registers the paths.* entries and "Paths" with the world (when given).
    explicit CPathsEdit(CWorld* world);
    // Takes the entries and the name away again and empties the world's
    // path markers.
    ~CPathsEdit() override;
    CPathsEdit(const CPathsEdit&) = delete;
    CPathsEdit& operator=(const CPathsEdit&) = delete;

    // paths.edit: on builds the display, off empties it.
    void SetEdit(int32_t value);
    // paths.save / paths.load: a plain file name in the level's "Terrain\"
    // folder ("roads.xml" when empty). False, logged, for any other name, or
    // without an AI world, or when the file was not written or read; a file
    // that cannot be read or is refused leaves the graph as it was.
    bool SaveRoads(const WString& name);
    bool LoadRoads(const WString& name);

    // The first node within 3 m of (x, y); -1 for none.
    int32_t FindNode(double x, double y) const;
    void RebuildDisplay();
    // The points strictly between a and b, about every 2 m (none under 4 m).
    void AddSegment(const Point2d& a, const Point2d& b);

    int32_t OnKeyDown(const InputEvent& event) override;
    int32_t OnKeyUp(const InputEvent& event) override;
    int32_t OnMouseAxis(const InputEvent& event) override;
    int32_t OnMouseDown(const InputEvent& event) override;
    int32_t OnMouseUp(const InputEvent& event) override;
    int32_t OnMouseClick(const InputEvent& event) override;
    // The new level's graph is shown; nothing stays picked or dragged.
    void OnLevelLoaded() override;

    int32_t GetEdit() const { return mEdit; }
    int32_t GetPicked() const { return mPicked; }
    int32_t GetHover() const { return mHover; }
    bool GetLeftDrag() const { return mDrag[0] != 0; }
    bool GetRightDrag() const { return mDrag[1] != 0; }
    const std::vector<WorldMarker>& GetDisplay() const { return *mDisplay; }
    // The AI world's graph, or null without an AI world.
    static CRoadGraph* Graph();

private:
    // The ground point the world reports; false without one.
    bool GroundPoint(Point2d& out) const;
    void SetFlag(int32_t code, int32_t value);

    CWorld* mWorld = nullptr;
    int32_t mEdit = 0;
    int32_t mCtrl = 0;
    int32_t mShift = 0;
    int32_t mPicked = -1;
    int32_t mHover = -1;
    // The world's path-marker list, or mOwnDisplay without a world.
    std::vector<WorldMarker>* mDisplay = nullptr;
    std::vector<WorldMarker> mOwnDisplay;
    uint8_t mDrag[2] = {0, 0};  // left: link, right: unlink
    Point2d mDragEnd;
    std::vector<Point2d> mLinked;  // scratch of RebuildDisplay
    bool mRegistered = false;
};
