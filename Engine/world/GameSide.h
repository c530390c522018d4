#pragma once
// What the world's game-side commands (saved games, the rich saved-game
// header) ask of the game manager and the frame output, which live in the
// engine interface above the world. The start-up fills the hooks; a null
// hook means the owner is not there, and the command goes on without it.

#include <cstdint>
#include <functional>
#include <vector>

#include "Engine/core/String.h"

struct GameSideHooks {
    // The game manager's flag that blocks automatic saves.
    std::function<bool()> noAutoSave;
    // The game manager's current level title.
    std::function<WString()> levelTitle;
    // The frame output's image holder drops the image of a slot.
    std::function<void(int32_t slot)> freeThumbnail;
    // The frame output's thumbnail of the current frame as PNG bytes; false
    // when none can be made.
    std::function<bool(std::vector<uint8_t>& png)> saveThumbnail;
};
GameSideHooks& GameSide();

// The player profile's name until the player profile exists: a plain name
// (letters, digits, '_', '-', '.', not only dots); anything else, or an
// empty name, gives "default".
WString& SaveGameProfileName();
