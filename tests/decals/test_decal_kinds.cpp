// The decal kinds as placed objects: their type ids, what a fresh one holds,
// that none is ever editable through the generic selection, and that a decal
// never releases the textures it draws with.

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "Engine/graphics/Texture.h"
#include "tests/decals/DecalTestEnv.h"

namespace {

using decaltest::DecalDeviceTest;
using decaltest::DecalTest;

// Holds every decal class to the same expectations through one table, which gives for each kind a
// factory and the name, id and default settings a new object must show. The tests loop over the
// table and work through the CDecal base, so a new kind needs only a new row, apart from the
// river's exception in the log test. Ownership is usually a unique_ptr, but the texture test
// deletes by hand to look at the reference count after the destructor has run.
struct Kind {
    const char* name;
    std::function<CDecal*()> make;
    const char16_t* typeName;
    uint32_t typeId;
    double step, stretch;
};

const Kind kKinds[] = {
    {"road", [] { return new CRoadDecal(); }, u"Road", 0x0988A898u, 2.5, 10.0},
    {"spot", [] { return new CSpotDecal(); }, u"Spot", 0x9DBF7D2Au, 1.0, 1.0},
    {"temporary spot", [] { return new CTempSpotDecal(); }, u"TempSpot", 0x408464CFu, 1.0, 1.0},
    {"river", [] { return new CRiverDecal(); }, u"River", 0x5D45770Au, 2.5, 10.0},
};

TEST_F(DecalTest, KindsHaveTheirTypeIdsAndDefaults) {
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(k.name);
        std::unique_ptr<CDecal> d(k.make());
        // The id is not an arbitrary number: it equals the hash of the type name, so renaming a
        // type or changing the hash breaks this line.
        EXPECT_EQ(String(k.typeName).GetHash(), k.typeId);
        EXPECT_EQ(d->GetTypeId(), k.typeId);
        EXPECT_EQ(d->GetStep(), k.step);
        EXPECT_EQ(d->GetStretch(), k.stretch);
        EXPECT_EQ(d->GetUScale(), 1.0);
        EXPECT_EQ(d->GetVScale(), 1.0);
        EXPECT_EQ(d->GetSelectedPoint(), -1);
        EXPECT_TRUE(d->Points().empty());
        EXPECT_EQ(d->GetTexture(), nullptr);
        EXPECT_EQ(d->GetOpacityTexture(), nullptr);
        EXPECT_FALSE(d->IsFrozen());
        EXPECT_FALSE(d->IsEditable());
        // The slots a decal leaves empty.
        EXPECT_EQ(d->Clone(), nullptr);
        EXPECT_FALSE(d->QueryFlag());
        EXPECT_FALSE(d->TestFootprint(Point2d{0, 0}));
        EXPECT_TRUE(d->UpdateMatrix());
        NameSet names;
        EXPECT_EQ(d->CollectTextures(names), 0);
        EXPECT_TRUE(names.empty());
    }
}

TEST_F(DecalDeviceTest, NoDecalIsEditableOnceCreated) {
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(k.name);
        std::unique_ptr<CDecal> d(k.make());
        ASSERT_EQ(d->Create(wrapper.get(), String(k.typeName), Vector3(10, 10, 0), Quaternion(0, 0, 0, 0)), S_OK);
        // Clears the frozen state first, so that it cannot be what makes IsEditable return false.
        d->SetFrozen(false);
        EXPECT_FALSE(d->IsEditable());
        d->Destroy();
    }
}

TEST_F(DecalDeviceTest, DeletingADecalLeavesItsTexturesAlive) {
    GfxTexture* gfx = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &gfx, nullptr), S_OK);
    CIntTexture texture(nullptr, String(u"road"));
    texture.SetTexture(gfx);
    // Release returns the count that remains, so an AddRef and Release pair reads the count and
    // leaves it unchanged.
    auto refs = [&] {
        gfx->AddRef();
        return gfx->Release();
    };
    // Taken after SetTexture, so that whatever the texture object itself holds is already part of
    // the baseline.
    const uint32_t before = refs();
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(k.name);
        CDecal* d = k.make();
        d->SetTexture(&texture, String(u"road"));
        d->SetOpacityTexture(&texture, String(u"road"));
        d->Create(wrapper.get(), String(k.typeName), Vector3(), Quaternion(0, 0, 0, 0));
        d->Destroy();
        delete d;
        EXPECT_EQ(refs(), before);
        EXPECT_EQ(texture.GetTexture(), gfx);
    }
    gfx->Release();
}

TEST_F(DecalTest, SelectionDisplayWithoutABufferLogsForRoadsAndSpotsOnly) {
    CD3dDevice wrapper;  // no device behind it: no buffer can be made
    const std::string line = "CDecal::RenderSelected -- Failed to create vertex buffer";
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(k.name);
        std::unique_ptr<CDecal> d(k.make());
        d->Create(&wrapper, String(k.typeName), Vector3(), Quaternion(0, 0, 0, 0));
        d->Points() = {{0, 0, 1}, {10, 0, 1}, {20, 0, 1}, {30, 0, 1}};
        // The log is shared by all passes of the loop; counting only from this offset keeps the
        // line of an earlier kind out of the result.
        const size_t start = testsupport::ReadLog(testsupport::kMainLog).size();
        EXPECT_TRUE(FAILED(d->RenderSelected()));
        // A river's RenderSelected fails as well, but without writing the line.
        const bool river = d->GetTypeId() == kObjectRiver;
        EXPECT_EQ(testsupport::Count(testsupport::ReadLog(testsupport::kMainLog).substr(start), line), river ? 0u : 1u);
        d->Destroy();
    }
}

}  // namespace
