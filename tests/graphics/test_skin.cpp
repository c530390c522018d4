// Skin meshes: blocks round trip through the writer, damaged blocks are
// refused without reading past them, failed buffers do not count as
// loaded, and the cache loads each file once.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "Engine/core/Store.h"
#include "Engine/graphics/SkinMesh.h"
#include "graphics/test_mesh_env.h"
#include "support/MeshWriter.h"

namespace {

// Source data for one block. Triangles are a flat index list, three entries each, so the six
// entries set in TwoBones() are the two triangles that mTriangleCount reports after loading.
struct Skin {
    std::vector<meshw::Bone> bones;
    std::vector<meshw::SkinVertex> vertices;
    std::vector<uint16_t> triangles;
};

Skin TwoBones() {
    Skin s;
    for (uint32_t b = 0; b < 2; ++b) {
        meshw::Bone bone;
        bone.id = 0xB0 + b;
        // Each value is different: bone 1 holds 100 to 111. A swapped bone, row or column
        // therefore shows up as a wrong number in BlockRoundTrips.
        for (int i = 0; i < 12; ++i)
            bone.rows[i] = float(b * 100 + i);
        s.bones.push_back(bone);
    }
    for (int v = 0; v < 4; ++v) {
        meshw::SkinVertex x;
        x.position = {float(v), 1, 2};
        // The bone index alternates 0, 1, 0, 1, so both bones are used and neither index is past
        // the bone list.
        x.indices[0] = uint8_t(v % 2);
        x.u = 0.5f;
        s.vertices.push_back(x);
    }
    s.triangles = {0, 1, 2, 2, 1, 3};
    return s;
}

std::vector<uint8_t> Write(const Skin& s) { return meshw::WriteSkin(s.bones, s.vertices, s.triangles); }

class SkinTest : public meshtest::DeviceTest {};

}  // namespace

TEST_F(SkinTest, BlockRoundTrips) {
    const Skin src = TwoBones();
    const std::vector<uint8_t> block = Write(src);
    // A block is a 16-byte header with the bone count at byte 12, 52 bytes per bone (id and twelve
    // floats), a 4-byte vertex count, 48 bytes per vertex, a 4-byte triangle count and 2 bytes per
    // index. Here that is 24 + 104 + 192 + 12 = 332.
    ASSERT_EQ(block.size(), 24u + 52 * 2 + 48 * 4 + 6 * 2);
    CSkinMesh skin;
    ASSERT_EQ(skin.Load(block.data(), block.size(), Gfx()), 1);
    EXPECT_EQ(skin.mBoneCount, 2);
    EXPECT_EQ(skin.mVertexCount, 4);
    EXPECT_EQ(skin.mTriangleCount, 2);
    EXPECT_EQ(skin.mBoneIds[0], 0xB0u);
    EXPECT_EQ(skin.mBoneIds[1], 0xB1u);
    const Matrix4& m = skin.mBindMatrices[1];
    // The file holds four rows of three floats. The loader fills the fourth column with 0, 0, 0,
    // 1, so row 2, column 1 of bone 1 must be 100 + 2 * 3 + 1 = 107.
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 3; ++col)
            EXPECT_EQ(m.m[row][col], float(100 + row * 3 + col));
        EXPECT_EQ(m.m[row][3], row == 3 ? 1.0f : 0.0f);
    }
    void* p = nullptr;
    ASSERT_EQ(skin.mVertexBuffer->Lock(0, 0, &p, 0), S_OK);
    // Vertices start at byte 124, after the header, the two bones and the vertex count. They must
    // reach the buffer byte for byte.
    EXPECT_EQ(std::memcmp(p, block.data() + 16 + 104 + 4, 48 * 4), 0);
    skin.mVertexBuffer->Unlock();
    ASSERT_EQ(skin.mIndexBuffer->Lock(0, 0, &p, 0), S_OK);
    EXPECT_EQ(std::memcmp(p, block.data() + block.size() - 12, 12), 0);
    skin.mIndexBuffer->Unlock();
}

TEST_F(SkinTest, OneTriangleWithoutBones) {
    Skin s = TwoBones();
    s.bones.clear();
    s.vertices.resize(3);
    s.triangles = {0, 1, 2};
    const std::vector<uint8_t> block = Write(s);
    // 24 bytes of header and counts, no bones, 3 * 48 for vertices and 3 * 2 for indices make 174.
    ASSERT_EQ(block.size(), 174u);
    CSkinMesh skin;
    ASSERT_EQ(skin.Load(block.data(), block.size(), Gfx()), 1);
    EXPECT_EQ(skin.mBoneCount, 0);
    EXPECT_EQ(skin.mTriangleCount, 1);
}

TEST_F(SkinTest, DamagedBlocksAreRefused) {
    const std::vector<uint8_t> good = Write(TwoBones());
    // Overwrites four bytes of a copy, low byte first, so each case differs from the good block in
    // one place only.
    auto damaged = [&](size_t at, uint32_t value) {
        std::vector<uint8_t> b = good;
        for (int i = 0; i < 4; ++i)
            b[at + i] = uint8_t(value >> (8 * i));
        return b;
    };
    // The offsets come to 120 and 316, and the first index lies at 320. The last case writes 4
    // there, while the four vertices are numbered 0 to 3.
    const size_t vertexCountAt = 16 + 104, triangleCountAt = vertexCountAt + 4 + 192;
    // For the wrapping vertex count, 0x5555556 * 48 is 4294967328, which is 32 in 32 bits. A size
    // computed that narrowly would seem to fit in the block.
    const std::vector<std::vector<uint8_t>> cases = {
        damaged(0, 0x534B4D46),             // magic
        damaged(12, 3),                     // one bone more than the block holds
        damaged(12, 0xFFFFFFFF),            // bone count that would wrap in 32 bits
        damaged(vertexCountAt, 5),          // vertices
        damaged(vertexCountAt, 0x5555556),  // 48 x this wraps in 32 bits
        damaged(triangleCountAt, 3),        // triangles
        damaged(triangleCountAt, 0),        // nothing to draw
        damaged(triangleCountAt + 4, 4),    // an index past the vertices
    };
    // One object takes all the loads, so a refusal must leave it empty and still able to load the
    // good block at the end.
    CSkinMesh skin;
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(skin.Load(cases[i].data(), cases[i].size(), Gfx()), 0) << i;
        EXPECT_EQ(skin.mVertexBuffer, nullptr) << i;
        EXPECT_EQ(skin.mBoneCount, 0) << i;
    }
    // Cuts the block at every length from 0 to 331, so the end falls inside each field and each
    // array once.
    for (size_t n = 0; n < good.size(); ++n)
        EXPECT_EQ(skin.Load(good.data(), n, Gfx()), 0) << n;
    EXPECT_EQ(skin.Load(nullptr, 100, Gfx()), 0);
    EXPECT_EQ(skin.Load(good.data(), good.size(), Gfx()), 1);
}

TEST(SkinMesh, FailedBuffersDoNotCountAsLoaded) {
    const std::vector<uint8_t> block = Write(TwoBones());
    CSkinMesh skin;
    // The block is valid and only the device is missing, so the refusal comes from creating the
    // buffers. The counts and matrices already read must be dropped as well.
    EXPECT_EQ(skin.Load(block.data(), block.size(), nullptr), 0);
    EXPECT_EQ(skin.mVertexCount, 0);
    EXPECT_EQ(skin.mBindMatrices, nullptr);
}

TEST_F(SkinTest, CacheLoadsEachFileOnce) {
    namespace fs = std::filesystem;
    fs::create_directories("work");
    fs::create_directories("Assets/Models");
    const std::vector<uint8_t> block = Write(TwoBones());
    // The stream is a temporary that closes at the end of the statement, so the bytes are on disk
    // before the store opens the file.
    std::ofstream("Assets/Models/man.skin", std::ios::binary)
        .write(reinterpret_cast<const char*>(block.data()), std::streamsize(block.size()));
    std::ofstream("Assets/Models/bad.skin", std::ios::binary) << "not a skin";
    CStore store((fs::current_path() / "work").string());
    CStore* previous = gStore;
    // GetSkinMesh takes no store argument, so the global is pointed at the local store for the
    // test and set back before that store goes away.
    gStore = &store;
    CSkinMesh* a = GetSkinMesh(String(u"man.skin"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->mBoneCount, 2);
    // With the file gone a second read would fail, so getting the same pointer again shows that
    // the cache answered.
    fs::remove("Assets/Models/man.skin");
    EXPECT_EQ(GetSkinMesh(String(u"man.skin")), a);  // from the cache, the file is not read again
    EXPECT_EQ(GetSkinMesh(String(u"bad.skin")), nullptr);
    EXPECT_EQ(GetSkinMesh(String(u"missing.skin")), nullptr);
    // The damaged and the missing file leave no entry behind, not even an empty one.
    EXPECT_EQ(SkinMeshCache().size(), 1u);
    ClearSkinMeshCache();
    EXPECT_TRUE(SkinMeshCache().empty());
    gStore = previous;
}
