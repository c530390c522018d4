// The AI world's region and sight queries and the impact effects.
#include "Engine/ai/UnitSet.h"
#include "Engine/scene/WaterLevel.h"
#include "Engine/scene/particles/ParticleManager.h"
#include "Engine/terrain/TerrainManager.h"
#include "Engine/terrain/TerrainMesh.h"

bool CUnitSet::isVisible(const Point2d&, const Point2d&) {
    // No opaque area is filed in the AI world yet: every line is clear.
    return true;
}

void CUnitSet::spawnImpact(const String& groundTemplate, const String& waterTemplate, const Vector3& point) {
    if (CParticleManager* particles = GetParticleManager())
        particles->SpawnImpact(groundTemplate, waterTemplate, point);
}

void CUnitSet::spawnImpactOnGround(const String& groundTemplate, const String& waterTemplate,
                                   const Point2d& point) {
    const CTerrainManager* terrain = CTerrainManager::Instance();
    const CTerrainMesh* mesh = terrain ? terrain->GetMesh() : nullptr;
    // Without a terrain the ground is at the water level.
    const float height = mesh ? mesh->GetHeightAboveWater(point) : GetWaterLevel();
    spawnImpact(groundTemplate, waterTemplate, Vector3(float(point.x), float(point.y), height));
}
