#pragma once
// The parachute animation's frames: the meshes "chute0001" to "chute0046",
// one per frame, held resident in a process-wide table of 50 entries (the
// last frame fills entries 45 to 49). The soldier-set presenter preloads
// them once; the meshes belong to the resource manager.

#include <cstddef>

#include "Engine/core/String.h"

class CMesh;

constexpr size_t kChuteFrameCount = 50;
constexpr int kChuteMeshCount = 46;

// The table, null until PreloadChuteFrames; emptied at process exit.
CMesh** ChuteFrameTable();

// The resource id of a table entry: "chute" and the frame number in four
// digits ("chute0001" for entry 0; entries from 45 on give "chute0046").
String ChuteFrameId(size_t entry);

// Looks every entry's mesh up through the resource manager (the result of
// each lookup in gLastHResult). A missing mesh leaves the manager's
// fallback mesh in its entry; without a resource manager nothing changes.
void PreloadChuteFrames();
