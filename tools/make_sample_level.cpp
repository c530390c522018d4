// Makes the sample level by driving the engine through its editing
// interface, as a designer would through the editor: create the level from
// its height-map image (a meadow with a lake and a river valley, made by
// tools/make_sample_heightmap.py), sculpt a hill and a causeway where the
// road crosses the river, paint grass, sand on the shores and rock on the
// hill, lay the road, the river and two spots (a field and a crater), place
// a hamlet of houses along the road, crates in their yards, an oak wood, a
// pine wood and single trees, four ambient sounds and a camera path, save,
// make the view over the hamlet, the road, the river and the hill the
// level's opening camera, then open the level again and save it once more.
// Every file of the level is what the engine itself writes; the same run
// gives the same files.
//
//   make_sample_level <level name>
//
// Run it in a working folder that holds the effect files and a resource.ini
// naming the asset tree (tools/make_sample_level.sh prepares one). A level of
// that name must not exist yet.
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

#include "Engine/core/String.h"
#include "Engine/interface/EditorManager.h"
#include "Engine/interface/Engine.h"
#include "Engine/scene/camera/CameraCtrl.h"
#include "Engine/terrain/decals/Decal.h"
#include "Engine/terrain/decals/DecalMan.h"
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
    bool View(Pt at, int side, float back, float height) {
        const Pt dir = Unit(90.0f * float(side));
        Pt eye = Add(at, Scale(dir, -back));
        eye.x = std::clamp(eye.x, kEdge, kMapSize - kEdge);
        eye.y = std::clamp(eye.y, kEdge, kMapSize - kEdge);
        if (Distance(eye, at) < 0.5f * back)
            return false;
        if (CCameraCtrl* camera = GetCameraCtrl())
            camera->SetEyeTarget(Vector3(eye.x, eye.y, kGroundGuess + height), Vector3(at.x, at.y, kGroundGuess));
        engine->RenderFrame();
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
};

// The heading, in whole degrees of the editor's turning, a house takes: its
// front (the door, on the model's -y side) to the road.
int HouseTurn(const House& h, float roadHeading) {
    return int(std::lround(roadHeading + h.turn + (h.side < 0 ? 180.0f : 0.0f)));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2)
        return Fail("usage: make_sample_level <level name>");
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
    Lcg rng{20260612u};
    for (const House& h : kHouses) {
        float heading = 0.0f;
        const Pt road = RoadAt(h.along, &heading);
        const Pt at = Add(road, Scale(Unit(heading + 90.0f), h.offset * float(h.side)));
        if (!d.Place(u"house", 0, at, h.damage))
            continue;
        ++houses;
        d.Turn(HouseTurn(h, heading));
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
        const float side = rng.Next() < 0.5f ? -1.0f : 1.0f;
        trees += d.Place(rng.Next() < 0.5f ? u"pine" : u"oak", 1,
                         Add(p, Scale(Unit(heading + 90.0f), side * rng.Range(30.0f, 42.0f))))
                     ? 1
                     : 0;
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

    // ---- opened again and saved again: the decals' points as the file
    // keeps them (three decimals) redraw the minimap a shade differently,
    // and from here on every save of the unchanged level writes the same
    // bytes
    if (!e->LoadLevel(&current, &listener) || !listener.Wait(++tasks) || !e->IsReady())
        return finish(Fail(("the level did not open again: " + WideToUtf8(listener.detail)).c_str()));
    e->GetLevelInfo(&current);
    if (!e->SaveLevel(&current, &listener) || !listener.Wait(++tasks))
        return finish(Fail(("the second save failed: " + WideToUtf8(listener.detail)).c_str()));
    std::printf("saved\n");
    const int expectedHouses = int(std::size(kHouses));
    return finish(decals == 4 && houses == expectedHouses && crates >= 8 && trees >= 70 && sounds == 4 && path ? 0
                                                                                                              : 1);
}
