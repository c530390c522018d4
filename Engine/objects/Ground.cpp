#include "Engine/objects/Ground.h"

#include "Engine/terrain/TerrainManager.h"

float GroundHeightAt(float x, float y) {
    const CTerrainManager* terrain = CTerrainManager::Instance();
    const CTerrainMesh* mesh = terrain ? terrain->GetMesh() : nullptr;
    return mesh ? mesh->GetHeight(x, y) : 0.0f;
}
