// The squad's ammunition, its refill at strategic points and its voice, on
// a built level, with sound sets made here and the sound manager over the
// sample sound table on the audio library's null back end.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "ailib/StrategicPoint.h"
#include "Engine/core/Store.h"
#include "Engine/interface/GameManager.h"
#include "Engine/math/Polygon.h"
#include "Engine/sound/SndMan.h"
#include "Engine/sound/SoundSet.h"
#include "platform/audio/Ail.h"
#include "tests/ai/SoldierLevelEnv.h"

namespace {

constexpr int32_t kOutOfAmmo = 21;
constexpr int32_t kResume = 14;

class SquadSupplyTest : public SoldierLevelTest {
protected:
    void SetUp() override {
        SoldierLevelTest::SetUp();
        setenv("ALSOFT_DRIVERS", "null", 0);  // no sound card needed
        previousStore = gStore;
        store = std::make_unique<CStore>(std::string(TEST_DATA_DIR) + "/Work");
        gStore = store.get();
        sound = std::make_unique<CSndMan>();
        gSndMan = sound.get();
        ASSERT_EQ(sound->Init(), 1);
        ASSERT_TRUE(sound->IsInitialised());
        alert = sound->GetSoundIndex(String(u"msg_alert"));
        ASSERT_GE(alert, 0);
        std::fill(CSoundSet::CooldownTable(), CSoundSet::CooldownTable() + CSoundSet::kEvents, 0.0);
        // Every event of the sets sounds for sure: positioned but for
        // event 14, which goes to the 2D voice.
        for (CSoundSet* set : {&allies, &axis}) {
            for (int32_t e = 0; e < CSoundSet::kEvents; ++e) {
                CSoundSet::Slot& slot = set->GetSlot(e);
                slot.indices = {alert};
                slot.probability = 1.0f;
                slot.positioned = e == kResume ? 0 : 1;
                slot.priority = 3;
            }
        }
        CSquadInfo* row = AddSquad(u"voiced", 3, &rifle);
        row->mSoundSets[0] = &allies;
        row->mSoundSets[1] = &axis;
        Build();
    }
    void TearDown() override {
        sound.reset();
        gSndMan = nullptr;
        gStore = previousStore;
        SoldierLevelTest::TearDown();
    }
    double Now() { return level->World().getWorldTime(); }
    // The positioned sounds recorded so far, oldest first.
    std::vector<Vector3> Sounds3D() const {
        std::vector<Vector3> out;
        sound->GetEmitterPool().ForEachTaken([&out](const CSoundEmitter& e) { out.insert(out.begin(), e.mPosition); });
        return out;
    }
    bool Voice2DPlaying() const { return AIL_sample_status(sound->Get2DVoice()) == kSmpPlaying; }
    // A strategic point of player 1: a 20 m square around the point.
    CStrategicPoint* PointAt(const Point2d& at, double food, double ammo) {
        CPolygon outline;
        for (Point2d p : {Point2d{at.x - 10, at.y - 10}, Point2d{at.x + 10, at.y - 10}, Point2d{at.x + 10, at.y + 10},
                          Point2d{at.x - 10, at.y + 10}})
            outline.AddPoint(p);
        outline.UpdateBounds();
        auto& points = level->World().mStrategicPoints;
        points.push_back(std::make_unique<CStrategicPoint>(u"depot", at, outline, u"", u"", 1, food, ammo, 0.0));
        level->World().giveStrategicPoint(1, int32_t(points.size() - 1));
        return points.back().get();
    }

    CSoundSet allies{String(u"allies")}, axis{String(u"axis")};
    std::unique_ptr<CStore> store;
    CStore* previousStore = nullptr;
    std::unique_ptr<CSndMan> sound;
    int32_t alert = -1;
};

}  // namespace

TEST_F(SquadSupplyTest, AmmunitionUseAwayFromPoints) {
    const struct {
        float before, use, after;
        bool voiced;
    } cases[] = {
        {0.5f, 1.0f, 0.0f, true},  // runs out: event 21
        {1.0f, 1.0f, 0.0f, false},
        {10.0f, 2.5f, 7.5f, false},
        {49.0f, -5.0f, 50.0f, false},  // never above the row's 50
    };
    CSquad* squad = AddSquadAt(u"voiced", 1, {200, 200});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        const size_t heard = Sounds3D().size();
        squad->mSupply.mAmmo = c.before;
        squad->UseAmmo(c.use);
        EXPECT_EQ(squad->mSupply.mAmmo, c.after);
        EXPECT_EQ(squad->HasAmmo(), c.after > 0.0f);
        ASSERT_EQ(Sounds3D().size(), heard + (c.voiced ? 1 : 0));
        if (c.voiced) {
            EXPECT_EQ(Sounds3D().back(), squad->mMembers.front()->CQuadTreeItem::mPosition);
        }
    }
}

TEST_F(SquadSupplyTest, InsideAnAmmunitionPointThePointPays) {
    CStrategicPoint* point = PointAt({400, 400}, 0.0, 100.0);
    CSquad* squad = AddSquadAt(u"voiced", 1, {402, 398});
    squad->mSupply.mAmmo = 10.0f;
    squad->UseAmmo(1.0f);
    EXPECT_EQ(squad->mSupply.mAmmo, 50.0f);
    EXPECT_DOUBLE_EQ(point->mAmmo, 100.0 - 40.0 - 1.0);
    EXPECT_TRUE(squad->HasAmmo());
    squad->mSupply.mAmmo = 0.0f;
    EXPECT_TRUE(squad->HasAmmo());  // the point's stock counts there
    point->mAmmo = 0.0;             // an empty point is no point
    EXPECT_FALSE(squad->HasAmmo());
    EXPECT_TRUE(Sounds3D().empty());
}

TEST_F(SquadSupplyTest, RefillsWaitOneSecondPlusOnePerFiftyMetres) {
    const struct {
        const char* name;
        bool food;        // else ammunition
        double distance;  // to the nearest point with stock; 0 for none
        double stock;
        float refilled;
    } cases[] = {
        {"food at 100 m", true, 100.0, 500.0, 30.0f},
        {"food at 100 m, little left", true, 100.0, 12.0, 12.0f},
        {"ammunition at 100 m", false, 100.0, 500.0, 50.0f},
        {"ammunition, no point", false, 0.0, 0.0, 0.0f},
        {"food, no point", true, 0.0, 0.0, 0.0f},
    };
    CGameManager game;  // the random-call trace the delays are recorded in
    // Each squad 100 m from its own point, 200 m from the others; the
    // cases without a point are axis squads, whose player holds none.
    double y = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CStrategicPoint* point = nullptr;
        if (c.distance > 0.0) point = PointAt({100 + c.distance, y}, c.food ? c.stock : 0.0, c.food ? 0.0 : c.stock);
        CSquad* squad = AddSquadAt(u"voiced", point ? 1 : 2, {100, y});
        y += 200;
        CSupplyState& s = squad->mSupply;
        float& stock = c.food ? s.mFood : s.mAmmo;
        CDelayTimer& delay = c.food ? s.mSupplyFoodDelay : s.mSupplyAmmoDelay;
        stock = 0.0f;
        const double t = Now();
        const double wait = (c.distance > 0.0 ? c.distance : 10000.0) / 50.0 + 1.0;
        squad->UpdateSupply(t);
        EXPECT_EQ(c.food ? s.mFoodPointDist : s.mAmmoPointDist, c.distance > 0.0 ? float(c.distance) : 10000.0f);
        ASSERT_TRUE(delay.mArmed);
        EXPECT_DOUBLE_EQ(delay.mUntil - t, wait);
        const RandomTraceEntry& entry = game.Trace()[game.TraceIndex()];
        EXPECT_EQ(std::string(entry.sourceFile),
                  std::string(c.food ? "mSupplyFoodDelay" : "mSupplyAmmoDelay") + ".setFlag - " +
                      std::to_string(squad->mID) + "\n");
        EXPECT_EQ(entry.sourceLine, c.food ? 1478 : 1466);
        EXPECT_TRUE((c.food ? s.mSupplyAmmoDelay : s.mSupplyFoodDelay).mArmed == false);
        squad->UpdateSupply(t + wait);  // not past its end yet
        EXPECT_EQ(stock, 0.0f);
        squad->UpdateSupply(t + wait + 0.01);
        EXPECT_EQ(stock, c.refilled);
        EXPECT_FALSE(delay.mArmed);
        if (point) {
            EXPECT_DOUBLE_EQ(c.food ? point->mFood : point->mAmmo, c.stock - double(c.refilled));
        }
        // Empty still (no point): the next step starts over.
        squad->UpdateSupply(t + wait + 0.02);
        EXPECT_EQ(delay.mArmed, c.refilled == 0.0f);
    }
}

// The leader's behaviour step runs the refill: a squad out of ammunition
// 100 m from a depot has it back a little after three seconds.
TEST_F(SquadSupplyTest, TheSimulationStepRefillsAnEmptySquad) {
    PointAt({300, 800}, 1000.0, 1000.0);
    CSquad* squad = AddSquadAt(u"voiced", 1, {200, 800});
    squad->mSupply.mAmmo = 0.0f;
    level->Step(0.5, 4);
    EXPECT_EQ(squad->mSupply.mAmmo, 0.0f);
    EXPECT_TRUE(squad->mSupply.mSupplyAmmoDelay.mArmed);
    level->Step(0.5, 8);
    EXPECT_EQ(squad->mSupply.mAmmo, 50.0f);
}

TEST_F(SquadSupplyTest, WhoSpeaks) {
    const struct {
        const char* name;
        int32_t player;  // 1 allies (the current player), 2 axis, 0 neutral
        bool seen;       // an axis member observed by the player
        int32_t event;
        bool heard;
    } cases[] = {
        {"allies", 1, false, kOutOfAmmo, true},
        {"axis unseen", 2, false, kOutOfAmmo, false},
        {"axis seen", 2, true, kOutOfAmmo, true},
        {"neutral", 0, false, kOutOfAmmo, false},
        {"event 24", 1, false, 24, false},
        {"event -1", 1, false, -1, false},
    };
    double y = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CSquad* squad = AddSquadAt(u"voiced", c.player, {900, y});
        y += 50;
        if (c.seen) squad->mMembers[1]->SetObserved(Now());
        const size_t heard = Sounds3D().size();
        squad->PlaySound(c.event);
        EXPECT_EQ(Sounds3D().size(), heard + (c.heard ? 1 : 0));
    }
    EXPECT_FALSE(Voice2DPlaying());
    // An event that is not positioned goes to the 2D voice.
    CSquad* squad = AddSquadAt(u"voiced", 1, {900, 50});
    const size_t heard = Sounds3D().size();
    squad->PlaySound(kResume);
    EXPECT_TRUE(Voice2DPlaying());
    EXPECT_EQ(Sounds3D().size(), heard);
}
