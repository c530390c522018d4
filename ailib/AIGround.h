#pragma once
// The ground height under a point, for the AI data that stands on the
// terrain (covers, areas). The terrain sits above this library, so it hands
// its height query down: the terrain manager installs it when it is made.
// Without one the ground is at height 0.

using AIGroundHeightFn = float (*)(float x, float y);

// Installs the query (null: ground at 0); safe from any thread.
void SetAIGroundHeight(AIGroundHeightFn query);
float AIGroundHeight(float x, float y);
