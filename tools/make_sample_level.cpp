// Makes the sample level by driving the engine through its editing
// interface, as a designer would through the editor: create the level from
// its height-map image (a meadow with a lake and a river valley, made by
// tools/make_sample_heightmap.py), sculpt a hill and a causeway where the
// road crosses the river, paint grass, sand on the shores and rock on the
// hill, lay the road, the river and two spots (a field and a crater), place
// a hamlet of houses along the road, crates in their yards, an oak wood, a
// pine wood and single trees, four ambient sounds and a camera path; then
// the mission: soldier- and vehicle-bounding zones round every house and
// ruin, vehicle-bounding zones over the water but for the causeway, opaque
// zones over the woods, covers at the houses' walls, triggers
// at the causeway and over the hamlet, strategic points at both; save, make
// the view over the hamlet, the road, the river and the hill the level's
// opening camera, open the level again and start its AI world as the
// console does, place the units of both sides with the units editor and the
// UNITS panel, lay the road net with the paths editor, give the causeway
// trigger a spawn action and save; then, as the designer does in a text
// editor, hand the unit set file the mission script's include and the
// plane its role and load, and add the include itself; open the level once
// more and save it. Every file of the level but the include is what the
// engine itself writes; the same run gives the same files.
//
//   make_sample_level <level name> <mission include>
//
// Run it in a working folder that holds the effect files and a resource.ini
// naming the asset tree (tools/make_sample_level.sh prepares one). A level of
// that name must not exist yet. The include (tools/sample_level/fenwick.lua)
// is copied into the level's Scripts folder with the Lua text of the
// causeway trigger's actions in place of its "--@actions bridge" line.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "Engine/ai/UnitSet.h"
#include "Engine/core/CmdManager.h"
#include "Engine/core/Store.h"
#include "Engine/core/String.h"
#include "Engine/editors/Action.h"
#include "Engine/editors/ActionsEdit.h"
#include "Engine/editors/PathsEdit.h"
#include "Engine/editors/TriggersEdit.h"
#include "Engine/editors/UnitsEdit.h"
#include "Engine/interface/EditorManager.h"
#include "Engine/interface/Engine.h"
#include "Engine/camera/CameraCtrl.h"
#include "Engine/terrain/InputListener.h"
#include "Engine/terrain/TerrainManager.h"
#include "Engine/terrain/TerrainMesh.h"
#include "Engine/decals/Decal.h"
#include "Engine/decals/DecalMan.h"
#include "Engine/world/World.h"
#include "Engine/objects/ObjectFactory.h"
#include "Engine/objects/WorldObject.h"
#include "platform/os/Window.h"

namespace {

constexpr int32_t kViewWidth = 640;
constexpr int32_t kViewHeight = 480;
// The engine's mouse-key flags.
constexpr int32_t kLeft = 1, kRight = 2, kShift = 4;
constexpr float kPi = 3.14159265f;
// The camera keeps its eye inside the level's limits (200 m from each
// edge); the ground lies at about this height.
constexpr float kEdge = 205.0f, kMapSize = 1024.0f, kGroundGuess = 85.0f;

struct Pt {
    float x, y;
};

Pt Add(Pt a, Pt b) { return {a.x + b.x, a.y + b.y}; }
Pt Scale(Pt a, float k) { return {a.x * k, a.y * k}; }
float Distance(Pt a, Pt b) { return std::hypot(a.x - b.x, a.y - b.y); }
Pt Unit(float degrees) { return {std::cos(degrees * kPi / 180.0f), std::sin(degrees * kPi / 180.0f)}; }

// ---- the layout, in metres of the 1024 m level (x east, y north)

// Control points of the road and the river, each from the point before its
// first visible one to the point after its last. The river follows the
// valley of the height-map image, whose channel is cut along the same
// points (tools/make_sample_heightmap.py).
const std::vector<Pt> kRoad = {{196, 452}, {240, 458}, {300, 466}, {350, 474}, {398, 481},
                               {446, 489}, {492, 497}, {536, 505}, {578, 516}, {616, 534},
                               {652, 557}, {694, 582}, {742, 600}, {800, 610}, {840, 614}};
const std::vector<Pt> kRiver = {{300, 760}, {318, 700}, {352, 628}, {376, 556}, {386, 496}, {400, 436}, {432, 372},
                                {480, 310}, {546, 252}, {626, 196}, {720, 150}, {820, 120}, {900, 100}};
constexpr float kRoadHalfWidth = 3.5f, kRiverHalfWidth = 16.0f;
// The outlines of the water's vehicle-bounding zones: the river's banks 15 m
// from its middle, the lake's shore traced on the height map with 6 m to
// spare, each cut 6 m from the road's middle at the causeway.
const std::vector<Pt> kLakeAndUpperRiver = {
    {337, 695}, {366, 634}, {391, 560}, {401, 499}, {403, 488}, {373, 484}, {371, 493}, {361, 552},
    {338, 622}, {304, 695}, {292, 693}, {277, 685}, {259, 685}, {241, 691}, {230, 706}, {228, 725},
    {232, 742}, {237, 757}, {245, 769}, {254, 780}, {264, 790}, {278, 795}, {292, 800}, {306, 795},
    {320, 791}, {336, 786}, {351, 776}, {360, 760}, {363, 742}, {357, 725}, {343, 712}};
const std::vector<Pt> kLowerRiver = {{406, 477}, {414, 441}, {445, 380}, {491, 320}, {555, 264}, {634, 209},
                                     {725, 164}, {839, 130}, {830, 101}, {715, 136}, {618, 183}, {537, 240},
                                     {469, 300}, {419, 364}, {386, 431}, {376, 472}};
// Where the road crosses the river, on a causeway of earth.
constexpr Pt kCrossing = {390.0f, 480.0f};
constexpr Pt kLake = {292.0f, 742.0f};
constexpr Pt kHill = {282.0f, 548.0f};
constexpr Pt kHillShoulder = {318.0f, 506.0f};
constexpr Pt kOakWood = {530.0f, 640.0f};
constexpr Pt kPineWood = {338.0f, 600.0f};
constexpr Pt kField = {522.0f, 418.0f};
constexpr Pt kCrater = {592.0f, 534.0f};

// The hamlet along the road: the place along it (its x), the side (+1
// north), the distance from its middle, the turn from the road's heading
// and the damage state.
struct House {
    float along;
    int side;
    float offset, turn;
    int32_t damage;
};
const House kHouses[] = {
    {462, 1, 14, 4, 0},   {478, -1, 15, -3, 0},  {500, 1, 15, -6, 0},  {518, -1, 14, 90, 1},
    {540, 1, 16, 3, 0},   {558, -1, 15, -8, 0},  {576, 1, 14, 85, 0},  {594, -1, 16, 5, 2},
    {612, 1, 15, -10, 1}, {488, 1, 34, 95, 0},   {548, -1, 36, -92, 0}, {524, 1, 38, 88, 0},
    {470, -1, 33, -85, 0}, {600, 1, 37, 97, 2},  {632, -1, 16, 6, 0},
};

// The opening view: from the east along the road through the hamlet to the
// causeway, the river across the middle, the hill beyond it on the left and
// the lake on the right.
constexpr float kOpeningEye[3] = {684.0f, 490.0f, 188.0f};
constexpr float kOpeningTarget[3] = {452.0f, 524.0f, 76.0f};

// ---- the mission: the allies come over the causeway from the west and take
// the hamlet, which the axis holds

// Zones stand this far outside a house's walls (8 m by 6 m round its middle).
constexpr float kZoneMargin = 1.2f;
constexpr float kHouseHalf[2] = {4.0f, 3.0f};
// The woods that hide what is behind them.
struct Wood {
    Pt centre;
    float radius;
    int corners;
};
const Wood kWoods[] = {{kOakWood, 52.0f, 8}, {kPineWood, 34.0f, 7}};
// The hamlet's outline: the road's middle and this far to each side, at
// these places along it.
constexpr float kHamletAlong[] = {448.0f, 545.0f, 648.0f};
constexpr float kHamletHalfWidth = 46.0f;

// A unit as the units editor places it: section kind, template, player,
// name, place and heading in degrees.
struct MissionUnit {
    int32_t unitType;  // 1 squad, 2 vehicle (the units editor's field)
    int32_t vehicleType;  // 1 tank, 2 truck, 4 gun, 5 boat, 6 plane
    const char16_t* templateName;
    int32_t player;
    const char16_t* name;
    Pt at;
    int turn;
};
const MissionUnit kEditorUnits[] = {
    // The allies' column west of the river, with the crews that man it.
    {2, 2, u"supply_truck", 1, u"SupplyTruck", {236, 455}, 5},
    {1, 0, u"truck_crew", 1, u"TruckCrew", {236, 449}, 5},
    {2, 4, u"field_gun", 1, u"FieldGun", {258, 458}, 5},
    {1, 0, u"gun_crew", 1, u"GunCrew", {258, 451}, 5},
    {1, 0, u"tank_crew", 1, u"TankCrew", {286, 472}, 5},
    // The axis: grenadiers in the hamlet, a tank on the road east of it and
    // a patrol boat on the lake. (Its fighter comes in from the mission
    // script.)
    {1, 0, u"rifle_squad", 2, u"Grenadiers", {506, 488}, 185},
    {2, 1, u"battle_tank", 2, u"AxisTank", {668, 575}, 210},
    {1, 0, u"tank_crew", 2, u"AxisTankCrew", {676, 566}, 210},
    {2, 5, u"patrol_boat", 2, u"PatrolBoat", {300, 730}, 270},
    {1, 0, u"boat_crew", 2, u"BoatCrew", {318, 700}, 270},
};
// What the UNITS panel places: the allies' rifle squad and their tank (the
// level's save spawns them from the main script as Squad_0 and Tank0).
struct PanelUnit {
    const char16_t* type;
    int32_t kind;  // EditorUnitInfo's
    int32_t side;  // the panel's side button: the player that spawns it
    Pt at;
};
const PanelUnit kPanelUnits[] = {{u"rifle_squad", 8, 1, {316, 448}}, {u"battle_tank", 1, 1, {286, 465}}};
// The reserve the axis brings up to the hamlet's east end when the allies
// reach the causeway: the causeway trigger's spawn action.
constexpr Pt kReserveAt = {640.0f, 548.0f};
constexpr int kReserveTurn = 200;

// ---- the engine and the gestures of the editor

class Listener : public CEngineListener {
public:
    std::atomic<int> done{0};
    std::atomic<bool> ok{true};
    std::u16string detail;
    void BeginProgress(const char16_t*, int32_t) override {}
    void StepProgress(int32_t, int32_t) override {}
    void EndProgress(const char16_t*) override {}
    void SetStatusText(const char16_t*) override {}
    void OnTaskDone(EngineTaskResult r) override {
        detail = r.detail;
        ok.store(r.Succeeded());
        done.fetch_add(1);
    }
    // Waits for the n-th task's end; false when it failed or took too long.
    bool Wait(int n) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(10);
        while (done.load() < n) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return ok.load();
    }
};

void CopyText(char16_t* dst, const std::u16string& src) {
    const size_t n = std::min<size_t>(src.size(), 259);
    std::copy_n(src.data(), n, dst);
    dst[n] = 0;
}

int Fail(const char* what) {
    std::fprintf(stderr, "make_sample_level: %s\n", what);
    return 1;
}

// A point of a Catmull-Rom spline through control points, as the engine
// draws roads and rivers: t runs from 0 at the second point to n - 3 at the
// one before the last.
Pt Spline(const std::vector<Pt>& p, float t) {
    const int a = std::clamp(int(t), 0, int(p.size()) - 4);
    const float s = t - float(a);
    auto f = [&](float p0, float p1, float p2, float p3) {
        return 0.5f * (2 * p1 + (p2 - p0) * s + (2 * p0 - 5 * p1 + 4 * p2 - p3) * s * s +
                       (-p0 + 3 * p1 - 3 * p2 + p3) * s * s * s);
    };
    return {f(p[a].x, p[a + 1].x, p[a + 2].x, p[a + 3].x), f(p[a].y, p[a + 1].y, p[a + 2].y, p[a + 3].y)};
}

// The road's middle where it passes x, and its heading there in degrees.
Pt RoadAt(float x, float* heading) {
    float lo = 0.0f, hi = float(kRoad.size()) - 3.0f;
    for (int i = 0; i < 40; ++i) {
        const float m = (lo + hi) / 2;
        (Spline(kRoad, m).x < x ? lo : hi) = m;
    }
    const Pt p = Spline(kRoad, lo), q = Spline(kRoad, lo + 0.01f);
    *heading = std::atan2(q.y - p.y, q.x - p.x) * 180.0f / kPi;
    return p;
}

// A small deterministic generator for scattering objects.
struct Lcg {
    uint32_t state;
    float Next() {
        state = state * 1664525u + 1013904223u;
        return float(state >> 8) / float(1u << 24);
    }
    float Range(float a, float b) { return a + (b - a) * Next(); }
};

// The engine and the view it draws into, with the gestures of the editor.
struct Designer {
    CEngine* engine = nullptr;
    CMemoryWindow* window = nullptr;

    // The mouse at a pixel of the view: the window's cursor (which the
    // engine's view refresh reads) and the engine's cursor.
    void Cursor(int32_t keys, int32_t x, int32_t y) {
        window->SetCursorPos(x, y);
        engine->UpdateCursor(keys, x, y);
    }

    // The ground point under a pixel of the view.
    Vector3 Ground(float sx, float sy) {
        Cursor(0, int32_t(std::lround(sx)), int32_t(std::lround(sy)));
        Vector3 point, eye, direction;
        engine->GetCursorAndCamera(&point, &eye, &direction);
        return point;
    }

    // The pixel whose ground point is nearest to (x, y) in the current view,
    // by Newton steps on the picked point from (px, py). False when it is
    // not within limit metres.
    bool Find(float x, float y, float px, float py, int32_t* sx, int32_t* sy, float limit) {
        if (Newton(x, y, px, py, sx, sy, limit))
            return true;
        // Steep ground can throw the steps off: start again from the
        // nearest pixel of a coarse grid.
        float best = 1e30f;
        for (int32_t gy = 4; gy < kViewHeight; gy += 8)
            for (int32_t gx = 4; gx < kViewWidth; gx += 8) {
                const Vector3 p = Ground(float(gx), float(gy));
                const float e = (p.x - x) * (p.x - x) + (p.y - y) * (p.y - y);
                if (e < best) {
                    best = e;
                    px = float(gx);
                    py = float(gy);
                }
            }
        return Newton(x, y, px, py, sx, sy, limit);
    }

    bool Newton(float x, float y, float px, float py, int32_t* sx, int32_t* sy, float limit) {
        for (int i = 0; i < 24; ++i) {
            const Vector3 p = Ground(px, py);
            const float ex = x - p.x, ey = y - p.y;
            if (ex * ex + ey * ey < 0.04f)
                break;
            const float h = 4.0f;
            const Vector3 qx = Ground(px + h, py), qy = Ground(px, py + h);
            const float a = (qx.x - p.x) / h, b = (qy.x - p.x) / h;
            const float c = (qx.y - p.y) / h, d = (qy.y - p.y) / h;
            const float det = a * d - b * c;
            if (std::fabs(det) < 1e-6f)
                return false;
            float dx = (d * ex - b * ey) / det, dy = (-c * ex + a * ey) / det;
            const float len = std::sqrt(dx * dx + dy * dy);
            if (len > 100.0f) {
                dx *= 100.0f / len;
                dy *= 100.0f / len;
            }
            px = std::clamp(px + dx, 0.0f, float(kViewWidth - 1));
            py = std::clamp(py + dy, 0.0f, float(kViewHeight - 1));
        }
        // The nearest of the pixels around the last step.
        float best = 1e30f;
        const int32_t cx = int32_t(std::lround(px)), cy = int32_t(std::lround(py));
        for (int32_t oy = -1; oy <= 1; ++oy)
            for (int32_t ox = -1; ox <= 1; ++ox) {
                const int32_t qx = std::clamp(cx + ox, 0, kViewWidth - 1), qy = std::clamp(cy + oy, 0, kViewHeight - 1);
                const Vector3 p = Ground(float(qx), float(qy));
                const float e = std::hypot(p.x - x, p.y - y);
                if (e < best) {
                    best = e;
                    *sx = qx;
                    *sy = qy;
                }
            }
        return best < limit;
    }

    // Turns the view on a ground point from one of the four sides, as far
    // back and as high as given. The eye stays inside the level's limits,
    // as the camera keeps it; false when that leaves it too near the point.
    // The view is refreshed as a camera gesture refreshes it; picking needs
    // no frame drawn, and drawing one took most of the run.
    bool View(Pt at, int side, float back, float height) {
        const Pt dir = Unit(90.0f * float(side));
        Pt eye = Add(at, Scale(dir, -back));
        eye.x = std::clamp(eye.x, kEdge, kMapSize - kEdge);
        eye.y = std::clamp(eye.y, kEdge, kMapSize - kEdge);
        if (Distance(eye, at) < 0.5f * back)
            return false;
        if (CCameraCtrl* camera = GetCameraCtrl())
            camera->SetEyeTarget(Vector3(eye.x, eye.y, kGroundGuess + height), Vector3(at.x, at.y, kGroundGuess));
        if (CEditorManager* editor = GetEditorManager())
            editor->RefreshView();
        return true;
    }

    // Brings (x, y) into view and finds its pixel. The ground's height is
    // not known beforehand and a hill may hide the point from one side, so
    // a few views are tried, looking east first.
    bool Aim(float x, float y, int32_t* sx, int32_t* sy, float limit = 2.0f) {
        for (const int side : {0, 2, 1, 3})
            for (const float back : {110.0f, 160.0f, 70.0f})
                if (View({x, y}, side, back, back) &&
                    Find(x, y, kViewWidth / 2.0f, kViewHeight / 2.0f, sx, sy, limit))
                    return true;
        const Vector3 p = Ground(float(*sx), float(*sy));
        std::fprintf(stderr, "make_sample_level: (%.0f, %.0f) not found; nearest (%.1f, %.1f) at pixel (%d, %d)\n",
                     double(x), double(y), double(p.x), double(p.y), *sx, *sy);
        return false;
    }

    // Two ground points in one view, for a drag from the first to the second.
    bool AimBoth(Pt a, Pt b, int32_t* ax, int32_t* ay, int32_t* bx, int32_t* by, float limit) {
        for (const int side : {0, 2, 1, 3})
            for (const float back : {160.0f, 120.0f, 220.0f})
                if (View(Scale(Add(a, b), 0.5f), side, back, back) &&
                    Find(a.x, a.y, kViewWidth / 2.0f, kViewHeight / 2.0f, ax, ay, limit) &&
                    Find(b.x, b.y, kViewWidth / 2.0f, kViewHeight / 2.0f, bx, by, limit))
                    return true;
        std::fprintf(stderr, "make_sample_level: (%.1f, %.1f) and (%.1f, %.1f) are not in one view\n", double(a.x),
                     double(a.y), double(b.x), double(b.y));
        return false;
    }

    // One press of the armed brush at a ground point, repeated.
    bool Brush(float x, float y, int times) {
        int32_t sx = 0, sy = 0;
        if (!Aim(x, y, &sx, &sy))
            return false;
        for (int i = 0; i < times; ++i) {
            Cursor(kLeft, sx, sy);
            engine->ApplyBrush(1, sx, sy);
        }
        engine->ApplyBrush(0, sx, sy);
        return true;
    }

    // The brush along a line of ground points.
    bool Stroke(Pt a, Pt b, float step, int times) {
        const int n = std::max(1, int(Distance(a, b) / step));
        for (int i = 0; i <= n; ++i)
            if (!Brush(a.x + (b.x - a.x) * float(i) / float(n), a.y + (b.y - a.y) * float(i) / float(n), times))
                return false;
        return true;
    }

    // The brush along a spline, from parameter t0 to t1.
    bool StrokeSpline(const std::vector<Pt>& p, float t0, float t1, float step, int times) {
        for (float t = t0; t <= t1 + 1e-3f;) {
            const Pt here = Spline(p, t);
            if (!Brush(here.x, here.y, times))
                return false;
            const Pt next = Spline(p, t + 0.01f);
            t += 0.01f * step / std::max(Distance(here, next), 1e-3f);
        }
        return true;
    }

    // The brush on a ring of points around a centre.
    bool Ring(Pt centre, float radius, int count, int times) {
        for (int i = 0; i < count; ++i) {
            const Pt p = Add(centre, Scale(Unit(360.0f * float(i) / float(count)), radius));
            if (!Brush(p.x, p.y, times))
                return false;
        }
        return true;
    }

    // The ground's height at (x, y), as the cursor finds it.
    float Height(float x, float y) {
        int32_t sx = 0, sy = 0;
        return Aim(x, y, &sx, &sy, 1.0f) ? Ground(float(sx), float(sy)).z : -1.0f;
    }

    // ---- decals

    // The selected decal's points, as its handles show them.
    static const std::vector<DecalPoint>& Points() {
        static const std::vector<DecalPoint> none;
        CDecalMan* decals = CDecalMan::Instance();
        const CDecal* decal = decals ? decals->GetSelectedDecal() : nullptr;
        return decal ? decal->Points() : none;
    }
    static Pt PointAt(size_t i) { return {float(Points()[i].x), float(Points()[i].y)}; }

    // A new decal of the current kind at a ground point.
    bool NewDecal(Pt at) {
        int32_t sx = 0, sy = 0;
        if (!Aim(at.x, at.y, &sx, &sy, 1.0f))
            return false;
        Cursor(kLeft, sx, sy);
        const bool made = engine->DecalNewMouseDown(kLeft, sx, sy) != 0;
        engine->DecalMouseUp(kLeft, sx, sy);
        return made && !Points().empty();
    }

    // A press and release of the decal tool at a ground point.
    bool DecalClick(int32_t keys, Pt at) {
        int32_t sx = 0, sy = 0;
        if (!Aim(at.x, at.y, &sx, &sy, 0.7f))
            return false;
        Cursor(keys, sx, sy);
        engine->DecalMouseDown(keys, sx, sy);
        engine->DecalMouseUp(kLeft, sx, sy);
        return true;
    }

    // Drags the selected decal's point i to a ground point, in hops short
    // enough for both ends of each to be in one view; the handle is taken
    // where it shows.
    bool DragPoint(size_t i, Pt to) {
        for (int hop = 0; hop < 20; ++hop) {
            if (i >= Points().size())
                return false;
            const Pt from = PointAt(i);
            const float left = Distance(from, to);
            if (left < 0.5f)
                return true;
            const Pt target = left > 100.0f ? Add(from, Scale({to.x - from.x, to.y - from.y}, 100.0f / left)) : to;
            int32_t ax = 0, ay = 0, bx = 0, by = 0;
            if (!AimBoth(from, target, &ax, &ay, &bx, &by, 0.6f))
                return false;
            Cursor(kLeft, ax, ay);
            engine->DecalMouseDown(kLeft, ax, ay);
            Cursor(kLeft, bx, by);
            engine->DecalMouseMove(kLeft, bx, by);
            engine->DecalMouseUp(kLeft, bx, by);
            // Within a pixel of its place the handle may not move at all.
            if (Distance(PointAt(i), from) < 0.01f && left < 1.5f)
                return true;
            if (Distance(PointAt(i), from) < 0.01f) {
                std::fprintf(stderr, "make_sample_level: the handle at (%.1f, %.1f) did not move\n", double(from.x),
                             double(from.y));
                return false;
            }
        }
        return false;
    }

    // The width of the selected decal's point i: selected with a click, then
    // dragged out with the right button to a point that far across.
    bool SetWidth(size_t i, float halfWidth) {
        const Pt p = PointAt(i);
        if (!DecalClick(kLeft, p))
            return false;
        int32_t ax = 0, ay = 0, bx = 0, by = 0;
        const Pt edge = {p.x, p.y + halfWidth};
        if (!AimBoth(p, edge, &ax, &ay, &bx, &by, 0.3f))
            return false;
        Cursor(kRight, bx, by);
        engine->DecalMouseMove(kRight, bx, by);
        engine->DecalMouseUp(kRight, bx, by);
        return std::fabs(float(Points()[i].w) - halfWidth) < 0.5f;
    }

    // A road or river through control points: laid new, its ends dragged
    // out, points inserted along it with Shift and dragged to their places,
    // then every point's width.
    bool LayStrip(const char16_t* kind, const std::vector<Pt>& q, float halfWidth) {
        engine->SetDecalKind(kind);
        const size_t n = q.size();
        if (n < 4 || !NewDecal(q[1]))
            return false;
        // The far end first: p2 takes p3 along, then p3 alone; the near end
        // likewise.
        if (!DragPoint(2, q[n - 2]) || !DragPoint(3, q[n - 1]) || !DragPoint(1, q[1]) || !DragPoint(0, q[0]))
            return false;
        // Each new point goes between p1 and p2, so they are inserted from
        // the far end back, each on the strip where its place projects.
        for (size_t k = n - 3; k >= 2; --k) {
            const float share = Distance(q[1], q[k]) / Distance(q[1], q[k + 1]);
            std::vector<Pt> now;
            for (const DecalPoint& d : Points())
                now.push_back({float(d.x), float(d.y)});
            const size_t before = now.size();
            if (!DecalClick(kLeft | kShift, Spline(now, share)) || Points().size() != before + 1)
                return false;
        }
        for (size_t k = 2; k + 2 < n; ++k)
            if (!DragPoint(k, q[k]))
                return false;
        for (size_t k = 0; k < n; ++k)
            if (!SetWidth(k, halfWidth))
                return false;
        return true;
    }

    // A spot: laid new at its middle, then its two half axes dragged out.
    bool LaySpot(Pt centre, float heading, float halfLength, float halfWidth) {
        engine->SetDecalKind(u"spot");
        if (!NewDecal(centre))
            return false;
        const Pt c = PointAt(0);
        return DragPoint(1, Add(c, Scale(Unit(heading), halfLength))) &&
               DragPoint(2, Add(c, Scale(Unit(heading - 90.0f), halfWidth)));
    }

    // The selected decal's texture and its opacity mask, and its scales.
    void DecalLook(const char16_t* texture, const char16_t* opacity, float uScale, float vScale, float stretch) {
        engine->SetDecalTexture(texture, 1);
        engine->SetDecalTexture(opacity, 0);
        DecalParams params{};
        if (engine->GetDecalParams(&params)) {
            params.uScale = uScale;
            params.vScale = vScale;
            params.stretch = stretch;
            engine->SetDecalParams(&params);
        }
    }

    // ---- objects and sounds

    bool Place(const char16_t* name, int32_t category, Pt at, int32_t damage = 0) {
        int32_t sx = 0, sy = 0;
        if (!Aim(at.x, at.y, &sx, &sy))
            return false;
        Cursor(0, sx, sy);
        std::u16string text = name;
        StaticObjectParams params{};
        params.category = category;
        params.name = text.c_str();
        params.damageState = damage;
        return engine->PlaceObject(text.data(), &params) != 0;
    }

    // Turns the selection with the right button, a degree a mouse step.
    void Turn(int degrees) {
        int32_t x = kViewWidth / 2;
        const int32_t y = kViewHeight / 2, step = degrees < 0 ? -1 : 1;
        Cursor(0, x, y);
        engine->DragSelection(0, x, y, 0);
        for (int i = 0; i < std::abs(degrees); ++i) {
            x += step;
            Cursor(kRight, x, y);
            engine->DragSelection(kRight, x, y, 0);
        }
        Cursor(0, x, y);
        engine->DragSelection(0, x, y, 0);
    }

    bool PlaceSound(const char16_t* id, Pt at) {
        int32_t sx = 0, sy = 0;
        if (!Aim(at.x, at.y, &sx, &sy))
            return false;
        Cursor(kLeft, sx, sy);
        SoundEmitterInfo info{};
        CopyText(info.name, id);
        info.soundIndex = -1;
        info.period = 60;
        info.dispersion = 10;
        return engine->PlaceSound(kLeft, sx, sy, &info);
    }

    // ---- the game zones panel: zones, covers, triggers, strategic points

    // The pointer moved to a ground point and a button of the zones panel's
    // view pressed (kind 1), released (2) or double-clicked (3) there.
    bool ZonesPress(Pt at, int32_t keys, int32_t kind) {
        int32_t sx = 0, sy = 0;
        if (!Aim(at.x, at.y, &sx, &sy, 0.5f))
            return false;
        Cursor(0, sx, sy);
        engine->ZonesMouse(0, sx, sy, 0);
        Cursor(keys, sx, sy);
        engine->ZonesMouse(keys, sx, sy, kind);
        return true;
    }

    // A zone of the checked kinds: a click on the ground starts the outline
    // (a click where the last outline closed already holds its first
    // corner, and the repeated click adds none), a click at each corner,
    // and a double click on the last one closes it. False when the editor
    // refused the outline (it crosses itself or another zone of its kind).
    bool DrawZone(const std::vector<Pt>& corners, size_t& zones) {
        CEditorManager* editor = GetEditorManager();
        const auto count = [editor] {
            return editor->VehicleZones().size() + editor->SoldierZones().size() + editor->OpaqueZones().size();
        };
        const size_t before = count();
        if (!ZonesPress(corners.front(), kLeft, 1) || !ZonesPress(corners.front(), kLeft, 2))
            return false;
        for (const Pt& c : corners)
            if (!ZonesPress(c, kLeft, 1) || !ZonesPress(c, kLeft, 2))
                return false;
        if (!ZonesPress(corners.back(), kLeft, 3) || !ZonesPress(corners.back(), kLeft, 2))
            return false;
        zones += count() - before;
        return count() > before;
    }

    bool PlaceCoverAt(Pt at, float bonus, int32_t state) {
        int32_t sx = 0, sy = 0;
        if (!Aim(at.x, at.y, &sx, &sy, 0.5f))
            return false;
        Cursor(kLeft, sx, sy);
        const CoverParams params{bonus, state};
        return engine->PlaceCover(&params) != 0;
    }

    // A click of the triggers or strategic points panel in place mode: the
    // right button finishes a polygon.
    bool PlaceTriggerAt(Pt at, const TriggerParams& params, bool finish) {
        int32_t sx = 0, sy = 0;
        if (!Aim(at.x, at.y, &sx, &sy, 0.5f))
            return false;
        Cursor(finish ? kRight : kLeft, sx, sy);
        return engine->PlaceTrigger(&params, finish ? kRight : 0) != 0;
    }
    bool PlacePointAt(Pt at, const StrategicPointParams& params, bool finish) {
        int32_t sx = 0, sy = 0;
        if (!Aim(at.x, at.y, &sx, &sy, 0.5f))
            return false;
        Cursor(finish ? kRight : kLeft, sx, sy);
        return engine->PlaceStrategicPoint(&params, finish ? kRight : 0) != 0;
    }

    // ---- the UNITS panel

    bool PlacePanelUnit(const PanelUnit& u) {
        int32_t sx = 0, sy = 0;
        if (!Aim(u.at.x, u.at.y, &sx, &sy, 0.5f))
            return false;
        Cursor(kLeft, sx, sy);
        EditorUnitInfo info;
        info.kind = u.kind;
        info.side = u.side;
        SetUnitText(info.typeString1, u.type);
        std::u16string type = u.type;
        return engine->PlaceUnit(type.data(), &info) != 0;
    }

    // ---- the world's editors (units, paths, trigger actions) and the console

    // "name value": a variable is set, anything else runs as a command.
    static bool Console(const std::u16string& line) {
        CCmdManager* console = CCmdManager::Instance();
        if (!console)
            return false;
        const size_t blank = line.find(u' ');
        const String name(line.substr(0, blank));
        if (console->HasVariable(name))
            return console->SetVariable(name, blank == std::u16string::npos ? WString() : line.substr(blank + 1));
        return console->ExecuteLine(WString(line), false);
    }

    // The world's editors take the ground point from the world, which the
    // editor program does not feed them yet: it is put there as the view's
    // cursor would put it.
    static bool WorldPick(Pt at) {
        CWorld* world = CWorld::Instance();
        CTerrainManager* terrain = CTerrainManager::Instance();
        if (!world || !terrain || !terrain->IsLoaded())
            return false;
        world->mPickedPoint = Vector3(at.x, at.y, terrain->GetMesh()->GetHeight(at.x, at.y));
        world->mPickedValid = 1;
        return true;
    }
    static InputEvent Event(int32_t code, int32_t value = 0) {
        InputEvent e;
        e.code = code;
        e.value = value;
        return e;
    }
    // The wheel turned with the left Alt key held (the units editor and the
    // spawn action turn what they place 5 degrees a notch); the engine has
    // no keyboard of its own yet, so the key's state is answered here.
    static void TurnWithWheel(AInputListener& editor, int degrees) {
        KeyboardState() = [](int32_t code) { return code == kKeyLeftAlt; };
        const int notches = degrees / 5;
        for (int i = 0; i < std::abs(notches); ++i)
            editor.OnMouseAxis(Event(kInputAxisWheel, notches < 0 ? -kInputWheelNotch : kInputWheelNotch));
        KeyboardState() = nullptr;
    }
};

// The heading, in whole degrees of the editor's turning, a house takes: its
// front (the door, on the model's -y side) to the road.
int HouseTurn(const House& h, float roadHeading) {
    return int(std::lround(roadHeading + h.turn + (h.side < 0 ? 180.0f : 0.0f)));
}

// Replaces the one occurrence of what in text; false when there is not
// exactly one.
bool ReplaceOnce(std::string& text, const std::string& what, const std::string& with) {
    const size_t at = text.find(what);
    if (at == std::string::npos || text.find(what, at + 1) != std::string::npos) {
        std::fprintf(stderr, "make_sample_level: \"%s\" is not in the file exactly once\n", what.c_str());
        return false;
    }
    text.replace(at, what.size(), with);
    return true;
}

// The unit set file's root names the include.
bool EditSoldierSet(const String& path) {
    MemFile file;
    if (!ReadAssetFile(path, file)) {
        Fail("the unit set file cannot be read");
        return false;
    }
    std::string text(reinterpret_cast<const char*>(file.GetData()), size_t(file.GetSize()));
    if (!ReplaceOnce(text, "includes=\"\"", "includes=\"fenwick.lua\""))
        return false;
    if (!WriteAssetFile(path, text.data(), text.size())) {
        Fail("the unit set file cannot be written");
        return false;
    }
    return true;
}

// The level's one bonus point, the well in the middle of the hamlet, 9 m
// south of the road's middle: no editor writes bonus points, their file is
// written by hand.
bool WriteBonusPoints(const String& path) {
    float heading = 0.0f;
    const Pt road = RoadAt(kHamletAlong[1], &heading);
    const Pt well = Add(road, Scale(Unit(-90.0f), 9.0f));
    char text[256];
    std::snprintf(text, sizeof text,
                  "<BONUS_POINTS>\r\n\t<BONUS Name=\"Well\" ObjectID=\"\" ScreenShot=\"\" Visible=\"0\" "
                  "BonusTextID=\"\" x=\"%.2f\" y=\"%.2f\"/>\r\n</BONUS_POINTS>\r\n",
                  double(well.x), double(well.y));
    if (!WriteAssetFile(path, text, std::strlen(text))) {
        Fail("the bonus points file cannot be written");
        return false;
    }
    return true;
}

// The mission's include from its source, with the Lua text of the causeway
// trigger's actions in place of the "--@actions bridge" line, indented as
// that line is (the actions' blank lines left out).
bool WriteInclude(const char* source, CTriggersEdit& triggers, int32_t bridgeId, const String& path) {
    std::string text;
    if (std::FILE* in = std::fopen(source, "rb")) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;)
            text.append(buffer, n);
        std::fclose(in);
    }
    const std::string marker = "--@actions bridge";
    const size_t at = text.find(marker);
    const CTriggersEdit::ActionList* actions = triggers.FindActions(triggers.Triggers().Get(bridgeId));
    if (at == std::string::npos || !actions) {
        Fail("the mission include cannot be read, or has no place for the causeway's actions");
        return false;
    }
    const size_t lineStart = text.rfind('\n', at) + 1;
    std::string written;
    for (const std::unique_ptr<CAction>& a : *actions)
        a->WriteText(written, int32_t(at - lineStart));
    std::string lua;
    for (size_t from = 0; from < written.size();) {
        const size_t end = std::min(written.find('\n', from), written.size());
        const std::string line = written.substr(from, end - from);
        if (line.find_first_not_of(" \t\r") != std::string::npos)
            lua += line + "\n";
        from = end + 1;
    }
    text.replace(lineStart, at + marker.size() + 1 - lineStart, lua);
    if (!WriteAssetFile(path, text.data(), text.size())) {
        Fail("the mission include cannot be written");
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3)
        return Fail("usage: make_sample_level <level name> <mission include>");
    const std::u16string name = Utf8ToWide(argv[1]);
    ::setenv("ALSOFT_DRIVERS", "null", 0);

    CMemoryWindow window(kViewWidth, kViewHeight);
    Designer d;
    d.window = &window;
    d.engine = ENGINE_CreateInstsnce(&window);
    CEngine* e = d.engine;
    Listener listener;
    e->SetListener(&listener);
    int tasks = 0;
    auto finish = [&](int rc) {
        e->Shutdown();
        ENGINE_DeleteInstsnce(e);
        return rc;
    };
    if (!e->Start(128, 128, 256, 256) || !listener.Wait(++tasks))
        return finish(Fail("the engine did not start"));

    // ---- the level, from its height-map image
    std::vector<std::u16string> styles;
    e->FillStyleCombo(&styles);
    if (styles.empty())
        return finish(Fail("the engine lists no styles"));
    std::u16string style = styles.front();
    for (const std::u16string& s : styles)
        if (s.find(u"summer") != std::u16string::npos) {
            style = s;
            break;
        }
    LevelInfo info{};
    info.mode = 1;
    info.sizeIndex = 0;
    CopyText(info.name, name);
    CopyText(info.style, style);
    CopyText(info.heightMapPath, u"HeightMaps\\fenwick.tga");
    info.date = LevelDate{1944, 7, 0, 12, 14, 30, 0, 0};
    info.players = 2;
    info.sides[0] = 0;
    info.sides[1] = 1;
    info.newFormat = 1;
    if (!e->CreateLevel(&info, &listener) || !listener.Wait(++tasks) || !e->IsReady())
        return finish(Fail("the level was not created (a level of that name may exist)"));
    std::printf("created %s (%s), %.0f m\n", argv[1], WideToUtf8(style).c_str(), double(e->GetMapSize()));

    // ---- sculpt: the hill on the river's west bank, raised in layers of
    // smaller and smaller brushes, with a shoulder toward the causeway;
    // then smoothed
    const struct {
        Pt at;
        float radius;
        int times;
    } hill[] = {
        {kHill, 70.0f, 170}, {kHill, 45.0f, 160}, {kHillShoulder, 35.0f, 60},
        {{270, 560}, 28.0f, 70}, {{246, 590}, 30.0f, 50}, {{266, 556}, 20.0f, 40},
    };
    for (const auto& h : hill) {
        e->SetHeightBrush(h.radius, 5.0f, 0);
        if (!d.Brush(h.at.x, h.at.y, h.times))
            return finish(Fail("the hill's place is not in view"));
    }
    e->SetHeightBrush(40.0f, 1.0f, 1);
    if (!d.Ring(kHill, 40.0f, 8, 3) || !d.Brush(kHill.x, kHill.y, 3))
        return finish(Fail("the hill's slopes are not in view"));
    // The causeway: the ground raised under the road across the river until
    // it stands clear of the water, then smoothed.
    e->SetHeightBrush(9.0f, 5.0f, 0);
    for (float t = -24.0f; t <= 24.0f; t += 4.0f) {
        float heading = 0.0f;
        const Pt p = RoadAt(kCrossing.x + t, &heading);
        for (int round = 0; round < 12 && d.Height(p.x, p.y) < 66.8f; ++round)
            if (!d.Brush(p.x, p.y, 3))
                return finish(Fail("the causeway is not in view"));
    }
    e->SetHeightBrush(10.0f, 1.0f, 1);
    d.Stroke(Add(kCrossing, {-26, -2}), Add(kCrossing, {26, 2}), 6.0f, 2);
    e->StopHeightBrush();

    // ---- paint: grass under everything that blends into it, sand on the
    // shores of the river and the lake, rock on the hill
    e->SelectBrushMaterial(1);
    e->SetPaintBrush(50.0f, 0.1f);
    if (!d.StrokeSpline(kRiver, 0.0f, float(kRiver.size()) - 3.0f, 40.0f, 12) || !d.Ring(kLake, 60.0f, 8, 12))
        return finish(Fail("a grass place is not in view"));
    e->SetPaintBrush(30.0f, 0.1f);
    if (!d.Ring(kHill, 48.0f, 12, 8))
        return finish(Fail("the hill's foot is not in view"));
    e->SelectBrushMaterial(3);
    e->SetPaintBrush(22.0f, 0.1f);
    if (!d.StrokeSpline(kRiver, 0.0f, float(kRiver.size()) - 3.0f, 10.0f, 8) || !d.Ring(kLake, 50.0f, 20, 8))
        return finish(Fail("a shore is not in view"));
    e->SelectBrushMaterial(2);
    e->SetPaintBrush(20.0f, 0.1f);
    if (!d.Ring(kHill, 26.0f, 10, 8) || !d.Ring(kHill, 12.0f, 5, 8) || !d.Brush(kHill.x, kHill.y, 8) ||
        !d.Ring(kHillShoulder, 14.0f, 5, 4))
        return finish(Fail("a rock place is not in view"));
    e->StopPaintBrush();

    // ---- decals: the river from the lake down its valley, the road from
    // the west over the causeway through the hamlet and on to the east (laid
    // second: a click on a road picks the road before a river), a field
    // south of the hamlet and a shell crater by the road
    e->EnableDecalEditing(1);
    int decals = 0;
    if (d.LayStrip(u"river", kRiver, kRiverHalfWidth)) {
        ++decals;
        d.DecalLook(u"water", u"water", 1.0f, 1.0f, 10.0f);
    }
    if (d.LayStrip(u"road", kRoad, kRoadHalfWidth)) {
        ++decals;
        // The road's texture repeats every 8 m along it, once across it;
        // its edges fade into the grass.
        d.DecalLook(u"road", u"road_edge", 1.0f / 8.0f, 1.0f, 10.0f);
    }
    if (d.LaySpot(kField, 24.0f, 34.0f, 22.0f)) {
        ++decals;
        d.DecalLook(u"field", u"spot_edge", 1.0f, 1.0f, 1.0f);
    }
    if (d.LaySpot(kCrater, 30.0f, 4.5f, 4.5f)) {
        ++decals;
        d.DecalLook(u"voronka", u"spot_edge", 1.0f, 1.0f, 1.0f);
    }
    e->EnableDecalEditing(0);

    // ---- objects: the hamlet's houses facing the road, crates in their
    // yards, an oak wood north of the hamlet, a pine wood on the hill's
    // flank above the river, single trees along the road and the river
    int houses = 0, crates = 0, trees = 0;
    // Where each house stands as placed: what the zones and covers go round.
    std::vector<Matrix4> houseFrames;
    Lcg rng{20260612u};
    for (const House& h : kHouses) {
        float heading = 0.0f;
        const Pt road = RoadAt(h.along, &heading);
        const Pt at = Add(road, Scale(Unit(heading + 90.0f), h.offset * float(h.side)));
        if (!d.Place(u"house", 0, at, h.damage))
            continue;
        ++houses;
        d.Turn(HouseTurn(h, heading));
        if (CEditorManager* editor = GetEditorManager(); editor && !editor->Objects().empty())
            houseFrames.push_back(editor->Objects().back()->GetWorldMatrix());
        // Two or three crates behind every other house.
        if (houses % 2 == 1) {
            const Pt yard = Add(at, Scale(Unit(heading + 90.0f), 9.0f * float(h.side)));
            const int count = 2 + int(rng.Next() * 2.0f);
            for (int c = 0; c < count; ++c)
                crates += d.Place(u"crate", 0, Add(yard, Scale(Unit(heading), 2.4f * float(c) - 2.0f))) ? 1 : 0;
        }
    }
    auto scatter = [&](const char16_t* kind, Pt centre, float radius, int count) {
        for (int i = 0; i < count; ++i) {
            const float a = rng.Range(0.0f, 360.0f), r = radius * std::sqrt(rng.Next());
            trees += d.Place(kind, 1, Add(centre, Scale(Unit(a), r))) ? 1 : 0;
        }
    };
    scatter(u"oak", kOakWood, 55.0f, 30);
    scatter(u"pine", kOakWood, 40.0f, 4);
    scatter(u"pine", kPineWood, 36.0f, 24);
    scatter(u"oak", kPineWood, 30.0f, 3);
    // Single trees: oaks along the road outside the hamlet, pines and oaks
    // on the river's banks and by the lake.
    for (const float x : {262.0f, 318.0f, 436.0f, 664.0f, 716.0f, 782.0f}) {
        float heading = 0.0f;
        const Pt road = RoadAt(x, &heading);
        const float side = rng.Next() < 0.5f ? -1.0f : 1.0f;
        trees += d.Place(u"oak", 1, Add(road, Scale(Unit(heading + 90.0f), side * rng.Range(9.0f, 14.0f)))) ? 1 : 0;
    }
    for (const float t : {0.6f, 1.5f, 2.7f, 4.2f, 5.4f, 6.8f, 8.0f}) {
        const Pt p = Spline(kRiver, t), q = Spline(kRiver, t + 0.01f);
        const float heading = std::atan2(q.y - p.y, q.x - p.x) * 180.0f / kPi;
        // One draw after another, in this order: a call's arguments would
        // take them in an order of the compiler's choosing.
        const float side = rng.Next() < 0.5f ? -1.0f : 1.0f;
        const float away = rng.Range(30.0f, 42.0f);
        const char16_t* kind = rng.Next() < 0.5f ? u"pine" : u"oak";
        trees += d.Place(kind, 1, Add(p, Scale(Unit(heading + 90.0f), side * away))) ? 1 : 0;
    }
    for (const float a : {20.0f, 140.0f, 250.0f})
        trees += d.Place(u"pine", 1, Add(kLake, Scale(Unit(a), 78.0f))) ? 1 : 0;

    // ---- ambient sounds: birds in the oak wood, the river by the causeway,
    // wind on the hill, crickets in the field
    int sounds = 0;
    sounds += d.PlaceSound(u"amb_birds", kOakWood) ? 1 : 0;
    sounds += d.PlaceSound(u"amb_river", Add(kCrossing, {-4, 16})) ? 1 : 0;
    sounds += d.PlaceSound(u"amb_wind", kHill) ? 1 : 0;
    sounds += d.PlaceSound(u"amb_crickets", kField) ? 1 : 0;

    // ---- a camera path from the opening view along the road through the
    // hamlet, over the causeway to the hill and round to the lake, saved in
    // the level's folder
    bool path = false;
    CCameraCtrl* camera = GetCameraCtrl();
    const Vector3 openingEye(kOpeningEye[0], kOpeningEye[1], kOpeningEye[2]);
    const Vector3 openingTarget(kOpeningTarget[0], kOpeningTarget[1], kOpeningTarget[2]);
    if (camera) {
        camera->SetEyeTarget(openingEye, openingTarget);
        CCameraPath& p = camera->GetPath();
        p.Reset();
        p.AddNode(openingEye, openingTarget, 0.7853982f, 0.0);
        p.AddNode(Vector3(590.0f, 490.0f, 130.0f), Vector3(470.0f, 496.0f, 86.0f), 0.7853982f, 6.0);
        p.AddNode(Vector3(470.0f, 470.0f, 115.0f), Vector3(385.0f, 484.0f, 68.0f), 0.7853982f, 12.0);
        p.AddNode(Vector3(380.0f, 440.0f, 140.0f), Vector3(290.0f, 545.0f, 115.0f), 0.7853982f, 20.0);
        p.AddNode(Vector3(420.0f, 560.0f, 170.0f), Vector3(300.0f, 730.0f, 66.0f), 0.7853982f, 28.0);
        p.Finish();
        path = p.Save(CCameraCtrl::CameraPathFile(u"camera_path.xml"));
    }
    std::printf("%d decals, %d houses, %d crates, %d trees, %d sounds, camera path %s\n", decals, houses, crates,
                trees, sounds, path ? "saved" : "NOT saved");

    // ---- the game zones panel: a soldier- and a vehicle-bounding zone round
    // every house and ruin, opaque zones over the two woods
    size_t zones = 0;
    e->SetSubEditor(1, 6);
    for (const Matrix4& frame : houseFrames) {
        const float x = kHouseHalf[0] + kZoneMargin, y = kHouseHalf[1] + kZoneMargin;
        std::vector<Pt> corners;
        for (const Pt c : {Pt{-x, -y}, Pt{x, -y}, Pt{x, y}, Pt{-x, y}}) {
            const Vector3 w = frame.TransformPoint(Vector3(c.x, c.y, 0.0f));
            corners.push_back({w.x, w.y});
        }
        if (!d.DrawZone(corners, zones))
            return finish(Fail("a house's zone was not drawn"));
    }
    // Vehicle-bounding zones over the water, a few metres beyond its edge:
    // the lake with the river down to the causeway, and the river from the
    // causeway to its end. The causeway stays open, 6 m either side of the
    // road; vehicles ordered across drive round to it.
    e->SetSubEditor(1, 4);
    for (const std::vector<Pt>* water : {&kLakeAndUpperRiver, &kLowerRiver})
        if (!d.DrawZone(*water, zones))
            return finish(Fail("a zone over the water was not drawn"));
    e->SetSubEditor(1, 1);
    for (const Wood& wood : kWoods) {
        std::vector<Pt> corners;
        for (int i = 0; i < wood.corners; ++i)
            corners.push_back(Add(wood.centre, Scale(Unit(360.0f * float(i) / float(wood.corners)), wood.radius)));
        if (!d.DrawZone(corners, zones))
            return finish(Fail("a wood's zone was not drawn"));
    }
    e->SetSubEditor(1, 0);

    // Covers two paces outside the wall of each house that faces the
    // causeway, one by each end of it.
    int covers = 0;
    e->SetSubEditor(2, 1);
    for (const Matrix4& frame : houseFrames) {
        const Vector3 middle = frame.TransformPoint(Vector3(0, 0, 0));
        Pt bestNormal{1, 0}, bestAlong{0, 1};
        float bestReach = 0.0f, westmost = 1e9f;
        for (const Pt n : {Pt{1, 0}, Pt{-1, 0}, Pt{0, 1}, Pt{0, -1}}) {
            const float reach = n.x != 0.0f ? kHouseHalf[0] : kHouseHalf[1];
            const Vector3 w = frame.TransformPoint(Vector3(n.x * reach, n.y * reach, 0.0f));
            if (w.x < westmost) {
                westmost = w.x;
                bestNormal = {w.x - middle.x, w.y - middle.y};
                bestReach = reach;
                const Vector3 a = frame.TransformPoint(Vector3(-n.y, n.x, 0.0f));
                bestAlong = {a.x - middle.x, a.y - middle.y};
            }
        }
        const Pt wall = Add({middle.x, middle.y}, Scale(bestNormal, (bestReach + kZoneMargin + 0.8f) / bestReach));
        const float half = (bestReach == kHouseHalf[0] ? kHouseHalf[1] : kHouseHalf[0]) - 0.8f;
        for (const float side : {-1.0f, 1.0f})
            covers += d.PlaceCoverAt(Add(wall, Scale(bestAlong, side * half)), 3.0f, 1) ? 1 : 0;
    }
    e->SetSubEditor(2, 0);

    // Triggers, in place mode: the causeway (a rectangle the allies reach),
    // the hamlet with allies in it, and the hamlet with the axis still in it.
    float crossingHeading = 0.0f;
    const Pt causeway = RoadAt(kCrossing.x, &crossingHeading);
    std::vector<Pt> hamlet;
    for (const float side : {-1.0f, 1.0f})
        for (int i = 0; i < int(std::size(kHamletAlong)); ++i) {
            const float along = kHamletAlong[side < 0 ? i : int(std::size(kHamletAlong)) - 1 - i];
            float heading = 0.0f;
            const Pt road = RoadAt(along, &heading);
            hamlet.push_back(Add(road, Scale(Unit(heading + 90.0f), side * kHamletHalfWidth)));
        }
    int triggers = 0;
    e->SetSubEditor(3, 3);
    {
        TriggerParams bridge{};
        CopyText(bridge.name, u"bridge");
        bridge.shape = 2;
        bridge.side = 1;
        bridge.player = -1;
        bridge.sizeA = 44.0f;
        bridge.sizeB = 40.0f;
        bridge.unitMask = 127;
        triggers += d.PlaceTriggerAt(causeway, bridge, false) ? 1 : 0;
        for (const auto& [name, side, mask] : {std::tuple{u"hamlet", 1, 3}, std::tuple{u"hamlet_held", 2, 71}}) {
            TriggerParams polygon{};
            CopyText(polygon.name, name);
            polygon.shape = 1;
            polygon.side = side;
            polygon.player = -1;
            polygon.unitMask = mask;
            bool placed = true;
            for (const Pt& c : hamlet)
                placed = d.PlaceTriggerAt(c, polygon, false) && placed;
            triggers += placed && d.PlaceTriggerAt(hamlet.front(), polygon, true) ? 1 : 0;
        }
    }
    e->SetSubEditor(3, 0);

    // Strategic points with their stocks: the hamlet, and the causeway.
    int points = 0;
    e->SetSubEditor(4, 1);
    {
        StrategicPointParams point{};
        CopyText(point.name, u"Fenwick");
        CopyText(point.objectId, u"ObjectID");
        CopyText(point.screenShot, u"ScreenShot");
        point.food = 1200.0f;
        point.ammo = 900.0f;
        point.fuel = 600.0f;
        bool placed = true;
        for (const Pt& c : hamlet)
            placed = d.PlacePointAt(c, point, false) && placed;
        points += placed && d.PlacePointAt(hamlet.front(), point, true) ? 1 : 0;
        CopyText(point.name, u"Causeway");
        point.food = 300.0f;
        point.ammo = 500.0f;
        point.fuel = 400.0f;
        placed = true;
        for (const Pt c : {Pt{-22, -16}, Pt{22, -16}, Pt{22, 18}, Pt{-22, 18}})
            placed = d.PlacePointAt(Add(causeway, c), point, false) && placed;
        points += placed && d.PlacePointAt(causeway, point, true) ? 1 : 0;
    }
    e->SetSubEditor(4, 0);
    std::printf("%zu zones, %d covers, %d triggers, %d strategic points\n", zones, covers, triggers, points);
    if (zones != 2 * houseFrames.size() + 2 + std::size(kWoods) || covers != 2 * int(houseFrames.size()) ||
        triggers != 3 || points != 2)
        return finish(Fail("the game zones are not all there"));

    // ---- save, as the LEVEL panel does
    LevelInfo current{};
    e->GetLevelInfo(&current);
    if (!e->SaveLevel(&current, &listener) || !listener.Wait(++tasks))
        return finish(Fail(("the save failed: " + WideToUtf8(listener.detail)).c_str()));

    // ---- the opening view: the camera where a designer wants the level to
    // open, written as the level's camera by the engine's own writer of the
    // level description
    CEditorManager* editor = GetEditorManager();
    if (!camera || !editor)
        return finish(Fail("no camera or editor manager"));
    camera->SetEyeTarget(openingEye, openingTarget);
    e->RenderFrame();
    if (!editor->CreateLevelFile(editor->GetStyleChain(), false))
        return finish(Fail("the level's description was not written"));

    // ---- opened again; its AI world started as the console starts it, so
    // that the units editor, the paths editor and the trigger actions have
    // the level's players and ground
    if (!e->LoadLevel(&current, &listener) || !listener.Wait(++tasks) || !e->IsReady())
        return finish(Fail(("the level did not open again: " + WideToUtf8(listener.detail)).c_str()));
    CUnitSet* ai = CUnitSet::Instance();
    CWorld* world = CWorld::Instance();
    if (!ai || !world || !Designer::Console(u"soldset.reset") || ai->mPlayerCount != 3)
        return finish(Fail("the level's AI world did not start"));

    // The units editor: each unit's player, kind, template and name in its
    // fields, turned with Alt and the wheel, placed with a click.
    auto* unitsEditor = dynamic_cast<CUnitsEdit*>(world->FindEditor(String(u"Units")));
    if (!unitsEditor || !Designer::Console(u"uniteditor.edit 1"))
        return finish(Fail("no units editor"));
    int placedUnits = 0, heading = 0;
    for (const MissionUnit& u : kEditorUnits) {
        Designer::Console(u"uniteditor.player " + Utf8ToWide(std::to_string(u.player)));
        Designer::Console(u"uniteditor.unittype " + Utf8ToWide(std::to_string(u.unitType)));
        if (u.unitType == 2)
            Designer::Console(u"uniteditor.vehicletype " + Utf8ToWide(std::to_string(u.vehicleType)));
        Designer::Console(u"uniteditor.unittemplate " + std::u16string(u.templateName));
        Designer::Console(u"uniteditor.unitname " + std::u16string(u.name));
        if (!Designer::WorldPick(u.at))
            return finish(Fail("no ground under a unit"));
        Designer::TurnWithWheel(*unitsEditor, u.turn - heading);
        heading = u.turn;
        unitsEditor->OnMouseDown(Designer::Event(0));
        placedUnits += ai->getUnitId(String(u.name)) != -1 ? 1 : 0;
    }
    Designer::Console(u"uniteditor.savexml");
    Designer::Console(u"uniteditor.edit 0");

    // The paths editor: Shift and a click at every node along the road, from
    // the west edge over the causeway through the hamlet to the east edge,
    // each linked to the one before; saved as the level's roads.xml.
    auto* paths = dynamic_cast<CPathsEdit*>(world->FindEditor(String(u"Paths")));
    if (!paths || !Designer::Console(u"paths.edit 1"))
        return finish(Fail("no paths editor"));
    paths->OnKeyDown(Designer::Event(42));
    int nodes = 0;
    {
        Pt last = Spline(kRoad, 0.0f);
        for (float t = 0.0f; t <= float(kRoad.size()) - 3.0f; t += 0.01f) {
            const Pt here = Spline(kRoad, t);
            if (nodes > 0 && Distance(here, last) < 24.0f)
                continue;
            Designer::WorldPick(here);
            paths->OnMouseClick(Designer::Event(0));
            last = here;
            ++nodes;
        }
    }
    paths->OnKeyUp(Designer::Event(42));
    Designer::Console(u"paths.save");
    Designer::Console(u"paths.edit 0");

    // The causeway trigger's action: when the allies reach it, the axis
    // brings a machine-gun team up behind the hamlet.
    auto* triggersEditor = static_cast<CTriggersEdit*>(editor->GetTriggersEditor());
    const CActionsEdit* actionsEditor = CActionsEdit::Current();
    const ActionTemplate* spawnSquad = actionsEditor ? actionsEditor->FindTemplate(u"Spawn squad") : nullptr;
    const int32_t bridgeId = triggersEditor ? triggersEditor->FindByName(String(u"bridge")) : -1;
    CTriggersEdit::ActionList* bridgeActions =
        bridgeId >= 0 ? triggersEditor->FindActions(triggersEditor->Triggers().Get(bridgeId)) : nullptr;
    std::unique_ptr<CAction> action = spawnSquad ? spawnSquad->CreateAction() : nullptr;
    auto* spawn = dynamic_cast<CSpawnUnitAction*>(action.get());
    if (!bridgeActions || !spawn)
        return finish(Fail("the causeway trigger takes no spawn action"));
    spawn->Register();
    spawn->SetEdit(1);
    Designer::Console(u"spawn_unit_action.player 2");
    Designer::Console(u"spawn_unit_action.unitname Reserve");
    Designer::Console(u"spawn_unit_action.unittemplate mg_team");
    Designer::WorldPick(kReserveAt);
    Designer::TurnWithWheel(*spawn, kReserveTurn);
    spawn->OnMouseDown(Designer::Event(0));
    spawn->SetEdit(0);
    const bool spawnPlaced = spawn->IsComplete();
    bridgeActions->push_back(std::move(action));

    // The UNITS panel: the allies' rifle squad and tank.
    e->SetEditMask(16);
    int panelUnits = 0;
    for (const PanelUnit& u : kPanelUnits)
        panelUnits += d.PlacePanelUnit(u) ? 1 : 0;
    e->SetEditMask(0);
    std::printf("%d units placed in the AI world, %d in the editor, %d road nodes, spawn action %s\n", placedUnits,
                panelUnits, nodes, spawnPlaced ? "placed" : "NOT placed");
    if (placedUnits != int(std::size(kEditorUnits)) || panelUnits != int(std::size(kPanelUnits)) || nodes < 20 ||
        !spawnPlaced)
        return finish(Fail("the units, roads or actions are not all there"));
    e->GetLevelInfo(&current);
    if (!e->SaveLevel(&current, &listener) || !listener.Wait(++tasks))
        return finish(Fail(("the save of the units failed: " + WideToUtf8(listener.detail)).c_str()));

    // ---- what the editors have no field for, done as a designer does it in
    // a text editor: the unit set file names the mission's include, the
    // include itself goes into the level's Scripts folder with the causeway
    // trigger's actions written into it, and the bonus points file is made
    const std::u16string folder = u"World\\" + name + u"\\";
    if (!EditSoldierSet(String(folder + u"SoldierSet.xml")) ||
        !WriteInclude(argv[2], *triggersEditor, bridgeId, String(folder + u"Scripts\\fenwick.lua")) ||
        !WriteBonusPoints(String(folder + u"BonusPoints.xml")))
        return finish(1);

    // ---- opened again and saved again: the decals' points as the file
    // keeps them (three decimals) redraw the minimap a shade differently,
    // the mission's units come back from the files as they were written,
    // and from here on every save of the unchanged level writes the same
    // bytes
    if (!e->LoadLevel(&current, &listener) || !listener.Wait(++tasks) || !e->IsReady())
        return finish(Fail(("the level did not open again: " + WideToUtf8(listener.detail)).c_str()));
    e->GetLevelInfo(&current);
    if (!e->SaveLevel(&current, &listener) || !listener.Wait(++tasks))
        return finish(Fail(("the last save failed: " + WideToUtf8(listener.detail)).c_str()));
    std::printf("saved\n");
    const int expectedHouses = int(std::size(kHouses));
    return finish(decals == 4 && houses == expectedHouses && crates >= 8 && trees >= 70 && sounds == 4 && path ? 0
                                                                                                              : 1);
}
