#pragma once
// Real vehicles on a level built by the level builder (flat ground at 100 m
// unless a test builds another), driven by the AI world's simulation step.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Engine/core/Logger.h"
#include "Engine/units/Target.h"
#include "Engine/units/VehicleTasks.h"
#include "tests/support/VehicleTypes.h"

class VehicleLevelTest : public testing::Test {
protected:
    static constexpr double kStep = 0.1;

    void SetUp() override { CLogger::Instance(); }
    void TearDown() override { level.reset(); }

    void Rebuild(const aitest::LevelSpec& spec) {
        level.reset();
        level = std::make_unique<aitest::TestLevel>(spec);
    }
    CUnitSet& World() { return level->World(); }
    double Now() { return World().mWorldTime; }
    CVehicle* Place(const char16_t* type, const Point2d& at, float heading = 0.0f) {
        CVehicle* v = aitest::VehicleTypes::Place(*level, type, at, heading);
        EXPECT_NE(v, nullptr);
        return v;
    }
    // Steps until the vehicle has neither orders nor movement left (true),
    // or until limit seconds passed (false); each position is passed to seen.
    template <class Seen>
    bool DriveOut(CVehicle* v, Seen&& seen, double limit = 200.0) {
        for (double waited = 0.0; waited < limit; waited += kStep) {
            level->Step(kStep);
            seen(v->CAIObject::mPosition);
            if (v->mOrders.IsEmpty() && v->mMoveTasks.IsEmpty() && !v->mSuspendFlag.mArmed) return true;
        }
        return false;
    }
    bool DriveOut(CVehicle* v, double limit = 200.0) {
        return DriveOut(v, [](const Point2d&) {}, limit);
    }
    std::vector<int32_t> MoveTypes(const CVehicle* v) const {
        std::vector<int32_t> out;
        for (size_t i = 0; i < v->mMoveTasks.Size(); ++i) out.push_back(v->mMoveTasks.At(i)->mType);
        return out;
    }
    std::vector<float> Sways(const CVehicle* v) const {
        std::vector<float> out;
        for (size_t i = 0; i < v->mSwayTasks.Size(); ++i)
            out.push_back(static_cast<const VehicleSwayTask*>(v->mSwayTasks.At(i))->mAmplitude);
        return out;
    }
    int32_t FrontOrder(const CVehicle* v) const {
        const CTarget* front = v->mOrders.Front();
        return front ? front->mType : kTgtInvalid;
    }

    aitest::VehicleTypes types;
    std::unique_ptr<aitest::TestLevel> level = std::make_unique<aitest::TestLevel>();
};
