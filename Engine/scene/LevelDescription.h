#pragma once
// The description of a level as its level file gives it. The editor manager's
// reader fills the editor's copy, the game manager's reader the game-side
// copy; the terrain, the camera, the decals and the placed sounds read them.
// The record lives this low so that every subsystem below the editor manager
// can take it.

#include <cstdint>

#include "Engine/core/String.h"
#include "Engine/math/Vector.h"

struct LevelDescription {
    static constexpr int kTextureCount = 8;

    int32_t year = 1941;
    int32_t month = 6;
    int32_t day = 22;
    int32_t hour = 10;
    int32_t minute = 12;
    int32_t sec = 34;
    int32_t season = 2;  // 0 winter, 1 spring, 2 summer, 3 autumn
    double scale = 1.0;
    float ambientFactor = 1.0f;  // TIME amb
    float directFactor = 1.0f;   // TIME dir
    Vector3 cameraPos{4096.0f, 4096.0f, 170.0f};
    Vector3 cameraTarget{4096.0f + 77.3f, 4096.0f, 170.0f - 63.44f};
    String terrainTextures[kTextureCount];
    String levelPath;  // below "World\", ending in "\"
    String levelFile;  // the level name followed by ".xml"
    String resourcesFile;
    String dynResourcesFile;
    String areasFile;
    String coversFile;
    String decalsFile;
    String soldierSetFile;
    String triggersFile;
    String strategicPointsFile;
    String soundMapFile;
    String voicesFile;
    int32_t multiplayerNum = 0;
    String multiplayerName;
    // MULTIPLAYER USSR: side 0 is the USSR's (written when set).
    int32_t multiplayerUssr = 0;
    int32_t sizeVerts = 2048;
    float sizeMetres = 8192.0f;
    float maxHeight = 3276.75f;
    float xMin = 1600.0f;
    float xMax = 6592.0f;
    float yMin = 1600.0f;
    float yMax = 6592.0f;
    float waterLevel = 65.0f;
};

// The editor's current level description.
LevelDescription& gLevelDescription();
// The game manager's copy; the editor never fills it.
LevelDescription& gGameLevelDescription();

// Where the current level's files are: its folder below "World\" (ending
// in a backslash, empty when the description names none) and its level file name
// ("<name>.xml").
struct LevelFolder {
    WString path;
    WString name;
};
// The one source of the level folder for everything that reads or writes a
// level's game data (the AI world, scripts, editors): the game's level once
// the game manager has read a level description, else the level loaded for
// editing.
LevelFolder CurrentLevelFolder();
// Set by the game manager's level-description reader; cleared when the game
// manager goes.
void SetGameLevelRead(bool read);
bool GameLevelRead();
