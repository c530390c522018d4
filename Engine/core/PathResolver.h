#pragma once
// The one way from an asset path, as written in data, to a file on disk.
//
// Asset paths use '\' (or '/') and were written on a file system that
// ignores letter case. Here both separators split, and each name is matched
// against the folder's entries ignoring ASCII case (an exact match wins;
// folder listings are cached and re-read when the folder changes). A path
// taken from data must stay inside its base folder: an absolute path, a
// drive letter or a ".." that climbs above the base is refused and logged.
// Nothing here changes the process's working folder.

#include <string>
#include <string_view>

#include "Engine/core/String.h"

enum class PathStatus {
    kFound,    // resolved; for creation: the folders exist
    kMissing,  // a name along the way does not exist
    kRefused,  // the path leaves its base or names no file (logged)
};

// Whether a path from data stays inside its base folder. Logs nothing.
bool IsSafeAssetPath(std::u16string_view path);

// A file name in its folder itself, as the editors and the console's file
// commands take them: no separator, drive, "." or "..", no control
// characters, not empty.
bool IsPlainFileName(std::u16string_view name);

// IsSafeAssetPath, logging a refusal on the main log.
bool CheckAssetPath(std::u16string_view path);

// Resolves a relative asset path against an existing base folder (a native
// path) to an existing file or folder. out receives the native path.
PathStatus ResolveAssetPath(const std::string& base, std::u16string_view path, std::string& out);

// Resolves a path for writing: every folder along the way must exist
// (matched ignoring case); the last name takes the letter case of an
// existing entry of that name, else stays as written.
PathStatus ResolveAssetPathForCreate(const std::string& base, std::u16string_view path, std::string& out);

// Resolves a folder named by configuration ("..\Assets\", the root from
// "resource.ini"): unlike data paths it may be absolute or climb with "..".
// Relative folders are taken from base. False when a folder along the way
// does not exist, or for a drive letter (logged).
bool ResolveConfigFolder(const std::string& base, std::u16string_view folder, std::string& out);

// The process's current working folder as a native path ("." when unknown).
std::string CurrentFolder();

// Joins a native folder and a native name with one '/'.
std::string JoinNativePath(const std::string& folder, const std::string& name);

// Forgets every cached folder listing.
void ClearPathCache();
