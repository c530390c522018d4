// MESH files and mesh resources: files made by the test writer load to the
// right vertices, subsets, LODs and dummies; damaged files are refused;
// queues, fixed-function drawing, thumbnails and the sample asset tree.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "Engine/core/File.h"
#include "Engine/core/Options.h"
#include "Engine/graphics/GaiaMesh.h"
#include "Engine/graphics/Mesh.h"
#include "Engine/graphics/Texture.h"
#include "graphics/test_mesh_env.h"
#include "support/MeshWriter.h"

using meshtest::LoadTestMaterials;
using meshtest::TestMaterials;

namespace {

const char* kMaterials =
    "<MATERIALS><M id=\"default\"/><M id=\"stone\" diffuse_map=\"stone\"/>"
    "<M id=\"lamp\" light=\"1\"/><M id=\"wood\" bump_map=\"grain\" layer=\"1\"/></MATERIALS>";

// Three LODs of a quad (two triangles), its subsets split one triangle each
// in LOD 0; two dummies, one named with capitals.
meshw::Mesh ThreeLods() {
    meshw::Mesh m;
    m.boxMin = {-1, -2, -3};
    m.boxMax = {1, 2, 3};
    for (int l = 0; l < 3; ++l) {
        meshw::Lod lod;
        std::vector<meshw::Vertex> v(4 + l);
        for (size_t i = 0; i < v.size(); ++i)
            v[i].position = {float(i), float(l), 0.5f}, v[i].normal = {0, 0, 1}, v[i].u = 0.25f * float(i);
        lod.SetVertices(v);
        lod.indices = {0, 1, 2, 0, 2, 3};
        if (l == 0) {
            lod.subsets.push_back({0, 1, 0, 3, "Stone"});
            lod.subsets.push_back({1, 1, 0, 4, "lamp"});
        } else {
            lod.subsets.push_back({0, 2, 0, 4, l == 1 ? "wood" : "undefined"});
        }
        m.lods.push_back(lod);
    }
    meshw::Dummy d;
    d.name = "Shoot";
    d.matrix[12] = 4, d.matrix[13] = 5, d.matrix[14] = 6;
    m.dummies.push_back(d);
    d.name = "base";
    d.matrix[12] = 7;
    m.dummies.push_back(d);
    return m;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

class MeshTest : public meshtest::DeviceTest {
protected:
    void SetUp() override {
        meshtest::DeviceTest::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(LoadTestMaterials(kMaterials));
    }
    std::vector<uint8_t> Bytes(const GfxVertexBuffer* vb, size_t size) {
        void* p = nullptr;
        auto* b = const_cast<GfxVertexBuffer*>(vb);
        EXPECT_EQ(b->Lock(0, 0, &p, 0), S_OK);
        std::vector<uint8_t> out(static_cast<uint8_t*>(p), static_cast<uint8_t*>(p) + size);
        b->Unlock();
        return out;
    }
};

}  // namespace

TEST_F(MeshTest, WrittenFileLoadsWithItsLodsSubsetsAndDummies) {
    meshw::MeshLayout layout;
    const meshw::Mesh src = ThreeLods();
    const std::vector<uint8_t> file = meshw::WriteMesh(src, &layout);
    CMesh mesh(String(u"quad"));
    ASSERT_TRUE(mesh.Build(file.data(), file.size()));
    EXPECT_EQ(mesh.GetType(), 4);
    ASSERT_EQ(mesh.mLodCount, 3u);
    EXPECT_EQ(mesh.mBox.min.x, -1.0f);
    EXPECT_EQ(mesh.mBox.min.z, -3.0f);
    EXPECT_EQ(mesh.mBox.max.y, 2.0f);
    EXPECT_GT(mesh.mLightVariation, 0.0f);
    EXPECT_LT(mesh.mLightVariation, 1.0f);
    for (unsigned l = 0; l < 3; ++l) {
        const MeshLod& lod = mesh.mLods[l];
        EXPECT_EQ(lod.primitiveType, 4u);
        EXPECT_EQ(lod.vertexSize, 32u);
        EXPECT_EQ(lod.fvf, 0x112u);
        EXPECT_EQ(lod.vertexBufferSize, 32u * (4 + l));
        EXPECT_EQ(lod.owner, &mesh);
        EXPECT_EQ(Bytes(lod.vertexBuffer, lod.vertexBufferSize), src.lods[l].vertexBytes);
        ASSERT_EQ(lod.subsetCount, src.lods[l].subsets.size());
    }
    const MeshLod& lod0 = mesh.mLods[0];
    EXPECT_EQ(lod0.subsets[0].material, TestMaterials()[String(u"stone")]);  // names are lower-cased
    EXPECT_EQ(lod0.subsets[1].material, TestMaterials()[String(u"lamp")]);
    EXPECT_EQ(mesh.mLods[2].subsets[0].material, TestMaterials()[String(u"default")]);
    EXPECT_EQ(lod0.subsets[1].firstTriangle, 1u);
    EXPECT_EQ(lod0.drawRecords[1].startIndex, 3u);
    EXPECT_EQ(lod0.drawRecords[1].primitiveCount, 1u);
    EXPECT_EQ(lod0.drawRecords[1].vertexCount, 4u);
    EXPECT_EQ(lod0.drawRecords[1].vertexBuffer, lod0.vertexBuffer);
    EXPECT_EQ(mesh.GetFirstMaterial(), TestMaterials()[String(u"stone")]);
    EXPECT_EQ(TestMaterials()[String(u"stone")]->mUseCount, 1);
    // Dummies are found under their lower-cased names only.
    EXPECT_EQ(mesh.FindDummy(String(u"Shoot")), nullptr);
    ASSERT_NE(mesh.FindDummy(String(u"shoot")), nullptr);
    const Vector3 p = mesh.GetDummyPosition(String(u"shoot"));
    EXPECT_EQ(p.x, 4.0f);
    EXPECT_EQ(p.y, 5.0f);
    EXPECT_EQ(p.z, 6.0f);
    const Vector3 none = mesh.GetDummyPosition(String(u"missing"));
    EXPECT_EQ(none.x, 1.0f);
    EXPECT_EQ(none.y, 0.0f);
    EXPECT_EQ(mesh.GetDummyPosition(String(u"base")).x, 7.0f);
}

TEST_F(MeshTest, DestructionGivesBackItsMaterialUses) {
    const std::vector<uint8_t> file = meshw::WriteMesh(ThreeLods());
    CMaterial* stone = TestMaterials()[String(u"stone")];
    {
        CMesh a, b;
        ASSERT_TRUE(a.Build(file.data(), file.size()));
        ASSERT_TRUE(b.Build(file.data(), file.size()));
        EXPECT_EQ(stone->mUseCount, 2);
    }
    EXPECT_EQ(stone->mUseCount, 0);
}

TEST_F(MeshTest, LoadReadsThroughAFileAndRefusesOtherFiles) {
    const std::vector<uint8_t> file = meshw::WriteMesh(ThreeLods());
    MemFile f;
    ASSERT_TRUE(f.Open(String(u"quad.mesh"), kFileReadWrite));
    f.Write(file.data(), uint32_t(file.size()));
    f.Seek(0, kSeekSet);
    CGaiaMesh gaia(String(u"quad"));
    gaia.Load(f);
    EXPECT_EQ(gaia.GetType(), 8);
    EXPECT_EQ(gaia.mLodCount, 3u);
    EXPECT_FALSE(gaia.IsVolatile());

    MemFile other;
    ASSERT_TRUE(other.Open(String(u"other"), kFileReadWrite));
    other.Write("HSEM and more", 13);
    other.Seek(0, kSeekSet);
    CMesh empty;
    empty.Load(other);
    EXPECT_TRUE(empty.IsEmpty());
    empty.QueueLOD(0);
    empty.QueueLODEditor(0);
    device->mStats[1] = DrawStats();
    EXPECT_EQ(empty.DrawLOD(0), 0);
    EXPECT_EQ(device->mStats[1].calls, 0);
    EXPECT_EQ(WorldMaterialFrame().layers[0].size(), 0u);
}

TEST_F(MeshTest, DamagedFilesAreRefused) {
    meshw::MeshLayout l;
    const std::vector<uint8_t> good = meshw::WriteMesh(ThreeLods(), &l);
    struct Damage {
        const char* what;
        size_t at;
        uint32_t value;
        int width;
    };
    const uint32_t huge = 0xFFFFFFF0u;
    const Damage cases[] = {
        {"magic", 0, 'X', 1},
        {"LOD table offset", 0x20, huge, 4},
        {"LOD count past the table", 0x1C, 255, 1},
        {"LOD record offset", l.lodTable + 4, uint32_t(good.size() - 8), 4},
        {"primitive tag", l.lodRecords[1] + 3, '<', 1},
        {"vertex count", l.lodRecords[0] + 0x08, 0xFFFF, 2},
        {"no vertices", l.lodRecords[0] + 0x08, 0, 2},
        {"vertex size", l.lodRecords[0] + 0x0A, 0, 2},
        {"vertex offset", l.lodRecords[0] + 0x0C, huge, 4},
        {"odd index size", l.lodRecords[0] + 0x10, 11, 4},
        {"index size", l.lodRecords[0] + 0x10, huge, 4},
        {"index offset", l.lodRecords[2] + 0x14, huge, 4},
        {"index past the vertices", l.indexData[0] + 2, 4, 2},
        {"subset count", l.lodRecords[0] + 0x18, 0x10000000, 4},
        {"subset offset", l.lodRecords[0] + 0x1C, huge, 4},
        {"subset first triangle", l.subsetArrays[0] + 20, 2, 4},
        {"subset triangle count wraps", l.subsetArrays[0] + 4, 0x80000000u, 4},
        {"subset vertex range", l.subsetArrays[0] + 8, 2, 4},
        {"material name offset", l.subsetArrays[0] + 16, uint32_t(good.size()), 4},
        {"dummy count", 0x24, 0xFFFF, 2},
        {"dummy offset", 0x28, huge, 4},
        {"dummy name offset", l.dummyArray, huge, 4},
    };
    for (const Damage& d : cases) {
        std::vector<uint8_t> bad = good;
        for (int i = 0; i < d.width; ++i)
            bad[d.at + i] = uint8_t(d.value >> (8 * i));
        CMesh mesh;
        EXPECT_FALSE(mesh.Build(bad.data(), bad.size())) << d.what;
        EXPECT_TRUE(mesh.IsEmpty()) << d.what;
        EXPECT_TRUE(mesh.mDummies.empty()) << d.what;
    }
    // A name running to the end of the file without its terminator.
    std::vector<uint8_t> cut(good.begin(), good.end() - 1);
    CMesh mesh;
    EXPECT_FALSE(mesh.Build(cut.data(), cut.size()));
    // Every shorter file is refused, none is read past its end.
    for (size_t n = 0; n < good.size(); ++n) {
        std::vector<uint8_t> part(good.begin(), good.begin() + n);
        EXPECT_FALSE(mesh.Build(part.data(), part.size())) << n;
    }
    EXPECT_TRUE(mesh.Build(good.data(), good.size()));
    // No material was left counted by the refused builds.
    EXPECT_EQ(TestMaterials()[String(u"stone")]->mUseCount, 1);
}

TEST_F(MeshTest, StripLodsAndTheirIndexRange) {
    meshw::Mesh m;
    meshw::Lod lod;
    lod.strip = true;
    lod.SetVertices(std::vector<meshw::Vertex>(4));
    lod.indices = {0, 1, 2, 3};
    lod.subsets.push_back({0, 2, 0, 4, "stone"});
    m.lods.push_back(lod);
    std::vector<uint8_t> file = meshw::WriteMesh(m);
    CMesh mesh;
    ASSERT_TRUE(mesh.Build(file.data(), file.size()));
    EXPECT_EQ(mesh.mLods[0].primitiveType, 5u);
    // Drawn at once as a strip, but never queued: the queues draw lists.
    device->mStats[1] = DrawStats();
    mesh.DrawLOD(0);
    EXPECT_EQ(device->mStats[1].calls, 1);
    WorldMaterialFrame().frameNumber = 7;
    mesh.QueueLOD(0);
    EXPECT_EQ(TestMaterials()[String(u"stone")]->QueueSize(), 0u);
    m.lods[0].subsets[0].triangleCount = 3;  // needs five indices
    file = meshw::WriteMesh(m);
    EXPECT_FALSE(mesh.Build(file.data(), file.size()));
}

TEST_F(MeshTest, DrawLodClampsToTheLastLod) {
    const std::vector<uint8_t> file = meshw::WriteMesh(ThreeLods());
    CMesh mesh;
    ASSERT_TRUE(mesh.Build(file.data(), file.size()));
    device->mStats[1] = DrawStats();
    EXPECT_EQ(mesh.DrawLOD(7), 0);
    EXPECT_EQ(device->mStats[1].calls, 1);  // LOD 2 has one subset
    EXPECT_EQ(device->mStats[1].primitives, 2);
    uint32_t fvf = 0;
    Gfx()->GetFVF(&fvf);
    EXPECT_EQ(fvf, 0x112u);
    device->mStats[1] = DrawStats();
    mesh.DrawLOD(0);
    EXPECT_EQ(device->mStats[1].calls, 2);
}

TEST_F(MeshTest, QueuesFillOncePerFrameAndSkipLightMaterialsInDaylight) {
    const std::vector<uint8_t> file = meshw::WriteMesh(ThreeLods());
    CMesh mesh;
    ASSERT_TRUE(mesh.Build(file.data(), file.size()));
    CMaterial* stone = TestMaterials()[String(u"stone")];
    CMaterial* lamp = TestMaterials()[String(u"lamp")];
    MaterialFrame& world = WorldMaterialFrame();
    Matrix4 w;
    w.m[3][0] = 9;
    effect.SetWorld(w);
    struct Case {
        float red, variation;
        bool lampQueued;
    };
    // 0.2 + 0.3 x 0.4 = 0.32 is dark enough, 0.2 + 0.3 x 0.6 = 0.38 is not.
    const Case cases[] = {{0.2f, 0.4f, true}, {0.2f, 0.6f, false}, {1.0f, 0.0f, false}, {-1.0f, 1.0f, true}};
    int frame = 100;
    for (const Case& c : cases) {
        world.frameNumber = ++frame;
        world.lightColor = Color4(c.red, 1, 1, 1);
        world.layers[0].clear();
        mesh.mLightVariation = c.variation;
        mesh.QueueLOD(0);
        mesh.QueueLOD(0);
        EXPECT_EQ(stone->QueueSize(), 2u);
        EXPECT_EQ(lamp->mQueueFrame == frame, c.lampQueued) << c.red << " " << c.variation;
        EXPECT_EQ(world.layers[0].size(), c.lampQueued ? 2u : 1u);
    }
    ASSERT_EQ(stone->GetQueue().size(), 2u);
    EXPECT_EQ(stone->GetQueue()[0].world.m[3][0], 9.0f);
    EXPECT_EQ(stone->GetQueue()[0].geometry, &mesh.mLods[0].drawRecords[0]);
    // The editor's queue goes to the editor renderer's lists, LOD clamped.
    EditorMaterialFrame().frameNumber = 1;
    mesh.QueueLODEditor(9);
    ASSERT_EQ(EditorMaterialFrame().layers[0].size(), 1u);  // LOD 2: "undefined" gives "default"
    EXPECT_EQ(EditorMaterialFrame().layers[0][0], TestMaterials()[String(u"default")]);
}

TEST_F(MeshTest, QueuedInstancesTakeTheNearestDynamicLight) {
    const std::vector<uint8_t> file = meshw::WriteMesh(ThreeLods());
    CMesh mesh;
    ASSERT_TRUE(mesh.Build(file.data(), file.size()));
    static float askedRadius;
    GetMaterialServices().nearestLight = [](const Vector3&, float r, Vector4* p, Color4* c) {
        askedRadius = r;
        *p = Vector4(1, 2, 3, 1);
        *c = Color4(0.5f, 0.5f, 0.5f, 1);
        return true;
    };
    VideoOptions* v = VideoOptions::Instance();
    CMaterial* wood = TestMaterials()[String(u"wood")];
    for (int both = 0; both < 2; ++both) {
        v->DynLights.Set(1);
        v->Shaders20.Set(both);
        WorldMaterialFrame().frameNumber = 50 + both;
        mesh.QueueLOD(1);
        ASSERT_EQ(wood->QueueSize(), 1u);
        EXPECT_EQ(WorldMaterialFrame().layers[1].back(), wood);
        EXPECT_EQ(wood->GetQueue()[0].lightPosition.z, both ? 3.0f : 0.0f);
        EXPECT_EQ(wood->GetQueue()[0].lightColor.r, both ? 0.5f : 0.0f);
    }
    EXPECT_EQ(askedRadius, 32.0f);
}

TEST_F(MeshTest, ThumbnailDrawsLodZeroThroughTheEffect) {
    const std::vector<uint8_t> file = meshw::WriteMesh(ThreeLods());
    CMesh mesh;
    ASSERT_TRUE(mesh.Build(file.data(), file.size()));
    GetMaterialServices().gameClock = [] { return 12.5; };
    device->mStats[1] = DrawStats();
    EXPECT_EQ(mesh.RenderThumbnail(1, 2, 3, 4), 0);
    EXPECT_EQ(device->mStats[1].calls, 2);
    EXPECT_EQ(effect.time, 12.5f);
    EXPECT_FLOAT_EQ(effect.size, std::sqrt(4.0f + 16.0f + 36.0f));
    EXPECT_EQ(effect.win0, 1.0f);
    EXPECT_EQ(effect.win3, 4.0f);
    const std::vector<std::string> expected = {"thumb", "begin", "pass", "texture", "texture", "endpass", "end"};
    EXPECT_EQ(effect.log, expected);
}

TEST_F(MeshTest, CollectTexturesCountsEveryReferenceByTextureId) {
    // "grain" is found; "stone" is not, and the error texture stands in for it.
    CTexture grain(nullptr, String(u"grain")), error(nullptr, String(u"!error!"));
    static CTexture *sGrain, *sError;
    sGrain = &grain, sError = &error;
    DeleteMaterials(TestMaterials());
    GetMaterialServices().findTexture = [](const String& id, bool* found) {
        *found = id == String(u"grain");
        return *found ? sGrain : sError;
    };
    ASSERT_TRUE(LoadTestMaterials(kMaterials));
    const std::vector<uint8_t> file = meshw::WriteMesh(ThreeLods());
    CMesh mesh;
    ASSERT_TRUE(mesh.Build(file.data(), file.size()));
    NameSet names;
    EXPECT_EQ(mesh.CollectTextures(names), 2);  // "stone" in LOD 0, "grain" in LOD 1
    EXPECT_EQ(names, (NameSet{String(u"!error!"), String(u"grain")}));
}

TEST(MeshSamples, TheSampleTreeHoldsWhatTheWriterMakes) {
    for (const auto& [name, bytes] : meshw::MakeSampleMeshes())
        EXPECT_EQ(ReadFile(std::string(TEST_DATA_DIR) + "/Assets/Models/" + name), bytes)
            << name << ": run tools/mesh/make_samples.cpp again";
}

TEST_F(MeshTest, SampleMeshesLoadWithTheirMaterials) {
    DeleteMaterials(TestMaterials());
    ConfigKey key(String(u"MATERIALS"));
    const std::vector<uint8_t> xml = ReadFile(std::string(TEST_DATA_DIR) + "/Assets/materials.xml");
    ASSERT_TRUE(key.loadFromBytes(xml.data(), xml.size(), String(u"materials.xml")));
    ASSERT_GT(ReadMaterials(key, TestMaterials()), 10);
    for (const auto& [name, bytes] : meshw::MakeSampleMeshes()) {
        CMesh mesh;
        ASSERT_TRUE(mesh.Build(bytes.data(), bytes.size())) << name;
        for (unsigned l = 0; l < mesh.mLodCount; ++l)
            for (const MeshSubset& s : mesh.mLods[l].subsets) {
                ASSERT_NE(s.material, nullptr);
                // Every subset names a material of the file, not the fallback.
                EXPECT_NE(s.material->GetId(), String(u"default")) << name;
            }
        EXPECT_LE(mesh.mBox.min.x, mesh.mBox.max.x);
    }
    CMesh flag;
    const std::vector<uint8_t> bytes = ReadFile(std::string(TEST_DATA_DIR) + "/Assets/Models/flag_point.mesh");
    ASSERT_TRUE(flag.Build(bytes.data(), bytes.size()));
    EXPECT_EQ(flag.GetDummyPosition(String(u"flag")).z, 12.0f);
}
