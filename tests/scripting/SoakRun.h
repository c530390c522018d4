#pragma once
// One run of the traffic soak and the judging of its give-ups, for the soak
// tool (tools/traffic_soak.cpp) and the tests of its judging: the drives'
// mission started on the sample level (SampleMissionEnv), the world stepped
// at 0.05 s until no vehicle is busy or the time is up, and every vehicle
// told apart at the end (arrived, given up, busy and stuck, busy and still
// driving, idle short of its goal, lost). A give-up is judged in a fresh
// world where only that vehicle, at its pose when it gave up, and the
// vehicles that stood at that moment, at their poses and without orders,
// are placed, and the same order given again: if it then arrives, the
// give-up was untrue.

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Engine/units/Vehicle.h"
#include "scripting/SampleMissionEnv.h"
#include "scripting/SoakDrives.h"
#include "tests/support/LogFile.h"

namespace soakrun {

using soakdrives::Drive;

// Where a vehicle stands and which way it faces (radians, as its hull).
struct Pose {
    Point2d at;
    double heading = 0.0;
};

// A vehicle's give-up as the soak saw it: its AI.log line, its pose, and
// the other vehicles standing in that step (their indexes and poses).
struct GiveUp {
    size_t index = 0;
    double time = 0.0;
    Pose pose;
    std::string line;
    std::vector<std::pair<size_t, Pose>> standing;
};

enum class End {
    kArrived,  // at its goal within the soak's tolerance, standing, no order left
    kGaveUp,   // an AI.log line said so, and it is not at its goal
    kStuck,    // busy at the end, and it moved less than kStuckMove in the last kStuckTime
    kDriving,  // busy at the end, still moving
    kShort,    // idle short of its goal without a line
    kLost,     // left the world, died or flooded
};

inline const char* Name(End e) {
    switch (e) {
    case End::kArrived: return "arrived";
    case End::kGaveUp: return "gave-up";
    case End::kStuck: return "stuck";
    case End::kDriving: return "driving";
    case End::kShort: return "short";
    case End::kLost: return "lost";
    }
    return "?";
}

struct VehicleEnd {
    End end = End::kShort;
    double arrivedAt = 0.0;  // of an arrived one: when it last came to rest at its goal
    double lostAt = 0.0;
    Pose pose;               // at the end
    bool busy = false;
    traffic::Wait wait;      // at the end, while its suspension lasts
};

// What a wait is for, in words.
inline std::string WaitText(const traffic::Wait& w) {
    switch (w.kind) {
    case traffic::Wait::Kind::kNone: return "for nothing";
    case traffic::Wait::Kind::kVehicle: return "for vehicle " + std::to_string(w.id);
    case traffic::Wait::Kind::kNarrow:
        return "for its turn at narrow " + std::to_string(w.id) + " from side " + std::to_string(w.side);
    case traffic::Wait::Kind::kGoal: return "for its goal to clear of vehicle " + std::to_string(w.id);
    case traffic::Wait::Kind::kPause: return "in a pause of its own";
    }
    return "?";
}

struct Outcome {
    bool started = false;
    std::vector<VehicleEnd> vehicles;
    std::vector<GiveUp> giveUps;
    double ended = 0.0;        // the run's time when it stopped
    double lastArrival = 0.0;  // of the arrived ones
};

struct Verdict {
    bool untrue = false;  // the vehicle arrived on its own
    std::string detail;
};

// The soak's tolerance at the goal (the causeway tests' too).
inline constexpr double kAtGoal = 1.0;
// A step in which a vehicle moved and turned less than these, at speed 0,
// it stood.
inline constexpr double kStandMove = 1e-3, kStandTurn = 1e-4;
// Busy at the end and moved less than this in the last time: stuck.
inline constexpr double kStuckMove = 1.0, kStuckTime = 30.0;

class SoakRunEnv : public samplemission::SampleMissionEnv {
protected:
    void SetUp() override {
        SampleMissionEnv::SetUp();
        // Up to eighty vehicles spawned and sent off in one init: the wall
        // clock, which a loaded sanitizer build may reach first, has tests
        // of its own.
        ScriptLimits limits;
        limits.wallSeconds = 60.0;
        MissionLua().SetLimits(limits);
    }
    void TearDown() override {
        MissionLua().SetLimits(ScriptLimits());
        SampleMissionEnv::TearDown();
    }

    CVehicle* Vehicle(size_t i) {
        return dynamic_cast<CVehicle*>(World().getUnit(World().getUnitId(String(("v" + std::to_string(i)).c_str()))));
    }
    // At its goal within the tolerance, standing, with no order left.
    static bool Arrived(const CVehicle* v, const Drive& d) {
        return v && !v->mDead && Distance(v->CAIObject::mPosition, d.to) < kAtGoal && v->mOrders.IsEmpty() &&
               !(v->mSpeed > 0.0);
    }
    static Pose PoseOf(const CVehicle& v) { return {v.CAIObject::mPosition, double(v.mRotation)}; }

    // The soak's drives of a seed and mix, placed clear of the level's
    // narrows, found by a mission started for that; empty when none started.
    std::vector<Drive> Drives(uint32_t seed, const soakdrives::Mix& mix) {
        using namespace soakdrives;
        if (!Start("soak_places", Mission({Make(kTank, OnRoad(250), OnRoad(260))})) || !World().getNarrows())
            return {};
        return Soak(seed, World(), *World().getNarrows(), mix);
    }

    // Runs the drives for at most seconds; progress, when given, hears the
    // time every ten seconds and each give-up as it is seen.
    Outcome Run(const std::vector<Drive>& drives, double seconds,
                const std::function<void(double)>& progress = {},
                const std::function<void(const GiveUp&)>& gaveUp = {}) {
        Outcome out;
        size_t logAt = testsupport::LogSize("AI.log");
        if (!Start("soak", soakdrives::Mission(drives))) return out;
        const double start = Now();
        const size_t n = drives.size();
        std::vector<const CVehicle*> known(n);
        std::map<int32_t, size_t> byId;
        for (size_t i = 0; i < n; ++i) {
            known[i] = Vehicle(i);
            if (!known[i]) return out;
            byId[known[i]->mID] = i;
        }
        out.started = true;
        out.vehicles.resize(n);
        std::vector<Pose> was(n);
        std::vector<bool> standing(n, true), lost(n, false), arrived(n, false), given(n, false);
        for (size_t i = 0; i < n; ++i) was[i] = PoseOf(*known[i]);
        // Positions every ten seconds, for the stuck ones' last moves.
        std::vector<std::vector<Point2d>> track(n);
        const int kept = int(kStuckTime / 10.0) + 1;
        double nextMark = start;
        auto readGiveUps = [&] {
            const size_t size = testsupport::LogSize("AI.log");
            if (size <= logAt) return;
            const std::vector<std::string> lines = testsupport::ReadLogLines("AI.log", logAt);
            logAt = size;
            for (const std::string& line : lines) {
                int id = -1;
                if (line.find("gives up") == std::string::npos || std::sscanf(line.c_str(), "Vehicle %d", &id) != 1)
                    continue;
                const auto found = byId.find(id);
                if (found == byId.end() || given[found->second] || lost[found->second]) continue;
                const size_t i = found->second;
                given[i] = true;
                GiveUp g{i, Now() - start, was[i], line, {}};
                for (size_t j = 0; j < n; ++j)
                    if (j != i && !lost[j] && standing[j]) g.standing.push_back({j, was[j]});
                out.giveUps.push_back(g);
                if (gaveUp) gaveUp(g);
            }
        };
        // Orders are planned as the script gives them: a give-up may come
        // before the first step.
        readGiveUps();
        while (Now() < start + seconds) {
            World().step(samplemission::kStep);
            bool busy = false;
            for (size_t i = 0; i < n; ++i) {
                if (lost[i]) continue;
                const CVehicle* v = Vehicle(i);
                if (!v || v != known[i] || v->mDead || (v->mDamageFlags & dmgFlooded)) {
                    lost[i] = true;
                    out.vehicles[i].lostAt = Now() - start;
                    continue;
                }
                const Pose now = PoseOf(*v);
                standing[i] = !(v->mSpeed > 0.0) && Distance(now.at, was[i].at) < kStandMove &&
                              std::fabs(NormalizeAngle(now.heading - was[i].heading)) < kStandTurn;
                was[i] = now;
                const bool at = Arrived(v, drives[i]);
                if (at && !arrived[i]) out.vehicles[i].arrivedAt = Now() - start;
                arrived[i] = at;
                busy = busy || !v->mOrders.IsEmpty() || !standing[i];
            }
            readGiveUps();
            if (Now() + samplemission::kStep / 2 >= nextMark) {
                for (size_t i = 0; i < n; ++i) {
                    track[i].push_back(was[i].at);
                    if (int(track[i].size()) > kept) track[i].erase(track[i].begin());
                }
                if (progress) progress(Now() - start);
                nextMark += 10.0;
            }
            if (!busy) break;
        }
        out.ended = Now() - start;
        for (size_t i = 0; i < n; ++i) {
            VehicleEnd& e = out.vehicles[i];
            e.pose = was[i];
            if (lost[i]) {
                e.end = End::kLost;
                continue;
            }
            const CVehicle* v = known[i];
            e.busy = !v->mOrders.IsEmpty();
            if (v->mSuspendFlag.mArmed) e.wait = v->MotionState().Waiting();
            if (arrived[i]) {
                e.end = End::kArrived;
                out.lastArrival = std::max(out.lastArrival, e.arrivedAt);
            } else if (given[i] && !e.busy) {
                e.end = End::kGaveUp;
            } else if (e.busy || !standing[i]) {
                const bool moved = track[i].empty() || Distance(track[i].front(), was[i].at) >= kStuckMove ||
                                   int(track[i].size()) < kept;
                e.end = moved ? End::kDriving : End::kStuck;
            } else {
                e.end = given[i] ? End::kGaveUp : End::kShort;
            }
        }
        return out;
    }

    // The give-up judged: the vehicle alone from its pose with those that
    // stood, its order given again, for at most seconds. It is placed and
    // sent last, so its first plan meets those standing, as it did.
    Verdict Judge(const std::vector<Drive>& drives, const GiveUp& g, double seconds) {
        std::vector<Drive> scene;
        for (const auto& [j, pose] : g.standing) {
            Drive other = drives[j];
            other.from = pose.at;
            other.heading = pose.heading * 180.0 / ground::kPi;
            other.sent = false;
            scene.push_back(other);
        }
        Drive self = drives[g.index];
        self.from = g.pose.at;
        self.heading = g.pose.heading * 180.0 / ground::kPi;
        scene.push_back(self);
        const size_t judged = scene.size() - 1;
        Verdict verdict;
        size_t logAt = testsupport::LogSize("AI.log");
        if (!Start("judge", soakdrives::Mission(scene))) {
            verdict.detail = "the judging mission did not start";
            return verdict;
        }
        const double start = Now();
        const CVehicle* v = Vehicle(judged);
        if (!v) {
            verdict.detail = "the vehicle was not placed";
            return verdict;
        }
        const std::string prefix = "Vehicle " + std::to_string(v->mID) + " gives up";
        auto what = [&](const std::string& s) {
            std::ostringstream text;
            text.precision(4);
            text << s << " at " << Now() - start << " s";
            return text.str();
        };
        for (;;) {
            for (const std::string& line : testsupport::ReadLogLines("AI.log", logAt))
                if (line.rfind(prefix, 0) == 0) {
                    verdict.detail = what("gave up again: " + line);
                    return verdict;
                }
            logAt = testsupport::LogSize("AI.log");
            if (Vehicle(judged) != v || v->mDead || (v->mDamageFlags & dmgFlooded)) {
                verdict.detail = what("lost");
                return verdict;
            }
            if (Arrived(v, scene[judged])) {
                verdict.untrue = true;
                verdict.detail = what("arrived");
                return verdict;
            }
            if (v->mOrders.IsEmpty() && !(v->mSpeed > 0.0)) {
                verdict.detail = what("idle short of its goal");
                return verdict;
            }
            if (Now() >= start + seconds) {
                verdict.detail = what("still busy");
                return verdict;
            }
            World().step(samplemission::kStep);
        }
    }
};

}  // namespace soakrun
