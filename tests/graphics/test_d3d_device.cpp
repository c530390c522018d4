// The device wrapper and the buffer wrappers over the graphics layer.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "Engine/core/Assert.h"
#include "Engine/core/CmdManager.h"
#include "Engine/core/Options.h"
#include "Engine/core/Signals.h"
#include "Engine/graphics/D3dBuffers.h"
#include "Engine/graphics/D3dDevice.h"
#include "tests/support/RequireGfx.h"

namespace {

// The managers the wrapper talks to exist once for the whole run, as after start-up.
struct Managers {
    // Members are built in the order they are declared, so the signals, console and options exist
    // before CD3d is made.
    CSignalManager signals;
    CCmdManager console;
    VideoOptions video;
    CD3d d3d;
};
Managers& Services() {
    // Built on the first call and never deleted, so the managers outlive every fixture and are not
    // torn down at process exit.
    static Managers* m = new Managers();
    return *m;
}

int gReports = 0;
// Answers each report with ignore, so the code under test runs on and the test can count reports
// afterwards.
int32_t CountReport(const AssertInfo&, void*) {
    ++gReports;
    return kAssertIgnore;
}

struct SignalCounter : CSignalReceiver {
    int count = 0;
    void On(int32_t) { ++count; }
    // The signal manager outlives a counter declared inside a test, so the counter must
    // unsubscribe or the manager would keep a dangling receiver.
    ~SignalCounter() override { CSignalManager::Instance()->Unsubscribe(this); }
};

// Each test gets a new window and device over the shared managers. The device borrows the window,
// so the window must outlive it.
class D3dDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        Services();
        REQUIRE_GFX();
        // The options are shared by the whole run and some tests change them, so every test starts
        // again from 1024 x 768 at 60.
        VideoOptions* v = VideoOptions::Instance();
        v->XRes.Set(1024);
        v->YRes.Set(768);
        v->HZ.Set(60);
        v->FS.Set(0);
        window = std::make_unique<CMemoryWindow>(1024, 768);
        device = std::make_unique<CD3dDevice>();
        ASSERT_EQ(CD3dDevice::Instance(), device.get());
        ASSERT_EQ(device->Init(window.get()), S_OK);
        // Counting starts after Init, so a test sees only the reports it causes itself.
        gReports = 0;
        SetAssertHandler(CountReport, nullptr);
    }
    void TearDown() override {
        SetAssertHandler(nullptr, nullptr);
        // Released here while the window it borrows still exists.
        device.reset();
    }
    GfxDevice* Gfx() { return device->GetDevice(); }

    std::unique_ptr<CMemoryWindow> window;
    std::unique_ptr<CD3dDevice> device;
};

}  // namespace

TEST_F(D3dDeviceTest, InitCreatesTheDeviceAndTheSkinDeclaration) {
    EXPECT_EQ(device->mParams.BackBufferWidth, 1024u);
    EXPECT_EQ(device->mParams.BackBufferHeight, 768u);
    ASSERT_NE(gSkinVertexDecl, nullptr);
    GfxVertexElement e[8];
    // Goes in as the room in the array and comes back as the number of elements written.
    uint32_t n = 8;
    ASSERT_EQ(gSkinVertexDecl->GetDeclaration(e, &n), S_OK);
    EXPECT_EQ(n, 6u);
    EXPECT_EQ(e[2].Type, D3DDECLTYPE_UBYTE4);
    EXPECT_EQ(e[4].Offset, 40);
    // Starts at 1 so that the 0 checked below must have come from the device.
    uint32_t v = 1;
    Gfx()->GetRenderState(D3DRS_LIGHTING, &v);
    EXPECT_EQ(v, 0u);
    EXPECT_TRUE(device->GetWindow()->IsBorrowed());
}

// Runs without the fixture, since it needs no working device. Services() comes first so that there
// is a gD3d to hide; the pointer is put back at the end for the tests that follow.
TEST(D3dDeviceInit, ReportsFailureWithoutAGraphicsSystem) {
    Services();
    CD3d* saved = gD3d;
    gD3d = nullptr;
    CD3dDevice d;
    CMemoryWindow w(8, 8);
    EXPECT_EQ(d.Init(&w), E_FAIL);
    EXPECT_EQ(d.GetDevice(), nullptr);
    // Every later call fails instead of crashing.
    EXPECT_EQ(d.SetRenderState(D3DRS_ZENABLE, 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(d.DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL);
    d.ShowLoadingScreen(String(u"loading.dds"));
    gD3d = saved;
}

// Each case sets the same value twice. Normally the first set reaches the device and the second is
// skipped; with force or bypass both get through. mRenderStateCalls counts requests, so it is 2 in
// every case.
TEST_F(D3dDeviceTest, RenderStateCacheWithForceAndBypass) {
    struct Case {
        bool force;
        int bypass;
        uint64_t reaching;
        int skips;
    } cases[] = {{false, 0, 1, 1}, {true, 0, 2, 0}, {false, 1, 2, 0}};
    uint32_t state = D3DRS_ALPHAREF;
    for (const Case& c : cases) {
        ++state;  // a state not set before: the first set always reaches the device
        device->ResetFrameStats();
        Gfx()->ResetCounters();
        device->mCacheBypass = c.bypass;
        device->SetRenderState(state, 5, c.force);
        device->SetRenderState(state, 5, c.force);
        EXPECT_EQ(Gfx()->Counters().setRenderStateCalls, c.reaching);
        EXPECT_EQ(device->mRenderStateSkips, c.skips);
        EXPECT_EQ(device->mRenderStateCalls, 2);
    }
    device->mCacheBypass = 0;
    // A cached skip never costs GL work either.
    Gfx()->ResetCounters();
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // Together with the set before the loop this makes 101 requests, of which one reaches the
    // device.
    for (int i = 0; i < 100; ++i)
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    EXPECT_EQ(Gfx()->Counters().setRenderStateCalls, 1u);
}

TEST_F(D3dDeviceTest, StreamIndexAndFvfCaches) {
    GfxVertexBuffer* vb = nullptr;
    GfxIndexBuffer* ib = nullptr;
    ASSERT_EQ(Gfx()->CreateVertexBuffer(64, 0, 0, D3DPOOL_MANAGED, &vb, nullptr), S_OK);
    ASSERT_EQ(Gfx()->CreateIndexBuffer(12, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr), S_OK);
    device->ResetFrameStats();
    device->SetStreamSource(0, vb, 0, 16, true);
    device->SetStreamSource(0, vb, 0, 32, true);  // another stride, same buffer: skipped
    EXPECT_EQ(device->mStreamRepeats, 1);
    device->SetIndices(ib, true);
    device->SetIndices(ib, true);
    EXPECT_EQ(device->mIndexRepeats, 1);
    device->SetIndices(ib, false);  // uncached: reaches the device and empties the cache
    // The cache was emptied by the uncached call, so this set is no repeat and the count stays at
    // 1.
    device->SetIndices(ib, true);
    EXPECT_EQ(device->mIndexRepeats, 1);

    uint32_t fvf = 0;
    device->SetFVF(0x112, true);
    // Changes the device behind the cached 0x112. If the cache still held that value, the next
    // cached set would be skipped and the device would stay at 0x102.
    device->SetFVF(0x102, false);
    Gfx()->GetFVF(&fvf);
    EXPECT_EQ(fvf, 0x102u);
    device->SetFVF(0x112, true);  // the cache was emptied, so this reaches the device
    Gfx()->GetFVF(&fvf);
    EXPECT_EQ(fvf, 0x112u);
    // Unbinds both buffers before they are released, so the device is not left with them as its
    // current stream and indices.
    device->SetStreamSource(0, nullptr, 0, 0, false);
    device->SetIndices(nullptr, false);
    vb->Release();
    ib->Release();
}

TEST_F(D3dDeviceTest, DrawStatisticsByPrimitiveType) {
    struct Case {
        uint32_t type;
        int vertices;
    } cases[] = {{D3DPT_POINTLIST, 10}, {D3DPT_LINELIST, 20}, {D3DPT_LINESTRIP, 11}, {D3DPT_TRIANGLELIST, 30},
                 {D3DPT_TRIANGLESTRIP, 12}, {D3DPT_TRIANGLEFAN, 12}, {77, 0}};
    for (const Case& c : cases) {
        device->ResetFrameStats();
        device->DrawPrimitive(c.type, 0, 10);  // no stream is set: the draw fails, the count stays
        EXPECT_EQ(device->mStats[0].calls, 1);
        EXPECT_EQ(device->mStats[0].primitives, 10);
        EXPECT_EQ(device->mStats[0].vertices, c.vertices) << c.type;
        // Indexed draws are counted in the second entry. The vertex figure again follows from the
        // 10 primitives, not from the 4 vertices passed in.
        device->DrawIndexedPrimitive(c.type, 0, 0, 4, 0, 10);
        EXPECT_EQ(device->mStats[1].vertices, c.vertices) << c.type;
    }
}

// The size is cut to what remains after the origin: 1024 - 100 = 924 wide, 768 - 700 = 68 high.
// The request is kept unclamped in mViewportRequest, and the caller's label is kept with it.
TEST_F(D3dDeviceTest, ViewportIsClampedToTheBackBuffer) {
    struct Case {
        GfxViewport in;
        uint32_t width, height;
    } cases[] = {{{100, 0, 2000, 100, 0, 1}, 924, 100},
                 {{0, 700, 50, 100, 0, 1}, 50, 68},
                 {{2000, 0, 10, 10, 0, 1}, 0, 10}};  // origin beyond the buffer: empty, not wrapped
    for (const Case& c : cases) {
        ASSERT_EQ(device->SetViewport(c.in, "test"), S_OK);
        GfxViewport out{};
        Gfx()->GetViewport(&out);
        EXPECT_EQ(out.Width, c.width);
        EXPECT_EQ(out.Height, c.height);
        EXPECT_EQ(device->mViewportRequest.Width, c.in.Width);
        EXPECT_EQ(device->mViewportName.str(), WString(u"test"));
    }
    // The last case left a viewport of width 0, so the full width found below shows that
    // BeginScene resets it.
    device->BeginScene();
    GfxViewport out{};
    Gfx()->GetViewport(&out);
    EXPECT_EQ(out.Width, 1024u);
    EXPECT_EQ(device->mViewportName.str(), WString(u"CD3dDevice::ResetViewport"));
    device->EndScene();
}

// AppendVertices returns the bytes held after the call, not the bytes added. Filling the buffer
// exactly is allowed; data that does not fit leaves the contents as they were.
TEST_F(D3dDeviceTest, ScratchVertices) {
    std::vector<uint8_t> data(CD3dDevice::kScratchCapacity, 0);
    EXPECT_EQ(device->AppendVertices(data.data(), 100), 100);
    EXPECT_EQ(device->AppendVertices(data.data(), CD3dDevice::kScratchCapacity - 100), CD3dDevice::kScratchCapacity);
    EXPECT_EQ(device->AppendVertices(data.data(), 1), CD3dDevice::kScratchCapacity);  // dropped whole
    device->ClearVertices();
    EXPECT_EQ(device->AppendVertices(data.data(), CD3dDevice::kScratchCapacity + 1), 0);

    device->ResetFrameStats();
    EXPECT_EQ(device->FlushVertices(), S_OK);  // nothing collected: nothing drawn
    EXPECT_EQ(device->mStats[0].calls, 0);
    device->AppendVertices(data.data(), 100);
    EXPECT_EQ(device->FlushVertices(), D3DERR_INVALIDCALL);  // no stride yet: refused
    // A refused flush keeps its data, so the same 100 bytes can be drawn once a stride is set.
    EXPECT_EQ(device->ScratchUsed(), 100);
    device->SetVertexStride(32);
    device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE, false);
    EXPECT_EQ(device->FlushVertices(), S_OK);
    // 100 bytes hold three whole vertices of 32, which make one triangle. The 4 bytes left over
    // are discarded with the rest.
    EXPECT_EQ(device->mStats[0].primitives, 1);  // 100 / 32 / 3
    EXPECT_EQ(device->ScratchUsed(), 0);
}

// Applying a mode only records the new size, marks a reset as pending and raises the signal. The
// back buffer itself changes later, in Reset. The steps build on each other, so their order
// matters.
TEST_F(D3dDeviceTest, ApplyModeValidatesAgainstTheModeList) {
    // The list holds the current size and the common sizes up to it.
    auto has = [&](uint32_t w, uint32_t h) {
        for (const DisplayMode& m : device->mModes)
            if (m.width == w && m.height == h && m.refresh == 60) return true;
        return false;
    };
    EXPECT_TRUE(has(1024, 768));
    EXPECT_TRUE(has(800, 600));
    EXPECT_FALSE(has(1920, 1080));

    SignalCounter applied;
    CSignalManager::Instance()->Subscribe(sigVideoModeApplied, &applied, &SignalCounter::On);
    VideoOptions* v = VideoOptions::Instance();
    // The current mode: nothing to apply.
    CCmdManager::Instance()->Execute(String(u"vid.applymode"), WString(), true);
    EXPECT_EQ(device->mResetPending, 0);
    EXPECT_EQ(applied.count, 0);
    // An unlisted size falls back to the largest listed one below it.
    v->XRes.Set(700);
    v->YRes.Set(500);
    // 700 x 500 is not listed, and 800 x 600 is too large, so 640 x 480 is chosen.
    CCmdManager::Instance()->Execute(String(u"vid.applymode"), WString(), true);
    EXPECT_EQ(device->mResetPending, 1);
    EXPECT_EQ(applied.count, 1);
    EXPECT_EQ(device->mParams.BackBufferWidth, 640u);
    EXPECT_EQ(device->mParams.BackBufferHeight, 480u);
    EXPECT_EQ(gReports, 0);
    // With an empty list every change ends in the report and nothing changes.
    device->mModes.clear();
    device->mResetPending = 0;
    v->XRes.Set(800);
    v->YRes.Set(600);
    device->onApplyModeFromOptions(WString());
    EXPECT_EQ(gReports, 1);
    EXPECT_EQ(device->mResetPending, 0);
    EXPECT_EQ(device->mParams.BackBufferWidth, 640u);

    // The frame output's reset sequence then brings the back buffer to the mode.
    device->mModes.push_back({640, 480, 60});
    device->mResetPending = 1;
    EXPECT_EQ(device->Reset(), S_OK);
    int32_t w = 0, h = 0;
    window->GetClientSize(w, h);
    EXPECT_EQ(w, 800);  // the window follows the options
    GfxViewport vp{};
    device->ResetViewport();
    Gfx()->GetViewport(&vp);
    EXPECT_EQ(vp.Width, 640u);
}

TEST_F(D3dDeviceTest, PlayClipFormsNamesAndPlaysNothing) {
    // The argument is a bare name; the command adds one extension for the picture and another for
    // the sound.
    ASSERT_TRUE(CCmdManager::Instance()->Execute(String(u"vid.playclip"), WString(u"intro"), true));
    EXPECT_EQ(device->mClipVideo, WString(u"intro.bik"));
    EXPECT_EQ(device->mClipSound, WString(u"intro.ogg"));
}

namespace {
// Stands in for the picture loader: it ignores the name and returns a new 4 x 4 texture that the
// caller has to release, or null if none could be made.
GfxTexture* WhitePicture(GfxDevice* device, const WString&) {
    GfxTexture* t = nullptr;
    if (FAILED(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr)))
        return nullptr;
    GfxLockedRect lr{};
    t->LockRect(0, &lr, nullptr, 0);
    // Filled row by row, since Pitch may exceed the 16 bytes that four texels of 4 bytes take up.
    for (int y = 0; y < 4; ++y)
        std::memset(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch, 0xFF, 16);
    t->UnlockRect(0);
    return t;
}
}  // namespace

// The back buffer is 768 rows high but YRes is 600, so row 599 is the last one the picture covers
// and row 600 the first left cleared.
TEST_F(D3dDeviceTest, LoadingPictureCoversXResByYRes) {
    VideoOptions::Instance()->XRes.Set(1024);
    VideoOptions::Instance()->YRes.Set(600);
    CD3dDevice::sPictureLoader = WhitePicture;
    device->ShowLoadingScreen(String(u"loading.dds"));
    // The loader is static and shared by all devices, so it is taken away again; the second
    // loading screen below relies on that.
    CD3dDevice::sPictureLoader = nullptr;
    EXPECT_EQ(window->PresentCount(), 1);
    EXPECT_EQ(window->Pixel(1023, 0) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(window->Pixel(1023, 599) & 0xFFFFFF, 0xFFFFFFu);  // the bottom-right corner
    EXPECT_EQ(window->Pixel(1023, 600) & 0xFFFFFF, 0u);         // below YRes: cleared
    // Without a picture the quad is drawn untextured (white), and nothing fails.
    device->ShowLoadingScreen(String(u"missing.dds"));
    EXPECT_EQ(window->PresentCount(), 2);
}

TEST_F(D3dDeviceTest, BufferWrappers) {
    CD3dVertexBuffer vb;
    // Marks a wrapper that has no buffer yet. Create replaces it with the real pool.
    EXPECT_EQ(vb.mPool, 0x7FFFFFFFu);
    void* p = nullptr;
    EXPECT_EQ(vb.Lock(0, 0, &p, 0), E_ACCESSDENIED);
    EXPECT_EQ(gLastHResult, E_ACCESSDENIED);
    ASSERT_EQ(vb.Create(64, D3DUSAGE_WRITEONLY, D3DFVF_XYZ), S_OK);
    GfxVertexBuffer* first = vb.GetBuffer();
    // The extra reference keeps the first buffer alive through the second Create. That Release
    // then returns 0 shows that the wrapper gave up its own.
    first->AddRef();
    ASSERT_EQ(vb.Create(128, 0, D3DFVF_XYZ), S_OK);  // the first buffer is let go
    EXPECT_EQ(first->Release(), 0u);
    EXPECT_EQ(vb.mPool, uint32_t(D3DPOOL_MANAGED));
    EXPECT_EQ(vb.Lock(0, 0, &p, 0), S_OK);
    EXPECT_EQ(vb.Unlock(), S_OK);

    CSignalManager* signals = CSignalManager::Instance();
    // Other objects may already be listening, so the checks compare against this count. A managed
    // buffer does not subscribe; one in the default pool does, and unsubscribes when it is
    // destroyed.
    const size_t before = signals->SubscriberCount(sigDeviceRelease);
    {
        CD3dIndexBuffer managed;
        ASSERT_EQ(managed.Create(12, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED), S_OK);
        EXPECT_EQ(signals->SubscriberCount(sigDeviceRelease), before);
    }
    {
        CD3dIndexBuffer ib;
        ASSERT_EQ(ib.Create(12, 0, D3DFMT_INDEX16, D3DPOOL_DEFAULT), S_OK);
        EXPECT_EQ(signals->SubscriberCount(sigDeviceRelease), before + 1);
        ASSERT_EQ(ib.Lock(0, 0, &p, 0), S_OK);
        const uint16_t idx[6] = {0, 1, 2, 2, 1, 3};
        std::memcpy(p, idx, sizeof(idx));
        ASSERT_EQ(ib.Unlock(), S_OK);
        // On the release signal the wrapper drops its buffer, and locking is refused until the
        // create signal. The indices must come back unchanged, so the wrapper has to keep their
        // contents in between.
        signals->Raise(sigDeviceRelease);
        EXPECT_EQ(ib.GetBuffer(), nullptr);
        EXPECT_EQ(ib.Lock(0, 0, &p, 0), E_ACCESSDENIED);
        signals->Raise(sigDeviceCreate);
        ASSERT_NE(ib.GetBuffer(), nullptr);  // made again and refilled
        ASSERT_EQ(ib.Lock(0, 0, &p, 0), S_OK);
        EXPECT_EQ(std::memcmp(p, idx, sizeof(idx)), 0);
        ib.Unlock();
    }
    EXPECT_EQ(signals->SubscriberCount(sigDeviceRelease), before);
    EXPECT_EQ(signals->SubscriberCount(sigDeviceCreate), 0u);
}

// Boxes of the math library draw their twelve edges through the device once
// it exists.
TEST_F(D3dDeviceTest, BoxWireframeDrawsTheEdgesThroughTheDevice) {
    ASSERT_NE(GetWireframeSink(), nullptr);
    // With all three transforms at identity the box corners are already clip-space coordinates, so
    // the edges fall on rows and columns that can be worked out by hand.
    const GfxMatrix identity = kGfxIdentityMatrix;
    Gfx()->SetTransform(D3DTS_WORLD, &identity);
    Gfx()->SetTransform(D3DTS_VIEW, &identity);
    Gfx()->SetTransform(D3DTS_PROJECTION, &identity);
    device->SetRenderState(D3DRS_ZENABLE, 0);
    Gfx()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    device->BeginScene();
    // Only the difference is checked, so anything drawn earlier does not matter.
    const int before = device->mStats[0].primitives;
    Box3(Vector3(-0.5f, -0.5f, 0.2f), Vector3(0.5f, 0.5f, 0.6f)).DrawWireframe(0xFF00FF00u);
    EXPECT_EQ(device->mStats[0].primitives - before, 12);
    device->EndScene();
    Gfx()->Present(nullptr, nullptr, nullptr, nullptr);

    // The edge along x at y = +0.5 lies on row 192 of 768; the middle stays clear.
    auto greenNear = [&](int x, int y) {
        // Accepts a hit one pixel to either side, since an edge on a pixel boundary may be
        // rasterised on either of them.
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if ((window->Pixel(x + dx, y + dy) & 0xFFFFFF) == 0x00FF00u) return true;
        return false;
    };
    // Clip y of +0.5 and -0.5 map to rows 192 and 576 of 768, and x of -0.5 to column 256 of 1024.
    // The centre at (512, 384) lies inside the box, where no edge passes.
    EXPECT_TRUE(greenNear(512, 192));
    EXPECT_TRUE(greenNear(512, 576));
    EXPECT_TRUE(greenNear(256, 384));
    EXPECT_FALSE(greenNear(512, 384));

    device.reset();
    EXPECT_EQ(GetWireframeSink(), nullptr);  // the device takes its sink away
}
