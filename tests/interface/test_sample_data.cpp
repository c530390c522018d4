// The sample asset tree as the engine starts on it: every name its unit
// data refers to resolves, the particle systems that the sheets, the
// armament and the model descriptions fire, the soldier types of the
// squads, the transport vehicles, the models of every unit type and the
// sounds and display texts they name.

#include <string>
#include <vector>

#include "Engine/core/TxtSet.h"
#include "Engine/graphics/ResourceManager.h"
#include "Engine/models/ModelInstance.h"
#include "Engine/models/ModelsPool.h"
#include "Engine/models/SoldierModel.h"
#include "Engine/models/VehicleModel.h"
#include "Engine/particles/ParticleManager.h"
#include "Engine/particles/ParticleSystem.h"
#include "InterfaceTestEnv.h"
#include "ailib/aarmament.h"
#include "platform/gfx/GfxDevice.h"
#include "platform/os/Window.h"
#include "tests/support/RequireGfx.h"

using namespace itest;

namespace {

class SampleData : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_GFX();
        PrepareWorkFolder();  // the sample tree, read only
        logStart = MainLogSize();
        engine = StartEngine(&window, listener);
        ASSERT_NE(engine, nullptr);
    }
    void TearDown() override {
        if (engine)
            engine->Shutdown();
        LevelHooks() = LevelHookSet{};
    }

    // A particle system of that name, or no name at all.
    static bool System(const WString& name) {
        return name.empty() || GetPSTemplate(GetParticleManager(), String(name)) != nullptr;
    }
    void ExpectSystems(const ShellBlock& shell, const std::string& where) {
        EXPECT_TRUE(System(shell.mTemplate)) << where << ": " << WideToUtf8(shell.mTemplate);
        EXPECT_TRUE(System(shell.mWaterTemplate)) << where << ": " << WideToUtf8(shell.mWaterTemplate);
    }

    // The records of a table by name, its default record first.
    template <class R>
    static std::vector<std::pair<std::string, const R*>> WithDefault(const CModelsPool::Table<R>& table,
                                                                     const R& def) {
        std::vector<std::pair<std::string, const R*>> out = {{"default", &def}};
        for (const auto& [name, record] : table)
            out.emplace_back(name.ToUtf8(), record.get());
        return out;
    }

    CMemoryWindow window{64, 48};
    RecordingListener listener;
    std::unique_ptr<CEngineImpl> engine;
    size_t logStart = 0;
};

}  // namespace

TEST_F(SampleData, EveryNameTheUnitDataRefersToResolves) {
    CResourceManager* resources = CResourceManager::Instance();
    ASSERT_NE(resources, nullptr);
    CModelsPool* pool = resources->GetModelsPool();
    ASSERT_NE(pool, nullptr);
    ASSERT_NE(GetParticleManager(), nullptr);
    // The start-up reads the sheets the editor's way; the game's reading
    // looks the same names up.
    ASSERT_EQ(pool->CreateModelsPool(String(u"armament.xml"), String(u"vehicle_info.xml"),
                                     String(u"soldier_info.xml"), String(u"squad_info.xml")),
              S_OK);

    // The shells of the sheets and of the armament: particle systems.
    ASSERT_NE(pool->mDefaultVehInfo, nullptr);
    ASSERT_NE(pool->mDefaultSldInfo, nullptr);
    for (const auto& [name, info] : WithDefault(pool->mVehicleInfos, *pool->mDefaultVehInfo)) {
        ExpectSystems(info->mPiercing, name + " piercing");
        ExpectSystems(info->mExplosive, name + " explosive");
        ExpectSystems(info->mDeathExplosion, name + " death");
        // A transport names a vehicle type; the display text is in the text set.
        if (!info->mTransportModel.empty()) {
            EXPECT_NE(pool->GetVehicleInfo(String(info->mTransportModel)), nullptr) << name;
        }
        EXPECT_EQ(info->mDisplayName.rfind(u"unit_", 0), WString::npos) << name << " shows its text id";
    }
    for (const auto& [name, info] : WithDefault(pool->mSoldierInfos, *pool->mDefaultSldInfo)) {
        ExpectSystems(info->mGrenade, name + " grenade");
        ExpectSystems(info->mShot, name + " shot");
    }
    ASSERT_FALSE(pool->mShells.empty());
    for (const auto& [name, shell] : pool->mShells) {
        EXPECT_TRUE(System(shell->mTemplate.str())) << name.ToUtf8() << ": " << shell->mTemplate.ToUtf8();
        EXPECT_TRUE(System(shell->mWaterTemplate.str())) << name.ToUtf8() << ": " << shell->mWaterTemplate.ToUtf8();
    }
    for (const auto& [name, squad] : pool->mSquadInfos)
        EXPECT_EQ(squad->mDisplayName.rfind(u"unit_", 0), WString::npos) << name.ToUtf8() << " shows its text id";

    // Every unit type's model, with its sounds and the systems it fires.
    for (const auto& [name, info] : pool->mVehicleInfos) {
        SCOPED_TRACE(name.ToUtf8());
        std::unique_ptr<CModelInstance> instance(pool->CreateModelInstance(name, 1));
        ASSERT_NE(instance, nullptr);
        const AVehicleModel* m = instance->getAModel();
        for (int32_t sound : {m->mSoundEngineStart, m->mSoundEngineAccel, m->mSoundEngineMove, m->mSoundEngineStop,
                              m->mSoundEngineIdle, m->mSoundTurretSpin, m->mSoundCannon})
            EXPECT_NE(sound, -1);
        EXPECT_NE(m->mBoomTemplate, nullptr);
    }
    for (const auto& [name, info] : pool->mSoldierInfos) {
        SCOPED_TRACE(name.ToUtf8());
        const std::shared_ptr<ASoldierModel> soldier = pool->GetSoldierModel(name);
        ASSERT_NE(soldier, nullptr);
        EXPECT_NE(soldier->mpShootPS, nullptr);
    }

    // Nothing looked for was missing: no particle system, squad member,
    // model part or text.
    for (const std::string& line : MainLogLines(logStart)) {
        EXPECT_EQ(line.find("GetPSData"), std::string::npos) << line;
        EXPECT_EQ(line.find("not found"), std::string::npos) << line;
        EXPECT_EQ(line.find("no soldier type"), std::string::npos) << line;
        EXPECT_EQ(line.find("CRASH possible"), std::string::npos) << line;
    }
}
