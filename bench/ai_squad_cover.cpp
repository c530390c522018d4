// 50 squads of ten taking cover among 2,000 cover points of a level: the
// squad's cover order (cover tree query, then the nearest free cover per
// member) against a brute-force search over every cover point of the level
// that makes the same choices, in the same run. The members are held
// (suspended) so that both measure the choice and the orders it posts, not
// the members' walks; every round lets go of the covers and orders again.

#include <benchmark/benchmark.h>

#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "ailib/CoverPoint.h"
#include "Engine/core/Logger.h"
#include "Engine/interface/GameManager.h"
#include "Engine/models/ModelsPool.h"
#include "Engine/models/SoldierModel.h"
#include "Engine/units/Soldier.h"
#include "Engine/units/Squad.h"
#include "tests/support/LevelBuilder.h"

namespace {

constexpr int kSquads = 50;
constexpr int kMembers = 10;
constexpr int kCovers = 2000;
constexpr double kRadius = 20.0;  // option.ai.infant.coverfindrad's default

struct Scene {
    CModelsPool pool;
    CSoldierInfo rifle;
    std::unique_ptr<aitest::TestLevel> level;
    std::vector<CSquad*> squads;
    std::vector<Point2d> points;  // where each squad is sent

    Scene() {
        CLogger::Instance();
        SetUnitModelsPool(&pool);
        rifle.mName = u"rifle";
        auto model = std::make_shared<ASoldierModel>();
        model->mpInfo = &rifle;
        pool.mSoldierModels[String(u"rifle")] = model;
        auto row = std::make_unique<CSquadInfo>();
        row->mName = u"ten";
        row->mMembers.assign(kMembers, &rifle);
        pool.mSquadInfos[String(u"ten")] = std::move(row);
        level = std::make_unique<aitest::TestLevel>();

        // Covers over a 500 m square: about ten within reach of any point.
        std::mt19937 random(1234);
        std::uniform_real_distribution<double> place(100.0, 600.0);
        for (int i = 0; i < kCovers; ++i) level->AddCover({place(random), place(random)});
        for (int i = 0; i < kSquads; ++i) {
            const Point2d at{120.0 + 65.0 * (i % 8), 120.0 + 75.0 * (i / 8)};
            auto squad = std::make_unique<CSquad>(nullptr, at, 0.0f, String(u"ten"));
            squad->mName = String(Format(u"squad.%d", i));
            squad->SetPlayer(1);
            CSquad* added = level->Add(std::move(squad));
            for (CSoldier* s : added->mMembers) s->Suspend(0.0, 1.0e9);
            squads.push_back(added);
            points.push_back({at.x + 8.0, at.y - 6.0});
        }
    }
    ~Scene() {
        level.reset();
        SetUnitModelsPool(nullptr);
    }

    // Lets go of every cover and order, as before the first round.
    void Reset() {
        for (CSquad* squad : squads) {
            for (CSoldier* s : squad->mMembers) {
                s->ReleaseCover();
                s->ClearOrders();
            }
        }
    }
    // The cover each member holds (null for a temporary one), squad by squad.
    std::vector<const CCoverPoint*> Choices() const {
        std::vector<const CCoverPoint*> out;
        for (CSquad* squad : squads)
            for (CSoldier* s : squad->mMembers) out.push_back(s->mCover && s->mCover->mIndex >= 0 ? s->mCover : nullptr);
        return out;
    }
};

Scene& TheScene() {
    static Scene scene;
    return scene;
}

// The cover order with the search done over the whole cover list: what the
// squad would do without the cover tree.
void BruteForceCover(CSquad& squad, const Point2d& point, const std::vector<CCoverPoint*>& covers, double t) {
    squad.mInCover = true;
    Circle2d circle;
    circle.Set(point, kRadius);
    size_t i = 0;
    const size_t n = squad.mMembers.size();
    for (; i < n; ++i) {
        CSoldier* soldier = squad.mMembers[i];
        if (soldier->mCover) continue;
        const float x = float(soldier->CAIObject::mPosition.x), y = float(soldier->CAIObject::mPosition.y);
        CCoverPoint* best = nullptr;
        float bestSq = FLT_MAX;
        for (CCoverPoint* cover : covers) {
            if (cover->mOccupied || !cover->IsEnabled()) continue;
            if (!circle.Contains(cover->CQuadTreeItem::mPosition.x, cover->CQuadTreeItem::mPosition.y)) continue;
            const float dx = float(cover->mPoint.x) - x, dy = float(cover->mPoint.y) - y;
            const float sq = dx * dx + dy * dy;
            if (sq < bestSq) {
                bestSq = sq;
                best = cover;
            }
        }
        if (!best) break;
        soldier->AddPath(best->mPoint, 0, 0.0);
        soldier->mCover = best;
        best->mOccupied = 1;
    }
    for (; i < n; ++i) {
        CSoldier* soldier = squad.mMembers[i];
        if (soldier->mCover) continue;
        (void)TracedRand();
        const FormationSlot slot = CSquad::FormationOffset(squad.mFormationPattern, i);
        Point2d spot{point.x + slot.x, point.y + slot.y};
        if (Distance(soldier->CAIObject::mPosition, spot) < 15.0) spot = soldier->CAIObject::mPosition;
        auto* cover = new CCoverPoint(spot, 1.0f, 0);
        soldier->AddPath(spot, 0, 0.0);
        soldier->mCover = cover;
        cover->mOccupied = 1;
    }
    for (CSoldier* soldier : squad.mMembers) soldier->Run(t);
}

// Both searches must pick the same covers, or the comparison means nothing.
bool SameChoices() {
    Scene& scene = TheScene();
    scene.Reset();
    for (int i = 0; i < kSquads; ++i) scene.squads[size_t(i)]->OnCover(0.0, scene.points[size_t(i)]);
    const std::vector<const CCoverPoint*> tree = scene.Choices();
    scene.Reset();
    for (int i = 0; i < kSquads; ++i)
        BruteForceCover(*scene.squads[size_t(i)], scene.points[size_t(i)], scene.level->World().mCovers, 0.0);
    const std::vector<const CCoverPoint*> brute = scene.Choices();
    scene.Reset();
    size_t taken = 0;
    for (const CCoverPoint* c : tree) taken += c != nullptr;
    // Most members must find a level cover, or the search is not exercised.
    return tree == brute && taken > size_t(kSquads * kMembers / 2);
}

void BM_SquadCoverOrder(benchmark::State& state) {
    Scene& scene = TheScene();
    if (!SameChoices()) {
        state.SkipWithError("the two searches chose differently");
        return;
    }
    for (auto _ : state) {
        for (int i = 0; i < kSquads; ++i) scene.squads[size_t(i)]->OnCover(0.0, scene.points[size_t(i)]);
        scene.Reset();
    }
    state.SetItemsProcessed(state.iterations() * kSquads);
}
BENCHMARK(BM_SquadCoverOrder)->Unit(benchmark::kMicrosecond);

void BM_BruteForceCover(benchmark::State& state) {
    Scene& scene = TheScene();
    if (!SameChoices()) {
        state.SkipWithError("the two searches chose differently");
        return;
    }
    const std::vector<CCoverPoint*>& covers = scene.level->World().mCovers;
    for (auto _ : state) {
        for (int i = 0; i < kSquads; ++i)
            BruteForceCover(*scene.squads[size_t(i)], scene.points[size_t(i)], covers, 0.0);
        scene.Reset();
    }
    state.SetItemsProcessed(state.iterations() * kSquads);
}
BENCHMARK(BM_BruteForceCover)->Unit(benchmark::kMicrosecond);

}  // namespace
