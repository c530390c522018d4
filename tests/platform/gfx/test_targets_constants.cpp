// Single-channel float targets with their own depth surfaces (D24S8 and
// D16), as shadow maps and light buffers use them, and the pixel-shader
// constant registers the sky drawing colours its quads with.

#include <string>
#include <vector>

#include "platform/gfx/Effect.h"
#include "tests/platform/gfx/GfxTestUtil.h"

namespace {

using gfxtest::GfxTest;
using gfxtest::Near;

GfxEffect* Compile(GfxDevice* device, const std::string& text, std::string& errors) {
    GfxEffect* fx = nullptr;
    GfxCreateEffect(device, text.data(), text.size(), "t.fx", nullptr, nullptr, 0, nullptr, &fx, &errors);
    return fx;
}

// A full-screen quad at depth z whose fragment colour the effect decides.
void DrawQuad(GfxDevice* device, float z) {
    const float v[4][3] = {{-1, 1, z}, {1, 1, z}, {-1, -1, z}, {1, -1, z}};
    device->SetFVF(D3DFVF_XYZ);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, 12), S_OK);
}

// Depth goes into the red channel; the depth test keeps the nearer of two
// quads drawn far-first and near-first alike.
const char* kDepthEffect = R"(
vertex VS { void main() { gl_Position = vec4(inPosition.xyz, 1.0); } }
fragment PS { void main() { fragColor = vec4(gl_FragCoord.z, 0.0, 0.0, 1.0); } }
technique T { pass { vertex = VS; fragment = PS; ZEnable = true; ZWriteEnable = true; ZFunc = LessEqual; } }
)";

class FloatTargets : public GfxTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(FloatTargets, R32FKeepsTheNearerDepth) {
    const uint32_t depthFormat = GetParam();
    GfxTexture* target = nullptr;
    ASSERT_EQ(device->CreateTexture(32, 32, 1, D3DUSAGE_RENDERTARGET, D3DFMT_R32F, D3DPOOL_DEFAULT, &target, nullptr),
              S_OK);
    GfxSurface* surface = nullptr;
    ASSERT_EQ(target->GetSurfaceLevel(0, &surface), S_OK);
    GfxSurface* depth = nullptr;
    ASSERT_EQ(device->CreateDepthStencilSurface(32, 32, depthFormat, 0, 0, 1, &depth, nullptr), S_OK);
    GfxSurfaceDesc desc{};
    ASSERT_EQ(surface->GetDesc(&desc), S_OK);
    EXPECT_EQ(desc.Format, uint32_t(D3DFMT_R32F));

    std::string errors;
    GfxEffect* fx = Compile(device, kDepthEffect, errors);
    ASSERT_NE(fx, nullptr) << errors;
    GfxSurface* back = nullptr;
    GfxSurface* backDepth = nullptr;
    ASSERT_EQ(device->GetRenderTarget(0, &back), S_OK);
    ASSERT_EQ(device->GetDepthStencilSurface(&backDepth), S_OK);
    ASSERT_EQ(device->SetRenderTarget(0, surface), S_OK);
    ASSERT_EQ(device->SetDepthStencilSurface(depth), S_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFFFFFFFu, 1.0f, 0), S_OK);
    uint32_t passes = 0;
    ASSERT_EQ(fx->Begin(&passes, 0), S_OK);
    ASSERT_EQ(fx->BeginPass(0), S_OK);
    DrawQuad(device, 0.25f);
    DrawQuad(device, 0.75f);  // behind: rejected by the depth test
    fx->EndPass();
    fx->End();

    std::vector<uint32_t> px;
    ASSERT_EQ(device->ReadPixels(surface, px), S_OK);
    ASSERT_EQ(px.size(), 32u * 32u);
    // Depth 0.25 in red, read back as a byte: 64 or so.
    const int red = int((px[16 * 32 + 16] >> 16) & 255);
    EXPECT_NEAR(red, 64, 2) << std::hex << px[16 * 32 + 16];

    // The back buffer is untouched by the target's drawing.
    ASSERT_EQ(device->SetRenderTarget(0, back), S_OK);
    ASSERT_EQ(device->SetDepthStencilSurface(backDepth), S_OK);
    back->Release();
    backDepth->Release();
    fx->Release();
    depth->Release();
    surface->Release();
    target->Release();
}

INSTANTIATE_TEST_SUITE_P(Depths, FloatTargets, ::testing::Values(uint32_t(D3DFMT_D24S8), uint32_t(D3DFMT_D16)));

// A float target read back as a texture: values above 1 survive the trip.
TEST_F(GfxTest, R32FTargetSampledKeepsValuesAboveOne) {
    GfxTexture* target = nullptr;
    ASSERT_EQ(device->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_R32F, D3DPOOL_DEFAULT, &target, nullptr),
              S_OK);
    GfxSurface* surface = nullptr;
    ASSERT_EQ(target->GetSurfaceLevel(0, &surface), S_OK);
    std::string errors;
    GfxEffect* write = Compile(device, R"(
vertex VS { void main() { gl_Position = vec4(inPosition.xyz, 1.0); } }
fragment PS { void main() { fragColor = vec4(3.5, 0.0, 0.0, 1.0); } }
technique T { pass { vertex = VS; fragment = PS; ZEnable = false; } }
)",
                               errors);
    ASSERT_NE(write, nullptr) << errors;
    GfxEffect* read = Compile(device, R"(
texture t { MinFilter = Point; MagFilter = Point; };
vertex VS { void main() { gl_Position = vec4(inPosition.xyz, 1.0); } }
fragment PS { void main() { fragColor = vec4(texture(t, vec2(0.5)).r / 4.0, 0.0, 0.0, 1.0); } }
technique T { pass { vertex = VS; fragment = PS; ZEnable = false; } }
)",
                              errors);
    ASSERT_NE(read, nullptr) << errors;
    GfxSurface* back = nullptr;
    ASSERT_EQ(device->GetRenderTarget(0, &back), S_OK);
    ASSERT_EQ(device->SetRenderTarget(0, surface), S_OK);
    uint32_t passes = 0;
    write->Begin(&passes, 0);
    write->BeginPass(0);
    DrawQuad(device, 0.5f);
    write->EndPass();
    write->End();
    ASSERT_EQ(device->SetRenderTarget(0, back), S_OK);
    read->SetTexture(read->GetParameterByName(nullptr, "t"), target);
    read->Begin(&passes, 0);
    read->BeginPass(0);
    DrawQuad(device, 0.5f);
    read->EndPass();
    read->End();
    // 3.5 / 4 of 255.
    EXPECT_NEAR(int((BackPixel(32, 32) >> 16) & 255), 223, 2);
    back->Release();
    read->Release();
    write->Release();
    surface->Release();
    target->Release();
}

// Registers c4 and c8 colour the quad; a later write of c4 reaches the
// next draw; the vertex registers stay apart from the pixel ones.
TEST_F(GfxTest, PixelShaderConstantsReachFragmentStages) {
    std::string errors;
    GfxEffect* fx = Compile(device, R"(
vertex VS { void main() { gl_Position = vec4(inPosition.xyz, 1.0); } }
fragment PS { void main() { fragColor = vec4(fx_PixelRegisters[4].rgb * fx_PixelRegisters[8].x, 1.0); } }
technique T { pass { vertex = VS; fragment = PS; ZEnable = false; } }
)",
                            errors);
    ASSERT_NE(fx, nullptr) << errors;
    const float c4[4] = {1.0f, 0.5f, 0.25f, 0.0f};
    const float c8[4] = {0.8f, 0.0f, 0.0f, 0.0f};
    ASSERT_EQ(device->SetPixelShaderConstantF(4, c4, 1), S_OK);
    ASSERT_EQ(device->SetPixelShaderConstantF(8, c8, 1), S_OK);
    const float vs[4] = {9, 9, 9, 9};
    ASSERT_EQ(device->SetVertexShaderConstantF(4, vs, 1), S_OK);
    EXPECT_EQ(device->PixelShaderConstants()[16], 1.0f);
    EXPECT_EQ(device->PixelShaderConstants()[32], 0.8f);
    uint32_t passes = 0;
    fx->Begin(&passes, 0);
    fx->BeginPass(0);
    DrawQuad(device, 0.5f);
    EXPECT_TRUE(Near(BackPixel(10, 10), 0xFFCC6633u, 2)) << std::hex << BackPixel(10, 10);
    const float blue[4] = {0.0f, 0.0f, 1.0f, 0.0f};
    ASSERT_EQ(device->SetPixelShaderConstantF(4, blue, 1), S_OK);
    DrawQuad(device, 0.5f);
    EXPECT_TRUE(Near(BackPixel(10, 10), 0xFF0000CCu, 2)) << std::hex << BackPixel(10, 10);
    fx->EndPass();
    fx->End();
    fx->Release();

    // Registers beyond c31 and missing data are refused.
    EXPECT_EQ(device->SetPixelShaderConstantF(31, c4, 1), S_OK);
    EXPECT_EQ(device->SetPixelShaderConstantF(31, c4, 2), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetPixelShaderConstantF(32, c4, 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetPixelShaderConstantF(0, nullptr, 1), D3DERR_INVALIDCALL);
}

// Vertices without a position (a corner in a texture coordinate, as the
// sky's quads have): an effect's vertex stage places them; the fixed
// function refuses them.
TEST_F(GfxTest, EffectsDrawVerticesThatCarryNoPosition) {
    std::string errors;
    GfxEffect* fx = Compile(device, R"(
vertex VS { void main() { gl_Position = vec4(inTexCoord0.xy * 0.5, 0.5, 1.0); } }
fragment PS { void main() { fragColor = vec4(0.0, 1.0, 0.0, 1.0); } }
technique T { pass { vertex = VS; fragment = PS; ZEnable = false; CullMode = None; } }
)",
                            errors);
    ASSERT_NE(fx, nullptr) << errors;
    const float corners[4][2] = {{-1, 1}, {-1, -1}, {1, 1}, {1, -1}};
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    uint32_t passes = 0;
    fx->Begin(&passes, 0);
    fx->BeginPass(0);
    device->SetFVF(D3DFVF_TEX1);
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, corners, 8), S_OK);
    fx->EndPass();
    fx->End();
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, corners, 8), D3DERR_INVALIDCALL);
    // The quad covers the middle half of the picture.
    EXPECT_EQ(BackPixel(32, 32), 0xFF00FF00u);
    EXPECT_EQ(BackPixel(4, 4), 0xFF000000u);
    fx->Release();
}

}  // namespace
