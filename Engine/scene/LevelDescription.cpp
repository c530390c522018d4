#include "Engine/scene/LevelDescription.h"

LevelDescription& gLevelDescription() {
    static LevelDescription description;
    return description;
}

LevelDescription& gGameLevelDescription() {
    static LevelDescription description;
    return description;
}
