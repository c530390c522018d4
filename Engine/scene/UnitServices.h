#pragma once
// What the camera, sound and scene code needs of the units, the AI world
// and the mission script, which come later: each hook stays empty until its
// owner installs it, and callers treat an empty hook as "no such unit", "no
// script running", "player 0 on side 0".

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Engine/core/String.h"
#include "Engine/math/Box.h"
#include "Engine/math/Vector.h"

class CCoverPoint;
class CFrustum;
class CMineField;
class CPolygon;
class CSaveBuffer;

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
    // The script's global variables as text (empty without a running
    // script); false when the dump is refused (its walk's bounds).
    std::function<bool(std::string& out)> dumpScriptGlobals;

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

// A strategic or bonus point as the world's frame draws it.
struct UnitPointView {
    bool shown = false;
    double x = 0.0, y = 0.0;  // ground position
    int32_t owner = -1;       // player index
};

// The seven files of a level the AI world reads when it starts, as paths
// of the asset tree (the triggers path empty when the level has no folder).
struct AIStartPaths {
    String soldierSet, triggers, strategicPoints, bonusPoints, areas, covers, roads;
};

// What the world's frame, level data, save stream and export ask of the AI
// world and the in-game messages; each hook stays empty until its owner
// installs it, and the world then draws, loads or saves nothing for it.
struct AIWorldHooks {
    // ---- drawn by the world's frame
    std::function<void(std::vector<UnitPointView>& out)> strategicPoints;
    std::function<void(std::vector<UnitPointView>& out)> bonusPoints;
    std::function<int32_t()> playerCount;
    // The side of a player: 0, 1 or another value (which has no flag).
    std::function<int32_t(int32_t player)> sideOfPlayer;
    std::function<int32_t()> currentSide;
    // Area list 0 soldier-bounding, 1 vehicle-bounding, 2 opaque, 3 hiding.
    std::function<void(int32_t list, std::vector<const CPolygon*>& out)> areaList;
    std::function<void(std::vector<const CMineField*>& out)> mineFields;
    std::function<void(std::vector<const CCoverPoint*>& out)> covers;
    std::function<void(const Box3& box, const Vector3& eye, const CFrustum& frustum)> collectVisibleUnits;

    // ---- level data
    // Empties the AI world and starts it from the level's files; the world
    // time in seconds and the current player.
    std::function<int32_t(const AIStartPaths& paths, double startTime, int32_t player)> initAI;
    // The editor's start of a level it loaded: as initAI without the script,
    // the areas, covers and roads always read again, and the units the level
    // save lists as the level's types left out. 0 when the unit set file
    // does not load (the AI world stays empty).
    std::function<int32_t(const AIStartPaths& paths)> initEditorLevel;
    // Empties the AI world (units, players, triggers, script) for a world
    // that is cleared.
    std::function<void()> clear;
    std::function<void(const WString& name)> loadAreasBinary;
    std::function<void(const String& path)> loadAreasXml;
    // The areas file at a disk path (the level export); false when not written.
    std::function<bool(const String& diskPath)> saveAreasXml;
    // -1 while the selection is locked.
    std::function<int32_t()> clearSelection;
    // The AI world's part of a saved game; false on failure.
    std::function<bool(CSaveBuffer& buffer)> save;
    std::function<bool(CSaveBuffer& buffer)> load;
    // A saved game's load sets the running mission's script state aside
    // first (the running game's stream then holds no script globals);
    // loadKeepingScript reads the AI world's part taking that state back
    // whole instead of starting the script (the running game put back: no
    // script runs); the state still aside when the load ends is freed.
    std::function<void()> setScriptAside;
    std::function<bool(CSaveBuffer& buffer)> loadKeepingScript;
    std::function<void()> dropScriptAside;

    // ---- the in-game messages (mission scripting)
    std::function<void()> clearMessages;
    std::function<bool(CSaveBuffer& buffer)> saveMessages;
    std::function<bool(CSaveBuffer& buffer)> loadMessages;
};

UnitServiceHooks& UnitServices();
AIWorldHooks& AIWorld();
