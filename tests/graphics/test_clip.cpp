// Animation clips: blocks round trip through the writer in track-major
// order, damaged blocks are refused, and the cache is emptied at shutdown.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Engine/core/Store.h"
#include "Engine/graphics/AnimClip.h"
#include "support/MeshWriter.h"

namespace {

// Key (t, f) holds 100 t + 10 f + element.
std::vector<uint8_t> Clip(uint32_t frames, uint32_t tracks) {
    // Keys are pushed track by track, so key (t, f) lands at index t * frames + f. Each value
    // tells where it came from: element 5 of track 2, frame 1 is 215.
    std::vector<std::array<float, 12>> keys;
    for (uint32_t t = 0; t < tracks; ++t)
        for (uint32_t f = 0; f < frames; ++f) {
            std::array<float, 12> k;
            for (int i = 0; i < 12; ++i)
                k[i] = float(100 * t + 10 * f + i);
            keys.push_back(k);
        }
    return meshw::WriteClip(frames, tracks, keys);
}

}  // namespace

TEST(AnimClip, KeysRoundTripTrackMajor) {
    const std::vector<uint8_t> block = Clip(2, 3);
    // A 16-byte header, then 2 x 3 keys of twelve 4-byte floats each.
    ASSERT_EQ(block.size(), 16u + 48 * 6);
    CAnimClip clip;
    ASSERT_EQ(clip.Load(block.data(), block.size()), 1);
    EXPECT_EQ(clip.mFrameCount, 2);
    EXPECT_EQ(clip.mTrackCount, 3);
    for (int t = 0; t < 3; ++t)
        for (int f = 0; f < 2; ++f) {
            const Matrix4& k = clip.mKeys[size_t(t * 2 + f)];
            ASSERT_EQ(clip.Key(t, f), &k);
            // The twelve stored floats fill the first three columns of four rows, and loading
            // supplies the last column as 0, 0, 0, 1. In track 2, frame 1, row 1 and column 2 hold
            // element 5, which is 215.
            for (int row = 0; row < 4; ++row) {
                for (int col = 0; col < 3; ++col)
                    EXPECT_EQ(k.m[row][col], float(100 * t + 10 * f + row * 3 + col));
                EXPECT_EQ(k.m[row][3], row == 3 ? 1.0f : 0.0f);
            }
        }
    // Three tracks end at index 2. An index outside the clip gives null rather than a neighbouring
    // key.
    EXPECT_EQ(clip.Key(3, 0), nullptr);
    EXPECT_EQ(clip.Key(0, -1), nullptr);
    // An empty clip is a clip.
    const std::vector<uint8_t> empty = Clip(0, 4);
    // Loading into the same object replaces the earlier clip. The track count survives without
    // frames, but there is no key to hand out.
    EXPECT_EQ(clip.Load(empty.data(), empty.size()), 1);
    EXPECT_EQ(clip.mTrackCount, 4);
    EXPECT_EQ(clip.Key(0, 0), nullptr);
}

TEST(AnimClip, DamagedBlocksAreRefused) {
    std::vector<uint8_t> good = Clip(3, 2);
    // Overwrites four bytes of a copy, lowest byte first, so each case differs from the good block
    // in one header field.
    auto damaged = [&](size_t at, uint32_t value) {
        std::vector<uint8_t> b = good;
        for (int i = 0; i < 4; ++i)
            b[at + i] = uint8_t(value >> (8 * i));
        return b;
    };
    // Raising either count by one already claims more keys than the six in the block.
    const std::vector<std::vector<uint8_t>> cases = {
        damaged(0, 0x414E494E), damaged(8, 4), damaged(12, 3),
        damaged(8, 0x10000), damaged(12, 0x10000),  // F x T x 48 wraps in 32 bits
        damaged(8, 0xFFFFFFFF),
        // 2^30 x 2^30 keys of 48 bytes wrap to 0 bytes in 64 bits.
        [&] { auto b = damaged(8, 0x40000000); b[15] = 0x40; return b; }(),
    };
    CAnimClip clip;
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(clip.Load(cases[i].data(), cases[i].size()), 0) << i;
        EXPECT_EQ(clip.mKeys, nullptr) << i;
        EXPECT_EQ(clip.mFrameCount, 0) << i;
    }
    // Cuts the block at each length from 0 to one byte short, inside the header as well as inside
    // the keys.
    for (size_t n = 0; n < good.size(); ++n)
        EXPECT_EQ(clip.Load(good.data(), n), 0) << n;
    EXPECT_EQ(clip.Load(nullptr, 64), 0);
}

TEST(AnimClip, CacheLoadsOnceAndClears) {
    namespace fs = std::filesystem;
    // Clips are asked for by bare name, while their files lie in Assets/Anima, beside the store's
    // work folder and not in it.
    fs::create_directories("work");
    fs::create_directories("Assets/Anima");
    for (const char* name : {"walk.anm", "run.anm", "fire.anm"}) {
        const std::vector<uint8_t> block = Clip(4, 1);
        std::ofstream(std::string("Assets/Anima/") + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(block.data()), std::streamsize(block.size()));
    }
    CStore store((fs::current_path() / "work").string());
    CStore* previous = gStore;
    gStore = &store;
    ClearAnimClipCache();  // on an empty cache: nothing
    EXPECT_TRUE(AnimClipCache().empty());
    CAnimClip* walk = GetAnimClip(String(u"walk.anm"));
    ASSERT_NE(walk, nullptr);
    EXPECT_EQ(walk->mFrameCount, 4);
    // The same pointer comes back, so the second request is served from the cache.
    EXPECT_EQ(GetAnimClip(String(u"walk.anm")), walk);
    EXPECT_NE(GetAnimClip(String(u"run.anm")), nullptr);
    EXPECT_NE(GetAnimClip(String(u"fire.anm")), nullptr);
    // A failed load gives null and leaves no entry, which is why the cache holds three clips and
    // not four.
    EXPECT_EQ(GetAnimClip(String(u"missing.anm")), nullptr);
    EXPECT_EQ(AnimClipCache().size(), 3u);
    ClearAnimClipCache();
    EXPECT_TRUE(AnimClipCache().empty());
    gStore = previous;
}
