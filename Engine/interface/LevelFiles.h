#pragma once
// Where a level's files are: store paths below the levels folder ("World\"),
// read through the file store (folders and packages) and written where the
// store reads them back.

#include <cstddef>

#include "Engine/core/String.h"
#include "Engine/interface/SubEditors.h"

// "World\" + levelPath + file; levelPath ends in '\'.
WString LevelStorePath(const WString& levelPath, const WString& file);
// "World\" + levelPath + "Terrain\" + file.
WString LevelTerrainPath(const WString& levelPath, const WString& file);

// The store path with its last parts (file names, or folders and a file)
// spelt as on disk, letter case included: the store matches names whatever
// their case. The path as it is when nothing of that name is there.
WString SpeltAsOnDisk(const WString& storePath, int parts = 1);

// Writes a whole level file: into the save's sink when there is one, else
// where the store reads it back, through a temporary and a rename. False,
// logged, when it cannot be written.
bool WriteLevelFile(ALevelFileSink* sink, const WString& storePath, const void* data, size_t size);
