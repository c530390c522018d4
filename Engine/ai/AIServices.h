#pragma once
// Small services of the AI world: the AI difficulty level ("ai.difflevel"
// reads and writes it through these two; the AI world's own, apart from the
// game manager's difficulty field) and the full-control switch.

#include <cstdint>

// 1 at start; 1 to 4.
int32_t GetDifficultyLevel();
// Stores level when it lies from 1 to 4 (anything else changes nothing);
// answers the level held before the call.
int32_t SetDifficultyLevel(int32_t level);

// The soldier-set presenter's full-control switch ("formation.fullcontrol"):
// while it is on, the selection takes units of player 0 too. Off at start.
bool GetFullControl();
void SetFullControl(bool on);
