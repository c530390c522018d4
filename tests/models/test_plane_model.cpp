// The aircraft model: its parts, the first render at full detail, the
// propeller pass and the render states it leaves behind.

#include <gtest/gtest.h>

#include "Engine/graphics/SkinnedMesh.h"
#include "tests/models/VehicleTestEnv.h"

using namespace modeltest;

namespace {

// A skinned mesh that records the levels and frames it is asked to draw.
struct RecordingMesh : CSkinnedMesh {
    using CSkinnedMesh::CSkinnedMesh;
    void DrawLOD(int a, int b, int level) override {
        levels.push_back(level);
        CSkinnedMesh::DrawLOD(a, b, level);
    }
    // The propeller pass's frames (the level's own draw starts at the root).
    void DrawFrameSubtree(SkinFrame* frame) override {
        if (frame && frame->Name && std::string(frame->Name).rfind("propeller", 0) == 0)
            frames.push_back(frame->Name);
        CSkinnedMesh::DrawFrameSubtree(frame);
    }
    std::vector<int> levels;
    std::vector<std::string> frames;
};

class PlaneModelTest : public VehicleTest {
protected:
    // A mesh of the generated files, loaded outside the resource manager so it can record.
    std::unique_ptr<RecordingMesh> Mesh(const std::string& file) {
        auto mesh = std::make_unique<RecordingMesh>(nullptr, String(u"rec"));
        MemFile f;
        EXPECT_TRUE(f.Open(String(u"rec"), kFileReadWrite));
        const std::string data = ReadFile(root / "Assets" / "Models" / file);
        f.Write(data.data(), uint32_t(data.size()));
        f.Rewind();
        CSkinnedMesh::sLoadDevice = device->GetDevice();
        mesh->Load(f);
        CSkinnedMesh::sLoadDevice = nullptr;
        EXPECT_TRUE(mesh->IsLoaded());
        return mesh;
    }
    // A plane model whose four levels are recording meshes (level 0 from file0).
    std::shared_ptr<APlaneModel> Plane(const std::string& file0) {
        auto plane = std::make_shared<APlaneModel>();
        meshes.clear();
        for (int k = 0; k < 4; ++k) {
            meshes.push_back(Mesh(k == 0 ? file0 : "Vehicles/fighter_plane.x"));
            plane->mMeshLods[k] = meshes.back().get();
        }
        plane->BindParts();
        return plane;
    }
    std::vector<std::unique_ptr<RecordingMesh>> meshes;
};

TEST_F(PlaneModelTest, PartsFromTheSampleDescription) {
    Describe("fighter_plane", ReadFile(fs::path(TEST_DATA_DIR) / "Assets" / "Models" / "fighter_plane.xml"));
    bool ok = false;
    auto plane = Load<APlaneModel>("fighter_plane", &ok);
    ASSERT_TRUE(ok);
    EXPECT_NE(plane->mMainBone, nullptr);
    EXPECT_NE(plane->mUndercarriage, nullptr);
    EXPECT_NE(plane->mGearWheelLeft, nullptr);
    EXPECT_NE(plane->mGearWheelRight, nullptr);
    EXPECT_NE(plane->mGearWheelCenter, nullptr);
    EXPECT_NE(plane->mAbsorberLeft, nullptr);
    EXPECT_NE(plane->mAbsorberRight, nullptr);
    EXPECT_NE(plane->mAbsorberCenter, nullptr);
    EXPECT_NE(plane->mPropellers[0], nullptr);
    EXPECT_EQ(plane->mPropellers[1], nullptr);
    ASSERT_NE(plane->mPropellerFrames[0], nullptr);
    EXPECT_STREQ(plane->mPropellerFrames[0]->Name, "propeller_1");
    ASSERT_NE(plane->mPropellerRotateFrames[0], nullptr);
    EXPECT_STREQ(plane->mPropellerRotateFrames[0]->Name, "propeller_rotate_1");
    EXPECT_EQ(plane->mPropellerFrames[1], nullptr);
    EXPECT_FALSE(plane->mBlurredPropellers);
    EXPECT_TRUE(plane->mFirstRender);
    EXPECT_EQ(plane->mTurret, nullptr);  // the vehicle parts an aircraft lacks
    EXPECT_EQ(plane->mWheelLeft[0], nullptr);
}

// The first Render(3) draws level 0, the second level 3.
TEST_F(PlaneModelTest, FirstRenderAtFullDetail) {
    auto plane = Plane("Vehicles/fighter_plane.x");
    device->GetDevice()->BeginScene();
    plane->Render(3);
    plane->Render(3);
    device->GetDevice()->EndScene();
    EXPECT_EQ(meshes[0]->levels, std::vector<int>{0});
    EXPECT_EQ(meshes[3]->levels, std::vector<int>{3});
    EXPECT_FALSE(plane->mFirstRender);
}

// Propeller frames drawn again: plain ones when not blurred, the rotating
// ones (where both exist) when blurred.
TEST_F(PlaneModelTest, PropellerPass) {
    auto two = Plane("Tests/propellers.x");
    device->GetDevice()->BeginScene();
    two->Render(0);
    EXPECT_EQ(meshes[0]->frames, (std::vector<std::string>{"propeller_1", "propeller_2"}));
    meshes[0]->frames.clear();
    two->mBlurredPropellers = true;
    two->Render(0);
    EXPECT_TRUE(meshes[0]->frames.empty());

    auto one = Plane("Vehicles/fighter_plane.x");
    one->Render(0);
    EXPECT_EQ(meshes[0]->frames, (std::vector<std::string>{"propeller_1"}));
    meshes[0]->frames.clear();
    one->mBlurredPropellers = true;
    one->mFirstRender = false;
    one->Render(2);
    EXPECT_EQ(meshes[2]->frames, (std::vector<std::string>{"propeller_rotate_1"}));
    device->GetDevice()->EndScene();
}

// The blended pass puts the three blend states back as they were.
TEST_F(PlaneModelTest, RenderStatesRestored) {
    auto plane = Plane("Vehicles/fighter_plane.x");
    plane->mBlurredPropellers = true;
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
    device->GetDevice()->BeginScene();
    plane->Render(0);
    device->GetDevice()->EndScene();
    uint32_t blend = 9, src = 9, dst = 9;
    device->GetRenderState(D3DRS_ALPHABLENDENABLE, &blend);
    device->GetRenderState(D3DRS_SRCBLEND, &src);
    device->GetRenderState(D3DRS_DESTBLEND, &dst);
    EXPECT_EQ(blend, 0u);
    EXPECT_EQ(src, uint32_t(D3DBLEND_ONE));
    EXPECT_EQ(dst, uint32_t(D3DBLEND_ZERO));
}

// A description without aircraft parts loads and draws like a vehicle.
TEST_F(PlaneModelTest, WithoutAircraftParts) {
    Describe("t", "<MODEL model=\"battle_tank\" death=\"1\"><OBJECT id=\"turret\" bone=\"turret\"/></MODEL>");
    bool ok = false;
    auto plane = Load<APlaneModel>("t", &ok);
    ASSERT_TRUE(ok);
    EXPECT_NE(plane->mTurret, nullptr);
    EXPECT_EQ(plane->mMainBone, nullptr);
    for (SkinFrame* f : plane->mPropellerFrames)
        EXPECT_EQ(f, nullptr);
    device->GetDevice()->BeginScene();
    EXPECT_EQ(plane->Render(2), S_OK);
    EXPECT_EQ(plane->Render(2), S_OK);
    EXPECT_EQ(plane->RenderLod0(), S_OK);
    device->GetDevice()->EndScene();
}

}  // namespace
