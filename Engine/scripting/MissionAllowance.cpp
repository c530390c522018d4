#include "Engine/scripting/MissionAllowance.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <mutex>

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

// Plain counters under a lock of their own: library functions spend under
// the host's lock, but a mission's start and the AI world's clear reset them
// from the loading thread outside it.
std::mutex gLock;
uint64_t gSpent[size_t(MissionItem::kCount)] = {};

// Whether amount more fits item's allowance (gLock held).
bool Fits(MissionItem item, uint64_t amount) {
    const uint64_t limit = kAllowances[size_t(item)].limit;
    return amount <= limit && gSpent[size_t(item)] <= limit - amount;
}

}  // namespace

const MissionAllowanceInfo& AllowanceOf(MissionItem item) { return kAllowances[size_t(item)]; }

bool SpendAllowance(MissionItem item, uint64_t amount) {
    const MissionCost cost{item, amount};
    MissionItem refused;
    return SpendAllowances(&cost, 1, refused);
}

void GiveBackAllowance(MissionItem item, uint64_t amount) {
    std::lock_guard<std::mutex> guard(gLock);
    uint64_t& spent = gSpent[size_t(item)];
    spent -= std::min(spent, amount);
}

bool SpendAllowances(const MissionCost* costs, size_t count, MissionItem& refused) {
    // An item named twice spends the sum of its costs.
    uint64_t sums[size_t(MissionItem::kCount)] = {};
    bool named[size_t(MissionItem::kCount)] = {};
    for (size_t i = 0; i < count; ++i) {
        uint64_t& sum = sums[size_t(costs[i].item)];
        sum = costs[i].amount > UINT64_MAX - sum ? UINT64_MAX : sum + costs[i].amount;
        named[size_t(costs[i].item)] = true;
    }
    std::lock_guard<std::mutex> guard(gLock);
    for (size_t i = 0; i < count; ++i) {
        if (!Fits(costs[i].item, sums[size_t(costs[i].item)])) {
            refused = costs[i].item;
            return false;
        }
    }
    for (size_t item = 0; item < size_t(MissionItem::kCount); ++item)
        if (named[item]) gSpent[item] += sums[item];
    return true;
}

uint64_t AllowanceSpent(MissionItem item) {
    std::lock_guard<std::mutex> guard(gLock);
    return gSpent[size_t(item)];
}

void ResetMissionAllowances() {
    std::lock_guard<std::mutex> guard(gLock);
    for (uint64_t& spent : gSpent) spent = 0;
}

MissionAllowancesSpent SpentAllowances() {
    std::lock_guard<std::mutex> guard(gLock);
    MissionAllowancesSpent out;
    std::copy(std::begin(gSpent), std::end(gSpent), std::begin(out.spent));
    return out;
}

void RestoreAllowances(const MissionAllowancesSpent& spent) {
    std::lock_guard<std::mutex> guard(gLock);
    std::copy(std::begin(spent.spent), std::end(spent.spent), std::begin(gSpent));
}
