#pragma once
// What the camera, sound and scene code needs of the units, the AI world
// and the mission script, which come later: each hook stays empty until its
// owner installs it, and callers treat an empty hook as "no such unit", "no
// script running", "player 0 on side 0".

#include <cstdint>
#include <functional>
#include <string>

#include "Engine/math/Vector.h"

// The unit fields the camera reads.
struct UnitView {
    int32_t kind = 0;       // 0 soldier; 10 squad and 11 group are refused by the camera
    int32_t typeFlag = 0;   // soldier 1 ... gun 64; vehicles are the bits of 126
    float rotation = 0.0f;  // radians
    float turnToMake = 0.0f;  // vehicles: the turn still to be made
    Vector3 position;
};

struct UnitServiceHooks {
    // The unit of an id; false when the id is out of range or its slot empty.
    std::function<bool(int32_t id, UnitView* unit)> getUnit;
    std::function<int32_t()> currentPlayer;
    std::function<int32_t(int32_t player)> playerSide;  // 0 or 1
    std::function<bool()> sideZeroIsUssr;
    // The mission script.
    std::function<bool()> scriptRunning;
    std::function<bool(const char16_t* text)> runScript;
    // The script's global variables as text (empty without a running script).
    std::function<std::string()> dumpScriptGlobals;

    // What the world's console shows and sets of the AI world.
    std::function<bool()> getFogOfWar;
    std::function<void(bool on)> setFogOfWar;
    std::function<float()> weatherDullness;
    std::function<float()> weatherRain;
    // Removes the unit of that id silently; false when there is none.
    std::function<bool(int32_t id)> deleteUnit;
    std::function<int32_t()> coverCount;
    std::function<int32_t()> coversInFrustum;
};

UnitServiceHooks& UnitServices();
