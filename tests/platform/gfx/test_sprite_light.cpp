// Pixel tests of the sprite and of fixed-function light 0.

#include <cmath>

#include "GfxTestUtil.h"
#include "platform/gfx/GfxSprite.h"

using namespace gfxtest;

namespace {

// A 4 x 4 texture: left half red, right half green, top row of the left half
// half transparent blue.
GfxTexture* MakeQuadrantTexture(GfxDevice* device) {
    GfxTexture* t = nullptr;
    EXPECT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), S_OK);
    GfxLockedRect lr{};
    EXPECT_EQ(t->LockRect(0, &lr, nullptr, 0), S_OK);
    for (int y = 0; y < 4; ++y) {
        uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch);
        for (int x = 0; x < 4; ++x)
            row[x] = x < 2 ? (y == 0 ? 0x800000FFu : 0xFFFF0000u) : 0xFF00FF00u;
    }
    t->UnlockRect(0);
    return t;
}

GfxMatrix Scaling(float x, float y, float z) {
    GfxMatrix m = kGfxIdentityMatrix;
    m.m[0] = x;
    m.m[5] = y;
    m.m[10] = z;
    return m;
}

}  // namespace

// The preview's use: the texture's texels about its centre, scaled by the
// world transform onto the whole target, top row at the top.
TEST_F(GfxTest, SpriteDrawsTextureAboutItsCentreThroughTheTransforms) {
    GfxTexture* tex = MakeQuadrantTexture(device);
    GfxSprite* sprite = nullptr;
    ASSERT_EQ(GfxCreateSprite(device, &sprite), S_OK);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    ASSERT_EQ(device->BeginScene(), S_OK);
    ASSERT_EQ(sprite->Begin(D3DXSPRITE_ALPHABLEND), S_OK);
    // 4 texels onto 64 pixels: world scales by 64 / 4 = 16 (y flipped), view
    // and projection by 1/32 between them, so the picture fills clip space.
    const GfxMatrix world = Scaling(16.0f, -16.0f, 1.0f), vp = Scaling(1.0f / 32.0f, 1.0f / 32.0f, 1.0f);
    device->SetTransform(D3DTS_WORLD, &world);
    device->SetTransform(D3DTS_VIEW, &vp);
    device->SetTransform(D3DTS_PROJECTION, &kGfxIdentityMatrix);
    const GfxRect src{0, 0, 4, 4};
    const GfxSpritePoint centre{2, 2, 0};
    ASSERT_EQ(sprite->Draw(tex, &src, &centre, nullptr, 0xFFFFFFFF), S_OK);
    ASSERT_EQ(sprite->End(), S_OK);
    device->EndScene();

    EXPECT_TRUE(Near(BackPixel(8, 40), 0xFFFF0000)) << std::hex << BackPixel(8, 40);
    EXPECT_TRUE(Near(BackPixel(56, 40), 0xFF00FF00)) << std::hex << BackPixel(56, 40);
    // The half-transparent blue top row, blended over black (colour only:
    // the target keeps whatever alpha the blend gives).
    EXPECT_TRUE(Near(BackPixel(8, 4) & 0xFFFFFF, 0x000080, 6)) << std::hex << BackPixel(8, 4);

    // End put the states back.
    uint32_t v = 0;
    device->GetRenderState(D3DRS_ALPHABLENDENABLE, &v);
    EXPECT_EQ(v, 0u);
    device->GetRenderState(D3DRS_CULLMODE, &v);
    EXPECT_EQ(v, uint32_t(D3DCULL_CCW));
    EXPECT_EQ(sprite->Release(), 0u);
    EXPECT_EQ(tex->Release(), 0u);
}

TEST_F(GfxTest, SpriteRefusesDrawOutsideBeginAndWithoutTexture) {
    GfxSprite* sprite = nullptr;
    ASSERT_EQ(GfxCreateSprite(device, &sprite), S_OK);
    GfxTexture* tex = MakeQuadrantTexture(device);
    EXPECT_EQ(sprite->Draw(tex, nullptr, nullptr, nullptr, 0xFFFFFFFF), D3DERR_INVALIDCALL);
    EXPECT_EQ(sprite->End(), D3DERR_INVALIDCALL);
    ASSERT_EQ(sprite->Begin(0), S_OK);
    EXPECT_EQ(sprite->Begin(0), D3DERR_INVALIDCALL);
    EXPECT_EQ(sprite->Draw(nullptr, nullptr, nullptr, nullptr, 0xFFFFFFFF), D3DERR_INVALIDCALL);
    EXPECT_EQ(sprite->End(), S_OK);
    sprite->Release();
    tex->Release();
}

// A quad facing the viewer (normal towards -z) lit by directional light 0:
// facing the light it shows ambient + diffuse, turned away only the ambient,
// and with lighting off the plain vertex colour.
TEST_F(GfxTest, DirectionalLightZeroLightsByTheAngle) {
    struct LitVertex {
        float x, y, z;
        float nx, ny, nz;
    };
    const LitVertex quad[4] = {{-3, 3, 0, 0, 0, -1}, {3, 3, 0, 0, 0, -1}, {-3, -3, 0, 0, 0, -1}, {3, -3, 0, 0, 0, -1}};
    const GfxMatrix world = Translation(0, 0, 5), proj = Perspective(1.5708f, 1.0f, 1.0f, 100.0f);
    device->SetTransform(D3DTS_WORLD, &world);
    device->SetTransform(D3DTS_VIEW, &kGfxIdentityMatrix);
    device->SetTransform(D3DTS_PROJECTION, &proj);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    UntexturedColorStages();

    GfxLight light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    light.Ambient = {0.25f, 0.25f, 0.25f, 1.0f};
    const GfxMaterial red{{1, 0, 0, 1}, {1, 1, 1, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}, 0};
    ASSERT_EQ(device->SetMaterial(&red), S_OK);

    struct Case {
        const char* what;
        int lighting;
        float dir[3];
        uint32_t expected;
    } cases[] = {
        {"head on", 1, {0, 0, 1}, 0xFFFF4040},  // 0.25 ambient + red diffuse
        {"sixty degrees", 1, {0, std::sin(1.0472f), std::cos(1.0472f)}, 0xFFBF4040},
        {"from behind", 1, {0, 0, -1}, 0xFF404040},
        {"lighting off", 0, {0, 0, 1}, 0xFFFFFFFF},  // no vertex colour: white
    };
    for (const Case& c : cases) {
        light.Direction[0] = c.dir[0];
        light.Direction[1] = c.dir[1];
        light.Direction[2] = c.dir[2];
        ASSERT_EQ(device->SetLight(0, &light), S_OK);
        ASSERT_EQ(device->LightEnable(0, 1), S_OK);
        device->SetRenderState(D3DRS_LIGHTING, c.lighting);
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        device->BeginScene();
        device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(LitVertex)), S_OK);
        device->EndScene();
        EXPECT_TRUE(Near(BackPixel(32, 32), c.expected, 4)) << c.what << ": " << std::hex << BackPixel(32, 32);
    }
    GfxLight back{};
    ASSERT_EQ(device->GetLight(0, &back), S_OK);
    EXPECT_FLOAT_EQ(back.Ambient.r, 0.25f);
    EXPECT_EQ(device->SetLight(8, &light), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->LightEnable(9, 1), D3DERR_INVALIDCALL);
}

// A vertex colour is the diffuse material while the material source says so.
TEST_F(GfxTest, LitVertexColourIsTheDiffuseMaterial) {
    struct LitColorVertex {
        float x, y, z;
        float nx, ny, nz;
        uint32_t color;
    };
    const uint32_t blue = 0xFF0000FF;
    const LitColorVertex quad[4] = {{-3, 3, 0, 0, 0, -1, blue}, {3, 3, 0, 0, 0, -1, blue},
                                    {-3, -3, 0, 0, 0, -1, blue}, {3, -3, 0, 0, 0, -1, blue}};
    const GfxMatrix world = Translation(0, 0, 5), proj = Perspective(1.5708f, 1.0f, 1.0f, 100.0f);
    device->SetTransform(D3DTS_WORLD, &world);
    device->SetTransform(D3DTS_PROJECTION, &proj);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_LIGHTING, 1);
    UntexturedColorStages();
    GfxLight light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1, 1, 1, 1};
    light.Direction[2] = 1.0f;
    device->SetLight(0, &light);
    device->LightEnable(0, 1);
    const GfxMaterial noAmbient{{1, 1, 1, 1}, {0, 0, 0, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}, 0};
    device->SetMaterial(&noAmbient);
    for (uint32_t source : {uint32_t(D3DMCS_COLOR1), uint32_t(D3DMCS_MATERIAL)}) {
        device->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, source);
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        device->BeginScene();
        device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(LitColorVertex)), S_OK);
        device->EndScene();
        const uint32_t expected = source == D3DMCS_COLOR1 ? blue : 0xFFFFFFFF;
        EXPECT_TRUE(Near(BackPixel(32, 32), expected, 4)) << source << ": " << std::hex << BackPixel(32, 32);
    }
}
