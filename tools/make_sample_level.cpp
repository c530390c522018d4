// Makes the sample level by driving the engine through its editing
// interface, as a designer would through the editor: create the level from
// the sample height map, sculpt a hill and a valley, paint grass, sand and
// rock, lay a road and a river, place houses, crates and trees, two ambient
// sounds and a camera path, then save. Every file of the level is what the
// engine itself writes; the same run gives the same files.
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
#include "Engine/interface/Engine.h"
#include "Engine/scene/camera/CameraCtrl.h"
#include "platform/os/Window.h"

namespace {

constexpr int32_t kViewWidth = 640;
constexpr int32_t kViewHeight = 480;
constexpr int32_t kLeft = 1;  // the engine's key flag of the left button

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
    // not within two metres.
    bool Find(float x, float y, float px, float py, int32_t* sx, int32_t* sy) {
        if (Newton(x, y, px, py, sx, sy))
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
        return Newton(x, y, px, py, sx, sy);
    }

    bool Newton(float x, float y, float px, float py, int32_t* sx, int32_t* sy) {
        for (int i = 0; i < 20; ++i) {
            const Vector3 p = Ground(px, py);
            const float ex = x - p.x, ey = y - p.y;
            if (ex * ex + ey * ey < 0.25f)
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
        *sx = int32_t(std::lround(px));
        *sy = int32_t(std::lround(py));
        const Vector3 p = Ground(float(*sx), float(*sy));
        return std::hypot(p.x - x, p.y - y) < 2.0f;
    }

    // Brings (x, y) into view and finds its pixel. The new level's camera
    // looks along +x and down, so the point is put ahead of the eye; how far
    // ahead the view's middle lies depends on the ground, so a few distances
    // are tried.
    bool Aim(float x, float y, int32_t* sx, int32_t* sy) {
        for (const float ahead : {110.0f, 150.0f, 80.0f, 200.0f}) {
            engine->MoveCameraTo(x - ahead, y);
            engine->RenderFrame();
            if (Find(x, y, kViewWidth / 2.0f, kViewHeight / 2.0f, sx, sy))
                return true;
        }
        const Vector3 p = Ground(float(*sx), float(*sy));
        std::fprintf(stderr, "make_sample_level: (%.0f, %.0f) not found; nearest (%.1f, %.1f) at pixel (%d, %d)\n",
                     double(x), double(y), double(p.x), double(p.y), *sx, *sy);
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

    // A brush dragged along a line of ground points.
    bool Stroke(float x0, float y0, float x1, float y1, float step, int times) {
        const float len = std::hypot(x1 - x0, y1 - y0);
        const int n = std::max(1, int(len / step));
        for (int i = 0; i <= n; ++i)
            if (!Brush(x0 + (x1 - x0) * i / n, y0 + (y1 - y0) * i / n, times))
                return false;
        return true;
    }

    // A new decal of the current kind at a ground point: the engine lays it
    // as four points around the click, from (-10, -10) to (+10, +10).
    bool NewDecal(float x, float y) {
        int32_t sx = 0, sy = 0;
        if (!Aim(x, y, &sx, &sy))
            return false;
        Cursor(kLeft, sx, sy);
        const bool made = engine->DecalNewMouseDown(kLeft, sx, sy) != 0;
        engine->DecalMouseUp(kLeft, sx, sy);
        return made;
    }

    // Drags the selected decal's point at (x0, y0) to (x1, y1) in hops short
    // enough for both ends of each to be in one view.
    bool MoveDecalPoint(float x0, float y0, float x1, float y1) {
        const int hops = std::max(1, int(std::ceil(std::hypot(x1 - x0, y1 - y0) / 200.0f)));
        for (int i = 0; i < hops; ++i)
            if (!DragDecalPoint(x0 + (x1 - x0) * i / hops, y0 + (y1 - y0) * i / hops,
                                x0 + (x1 - x0) * (i + 1) / hops, y0 + (y1 - y0) * (i + 1) / hops))
                return false;
        return true;
    }

    // One drag of a decal point, both ends found in one view aimed between them.
    bool DragDecalPoint(float x0, float y0, float x1, float y1) {
        int32_t ax = 0, ay = 0, bx = 0, by = 0;
        bool found = false;
        for (const float ahead : {150.0f, 110.0f, 200.0f}) {
            engine->MoveCameraTo(std::min(x0, x1) - ahead, (y0 + y1) / 2.0f);
            engine->RenderFrame();
            found = Find(x0, y0, kViewWidth / 2.0f, kViewHeight / 2.0f, &ax, &ay) &&
                    Find(x1, y1, kViewWidth / 2.0f, kViewHeight / 2.0f, &bx, &by);
            if (found)
                break;
        }
        if (!found) {
            const Vector3 a = Ground(float(ax), float(ay)), b = Ground(float(bx), float(by));
            std::fprintf(stderr,
                         "make_sample_level: the drag (%.0f, %.0f) to (%.0f, %.0f) is not in one view: nearest "
                         "(%.1f, %.1f) and (%.1f, %.1f)\n",
                         double(x0), double(y0), double(x1), double(y1), double(a.x), double(a.y), double(b.x),
                         double(b.y));
            return false;
        }
        Cursor(kLeft, ax, ay);
        engine->DecalMouseDown(kLeft, ax, ay);
        Cursor(kLeft, bx, by);
        engine->DecalMouseMove(kLeft, bx, by);
        engine->DecalMouseUp(kLeft, bx, by);
        return true;
    }

    // The ground's height at (x, y), as the cursor finds it.
    float Height(float x, float y) {
        int32_t sx = 0, sy = 0;
        return Aim(x, y, &sx, &sy) ? Ground(float(sx), float(sy)).z : -1.0f;
    }

    bool Place(const char16_t* name, int32_t category, float x, float y) {
        int32_t sx = 0, sy = 0;
        if (!Aim(x, y, &sx, &sy))
            return false;
        Cursor(0, sx, sy);
        std::u16string text = name;
        StaticObjectParams params{};
        params.category = category;
        params.name = text.c_str();
        return engine->PlaceObject(text.data(), &params) != 0;
    }

    bool PlaceSound(const char16_t* id, float x, float y) {
        int32_t sx = 0, sy = 0;
        if (!Aim(x, y, &sx, &sy))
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

// A small deterministic generator for scattering objects.
struct Lcg {
    uint32_t state;
    float Next() {
        state = state * 1664525u + 1013904223u;
        return float(state >> 8) / float(1u << 24);
    }
};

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

    // ---- the level, from the sample height map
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
    CopyText(info.heightMapPath, u"HeightMaps\\hills.tga");
    info.date = LevelDate{1944, 7, 0, 12, 14, 30, 0, 0};
    info.players = 2;
    info.sides[0] = 0;
    info.sides[1] = 1;
    info.newFormat = 1;
    if (!e->CreateLevel(&info, &listener) || !listener.Wait(++tasks) || !e->IsReady())
        return finish(Fail("the level was not created (a level of that name may exist)"));
    std::printf("created %s (%s), %.0f m\n", argv[1], WideToUtf8(style).c_str(), double(e->GetMapSize()));

    // ---- sculpt: a round hill in the east
    const float hillX = 700.0f, hillY = 380.0f, riverX = 380.0f;
    e->SetHeightBrush(30.0f, 5.0f, 0);
    if (!d.Brush(hillX, hillY, 100))
        return finish(Fail("the hill's place is not in view"));
    e->SetHeightBrush(20.0f, 5.0f, 0);
    d.Stroke(hillX - 60.0f, hillY - 60.0f, hillX + 60.0f, hillY + 60.0f, 15.0f, 6);
    e->StopHeightBrush();

    // ---- paint: grass (material 1) over the middle, sand (3) along the
    // river, rock (2) on the hill
    const struct {
        int32_t material;
        float radius, pressure;
        float x0, y0, x1, y1, step;
        int times;
    } paint[] = {
        {1, 50.0f, 0.1f, 520.0f, 250.0f, 520.0f, 800.0f, 40.0f, 4},
        {1, 50.0f, 0.1f, 620.0f, 250.0f, 620.0f, 800.0f, 40.0f, 4},
        {3, 25.0f, 0.1f, riverX + 20.0f, 780.0f, riverX + 20.0f, 260.0f, 15.0f, 5},
        {2, 30.0f, 0.1f, hillX - 20.0f, hillY - 20.0f, hillX + 20.0f, hillY + 20.0f, 10.0f, 6},
    };
    for (const auto& p : paint) {
        e->SelectBrushMaterial(p.material);
        e->SetPaintBrush(p.radius, p.pressure);
        if (!d.Stroke(p.x0, p.y0, p.x1, p.y1, p.step, p.times))
            return finish(Fail("a painted place is not in view"));
    }
    e->StopPaintBrush();

    // ---- decals: a road from the river's bank east to the hill's foot, and
    // the river down its bed. A new road or river is laid as four points
    // around the click, from (-10, -10) to (+10, +10); each is dragged to
    // its place, the far ones first.
    e->EnableDecalEditing(1);
    int decals = 0, moved = 0;
    // An end point moves further than the mouse (the decal keeps its ends
    // beyond the last handles), so its drags go two thirds of the way.
    auto end = [](float from, float to) { return from + (to - from) * 2.0f / 3.0f; };
    e->SetDecalKind(u"road");
    if (d.NewDecal(600.0f, 580.0f)) {
        ++decals;
        e->SetDecalTexture(u"road", 1);
        moved += d.MoveDecalPoint(610.0f, 590.0f, end(610.0f, 760.0f), end(590.0f, 610.0f));
        moved += d.MoveDecalPoint(605.0f, 585.0f, 680.0f, 595.0f);
        moved += d.MoveDecalPoint(590.0f, 570.0f, end(590.0f, 440.0f), end(570.0f, 560.0f));
        moved += d.MoveDecalPoint(595.0f, 575.0f, 520.0f, 568.0f);
    }
    e->SetDecalKind(u"river");
    if (d.NewDecal(riverX, 640.0f)) {
        ++decals;
        moved += d.MoveDecalPoint(riverX - 10.0f, 630.0f, end(riverX - 10.0f, riverX), end(630.0f, 500.0f));
        moved += d.MoveDecalPoint(riverX - 5.0f, 635.0f, riverX - 1.0f, 580.0f);
        moved += d.MoveDecalPoint(riverX + 10.0f, 650.0f, end(riverX + 10.0f, riverX), end(650.0f, 770.0f));
        moved += d.MoveDecalPoint(riverX + 5.0f, 645.0f, riverX + 1.0f, 700.0f);
    }
    e->EnableDecalEditing(0);

    // ---- the river's bed, dug under it after it is laid (the river
    // follows the ground as it is edited)
    e->SetHeightBrush(25.0f, -5.0f, 0);
    if (!d.Stroke(riverX, 780.0f, riverX, 260.0f, 12.0f, 30))
        return finish(Fail("the river bed is not in view"));
    e->SetHeightBrush(20.0f, 1.0f, 1);
    d.Stroke(riverX, 780.0f, riverX, 260.0f, 12.0f, 2);
    e->StopHeightBrush();
    std::printf("ground: hill %.1f m, river bed %.1f m, meadow %.1f m (water at 65 m)\n",
                double(d.Height(hillX, hillY)), double(d.Height(riverX, 520.0f)), double(d.Height(560.0f, 450.0f)));


    // ---- objects: a hamlet on both sides of the road, crates in a yard,
    // trees along the river's east bank
    int objects = 0, trees = 0;
    Lcg rng{20260612u};
    for (int i = 0; i < 8; ++i)
        objects += d.Place(u"house", 0, 470.0f + 30.0f * float(i % 4), i < 4 ? 530.0f : 605.0f) ? 1 : 0;
    for (int i = 0; i < 24; ++i)
        objects += d.Place(u"crate", 0, 600.0f + rng.Next() * 50.0f, 620.0f + rng.Next() * 25.0f) ? 1 : 0;
    for (int i = 0; i < 12; ++i) {
        const float x = riverX + 35.0f + rng.Next() * 40.0f;
        const float y = i < 6 ? 260.0f + rng.Next() * 220.0f : 660.0f + rng.Next() * 140.0f;
        trees += d.Place(i % 2 ? u"pine" : u"oak", 1, x, y) ? 1 : 0;
    }

    // ---- two ambient sounds: wind on the hill, water by the river
    int sounds = 0;
    sounds += d.PlaceSound(u"amb_wind", hillX, hillY) ? 1 : 0;
    sounds += d.PlaceSound(u"amb_river", riverX, 520.0f) ? 1 : 0;

    // ---- a camera path flying along the road, saved in the level's folder
    bool path = false;
    if (CCameraCtrl* camera = GetCameraCtrl()) {
        CCameraPath& p = camera->GetPath();
        p.Reset();
        p.AddNode(Vector3(420.0f, 520.0f, 140.0f), Vector3(500.0f, 565.0f, 80.0f), 1.0f, 0.0);
        p.AddNode(Vector3(540.0f, 520.0f, 130.0f), Vector3(640.0f, 590.0f, 85.0f), 1.0f, 4.0);
        p.AddNode(Vector3(640.0f, 480.0f, 150.0f), Vector3(hillX, hillY, 100.0f), 1.0f, 8.0);
        p.Finish();
        path = p.Save(CCameraCtrl::CameraPathFile(u"camera_path.xml"));
    }
    std::printf("%d decals (%d of 8 points dragged), %d objects, %d trees, %d sounds, camera path %s\n", decals,
                moved, objects, trees, sounds, path ? "saved" : "NOT saved");

    // ---- save, as the LEVEL panel does
    LevelInfo current{};
    e->GetLevelInfo(&current);
    if (!e->SaveLevel(&current, &listener) || !listener.Wait(++tasks))
        return finish(Fail(("the save failed: " + WideToUtf8(listener.detail)).c_str()));
    std::printf("saved\n");
    return finish(decals == 2 && moved == 8 && objects >= 24 && trees >= 6 && sounds == 2 ? 0 : 1);
}
