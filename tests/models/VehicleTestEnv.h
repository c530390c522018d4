#pragma once
// The set-up of the vehicle model tests: a scratch asset tree holding the
// generated vehicle meshes and clips (tools/make_unit_models.py), a device on
// a memory window, a resource manager over the tree, a models pool whose
// vehicle table the test writes, and particle templates installed through
// the models' seam.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "Engine/core/FolderTable.h"
#include "Engine/core/Options.h"
#include "Engine/graphics/AnimClip.h"
#include "Engine/graphics/D3dDevice.h"
#include "Engine/graphics/Mesh.h"
#include "Engine/graphics/SkinMesh.h"
#include "Engine/graphics/Model.h"
#include "Engine/graphics/ResourceManager.h"
#include "Engine/graphics/SkinnedMesh.h"
#include "Engine/models/ModelServices.h"
#include "Engine/models/ModelsPool.h"
#include "Engine/models/VehicleModel.h"
#include "graphics/test_mesh_env.h"
#include "platform/os/Window.h"
#include "tests/models/ModelsTestUtil.h"
#include "tests/support/RequireGfx.h"

namespace modeltest {

inline std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Stand-ins for the particle manager's descriptions: the models only keep
// and compare the pointers.
inline PSData* FakeTemplate(int i) {
    static char storage[16];
    return reinterpret_cast<PSData*>(&storage[i]);
}

class VehicleTest : public AssetTest {
protected:
    static constexpr int kSize = 128;

    void SetUp() override {
        AssetTest::SetUp();
        meshtest::EnsureManagers();
        REQUIRE_GFX();
        window = std::make_unique<CMemoryWindow>(kSize, kSize);
        VideoOptions* v = VideoOptions::Instance();
        v->XRes.Set(kSize);
        v->YRes.Set(kSize);
        v->FS.Set(0);
        device = std::make_unique<CD3dDevice>();
        ASSERT_EQ(device->Init(window.get()), S_OK);
        RegisterXMeshKinds();
        RegisterMeshKinds();
        ClearAnimClipCache();
        ClearSkinMeshCache();

        // The generated meshes and clips, and the map naming them.
        const fs::path data = fs::path(TEST_DATA_DIR) / "Assets";
        std::string map = "<RESOURCE_MAP>\n";
        for (const auto& e : fs::directory_iterator(data / "Models" / "Vehicles")) {
            if (e.path().extension() != ".x")
                continue;
            Write("Models/Vehicles/" + e.path().filename().string(), ReadFile(e.path()));
            map += "<SKINNED_MESH id=\"" + e.path().stem().string() + "\" filepath=\"Models\\Vehicles\\" +
                   e.path().filename().string() + "\"/>\n";
        }
        for (const auto& e : fs::directory_iterator(fs::path(TEST_SOURCE_DIR) / "tests" / "fixtures" / "models")) {
            Write("Models/Tests/" + e.path().filename().string(), ReadFile(e.path()));
            map += std::string(e.path().extension() == ".x" ? "<SKINNED_MESH" : "<MESH") + " id=\"" +
                   e.path().stem().string() + "\" filepath=\"Models\\Tests\\" + e.path().filename().string() +
                   "\"/>\n";
        }
        // The soldiers' meshes and skin meshes.
        for (const auto& e : fs::directory_iterator(data / "Models" / "Soldiers")) {
            if (e.path().extension() != ".mesh")
                continue;
            Write("Models/Soldiers/" + e.path().filename().string(), ReadFile(e.path()));
            map += "<MESH id=\"" + e.path().stem().string() + "\" filepath=\"Models\\Soldiers\\" +
                   e.path().filename().string() + "\"/>\n";
        }
        for (const auto& e : fs::directory_iterator(data / "Models"))
            if (e.path().extension() == ".skme")
                Write("Models/" + e.path().filename().string(), ReadFile(e.path()));
        for (const auto& e : fs::directory_iterator(data / "Anima"))
            Write("Anima/" + e.path().filename().string(), ReadFile(e.path()));
        Write("map_global.xml", map + "</RESOURCE_MAP>\n");
        manager = std::make_unique<CResourceManager>(store.get(), device->GetDevice());

        // A default vehicle row and the types the tests name.
        WriteVehicles({});
        auto& hooks = ModelServices();
        hooks.getPSTemplate = [this](const String& name) -> PSData* {
            const auto it = templates.find(name);
            return it != templates.end() ? it->second : nullptr;
        };
        hooks.defaultPSTemplate = [] { return FakeTemplate(0); };
        templates[String(u"smoke")] = FakeTemplate(1);
        templates[String(u"fire")] = FakeTemplate(2);
        templates[String(u"dust")] = FakeTemplate(3);
        templates[String(u"impact_ground")] = FakeTemplate(4);
        templates[String(u"object_destroyed")] = FakeTemplate(5);
        MarkLogs();
    }
    void TearDown() override {
        ModelServices() = ModelServiceHooks();
        pool.reset();
        manager.reset();
        ClearAnimClipCache();
        ClearSkinMeshCache();
        device.reset();
        AssetTest::TearDown();
    }

    // The vehicle table: the default row and rows of the given values.
    void WriteVehicles(const std::vector<Row>& rows) {
        std::vector<Row> all = {VehicleRow("default", {{63, N(10)}, {64, N(50)}, {132, N(8)}, {133, N(40)}})};
        all.insert(all.end(), rows.begin(), rows.end());
        Write("vehicle_info.xml", Workbook(all));
        pool = std::make_unique<CModelsPool>();
        ASSERT_EQ(pool->loadVehicleInfo(String(u"vehicle_info.xml")), S_OK);
    }
    // A description in "Models\".
    void Describe(const std::string& type, const std::string& xml) { Write("Models/" + type + ".xml", xml); }
    // A model of the type read by the model's own load (not cached).
    template <class M = AVehicleModel>
    std::shared_ptr<M> Load(const std::string& type, bool* ok = nullptr) {
        auto model = std::make_shared<M>();
        const bool loaded = model->load(String((type + ".xml").c_str()), pool.get());
        if (ok)
            *ok = loaded;
        return model;
    }

    // Looking straight down on an extent x extent area around the origin;
    // whatever is drawn comes out red, so the picture is the silhouette.
    void TopView(float extent) {
        GfxDevice* d = device->GetDevice();
        GfxMatrix view = kGfxIdentityMatrix, proj = kGfxIdentityMatrix;
        proj.m[0] = proj.m[5] = 2.0f / extent;
        proj.m[10] = -0.01f;
        proj.m[14] = 0.5f;
        d->SetTransform(D3DTS_VIEW, &view);
        d->SetTransform(D3DTS_PROJECTION, &proj);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetRenderState(D3DRS_ZENABLE, 0);
        device->SetRenderState(D3DRS_LIGHTING, 0);
        device->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFF0000);
        d->SetTexture(0, nullptr);
        d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
        d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
    }

    std::vector<uint32_t> BackPixels() {
        GfxSurface* back = nullptr;
        EXPECT_EQ(device->GetDevice()->GetRenderTarget(0, &back), S_OK);
        std::vector<uint32_t> px;
        EXPECT_EQ(device->GetDevice()->ReadPixels(back, px), S_OK);
        back->Release();
        return px;
    }

    std::unique_ptr<CMemoryWindow> window;
    std::unique_ptr<CD3dDevice> device;
    std::unique_ptr<CResourceManager> manager;
    std::unique_ptr<CModelsPool> pool;
    std::map<String, PSData*> templates;
};

}  // namespace modeltest
