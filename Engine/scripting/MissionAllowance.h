#pragma once
// What one mission may make through its script. What a script creates -
// triggers, units, orders, messages, markers, impacts, tracers, mine
// fields, particle systems, texts - lives in the engine, outside the
// script's own memory limit, so each library function that creates spends
// from an allowance per mission first; past it the function raises
// "<name> failed - the mission's allowance of <n> <what> is spent" and
// creates nothing. Every mission start (and the AI world's clear) fills
// the allowances again.
//
// The limits are the table in MissionAllowance.cpp; docs/scripting.md
// lists them.

#include <cstddef>
#include <cstdint>

enum class MissionItem : int32_t {
    kTriggers,
    kPolygonPoints,  // of trigger polygons, defended paths and mine fields
    kOrders,
    kUnits,  // unit-table slots: a squad takes one and one per soldier
    kMineFields,
    kMessages,      // orders and reports
    kMessageParts,  // strategic points and textures appended to them
    kMarkers,       // map events raised
    kImpacts,
    kTracers,
    kParticleSystems,
    kText,       // characters of the texts the engine keeps (UTF-16 code units)
    kAutoSaves,  // the automatic saves of won orders
    kCount,
};

struct MissionAllowanceInfo {
    const char* what;  // as the error names it
    uint64_t limit;
};

const MissionAllowanceInfo& AllowanceOf(MissionItem item);
struct MissionCost {
    MissionItem item;
    uint64_t amount;
};
// Spends amount; false, spending nothing, when it would pass the allowance.
bool SpendAllowance(MissionItem item, uint64_t amount);
// Gives back what was spent on something that was not made after all (a
// won order's save that was refused).
void GiveBackAllowance(MissionItem item, uint64_t amount);
// Spends every cost, or none: the first item whose allowance it would pass.
bool SpendAllowances(const MissionCost* costs, size_t count, MissionItem& refused);
uint64_t AllowanceSpent(MissionItem item);
void ResetMissionAllowances();
// What the mission has spent of each, to set aside with its script and
// put back.
struct MissionAllowancesSpent {
    uint64_t spent[size_t(MissionItem::kCount)] = {};
};
MissionAllowancesSpent SpentAllowances();
void RestoreAllowances(const MissionAllowancesSpent& spent);

// The longest text a library function hands to the engine to keep (UTF-8
// bytes), and the longest temporary text (UTF-16 code units).
constexpr uint64_t kMaxKeptTextBytes = 64 * 1024;
constexpr uint64_t kMaxTempTextUnits = 64 * 1024;
