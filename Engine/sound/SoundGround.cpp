/*
 * Reads the height from the terrain manager's mesh; a missing manager or mesh gives 0.
 */
#include "Engine/sound/SoundGround.h"

#include "Engine/terrain/TerrainManager.h"

float GroundHeight(float x, float y) {
    const CTerrainManager* terrain = CTerrainManager::Instance();
    const CTerrainMesh* mesh = terrain ? terrain->GetMesh() : nullptr;
    return mesh ? mesh->GetHeight(x, y) : 0.0f;
}
