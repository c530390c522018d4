// The world's part of a saved game: the save stream byte for byte, what
// Load accepts and refuses, the rich saved-game header and ParseGuid.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Engine/core/ByteOrder.h"
#include "Engine/core/SaveBuffer.h"
#include "Engine/world/BombList.h"
#include "Engine/world/GameSide.h"
#include "Engine/objects/SimpleObject.h"
#include "world/WorldTestEnv.h"

namespace {

class WorldStream : public worldtest::WorldTest {
protected:
    void SetUp() override {
        worldtest::WorldTest::SetUp();
        if (IsSkipped())
            return;
        AddMesh("box", objtest::BoxMesh({-1, 0, -1}, {1, 1, 1}));
        StartAll();
        world = std::make_unique<CWorld>();
    }
    void TearDown() override {
        GameSide() = GameSideHooks();
        worldtest::WorldTest::TearDown();
    }
    CSimpleObject* Place(float x) {
        auto* o = new CSimpleObject;
        EXPECT_EQ(o->Create(device.get(), String(u"box"), Vector3(x, 0, 0), Quaternion()), S_OK);
        world->AddObject(o);
        return o;
    }
    std::vector<uint8_t> Saved() {
        CSaveBuffer b;
        b.Reset(true);
        EXPECT_EQ(world->Save(&b), 1);
        return std::vector<uint8_t>(b.GetData(), b.GetData() + b.GetSize());
    }
    int LoadFrom(const std::vector<uint8_t>& bytes) {
        CSaveBuffer b;
        b.Assign(bytes.data(), uint32_t(bytes.size()));
        return world->Load(&b);
    }
};

double DoubleAt(const std::vector<uint8_t>& b, size_t at) {
    const uint64_t bits = LoadLE64(b.data() + at);
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

TEST_F(WorldStream, ByteForByte) {
    CSimpleObject* a = Place(0);
    Place(10)->SetHitCount(1);
    a->SetHitCount(0);
    world->mClock.mWorldTime = 12.5;
    world->mClock.SetPaused(true);
    // Load makes the clock's derived values from its date again: a clock
    // that has them already reads back to the same bytes.
    ASSERT_TRUE(world->mClock.Normalize());
    const std::vector<uint8_t> s = Saved();
    // Header, version, clock, two pairs, terminator, the camera's 24 bytes.
    ASSERT_EQ(s.size(), 13u + 1 + 112 + 16 + 4 + 24);
    EXPECT_EQ(LoadLE32(s.data()), 9u);
    EXPECT_EQ(std::string(s.begin() + 4, s.begin() + 13), "zuvo.wrld");
    EXPECT_EQ(s[13], 1);
    const size_t c = 14;
    EXPECT_EQ(LoadLE32(s.data() + c), 0u);  // not interpreted
    EXPECT_EQ(s[c + 4], 1);                  // running
    EXPECT_EQ(s[c + 5], 1);                  // paused
    EXPECT_EQ(LoadLE32(s.data() + c + 40), uint32_t(world->mClock.mYear));
    EXPECT_EQ(LoadLE32(s.data() + c + 56), uint32_t(world->mClock.mHour));
    EXPECT_EQ(DoubleAt(s, c + 72), 0.0);  // the rate while paused
    EXPECT_EQ(DoubleAt(s, c + 80), 1.0);
    EXPECT_EQ(DoubleAt(s, c + 96), 12.5);
    const size_t p = c + 112;
    EXPECT_EQ(LoadLE32(s.data() + p), 0u);
    EXPECT_EQ(LoadLE32(s.data() + p + 4), uint32_t(a->GetHitsTaken()));
    EXPECT_EQ(LoadLE32(s.data() + p + 16), 0x10101010u);
    // Loaded into the same world: the same bytes again.
    world->mClock.mWorldTime = 99.0;
    EXPECT_EQ(LoadFrom(s), 1);
    EXPECT_EQ(world->mClock.mWorldTime, 12.5);
    EXPECT_EQ(Saved(), s);
}

// A world as made (the editor's, never loaded from a saved game) saves a
// clock that a load leaves as it is: save, load, save gives the same bytes.
TEST_F(WorldStream, AWorldAsMadeSavesWhatItsLoadSaves) {
    Place(0);
    const std::vector<uint8_t> s = Saved();
    ASSERT_EQ(LoadFrom(s), 1);
    EXPECT_EQ(Saved(), s);
}

TEST_F(WorldStream, AHitCountFromTheStreamStaysWithinItsRange) {
    CSimpleObject* a = Place(0);
    const std::vector<uint8_t> good = Saved();
    const size_t hits = 13 + 1 + 112 + 4;
    for (const int32_t stored : {-5, int32_t(0x80000000u), 1000}) {
        std::vector<uint8_t> s = good;
        StoreLE32(s.data() + hits, uint32_t(stored));
        EXPECT_EQ(LoadFrom(s), 1) << stored;
        EXPECT_GE(a->GetHitsTaken(), 0) << stored;
        EXPECT_LE(a->GetHitsTaken(), a->GetHitsToBreak()) << stored;
    }
}

TEST_F(WorldStream, LoadAcceptsAndRefuses) {
    CSimpleObject* a = Place(0);
    CSimpleObject* b = Place(10);
    const std::vector<uint8_t> good = Saved();
    const size_t version = 13, pairs = 13 + 1 + 112;
    struct Case {
        const char* what;
        int8_t versionByte;
        int pairCount;  // pairs written, each (0, 1)
        int expected;
    };
    const Case cases[] = {
        // Only version 1 streams hold the AI world's and the messages' records.
        {"version 1", 1, 2, 1},
        {"version 0", 0, 2, 0},
        {"version -1", -1, 2, 0},
        {"version 2", 2, 2, 0},
        {"surplus pairs", 1, 4, 1},
        {"missing pairs", 1, 1, 1},
        {"no pairs", 1, 0, 1},
    };
    for (const Case& k : cases) {
        a->SetHitCount(0);
        b->SetHitCount(0);
        std::vector<uint8_t> s(good.begin(), good.begin() + std::ptrdiff_t(pairs));
        s[version] = uint8_t(k.versionByte);
        for (int i = 0; i < k.pairCount; ++i) {
            uint8_t pair[8];
            StoreLE32(pair, 0);
            StoreLE32(pair + 4, 1);
            s.insert(s.end(), pair, pair + 8);
        }
        s.insert(s.end(), good.end() - 28, good.end());
        EXPECT_EQ(LoadFrom(s), k.expected) << k.what;
        if (k.expected == 1) {
            EXPECT_EQ(a->GetHitsTaken(), k.pairCount >= 1 ? 1 : 0) << k.what;
            EXPECT_EQ(b->GetHitsTaken(), k.pairCount >= 2 ? 1 : 0) << k.what;
        }
    }
    // Every truncation fails.
    for (size_t n = 0; n < good.size(); ++n)
        EXPECT_EQ(LoadFrom(std::vector<uint8_t>(good.begin(), good.begin() + std::ptrdiff_t(n))), 0) << n;
    std::vector<uint8_t> wrong = good;
    wrong[4] = 'Z';
    EXPECT_EQ(LoadFrom(wrong), 0);
    // A clock whose seconds are not a number is refused, the clock kept.
    const double worldTime = world->mClock.mWorldTime;
    std::vector<uint8_t> nan = good;
    for (size_t i = 0; i < 8; ++i)
        nan[14 + 64 + i] = 0xFF;
    EXPECT_EQ(LoadFrom(nan), 0);
    EXPECT_EQ(world->mClock.mWorldTime, worldTime);
    EXPECT_EQ(world->mClock.mSeconds, world->mClock.mSeconds);
}

// A stream that fails part way, its clock and damage read already, leaves
// the running game as it was, bombs included; a stream that loads drops the
// bombs of the game it replaces.
TEST_F(WorldStream, AFailedLoadKeepsTheRunningGameALoadDropsItsBombs) {
    CSimpleObject* a = Place(0);
    world->mClock.mWorldTime = 40.0;
    ASSERT_TRUE(world->mClock.Normalize());
    const std::vector<uint8_t> earlier = Saved();
    a->SetHitCount(1);
    world->mClock.mWorldTime = 90.0;
    ASSERT_TRUE(world->mClock.Normalize());
    world->GetBombs().Add(Vector3(0, 0, 100), Vector3(0, 0, 0), 0.0, 5.0);
    const std::vector<uint8_t> running = Saved();
    // Cut in the camera, after the clock and the damage.
    EXPECT_EQ(LoadFrom(std::vector<uint8_t>(earlier.begin(), earlier.end() - 8)), 0);
    EXPECT_EQ(world->mClock.mWorldTime, 90.0);
    EXPECT_EQ(a->GetHitsTaken(), 1);
    EXPECT_EQ(world->GetBombs().GetCount(), 1u);
    EXPECT_EQ(Saved(), running);
    EXPECT_EQ(LoadFrom({1, 2, 3}), 0);
    EXPECT_EQ(world->GetBombs().GetCount(), 1u);
    EXPECT_EQ(LoadFrom(earlier), 1);
    EXPECT_EQ(world->mClock.mWorldTime, 40.0);
    EXPECT_EQ(a->GetHitsTaken(), 0);
    EXPECT_EQ(world->GetBombs().GetCount(), 0u);
}

TEST_F(WorldStream, RichHeader) {
    GameSide().levelTitle = [] { return WString(u"Level one"); };
    const std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 1, 2, 3};
    GameSide().saveThumbnail = [&](std::vector<uint8_t>& out) {
        out = png;
        return true;
    };
    CSaveBuffer b;
    b.Reset(true);
    ASSERT_EQ(world->saveVistaRichSaveHeader(&b, WString(2000, u'x')), 1);
    ASSERT_EQ(b.GetSize(), 8232u + png.size());
    const uint8_t* h = b.GetData();
    EXPECT_EQ(std::memcmp(h, "RGMH", 4), 0);
    EXPECT_EQ(LoadLE32(h + 4), 1u);
    EXPECT_EQ(LoadLE32(h + 8), 8232u);
    EXPECT_EQ(LoadLE64(h + 12), 0u);
    EXPECT_EQ(LoadLE32(h + 20), uint32_t(png.size()));
    EXPECT_NE(LoadLE32(h + 24), 0u);  // our product's identifier
    auto text = [&](size_t at) {
        WString t;
        for (size_t i = 0; i < 1024 && LoadLE16(h + at + 2 * i); ++i)
            t.push_back(LoadLE16(h + at + 2 * i));
        return t;
    };
    EXPECT_EQ(text(40), u"Marvolen");
    EXPECT_EQ(text(2088), WString(1023, u'x'));  // cut, the terminator kept
    EXPECT_EQ(LoadLE16(h + 2088 + 2 * 1023), 0);
    EXPECT_EQ(text(4136), u"Level one");
    EXPECT_EQ(text(6184), u"");
    EXPECT_EQ(std::memcmp(h + 8232, png.data(), png.size()), 0);

    CSaveBuffer r;
    r.Assign(b.GetData(), b.GetSize());
    EXPECT_EQ(world->loadVistaRichSaveHeader(&r), 1);
    EXPECT_EQ(r.Remaining(), 0u);
    // A thumbnail size beyond the buffer: to the end, and 0.
    std::vector<uint8_t> cut(b.GetData(), b.GetData() + b.GetSize() - 1);
    r.Assign(cut.data(), uint32_t(cut.size()));
    EXPECT_EQ(world->loadVistaRichSaveHeader(&r), 0);
    EXPECT_EQ(r.Remaining(), 0u);
    r.Assign(cut.data(), 8000);
    EXPECT_EQ(world->loadVistaRichSaveHeader(&r), 0);
}

TEST(ParseGuid, Table) {
    struct Case {
        const char* text;
        int ok;
        uint32_t data1;
        uint8_t last;
    };
    const Case cases[] = {
        {"{6B2E9F41-3C7A-4D85-9E12-A47C5B0D3F68}", 1, 0x6B2E9F41u, 0x68},
        {"{00000000-0000-0000-0000-000000000001}", 1, 0, 0x01},
        {"{6b2e9f41-3c7a-4d85-9e12-a47c5b0d3f68}", 1, 0x6B2E9F41u, 0x68},
        {"6B2E9F41-3C7A-4D85-9E12-A47C5B0D3F68", 0, 0, 0},
        {"{6B2E9F41-3C7A-4D85-9E12-A47C5B0D3F6}", 0, 0, 0},
        {"{6B2E9F41-3C7A-4D85-9E12A47C5B0D3F68}", 0, 0, 0},
        {"{6B2E9F4G-3C7A-4D85-9E12-A47C5B0D3F68}", 0, 0, 0},
        {"", 0, 0, 0},
    };
    for (const Case& c : cases) {
        GameGuid g;
        g.data1 = 7;
        EXPECT_EQ(ParseGuid(c.text, &g), c.ok) << c.text;
        EXPECT_EQ(g.data1, c.data1) << c.text;
        EXPECT_EQ(g.data4[7], c.last) << c.text;
    }
    EXPECT_EQ(ParseGuid(nullptr, nullptr), 0);
}

}  // namespace
