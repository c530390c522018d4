#pragma once
// A device on a memory window with what the scene's drawing needs around
// it: the effects compiled from the sample files, the resource manager over
// the sample asset tree, the simple effect behind the material queues and
// the dynamic lights behind the material services.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Engine/graphics/FXMan.h"
#include "Engine/graphics/Mesh.h"
#include "Engine/graphics/ResourceManager.h"
#include "Engine/graphics/SimpleMaterialEffect.h"
#include "Engine/scene/LightManager.h"
#include "graphics/test_mesh_env.h"
#include "tests/graphics/EffectTestEnv.h"

namespace scenetest {

class SceneDeviceTest : public meshtest::DeviceTest {
protected:
    void SetUp() override {
        meshtest::DeviceTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        env.Start(Gfx());
        ASSERT_EQ(env.man->CompileEffects(), S_OK);
        RegisterMaterialHooks();
        RegisterMeshKinds();
        manager = std::make_unique<CResourceManager>(env.store.get(), Gfx());
        InstallSimpleMaterialEffect();
        InstallNearestLightService();  // the device test emptied the services
    }
    void TearDown() override {
        manager.reset();
        CResourceManager::sMaterialHooks = MaterialHooks();
        env.Stop();
        meshtest::DeviceTest::TearDown();
        InstallNearestLightService();
    }

    // The back buffer, 128 x 128, top row first.
    std::vector<uint32_t> Pixels() {
        GfxSurface* back = nullptr;
        std::vector<uint32_t> px;
        EXPECT_EQ(Gfx()->GetRenderTarget(0, &back), S_OK);
        if (back) {
            EXPECT_EQ(Gfx()->ReadPixels(back, px), S_OK);
            back->Release();
        }
        if (px.size() != 128u * 128u)
            px.assign(128u * 128u, 0u);
        return px;
    }

    static int R(uint32_t c) { return int((c >> 16) & 0xFF); }
    static int G(uint32_t c) { return int((c >> 8) & 0xFF); }
    static int B(uint32_t c) { return int(c & 0xFF); }

    fxtest::Env env;
    std::unique_ptr<CResourceManager> manager;
};

}  // namespace scenetest
