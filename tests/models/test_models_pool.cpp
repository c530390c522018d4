// The models pool as the resource manager creates and drives it, and as the
// editor fills it: lookups, record identity across readings, and the sample
// tables of the asset tree.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "Engine/core/CmdManager.h"
#include "Engine/core/Config.h"
#include "Engine/core/Signals.h"
#include "Engine/graphics/ResourceManager.h"
#include "Engine/models/ModelsPool.h"
#include "tests/models/ModelsTestUtil.h"

using namespace modeltest;

namespace {

// These tests run the pool in two ways: through a CResourceManager built by Start, which hands it
// out from GetModelsPool, and as a plain local CModelsPool filled directly. SetUp puts the real
// pool maker into the resource manager's static hook, and TearDown puts the earlier one back.
// Files and the store must be ready before Start, because the manager takes the store's raw
// pointer when it is built. The signal and console managers are process-wide, so the fixture makes
// its own only where none exists yet.
class ModelsPoolTest : public AssetTest {
protected:
    void SetUp() override {
        AssetTest::SetUp();
        // The hook is static and outlives the test, so its value is kept before InstallModelsPool
        // runs and restored in TearDown.
        saved = CResourceManager::sMakeModelsPool;
        InstallModelsPool();
    }
    void TearDown() override {
        // The manager goes first, while the store it was given by raw pointer still belongs to a
        // fixture that has not been torn down.
        manager.reset();
        CResourceManager::sMakeModelsPool = saved;
        AssetTest::TearDown();
    }
    CResourceManager& Start() {
        manager = std::make_unique<CResourceManager>(store.get(), nullptr);
        return *manager;
    }

    // An instance that already exists is left alone and not owned here. Members are destroyed in
    // reverse order, so these two outlast the manager declared after them.
    std::unique_ptr<CSignalManager> ownSignals{CSignalManager::Instance() ? nullptr : new CSignalManager};
    std::unique_ptr<CCmdManager> ownConsole{CCmdManager::Instance() ? nullptr : new CCmdManager};
    std::unique_ptr<CResourceManager> manager;
    AModelsPool* (*saved)() = nullptr;
};

TEST_F(ModelsPoolTest, CreatedWithTheMaterialsAndClearedAfterEachMap) {
    Write("materials.xml", "<MATERIALS/>");
    Write("level.xml", "<RESOURCE_MAP/>");
    Start();
    CModelsPool* pool = manager->GetModelsPool();
    ASSERT_NE(pool, nullptr);
    // Null models are enough, since the test only asks whether the entries are gone after the map
    // has loaded.
    pool->mVehicleModels[String(u"tank")] = nullptr;
    pool->mSoldierModels[String(u"rifleman")] = nullptr;
    manager->LoadResourceMap(u"level.xml", false, {});
    EXPECT_TRUE(pool->mVehicleModels.empty());
    EXPECT_TRUE(pool->mSoldierModels.empty());
}

TEST_F(ModelsPoolTest, RecordsStayAcrossTheReloadCommand) {
    Write("materials.xml", "<MATERIALS/>");
    // Cell 52 is the one that comes back as mArmorFront, so it serves to tell one reading of the
    // sheet from the next.
    Write("vehicle_info.xml", Workbook({VehicleRow("default", {{52, N(1)}}), VehicleRow("A", {{52, N(2)}})}));
    Start();
    CModelsPool* pool = manager->GetModelsPool();
    ASSERT_EQ(pool->loadVehicleInfo(String(u"vehicle_info.xml")), S_OK);
    const CVehicleInfo* a = pool->GetVehicleInfo(String(u"A"));
    const CVehicleInfo* def = pool->mDefaultVehInfo.get();
    ASSERT_NE(a, nullptr);

    // The names stay and the values change, from 1 to 5 for the default and from 2 to 6 for "A".
    // The pointers taken before the reload must show the new values, so a reading has to write
    // into the existing records; replacing them would leave holders of those pointers with dead
    // ones.
    Write("vehicle_info.xml", Workbook({VehicleRow("default", {{52, N(5)}}), VehicleRow("A", {{52, N(6)}})}));
    EXPECT_TRUE(CCmdManager::Instance()->ExecuteLine(u"params.vehicle.reload", false));
    EXPECT_EQ(pool->GetVehicleInfo(String(u"A")), a);
    EXPECT_EQ(pool->mDefaultVehInfo.get(), def);
    EXPECT_EQ(a->mArmorFront, 6.0f);
    EXPECT_EQ(def->mArmorFront, 5.0f);
}

TEST_F(ModelsPoolTest, DefaultIsNeverFound) {
    CModelsPool pool;
    Write("vehicle_info.xml", Workbook({VehicleRow("default"), VehicleRow("A")}));
    ASSERT_EQ(pool.loadVehicleInfo(String(u"vehicle_info.xml")), S_OK);
    EXPECT_NE(pool.mDefaultVehInfo, nullptr);
    EXPECT_EQ(pool.GetVehicleInfo(String(u"default")), nullptr);
    // No soldier, squad or armament file was read into this pool, so these lookups also show that
    // empty tables, and a null shell name, answer null.
    EXPECT_EQ(pool.GetSoldierInfo(String(u"default")), nullptr);
    EXPECT_EQ(pool.GetSquadInfo(String(u"default")), nullptr);
    EXPECT_EQ(pool.GetShell(u"default"), nullptr);
    EXPECT_EQ(pool.GetShell(nullptr), nullptr);
    EXPECT_EQ(pool.getDefaultSqdInfo(), nullptr);
}

// The editor's pool creation answers S_OK whatever fails, and leaves the shells alone.
TEST_F(ModelsPoolTest, EditorCreationWithEverySheetMissing) {
    CModelsPool pool;
    // None of the four files exists. Each sheet reports its own failure once, so one failed
    // reading does not keep the next from being tried.
    EXPECT_EQ(pool.CreateModelsPoolE(String(u"armament.xml"), String(u"vehicle_info.xml"),
                                     String(u"soldier_info.xml"), String(u"squad_info.xml")),
              S_OK);
    EXPECT_TRUE(pool.mShells.empty());
    const std::string crash = CrashLog();
    EXPECT_EQ(Count(crash, "loadVehicleInfo FAILED\n"), 1u);
    EXPECT_EQ(Count(crash, "loadSoldierInfo FAILED\n"), 1u);
    EXPECT_EQ(Count(crash, "loadSquadInfo FAILED\n"), 1u);
    EXPECT_EQ(Count(MainLog(), "Modelspool create:"), 0u);
}

// "pmi0ne9wa" and "hi7392k9" have one CRC-32; the table keeps them apart.
TEST_F(ModelsPoolTest, NamesOfOneHashAreTwoEntries) {
    // The test rests on this collision: with a different hash function the two names would no
    // longer meet, and the checks below would prove nothing.
    ASSERT_EQ(String(u"pmi0ne9wa").GetHash(), String(u"hi7392k9").GetHash());
    CModelsPool pool;
    Write("vehicle_info.xml", Workbook({VehicleRow("default"), VehicleRow("pmi0ne9wa", {{52, N(1)}}),
                                        VehicleRow("hi7392k9", {{52, N(2)}})}));
    ASSERT_EQ(pool.loadVehicleInfo(String(u"vehicle_info.xml")), S_OK);
    // Three rows give two entries, because the default row is kept outside the table.
    EXPECT_EQ(pool.mVehicleInfos.size(), 2u);
    // The values 1 and 2 differ on purpose: a table that compared only hashes would give one
    // record for both names.
    EXPECT_EQ(pool.GetVehicleInfo(String(u"pmi0ne9wa"))->mArmorFront, 1.0f);
    EXPECT_EQ(pool.GetVehicleInfo(String(u"hi7392k9"))->mArmorFront, 2.0f);
}

// The sample asset tree's tables and shells load at start-up with nothing in the crash log.
TEST_F(ModelsPoolTest, SampleTablesLoad) {
    // The store has to be switched before Start, which passes it to the manager.
    UseStore(std::string(TEST_DATA_DIR) + "/Work");
    Start();
    CModelsPool* pool = manager->GetModelsPool();
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(manager->CreateModelsPool(), S_OK);
    EXPECT_EQ(CrashLog(), "");
    EXPECT_NE(pool->mDefaultVehInfo, nullptr);
    EXPECT_NE(pool->mDefaultSldInfo, nullptr);
    ASSERT_NE(pool->getDefaultSqdInfo(), nullptr);
    for (const char16_t* shell : {u"air_exp", u"dead_exp", u"minefield_exp"})
        EXPECT_NE(pool->GetShell(shell), nullptr) << WideToUtf8(shell);
    EXPECT_EQ(pool->mSoldierInfos.size(), 4u);
    ASSERT_GE(pool->mSquadInfos.size(), 3u);
    for (const auto& [name, squad] : pool->mSquadInfos) {
        EXPECT_FALSE(squad->mMembers.empty()) << name.ToUtf8();
        EXPECT_NE(squad->mRole, kRoleNone) << name.ToUtf8();
    }
    EXPECT_GE(pool->mVehicleInfos.size(), 4u);
    for (const auto& [name, info] : pool->mVehicleInfos) {
        // The key and the record's own name must agree, so code holding only the record can find
        // it again by mName.
        EXPECT_EQ(String(info->mName), name);
        EXPECT_FALSE(info->mDisplayName.empty());
    }
    // The editor's reading after the game's leaves each squad its members once.
    std::map<String, size_t> members;
    // The counts are taken before the second reading of the same sheets. If that reading appended
    // to the kept records, a squad of five would come out with ten.
    for (const auto& [name, squad] : pool->mSquadInfos)
        members[name] = squad->mMembers.size();
    const String files[4] = {String(u"armament.xml"), String(u"vehicle_info.xml"), String(u"soldier_info.xml"),
                             String(u"squad_info.xml")};
    EXPECT_EQ(pool->CreateModelsPoolE(files[0], files[1], files[2], files[3]), S_OK);
    for (const auto& [name, squad] : pool->mSquadInfos)
        EXPECT_EQ(squad->mMembers.size(), members[name]) << name.ToUtf8();
    // The editor alone: every type of the unit tree has its groups.
    CModelsPool editor;
    EXPECT_EQ(editor.CreateModelsPoolE(files[0], files[1], files[2], files[3]), S_OK);
    // The sample tree does have an armament.xml, as the shells found above show, so an empty table
    // here means that the editor's creation does not read it.
    EXPECT_TRUE(editor.mShells.empty());
    for (const auto& [name, squad] : editor.mSquadInfos)
        EXPECT_FALSE(squad->mEditorGroup.empty() || squad->mEditorSubgroup.empty()) << name.ToUtf8();
    for (const auto& [name, vehicle] : editor.mVehicleInfos)
        EXPECT_FALSE(vehicle->mEditorGroup.empty() || vehicle->mEditorSubgroup.empty()) << name.ToUtf8();
    EXPECT_EQ(CrashLog(), "");
    const std::string main = MainLog();
    // The two editor creations write none of these lines, so the count stays at the one from the
    // manager's CreateModelsPool.
    EXPECT_EQ(Count(main, "Modelspool create:\n"), 1u);
    EXPECT_EQ(Count(main, "Armament: armament.xml\n"), 1u);
    EXPECT_EQ(Count(main, "Armament loading : BEGIN\n"), 1u);
}

// The sample resource map names every mesh the sample descriptions use, at
// each of the four levels of detail a vehicle or wreck model asks for
// ("<mesh>", "<mesh>_lod1" to "_lod3"): a missing one is logged as "not
// defined in Aliases" whenever the model loads. And every vehicle type of
// the sheet has its model and its wreck model.
TEST_F(ModelsPoolTest, SampleResourceMapNamesEveryLevelOfEveryUnitMesh) {
    UseStore(std::string(TEST_DATA_DIR) + "/Work");
    Start();
    ASSERT_EQ(manager->CreateModelsPool(), S_OK);
    const fs::path models = fs::path(TEST_DATA_DIR) / "Assets" / "Models";
    std::set<std::string> described;
    for (const auto& entry : fs::directory_iterator(models)) {
        if (entry.path().extension() != ".xml")
            continue;
        ConfigKey key(String(u"MODEL"));
        ASSERT_TRUE(key.load(String(u"Models\\" + Utf8ToWide(entry.path().filename().string())))) << entry.path();
        // A description without the model attribute yields an empty string here instead of failing
        // the test.
        const String mesh = key.root.getAttributeOr(String(u"model"), String());
        if (mesh.IsEmpty())
            continue;  // a soldier's description: its meshes are listed below
        // The stem is the file name without ".xml", so battle_tank.xml is entered as
        // "battle_tank", the form in which the vehicle names are looked up below.
        described.insert(entry.path().stem().string());
        // The empty suffix stands for the nearest level, whose alias is the mesh name itself.
        for (const char16_t* level : {u"", u"_lod1", u"_lod2", u"_lod3"}) {
            String path;
            EXPECT_TRUE(manager->GetAliasPath(rtSkinnedMesh, String(mesh.str() + level), path))
                << entry.path().filename() << ": " << mesh.ToUtf8() << WideToUtf8(level);
        }
    }
    const CModelsPool* pool = manager->GetModelsPool();
    ASSERT_GE(pool->mVehicleInfos.size(), 7u);
    for (const auto& [name, info] : pool->mVehicleInfos)
        for (const char* suffix : {"", "_death"})
            EXPECT_EQ(described.count(name.ToUtf8() + suffix), 1u) << name.ToUtf8() << suffix;
    String path;
    // These are looked up as rtMesh, while the vehicle meshes above are rtSkinnedMesh; an alias is
    // asked for by kind as well as by name.
    for (const char16_t* id : {u"helmet", u"pack", u"weapon_rifle", u"weapon_smg", u"weapon_mg", u"weapon_bazooka",
                               u"soldier_dead", u"soldier_far_crawl", u"soldier_far_sor", u"soldier_far_stay"})
        EXPECT_TRUE(manager->GetAliasPath(rtMesh, String(id), path)) << WideToUtf8(id);
}

}  // namespace
