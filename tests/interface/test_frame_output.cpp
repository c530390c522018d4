// The game side's frame output through a recording device: device-loss
// recovery, screenshots, captures, thumbnails and the image holder.

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Engine/interface/FrameOutput.h"
#include "platform/gfx/GfxDevice.h"
#include "platform/gfx/Image.h"
#include "platform/os/Window.h"
#include "tests/support/RequireGfx.h"

namespace {

namespace fs = std::filesystem;

// Records the calls that make up a frame's shape; the back buffer is a
// plain colour of the size the test gives.
class RecordingDevice : public AFrameDevice {
public:
    // Points to the fixture's list and does not own it. The fixture declares the list before the
    // output object, so it is still there when the device is destroyed.
    std::vector<std::string>* calls;
    HRESULT test = S_OK;
    bool resetRequest = false;
    bool running = false;
    bool paused = false;
    bool capture = false;
    int32_t captureFrame = 0;
    WString captureFolder;
    // Size reported by ReadBackBuffer. The default 4 by 2 gives 4 * 2 * 4 = 32 bytes.
    uint32_t width = 4, height = 2;
    uint8_t blue = 0x20, green = 0x80, red = 0xC0;
    // Stays null unless a test lends a real device, which the thumbnail needs for its textures.
    // Not released here.
    GfxDevice* device = nullptr;
    // Render and sampler states have lists of their own, so that the expected call sequences hold
    // only the shape of the frame.
    std::vector<std::pair<uint32_t, uint32_t>> states;
    std::vector<std::array<uint32_t, 3>> samplers;

    explicit RecordingDevice(std::vector<std::string>* out) : calls(out) {}

    void Add(std::string s) { calls->push_back(std::move(s)); }

    HRESULT TestCooperativeLevel() override {
        Add("TestCooperativeLevel");
        return test;
    }
    // Reads and clears in one step, so one request leads to one reset.
    bool TakeResetRequest() override {
        const bool was = resetRequest;
        resetRequest = false;
        return was;
    }
    void MinimizeWindow() override { Add("Minimize"); }
    // Records the time and returns at once, so tests of the waiting paths do not slow down.
    void Pause(uint32_t ms, bool) override { Add("Pause " + std::to_string(ms)); }
    // The log uses its own words: EffectsLost appears as OnLostDevice and EffectsReset as
    // OnResetDevice. Expected lists must use the logged text.
    void EffectsLost() override { Add("OnLostDevice"); }
    void RaiseSignal(int32_t id) override { Add("Signal " + std::to_string(id)); }
    HRESULT Reset() override {
        Add("Reset");
        return S_OK;
    }
    void EffectsReset() override { Add("OnResetDevice"); }
    HRESULT BeginScene() override {
        Add("BeginScene");
        return S_OK;
    }
    void ResetFrameStats() override {}
    HRESULT EndScene() override {
        Add("EndScene");
        return S_OK;
    }
    HRESULT Present() override {
        Add("Present");
        return S_OK;
    }
    void SetRenderState(uint32_t state, uint32_t value) override { states.push_back({state, value}); }
    void SetSamplerState(uint32_t sampler, uint32_t type, uint32_t value) override {
        samplers.push_back({sampler, type, value});
    }
    void SetTextureStageState(uint32_t, uint32_t, uint32_t) override {}
    bool GameRunning() override { return running; }
    // Changes the running flag as well as logging, so a frame drawn after this call takes the path
    // of a running game.
    void ApplyRunning(int32_t r) override {
        Add("ApplyRunning " + std::to_string(r));
        running = r != 0;
    }
    // Hands out the frame number even when capture is off; the return value decides whether it
    // counts.
    bool CaptureOn(int32_t& frame) override {
        frame = captureFrame;
        return capture;
    }
    WString CaptureFolder() override { return captureFolder; }
    void RenderWorld() override { Add("RenderWorld"); }
    void UpdateScene() override { Add("UpdateScene"); }
    void RestoreRenderTargets() override {}
    bool ClockPaused() override { return paused; }
    // Fills the rows without gaps, four bytes a pixel in the order blue, green, red, alpha. It
    // returns true even for a width of 0, with an empty buffer, so the caller has to notice the
    // empty size itself.
    bool ReadBackBuffer(std::vector<uint8_t>& bgra, uint32_t& w, uint32_t& h) override {
        w = width;
        h = height;
        bgra.resize(size_t(w) * h * 4);
        for (size_t i = 0; i < bgra.size(); i += 4) {
            bgra[i] = blue;
            bgra[i + 1] = green;
            bgra[i + 2] = red;
            bgra[i + 3] = 255;
        }
        return true;
    }
    GfxDevice* Device() override { return device; }
};

class FrameOutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Named after the running test, so tests do not find each other's files.
        folder = fs::current_path() / ("frames_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Leftovers of an earlier run would shift the first free screenshot name and break the
        // check for an empty folder.
        fs::remove_all(folder);
        fs::create_directories(folder);
        auto d = std::make_unique<RecordingDevice>(&calls);
        // Taken before the move, after which d is null. The pointer is good for as long as output
        // keeps the device.
        rec = d.get();
        output = std::make_unique<CFrameOutput>(std::move(d));
        // Switched off so that the frames of the other tests set no default states; the test for
        // the defaults turns it on.
        output->mApplyDefaults = 0;
        output->mScreenshotFolder = folder.string();
    }

    std::vector<std::string> calls;
    RecordingDevice* rec = nullptr;
    std::unique_ptr<CFrameOutput> output;
    fs::path folder;
};

// The order is the rule: effects let go of the device before Reset and come back after it, with
// signal 8 ahead of Reset and signal 9 behind it. Direct3D 9 refuses a Reset while default-pool
// resources are still held.
const std::vector<std::string> kReset = {"OnLostDevice", "Signal 8", "Reset", "Signal 9", "OnResetDevice"};
// A frame with the game not running, hence no RenderWorld between the two scene calls.
const std::vector<std::string> kFrame = {"BeginScene", "EndScene", "Present"};

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

TEST_F(FrameOutputTest, DeviceStatesGiveTheirCallSequences) {
    struct Case {
        const char* name;
        HRESULT test;
        bool resetRequest;
        HRESULT result;
        std::vector<std::string> calls;
    };
    const std::vector<std::string> start = {"TestCooperativeLevel"};
    // A lost device gives up the frame after a pause and hands its error back. One that can be
    // reset is reset and still draws in the same call, so it returns S_OK. Any other error ends
    // the frame right after the test, with no pause and no reset.
    const Case cases[] = {
        {"lost", D3DERR_DEVICELOST, false, D3DERR_DEVICELOST, {"TestCooperativeLevel", "Minimize", "Pause 100"}},
        {"not reset", D3DERR_DEVICENOTRESET, false, S_OK, Join(Join(start, kReset), kFrame)},
        {"reset request", S_OK, true, S_OK, Join(Join(start, kReset), kFrame)},
        {"driver error", D3DERR_DRIVERINTERNALERROR, false, D3DERR_DRIVERINTERNALERROR, start},
        {"working", S_OK, false, S_OK, Join(start, kFrame)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        rec->test = c.test;
        rec->resetRequest = c.resetRequest;
        EXPECT_EQ(output->RenderFrame(), c.result);
        EXPECT_EQ(calls, c.calls);
        // A reset request is used up by the frame that acts on it.
        EXPECT_FALSE(rec->resetRequest);
    }
    // After a driver error the process goes on and the next frame draws.
    calls.clear();
    rec->test = S_OK;
    EXPECT_EQ(output->RenderFrame(), S_OK);
    EXPECT_EQ(calls, Join(start, kFrame));
}

TEST_F(FrameOutputTest, WorldPacingAndPresentFollowTheirFlags) {
    rec->running = true;
    // With presenting off the scene is still drawn and closed; only Present drops out.
    output->mNoPresent = 1;
    output->RenderFrame();
    EXPECT_EQ(calls, (std::vector<std::string>{"TestCooperativeLevel", "BeginScene", "RenderWorld", "EndScene"}));
    calls.clear();
    rec->running = false;
    output->mNoPresent = 0;
    // The pause of 10 falls inside the scene, before EndScene. The first frame had pacing off and
    // shows no pause.
    output->mPaceFrames = 1;
    output->RenderFrame();
    EXPECT_EQ(calls, (std::vector<std::string>{"TestCooperativeLevel", "BeginScene", "Pause 10", "EndScene", "Present"}));
}

TEST_F(FrameOutputTest, RenderDefaultsAreAppliedByTheNextFrameOnce) {
    output->mApplyDefaults = 1;
    output->mZEnable = 0;
    output->mShadeMode = D3DSHADE_FLAT;
    output->mDither = 1;
    output->mMagFilter = D3DTEXF_POINT;
    output->mMaxAnisotropy = 4;
    output->RenderFrame();
    EXPECT_EQ(output->mApplyDefaults, 0);
    // The list is compared in order. Clipping has no line in the set-up above, yet it is expected
    // as 0 between shading and dithering.
    const std::vector<std::pair<uint32_t, uint32_t>> states = {
        {D3DRS_ZENABLE, 0}, {D3DRS_SHADEMODE, D3DSHADE_FLAT}, {D3DRS_CLIPPING, 0}, {D3DRS_DITHERENABLE, 1}};
    EXPECT_EQ(rec->states, states);
    ASSERT_EQ(rec->samplers.size(), 40u);  // five states on each of eight samplers
    // The states run sampler by sampler, so an entry sits at sampler * 5 + place. Entry 0 is the
    // first state of sampler 0, and entry 39 = 7 * 5 + 4 is the last state of sampler 7.
    EXPECT_EQ(rec->samplers[0], (std::array<uint32_t, 3>{0, D3DSAMP_MAGFILTER, D3DTEXF_POINT}));
    EXPECT_EQ(rec->samplers[39], (std::array<uint32_t, 3>{7, D3DSAMP_MAXANISOTROPY, 4}));
    // Emptied so that anything the second frame set would show.
    rec->states.clear();
    rec->samplers.clear();
    output->RenderFrame();
    EXPECT_TRUE(rec->states.empty());
    EXPECT_TRUE(rec->samplers.empty());
}

TEST_F(FrameOutputTest, ScreenshotTakesTheFirstFreeName) {
    for (const char* name : {"img000.bmp", "img001.bmp"})
        std::ofstream(folder / name) << "taken";
    output->mScreenshotRequest = 1;
    EXPECT_EQ(output->RenderFrame(), S_OK);
    // The frame that takes the picture also uses up the request, so the next frame writes no
    // second file.
    EXPECT_EQ(output->mScreenshotRequest, 0);
    ASSERT_TRUE(fs::exists(folder / "img002.bmp"));
    // Five bytes are the word "taken" written above, so the existing picture was not overwritten.
    EXPECT_EQ(fs::file_size(folder / "img000.bmp"), 5u);  // left as it was
    std::ifstream in(folder / "img002.bmp", std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    GfxImage image;
    ASSERT_TRUE(GfxDecodeImage(bytes.data(), bytes.size(), image));
    EXPECT_EQ(image.fileFormat, uint32_t(D3DXIFF_BMP));
    EXPECT_EQ(image.Width(), 4u);
    EXPECT_EQ(image.Height(), 2u);
}

TEST_F(FrameOutputTest, CaptureWhilePausedWritesNothing) {
    rec->capture = true;
    // The frame number ends up in the file name, filled up to five digits: 7 becomes
    // frame_00007.png.
    rec->captureFrame = 7;
    rec->captureFolder = Utf8ToWide(folder.string());
    // Capture stays on here; the paused clock alone keeps the frame from being written.
    rec->paused = true;
    EXPECT_EQ(output->RenderFrame(), S_OK);
    EXPECT_TRUE(fs::is_empty(folder));
    rec->paused = false;
    EXPECT_EQ(output->RenderFrame(), S_OK);
    EXPECT_TRUE(fs::exists(folder / "frame_00007.png"));
    // A folder that does not exist is reported, and nothing is made.
    rec->captureFolder = Utf8ToWide((folder / "missing").string());
    // Called directly, without a frame around it, because the result of a failed capture is what
    // matters here.
    EXPECT_FALSE(output->CaptureFrame(8));
    EXPECT_FALSE(fs::exists(folder / "missing"));
}

TEST_F(FrameOutputTest, ThumbnailIs256WideAndDecodesAsPng) {
    REQUIRE_GFX();
    CMemoryWindow window(16, 16);
    GfxSystem* system = GfxCreateSystem(D3D_SDK_VERSION);
    ASSERT_NE(system, nullptr);
    GfxPresentParams pp{};
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.hDeviceWindow = &window;
    pp.Windowed = 1;
    GfxDevice* device = nullptr;
    ASSERT_EQ(system->CreateDevice(0, D3DDEVTYPE_HAL, &window, 0x850, &pp, &device), S_OK);
    rec->device = device;

    struct Case {
        uint32_t w, h, tw, th;
    };
    // The height keeps the proportions and is rounded down: 768 * 256 / 1024 = 192, 600 * 256 /
    // 800 = 192, and 1024 * 256 / 1280 = 204.8 gives 204.
    for (const Case& c : {Case{1024, 768, 256, 192}, Case{800, 600, 256, 192}, Case{1280, 1024, 256, 204}}) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        rec->width = c.w;
        rec->height = c.h;
        calls.clear();
        std::vector<uint8_t> png;
        ASSERT_TRUE(output->SaveThumbnail(png));
        // One frame with the game running, not presented; the state comes back.
        EXPECT_EQ(calls, (std::vector<std::string>{"ApplyRunning 1", "UpdateScene", "TestCooperativeLevel",
                                                   "BeginScene", "RenderWorld", "EndScene", "ApplyRunning 0"}));
        // SaveThumbnail turns presenting off for its own frame and must put the flag back, or the
        // screen would stop updating.
        EXPECT_EQ(output->mNoPresent, 0);
        GfxImage image;
        ASSERT_TRUE(GfxDecodeImage(png.data(), png.size(), image));
        EXPECT_EQ(image.fileFormat, uint32_t(D3DXIFF_PNG));
        EXPECT_EQ(image.Width(), c.tw);
        EXPECT_EQ(image.Height(), c.th);
        // The frame's colour survives the scaling.
        std::vector<uint8_t> bgra;
        ASSERT_TRUE(GfxImageLevelToBgra(image, 0, bgra));
        // Byte offset of the middle pixel. For 256 by 192 that is (96 * 256 + 128) * 4 = 98816.
        // The checks allow 2 either way for rounding while scaling.
        const size_t mid = (size_t(c.th / 2) * c.tw + c.tw / 2) * 4;
        EXPECT_NEAR(bgra[mid], 0x20, 2);
        EXPECT_NEAR(bgra[mid + 1], 0x80, 2);
        EXPECT_NEAR(bgra[mid + 2], 0xC0, 2);
    }
    // The recording device lives on until the fixture goes, so it must not keep a pointer to the
    // released device.
    rec->device = nullptr;
    device->Release();
    system->Release();
}

TEST_F(FrameOutputTest, ThumbnailWithoutAUsableBackBufferFails) {
    rec->width = 0;
    // Filled beforehand to show that a failure empties the output and does not leave old bytes for
    // a picture.
    std::vector<uint8_t> png{1, 2, 3};
    EXPECT_FALSE(output->SaveThumbnail(png));
    EXPECT_TRUE(png.empty());
    // Without a device no texture can be made.
    rec->width = 640;
    rec->height = 480;
    EXPECT_FALSE(output->SaveThumbnail(png));
    EXPECT_TRUE(png.empty());
    // A lost device draws no frame, so there is nothing to make a thumbnail of.
    rec->test = D3DERR_DEVICELOST;
    png = {1, 2, 3};
    EXPECT_FALSE(output->SaveThumbnail(png));
    EXPECT_TRUE(png.empty());
    // The flag has to come back on the failing paths too, not just after a finished thumbnail.
    EXPECT_EQ(output->mNoPresent, 0);
}

TEST(ImageHolder, FreeThumbnailDeletesOnlyWhatTheSlotKeeps) {
    // Counts destructions in a variable outside the holder, so the count can still be read after
    // the image and the holder are gone.
    struct Counted : CHeldImage {
        int* deletes;
        explicit Counted(int* d) : deletes(d) {}
        ~Counted() override { ++*deletes; }
    };
    int deletes = 0;
    {
        CImageHolder holder;
        // Constructing a holder makes it the one GetImageHolder returns; its destruction sets that
        // back to null, as the last line checks.
        EXPECT_EQ(GetImageHolder(), &holder);
        ASSERT_TRUE(holder.Hold(0, std::make_unique<Counted>(&deletes)));
        ASSERT_TRUE(holder.Hold(1, std::make_unique<Counted>(&deletes)));
        // kSlots is one past the last slot. The image was already handed over, so a refusal still
        // destroys it and the caller does not get it back.
        EXPECT_FALSE(holder.Hold(CImageHolder::kSlots, std::make_unique<Counted>(&deletes)));
        EXPECT_EQ(deletes, 1);  // the refused one
        holder.FreeThumbnail(0);
        EXPECT_EQ(deletes, 2);
        EXPECT_EQ(holder.Get(0), nullptr);
        EXPECT_NE(holder.Get(1), nullptr);
        // Freeing an empty slot, or an index on either side of the range, does nothing; the count
        // stays at 2.
        holder.FreeThumbnail(0);
        holder.FreeThumbnail(-1);
        holder.FreeThumbnail(CImageHolder::kSlots);
        EXPECT_EQ(deletes, 2);
    }
    // The image left in slot 1 goes with the holder: 2 + 1 = 3.
    EXPECT_EQ(deletes, 3);
    EXPECT_EQ(GetImageHolder(), nullptr);
}
