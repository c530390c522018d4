/*
 * Keeps two process-wide level descriptions, each built on first use, and an atomic flag that
 * decides which of them CurrentLevelFolder takes its folder and file name from, returned as
 * separate strings.
 */
#include "Engine/scene/LevelDescription.h"

#include <atomic>

namespace {

std::atomic<bool> gGameLevelRead{false};

}  // namespace

LevelDescription& gLevelDescription() {
    static LevelDescription description;
    return description;
}

LevelDescription& gGameLevelDescription() {
    static LevelDescription description;
    return description;
}

void SetGameLevelRead(bool read) { gGameLevelRead.store(read); }

bool GameLevelRead() { return gGameLevelRead.load(); }

LevelFolder CurrentLevelFolder() {
    const LevelDescription& d = GameLevelRead() ? gGameLevelDescription() : gLevelDescription();
    return LevelFolder{d.levelPath.str(), d.levelFile.str()};
}
