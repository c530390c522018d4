#pragma once
// A device on a memory window (meshtest::DeviceTest) with what drawing a
// mesh through its materials needs around it: the effects compiled from
// the sample files, the resource manager over the sample asset tree and the
// simple effect behind the material queues; a camera on the simple effect
// and the editor's map pass over the queues.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "Engine/graphics/FXMan.h"
#include "Engine/graphics/Mesh.h"
#include "Engine/graphics/ResourceManager.h"
#include "Engine/graphics/SimpleEffect.h"
#include "Engine/graphics/SimpleMaterialEffect.h"
#include "Engine/math/MathFuncs.h"
#include "graphics/test_mesh_env.h"
#include "tests/graphics/EffectTestEnv.h"

namespace meshtest {

class MaterialDeviceTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        env.Start(Gfx());
        ASSERT_EQ(env.man->CompileEffects(), S_OK);
        RegisterMaterialHooks();
        RegisterMeshKinds();
        manager = std::make_unique<CResourceManager>(env.store.get(), Gfx());
        InstallSimpleMaterialEffect();
    }
    void TearDown() override {
        manager.reset();
        CResourceManager::sMaterialHooks = MaterialHooks();
        env.Stop();
        DeviceTest::TearDown();
    }

    // The simple effect's camera as the world's, right-handed with z up:
    // from eye onto (0, 0, 1) at 45 degrees, lit by the ambient light given
    // and no sun.
    void LookFrom(const Vector3& eye, const float ambient[4]) {
        Matrix4 view, projection;
        const Vector3 at(0, 0, 1), up(0, 0, 1);
        MatrixLookAtRH(&view, &eye, &at, &up);
        MatrixPerspectiveFovRH(&projection, 0.7853982f, 1.0f, 0.5f, 100.0f);
        const Matrix4 vp = view * projection;
        GfxMatrix gvp;
        std::memcpy(gvp.m, vp.m, sizeof(gvp.m));
        CSimpleEffect* fx = GetFX<CSimpleEffect>();
        ASSERT_NE(fx, nullptr);
        const float vca[2] = {0, 0}, campos[3] = {eye.x, eye.y, eye.z}, nearp[3] = {0, 0, 0};
        const float sun[4] = {0, 0, 0, 1}, down[3] = {0, 0, -1};
        ASSERT_EQ(fx->SetCamera(1, 1, 0.5f, 100, vca, campos, nearp, ambient, sun, down), S_OK);
        ASSERT_EQ(fx->SetViewProjection(gvp), S_OK);
        GetMaterialServices().cameraEye = eye;
    }

    // The editor renderer's map pass: every listed material, far then near.
    // Its technique sets no blend or alpha-test state, so the materials' own
    // states decide.
    void DrawEditorQueues() {
        AMaterialEffect* fx = GetMaterialServices().effect;
        ASSERT_EQ(fxtest::SelectPlainTechnique(), S_OK);
        device->SetFVF(CMesh::kDrawFVF, false);
        ASSERT_EQ(fx->Begin(), 1);
        ASSERT_EQ(fx->BeginPass(0), S_OK);
        MaterialFrame& frame = EditorMaterialFrame();
        for (std::vector<CMaterial*>& layer : frame.layers) {
            for (CMaterial* m : layer)
                m->RenderQueue(false);
            for (CMaterial* m : layer)
                m->RenderQueue(true);
            layer.clear();
        }
        ++frame.frameNumber;
        EXPECT_EQ(fx->EndPass(), S_OK);
        EXPECT_EQ(fx->End(), S_OK);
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

}  // namespace meshtest
