#pragma once
// Shared set-up of the material, mesh and skin tests: the managers the
// device wrapper talks to, a device on a memory window, a material table
// the meshes look materials up in, and a simple effect that records calls.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Engine/core/CmdManager.h"
#include "Engine/core/Options.h"
#include "Engine/core/Signals.h"
#include "Engine/graphics/D3dDevice.h"
#include "Engine/graphics/Material.h"
#include "Engine/graphics/MaterialServices.h"
#include "tests/support/KeepOptions.h"
#include "tests/support/RequireGfx.h"

namespace meshtest {

// The managers exist once per process, as after start-up; another test file
// of this executable may have made them already.
// Made when missing, so a test of the engine's own start-up may take them
// away (TakeAwayManagers) and later tests in the process get them back.
inline void EnsureManagers() {
    if (!CSignalManager::Instance())
        new CSignalManager();
    if (!CCmdManager::Instance())
        new CCmdManager();
    if (!VideoOptions::Instance())
        new VideoOptions();
    if (!AIOptions::Instance())
        new AIOptions();
    if (!gD3d)
        new CD3d();
}

// Deletes the managers EnsureManagers made: the engine's start-up refuses
// to make a second one of each.
inline void TakeAwayManagers() {
    delete gD3d;
    delete CCmdManager::Instance();
    delete CSignalManager::Instance();
}

// The materials the meshes of a test find by name.
inline MaterialMap& TestMaterials() {
    static MaterialMap map;
    return map;
}

inline CMaterial* LookupTestMaterial(const String& name) { return LookupMaterial(TestMaterials(), name); }

// Reads a materials file text into the test table (emptied first).
inline bool LoadTestMaterials(const std::string& xml) {
    DeleteMaterials(TestMaterials());
    ConfigKey key(String(u"MATERIALS"));
    if (!key.loadFromBytes(reinterpret_cast<const uint8_t*>(xml.data()), xml.size(), String(u"materials.xml")))
        return false;
    return ReadMaterials(key, TestMaterials()) > 0;
}

// A simple effect that remembers what it was asked to do.
class RecordingEffect : public AMaterialEffect {
public:
    struct Draw {
        Matrix4 world;
        Vector4 lightPosition;
        Color4 lightColor;
    };
    void SetMaterialColors(const Color4& d, const Color4& a, const Color4& e) override {
        diffuse = d;
        ambient = a;
        emissive = e;
        log.push_back("colors");
    }
    void SetDiffuseTexture(GfxBaseTexture* t) override {
        texture = t;
        log.push_back("texture");
    }
    void SetWorld(const Matrix4& w) override { world = w; }
    const Matrix4& GetWorld() const override { return world; }
    HRESULT SetLight(int, const Vector4& p, const Color4& c) override {
        lightPosition = p;
        lightColor = c;
        return 0;
    }
    HRESULT SetLightCount(int) override { return 0; }
    void CommitChanges() override {
        commits.push_back(Draw{world, lightPosition, lightColor});
        log.push_back("commit");
    }
    void SetTechThumb() override { log.push_back("thumb"); }
    void SetWin(float a, float, float, float d) override { win0 = a, win3 = d; }
    void SetTime(float t) override { time = t; }
    void SetSize(float s) override { size = s; }
    int Begin() override {
        log.push_back("begin");
        return 1;
    }
    HRESULT BeginPass(unsigned) override {
        log.push_back("pass");
        return 0;
    }
    HRESULT EndPass() override {
        log.push_back("endpass");
        return 0;
    }
    HRESULT End() override {
        log.push_back("end");
        return 0;
    }

    Color4 diffuse, ambient, emissive, lightColor;
    Vector4 lightPosition;
    GfxBaseTexture* texture = nullptr;
    Matrix4 world;
    float win0 = 0, win3 = 0, time = 0, size = 0;
    std::vector<Draw> commits;
    std::vector<std::string> log;
};

// A device on a memory window for each test, with the recording effect and
// the test material table installed; skips where no GL device exists.
class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureManagers();
        options.emplace();
        GetMaterialServices() = MaterialServices();
        GetMaterialServices().getMaterial = LookupTestMaterial;
        GetMaterialServices().effect = &effect;
        WorldMaterialFrame() = MaterialFrame();
        EditorMaterialFrame() = MaterialFrame();
        REQUIRE_GFX();
        window = std::make_unique<CMemoryWindow>(128, 128);
        VideoOptions* v = VideoOptions::Instance();
        v->XRes.Set(128);
        v->YRes.Set(128);
        v->FS.Set(0);
        device = std::make_unique<CD3dDevice>();
        ASSERT_EQ(device->Init(window.get()), S_OK);
    }
    void TearDown() override {
        GetMaterialServices() = MaterialServices();
        // The frames' lists name the materials deleted here.
        WorldMaterialFrame() = MaterialFrame();
        EditorMaterialFrame() = MaterialFrame();
        DeleteMaterials(TestMaterials());
        device.reset();
        options.reset();
    }
    GfxDevice* Gfx() { return device->GetDevice(); }

    RecordingEffect effect;
    std::optional<testsupport::KeepOptions> options;  // the screen size here, any a test sets
    std::unique_ptr<CMemoryWindow> window;
    std::unique_ptr<CD3dDevice> device;
};

}  // namespace meshtest
