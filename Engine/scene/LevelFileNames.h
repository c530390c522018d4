#pragma once
// The names of a level's files, one table for every module: the level back
// end's list of files (Engine/interface/LevelFileList.h) takes each file's
// name and place from here and adds its judge, reader and writer; every
// reader and writer of a level file and the level export (which copies some
// of them) name the files through it.

#include <cstddef>
#include <cstdint>

enum class LevelFile : int32_t {
    kDescription,  // beside the folder: the level's name + ".xml"
    kEditorFile,   // beside the folder: the level's name + ".editor.xml"
    kDecals,
    kHeightMap,
    kMask,
    kMask2,
    kObjects,
    kUnits,
    kSoldierSet,
    kMainScript,
    kAreasEditor,
    kAreas,
    kCovers,
    kTriggers,
    kActions,
    kStrategicPoints,
    kSoundMap,
    kResources,
    kDynResources,
    kMinimap,
    kVoices,
    kBonusPoints,
    kRoads,
    kParticles,
    kCameraPath,
    kAutoSpawn,
    kCount
};

struct LevelFileName {
    LevelFile id;
    // Below the level's folder, letter case as a new file gets it
    // ("Terrain\\Decals.xml"); after the level's name when beside.
    const char16_t* name;
    bool beside;
    // Its name in the folder of an exported level when the export copies it
    // as it is; null when it does not.
    const char16_t* exportAs;
};

// The table, in the order the level save writes the files.
const LevelFileName* LevelFileNames();
constexpr size_t kLevelFileCount = size_t(LevelFile::kCount);
// A bad id (kCount, or none of the enum's) gets a row of id kCount with an
// empty name.
const LevelFileName& LevelFileNamed(LevelFile id);
// The name alone: below the folder, or after the level's name.
inline const char16_t* LevelFileText(LevelFile id) { return LevelFileNamed(id).name; }
// The name without its folder ("heightmap.raw" for "Terrain\\heightmap.raw"),
// for readers that add the folder themselves.
const char16_t* LevelFileLeaf(LevelFile id);
