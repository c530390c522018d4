// Meshes and materials as resources of the resource manager: the sample
// tree's meshes come with their materials from the sample "materials.xml"
// and their textures from the sample resource map.

#include <gtest/gtest.h>

#include "Engine/core/Store.h"
#include "Engine/graphics/GaiaMesh.h"
#include "Engine/graphics/Mesh.h"
#include "Engine/graphics/ResourceManager.h"
#include "Engine/graphics/Texture.h"
#include "graphics/test_mesh_env.h"

namespace {

class MeshResources : public meshtest::DeviceTest {
protected:
    void SetUp() override {
        meshtest::DeviceTest::SetUp();
        if (IsSkipped())
            return;
        RegisterMaterialHooks();
        RegisterMeshKinds();
        store = std::make_unique<CStore>(std::string(TEST_DATA_DIR) + "/Work");
        manager = std::make_unique<CResourceManager>(store.get(), Gfx());
        ASSERT_EQ(CResourceManager::Instance(), manager.get());
    }
    void TearDown() override {
        manager.reset();
        store.reset();
        CResourceManager::sMaterialHooks = MaterialHooks();
        meshtest::DeviceTest::TearDown();
    }
    std::unique_ptr<CStore> store;
    std::unique_ptr<CResourceManager> manager;
};

}  // namespace

TEST_F(MeshResources, SampleMeshComesWithItsMaterialAndTexture) {
    CMesh* crate = nullptr;
    ASSERT_EQ(manager->GetMesh(String(u"Crate"), &crate), S_OK);
    ASSERT_NE(crate, nullptr);
    EXPECT_EQ(crate->GetType(), 4);
    EXPECT_TRUE(crate->IsLoaded());
    EXPECT_EQ(crate->GetId(), String(u"crate"));
    CMaterial* m = crate->GetFirstMaterial();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->GetId(), String(u"crate"));
    EXPECT_EQ(m->mUseCount, 1);
    ASSERT_NE(m->mDiffuseTexture, nullptr);
    EXPECT_NE(m->mDiffuseTexture->GetTexture(), nullptr);
    EXPECT_EQ(GetMaterialServices().deviceTexture(m->mDiffuseTexture), m->mDiffuseTexture->GetTexture());
    // Inheritance through the manager's reading of the file.
    CMaterial* mine = manager->GetMaterial(String(u"mine_flag"));
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(mine->mCull, 1u);  // from flag_cloth
    EXPECT_EQ(ColorToArgb(mine->mDiffuse), 0xFFF0E020u);
    // An id the maps do not define gets the error mesh.
    CMesh* missing = nullptr;
    EXPECT_NE(manager->GetMesh(String(u"no_such_mesh"), &missing), S_OK);
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->GetId(), String(u"!error!"));
    EXPECT_TRUE(missing->IsLoaded());
}

TEST(MeshKinds, CreatorsMakeMeshesOfBothKinds) {
    RegisterMeshKinds();
    for (int kind : {rtMesh, rtGaia}) {
        ResourceCreator create = GetResourceCreator(kind);
        ASSERT_NE(create, nullptr);
        CResource* r = create(nullptr, String(u"x"));
        EXPECT_EQ(r->GetType(), kind);
        EXPECT_FALSE(r->IsLoaded());  // nothing read yet
        EXPECT_FALSE(r->IsVolatile());
        delete r;
    }
}
