#pragma once
// Small services of the AI world: the AI difficulty level ("ai.difflevel"
// reads and writes it through these two). It is the AI world's own, apart
// from the game manager's difficulty field.

#include <cstdint>

// 1 at start; 1 to 4.
int32_t GetDifficultyLevel();
// Stores level when it lies from 1 to 4 (anything else changes nothing);
// answers the level held before the call.
int32_t SetDifficultyLevel(int32_t level);
