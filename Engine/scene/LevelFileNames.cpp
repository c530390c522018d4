/*
 * Maps each LevelFile id to its names through one constant table indexed by the enum's value.
 * LevelFileNamed checks the id and picks the row, and the leaf lookup builds on it. The returned
 * pointers and references are to static data, so callers may keep them and must not free them.
 */
#include "Engine/scene/LevelFileNames.h"

namespace {

using F = LevelFile;

constexpr LevelFileName kNames[] = {
    {F::kDescription, u".xml", true, nullptr},
    {F::kEditorFile, u".editor.xml", true, nullptr},
    {F::kDecals, u"Terrain\\Decals.xml", false, nullptr},
    {F::kHeightMap, u"Terrain\\heightmap.raw", false, u"Terrain\\hm.raw"},
    {F::kMask, u"Terrain\\mask.bmp", false, u"Terrain\\mask.bmp"},
    {F::kMask2, u"Terrain\\mask2.bmp", false, nullptr},
    {F::kObjects, u"Terrain\\objects", false, nullptr},
    {F::kUnits, u"Terrain\\units", false, nullptr},
    {F::kSoldierSet, u"SoldierSet.xml", false, nullptr},
    {F::kMainScript, u"Scripts\\main.lua", false, nullptr},
    {F::kAreasEditor, u"Terrain\\areas.editor", false, nullptr},
    {F::kAreas, u"Terrain\\Areas", false, nullptr},
    {F::kCovers, u"Terrain\\Covers", false, nullptr},
    {F::kTriggers, u"Triggers", false, nullptr},
    {F::kActions, u"Actions.bin", false, nullptr},
    {F::kStrategicPoints, u"StrategicPoints.xml", false, nullptr},
    {F::kSoundMap, u"SoundMap.xml", false, nullptr},
    {F::kResources, u"Resources.xml", false, nullptr},
    {F::kDynResources, u"DynResources.xml", false, nullptr},
    {F::kMinimap, u"MiniMap.png", false, nullptr},
    {F::kVoices, u"Voices.xml", false, nullptr},
    {F::kBonusPoints, u"BonusPoints.xml", false, nullptr},
    {F::kRoads, u"Terrain\\roads.xml", false, nullptr},
    {F::kParticles, u"particlesys.xml", false, nullptr},
    {F::kCameraPath, u"camera_path.xml", false, nullptr},
    {F::kAutoSpawn, u"Scripts\\AutoSpawn.lua", false, nullptr},
};
// Catches a missing or surplus row, but not two rows in the wrong order; the id comparison in
// LevelFileNamed covers that.
static_assert(sizeof(kNames) / sizeof(kNames[0]) == kLevelFileCount, "one name per file");

}  // namespace

const LevelFileName* LevelFileNames() { return kNames; }

const LevelFileName& LevelFileNamed(LevelFile id) {
    // A bad id names no file, rather than another file's row.
    static constexpr LevelFileName kNone = {LevelFile::kCount, u"", false, nullptr};
    // A negative id turns into a huge size_t, so the one upper bound refuses it too.
    const size_t i = size_t(id);
    return i < kLevelFileCount && kNames[i].id == id ? kNames[i] : kNone;
}

const char16_t* LevelFileLeaf(LevelFile id) {
    const char16_t* name = LevelFileText(id);
    const char16_t* leaf = name;
    // leaf moves past each backslash in turn, so the last one decides; a name without a folder
    // comes back whole.
    for (const char16_t* c = name; *c; ++c)
        if (*c == u'\\')
            leaf = c + 1;
    return leaf;
}
