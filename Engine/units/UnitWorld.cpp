#include "Engine/units/UnitWorld.h"

#include <atomic>

namespace {

// Made on the engine's initialisation thread, used on the editor's and the
// loading threads in turn.
std::atomic<AUnitWorld*> gUnitWorld{nullptr};

}  // namespace

AUnitWorld::~AUnitWorld() = default;

AUnitWorld* GetUnitWorld() { return gUnitWorld.load(std::memory_order_acquire); }

void SetUnitWorld(AUnitWorld* world) {
    AUnitWorld* none = nullptr;
    gUnitWorld.compare_exchange_strong(none, world);
}

void ClearUnitWorld(AUnitWorld* world) { gUnitWorld.compare_exchange_strong(world, nullptr); }

double UnitWorldTime() {
    const AUnitWorld* world = GetUnitWorld();
    return world ? world->getWorldTime() : 0.0;
}
