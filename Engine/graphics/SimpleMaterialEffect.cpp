/*
 * Adapts CSimpleEffect to the AMaterialEffect interface, so material code can set colors,
 * textures, world and lights and run passes without knowing the effect class. Each call looks the
 * effect up anew through Fx, so the adapter keeps no pointer to it. Without an effect, the void
 * calls send nothing and the others answer E_FAIL or 0 passes. InstallSimpleMaterialEffect
 * publishes the one shared adapter in the material services.
 */
#include "Engine/graphics/SimpleMaterialEffect.h"

#include <cstring>

#include "Engine/graphics/MaterialServices.h"
#include "Engine/graphics/SimpleEffect.h"

namespace {

// ToGfx and GetWorld copy raw floats between the two types, so a size change in either must stop
// the build.
static_assert(sizeof(Matrix4) == sizeof(GfxMatrix), "both matrices are 16 floats");

GfxMatrix ToGfx(const Matrix4& m) {
    GfxMatrix out;
    std::memcpy(out.m, m.m, sizeof(out.m));
    return out;
}

class CSimpleMaterialAdapter : public AMaterialEffect {
public:
    void SetMaterialColors(const Color4& diffuse, const Color4& ambient, const Color4& emissive) override {
        CSimpleEffect* fx = Fx();
        GfxEffect* e = fx ? fx->GetEffect() : nullptr;
        if (!e)
            return;
        // Passing the address of r relies on Color4 holding its four floats side by side from
        // there. Nothing is committed here, so within a begun pass the colors wait for the next
        // commit.
        e->SetVector(fx->mh_diffusion, &diffuse.r);
        e->SetVector(fx->mh_ambience, &ambient.r);
        e->SetVector(fx->mh_emission, &emissive.r);
    }
    void SetDiffuseTexture(GfxBaseTexture* texture) override {
        if (auto* fx = Fx()) fx->SetDiffuseTexture(texture);
    }
    void SetWorld(const Matrix4& world) override {
        // Kept here too, so meshes placed without an effect read back what
        // they were given.
        mWorld = world;
        if (auto* fx = Fx()) fx->SetWorld(ToGfx(world));
    }
    const Matrix4& GetWorld() const override {
        // The effect's own copy wins: the renderers may set it directly.
        if (auto* fx = Fx())
            std::memcpy(mWorld.m, fx->GetWorld().m, sizeof(mWorld.m));
        // The reference is to the adapter's own copy, which the next SetWorld or GetWorld may
        // overwrite; copy the matrix to keep it.
        return mWorld;
    }
    HRESULT SetLight(int index, const Vector4& position, const Color4& color) override {
        auto* fx = Fx();
        return fx ? fx->SetLight(index, &position.x, &color.r) : E_FAIL;
    }
    HRESULT SetLightCount(int count) override {
        auto* fx = Fx();
        return fx ? fx->SetLightCount(count) : E_FAIL;
    }
    void CommitChanges() override {
        if (auto* fx = Fx()) fx->CommitChanges();
    }

    void SetTechThumb() override {
        if (auto* fx = Fx()) fx->SetTechThumb();
    }
    void SetWin(float a, float b, float c, float d) override {
        const float win[4] = {a, b, c, d};
        if (auto* fx = Fx()) fx->SetWin(win);
    }
    void SetTime(float seconds) override {
        if (auto* fx = Fx()) fx->SetTime(seconds);
    }
    void SetSize(float size) override {
        if (auto* fx = Fx()) fx->SetSize(size);
    }
    // Begin runs even without a compiled effect: it still resets the
    // device's world transform and answers 0 passes.
    int Begin() override {
        auto* fx = Fx();
        return fx ? fx->Begin() : 0;
    }
    HRESULT BeginPass(unsigned pass) override {
        auto* fx = Fx();
        return fx ? fx->BeginPass(pass) : E_FAIL;
    }
    HRESULT EndPass() override {
        auto* fx = Fx();
        return fx ? fx->EndPass() : E_FAIL;
    }
    HRESULT End() override {
        auto* fx = Fx();
        return fx ? fx->End() : E_FAIL;
    }

private:
    static CSimpleEffect* Fx() { return GetFX<CSimpleEffect>(); }

    // Mutable because the const GetWorld refreshes it from the effect.
    mutable Matrix4 mWorld;
};

}  // namespace

AMaterialEffect* GetSimpleMaterialEffect() {
    // Built on the first call and kept until the program ends, so the pointer handed out stays
    // valid.
    static CSimpleMaterialAdapter adapter;
    return &adapter;
}

void InstallSimpleMaterialEffect() {
    // The effect is tested only at the time of this call. Without one, null replaces an adapter
    // installed earlier, so call this again once the effect has been created.
    GetMaterialServices().effect = GetFX<CSimpleEffect>() ? GetSimpleMaterialEffect() : nullptr;
}
