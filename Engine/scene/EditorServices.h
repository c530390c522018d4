#pragma once
// What the scene, terrain, sound and decal code needs of the editor manager,
// which sits above them: the editor manager fills these hooks when it is
// created and empties them when it goes. An empty hook answers "nothing":
// no picked point, an empty ray, no refresh.

#include <cstdint>
#include <functional>
#include <vector>

#include "Engine/math/Plane.h"  // Ray3: the pick ray, origin and unit direction
#include "Engine/math/Vector.h"

class CEditSelection;
class CPolygon;
class CWorldObject;

// The zone editor as the renderer's main pass draws it.
struct ZoneEditorView {
    int32_t mode = 0;                     // mask of the zone kinds edited, 0 off
    const CPolygon* outline = nullptr;    // the outline being drawn
    bool outlineValid = false;
    const CPolygon* selected = nullptr;   // the selected polygon
    bool selectedValid = false;
};

struct EditorServiceHooks {
    // The ground point under the cursor from the last mouse move; false when
    // that pick missed the ground.
    std::function<bool(Vector3* point)> getPickedPoint;
    std::function<void(Ray3* ray)> getPickRay;
    // After an edit: camera, terrain visibility, map bins, selection markers.
    std::function<void()> refreshView;

    // The editing overlays of the renderer's main pass (empty: not drawn).
    std::function<const CEditSelection*()> objectSelection;
    std::function<const CEditSelection*()> unitSelection;
    // The polygons of zone list 1..4 and of object-contour list 1..3, in
    // list order, appended to out.
    std::function<void(int32_t list, std::vector<const CPolygon*>& out)> zoneList;
    std::function<void(int32_t list, std::vector<const CPolygon*>& out)> contourList;
    // False when there is no zone editor.
    std::function<bool(ZoneEditorView* view)> zoneEditor;
    // The sub-editors' own markers.
    std::function<void(const CPolygon* selected)> renderZoneEditor;
    std::function<void()> renderCovers;
    // True when the covers editor has covers selected.
    std::function<bool()> coversSelected;
    std::function<void()> renderTriggers;
    std::function<void()> renderStrategicPoints;

    // The placed static objects and trees of the level being edited, in
    // list order, appended to out (the level export of an editor level).
    std::function<void(std::vector<CWorldObject*>& out)> placedObjects;
};

EditorServiceHooks& EditorServices();

// Red and white, a fifth of a second each: an outline or selection that is
// not valid yet.
uint32_t ZoneBlinkColor(double seconds);

// The colour of each polygon of a zone list at one time: the zone editor's
// selected polygon pulses while it is valid and blinks while it is not; the
// others keep the list's colour. Asks the zone editor once per list.
class ZoneListColours {
public:
    ZoneListColours(uint32_t base, uint32_t pulsing, double seconds);
    uint32_t Of(const CPolygon* polygon) const;

private:
    uint32_t mBase, mPulsing, mBlink;
    ZoneEditorView mZones;
    bool mHaveZones = false;
};
