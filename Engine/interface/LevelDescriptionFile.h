#pragma once
// The level description file ("World\<level>.xml", root LEVEL) and the
// editor file beside it ("<level>.editor.xml", root EDITOR).
//
// Reading is split in two: ParseLevelDescription fills a fresh record from a
// key tree and touches nothing else, so the level list can read every level
// without disturbing the one being edited; ApplyLevelDescription then does
// what a load does with it (light factors, the renderer's view distance and
// fog, the style chain, the unit set's side flag), each through its owner.

#include <cstdint>
#include <string>
#include <vector>

#include "Engine/core/Config.h"
#include "Engine/core/String.h"
#include "Engine/scene/LevelDescription.h"

// Size tables, by size index 0..3.
struct LevelSize {
    int32_t sizeVerts;
    float sizeMetres;
    float border;
    float viewDistance;
    float fogStart;
    float fogEnd;
};
inline constexpr LevelSize kLevelSizes[4] = {
    {256, 1024.0f, 200.0f, 300.0f, 500.0f, 1000.0f},
    {512, 2048.0f, 400.0f, 500.0f, 500.0f, 1000.0f},
    {1024, 4096.0f, 800.0f, 1000.0f, 500.0f, 1000.0f},
    {2048, 8192.0f, 1600.0f, 1000.0f, 500.0f, 1000.0f},
};
// Largest height field the engine takes (vertices per side minus one).
inline constexpr int32_t kMaxSizeVerts = 2048;

// What one description file holds beyond the record.
struct ParsedLevelDescription {
    LevelDescription desc;
    bool hasTime = false;      // a TIME section: the season word starts the style chain
    WString seasonWord;        // as written ("summer" when missing)
    bool hasTerrain = false;   // a TERRAIN section: the renderer takes the size's distances
    int32_t sizeIndex = 3;     // of sizeVerts in the size table, 3 when none
    int32_t ussr = 0;          // MULTIPLAYER USSR
};

// Fills out from a loaded key tree whose root is LEVEL; fileName becomes
// levelFile. Every value missing from the file takes its default, nothing
// is kept from elsewhere. False (logged) for a tree whose root is not LEVEL
// and for values that would later divide by zero or size an allocation
// (size_metres <= 0, size_verts <= 0 or above kMaxSizeVerts).
bool ParseLevelDescription(ConfigKey& key, const WString& fileName, ParsedLevelDescription& out);

// Reads "World\" + fileName through the store and parses it. On a file that
// cannot be loaded: "<source>(<line>) : " and "Cannot open level description
// file <path>" in the main log, false.
bool ReadLevelDescription(const WString& fileName, ParsedLevelDescription& out, const char* source);

// The season words: "winter", "spring", "summer", "autumn" for 0..3,
// "undefined" otherwise; and the code of a word (compared whole and with its
// case), 2 for any other word.
const char16_t* SeasonWord(int32_t season);
int32_t SeasonOfWord(const WString& word);

// The size index of a vertex count (3 for none of the table's).
int32_t SizeIndexOfVerts(int32_t sizeVerts);

// The editor file and the level description file of a description as the
// engine writes them: text with CR LF line ends, names and paths escaped as
// attribute text. chain must not be empty; materials fill TERRAIN_TEXTURES.
std::string BuildEditorFile(const std::vector<WString>& chain, bool newFormat);
std::string BuildLevelFile(const LevelDescription& desc, const std::vector<WString>& chain,
                           const std::vector<WString>& materials, const Vector3& cameraPos,
                           const Vector3& cameraTarget);

// The level base of a level path: one trailing '\' or '/' removed.
WString LevelBase(const WString& levelPath);
// Text as an XML attribute value (UTF-8).
std::string AttributeText(const WString& text);
