#include "Engine/scene/LevelFileNames.h"

namespace {

using F = LevelFile;

constexpr LevelFileName kNames[] = {
    {F::kDescription, u".xml", true, u"interface", nullptr},
    {F::kEditorFile, u".editor.xml", true, u"interface", nullptr},
    {F::kDecals, u"Terrain\\Decals.xml", false, u"decals", nullptr},
    {F::kHeightMap, u"Terrain\\heightmap.raw", false, u"terrain", u"Terrain\\hm.raw"},
    {F::kMask, u"Terrain\\mask.bmp", false, u"terrain", u"Terrain\\mask.bmp"},
    {F::kMask2, u"Terrain\\mask2.bmp", false, u"terrain", nullptr},
    {F::kObjects, u"Terrain\\objects", false, u"interface", nullptr},
    {F::kUnits, u"Terrain\\units", false, u"interface", nullptr},
    {F::kSoldierSet, u"SoldierSet.xml", false, u"interface", nullptr},
    {F::kMainScript, u"Scripts\\main.lua", false, u"interface", nullptr},
    {F::kAreasEditor, u"Terrain\\areas.editor", false, u"interface", nullptr},
    {F::kAreas, u"Terrain\\Areas", false, u"interface", nullptr},
    {F::kCovers, u"Terrain\\Covers", false, u"editors", nullptr},
    {F::kTriggers, u"Triggers", false, u"editors", nullptr},
    {F::kActions, u"Actions.bin", false, u"editors", nullptr},
    {F::kStrategicPoints, u"StrategicPoints.xml", false, u"editors", nullptr},
    {F::kSoundMap, u"SoundMap.xml", false, u"sound", nullptr},
    {F::kResources, u"Resources.xml", false, u"interface", nullptr},
    {F::kDynResources, u"DynResources.xml", false, u"interface", nullptr},
    {F::kMinimap, u"MiniMap.png", false, u"interface", nullptr},
    {F::kVoices, u"Voices.xml", false, u"world", nullptr},
    {F::kBonusPoints, u"BonusPoints.xml", false, u"ai", nullptr},
    {F::kRoads, u"Terrain\\roads.xml", false, u"ai", nullptr},
    {F::kParticles, u"particlesys.xml", false, u"editors", nullptr},
    {F::kCameraPath, u"camera_path.xml", false, u"camera", nullptr},
    {F::kAutoSpawn, u"Scripts\\AutoSpawn.lua", false, u"editors", nullptr},
};
static_assert(sizeof(kNames) / sizeof(kNames[0]) == kLevelFileCount, "one name per file");

}  // namespace

const LevelFileName* LevelFileNames() { return kNames; }

const LevelFileName& LevelFileNamed(LevelFile id) {
    const size_t i = size_t(id);
    return kNames[i < kLevelFileCount && kNames[i].id == id ? i : 0];
}
