// The binary decal record: every kind round-trips, a loaded road's U scale
// becomes 0.1, and every truncation or corruption of a good record fails
// without changing the decal.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>

#include "Engine/core/ByteOrder.h"
#include "tests/decals/DecalTestEnv.h"

namespace {

using decaltest::DecalTest;

// Drives SaveBinary and LoadBinary of each decal kind through files in memory. A table pairs a
// factory for each kind with flags for the optional fields of its record. The fixture saves one
// decal with distinctive settings, and the tests feed those bytes back whole, cut short or patched
// at offsets computed from the layout. That layout is name, place, texture name, settings, count
// and points, so a change to it must be followed in the size and offset sums here. The last test
// loads with a manager alive and checks its list and the world's.
struct Kind {
    const char* name;
    std::function<CDecal*()> make;
    bool texture;  // the record holds the texture name
    bool count;    // the record holds a point count
};

// The road must stay first, because the test of bad positions patches the record of kKinds[0].
const Kind kKinds[] = {
    {"road", [] { return new CRoadDecal(); }, true, true},
    {"spot", [] { return new CSpotDecal(); }, true, false},
    {"temporary spot", [] { return new CTempSpotDecal(); }, true, false},
    {"river", [] { return new CRiverDecal(); }, false, true},
};

// Eleven characters, stored as a 4-byte length and 22 bytes of text; the size check shows that the
// quotes are not escaped.
const String kTextureName(u"dirt \"road\"");

class Binary : public DecalTest {
protected:
    void SetUp() override {
        DecalTest::SetUp();
        // Decals are created on a device wrapper; none with graphics is needed here.
        wrapper = std::make_unique<CD3dDevice>();
    }
    void TearDown() override {
        wrapper.reset();
        DecalTest::TearDown();
    }

    // A decal of the kind with settings and points, saved.
    std::vector<uint8_t> Saved(const Kind& k) {
        std::unique_ptr<CDecal> d(k.make());
        d->Create(wrapper.get(), String(u"Road"), Vector3(1, 2, 3), Quaternion(0, 0, 0.6f, 0.8f));
        d->SetTexture(nullptr, kTextureName);
        d->SetStretch(3.25);
        d->SetStep(1.75);
        d->SetUScale(0.7);
        // Component c of point i is 1.5 + 3i + c, which the round trip recomputes. Kinds without a
        // count write just the first three of the four points.
        d->Points() = {{1.5, 2.5, 3.5}, {4.5, 5.5, 6.5}, {7.5, 8.5, 9.5}, {10.5, 11.5, 12.5}};
        MemFile file;
        file.Open(String(u"record"), 0);
        EXPECT_EQ(d->SaveBinary(file), 0);
        std::vector<uint8_t> bytes(file.GetData(), file.GetData() + file.GetSize());
        d->Destroy();
        return bytes;
    }

    std::unique_ptr<CD3dDevice> wrapper;
};

// A file holding the bytes, rewound to its start, since writing leaves the position at the end. An
// empty vector is not written, as its data pointer may be null.
std::unique_ptr<MemFile> FileOf(const std::vector<uint8_t>& bytes) {
    auto file = std::make_unique<MemFile>();
    file->Open(String(u"record"), 0);
    if (!bytes.empty())
        file->Write(bytes.data(), uint32_t(bytes.size()));
    file->Seek(0, 0);
    return file;
}

TEST_F(Binary, EveryKindRoundTrips) {
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(k.name);
        const std::vector<uint8_t> bytes = Saved(k);
        // Name (4 + 8), place (28), texture name, 16 bytes of settings, count, points.
        const size_t expected = 12 + 28 + (k.texture ? 4 + 2 * kTextureName.Length() : 0) + 16 + (k.count ? 4 : 0) +
                                (k.count ? 4 : 3) * 24;
        // With the 11-character texture name this is 182 bytes for a road, 154 for a spot and 156
        // for a river.
        EXPECT_EQ(bytes.size(), expected);
        std::unique_ptr<CDecal> d(k.make());
        std::unique_ptr<MemFile> file = FileOf(bytes);
        ASSERT_EQ(d->LoadBinary(wrapper.get(), *file), S_OK);
        // The loader has to stop exactly at the end of its record, neither short of it nor past
        // it.
        EXPECT_EQ(file->Tell(), bytes.size());
        EXPECT_EQ(d->GetName(), String(u"Road"));
        EXPECT_EQ(d->GetPosition().y, 2.0f);
        EXPECT_EQ(d->GetRotation().z, 0.6f);
        EXPECT_EQ(d->GetStretch(), 3.25);
        EXPECT_EQ(d->GetStep(), 1.75);
        EXPECT_EQ(d->GetTextureName(), k.texture ? kTextureName : String());
        // A loaded road's U scale is 0.1 whatever it was saved with; the
        // record holds no U scale for the others.
        EXPECT_EQ(d->GetUScale(), d->GetTypeId() == kObjectRoad ? 0.1 : 1.0);
        const size_t n = k.count ? 4 : 3;
        ASSERT_EQ(d->Points().size(), n);
        for (size_t i = 0; i < n; ++i) {
            EXPECT_EQ(d->Points()[i].x, 1.5 + 3.0 * double(i));
            EXPECT_EQ(d->Points()[i].w, 3.5 + 3.0 * double(i));
        }
        d->Destroy();
    }
}

TEST_F(Binary, EveryTruncationFailsAndLeavesTheDecalAsItWas) {
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(k.name);
        const std::vector<uint8_t> bytes = Saved(k);
        for (size_t cut = 0; cut < bytes.size(); ++cut) {
            std::unique_ptr<CDecal> d(k.make());
            // One point and a step of 4.0 differ from the four points and 1.75 in the record, so a
            // partial load that wrote to the decal would show.
            d->Points() = {{9, 9, 9}};
            d->SetStep(4.0);
            std::unique_ptr<MemFile> file = FileOf(std::vector<uint8_t>(bytes.begin(), bytes.begin() + ptrdiff_t(cut)));
            ASSERT_TRUE(FAILED(d->LoadBinary(wrapper.get(), *file))) << cut;
            EXPECT_FALSE(d->IsCreated());
            EXPECT_EQ(d->Points().size(), 1u);
            EXPECT_EQ(d->GetStep(), 4.0);
            EXPECT_TRUE(d->GetName().IsEmpty());
        }
    }
}

TEST_F(Binary, HostileCountsAndPlacesAreRefused) {
    for (const Kind& k : kKinds) {
        if (!k.count)
            continue;
        SCOPED_TRACE(k.name);
        const std::vector<uint8_t> good = Saved(k);
        // Counted back from the end, past four points of 24 bytes and the count itself, so it
        // holds with or without a texture name: 182 - 96 - 4 = 82 for a road, 56 for a river.
        const size_t countAt = good.size() - 4 * 24 - 4;
        // Two negative counts, one point more than the record has bytes for, and a count whose
        // size in bytes does not fit in 32 bits.
        for (int32_t count : {-1, 5, 0x7FFFFFFF, int32_t(0x80000000)}) {
            std::vector<uint8_t> bytes = good;
            StoreLE32(&bytes[countAt], uint32_t(count));
            std::unique_ptr<CDecal> d(k.make());
            std::unique_ptr<MemFile> file = FileOf(bytes);
            EXPECT_TRUE(FAILED(d->LoadBinary(wrapper.get(), *file))) << count;
            EXPECT_TRUE(d->Points().empty());
        }
    }
    // A position that is not a number.
    std::vector<uint8_t> bytes = Saved(kKinds[0]);
    // Offset 12 is the x of the position, just after the 4-byte length and 8 bytes of the name;
    // the value is a quiet NaN.
    StoreLE32(&bytes[12], 0x7FC00000u);
    CRoadDecal road;
    std::unique_ptr<MemFile> file = FileOf(bytes);
    EXPECT_TRUE(FAILED(road.LoadBinary(wrapper.get(), *file)));
    EXPECT_FALSE(road.IsCreated());
}

TEST_F(Binary, LoadedDecalJoinsTheManagersListAndTheWorld) {
    CDecalMan manager;
    std::vector<CWorldObject*> world;
    WorldServices().addObject = [&](CWorldObject* o) {
        world.push_back(o);
        return S_OK;
    };
    WorldServices().removeObject = [&](CWorldObject* o) {
        world.erase(std::remove(world.begin(), world.end(), o), world.end());
        return S_OK;
    };
    for (const Kind& k : kKinds) {
        // Not deleted here, because the manager's list takes the decal during the load.
        CDecal* d = k.make();
        std::unique_ptr<MemFile> file = FileOf(Saved(k));
        ASSERT_EQ(d->LoadBinary(wrapper.get(), *file), S_OK);
    }
    // Saved creates and destroys a decal of its own on each pass while the manager lives, so a
    // count of 4 also shows that those left no entry behind.
    ASSERT_EQ(manager.GetCount(), 4);
    EXPECT_EQ(world.size(), 4u);
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(manager.GetDecal(i)->GetListOrder(), float(i));
    // Has to run while world exists: world is declared after the manager and so destroyed before
    // it, and the remove hook writes to it.
    manager.Clear();
    EXPECT_TRUE(world.empty());
}

}  // namespace
