// Effect textures bound to fixed device stages (`texture name : stage(N);`):
// they read what SetTexture put on the stage unless the effect was given a
// texture of its own, and the effect's other textures keep off those stages.

#include <string>

#include "platform/gfx/Effect.h"
#include "tests/platform/gfx/GfxTestUtil.h"

namespace {

using gfxtest::GfxTest;
using gfxtest::Near;

GfxEffect* Compile(GfxDevice* device, const std::string& text, std::string& errors) {
    GfxEffect* fx = nullptr;
    GfxCreateEffect(device, text.data(), text.size(), "s.fx", nullptr, nullptr, 0, nullptr, &fx, &errors);
    return fx;
}

TEST(EffectStage, DeclarationErrors) {
    struct Case {
        const char* decl;
        const char* message;
    };
    const Case cases[] = {
        {"float f : stage(1);", "only textures can be bound to a device stage"},
        {"texture t : stage(16);", "bad device stage \"16\""},
        {"texture t : stage(-1);", "bad device stage"},
        {"texture t : stage(1.5);", "bad device stage \"1.5\""},
        {"texture t : stage(x);", "bad device stage \"x\""},
        {"texture t : place(1);", "expected \"stage\""},
        {"texture t : stage 1;", "expected \"(\""},
        {"texture t : stage(1;", "expected \")\""},
    };
    for (const Case& c : cases) {
        std::string errors;
        GfxEffect* fx = Compile(nullptr, std::string(c.decl) + "\ntechnique T { pass { } }\n", errors);
        EXPECT_EQ(fx, nullptr) << c.decl;
        if (fx)
            fx->Release();
        EXPECT_NE(errors.find(c.message), std::string::npos) << c.decl << "\n" << errors;
    }
    std::string errors;
    GfxEffect* fx = Compile(nullptr,
                            "texture a : stage(0);\ntexture b : stage(15) { AddressU = Clamp; };\n"
                            "texture c;\ntexture d : stage(0);\nshared texture e : stage(3);\n"
                            "technique T { pass { } }\n",
                            errors);
    ASSERT_NE(fx, nullptr) << errors;
    for (const char* name : {"a", "b", "c", "d", "e"})
        EXPECT_NE(fx->GetParameterByName(nullptr, name), nullptr) << name;
    fx->Release();
}

// Left third: `a` on stage 2; middle: the effect's own `c`; right third:
// `b` on stage 0.
const char* kStageEffect = R"(
texture a : stage(2) { MagFilter = Linear; };
texture c;
texture b : stage(0);
varying vec2 uv;
vertex Quad {
void main() {
    gl_Position = vec4(inPosition.xyz, 1.0);
    uv = inTexCoord0.xy;
}
}
fragment Pick {
void main() {
    fragColor = uv.x < 1.0 / 3.0 ? texture(a, uv) : uv.x < 2.0 / 3.0 ? texture(c, uv) : texture(b, uv);
}
}
technique T { pass { vertex = Quad; fragment = Pick; CullMode = None; ZEnable = false; } }
)";

struct QuadVertex {
    float x, y, z, u, v;
};

class EffectStageDraw : public GfxTest {
protected:
    void TearDown() override {
        for (GfxTexture* t : textures)
            if (t)
                t->Release();
        GfxTest::TearDown();
    }

    GfxTexture* Solid(uint32_t color) {
        GfxTexture* tex = nullptr;
        EXPECT_EQ(device->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), S_OK);
        GfxLockedRect lr{};
        EXPECT_EQ(tex->LockRect(0, &lr, nullptr, 0), S_OK);
        *static_cast<uint32_t*>(lr.pBits) = color;
        tex->UnlockRect(0);
        textures.push_back(tex);
        return tex;
    }

    // Draws the full-screen quad through the effect; inPass runs between
    // BeginPass and EndPass, after the draw.
    template <typename F>
    void Draw(GfxEffect* fx, F inPass) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        uint32_t passes = 0;
        ASSERT_EQ(fx->Begin(&passes, 0), S_OK);
        ASSERT_EQ(fx->BeginPass(0), S_OK);
        const QuadVertex q[4] = {{-1, 1, 0.5f, 0, 0}, {1, 1, 0.5f, 1, 0}, {-1, -1, 0.5f, 0, 1}, {1, -1, 0.5f, 1, 1}};
        device->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(QuadVertex)), S_OK);
        inPass();
        fx->EndPass();
        fx->End();
    }

    void ExpectThirds(uint32_t left, uint32_t middle, uint32_t right) {
        const std::vector<uint32_t> px = BackPixels();
        const uint32_t got[3] = {px[32 * 64 + 8], px[32 * 64 + 32], px[32 * 64 + 56]};
        const uint32_t want[3] = {left, middle, right};
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(Near(got[i], want[i])) << "third " << i << ": " << std::hex << got[i] << " want " << want[i];
    }

    std::vector<GfxTexture*> textures;
};

TEST_F(EffectStageDraw, StageTexturesReadTheDeviceUnlessTheEffectSetsOne) {
    std::string errors;
    GfxEffect* fx = Compile(device, kStageEffect, errors);
    ASSERT_NE(fx, nullptr) << errors;
    GfxTexture* red = Solid(0xFFFF0000);
    GfxTexture* green = Solid(0xFF00FF00);
    GfxTexture* blue = Solid(0xFF0000FF);
    GfxTexture* yellow = Solid(0xFFFFFF00);
    device->SetTexture(2, red);
    device->SetTexture(0, blue);
    device->SetSamplerState(2, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    ASSERT_EQ(fx->SetTexture(fx->GetParameterByName(nullptr, "c"), green), S_OK);
    device->BeginScene();

    // The effect's own texture takes a stage the fixed ones leave free, and
    // the fixed stage keeps its sampler states.
    Draw(fx, [&] {
        uint32_t filter = 0;
        device->GetSamplerState(2, D3DSAMP_MAGFILTER, &filter);
        EXPECT_EQ(filter, uint32_t(D3DTEXF_POINT));
    });
    ExpectThirds(0xFFFF0000, 0xFF00FF00, 0xFF0000FF);

    // What the device holds at draw time is what the stage texture reads.
    device->SetTexture(0, red);
    Draw(fx, [] {});
    ExpectThirds(0xFFFF0000, 0xFF00FF00, 0xFFFF0000);

    // A texture given to the effect wins (with its sampler states); cleared
    // again, the stage reads the device once more.
    GfxHandle a = fx->GetParameterByName(nullptr, "a");
    ASSERT_EQ(fx->SetTexture(a, yellow), S_OK);
    Draw(fx, [&] {
        uint32_t filter = 0;
        device->GetSamplerState(2, D3DSAMP_MAGFILTER, &filter);
        EXPECT_EQ(filter, uint32_t(D3DTEXF_LINEAR));
    });
    ExpectThirds(0xFFFFFF00, 0xFF00FF00, 0xFFFF0000);
    ASSERT_EQ(fx->SetTexture(a, nullptr), S_OK);
    device->SetTexture(2, blue);
    Draw(fx, [] {});
    ExpectThirds(0xFF0000FF, 0xFF00FF00, 0xFFFF0000);

    device->EndScene();
    fx->Release();
    for (uint32_t s = 0; s < 3; ++s)
        device->SetTexture(s, nullptr);
}

TEST_F(EffectStageDraw, OtherTexturesMustFitBesideTheFixedStages) {
    // Fifteen stages are kept for fixed textures (used or not by a pass):
    // one more texture fits, two do not.
    std::string text;
    for (int s = 0; s < 15; ++s)
        text += "texture t" + std::to_string(s) + " : stage(" + std::to_string(s) + ");\n";
    text += "texture x;\ntexture y;\n"
            "vertex V { void main() { gl_Position = inPosition; } }\n"
            "fragment One { void main() { fragColor = texture(x, vec2(0.5)); } }\n"
            "fragment Two { void main() { fragColor = texture(x, vec2(0.5)) + texture(y, vec2(0.5)); } }\n";
    std::string errors;
    GfxEffect* fx = Compile(device, text + "technique T { pass { vertex = V; fragment = One; } }\n", errors);
    ASSERT_NE(fx, nullptr) << errors;
    fx->Release();
    fx = Compile(device, text + "technique T { pass P { vertex = V; fragment = Two; } }\n", errors);
    EXPECT_EQ(fx, nullptr);
    if (fx)
        fx->Release();
    EXPECT_NE(errors.find("too many textures besides those on fixed device stages"), std::string::npos) << errors;
}

}  // namespace
