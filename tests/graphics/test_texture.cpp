// The texture kinds through the resource manager on a real device: sizes by
// texture quality, mip chains, reloading in place (console, quality change,
// re-pointed map), the error texture for undecodable files, internal and
// volume textures.

#include <gtest/gtest.h>

#include "Engine/core/Options.h"
#include "Engine/graphics/D3dDevice.h"
#include "Engine/graphics/Texture.h"
#include "platform/gfx/Image.h"
#include "platform/os/Window.h"
#include "tests/graphics/test_resource_util.h"
#include "tests/platform/gfx/GfxTestUtil.h"
#include "tests/support/RequireGfx.h"

using namespace restest;

namespace {

// Appends the low byte first, as DDS files store numbers, whatever the byte order of the machine.
// 0x20534444 becomes 44 44 53 20, the letters "DDS ".
void Put32(std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 0; i < 4; ++i)
        v.push_back(uint8_t(x >> (8 * i)));
}

// A DXT1 DDS of one colour per level, with the given number of levels.
std::vector<uint8_t> Dds(uint32_t w, uint32_t h, uint32_t mips) {
    std::vector<uint8_t> v;
    Put32(v, 0x20534444);
    // The header has 124 bytes after the magic number. The 31 words written from here up to the
    // pixel loop must add up to exactly that, or the pixel data starts in the wrong place.
    Put32(v, 124);
    Put32(v, 0x21007);
    // Height comes before width in a DDS header.
    Put32(v, h);
    Put32(v, w);
    Put32(v, 0);
    Put32(v, 0);
    Put32(v, mips);
    for (int i = 0; i < 11; ++i)
        Put32(v, 0);
    // Start of the pixel format part, eight words long: its own size, a flag saying that a
    // four-character code follows, the code, and five unused words.
    Put32(v, 32);
    Put32(v, 4);
    Put32(v, D3DFMT_DXT1);
    for (int i = 0; i < 5; ++i)
        Put32(v, 0);
    Put32(v, 0x1000);
    for (int i = 0; i < 4; ++i)
        Put32(v, 0);
    for (uint32_t l = 0; l < mips; ++l) {
        // DXT1 stores blocks of 4 by 4 pixels, and a level smaller than that still takes one
        // block. For 64 by 64, level 0 has 16 * 16 = 256 blocks, while level 5, 2 by 2, would come
        // to 0 without the max.
        const uint32_t blocks = std::max(1u, (w >> l) / 4) * std::max(1u, (h >> l) / 4);
        // A block is 8 bytes: two 16-bit colours and 4 bytes of pixel choices. Only the first
        // colour is set and all choices are 0, so every pixel takes it. Even levels use 0xF8 for
        // its bytes and odd ones 0x7C.
        for (uint32_t b = 0; b < blocks * 8; ++b)
            v.push_back(b % 8 < 2 ? uint8_t(0xF8 >> (l % 2)) : 0);
    }
    return v;
}

std::vector<uint8_t> Bmp(uint32_t w, uint32_t h, uint8_t shade) {
    // The shade fills all four bytes of each pixel. The cast comes first, so the size is
    // multiplied as size_t and not in 32 bits.
    std::vector<uint8_t> px(size_t(w) * h * 4, shade);
    std::vector<uint8_t> file;
    GfxEncodeBmp(px.data(), w, h, false, file);
    return file;
}

class TextureTest : public AssetTree {
protected:
    // The asset tree comes first, so the base TearDown has its saved creator even if the device
    // part stops early.
    void SetUp() override {
        AssetTree::SetUp();
        REQUIRE_GFX();
        gfxtest::CreateWindowDevice(16, 16, window, system, device);
    }
    void TearDown() override {
        // The options object may be shared by the whole process, so the quality goes back to 0 for
        // the next test.
        video.TexQuality.Set(0);
        AssetTree::TearDown();  // textures go before the device
        // TearDown also runs after a SetUp that ended early, in which case there is no device or
        // system to release.
        if (device)
            device->Release();
        if (system)
            system->Release();
    }
    // Asks the manager for a texture and checks the result code. The pointer is returned on
    // failure too, because a file that cannot be decoded gives E_FAIL together with the error
    // texture.
    CTexture* Texture(const char16_t* id, HRESULT expect = S_OK) {
        CResource* r = nullptr;
        EXPECT_EQ(manager->GetResource(rtTexture, String(id), &r), expect);
        return static_cast<CTexture*>(r);
    }
    // Without a texture the description stays all zeros, so a size check fails instead of
    // following a null pointer.
    static GfxSurfaceDesc Desc(CTexture* t) {
        GfxSurfaceDesc d{};
        if (t && t->GetTexture())
            t->GetTexture()->GetLevelDesc(0, &d);
        return d;
    }

    // Must be declared before video: members are initialised in declaration order, and video binds
    // to the instance this one may have to create.
    std::unique_ptr<VideoOptions> ownVideo{VideoOptions::Instance() ? nullptr : new VideoOptions};
    VideoOptions& video = *VideoOptions::Instance();
    std::unique_ptr<CMemoryWindow> window;
    GfxSystem* system = nullptr;
    GfxDevice* device = nullptr;
};

}  // namespace

TEST(TextureQuality, SizesShiftByQuality) {
    // Each quality step halves the size: 256 at 3 is 256 >> 3 = 32. The values 7 and -1 act like
    // 4, so 256 gives 16 and 64 gives 4. The result does not drop below 1, as 8 >> 4 would.
    struct Case {
        uint32_t size;
        int32_t quality;
        uint32_t expect;
    } cases[] = {{256, 0, 256}, {256, 1, 128}, {256, 3, 32}, {64, 3, 8}, {256, 7, 16},
                 {64, 7, 4},    {256, -1, 16}, {8, 4, 1},    {1, 2, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(CTexture::QualitySize(c.size, c.quality), c.expect) << c.size << " at " << c.quality;
}

TEST_F(TextureTest, QualityChangeReloadsTexturesInPlace) {
    Write("map_global.xml", Map("<texture id='ground' filepath='Textures\\ground.bmp'/>"));
    Write("Textures/ground.bmp", Bmp(256, 64, 0x40));
    Start(device);
    CTexture* t = Texture(u"Ground");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(Desc(t).Width, 256u);
    EXPECT_EQ(Desc(t).Height, 64u);

    // The device wrapper raises the quality signal when it applies a change.
    struct Step {
        int32_t quality;
        uint32_t w, h;
    } steps[] = {{3, 32, 8}, {7, 16, 4}, {-1, 16, 4}, {0, 256, 64}};
    // The order of the steps matters: the last goes from 16 by 4 back to 256 by 64, which works
    // only if every reload starts from the file and not from the reduced texture.
    for (const Step& s : steps) {
        SCOPED_TRACE(s.quality);
        video.TexQuality.Set(s.quality);
        ASSERT_TRUE(signals->Raise(sigTextureQuality));
        EXPECT_EQ(Texture(u"ground"), t);  // same object
        EXPECT_EQ(Desc(t).Width, s.w);
        EXPECT_EQ(Desc(t).Height, s.h);
    }
    // texture.reload re-reads the file in place too.
    Write("Textures/ground.bmp", Bmp(32, 32, 0x80));
    // The quality is 0 again after the steps, so the new file's width of 32 arrives unreduced.
    EXPECT_TRUE(console->ExecuteLine(u"texture.reload GROUND", false));
    EXPECT_EQ(Texture(u"ground"), t);
    EXPECT_EQ(Desc(t).Width, 32u);
}

TEST_F(TextureTest, MipChainsKeptAndDefaultSizeRoundsUp) {
    Write("map_global.xml", Map("<texture id='mipped' filepath='m.dds'/><texture id='flat' filepath='f.dds'/>"
                                "<texture id='odd' filepath='odd.bmp'/>"));
    // Seven levels are the full chain for 64: 64, 32, 16, 8, 4, 2, 1.
    Write("m.dds", Dds(64, 64, 7));
    Write("f.dds", Dds(64, 64, 1));
    Write("odd.bmp", Bmp(100, 20, 0x10));
    Start(device);
    EXPECT_EQ(Texture(u"mipped")->GetTexture()->GetLevelCount(), 7u);
    EXPECT_EQ(Texture(u"mipped")->GetTexture()->Format(), uint32_t(D3DFMT_DXT1));
    EXPECT_EQ(Texture(u"flat")->GetTexture()->GetLevelCount(), 1u);
    // Sizes go up to the next power of two, so 100 becomes 128 and 20 becomes 32.
    EXPECT_EQ(Desc(Texture(u"odd")).Width, 128u);
    EXPECT_EQ(Desc(Texture(u"odd")).Height, 32u);

    // A quality reduction of a mipped file takes the file's own smaller levels.
    video.TexQuality.Set(2);
    ASSERT_TRUE(signals->Raise(sigTextureQuality));
    CTexture* m = Texture(u"mipped");
    // 64 >> 2 is 16. The two largest levels are left out, so five of the seven remain.
    EXPECT_EQ(Desc(m).Width, 16u);
    EXPECT_EQ(m->GetTexture()->GetLevelCount(), 5u);
}

TEST_F(TextureTest, UndecodableFileGivesTheErrorTexture) {
    Write("map_global.xml", Map("<texture id='!error!' filepath='error.bmp'/><texture id='junk' filepath='junk.dds'/>"));
    Write("error.bmp", Bmp(4, 4, 0xFF));
    Write("junk.dds", std::string("DDS not really"));
    Start(device);
    // The caller gets a usable texture along with the failure code, so a null check alone does not
    // show that the load failed. The id tells them apart.
    CTexture* error = Texture(u"junk", E_FAIL);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(WideToUtf8(error->GetId().str()), "!error!");
    EXPECT_NE(error->GetTexture(), nullptr);
    EXPECT_EQ(Count(MainLog(), "Cannot decode TEXTURE \"junk\" from file \"junk.dds\""), 1u);
    // The error texture is not stored under the id "junk", so it cannot be mistaken for a loaded
    // resource of that name.
    EXPECT_EQ(manager->FindLoaded(rtTexture, String(u"junk")), nullptr);
}

TEST_F(TextureTest, RepointedMapReloadsAndDeviceSignalsRestore) {
    Write("map_global.xml", Map("<texture id='sky' filepath='day.bmp'/>"));
    Write("day.bmp", Bmp(8, 8, 0x20));
    Write("night.bmp", Bmp(16, 16, 0x02));
    Write("night.xml", Map("<texture id='SKY' filepath='night.bmp'/>"));
    Start(device);
    CTexture* sky = Texture(u"sky");
    // Loading the map is enough to reload the texture under its old pointer. The new map writes
    // the id in capitals and still matches, since ids ignore case.
    manager->LoadResourceMap(u"night.xml", false, {});
    EXPECT_EQ(Texture(u"sky"), sky);
    EXPECT_EQ(Desc(sky).Width, 16u);
    EXPECT_EQ(Count(MainLog(), "Texture \"sky\" reloaded from file \"night.bmp\""), 1u);

    // Releasing drops the device texture but keeps the resource object. Creating fills it again
    // from the re-pointed file, so the width is 16 and not the 8 of day.bmp.
    ASSERT_TRUE(signals->Raise(sigDeviceRelease));
    EXPECT_EQ(sky->GetTexture(), nullptr);
    ASSERT_TRUE(signals->Raise(sigDeviceCreate));
    EXPECT_EQ(Desc(sky).Width, 16u);
}

TEST_F(TextureTest, InternalTexturesHoldWhatCodeHandsIn) {
    Write("map_global.xml", Map("<inttexture id='target' filepath='t.bmp'/>"));
    Write("t.bmp", Bmp(2, 2, 0));
    Start(device);
    CResource* r = nullptr;
    ASSERT_EQ(manager->GetResource(rtIntTexture, String(u"target"), &r), S_OK);
    auto* it = static_cast<CIntTexture*>(r);
    String info;
    it->GetInfo(info);
    EXPECT_EQ(WideToUtf8(info.str()), "CIntTexture");
    EXPECT_EQ(it->GetTexture(), nullptr);  // its Load reads nothing

    GfxTexture* tex = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), S_OK);
    it->SetTexture(tex);
    it->SetTexture(tex);  // the same texture again stays held and alive
    EXPECT_EQ(it->GetTexture(), tex);
    // A count of 3 also shows that setting the same texture twice left only one reference held,
    // not two.
    EXPECT_EQ(tex->AddRef(), 3u);  // ours + held + this one
    tex->Release();

    // Reloading releases it and leaves nothing, since its Load reads nothing.
    it->Reload(*std::unique_ptr<AFile>(store->OpenFile(String(u"t.bmp"), 0x21)));
    EXPECT_EQ(it->GetTexture(), nullptr);
    // Now no texture is held, and this reload logs the trouble line. The exact count of 1 shows
    // that the first reload, which had a texture to release, did not log it.
    it->Reload(*std::unique_ptr<AFile>(store->OpenFile(String(u"t.bmp"), 0x21)));
    EXPECT_EQ(Count(MainLog(), "ReLoad CTexture: t.bmp trouble"), 1u);
    // A result of 0 means ours was the last reference, so the first reload really gave up the held
    // one.
    EXPECT_EQ(tex->Release(), 0u);
}

TEST_F(TextureTest, VolumeTexturesLoadFromFiles) {
    Write("map_global.xml", Map("<volume id='noise' filepath='noise.bmp'/>"));
    Write("noise.bmp", Bmp(8, 8, 0x33));
    Start(device);
    CResource* r = nullptr;
    // The source is an ordinary flat 8 by 8 picture, and the volume kind still accepts it.
    ASSERT_EQ(manager->GetResource(rtVolumeTexture, String(u"noise"), &r), S_OK);
    auto* v = static_cast<CVolumeTexture*>(r);
    ASSERT_NE(v->GetTexture(), nullptr);
    GfxVolumeDesc d{};
    v->GetTexture()->GetLevelDesc(0, &d);
    EXPECT_EQ(d.Width, 8u);
    String info;
    v->GetInfo(info);
    EXPECT_EQ(WideToUtf8(info.str()), "CVolumeTexture");
}

TEST_F(TextureTest, LoadingPictureIsReadByPath) {
    Start(device);
    EXPECT_EQ(CD3dDevice::sPictureLoader, &LoadPictureFile);
    // A full path on disk, used without a map entry or the store. Start runs here without a
    // map_global.xml.
    const WString path = Utf8ToWide(std::string(TEST_DATA_DIR) + "/Assets/Textures/loading.dds");
    GfxTexture* picture = LoadPictureFile(device, path);
    ASSERT_NE(picture, nullptr);
    GfxSurfaceDesc d{};
    picture->GetLevelDesc(0, &d);
    EXPECT_EQ(d.Width, 128u);
    EXPECT_EQ(d.Height, 64u);
    // The picture belongs to the caller, who has to release it before the device goes in TearDown.
    picture->Release();
    EXPECT_EQ(LoadPictureFile(device, u"no\\such\\picture.dds"), nullptr);
}
