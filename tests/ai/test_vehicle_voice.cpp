// The vehicle's voice through the sound manager on OpenAL Soft's null back
// end: the set of its side (the USSR's for side 0 when the level says so),
// the 2D voice or a positioned sound at the vehicle, and nothing for a
// neutral vehicle, a missing set or an event out of range.

#include <gtest/gtest.h>

#include <memory>

#include "Engine/sound/SoundSet.h"
#include "platform/os/CrtRand.h"
#include "tests/sound/SoundTestEnv.h"
#include "tests/support/VehicleTypes.h"

namespace {

using namespace soundtest;

constexpr int32_t kOutOfFuel = 22;
constexpr int32_t kGunFired = 18;

class VehicleVoice : public SoundTest {
protected:
    void SetUp() override {
        SoundTest::SetUp();
        WriteTable({{"usa", "usa.wav"}, {"ger", "ger.wav"}, {"ussr", "ussr.wav"}, {"boom", "boom.wav"}});
        // Lengths tell which sound the 2D voice was given.
        WriteTone("usa.wav", 0.2);
        WriteTone("ger.wav", 0.3);
        WriteTone("ussr.wav", 0.4);
        WriteTone("boom.wav", 1.0);
        space = std::make_unique<RendererEnvironment>();
        gRendererEnvironment = space.get();
        Start();
        space->InitIndex(Box3(Vector3(0, 0, 0), Vector3(1024, 1024, 300)));
        std::fill(CSoundSet::CooldownTable(), CSoundSet::CooldownTable() + CSoundSet::kEvents, 0.0);
        CrtSrand(1);
        const char16_t* names[3] = {u"usa", u"ger", u"ussr"};
        for (int nation = 0; nation < 3; ++nation) {
            sets[nation] = std::make_unique<CSoundSet>(String(names[nation]));
            CSoundSet::Slot& fuel = sets[nation]->GetSlot(kOutOfFuel);
            fuel.indices = {manager->GetSoundIndex(String(names[nation]))};
            fuel.probability = 1.0f;
            fuel.priority = 5;
            CSoundSet::Slot& gun = sets[nation]->GetSlot(kGunFired);
            gun.indices = {manager->GetSoundIndex(String(u"boom"))};
            gun.probability = 1.0f;
            gun.positioned = 1;
            types->tank->mSoundSets[nation] = sets[nation].get();
        }
    }
    void TearDown() override {
        level.reset();
        types.reset();
        SoundTest::TearDown();  // the manager's emitters leave the space first
        gRendererEnvironment = nullptr;
        space.reset();
    }
    CVehicle* Vehicle(int32_t player) {
        return aitest::VehicleTypes::Place(*level, u"tank", {300, 300}, 0.0f, kUnitTank, player);
    }
    // The length of what the 2D voice was given by the call; 0 for nothing.
    int32_t Voiced(CVehicle* v, int32_t event, bool force = false) {
        sNow = sNow + 10.0;  // the previous voice has ended
        AIL_set_sample_file(manager->Get2DVoice(), nullptr, 0, 0);
        v->PlaySound(event, force);
        int32_t total = -1;
        AIL_sample_ms_position(manager->Get2DVoice(), &total, nullptr);
        return total;
    }

    std::unique_ptr<RendererEnvironment> space;
    std::unique_ptr<aitest::VehicleTypes> types = std::make_unique<aitest::VehicleTypes>();
    std::unique_ptr<aitest::TestLevel> level = std::make_unique<aitest::TestLevel>();
    std::unique_ptr<CSoundSet> sets[3];
};

TEST_F(VehicleVoice, TheSetOfTheVehiclesSideSpeaks) {
    const struct {
        const char* name;
        int32_t player;
        bool ussr;
        int32_t lengthMs;
    } cases[] = {
        {"allies", 1, false, 200}, {"allies, USSR level", 1, true, 400}, {"axis", 2, false, 300},
        {"axis, USSR level", 2, true, 300}, {"neutral", 0, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        level->World().mSideZeroUssr = c.ussr;
        CVehicle* v = Vehicle(c.player);
        EXPECT_EQ(Voiced(v, kOutOfFuel), c.lengthMs);
        v->Delete();
    }
}

TEST_F(VehicleVoice, NothingWithoutASetOrOutsideTheEvents) {
    CVehicle* v = Vehicle(2);
    for (int32_t event : {-1, 24, 3}) EXPECT_EQ(Voiced(v, event, true), 0) << event;
    types->tank->mSoundSets[1] = nullptr;
    EXPECT_EQ(Voiced(v, kOutOfFuel, true), 0);
}

TEST_F(VehicleVoice, APositionedEventSoundsAtTheVehicle) {
    CVehicle* v = Vehicle(1);
    const uint16_t used = manager->GetEmitterPool().GetUsed();
    EXPECT_EQ(Voiced(v, kGunFired), 0);  // not on the 2D voice
    ASSERT_EQ(manager->GetEmitterPool().GetUsed(), used + 1);
    const CSoundEmitter* e = manager->GetEmitterPool().Get(65537);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->mSoundIndex, manager->GetSoundIndex(String(u"boom")));
    EXPECT_EQ(e->mPosition, v->CQuadTreeItem::mPosition);
}

// Through the behaviour step: a vehicle that runs dry far from any fuel
// point says so.
TEST_F(VehicleVoice, ADryVehicleFarFromFuelSaysSo) {
    CVehicle* v = Vehicle(1);
    v->mSupply.mFuel = 0.0f;
    v->mSupply.mFuelPointDist = 10000.0f;
    sNow = sNow + 10.0;
    AIL_set_sample_file(manager->Get2DVoice(), nullptr, 0, 0);
    v->Think(level->World().mWorldTime);
    int32_t total = -1;
    AIL_sample_ms_position(manager->Get2DVoice(), &total, nullptr);
    EXPECT_EQ(total, 200);
}

}  // namespace
