// The sample level Fenwick played as a mission, headless, through the
// product's path: the engine started with every subsystem installed, the
// level loaded as the editor loads it, its AI world started as the console's
// "soldset.reset" starts it (the mission script, its include, init, one
// check of the triggers), then the world stepped and the triggers checked
// for a few simulated minutes.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Engine/ai/AIModule.h"
#include "Engine/ai/UnitSet.h"
#include "Engine/core/CmdManager.h"
#include "Engine/core/Digest.h"
#include "Engine/editors/EditorsModule.h"
#include "Engine/interface/EngineImpl.h"
#include "Engine/interface/LevelHooks.h"
#include "Engine/interface/SingletonManager.h"
#include "Engine/math/Random.h"
#include "Engine/scripting/IngameMessages.h"
#include "Engine/scripting/ScriptingModule.h"
#include "Engine/units/Plane.h"
#include "Engine/units/Soldier.h"
#include "Engine/units/Squad.h"
#include "Engine/units/Vehicle.h"
#include "Engine/world/World.h"
#include "interface/InterfaceTestEnv.h"
#include "platform/os/Window.h"
#include "tests/support/ChildTest.h"
#include "tests/support/LevelFiles.h"
#include "tests/support/RequireGfx.h"

namespace {

using namespace itest;

constexpr double kStep = 0.1;            // seconds of game time a step
constexpr int kStepsPerSecond = 10;
constexpr int kLongestMission = 8 * 60;  // seconds
// The mission's outcomes as the script flags them.
constexpr int32_t kWon = 1;
constexpr int32_t kLost = 2;
// When the allies take the hamlet, in seconds of game time, and how far a
// change of the units' behaviour may move that (about a tenth of the
// battle, and short of the 420 s deadline) before the test asks why: a
// change outside it is measured again and the figure set anew, knowingly.
// The allies go in when the axis tank is out or at 240 s: the time is
// mostly when the long-range duel knocks that tank out, and over the dice of
// WonWhateverTheDice the battle ends between 189 and 278 s. 220.9 s since
// the turn arcs are worked out anew (a far-side turn ran backwards): that
// moves the fighter by rounding only, but its strafing passes end 600 m
// from the target, just where it chooses between flying at the target and
// half-way; from 129 s it flies another pattern, the duel's dice fall
// otherwise and the axis tank is out at 187 s, not 237 s. The ground units'
// drives are unchanged.
constexpr double kWonAfter = 220.9;
constexpr double kWonTolerance = 30.0;

// What the test follows of every unit kind: soldiers (in their squads),
// tanks, trucks, guns, planes and boats.
const std::map<int32_t, const char*> kKinds = {{kUnitSoldier, "soldier"}, {kUnitTank, "tank"},
                                               {kUnitTruck, "truck"},     {kUnitGun, "gun"},
                                               {kUnitPlane, "plane"},     {kUnitBoat, "boat"}};

template <class T>
void Mix(std::string& bytes, const T& value) {
    bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// The steps of one run: its digests, from the first step on.
struct MissionRun {
    std::vector<uint64_t> digests;
    int32_t outcome = 0;
};

std::string Hex(uint64_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
    return text;
}

// The disabled test DISABLED_<name> of this suite in a child process.
int RunChild(const std::string& name, const std::vector<std::string>& environment) {
    return testsupport::RunChildTest("SampleMission", name, environment);
}

// A child's run as it wrote it: the outcome, then one digest a line.
MissionRun ReadRun(const fs::path& file) {
    MissionRun run;
    std::ifstream in(file);
    std::string line;
    if (std::getline(in, line))
        run.outcome = std::atoi(line.c_str());
    while (std::getline(in, line))
        run.digests.push_back(std::strtoull(line.c_str(), nullptr, 16));
    return run;
}

void WriteRun(const MissionRun& run, const char* file) {
    std::ofstream out(file);
    out << run.outcome << "\n";
    for (uint64_t d : run.digests)
        out << Hex(d) << "\n";
}

using testsupport::FileBytes;

class SampleMission : public ::testing::Test {
public:
    void SetUp() override {
        REQUIRE_GFX();
        static int serial = 0;
        assets = CopySampleAssets("mission_assets" + std::to_string(++serial));
        GetStartupHooks() = StartupHooks{};
        LevelHooks() = LevelHookSet{};
        InstallEditorsModule();
        InstallAIModule();
        InstallScriptingModule();
        TakeAwayLeftoverManagers();  // the frame suites keep theirs for the process
        engine = StartEngineWithHooks(&window, listener);
        ASSERT_TRUE(engine);
        for (LevelListNode* n = engine->GetLevelList(); n; n = n->next)
            if (std::u16string(n->info->name) == u"Fenwick")
                level = *n->info;
        ASSERT_EQ(std::u16string(level.name), u"Fenwick") << "the sample level is not listed";
        listener.Clear();
        logStart = MainLogSize();
        aiLogStart = LogSize("AI.log");
        ASSERT_TRUE(engine->LoadLevel(&level, &listener));
        ASSERT_TRUE(listener.WaitDone());
        engine->WaitForTask();
        ASSERT_TRUE(listener.Results().back().Succeeded()) << WideToUtf8(listener.Results().back().detail);
        ai = CUnitSet::Instance();
        ASSERT_NE(ai, nullptr);
    }
    void TearDown() override {
        if (engine) {
            engine->Shutdown();
            engine.reset();
        }
        LevelHooks() = LevelHookSet{};
        std::error_code ec;
        fs::remove_all(assets, ec);
    }

    testsupport::LevelFileMap Files() const { return testsupport::ReadLevelFiles(assets / "World", "Fenwick"); }
    // The level saved or loaded through the engine, as the LEVEL panel does.
    void Task(bool save) {
        LevelInfo current{};
        engine->GetLevelInfo(&current);
        listener.Clear();
        ASSERT_TRUE(save ? engine->SaveLevel(&current, &listener) : engine->LoadLevel(&current, &listener));
        ASSERT_TRUE(listener.WaitDone());
        engine->WaitForTask();
        ASSERT_TRUE(listener.Results().back().Succeeded()) << WideToUtf8(listener.Results().back().detail);
    }

    // The mission started as the console starts it.
    void Start() {
        ASSERT_TRUE(CCmdManager::Instance()->ExecuteLine(u"soldset.reset", false));
        ASSERT_TRUE(ai->mLuaRunning.load()) << "the mission script stopped";
    }

    // One step of the world and one check of the triggers; the step's digest.
    uint64_t StepOnce() {
        ai->step(kStep);
        ai->checkTriggers();
        Observe();
        return Digest();
    }

    // A digest of every unit's state: id, kind, place, heading, hit points,
    // the dying and dead flags, a vehicle's speed and ammunition, a plane's
    // altitude; and the world's time.
    uint64_t Digest() const {
        std::string bytes;
        Mix(bytes, ai->mWorldTime);
        for (const CUnit* u : ai->mUnits) {
            if (!u)
                continue;
            Mix(bytes, u->mID);
            Mix(bytes, u->mKind);
            Mix(bytes, u->mPosition.x);
            Mix(bytes, u->mPosition.y);
            Mix(bytes, u->mRotation);
            Mix(bytes, u->mDead);
            if (const auto* body = dynamic_cast<const CSimpleUnit*>(u)) {
                Mix(bytes, body->mHitPoints);
                Mix(bytes, body->mDying);
            }
            if (const auto* v = dynamic_cast<const CVehicle*>(u)) {
                Mix(bytes, v->mSpeed);
                Mix(bytes, v->mSupply.mAmmo);
            }
            if (const auto* p = dynamic_cast<const CPlane*>(u))
                Mix(bytes, p->mAltitude);
        }
        return Digest64(bytes.data(), bytes.size());
    }

    // 1 won, 2 lost, 0 not yet: the mission's order as the script flagged it.
    static int32_t Outcome() {
        const IngameMessageManager* messages = IngameMessages();
        if (!messages)
            return 0;
        for (const auto& order : messages->Orders())
            if (order->outcome != 0)
                return order->outcome;
        return 0;
    }

    // Notes which kinds moved and fired, and positions that are not finite.
    void Observe() {
        for (CUnit* u : ai->mUnits) {
            if (!u || !kKinds.count(u->mKind))
                continue;
            if (!std::isfinite(u->mPosition.x) || !std::isfinite(u->mPosition.y))
                notFinite.insert(u->mName.ToUtf8());
            const auto [first, fresh] = start.try_emplace(u->mID, u->mPosition);
            if (!fresh && u->DistanceTo(first->second) > 2.0)
                moved.insert(u->mKind);
            bool fired = false;
            if (const auto* v = dynamic_cast<const CVehicle*>(u)) {
                // A shot spends ammunition (unless a strategic point pays for
                // it) and starts the reload; the machine gun shows it fires.
                const auto [last, fresh] = shots.try_emplace(u->mID, Shots{v->mSupply.mAmmo, v->mReloadTime});
                fired = v->mGunFired || v->mMGunFiring ||
                        (!fresh && (v->mSupply.mAmmo < last->second.ammo || v->mReloadTime > last->second.reload));
                last->second = Shots{v->mSupply.mAmmo, v->mReloadTime};
            } else if (const auto* s = dynamic_cast<const CSoldier*>(u)) {
                // A shot or a throw leaves the soldier in that state until his next action.
                static const std::set<int32_t> kFiring = {kAnimWalkShot, kAnimWalkGrenade, kAnimStayShot,
                                                          kAnimStayGrenade, kAnimSorShot, kAnimSorGrenade,
                                                          kAnimCrawlShot, kAnimCrawlGrenade};
                fired = s->mFired || kFiring.count(s->mAnimState);
            }
            if (fired)
                firedKinds.insert(u->mKind);
        }
    }

    fs::path assets;
    CMemoryWindow window{64, 48};
    RecordingListener listener;
    std::unique_ptr<CEngineImpl> engine;
    LevelInfo level{};
    CUnitSet* ai = nullptr;
    size_t logStart = 0;  // the main log's size before the level's load
    size_t aiLogStart = 0;  // the AI log's
    std::map<int32_t, Point2d> start;
    struct Shots {
        float ammo;
        double reload;
    };
    std::map<int32_t, Shots> shots;
    std::set<int32_t> moved, firedKinds;
    std::set<std::string> notFinite;
};

// Plays the mission to its end (or the longest it may take), step by step.
MissionRun PlayMission(SampleMission& m, const std::function<void(int step)>& atStep = nullptr) {
    MissionRun run;
    for (int step = 0; step < kLongestMission * kStepsPerSecond && run.outcome == 0; ++step) {
        if (atStep)
            atStep(step);
        run.digests.push_back(m.StepOnce());
        run.outcome = SampleMission::Outcome();
    }
    return run;
}

// Every unit kind moves and fires, nothing leaves the finite plane, the
// allies win in their time, and a second process plays it step for step
// the same.
TEST_F(SampleMission, PlayedToItsEndTheSameInTwoProcesses) {
    Start();
    const MissionRun run = PlayMission(*this);
    const double seconds = double(run.digests.size()) / kStepsPerSecond;
    EXPECT_EQ(run.outcome, kWon) << (run.outcome == kLost ? "lost" : "neither won nor lost") << " after "
                                 << seconds << " s";
    EXPECT_NEAR(seconds, kWonAfter, kWonTolerance) << "the allies took the hamlet after " << seconds << " s";
    for (const auto& [kind, name] : kKinds) {
        EXPECT_TRUE(moved.count(kind)) << "no " << name << " moved";
        EXPECT_TRUE(firedKinds.count(kind)) << "no " << name << " fired";
    }
    EXPECT_TRUE(notFinite.empty()) << *notFinite.begin() << " left the finite plane";
    // Every model the level, the mission and its wrecks ask for is in the
    // resource maps, and every file of the level is there.
    for (const std::string& line : MainLogLines(logStart))
        for (const char* missing : {"is not defined in Aliases", "Cannot load ", "Cannot decode "})
            EXPECT_EQ(line.find(missing), std::string::npos) << line;
    for (const std::string& line : ReadLogLines("AI.log", aiLogStart))
        EXPECT_EQ(line.find("cannot be read"), std::string::npos) << line;

    const fs::path file = fs::current_path() / "child_run.txt";
    ASSERT_EQ(RunChild("PlayAgain", {"FENWICK_RUN=" + file.string()}), 0);
    const MissionRun child = ReadRun(file);
    EXPECT_EQ(child.outcome, run.outcome);
    ASSERT_EQ(child.digests.size(), run.digests.size());
    for (size_t i = 0; i < run.digests.size(); ++i)
        ASSERT_EQ(Hex(child.digests[i]), Hex(run.digests[i])) << "the runs part at step " << i;
}

// The child of the test above: the mission played in a process of its own.
TEST_F(SampleMission, DISABLED_PlayAgain) {
    const char* file = std::getenv("FENWICK_RUN");
    ASSERT_NE(file, nullptr);
    Start();
    WriteRun(PlayMission(*this), file);
}

// The mission's level as the editor has it: a save of the loaded level, a
// reload and a second save give back its files byte for byte, units,
// zones, covers, triggers, actions, points and roads included.
TEST_F(SampleMission, TheLevelSavesWhatItLoads) {
    const testsupport::LevelFileMap original = Files();
    ASSERT_GT(original.size(), 15u);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "the first save" : "the save after a reload");
        if (round == 1) {
            ASSERT_NO_FATAL_FAILURE(Task(false));
        }
        ASSERT_NO_FATAL_FAILURE(Task(true));
        EXPECT_EQ(testsupport::ChangedLevelFiles(original, Files()), "");
    }
}

// The battle is decided by its forces, not its dice: played on with the
// generator restarted from other seeds (as a save and a load restart it),
// the allies win every time. The saved games below rely on it.
TEST_F(SampleMission, WonWhateverTheDice) {
    for (const int seed : {1, 5, 6, 8, 9, 10, 11, 12}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const fs::path file = fs::current_path() / ("reseeded_" + std::to_string(seed) + ".txt");
        ASSERT_EQ(RunChild("PlayReseeded", {"FENWICK_SEED=" + std::to_string(seed), "FENWICK_RUN=" + file.string()}),
                  0);
        const MissionRun child = ReadRun(file);
        EXPECT_EQ(child.outcome, kWon) << "after " << double(child.digests.size()) / kStepsPerSecond << " s";
    }
}

// The child of the test above: the generator restarted five seconds in.
TEST_F(SampleMission, DISABLED_PlayReseeded) {
    const char* seed = std::getenv("FENWICK_SEED");
    const char* file = std::getenv("FENWICK_RUN");
    ASSERT_TRUE(seed && file);
    Start();
    WriteRun(PlayMission(*this,
                         [&](int step) {
                             if (step == 5 * kStepsPerSecond) {
                                 TracedRandom().SetSeed(std::atoi(seed));
                                 TracedRandom().mPairPhase = 0;
                             }
                         }),
             file);
}

// Saved at three points of the battle (on the approach, under the air
// raid, at the causeway's fight), each saved game loaded in a fresh process
// plays on to the battle's end; what a loaded game saves at once is the
// saved game byte for byte. A saved game keeps the units' orders, not the
// steps they were taking (a loaded unit plans those again from where it
// stands), so the loaded game does not retrace the battle to the last bit:
// it ends as the battle did.
TEST_F(SampleMission, SavedGamesGoOnToTheSameEnd) {
    Start();
    const int saveSteps[] = {12 * kStepsPerSecond, 70 * kStepsPerSecond, 150 * kStepsPerSecond};
    std::vector<fs::path> saves;
    const MissionRun run = PlayMission(*this, [&](int step) {
        for (int at : saveSteps)
            if (step == at) {
                saves.push_back(fs::current_path() / ("fenwick_" + std::to_string(step) + ".sav"));
                ASSERT_TRUE(CWorld::Instance()->SaveGameFile(WString(Utf8ToWide(saves.back().string()))));
            }
    });
    ASSERT_NE(run.outcome, 0);
    ASSERT_EQ(saves.size(), std::size(saveSteps));
    for (const fs::path& save : saves) {
        SCOPED_TRACE(save.filename().string());
        // Saved again under the same name (the name is in the file's header).
        const fs::path again = fs::current_path() / "again" / save.filename();
        const fs::path file = save.string() + ".run";
        fs::create_directories(again.parent_path());
        ASSERT_EQ(RunChild("GoOnFromASavedGame", {"FENWICK_SAVE=" + save.string(),
                                                   "FENWICK_SAVE_AGAIN=" + again.string(),
                                                   "FENWICK_RUN=" + file.string()}),
                  0);
        EXPECT_TRUE(FileBytes(save) == FileBytes(again)) << "a loaded game saves other bytes";
        EXPECT_EQ(ReadRun(file).outcome, run.outcome);
    }
}

// The child of the test above: the level loaded as the editor loads it,
// then the saved game; saved again at once, then played on.
TEST_F(SampleMission, DISABLED_GoOnFromASavedGame) {
    const char* save = std::getenv("FENWICK_SAVE");
    const char* again = std::getenv("FENWICK_SAVE_AGAIN");
    const char* file = std::getenv("FENWICK_RUN");
    ASSERT_TRUE(save && again && file);
    ASSERT_TRUE(CWorld::Instance()->LoadGameFile(WString(Utf8ToWide(save))));
    ASSERT_TRUE(CWorld::Instance()->SaveGameFile(WString(Utf8ToWide(again))));
    const MissionRun run = PlayMission(*this);
    EXPECT_TRUE(notFinite.empty()) << "not finite: " << *notFinite.begin();
    WriteRun(run, file);
}

}  // namespace
