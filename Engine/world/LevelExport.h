#pragma once
// The level export into the game's own asset tree ("..\Brisena\Assets\"
// beside the editor's asset folder). CWorld::ExportLevel is the whole
// export; these are its pieces that tests and tools reach as well.

#include <string>
#include <string_view>

#include "Engine/core/String.h"

class CWorldObject;

// Makes every folder of path below base (a native folder) up to its last
// '\' or '/'; the name after it is a file name and is not made. Existing
// folders are found whatever their letter case. False (logged) when the
// path leaves base or a folder cannot be made. folder receives the native
// path of the deepest folder.
bool CreatePathFolders(const std::string& base, std::u16string_view path, std::string* folder = nullptr);

// Copies the asset the store holds at path into the game's asset folder
// (a native folder) at the same path, replacing it. False when the path is
// refused (absolute, a drive letter or a climb with ".."), when no folder
// source holds it, or when it cannot be read or written (each logged).
bool CopyExportAsset(const std::string& gameAssets, const String& path);

// One world.xml entry: "\n  <Inanimate\tname=\"inan<i>\" ... />", names
// escaped, rot the heading in degrees, qrot only for a tilted object.
std::string FormatInanimate(int32_t index, const CWorldObject& object);
