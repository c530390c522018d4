#include "Engine/scripting/MissionAllowance.h"

#include <atomic>
#include <iterator>

namespace {

// Far above what a mission needs (there is no mission loop: a script runs
// at the level start and in trigger checks), far below what would matter
// to the engine's memory, time or disk.
constexpr MissionAllowanceInfo kAllowances[] = {
    {"triggers", 10'000},
    {"polygon points", 100'000},
    {"unit orders", 20'000},
    {"unit slots", 4'000},
    {"mine fields", 1'000},
    {"messages", 1'000},
    {"message parts", 10'000},
    {"map events", 1'000},
    {"impacts", 10'000},
    {"tracers", 10'000},
    {"particle systems", 256},
    {"characters of text", 4u << 20},
    {"automatic saves", 3},
};
static_assert(std::size(kAllowances) == size_t(MissionItem::kCount));

// Library functions run on one thread at a time (the host's lock); the
// camera's texts create nothing.
std::atomic<uint64_t> gSpent[size_t(MissionItem::kCount)];

}  // namespace

const MissionAllowanceInfo& AllowanceOf(MissionItem item) { return kAllowances[size_t(item)]; }

bool SpendAllowance(MissionItem item, uint64_t amount) {
    std::atomic<uint64_t>& spent = gSpent[size_t(item)];
    const uint64_t now = spent.load(std::memory_order_relaxed);
    const uint64_t limit = kAllowances[size_t(item)].limit;
    if (amount > limit || now > limit - amount)
        return false;
    spent.store(now + amount, std::memory_order_relaxed);
    return true;
}

bool SpendAllowances(const MissionCost* costs, size_t count, MissionItem& refused) {
    for (size_t i = 0; i < count; ++i) {
        const uint64_t limit = kAllowances[size_t(costs[i].item)].limit;
        const uint64_t now = gSpent[size_t(costs[i].item)].load(std::memory_order_relaxed);
        if (costs[i].amount > limit || now > limit - costs[i].amount) {
            refused = costs[i].item;
            return false;
        }
    }
    for (size_t i = 0; i < count; ++i) gSpent[size_t(costs[i].item)].fetch_add(costs[i].amount, std::memory_order_relaxed);
    return true;
}

uint64_t AllowanceSpent(MissionItem item) { return gSpent[size_t(item)].load(std::memory_order_relaxed); }

void ResetMissionAllowances() {
    for (std::atomic<uint64_t>& spent : gSpent) spent.store(0, std::memory_order_relaxed);
}
