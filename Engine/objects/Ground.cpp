/*
 * Both queries look up the terrain manager and its mesh anew on each call, so nothing goes stale
 * when the terrain changes, and either one missing gives 0.
 */
#include "Engine/objects/Ground.h"

#include "Engine/terrain/TerrainManager.h"

float GroundHeightAt(float x, float y) {
    const CTerrainManager* terrain = CTerrainManager::Instance();
    const CTerrainMesh* mesh = terrain ? terrain->GetMesh() : nullptr;
    return mesh ? mesh->GetHeight(x, y) : 0.0f;
}

float HighestGroundIn(float minX, float minY, float maxX, float maxY) {
    const CTerrainManager* terrain = CTerrainManager::Instance();
    const CTerrainMesh* mesh = terrain ? terrain->GetMesh() : nullptr;
    return mesh ? mesh->GetHighestSampleIn(minX, minY, maxX, maxY) : 0.0f;
}
