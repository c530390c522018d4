// The sample level Fenwick as the editor opens it, through the engine object
// on a copy of the sample tree: the opening view shows the road's texture,
// the water and the roofs where the level puts them, the wheel moves that
// view in steps a designer sees, and a save of the loaded level, a reload
// and a second save give back its files byte for byte. The engine's
// start-up, load and save run on its worker threads.

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "Engine/core/Logger.h"
#include "Engine/interface/EditorManager.h"
#include "Engine/scene/LevelDescription.h"
#include "Engine/camera/CameraCtrl.h"
#include "Engine/terrain/TerrainManager.h"
#include "Engine/terrain/TerrainMesh.h"
#include "Engine/decals/Decal.h"
#include "Engine/decals/DecalMan.h"
#include "Engine/objects/SimpleObject.h"
#include "InterfaceTestEnv.h"
#include "support/ScreenPoint.h"
#include "platform/gfx/GfxDevice.h"
#include "platform/gfx/Image.h"
#include "platform/os/Window.h"
#include "tests/support/LevelFiles.h"
#include "tests/support/LogFaults.h"
#include "tests/support/RequireGfx.h"

using namespace itest;

namespace {

constexpr char16_t kLevel[] = u"Fenwick";
constexpr int32_t kWidth = 640, kHeight = 480;

int R(uint32_t c) { return int((c >> 16) & 0xFF); }
int G(uint32_t c) { return int((c >> 8) & 0xFF); }
int B(uint32_t c) { return int(c & 0xFF); }

// What a person calls the colours of the picture: the road's gravel is a
// greyish brown, neither green nor blue; grass is green; the water is a
// green-blue; the roof tiles are red.
bool IsRoad(uint32_t c) {
    const int hi = std::max({R(c), G(c), B(c)}), lo = std::min({R(c), G(c), B(c)});
    return R(c) + 6 >= G(c) && G(c) >= B(c) && hi - lo < 80 && hi > 50;
}
bool IsGrass(uint32_t c) { return G(c) > R(c) + 12 && G(c) > B(c) + 20; }
bool IsWater(uint32_t c) { return B(c) > R(c) + 12 && G(c) > R(c); }
bool IsRoof(uint32_t c) { return R(c) > 35 && R(c) * 10 >= G(c) * 16 && R(c) >= B(c) * 2; }

using Files = testsupport::LevelFileMap;

class SampleLevelThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_GFX();
        // A copy of the sample tree, the engine working in its Work folder
        // (its resource.ini names "..\Assets\").
        home = fs::current_path();
        root = home / "tree";
        std::error_code ec;
        fs::remove_all(root, ec);
        fs::create_directories(root);
        fs::copy(fs::path(TEST_DATA_DIR) / "Work", root / "Work", fs::copy_options::recursive, ec);
        ASSERT_FALSE(ec) << ec.message();
        fs::copy(fs::path(TEST_DATA_DIR) / "Assets", root / "Assets", fs::copy_options::recursive, ec);
        ASSERT_FALSE(ec) << ec.message();
        // The log files open once per process in the working folder of the
        // first line: not in this copy, which goes with the test.
        CLogger::Instance();
        logs = testsupport::MarkLogs(home);
        fs::current_path(root / "Work");
        engine = ENGINE_CreateInstsnce(&window);
        ASSERT_NE(engine, nullptr);
        engine->SetListener(&listener);
        ASSERT_TRUE(engine->Start(128, 128, 256, 256));
        ASSERT_TRUE(listener.WaitDone(++tasks));
        ASSERT_TRUE(listener.Results().back().Succeeded());
        for (LevelListNode* n = engine->GetLevelList(); n; n = n->next)
            if (std::u16string(n->info->name) == kLevel)
                level = *n->info;
        ASSERT_EQ(std::u16string(level.name), kLevel) << "the sample level is not listed";
        original = Level();
        ASSERT_GT(original.size(), 8u);
        Load();
    }
    void TearDown() override {
        if (engine) {
            engine->Shutdown();
            ENGINE_DeleteInstsnce(engine);
        }
        std::error_code ec;
        fs::current_path(home, ec);
        fs::remove_all(root, ec);
    }

    void Load() {
        ASSERT_TRUE(engine->LoadLevel(&level, &listener));
        ASSERT_TRUE(listener.WaitDone(++tasks));
        ASSERT_TRUE(listener.Results().back().Succeeded()) << Narrow(listener.Results().back().detail);
        ASSERT_TRUE(engine->IsReady());
    }
    void Save() {
        LevelInfo current{};
        engine->GetLevelInfo(&current);
        ASSERT_TRUE(engine->SaveLevel(&current, &listener));
        ASSERT_TRUE(listener.WaitDone(++tasks));
        ASSERT_TRUE(listener.Results().back().Succeeded()) << Narrow(listener.Results().back().detail);
    }

    // The level's files: its description and editor file, and everything
    // in its folder, by path below "World".
    Files Level() const { return testsupport::ReadLevelFiles(root / "Assets" / "World", "Fenwick"); }
    // What the logs reported since the engine's start: errors and missing
    // resources, one line each.
    std::string LogFaults() const {
        std::string out;
        for (const std::string& line : testsupport::LogFaultsSince(home, logs))
            out += line + "\n";
        return out;
    }
    static std::string Differences(const Files& a, const Files& b) { return testsupport::ChangedLevelFiles(a, b); }

    // Where a world point lands in the view; false behind the eye or
    // within a margin of the picture's edge.
    bool Project(const Vector3& p, int& x, int& y) const {
        return testsupport::ProjectToPixel(GetCameraCtrl()->GetCamera().mViewProjection, p, kWidth, kHeight, x, y) &&
               x >= 8 && y >= 8 && x < kWidth - 8 && y < kHeight - 8;
    }
    static float Ground(double x, double y) {
        return CTerrainManager::Instance()->GetMesh()->GetHeight(float(x), float(y));
    }
    // The picture as a PNG where the render tests put theirs
    // (RENDER_TEST_PNG_DIR, else "render_frames" in the temporary folder).
    void SavePicture(const char* name) const {
        const char* dir = std::getenv("RENDER_TEST_PNG_DIR");
        const fs::path folder = dir ? fs::path(dir) : fs::temp_directory_path() / "render_frames";
        std::error_code ec;
        fs::create_directories(folder, ec);
        const std::vector<uint8_t> bgra = window.CopyPixels();
        std::vector<uint8_t> png;
        if (GfxEncodeImage(D3DXIFF_PNG, bgra.data(), kWidth, kHeight, false, png))
            std::ofstream(folder / (std::string(name) + ".png"), std::ios::binary)
                .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    }
    static const CDecal* DecalOfKind(uint32_t type) {
        const CDecalMan* decals = CDecalMan::Instance();
        for (int32_t i = 0; decals && i < decals->GetCount(); ++i)
            if (decals->GetDecal(i)->GetTypeId() == type)
                return decals->GetDecal(i);
        return nullptr;
    }

    fs::path home, root;
    testsupport::LogMarks logs;
    CMemoryWindow window{kWidth, kHeight};
    CEngine* engine = nullptr;
    RecordingListener listener;
    size_t tasks = 0;
    LevelInfo level{};
    Files original;
};

TEST_F(SampleLevelThreadTest, OpeningViewShowsTheRoadTheWaterAndTheRoofsWhereTheyBelong) {
    // The view the level opens with: its description's camera.
    const CCamera& camera = GetCameraCtrl()->GetCamera();
    EXPECT_LT(Vector3::Distance(camera.mEye, gLevelDescription().cameraPos), 0.01f);
    EXPECT_LT(Vector3::Distance(camera.mTarget, gLevelDescription().cameraTarget), 0.01f);
    engine->RenderFrame();
    engine->RenderFrame();
    SavePicture("fenwick_opening");

    // The road: along it the picture shows its gravel, and 12 m to its side
    // the meadow, wherever it is near enough to be a few pixels wide. Houses
    // stand beside it and may hide a little of it.
    const Vector3 eye = camera.mEye;
    const CDecal* road = DecalOfKind(kObjectRoad);
    ASSERT_NE(road, nullptr);
    int roadSeen = 0, roadLike = 0, sideSeen = 0, sideGrass = 0;
    const double roadEnd = double(road->Points().size()) - 3.0;
    for (double t = 0.0; t < roadEnd; t += 0.02) {
        const double x = road->EvalSpline(t, 0), y = road->EvalSpline(t, 1);
        const double dx = road->EvalSpline(t + 0.001, 0) - x, dy = road->EvalSpline(t + 0.001, 1) - y;
        const double len = std::hypot(dx, dy);
        if (std::hypot(x - eye.x, y - eye.y) > 220.0)
            continue;
        // Beside the grass between its wheel ruts: its plain gravel.
        for (const double side : {-1.9, 1.9}) {
            const double gx = x - dy / len * side, gy = y + dx / len * side;
            int px = 0, py = 0;
            if (Project(Vector3(float(gx), float(gy), Ground(gx, gy)), px, py)) {
                ++roadSeen;
                roadLike += IsRoad(window.Pixel(px, py));
            }
        }
        int px = 0, py = 0;
        const double sx = x - dy / len * 12.0, sy = y + dx / len * 12.0;
        if (Project(Vector3(float(sx), float(sy), Ground(sx, sy)), px, py)) {
            ++sideSeen;
            sideGrass += IsGrass(window.Pixel(px, py));
        }
    }
    EXPECT_GT(roadSeen, 50) << "the road runs through the opening view";
    EXPECT_GT(roadLike * 10, roadSeen * 8) << roadLike << " of " << roadSeen;
    EXPECT_GT(sideGrass * 10, sideSeen * 7) << sideGrass << " of " << sideSeen;

    // The water: the river's middle where its channel lies under the water
    // (trees on its banks hide some of it).
    const CDecal* river = DecalOfKind(kObjectRiver);
    ASSERT_NE(river, nullptr);
    const float water = gLevelDescription().waterLevel;
    int riverSeen = 0, riverWater = 0;
    const double riverEnd = double(river->Points().size()) - 3.0;
    for (double t = 0.0; t < riverEnd; t += 0.02) {
        const double x = river->EvalSpline(t, 0), y = river->EvalSpline(t, 1);
        int px = 0, py = 0;
        if (Ground(x, y) < water - 2.0f && Project(Vector3(float(x), float(y), water), px, py)) {
            ++riverSeen;
            riverWater += IsWater(window.Pixel(px, py));
        }
    }
    EXPECT_GT(riverSeen, 40) << "the river runs through the opening view";
    EXPECT_GT(riverWater * 10, riverSeen * 7) << riverWater << " of " << riverSeen;

    // The roofs: every whole house in view shows red tiles above its middle.
    int houses = 0, roofs = 0;
    for (CWorldObject* object : GetEditorManager()->Objects()) {
        const auto* house = dynamic_cast<const CSimpleObject*>(object);
        if (!house || house->GetName() != String(u"house") || house->GetDamageState() != 0)
            continue;
        int px = 0, py = 0;
        if (!Project(house->GetPosition() + Vector3(0, 0, 5.4f), px, py))
            continue;
        ++houses;
        roofs += IsRoof(window.Pixel(px, py));
    }
    EXPECT_GE(houses, 6) << "the hamlet is in the opening view";
    EXPECT_EQ(roofs, houses);
}

// The wheel from the opening view: each notch in moves the eye a step a
// designer sees (a tenth of its height above the ground or more), eight of
// them bring it well down towards the hamlet, and notches out lift it again.
TEST_F(SampleLevelThreadTest, WheelNotchesMoveTheOpeningViewNoticeably) {
    const CCamera& camera = GetCameraCtrl()->GetCamera();
    const auto height = [&] { return camera.mEye.z - Ground(camera.mEye.x, camera.mEye.y); };
    const float start = height();
    ASSERT_GT(start, 60.0f);
    for (int notch = 0; notch < 8; ++notch) {
        const Vector3 eye = camera.mEye;
        const float above = height();
        ASSERT_TRUE(engine->CameraInput(&window, 1, 0, 0, 120, 1));
        EXPECT_GT(Vector3::Distance(camera.mEye, eye), above / 10.0f) << "notch " << notch;
    }
    const float near = height();
    EXPECT_LT(near, start * 0.6f);
    for (int notch = 0; notch < 8; ++notch)
        ASSERT_TRUE(engine->CameraInput(&window, 1, 0, 0, -120, 1));
    EXPECT_GT(height(), near * 1.4f);
}

TEST_F(SampleLevelThreadTest, SavedReloadedAndSavedAgainTheFilesStayByteForByte) {
    EXPECT_EQ(LogFaults(), "") << "the engine's start and the load logged these";
    Save();
    const Files first = Level();
    EXPECT_EQ(Differences(original, first), "") << "a save of the loaded sample level changed these files";
    Load();
    Save();
    const Files second = Level();
    EXPECT_EQ(Differences(first, second), "") << "the second save changed these files";
    EXPECT_EQ(LogFaults(), "") << "the saves and the reload logged these";
}

}  // namespace
