// The sample level as the editor shows it, loaded and edited through the
// engine object. Its frames drawn with the terrain's per-patch forms and
// again with the general techniques they stand in for: the opening view,
// then after a paint stroke and after a raise stroke; each pair must be one
// picture within the rasterizer's rounding, and each stroke must show (the
// forms did draw the part that changed). And what a stroke makes the next
// frame upload. The level is read from a copy of the sample tree as it
// stands, so the tests follow whatever the sample level shows.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Engine/graphics/D3dDevice.h"
#include "Engine/interface/EngineImpl.h"
#include "Engine/camera/CameraCtrl.h"
#include "Engine/terrain/TerrainManager.h"
#include "Engine/terrain/TerrainMesh.h"
#include "Engine/decals/Decal.h"
#include "Engine/decals/DecalMan.h"
#include "InterfaceTestEnv.h"
#include "platform/gfx/GfxDevice.h"
#include "platform/os/Window.h"
#include "support/PictureCompare.h"
#include "tests/support/RequireGfx.h"

using namespace itest;
using picture::Compare;
using picture::SamePicture;

namespace {

constexpr int kWidth = 320, kHeight = 180;

class SampleLevelFrames : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_GFX();
        assets = CopySampleAssets("sample_assets");
        engine = StartEngineWithHooks(&window, listener, 128, 256);
        ASSERT_TRUE(engine);
        const LevelInfo* sample = nullptr;
        for (LevelListNode* n = engine->GetLevelList(); n; n = n->next)
            if (std::u16string(n->info->name) == u"Fenwick")
                sample = n->info;
        ASSERT_NE(sample, nullptr) << "the sample level is not in the level list";
        listener.Clear();
        ASSERT_TRUE(engine->LoadLevel(sample, &listener));
        ASSERT_TRUE(listener.WaitDone());
        engine->WaitForTask();
        ASSERT_TRUE(listener.Results().at(0).Succeeded());
        ASSERT_TRUE(engine->IsReady());
        terrain = CTerrainManager::Instance();
        ASSERT_NE(terrain, nullptr);
    }
    void TearDown() override {
        if (engine)
            engine->Shutdown();
        engine.reset();
        std::error_code ec;
        fs::remove_all(assets, ec);
    }

    // The view's frame as presented, drawn with the forms or without.
    std::vector<uint8_t> Frame(bool forms) {
        terrain->SetPatchForms(forms);
        // The first frame stores the fog colour the second clears with.
        engine->RenderFrame();
        engine->RenderFrame();
        terrain->SetPatchForms(true);
        return window.CopyPixels();
    }
    // Both frames, with the forms' own frame checked to have used them.
    void Frames(std::vector<uint8_t>& forms, std::vector<uint8_t>& general) {
        general = Frame(false);
        forms = Frame(true);
        EXPECT_GT(terrain->GetPassStats().formPatches, 0) << "no patch was drawn by a per-patch form";
    }
    // A drag of the brush across the view's lower middle.
    void Drag() {
        for (int x = 120; x <= 200; x += 10) {
            engine->UpdateCursor(1, x, 130);
            engine->ApplyBrush(1, x, 130);
        }
        engine->ApplyBrush(0, 200, 130);
    }

    fs::path assets;
    CMemoryWindow window{kWidth, kHeight};
    RecordingListener listener;
    std::unique_ptr<CEngineImpl> engine;
    CTerrainManager* terrain = nullptr;
};

TEST_F(SampleLevelFrames, ThreadOpeningViewAndStrokesLookTheSameWithThePerPatchForms) {
    std::vector<uint8_t> forms, general;
    Frames(forms, general);
    EXPECT_TRUE(SamePicture(forms, general)) << "the opening view";
    const std::vector<uint8_t> opening = forms;

    // Paint the second material (rock; 0 would erase) along a line.
    engine->SelectBrushMaterial(2);
    engine->SetPaintBrush(24.0f, 1.0f);
    Drag();
    engine->StopPaintBrush();
    Frames(forms, general);
    EXPECT_TRUE(SamePicture(forms, general)) << "after a paint stroke";
    EXPECT_GT(Compare(forms, opening).over, 200) << "the paint stroke does not show";
    const std::vector<uint8_t> painted = forms;

    // Raise the ground along the same line.
    engine->SetHeightBrush(24.0f, 4.0f, 0);
    Drag();
    engine->StopHeightBrush();
    Frames(forms, general);
    EXPECT_TRUE(SamePicture(forms, general)) << "after a raise stroke";
    EXPECT_GT(Compare(forms, painted).over, 200) << "the raise stroke does not show";
}

// A frame after one mouse event of a stroke uploads what the stroke changed
// and nothing else: a paint stroke the mask texels under the brush, a height
// stroke away from roads and rivers the vertex buffers of the patches under
// the brush; a frame that follows no change uploads nothing.
TEST_F(SampleLevelFrames, ThreadAStrokeUploadsOnlyWhatItTouched) {
    GfxDevice* device = CD3dDevice::Instance()->GetDevice();
    ASSERT_NE(device, nullptr);
    struct Uploads {
        uint64_t count, bytes;
    };
    auto frame = [&] {
        const GfxCounters before = device->Counters();
        engine->RenderFrame();
        const GfxCounters after = device->Counters();
        return Uploads{after.uploads - before.uploads, after.uploadBytes - before.uploadBytes};
    };

    // Ground well away from every road and river (a height stroke rebuilds
    // the decals whose box it meets), with the camera over it: the sample's
    // road and river boxes cover the whole opening view.
    const float radius = 16.0f;
    CDecalMan* decals = CDecalMan::Instance();
    const Box3& bounds = terrain->GetMeshBounds();
    auto clearOfDecals = [&](float x, float y) {
        for (int32_t i = 0; decals && i < decals->GetCount(); ++i)
            if (const Box3* box = decals->GetDecal(i)->GetBox())
                if (x > box->min.x - 3 * radius && x < box->max.x + 3 * radius && y > box->min.y - 3 * radius &&
                    y < box->max.y + 3 * radius)
                    return false;
        return true;
    };
    float gx = -1, gy = -1;
    for (float y = bounds.min.y + 100; y < bounds.max.y - 100 && gx < 0; y += 20)
        for (float x = bounds.min.x + 100; x < bounds.max.x - 100 && gx < 0; x += 20)
            if (clearOfDecals(x, y))
                gx = x, gy = y;
    ASSERT_GE(gx, 0.0f) << "no ground on the level away from its roads and rivers";
    const float gz = terrain->GetMesh()->GetHeight(gx, gy);
    GetCameraCtrl()->SetEyeTarget(Vector3(gx, gy - 60.0f, gz + 80.0f), Vector3(gx, gy, gz));
    frame();
    frame();
    int px = -1, py = -1;
    {
        engine->UpdateCursor(0, kWidth / 2, kHeight / 2);
        Vector3 ground, eye, direction;
        engine->GetCursorAndCamera(&ground, &eye, &direction);
        if (clearOfDecals(ground.x, ground.y))
            px = kWidth / 2, py = kHeight / 2;
    }
    ASSERT_GE(px, 0) << "the view's centre is not the ground away from the level's roads and rivers";
    const Uploads still = frame();
    EXPECT_EQ(still.count, 0u) << "a frame that follows no change uploads";

    // One mouse event of a paint or raise stroke there and the frame after it.
    auto stroke = [&](bool paint) {
        if (paint) {
            engine->SelectBrushMaterial(2);
            engine->SetPaintBrush(radius, 1.0f);
        } else {
            engine->SetHeightBrush(radius, 4.0f, 0);
        }
        engine->UpdateCursor(1, px, py);
        engine->ApplyBrush(1, px, py);
        const Uploads uploads = frame();
        engine->ApplyBrush(0, px, py);
        if (paint)
            engine->StopPaintBrush();
        else
            engine->StopHeightBrush();
        return uploads;
    };

    // Paint: the texels under the brush of the mask tiles it covers (a
    // point lies in at most four), not whole tiles.
    const uint64_t side = uint64_t(2.0f * radius / terrain->GetCellSize()) + 3;
    const Uploads paint = stroke(true);
    EXPECT_GE(paint.count, 1u);
    EXPECT_LE(paint.count, 4u);
    EXPECT_GT(paint.bytes, 0u);
    EXPECT_LE(paint.bytes, paint.count * side * side * 4) << "a paint stroke uploaded more than the brush's texels";
    EXPECT_EQ(frame().count, 0u);

    // Height: the vertex buffers of the patches the brush reaches (a brush
    // smaller than a patch reaches at most four).
    const uint64_t patchBytes = uint64_t(terrain->GetVerticesPerPatch()) * uint64_t(terrain->GetPatchStride());
    const Uploads height = stroke(false);
    EXPECT_GE(height.count, 1u);
    EXPECT_LE(height.count, 4u);
    EXPECT_EQ(height.bytes, height.count * patchBytes) << "a height stroke uploaded more than patch vertices";
    EXPECT_EQ(frame().count, 0u);
}

}  // namespace
