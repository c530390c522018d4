// Planes saved at every stage of a flight and loaded in a fresh process (a
// child run of this executable): in the engine start, rolling, climbing low,
// in cruise, in a strafing dive below the lowest flight, and gliding down
// out of fuel. Each record loads as the AI world loads a saved plane (the
// record, the relink, the front order run again), saves again to the same
// bytes, and the plane flies on: it carries out its order, or, dry, lands.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "Engine/core/SaveBuffer.h"
#include "Engine/units/PlaneTasks.h"
#include "tests/ai/PlaneLevelEnv.h"
#include "tests/support/ChildTest.h"
#include "tests/units/UnitTestUtil.h"

namespace {

namespace fs = std::filesystem;

class PlaneSaves : public PlaneLevelTest {
public:
    using PlaneLevelTest::Now;
    using PlaneLevelTest::Step;
};

const Point2d kGoal{800, 900};

std::vector<uint8_t> ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                std::streamsize(bytes.size()));
}

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

TEST_F(PlaneSaves, EveryStageLoadsInAFreshProcessAndFliesOn) {
    struct Case {
        const char* name;
        bool inAir;
        int32_t role;
        const char16_t* type;
        // Makes the plane fly and steps to the moment of the save.
        std::function<bool(PlaneSaves&, CPlane*)> reach;
        bool lands;
    } cases[] = {
        {"engine start, +5 s", false, ptReconnaissance, u"plane",
         [](PlaneSaves& f, CPlane* p) {
             p->MoveTo(f.Now(), kGoal, 0);
             for (int i = 0; i < 50; ++i) f.Step(p);
             return p->mSpeed == 0.0 && p->mAltitude == 0.0 && !p->mMoveTasks.IsEmpty();
         },
         false},
        {"rolling, +12 s", false, ptReconnaissance, u"plane",
         [](PlaneSaves& f, CPlane* p) {
             p->MoveTo(f.Now(), kGoal, 0);
             for (int i = 0; i < 120; ++i) f.Step(p);
             return p->mSpeed > 0.0 && p->mAltitude == 0.0;
         },
         false},
        {"climbing below the lowest flight", false, ptReconnaissance, u"plane",
         [](PlaneSaves& f, CPlane* p) {
             p->MoveTo(f.Now(), kGoal, 0);
             for (int i = 0; i < 900 && p->mAltitude < 24.0; ++i) f.Step(p);
             return p->mAltitude >= 24.0 && p->mAltitude < CPlane::kLowestFlight;
         },
         false},
        {"in cruise", true, ptReconnaissance, u"plane",
         [](PlaneSaves& f, CPlane* p) {
             p->MoveTo(f.Now(), kGoal, 0);
             for (int i = 0; i < 60; ++i) f.Step(p);
             return p->mAltitude >= CPlane::kLowestFlight;
         },
         false},
        {"in a strafing dive", true, ptBattleplane, u"gunplane",
         [](PlaneSaves& f, CPlane* p) {
             p->MoveTo(f.Now(), kGoal, 0);
             for (int i = 0; i < 900 && !(p->mAltitude < 45.0); ++i) f.Step(p);
             return dynamic_cast<const PlaneStrafeTask*>(p->mFlightTasks.mCurrent) && p->mAltitude < 45.0;
         },
         false},
        {"out of fuel", true, ptReconnaissance, u"plane",
         [](PlaneSaves& f, CPlane* p) {
             p->MoveTo(f.Now(), kGoal, 0);
             // The last drop burnt: dry from here on.
             p->mSupply.mFuel = 0.0f;
             for (int i = 0; i < 300 && !(p->mAltitude < 100.0); ++i) f.Step(p);
             return p->mSupply.mFuel == 0.0f && p->mAltitude < 100.0 && p->mAltitude > 20.0;
         },
         true},
    };
    const fs::path folder = fs::current_path() / "plane_saves";
    fs::create_directories(folder);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rebuild({});
        CPlane* plane = MakePlane({300, 300}, 0.3f, c.role, c.inAir, c.type);
        ASSERT_NE(plane, nullptr);
        ASSERT_TRUE(c.reach(*this, plane));
        const Bytes saved = SavedBytes(*plane);
        const fs::path record = folder / "record.bin", again = folder / "again.bin";
        WriteAll(record, saved);
        fs::remove(again);
        char time[64];
        std::snprintf(time, sizeof time, "%.17g", Now());
        const int code = testsupport::RunChildTest(
            "PlaneSaves", "LoadedInAFreshProcess",
            {"PLANE_RECORD=" + record.string(), "PLANE_AGAIN=" + again.string(), "PLANE_TIME=" + std::string(time),
             "PLANE_LANDS=" + std::string(c.lands ? "1" : "0")});
        EXPECT_EQ(code, 0);
        EXPECT_EQ(ReadAll(again), saved);
    }
    fs::remove_all(folder);
}

// The child: the record loaded into a fresh level as the AI world loads a
// saved plane, saved again, and the flight stepped on.
TEST_F(PlaneSaves, DISABLED_LoadedInAFreshProcess) {
    const std::vector<uint8_t> bytes = ReadAll(Env("PLANE_RECORD"));
    ASSERT_FALSE(bytes.empty());
    World().mWorldTime = std::strtod(Env("PLANE_TIME").c_str(), nullptr);
    const bool lands = Env("PLANE_LANDS") == "1";
    CSaveBuffer buffer;
    buffer.Assign(bytes.data(), uint32_t(bytes.size()));
    auto plane = std::make_unique<CPlane>();
    ASSERT_TRUE(plane->Load(&buffer));
    CPlane* p = plane.release();
    p->RelinkToWorld(&World());
    if (!p->mOrders.GetCurrent()) p->Run(Now());
    WriteAll(Env("PLANE_AGAIN"), SavedBytes(*p));

    const int32_t id = p->mID;
    double nearest = Distance(p->CAIObject::mPosition, kGoal), highest = p->mAltitude;
    const Point2d start = p->CAIObject::mPosition;
    for (int i = 0; i < 3000 && World().getUnit(id) == p; ++i) {
        Step(p);
        nearest = std::min(nearest, Distance(p->CAIObject::mPosition, kGoal));
        highest = std::max(highest, p->mAltitude);
        if (lands && p->mAltitude == 0.0 && p->mSpeed == 0.0) break;
    }
    ASSERT_EQ(World().getUnit(id), p);
    EXPECT_GT(Distance(p->CAIObject::mPosition, start), 100.0);
    if (lands) {
        EXPECT_EQ(p->mAltitude, 0.0);
        EXPECT_EQ(p->mSpeed, 0.0);
        EXPECT_FALSE(p->mEngineOn);
    } else {
        // It reached the point its order named, at cruise altitude or on
        // the way up to it.
        EXPECT_LT(nearest, 1.0);
        EXPECT_GE(highest, CPlane::kLowestFlight);
    }
}

}  // namespace
