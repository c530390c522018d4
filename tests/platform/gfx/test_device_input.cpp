// Vertex input, indices, state counting, faults and odd input.

#include <thread>

#include "GfxTestUtil.h"

using namespace gfxtest;

// Checks the device's handling of vertex layouts, indices, resources, render states and calls it
// must refuse, mostly through return codes and counters, with pixels read back where a draw must
// show. The first two tests call plain conversion functions and need no device. The others run on
// the GfxTest fixture, which gives each test a fresh 64x64 memory window and a device with
// lighting off. A test sets states, clears, draws and then reads the back buffer. Buffers and
// textures are unbound before their last release, because the tests expect a reference count of 0
// there.
TEST(GfxFormats, FvfCodesBecomeDeclarations) {
    struct Case {
        uint32_t fvf;
        uint32_t stride;
        size_t elements;
    } cases[] = {
        {D3DFVF_XYZ, 12, 1},
        {D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, 32, 3},
        {D3DFVF_XYZRHW | D3DFVF_TEX1, 24, 2},
        {D3DFVF_XYZ | D3DFVF_DIFFUSE, 16, 2},
        {D3DFVF_TEX3, 24, 3},
        {D3DFVF_XYZB4 | D3DFVF_LASTBETA_UBYTE4 | D3DFVF_NORMAL | D3DFVF_TEX1, 48, 5},
        {D3DFVF_XYZ | D3DFVF_TEX2 | D3DFVF_TEXCOORDSIZE3(1), 32, 3},
    };
    // The stride is the sum of the parts: position 12 bytes, normal 12, colour 4, a texture set 8
    // unless its size is changed. The blended case is 12 + three float weights 12 + four index
    // bytes 4 + 12 + 8 = 48, in five elements. In the last case set 1 has three floats, so 12 + 8
    // + 12 = 32.
    for (const Case& c : cases) {
        std::vector<GfxVertexElement> e;
        uint32_t stride = 0;
        ASSERT_TRUE(GfxDeclFromFVF(c.fvf, e, stride)) << std::hex << c.fvf;
        EXPECT_EQ(stride, c.stride) << std::hex << c.fvf;
        EXPECT_EQ(e.size(), c.elements) << std::hex << c.fvf;
    }
    std::vector<GfxVertexElement> e;
    uint32_t stride = 0;
    // The texture set count sits in bits 8 to 11, so 0xF00 asks for 15 where Direct3D 9 allows 8.
    EXPECT_FALSE(GfxDeclFromFVF(D3DFVF_XYZ | 0xF00, e, stride));  // 15 texture sets
}

TEST(GfxFormats, DxtBlockDecodesToBgra) {
    // One DXT1 block: colour 0 pure red, colour 1 pure blue, every texel index 0
    // except the last (index 1).
    const uint8_t block[8] = {0x00, 0xF8, 0x1F, 0x00, 0x00, 0x00, 0x00, 0x40};
    // Colours are stored low byte first: 00 F8 is 0xF800, red in 5:6:5, and 1F 00 is 0x001F, blue.
    // Each texel then takes two index bits from the lowest up, so the top bits of the last byte,
    // 0x40, give texel 15 index 1. Colour 0 is the larger value, which selects the opaque mode,
    // hence alpha 255.
    uint8_t out[4 * 4 * 4];
    GfxDecodeDXT(D3DFMT_DXT1, block, 4, 4, out);
    EXPECT_EQ(out[2], 255);  // red
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[3], 255);
    EXPECT_EQ(out[15 * 4 + 0], 255);  // texel 15: index 1 = blue
    EXPECT_EQ(out[15 * 4 + 2], 0);
    // Texel 14 is still red, so the index bits are read in the right order.
    EXPECT_EQ(out[14 * 4 + 0], 0);
    uint8_t odd[3 * 2 * 4];
    GfxDecodeDXT(D3DFMT_DXT1, block, 3, 2, odd);  // smaller than a block: no overrun
    EXPECT_EQ(odd[2], 255);
    // Compressed sizes count 4x4 blocks, rounded up: 9 texels need 3 blocks, at 16 bytes each for
    // DXT5 that is 48 bytes a row, and 9 rows make 3 block rows. Uncompressed it is 9 * 4 = 36,
    // and an unknown format gives 0.
    EXPECT_EQ(GfxFormatPitch(D3DFMT_DXT5, 9), 48u);
    EXPECT_EQ(GfxFormatRows(D3DFMT_DXT1, 9), 3u);
    EXPECT_EQ(GfxFormatPitch(D3DFMT_A8R8G8B8, 9), 36u);
    EXPECT_EQ(GfxFormatPitch(12345, 9), 0u);
}

TEST_F(GfxTest, IndexedDrawsWith16And32BitIndicesAndTwoStreams) {
    // Positions in stream 0, colours in stream 1.
    const GfxVertexElement elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                         {1, 0, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                                         GFX_DECL_END()};
    GfxVertexDeclaration* decl = nullptr;
    ASSERT_EQ(device->CreateVertexDeclaration(elements, &decl), S_OK);
    uint32_t count = 0;
    ASSERT_EQ(decl->GetDeclaration(nullptr, &count), S_OK);
    // The count includes the end marker: two elements and GFX_DECL_END.
    EXPECT_EQ(count, 3u);

    GfxVertexBuffer *pos = nullptr, *col = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(6 * 12, 0, 0, D3DPOOL_MANAGED, &pos, nullptr), S_OK);
    ASSERT_EQ(device->CreateVertexBuffer(6 * 4, 0, 0, D3DPOOL_MANAGED, &col, nullptr), S_OK);
    // Two copies of a full-screen quad's corners, the second in green: base vertex 2 picks it.
    const float p[6][3] = {{-1, 1, .5f}, {1, 1, .5f}, {-1, -1, .5f}, {1, -1, .5f}, {-1, 1, .5f}, {1, 1, .5f}};
    const uint32_t c[6] = {0xFFFF0000, 0xFFFF0000, 0xFF00FF00, 0xFF00FF00, 0xFF00FF00, 0xFF00FF00};
    void* d;
    // A lock of offset 0 and size 0 covers the whole buffer.
    pos->Lock(0, 0, &d, 0), std::memcpy(d, p, sizeof(p)), pos->Unlock();
    col->Lock(0, 0, &d, 0), std::memcpy(d, c, sizeof(c)), col->Unlock();
    device->SetVertexDeclaration(decl);
    device->SetStreamSource(0, pos, 0, 12);
    device->SetStreamSource(1, col, 0, 4);
    UntexturedColorStages();
    // Culling must be off: from base vertex 2 the strip runs bottom left, bottom right, top left,
    // which is wound the opposite way to the strip from base 0, so one of the two draws would
    // vanish.
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);

    for (uint32_t format : {D3DFMT_INDEX16, D3DFMT_INDEX32}) {
        const uint32_t size = format == D3DFMT_INDEX16 ? 2 : 4;
        GfxIndexBuffer* ib = nullptr;
        ASSERT_EQ(device->CreateIndexBuffer(4 * size, 0, format, D3DPOOL_MANAGED, &ib, nullptr), S_OK);
        ASSERT_EQ(ib->Lock(0, 0, &d, 0), S_OK);
        // Copies the low 2 or 4 bytes of i, which holds the index on a little-endian machine.
        for (uint32_t i = 0; i < 4; ++i)
            std::memcpy(static_cast<uint8_t*>(d) + i * size, &i, size);
        ib->Unlock();
        device->SetIndices(ib);
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        ASSERT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, 0, 0, 4, 0, 2), S_OK);
        // Top corners red, bottom corners green, blended in between.
        EXPECT_TRUE(Near(BackPixel(5, 0), 0xFFFF0000, 8));
        EXPECT_TRUE(Near(BackPixel(5, 63), 0xFF00FF00, 8));
        // Base vertex 2: vertices 2..5, whose top pair (4, 5) is green.
        ASSERT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, 2, 0, 4, 0, 2), S_OK) << format;
        // This draw lies at the same depth as the one before with no clear between, so it shows
        // only because equal depth passes the test. Row 5 was almost pure red until now.
        EXPECT_TRUE(Near(BackPixel(5, 5), 0xFF00FF00)) << format;
        // An index past the vertex buffer is refused, not drawn.
        const uint32_t bad = 50;
        // Overwrites the fourth index with 50, while the vertex buffer holds vertices 0 to 5.
        ib->Lock(3 * size, size, &d, 0), std::memcpy(d, &bad, size), ib->Unlock();
        EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, 0, 0, 4, 0, 2), D3DERR_INVALIDCALL);
        // A list from index 2 reads slots 2 to 4: slot 3 holds the bad index and slot 4 is past
        // the four in the buffer.
        EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 2, 1), D3DERR_INVALIDCALL);
        // Past the end of the index buffer.
        EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 3, 1), D3DERR_INVALIDCALL);
        // The bound index buffer is referenced by the device, so it is unbound first for the count
        // to reach 0.
        device->SetIndices(nullptr);
        EXPECT_EQ(ib->Release(), 0u);
    }
    // Indexed user-pointer draw with 16-bit indices.
    device->SetVertexDeclaration(nullptr);
    device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    const ColorVertex quad[4] = {{-1, 1, .5f, 0xFF0000FF}, {1, 1, .5f, 0xFF0000FF}, {-1, -1, .5f, 0xFF0000FF},
                                 {1, -1, .5f, 0xFF0000FF}};
    const uint16_t idx[6] = {0, 1, 2, 2, 1, 3};
    ASSERT_EQ(device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, idx, D3DFMT_INDEX16, quad,
                                             sizeof(ColorVertex)), S_OK);
    EXPECT_TRUE(Near(BackPixel(32, 32), 0xFF0000FF));
    // With user memory there is no buffer size to check against; the limit is the vertex count
    // passed, 4, which index 9 exceeds.
    const uint16_t badIdx[3] = {0, 1, 9};
    EXPECT_EQ(device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 1, badIdx, D3DFMT_INDEX16, quad,
                                             sizeof(ColorVertex)), D3DERR_INVALIDCALL);

    device->SetStreamSource(0, nullptr, 0, 0);
    device->SetStreamSource(1, nullptr, 0, 0);
    EXPECT_EQ(pos->Release(), 0u);
    EXPECT_EQ(col->Release(), 0u);
    EXPECT_EQ(decl->Release(), 0u);
}

TEST_F(GfxTest, BadCallsAreRefused) {
    GfxVertexBuffer* vb = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(48, 0, 0, D3DPOOL_MANAGED, &vb, nullptr), S_OK);
    void* p = nullptr;
    // 40 + 16 = 56 bytes runs past the 48 in the buffer, and the refused lock leaves the pointer
    // null.
    EXPECT_EQ(vb->Lock(40, 16, &p, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(p, nullptr);
    // An offset beyond the end is refused even with size 0, which otherwise means the rest of the
    // buffer.
    EXPECT_EQ(vb->Lock(49, 0, &p, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(vb->Lock(0, 48, &p, 0), S_OK);
    vb->Unlock();
    device->SetFVF(D3DFVF_XYZ);
    device->SetStreamSource(0, vb, 0, 12);
    // The buffer was never filled, so only the return code matters here: 48 bytes at stride 12 are
    // four vertices, enough for 0 to 2.
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), S_OK);
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 2, 1), D3DERR_INVALIDCALL);  // vertices 2..4 of 4
    EXPECT_EQ(device->DrawPrimitive(99, 0, 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 0, 1), D3DERR_INVALIDCALL);  // no indices
    device->SetStreamSource(0, nullptr, 0, 0);
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL);  // no stream
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, nullptr, 12), D3DERR_INVALIDCALL);
    EXPECT_EQ(vb->Release(), 0u);

    GfxTexture* t = nullptr;
    EXPECT_EQ(device->CreateTexture(0, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->CreateTexture(4, 4, 1, 0, 9999, D3DPOOL_MANAGED, &t, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(t, nullptr);
    // Zero levels asks for the full mip chain, so the valid levels are 0 to 3 and the lock of
    // level 4 below is refused.
    ASSERT_EQ(device->CreateTexture(8, 8, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), S_OK);
    EXPECT_EQ(t->GetLevelCount(), 4u);  // 8, 4, 2, 1
    GfxLockedRect lr{};
    const GfxRect outside = {0, 0, 9, 8};
    EXPECT_EQ(t->LockRect(0, &lr, &outside, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(t->LockRect(4, &lr, nullptr, 0), D3DERR_INVALIDCALL);
    GfxSurface* level = nullptr;
    ASSERT_EQ(t->GetSurfaceLevel(1, &level), S_OK);
    EXPECT_EQ(device->SetRenderTarget(0, level), D3DERR_INVALIDCALL);  // not a render target
    level->Release();
    EXPECT_EQ(t->Release(), 0u);

    // Present works outside a scene. Scenes do not nest, and an EndScene needs an open BeginScene.
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), S_OK);
    ASSERT_EQ(device->BeginScene(), S_OK);
    EXPECT_EQ(device->BeginScene(), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_INVALIDCALL);  // inside a scene
    EXPECT_EQ(device->EndScene(), S_OK);
    EXPECT_EQ(device->EndScene(), D3DERR_INVALIDCALL);
    // 300 is above the highest Direct3D 9 render state number, 209.
    EXPECT_EQ(device->SetRenderState(300, 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->TestCooperativeLevel(), S_OK);
}

TEST_F(GfxTest, RepeatedStatesNeverReachGL) {
    UntexturedColorStages();
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    // This draw applies the pending states and builds the program before the counters are reset,
    // so the loop below measures repeats alone.
    DrawScreenRect(0, 0, 8, 8, 0.5f, 0xFFFFFFFF);
    device->ResetCounters();
    for (int i = 0; i < 10; ++i) {
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
        DrawScreenRect(0, 0, 8, 8, 0.5f, 0xFFFFFFFF);
    }
    // Two calls in each of ten rounds are counted as made, though none changes a value: cull mode
    // CCW is already the default.
    EXPECT_EQ(device->Counters().setRenderStateCalls, 20u);
    EXPECT_EQ(device->Counters().glStateCalls, 0u);
    EXPECT_EQ(device->Counters().drawCalls, 10u);
    EXPECT_EQ(device->Counters().programsBuilt, 0u);
    // A real change reaches GL exactly once.
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    DrawScreenRect(0, 0, 8, 8, 0.5f, 0xFFFFFFFF);
    DrawScreenRect(0, 0, 8, 8, 0.5f, 0xFFFFFFFF);
    // Still counted from the reset above: the loop added 0, the first draw after the change adds 1
    // and the second adds nothing.
    EXPECT_EQ(device->Counters().glStateCalls, 1u);
}

TEST_F(GfxTest, LinearFogTowardsTheFogColour) {
    // 1.5708 is about pi / 2, so the projection scale is 1 / tan(pi / 4) = 1 and the view at depth
    // z spans -z to z in both directions.
    const GfxMatrix world = Identity(), view = Identity(), proj = Perspective(1.5708f, 1.0f, 1.0f, 100.0f);
    device->SetTransform(D3DTS_WORLD, &world);
    device->SetTransform(D3DTS_VIEW, &view);
    device->SetTransform(D3DTS_PROJECTION, &proj);
    UntexturedColorStages();
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_FOGENABLE, 1);
    device->SetRenderState(D3DRS_FOGCOLOR, 0xFF00FF00);
    const float start = 10.0f, end = 30.0f;
    uint32_t bits;
    // Render states are 32-bit integers, so a float is passed as its bit pattern; a cast would
    // turn 10.0f into the integer 10.
    std::memcpy(&bits, &start, 4);
    device->SetRenderState(D3DRS_FOGSTART, bits);
    std::memcpy(&bits, &end, 4);
    device->SetRenderState(D3DRS_FOGEND, bits);
    device->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
    device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    struct Case {
        float z;
        int green;  // expected green channel
    } cases[] = {{5, 0}, {20, 128}, {40, 255}};
    // The share of the vertex colour is (end - z) / (end - start), held to 0..1. At z 20 it is 10
    // / 20 = 0.5, giving green 128; at z 5 it is 1.5, held to 1, so no fog; at z 40 it is -0.5,
    // held to 0, so all fog.
    for (const Case& c : cases) {
        // Depth must be cleared in each round, as every quad lies farther away than the last and
        // would fail the depth test.
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        const float s = c.z;  // a quad filling the view at depth z
        const ColorVertex q[4] = {{-s, s, c.z, 0xFFFF0000}, {s, s, c.z, 0xFFFF0000}, {-s, -s, c.z, 0xFFFF0000},
                                  {s, -s, c.z, 0xFFFF0000}};
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(ColorVertex)), S_OK);
        const uint32_t px = BackPixel(32, 32);
        EXPECT_NEAR(int((px >> 8) & 0xFF), c.green, 3) << "z " << c.z;
        EXPECT_NEAR(int((px >> 16) & 0xFF), 255 - c.green, 3) << "z " << c.z;
    }
}

TEST_F(GfxTest, ResetResizesTheBackBufferAndKeepsStates) {
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    window->Resize(32, 16);
    // Width and height stay 0, so Reset takes them from the resized window and writes them back
    // into pp.
    GfxPresentParams pp{};
    pp.hDeviceWindow = window.get();
    pp.Windowed = 1;
    pp.EnableAutoDepthStencil = 1;
    pp.AutoDepthStencilFormat = D3DFMT_D24S8;
    ASSERT_EQ(device->Reset(&pp), S_OK);
    EXPECT_EQ(pp.BackBufferWidth, 32u);
    EXPECT_EQ(pp.BackBufferHeight, 16u);
    uint32_t cull = 0;
    device->GetRenderState(D3DRS_CULLMODE, &cull);
    // The state survives the reset, unlike in Direct3D 9 itself, where Reset restores defaults.
    // NONE differs from the default CCW, so a lost state would show.
    EXPECT_EQ(cull, uint32_t(D3DCULL_NONE));
    GfxViewport vp{};
    device->GetViewport(&vp);
    EXPECT_EQ(vp.Width, 32u);
    EXPECT_EQ(vp.Height, 16u);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFABCDEF, 1.0f, 0), S_OK);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), S_OK);
    // The last pixel of the new size shows that the clear and the present cover the whole window.
    EXPECT_TRUE(Near(window->Pixel(31, 15), 0xFFABCDEF));
}

TEST_F(GfxTest, StretchRectAndOcclusionQuery) {
    UntexturedColorStages();
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    DrawScreenRect(0, 0, 32, 32, 0.5f, 0xFFFF0000);  // top-left quarter
    GfxTexture* small = nullptr;
    ASSERT_EQ(device->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &small,
                                    nullptr), S_OK);
    GfxSurface *back = nullptr, *dst = nullptr;
    device->GetRenderTarget(0, &back);
    small->GetSurfaceLevel(0, &dst);
    const GfxRect src = {0, 0, 32, 64};  // left half, squeezed into 16x16
    // The 32x64 source shrinks by 2 across and 4 down, so its 32 red rows land in rows 0 to 7.
    // Rows 2 and 13 are read below, well away from row 8, where linear filtering may blend.
    ASSERT_EQ(device->StretchRect(back, &src, dst, nullptr, D3DTEXF_LINEAR), S_OK);
    std::vector<uint32_t> px;
    ASSERT_EQ(device->ReadPixels(dst, px), S_OK);
    EXPECT_TRUE(Near(px[2 * 16 + 8], 0xFFFF0000));
    EXPECT_TRUE(Near(px[13 * 16 + 8], 0xFF000000));
    // Both surfaces came with a reference of their own; dst goes before the texture, whose count
    // must then reach 0.
    dst->Release();
    back->Release();
    EXPECT_EQ(small->Release(), 0u);

    GfxQuery* q = nullptr;
    ASSERT_EQ(device->CreateQuery(D3DQUERYTYPE_OCCLUSION, &q), S_OK);
    ASSERT_EQ(q->Issue(D3DISSUE_BEGIN), S_OK);
    // Depth 0.1 is nearer than anything drawn so far, so all 10 * 10 = 100 pixels pass and are
    // counted.
    DrawScreenRect(0, 0, 10, 10, 0.1f, 0xFFFFFFFF);
    ASSERT_EQ(q->Issue(D3DISSUE_END), S_OK);
    uint32_t visible = 0;
    HRESULT hr;
    // S_FALSE means the result is not ready yet. The flush flag sends the queued commands on, so
    // the wait can end.
    while ((hr = q->GetData(&visible, 4, D3DGETDATA_FLUSH)) == S_FALSE)
        std::this_thread::yield();
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(visible, 100u);
    EXPECT_EQ(q->Release(), 0u);
}
