// The models pool as the resource manager creates and drives it. The pool is
// still empty: each request reports in the main log that nothing is loaded.

#include <gtest/gtest.h>

#include "Engine/graphics/D3dDevice.h"
#include "Engine/models/ModelsPool.h"
#include "tests/graphics/test_resource_util.h"

using namespace restest;

namespace {
class ModelsPoolTest : public AssetTree {
protected:
    void SetUp() override {
        AssetTree::SetUp();
        saved = CResourceManager::sMakeModelsPool;
        InstallModelsPool();
    }
    void TearDown() override {
        AssetTree::TearDown();
        CResourceManager::sMakeModelsPool = saved;
    }
    AModelsPool* (*saved)() = nullptr;
};
}  // namespace

TEST_F(ModelsPoolTest, CreatedWithTheMaterialsAndDrivenByTheManager) {
    Write("materials.xml", "<MATERIALS/>");
    Write("level.xml", Map(""));
    Start();
    CModelsPool* pool = manager->GetModelsPool();
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(Count(MainLog(), "[ResourceManager] Created models pool"), 1u);
    EXPECT_EQ(pool->ClearCount(), 0);
    manager->LoadResourceMap(u"level.xml", false, {});
    EXPECT_EQ(pool->ClearCount(), 1);  // vehicle models are rebuilt after a map load

    EXPECT_EQ(manager->CreateModelsPool(), E_NOTIMPL);
    EXPECT_EQ(gLastHResult, E_NOTIMPL);
    EXPECT_EQ(manager->GetSoldierModel(String(u"rifleman")), nullptr);
    EXPECT_TRUE(console->ExecuteLine(u"params.vehicle.reload", false));
    const std::string log = MainLog();
    EXPECT_EQ(Count(log, "[ModelsPool] soldier model \"rifleman\": not loaded"), 1u);
    EXPECT_EQ(Count(log, "[ModelsPool] vehicle table \"vehicle_info.xml\": not loaded"), 1u);
    EXPECT_EQ(Count(log, "\"vehicle_info.xml\", \"soldier_info.xml\", \"squad_info.xml\" and \"armament.xml\": not loaded"),
              1u);
}

TEST_F(ModelsPoolTest, NoPoolWithoutMaterials) {
    Start();
    EXPECT_EQ(manager->GetModelsPool(), nullptr);
    EXPECT_EQ(manager->GetSoldierModel(String(u"rifleman")), nullptr);
    EXPECT_EQ(Count(MainLog(), "No models pool for soldier model \"rifleman\""), 1u);
}
