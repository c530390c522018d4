// The whole-simulation battle (tests/support/SimulationBattle.h) saved in
// the middle of the fight, while soldiers are dying, and loaded in a fresh
// process (a child run of this executable): the AI world's record saves
// again to the same bytes, the soldiers that were dying fall as they fell in
// the run that was not saved (the same corpses, where and when they were
// left), and the loaded battle fights on to the same end in the child as in
// a load of the record in this process. (The rest of the fight does not
// follow the unsaved run: tasks, shells in flight and the generator's state
// are not saved, and a load starts the generator afresh.)
//
// And a tank saved as it arrives keeps its order through a load.

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Engine/core/SaveBuffer.h"
#include "Engine/units/DieTask.h"
#include "Engine/units/ExplDieTask.h"
#include "Engine/units/SoldierCorpse.h"
#include "scripting/MissionTestSupport.h"
#include "tests/support/SimulationBattle.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using aitest::battle::Battle;

constexpr double kStep = 1.0 / 20.0;
// The fight goes on this long after the save; every death under way at the
// save ends well within it.
constexpr int kStepsOn = 400;

Bytes ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// Where two records part, for the failure messages.
std::string FirstDifference(const Bytes& a, const Bytes& b) {
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size()) + ", first difference at " +
           std::to_string(i);
}

class BattleSaves : public missiontest::MissionTest {
protected:
    void SetUp() override {
        MissionTest::SetUp();
        // The battle's level takes the place of the fixture's.
        level.reset();
        gLevelDescription().levelFile = String(u"Lvl.xml");
        Put("World/Lvl/Scripts/main.lua", "function init() end\n");
    }
    void TearDown() override {
        battle.reset();
        SetWaterLevel(water);
        MissionTest::TearDown();
    }

    // The battle with its units, or the level and types alone for a record
    // to load into; the mission script running.
    void Start(bool withUnits) {
        battle.reset();
        battle = std::make_unique<Battle>(withUnits);
        W().mLevelName = u"Lvl.xml";
        W().mScriptName = u"main.lua";
        W().startLua(W().mScriptName, W().mIncludes);
    }
    CUnitSet& W() { return battle->World(); }
    Bytes Save() {
        CSaveBuffer b;
        b.Reset(true);
        EXPECT_TRUE(W().save(&b));
        return Bytes(b.GetData(), b.GetData() + b.GetSize());
    }
    bool Load(const Bytes& bytes) {
        CSaveBuffer b;
        b.Assign(bytes.data(), uint32_t(bytes.size()));
        return W().load(&b);
    }

    std::vector<CSoldier*> DyingSoldiers() {
        std::vector<CSoldier*> dying;
        for (CUnit* squad : W().mSquads)
            for (CSoldier* s : static_cast<CSquad*>(squad)->mMembers)
                if (s->mDying && !s->mDead) dying.push_back(s);
        return dying;
    }

    // Steps the fight on; what became of the soldiers dying now: the pose
    // each fell in, and the corpse it left (where, facing, when), or none.
    std::string StepOnWatchingTheDying() {
        struct Watched {
            CSoldier* soldier;
            int32_t id;
            std::string end;
        };
        std::vector<Watched> watched;
        for (CSoldier* s : DyingSoldiers()) watched.push_back({s, s->mID, ""});
        char line[256];
        for (int step = 0; step < kStepsOn; ++step) {
            // Where each still falling will lie: its death's landing point.
            std::map<int32_t, std::pair<Point2d, int32_t>> landing;
            for (const Watched& w : watched) {
                if (!w.end.empty()) continue;
                const CTaskQueue& tasks = w.soldier->mTasks;
                for (size_t i = 0; i < tasks.Size(); ++i) {
                    if (const auto* die = dynamic_cast<const DieTask*>(tasks.At(i)))
                        landing[w.id] = {w.soldier->CAIObject::mPosition, die->mPose};
                    else if (const auto* thrown = dynamic_cast<const ExplDieTask*>(tasks.At(i)))
                        landing[w.id] = {thrown->mTo, thrown->Pose()};
                }
            }
            std::map<int32_t, float> headings;
            for (const Watched& w : watched)
                if (w.end.empty()) headings[w.id] = w.soldier->mRotation;
            const size_t corpsesBefore = W().mCorpses.Size();
            W().step(kStep);
            for (Watched& w : watched) {
                if (!w.end.empty() || W().getUnit(w.id)) continue;
                const auto at = landing.find(w.id);
                std::snprintf(line, sizeof line, "soldier %d fell in pose %d: ", w.id,
                              at == landing.end() ? -1 : at->second.second);
                w.end = line;
                // Its corpse is one of this step's, where it landed.
                const CSoldierCorpse* found = nullptr;
                size_t n = 0;
                for (const CAIObject* object : W().mCorpses) {
                    const auto* corpse = static_cast<const CSoldierCorpse*>(object);
                    const Point2d& p = corpse->CAIObject::mPosition;
                    if (n++ >= corpsesBefore && at != landing.end() && p.x == at->second.first.x &&
                        p.y == at->second.first.y && corpse->mRotation == headings[w.id])
                        found = corpse;
                }
                if (!found) {
                    w.end += "no corpse";
                    continue;
                }
                std::snprintf(line, sizeof line, "corpse at %.17g %.17g facing %.9g, left at %.17g",
                              found->CAIObject::mPosition.x, found->CAIObject::mPosition.y,
                              double(found->mRotation), found->mCreateTime);
                w.end += line;
            }
        }
        std::string out;
        for (const Watched& w : watched) out += (w.end.empty() ? "still dying" : w.end) + "\n";
        return out;
    }

    // The record loaded into the battle's level and the fight stepped on:
    // the second save, the ends of the dying, and the end of the fight.
    struct Loaded {
        Bytes again;
        std::string deaths;
        std::string outcome;
    };
    Loaded LoadAndFightOn(const Bytes& record) {
        Loaded out;
        Start(false);
        if (!Load(record)) return out;
        out.again = Save();
        out.deaths = StepOnWatchingTheDying();
        char digest[32];
        std::snprintf(digest, sizeof digest, "%016llx", static_cast<unsigned long long>(aitest::battle::Outcome(W())));
        out.outcome = digest;
        return out;
    }

    std::unique_ptr<Battle> battle;
    float water = GetWaterLevel();
};

// Runs BattleSaves.DISABLED_LoadedInAFreshProcess in a child with the
// entries added to the environment; its exit code.
int RunChild(const std::vector<std::string>& extra) {
    const std::string exe = fs::read_symlink("/proc/self/exe").string();
    const std::string filter = "--gtest_filter=BattleSaves.DISABLED_LoadedInAFreshProcess";
    std::vector<std::string> env = extra;
    for (char** e = environ; *e; ++e) env.push_back(*e);
    std::vector<char*> argv = {const_cast<char*>(exe.c_str()), const_cast<char*>(filter.c_str()),
                               const_cast<char*>("--gtest_also_run_disabled_tests"), nullptr};
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(BattleSaves, SavedWhileSoldiersDieLoadsInAFreshProcessAndFightsOn) {
    Start(true);
    // Into the fight until several soldiers are falling at once.
    for (int step = 0; step < 2400 && DyingSoldiers().size() < 5; ++step) W().step(kStep);
    const size_t dying = DyingSoldiers().size();
    ASSERT_GE(dying, 5u);
    const Bytes record = Save();
    const std::string unsaved = StepOnWatchingTheDying();
    // Every one fell and left a corpse.
    EXPECT_EQ(unsaved.find("still dying"), std::string::npos) << unsaved;
    EXPECT_EQ(unsaved.find("no corpse"), std::string::npos) << unsaved;

    // Loaded here.
    const Loaded here = LoadAndFightOn(record);
    EXPECT_TRUE(here.again == record) << FirstDifference(record, here.again);
    EXPECT_EQ(here.deaths, unsaved);
    ASSERT_FALSE(here.outcome.empty());

    // Loaded in a fresh process.
    const fs::path folder = fs::current_path() / "battle_saves";
    fs::create_directories(folder);
    WriteAll(folder / "record.bin", std::string(record.begin(), record.end()));
    const int code = RunChild({"BATTLE_RECORD=" + (folder / "record.bin").string(),
                               "BATTLE_AGAIN=" + (folder / "again.bin").string(),
                               "BATTLE_DEATHS=" + (folder / "deaths.txt").string(),
                               "BATTLE_OUTCOME=" + (folder / "outcome.txt").string()});
    EXPECT_EQ(code, 0);
    const Bytes again = ReadAll(folder / "again.bin");
    EXPECT_TRUE(again == record) << FirstDifference(record, again);
    const Bytes deaths = ReadAll(folder / "deaths.txt");
    EXPECT_EQ(std::string(deaths.begin(), deaths.end()), unsaved);
    const Bytes outcome = ReadAll(folder / "outcome.txt");
    EXPECT_EQ(std::string(outcome.begin(), outcome.end()), here.outcome);
    fs::remove_all(folder);
}

// The child: the record loaded into a fresh battle level, saved again, and
// the fight stepped on.
TEST_F(BattleSaves, DISABLED_LoadedInAFreshProcess) {
    const Bytes record = ReadAll(Env("BATTLE_RECORD"));
    ASSERT_FALSE(record.empty());
    const Loaded loaded = LoadAndFightOn(record);
    ASSERT_FALSE(loaded.again.empty());
    WriteAll(Env("BATTLE_AGAIN"), std::string(loaded.again.begin(), loaded.again.end()));
    WriteAll(Env("BATTLE_DEATHS"), loaded.deaths);
    WriteAll(Env("BATTLE_OUTCOME"), loaded.outcome);
}

// A tank saved as it arrives (its path order current, the last half metre
// of the drive under way) keeps the order through a load: running it while
// the record was read dropped it (the goal is too near to drive to), so a
// save straight after the load differed. The first step finishes the drive.
TEST_F(BattleSaves, ATankSavedAsItArrivesKeepsItsOrder) {
    Start(false);
    CVehicle* tank = aitest::VehicleTypes::Place(*battle->level, u"tank", {300, 300}, 0.0f, kUnitTank, 1);
    ASSERT_NE(tank, nullptr);
    const int32_t id = tank->mID;
    const Point2d goal{360, 300};
    tank->MoveTo(W().mWorldTime, goal, 0);
    const auto arriving = [&] {
        return Distance(tank->CAIObject::mPosition, goal) < 0.5 && tank->mOrders.GetCurrent() != nullptr;
    };
    for (int i = 0; i < 2000 && !arriving(); ++i) W().step(0.02);
    ASSERT_TRUE(arriving());
    const Bytes first = Save();
    ASSERT_TRUE(Load(first));
    const Bytes second = Save();
    EXPECT_TRUE(second == first) << FirstDifference(first, second);
    tank = dynamic_cast<CVehicle*>(W().getUnit(id));
    ASSERT_NE(tank, nullptr);
    EXPECT_EQ(tank->mOrders.Size(), 1);
    for (int i = 0; i < 50 && !tank->mOrders.IsEmpty(); ++i) W().step(0.02);
    EXPECT_TRUE(tank->mOrders.IsEmpty());
    EXPECT_LT(Distance(tank->CAIObject::mPosition, goal), 0.5);
}

}  // namespace
