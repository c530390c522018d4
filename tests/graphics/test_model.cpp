// Static .x models: the axis turn of positions and normals, the box after
// it, materials by texture file name, release, and damaged files.

#include <gtest/gtest.h>

#include <fstream>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/core/File.h"
#include "Engine/graphics/Material.h"
#include "Engine/graphics/Model.h"
#include "Engine/graphics/ResourceManager.h"
#include "Engine/graphics/Texture.h"

namespace {

// Binary mode keeps the bytes exact, which rigid_bin.x needs. A file that cannot be opened gives
// an empty string, so the failure shows up in the caller's load checks and not here.
std::string Fixture(const char* name) {
    std::ifstream in(std::string(TEST_SOURCE_DIR) + "/tests/fixtures/x/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Materials stand in as counters keyed by name.
std::vector<std::string> gAsked;
// The address of an entry in this map serves as the material pointer. Map nodes do not move when
// other names are added, so a pointer holds until SetUp clears the map.
std::map<std::string, int> gUses;
std::map<std::string, int> gReleased;

// Returns the name and count pair cast to a material pointer, so equal names give equal pointers.
// Nothing may use the result as a real CMaterial; the hooks in SetUp cast it back to Entry.
CMaterial* Lookup(CResourceManager*, const String& name) {
    const std::string n = name.ToUtf8();
    gAsked.push_back(n);
    ++gUses[n];
    return reinterpret_cast<CMaterial*>(&*gUses.find(n));
}

using Entry = std::pair<const std::string, int>;

class ModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        gAsked.clear();
        gUses.clear();
        gReleased.clear();
        saved = CModel::sLookupMaterial;
        savedHooks = CResourceManager::sMaterialHooks;
        CModel::sLookupMaterial = Lookup;
        // Returns the uses left after the drop, or -1 when there was none to give back. With two
        // uses the calls return 1, 0 and then -1, so 0 marks the one drop that took the last use.
        CResourceManager::sMaterialHooks.dropUse = [](CMaterial* m) {
            int& uses = reinterpret_cast<Entry*>(m)->second;
            return uses > 0 ? --uses : -1;
        };
        CResourceManager::sMaterialHooks.release = [](CMaterial* m) { ++gReleased[reinterpret_cast<Entry*>(m)->first]; };
    }
    // The lookup and the hooks are static and outlive the test, so leaving the counters installed
    // would hand fake pointers to later tests.
    void TearDown() override {
        CModel::sLookupMaterial = saved;
        CResourceManager::sMaterialHooks = savedHooks;
    }
    // The write leaves the position at the end, so the file is rewound before the model reads it.
    // A failed assertion here leaves just this helper, which is why the tests check IsLoaded
    // themselves.
    void Load(CModel& model, const std::string& data) {
        MemFile f;
        ASSERT_TRUE(f.Open(String(u"model.x"), kFileReadWrite));
        f.Write(data.data(), uint32_t(data.size()));
        f.Rewind();
        model.Load(f);
    }
    CMaterial* (*saved)(CResourceManager*, const String&) = nullptr;
    MaterialHooks savedHooks;
};

}  // namespace

TEST_F(ModelTest, VerticesTurnIntoTheEngineAxesBeforeTheBox) {
    CModel model(nullptr, String(u"crate"));
    Load(model, Fixture("rigid.x"));
    ASSERT_TRUE(model.IsLoaded());
    GfxMesh* mesh = model.GetMesh();
    // Floats 0 to 2 are the position and 3 to 5 the normal. A file vector (x, y, z) becomes (-z,
    // x, y): (1, 2, 3) turns into (-3, 1, 2) and the normal (0, 0, 1) into (-1, 0, 0).
    const float* v = reinterpret_cast<const float*>(mesh->VertexData());
    // File vertex 0 is (1, 2, 3) with normal (0, 0, 1).
    EXPECT_EQ(v[0], -3.0f);
    EXPECT_EQ(v[1], 1.0f);
    EXPECT_EQ(v[2], 2.0f);
    EXPECT_NEAR(v[3], -1.0f, 1e-6f);
    EXPECT_NEAR(v[4], 0.0f, 1e-6f);
    EXPECT_NEAR(v[5], 0.0f, 1e-6f);
    // The file's +z extent (up to 3) lies along -x.
    EXPECT_EQ(model.GetBox().min.x, -3.0f);
    // Negation swaps the ends of the axis: the file's smallest z, 0, becomes the largest x, while
    // its largest x and y become the largest y and z.
    EXPECT_EQ(model.GetBox().max.x, 0.0f);
    EXPECT_EQ(model.GetBox().max.y, 1.0f);
    EXPECT_EQ(model.GetBox().max.z, 2.0f);
    EXPECT_EQ(model.GetType(), rtModel);
    EXPECT_TRUE(model.IsVolatile());
    String info;
    model.GetInfo(info);
    EXPECT_EQ(info, String(u"Model info place here."));
}

TEST_F(ModelTest, MaterialsByTextureFileNameAndTheirRelease) {
    CModel model(nullptr, String(u"crate"));
    Load(model, Fixture("rigid.x"));
    ASSERT_EQ(model.GetMaterialCount(), 3u);
    // The lookup runs once per material in file order, repeats included, so materials 0 and 2
    // share a pointer and hold two uses of it.
    EXPECT_EQ(gAsked, (std::vector<std::string>{"Crate_Wood.dds", "", "Crate_Wood.dds"}));
    EXPECT_EQ(model.GetMaterial(0), model.GetMaterial(2));
    EXPECT_NE(model.GetMaterial(0), model.GetMaterial(1));
    EXPECT_EQ(gUses["Crate_Wood.dds"], 2);
    // The two uses drop 2 to 1 to 0, and the release hook runs once, on the drop that reaches 0.
    model.ReleaseDeviceData();
    EXPECT_FALSE(model.IsLoaded());
    EXPECT_EQ(gUses["Crate_Wood.dds"], 0);
    EXPECT_EQ(gReleased["Crate_Wood.dds"], 1);
    EXPECT_EQ(gReleased[""], 1);
    EXPECT_EQ(model.GetMaterialCount(), 0u);
    EXPECT_EQ(model.GetMaterial(0), nullptr);
}

TEST_F(ModelTest, ReleaseLeavesMaterialsWithoutUsesAlone) {
    // Real materials and the material hooks the engine installs.
    const MaterialServices services = GetMaterialServices();
    // This replaces the counting hooks from SetUp. TearDown restores the hooks but not the
    // material services, so those were copied first and are put back on the last line.
    RegisterMaterialHooks();
    static CMaterial wood(String(u"wood")), plain(String(u"default"));
    // Static, so that the lookup lambda can reach them without a capture and still convert to a
    // plain function pointer. Their counts are reset because statics keep their state if the test
    // is repeated.
    wood.mUseCount = plain.mUseCount = 0;
    CModel::sLookupMaterial = [](CResourceManager*, const String& name) {
        CMaterial* m = name.IsEmpty() ? &plain : &wood;
        ++m->mUseCount;
        return m;
    };
    CTexture picture(nullptr, String(u"picture"));
    CModel model(nullptr, String(u"crate"));
    Load(model, Fixture("rigid.x"));
    ASSERT_EQ(wood.mUseCount, 2);
    ASSERT_EQ(plain.mUseCount, 1);
    // The manager took every use of "default" and another user fetched its
    // textures again: the model has no use of it left to give back.
    plain.mUseCount = 0;
    plain.mDiffuseTexture = wood.mDiffuseTexture = &picture;
    // wood drops 2 to 1 to 0 and loses its texture. plain is already at 0, so its count must not
    // go negative and its texture must stay.
    model.ReleaseDeviceData();
    EXPECT_EQ(plain.mUseCount, 0);
    EXPECT_EQ(plain.mDiffuseTexture, &picture);
    EXPECT_EQ(wood.mUseCount, 0);
    EXPECT_EQ(wood.mDiffuseTexture, nullptr);
    EXPECT_EQ(model.GetMaterialCount(), 0u);
    // plain is static and picture is local, so the pointer must be cleared before picture goes out
    // of scope.
    plain.mDiffuseTexture = nullptr;
    GetMaterialServices() = services;
}

TEST_F(ModelTest, BinaryFileGivesTheSameModelAndDamagedFilesNone) {
    CModel a(nullptr, String(u"a")), b(nullptr, String(u"b"));
    Load(a, Fixture("rigid.x"));
    Load(b, Fixture("rigid_bin.x"));
    ASSERT_TRUE(b.IsLoaded());
    // The counts have to match first, because memcmp reads the byte length of a from both buffers.
    ASSERT_EQ(a.GetMesh()->GetNumVertices(), b.GetMesh()->GetNumVertices());
    EXPECT_EQ(0, std::memcmp(a.GetMesh()->VertexData(), b.GetMesh()->VertexData(),
                             size_t(a.GetMesh()->GetNumVertices()) * a.GetMesh()->GetNumBytesPerVertex()));
    // Three kinds of damage: a face using index 2 where the mesh has just vertices 0 and 1, a file
    // cut after 300 bytes, and a header that stops after its first word.
    for (const std::string& bad : {std::string("xof 0303txt 0032 Frame a { Mesh { 2; 0;0;0;,1;1;1;; 1; 3;0,1,2;; } }"),
                                   Fixture("rigid.x").substr(0, 300), std::string("xof")}) {
        CModel m(nullptr, String(u"bad"));
        Load(m, bad);
        EXPECT_FALSE(m.IsLoaded());
        EXPECT_EQ(m.GetMaterialCount(), 0u);
        // Release is also run on a model that never loaded and holds no materials.
        m.ReleaseDeviceData();
    }
}
