// Pixel tests of the device on the machine's EGL (llvmpipe in CI).

#include <thread>

#include "GfxTestUtil.h"

using namespace gfxtest;

TEST_F(GfxTest, ClearAndReadBack) {
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF336699, 1.0f, 0), S_OK);
    EXPECT_TRUE(Near(BackPixel(0, 0), 0xFF336699));
    EXPECT_TRUE(Near(BackPixel(kSize - 1, kSize - 1), 0xFF336699));

    // The engine's own read-back path: into a texture in system memory.
    GfxTexture* copy = nullptr;
    ASSERT_EQ(device->CreateTexture(kSize, kSize, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr), S_OK);
    GfxSurface *back = nullptr, *dst = nullptr;
    ASSERT_EQ(device->GetRenderTarget(0, &back), S_OK);
    ASSERT_EQ(copy->GetSurfaceLevel(0, &dst), S_OK);
    ASSERT_EQ(device->GetRenderTargetData(back, dst), S_OK);
    GfxLockedRect lr{};
    ASSERT_EQ(copy->LockRect(0, &lr, nullptr, D3DLOCK_READONLY), S_OK);
    const uint8_t* p = static_cast<const uint8_t*>(lr.pBits);
    EXPECT_EQ(p[0], 0x99);  // B, G, R, A in memory
    EXPECT_EQ(p[1], 0x66);
    EXPECT_EQ(p[2], 0x33);
    copy->UnlockRect(0);
    dst->Release();
    back->Release();
    EXPECT_EQ(copy->Release(), 0u);
}

TEST_F(GfxTest, ClearIsBoundedByViewport) {
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    const GfxViewport vp = {0, 0, 32, 16, 0.0f, 1.0f};
    device->SetViewport(&vp);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFFFFFF, 1.0f, 0);
    EXPECT_TRUE(Near(BackPixel(31, 15), 0xFFFFFFFF));
    EXPECT_TRUE(Near(BackPixel(32, 15), 0xFF000000));
    EXPECT_TRUE(Near(BackPixel(31, 16), 0xFF000000));  // the top rows are the viewport's
}

TEST_F(GfxTest, TransformedTriangleIsUprightAndCulledByWinding) {
    const GfxMatrix world = Translation(0, 0, 5), view = Identity(), proj = Perspective(1.5708f, 1.0f, 1.0f, 100.0f);
    device->SetTransform(D3DTS_WORLD, &world);
    device->SetTransform(D3DTS_VIEW, &view);
    device->SetTransform(D3DTS_PROJECTION, &proj);
    UntexturedColorStages();
    device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    // Clockwise as seen on the screen: front-facing under the default cull mode.
    const ColorVertex tri[3] = {{0, 4, 0, 0xFFFF0000}, {4, -3, 0, 0xFFFF0000}, {-4, -3, 0, 0xFFFF0000}};

    struct Case {
        uint32_t cull;
        bool visible;
    } cases[] = {{D3DCULL_CCW, true}, {D3DCULL_CW, false}, {D3DCULL_NONE, true}};
    for (const Case& c : cases) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        device->SetRenderState(D3DRS_CULLMODE, c.cull);
        ASSERT_EQ(device->BeginScene(), S_OK);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(ColorVertex)), S_OK);
        ASSERT_EQ(device->EndScene(), S_OK);
        const auto px = BackPixels();
        // The apex points up (+y): it must be in the top rows.
        EXPECT_EQ(Near(px[size_t(12) * kSize + 32], 0xFFFF0000), c.visible) << "cull " << c.cull;
        EXPECT_EQ(Near(px[size_t(40) * kSize + 32], 0xFFFF0000), c.visible) << "cull " << c.cull;
        EXPECT_TRUE(Near(px[size_t(2) * kSize + 2], 0xFF000000));
        EXPECT_TRUE(Near(px[size_t(58) * kSize + 32], 0xFF000000)) << "below the base stays empty";
    }
}

TEST_F(GfxTest, TexturedQuadModulatesDiffuse) {
    GfxTexture* tex = nullptr;
    ASSERT_EQ(device->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), S_OK);
    GfxLockedRect lr{};
    ASSERT_EQ(tex->LockRect(0, &lr, nullptr, 0), S_OK);
    const uint32_t texels[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};  // top row red, green
    for (int y = 0; y < 2; ++y)
        std::memcpy(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch, &texels[y * 2], 8);
    tex->UnlockRect(0);

    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    device->SetTexture(0, tex);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    DrawScreenRect(0, 0, kSize, kSize, 0.5f, 0xFF808080);
    const auto px = BackPixels();
    EXPECT_TRUE(Near(px[size_t(10) * kSize + 10], 0xFF800000));
    EXPECT_TRUE(Near(px[size_t(10) * kSize + 50], 0xFF008000));
    EXPECT_TRUE(Near(px[size_t(50) * kSize + 10], 0xFF000080));
    EXPECT_TRUE(Near(px[size_t(50) * kSize + 50], 0xFF808080));

    // Texture factor through stage 0 instead of the vertex colour.
    device->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF00FFFF);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
    DrawScreenRect(0, 0, kSize, kSize, 0.5f, 0xFF808080);
    EXPECT_TRUE(Near(BackPixel(50, 50), 0xFF00FFFF));
    EXPECT_TRUE(Near(BackPixel(10, 10), 0xFF000000));

    // Released while still bound: the device keeps it alive until unbound.
    EXPECT_EQ(tex->Release(), 1u);
    device->SetTexture(0, nullptr);
}

// A write into part of a texture sends only that part to the device again
// (the rectangle holding the parts written since the last draw); the texels
// around it keep what they showed; a write of unknown extent sends the
// whole level.
TEST_F(GfxTest, PartialTextureWritesUploadOnlyTheirTexels) {
    GfxTexture* tex = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), S_OK);
    auto fill = [&](const GfxRect* rect, uint32_t colour) {
        GfxLockedRect lr{};
        ASSERT_EQ(tex->LockRect(0, &lr, rect, 0), S_OK);
        const GfxRect r = rect ? *rect : GfxRect{0, 0, 4, 4};
        for (int y = 0; y < r.bottom - r.top; ++y)
            for (int x = 0; x < r.right - r.left; ++x)
                std::memcpy(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch + x * 4, &colour, 4);
        tex->UnlockRect(0);
    };
    device->SetTexture(0, tex);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    // Draws the texture over the target and returns the bytes it uploaded.
    auto draw = [&] {
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        const uint64_t before = device->Counters().uploadBytes;
        DrawScreenRect(0, 0, kSize, kSize, 0.5f, 0xFFFFFFFF);
        return device->Counters().uploadBytes - before;
    };
    const int cell = kSize / 4;
    auto texel = [&](int x, int y) { return BackPixel(x * cell + cell / 2, y * cell + cell / 2); };

    fill(nullptr, 0xFF0000FF);
    EXPECT_EQ(draw(), 64u);
    const GfxRect a{1, 2, 3, 3}, b{2, 0, 3, 1};
    fill(&a, 0xFFFF0000);
    EXPECT_EQ(draw(), 8u);
    EXPECT_TRUE(Near(texel(1, 2), 0xFFFF0000));
    EXPECT_TRUE(Near(texel(2, 2), 0xFFFF0000));
    EXPECT_TRUE(Near(texel(0, 2), 0xFF0000FF));
    EXPECT_TRUE(Near(texel(3, 2), 0xFF0000FF));
    EXPECT_TRUE(Near(texel(1, 1), 0xFF0000FF));
    EXPECT_TRUE(Near(texel(1, 3), 0xFF0000FF));
    // Two writes before a draw: the rectangle holding both, three rows of one.
    fill(&a, 0xFF00FF00);
    fill(&b, 0xFF00FF00);
    EXPECT_EQ(draw(), 3u * 2u * 4u);
    EXPECT_TRUE(Near(texel(2, 0), 0xFF00FF00));
    EXPECT_TRUE(Near(texel(1, 2), 0xFF00FF00));
    EXPECT_TRUE(Near(texel(1, 0), 0xFF0000FF));
    EXPECT_TRUE(Near(texel(2, 1), 0xFF0000FF));
    // A read-only lock sends nothing; a whole-level lock everything.
    GfxLockedRect lr{};
    ASSERT_EQ(tex->LockRect(0, &lr, &a, D3DLOCK_READONLY), S_OK);
    tex->UnlockRect(0);
    EXPECT_EQ(draw(), 0u);
    fill(nullptr, 0xFFFFFFFF);
    EXPECT_EQ(draw(), 64u);
    EXPECT_TRUE(Near(texel(1, 2), 0xFFFFFFFF));
    // An unlock with no lock open: what it wrote is unknown, so everything.
    tex->UnlockRect(0);
    EXPECT_EQ(draw(), 64u);
    device->SetTexture(0, nullptr);
    EXPECT_EQ(tex->Release(), 0u);
}

TEST_F(GfxTest, AlphaTestAndBlend) {
    UntexturedColorStages();
    device->SetRenderState(D3DRS_ZENABLE, 0);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
    device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    device->SetRenderState(D3DRS_ALPHAREF, 0x80);
    DrawScreenRect(0, 0, 32, kSize, 0.5f, 0x40FF0000);   // rejected by the test
    DrawScreenRect(32, 0, 64, kSize, 0.5f, 0x80FF0000);  // passes (equal)
    EXPECT_TRUE(Near(BackPixel(10, 10), 0xFF0000FF));
    // The back buffer keeps the alpha the passing pixel wrote.
    EXPECT_TRUE(Near(BackPixel(40, 10), 0x80FF0000, 3)) << std::hex << BackPixel(40, 10);

    device->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    DrawScreenRect(0, 0, kSize, kSize, 0.5f, 0x80FF0000);
    const uint32_t c = BackPixel(20, 20);
    EXPECT_NEAR(int((c >> 16) & 0xFF), 128, 3);
    EXPECT_NEAR(int(c & 0xFF), 127, 3);
}

TEST_F(GfxTest, DepthTestKeepsTheNearerTriangle) {
    UntexturedColorStages();
    struct Case {
        uint32_t func;
        uint32_t expected;
    } cases[] = {{D3DCMP_LESSEQUAL, 0xFFFF0000}, {D3DCMP_ALWAYS, 0xFF00FF00}, {D3DCMP_GREATER, 0xFF00FF00}};
    for (const Case& c : cases) {
        device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        DrawScreenRect(0, 0, 48, 48, 0.2f, 0xFFFF0000);  // near
        device->SetRenderState(D3DRS_ZFUNC, c.func);
        DrawScreenRect(16, 16, 64, 64, 0.8f, 0xFF00FF00);  // far, overlapping
        EXPECT_TRUE(Near(BackPixel(30, 30), c.expected)) << "zfunc " << c.func;
        EXPECT_TRUE(Near(BackPixel(60, 60), c.func == D3DCMP_GREATER ? 0xFF000000 : 0xFF00FF00));
        EXPECT_TRUE(Near(BackPixel(5, 5), 0xFFFF0000));
    }
    // Depth writes off: the far one no longer protects what is behind it.
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    device->SetRenderState(D3DRS_ZWRITEENABLE, 0);
    DrawScreenRect(0, 0, 64, 64, 0.2f, 0xFFFF0000);
    device->SetRenderState(D3DRS_ZWRITEENABLE, 1);
    DrawScreenRect(0, 0, 64, 64, 0.8f, 0xFF00FF00);
    EXPECT_TRUE(Near(BackPixel(30, 30), 0xFF00FF00));
}

// A clear of depth alone keeps what the stencil holds, whether a draw or a
// clear put it there (the device clears a stencil nobody wrote along with
// the depth, which must not reach one that was written).
TEST_F(GfxTest, DepthOnlyClearKeepsTheStencil) {
    UntexturedColorStages();
    device->SetRenderState(D3DRS_ZENABLE, 0);
    auto stencil = [&](uint32_t func, uint32_t ref, uint32_t pass) {
        device->SetRenderState(D3DRS_STENCILENABLE, 1);
        device->SetRenderState(D3DRS_STENCILFUNC, func);
        device->SetRenderState(D3DRS_STENCILREF, ref);
        device->SetRenderState(D3DRS_STENCILPASS, pass);
    };
    // The stencil starts cleared; depth-only clears on a fresh stencil.
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF000000, 1.0f, 0);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    stencil(D3DCMP_EQUAL, 0, D3DSTENCILOP_KEEP);
    DrawScreenRect(0, 0, kSize, kSize, 0.5f, 0xFF00FF00);
    EXPECT_TRUE(Near(BackPixel(40, 10), 0xFF00FF00)) << "a stencil cleared to 0 reads 0";

    // A draw writes 1 into the left half; a depth-only clear keeps it.
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    stencil(D3DCMP_ALWAYS, 1, D3DSTENCILOP_REPLACE);
    DrawScreenRect(0, 0, 32, kSize, 0.5f, 0xFFFF0000);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    stencil(D3DCMP_EQUAL, 1, D3DSTENCILOP_KEEP);
    DrawScreenRect(0, 0, kSize, kSize, 0.5f, 0xFF00FF00);
    EXPECT_TRUE(Near(BackPixel(10, 10), 0xFF00FF00)) << "the drawn stencil was lost";
    EXPECT_TRUE(Near(BackPixel(50, 10), 0xFF000000));

    // On a second surface, a stencil cleared to 5 survives depth-only clears.
    GfxTexture* colour = nullptr;
    GfxSurface* target = nullptr;
    GfxSurface* depth = nullptr;
    ASSERT_EQ(device->CreateTexture(kSize, kSize, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                    &colour, nullptr),
              S_OK);
    ASSERT_EQ(colour->GetSurfaceLevel(0, &target), S_OK);
    ASSERT_EQ(device->CreateDepthStencilSurface(kSize, kSize, D3DFMT_D24S8, 0, 0, 1, &depth, nullptr), S_OK);
    GfxSurface *back = nullptr, *backDepth = nullptr;
    ASSERT_EQ(device->GetRenderTarget(0, &back), S_OK);
    ASSERT_EQ(device->GetDepthStencilSurface(&backDepth), S_OK);
    ASSERT_EQ(device->SetRenderTarget(0, target), S_OK);
    ASSERT_EQ(device->SetDepthStencilSurface(depth), S_OK);
    device->SetRenderState(D3DRS_STENCILENABLE, 0);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF000000, 1.0f, 5);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    stencil(D3DCMP_EQUAL, 5, D3DSTENCILOP_KEEP);
    DrawScreenRect(0, 0, kSize, kSize, 0.5f, 0xFF00FF00);
    std::vector<uint32_t> px;
    ASSERT_EQ(device->ReadPixels(target, px), S_OK);
    EXPECT_TRUE(Near(px[size_t(20) * kSize + 20], 0xFF00FF00)) << "the cleared stencil was lost";
    device->SetRenderState(D3DRS_STENCILENABLE, 0);
    ASSERT_EQ(device->SetRenderTarget(0, back), S_OK);
    ASSERT_EQ(device->SetDepthStencilSurface(backDepth), S_OK);
    back->Release();
    backDepth->Release();
    depth->Release();
    target->Release();
    EXPECT_EQ(colour->Release(), 0u);
}

TEST_F(GfxTest, RenderTargetSharesBackBufferDepth) {
    UntexturedColorStages();
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    DrawScreenRect(0, 0, 32, 64, 0.3f, 0xFFFF0000);  // fills depth on the left half

    GfxTexture* rt = nullptr;
    ASSERT_EQ(device->CreateTexture(kSize, kSize, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &rt,
                                    nullptr), S_OK);
    GfxSurface *rtSurface = nullptr, *back = nullptr;
    ASSERT_EQ(rt->GetSurfaceLevel(0, &rtSurface), S_OK);
    ASSERT_EQ(device->GetRenderTarget(0, &back), S_OK);
    ASSERT_EQ(device->SetRenderTarget(0, rtSurface), S_OK);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF202020, 1.0f, 0);  // colour only
    DrawScreenRect(0, 0, 64, 64, 0.6f, 0xFF00FF00);                 // hidden where the depth is nearer

    std::vector<uint32_t> px;
    ASSERT_EQ(device->ReadPixels(rtSurface, px), S_OK);
    EXPECT_TRUE(Near(px[size_t(10) * kSize + 10], 0xFF202020));
    EXPECT_TRUE(Near(px[size_t(10) * kSize + 50], 0xFF00FF00));

    // Sampling the target afterwards shows the same picture, upright.
    ASSERT_EQ(device->SetRenderTarget(0, back), S_OK);
    device->SetTexture(0, rt);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
    DrawScreenRect(0, 0, 64, 64, 0.5f, 0xFFFFFFFF);
    EXPECT_TRUE(Near(BackPixel(10, 10), 0xFF202020));
    EXPECT_TRUE(Near(BackPixel(50, 10), 0xFF00FF00));
    device->SetTexture(0, nullptr);
    back->Release();
    rtSurface->Release();
    EXPECT_EQ(rt->Release(), 0u);
}

TEST_F(GfxTest, ManagedBufferFromAnotherThread) {
    GfxVertexBuffer* vb = nullptr;
    std::thread loader([&] {
        // Created and filled on a thread that never has the GL context.
        ASSERT_EQ(device->CreateVertexBuffer(4 * sizeof(ColorVertex), D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &vb,
                                             nullptr), S_OK);
        void* p = nullptr;
        ASSERT_EQ(vb->Lock(0, 0, &p, 0), S_OK);
        const ColorVertex strip[4] = {{-1, 1, 0.5f, 0xFF00FFFF}, {1, 1, 0.5f, 0xFF00FFFF},
                                      {-1, 0, 0.5f, 0xFF00FFFF}, {1, 0, 0.5f, 0xFF00FFFF}};
        std::memcpy(p, strip, sizeof(strip));
        ASSERT_EQ(vb->Unlock(), S_OK);
    });
    loader.join();
    ASSERT_NE(vb, nullptr);
    UntexturedColorStages();
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    device->SetStreamSource(0, vb, 0, sizeof(ColorVertex));
    ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), S_OK);
    EXPECT_TRUE(Near(BackPixel(32, 10), 0xFF00FFFF));  // upper half of clip space is the top
    EXPECT_TRUE(Near(BackPixel(32, 50), 0xFF000000));

    // A later lock from the loader thread reaches the next draw.
    std::thread([&] {
        ColorVertex* p = nullptr;
        ASSERT_EQ(vb->Lock(0, 0, reinterpret_cast<void**>(&p), 0), S_OK);
        for (int i = 0; i < 4; ++i)
            p[i].color = 0xFFFF00FF;
        vb->Unlock();
    }).join();
    ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), S_OK);
    EXPECT_TRUE(Near(BackPixel(32, 10), 0xFFFF00FF));
    device->SetStreamSource(0, nullptr, 0, 0);
    EXPECT_EQ(vb->Release(), 0u);
}

TEST_F(GfxTest, PresentFillsTheWindowTopRowFirst) {
    UntexturedColorStages();
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF0000FF, 1.0f, 0);
    DrawScreenRect(0, 0, 64, 8, 0.5f, 0xFFFF0000);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(window->PresentCount(), 1);
    EXPECT_TRUE(Near(window->Pixel(0, 0), 0xFFFF0000));
    EXPECT_TRUE(Near(window->Pixel(63, 7), 0xFFFF0000));
    EXPECT_TRUE(Near(window->Pixel(0, 8), 0xFF0000FF));
    EXPECT_TRUE(Near(window->Pixel(63, 63), 0xFF0000FF));
    // Byte order in the window: B, G, R, A.
    const auto bytes = window->CopyPixels();
    EXPECT_EQ(bytes[2], 0xFF);
    EXPECT_EQ(bytes[0], 0x00);
}

TEST_F(GfxTest, DeviceCreatedOnOneThreadDrawsOnAnother) {
    GfxDevice* other = nullptr;
    CMemoryWindow small(16, 16);
    std::thread([&] {
        GfxPresentParams pp{};
        pp.hDeviceWindow = &small;
        pp.Windowed = 1;
        pp.EnableAutoDepthStencil = 1;
        pp.AutoDepthStencilFormat = D3DFMT_D24S8;
        ASSERT_EQ(system->CreateDevice(0, D3DDEVTYPE_HAL, &small, 0x850, &pp, &other), S_OK);
    }).join();
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(other->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF123456, 1.0f, 0), S_OK);
    ASSERT_EQ(other->Present(nullptr, nullptr, nullptr, nullptr), S_OK);
    EXPECT_TRUE(Near(small.Pixel(15, 15), 0xFF123456));
    // This thread holds its context now; another thread is refused until it is handed on.
    HRESULT fromThread = S_OK;
    std::thread([&] { fromThread = other->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0); }).join();
    EXPECT_EQ(fromThread, D3DERR_INVALIDCALL);
    other->ReleaseThreadContext();
    std::thread([&] {
        fromThread = other->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF654321, 1.0f, 0);
        other->ReleaseThreadContext();
    }).join();
    EXPECT_EQ(fromThread, S_OK);
    other->Present(nullptr, nullptr, nullptr, nullptr);
    EXPECT_TRUE(Near(small.Pixel(0, 0), 0xFF654321));
    EXPECT_EQ(other->Release(), 0u);
}
