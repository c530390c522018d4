// The level back end's part of the list of a level's files: the judges and
// writers of the files it reads and writes itself, and the writers of the
// sub-editors' files (reached through their interfaces); the modules above
// give the rest through LevelHooks().files.

#include "Engine/interface/LevelFileList.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <memory>
#include <span>

#include "Engine/core/Config.h"
#include "Engine/core/Logger.h"
#include "Engine/core/PathResolver.h"
#include "Engine/core/Store.h"
#include "Engine/interface/EditorManager.h"
#include "Engine/interface/LevelDescriptionFile.h"
#include "Engine/interface/LevelFiles.h"
#include "Engine/interface/LevelHooks.h"
#include "Engine/interface/LevelSave.h"
#include "Engine/interface/SubEditors.h"
#include "Engine/math/LevelReach.h"
#include "Engine/sound/SndMan.h"
#include "Engine/terrain/TerrainFiles.h"
#include "Engine/terrain/TerrainManager.h"
#include "Engine/decals/Decal.h"
#include "Engine/decals/DecalMan.h"

namespace {

using W = LevelFileWritten;

// A text key of the level's files: elements and attributes alone.
bool StrictLevelKey(const uint8_t* data, size_t size, const char16_t* root, ConfigKey& key, WString& why) {
    key.strict = true;
    if (!key.loadFromBytes(data, size, String(root)) || !(key.root.name == String(root))) {
        why = u"is no " + WString(root) + u" file" + (key.error.empty() ? WString() : u" (" + key.error + u")");
        return false;
    }
    return true;
}

using K = ConfigField;

// What the description's reader takes of each section; a section it does
// not know would be left out of a save under a new name.
constexpr ConfigFieldRule kLevelPath[] = {{u"path", K::kText, true}};
constexpr ConfigFieldRule kTime[] = {{u"year", K::kInt},   {u"month", K::kInt}, {u"day", K::kInt},
                                     {u"hour", K::kInt},   {u"minute", K::kInt}, {u"sec", K::kInt},
                                     {u"scale", K::kInt},  {u"amb", K::kFloat}, {u"dir", K::kFloat},
                                     {u"season", K::kText}};
constexpr ConfigFieldRule kTerrain[] = {{u"size_verts", K::kInt},    {u"size_metres", K::kFloat},
                                        {u"max_height", K::kFloat},  {u"border_limit", K::kFloat},
                                        {u"water_level", K::kFloat}};
constexpr ConfigFieldRule kLimits[] = {
    {u"xmin", K::kFloat}, {u"xmax", K::kFloat}, {u"ymin", K::kFloat}, {u"ymax", K::kFloat}};
constexpr ConfigFieldRule kCamera[] = {{u"pos", K::kTripleEnded}, {u"targ", K::kTripleEnded}};
constexpr ConfigFieldRule kFilePath[] = {{u"filepath", K::kText}};
constexpr ConfigFieldRule kMaterial[] = {{u"filepath", K::kText, true}};
constexpr ConfigFieldRule kMultiplayer[] = {{u"num", K::kInt}, {u"name", K::kText}, {u"USSR", K::kInt}};
constexpr struct {
    const char16_t* name;
    std::span<const ConfigFieldRule> rules;
    bool levelFile = false;  // its filepath names a file in the level's folder
} kSections[] = {
    {u"LEVELPATH", kLevelPath},             {u"TIME", kTime},
    {u"TERRAIN", kTerrain},                 {u"LIMITS", kLimits},
    {u"CAMERA", kCamera},                   {u"TERRAIN_TEXTURES", {}},
    {u"RESOURCES", kFilePath, true},        {u"DYNRESOURCES", kFilePath, true},
    {u"AREAS", kFilePath, true},            {u"COVERS", kFilePath, true},
    {u"DECALS", kFilePath, true},           {u"SOLDIERSET", kFilePath, true},
    {u"TRIGGERS", kFilePath, true},         {u"SOUNDMAP", kFilePath, true},
    {u"VOICES", kFilePath, true},           {u"STRATEGIC_POINTS", kFilePath, true},
    {u"TRIGERS", kFilePath, true},          {u"LOADER", kFilePath},
    {u"MULTIPLAYER", kMultiplayer},
};

// Every section and every attribute of a description as its reader takes it.
bool DescriptionRead(const ConfigNode& root, WString& why) {
    if (!AttributesRead(root, {}, why))
        return false;
    for (const ConfigNode& section : root.children) {
        const auto* known = std::find_if(std::begin(kSections), std::end(kSections),
                                         [&section](const auto& s) { return section.name == String(s.name); });
        if (known == std::end(kSections)) {
            why = Format(u"has a section %s that its reader does not take", section.name.c_str());
            return false;
        }
        // The reader takes the first of a name, and a save writes one: which
        // was meant is not known.
        if (&section != &*std::find_if(root.children.begin(), root.children.end(),
                                       [&section](const ConfigNode& s) { return s.name == section.name; })) {
            why = Format(u"has the section %s twice", section.name.c_str());
            return false;
        }
        if (!AttributesRead(section, known->rules, why))
            return false;
        // A file of the level lies in its folder: a name with a folder part
        // would be read from elsewhere, or not at all, and never saved.
        if (const String file = section.getAttributeOr(String(u"filepath"), String());
            known->levelFile && !file.IsEmpty() && !IsPlainFileName(file.str())) {
            why = Format(u"names \"%s\" in %s, which is no plain file name in the level's folder", file.c_str(),
                         section.name.c_str());
            return false;
        }
        if (!section.children.empty() && known->name != std::u16string_view(u"TERRAIN_TEXTURES")) {
            why = Format(u"has elements inside %s, which its reader does not take", section.name.c_str());
            return false;
        }
        for (const ConfigNode& material : section.children) {
            if (!material.children.empty()) {
                why = Format(u"has elements inside %s, which its reader does not take", material.name.c_str());
                return false;
            }
            if (!AttributesRead(material, kMaterial, why))
                return false;
        }
    }
    return true;
}

bool DescriptionNamesFiles(const LevelDescription& desc, WString& why);

bool JudgeDescription(LevelFileCheck& check, const uint8_t* data, size_t size, WString& why) {
    ConfigKey key(String(u"LEVEL"));
    ParsedLevelDescription parsed;
    if (!StrictLevelKey(data, size, u"LEVEL", key, why))
        return false;
    if (!ParseLevelDescription(key, check.levelName + u".xml", parsed)) {
        why = u"is no level description";
        return false;
    }
    if (!DescriptionRead(key.root, why))
        return false;
    const WString& lp = parsed.desc.levelPath.str();
    if (!CheckAssetPath(u"World\\" + lp) || lp.empty()) {
        why = u"names a level path that leaves the asset tree";
        return false;
    }
    // The level's files are named after it: a path without its closing
    // separator would name other files, and a save under a new name adds one.
    if (lp.back() != u'\\' && lp.back() != u'/') {
        why = u"names the level path \"" + lp + u"\", which does not end in \\";
        return false;
    }
    // The level's folder is the one named after it (letter case aside): the
    // list shows the level by its path, and the save writes to the folder
    // of its name.
    if (LowerCopy(LevelBase(lp)) != LowerCopy(check.levelName)) {
        why = u"names the level path \"" + lp + u"\", not the level's own folder \"" + check.levelName + u"\\\"";
        return false;
    }
    if (!DescriptionNamesFiles(parsed.desc, why))
        return false;
    check.desc = parsed.desc;
    return true;
}

bool JudgeEditorFile(LevelFileCheck&, const uint8_t* data, size_t size, WString& why) {
    ConfigKey key(String(u"EDITOR"));
    if (!StrictLevelKey(data, size, u"EDITOR", key, why))
        return false;
    static constexpr ConfigFieldRule kEditor[] = {{u"new_format", K::kInt}};
    static constexpr ConfigFieldRule kStyle[] = {{u"id", K::kText, true}};
    if (!AttributesRead(key.root, kEditor, why))
        return false;
    // A flag: the objects file decides the format, and a save writes it so.
    if (int32_t flag = 0; key.root.readNumber(String(u"new_format"), flag) == ConfigNumber::kRead && flag != 0 && flag != 1) {
        why = Format(u"has new_format=\"%d\", which is neither 0 nor 1", flag);
        return false;
    }
    // The style chain: each STYLE inside the one before, the first outermost.
    for (const ConfigNode* node = &key.root; !node->children.empty(); node = &node->children.front()) {
        const ConfigNode& style = node->children.front();
        if (node->children.size() > 1 || !(style.name == String(u"STYLE"))) {
            why = Format(u"has %s inside %s, which is no single STYLE of the chain",
                         node->children.back().name.c_str(), node->name.c_str());
            return false;
        }
        if (!AttributesRead(style, kStyle, why))
            return false;
    }
    return true;
}

// Judged by its size; the terrain reads it.
bool JudgeHeightMap(LevelFileCheck& check, AFile* file, WString& why) {
    const size_t side = size_t(check.desc.sizeVerts) + 1;
    if (file && size_t(file->GetSize()) == side * side * 2)
        return true;
    // Heights whole for another size a level is made with: the size the
    // description gives is what changed (a cut that happens to leave a
    // square of another side is the height map's).
    if (const size_t bytes = file ? size_t(file->GetSize()) : 0; bytes % 2 == 0) {
        const size_t other = size_t(std::lround(std::sqrt(double(bytes / 2))));
        const bool made = std::any_of(std::begin(kLevelSizes), std::end(kLevelSizes),
                                      [other](const LevelSize& s) { return size_t(s.sizeVerts) + 1 == other; });
        if (made && other * other * 2 == bytes) {
            check.refuse = LevelFilePath(LevelFile::kDescription, check.levelName, check.desc);
            why = Format(u"gives size_verts=\"%d\", but %s holds %d x %d heights", check.desc.sizeVerts,
                         LevelFileText(LevelFile::kHeightMap), int32_t(other), int32_t(other));
            return false;
        }
    }
    why = Format(u"is missing or not %d x %d heights", int32_t(side), int32_t(side));
    return false;
}

// A saved level has both masks (a level never saved has none yet and the
// terrain starts from its defaults): one without the other is damaged. A
// BMP is judged by its headers, another picture decoded whole.
bool JudgeMask(LevelFile other, LevelFileCheck& check, AFile* file, WString& why) {
    const WString otherPath = LevelFilePath(other, check.levelName, check.desc);
    if (!file || !std::unique_ptr<AFile>(OpenAssetFile(String(otherPath)))) {
        check.refuse = otherPath;
        why = u"is missing";
        return false;
    }
    MemFile whole;
    bool wholeRead = false;
    std::string error;
    if (!CheckMaskFile(*file, check.desc.sizeVerts, whole, wholeRead, &error)) {
        why = u"cannot be read (" + Utf8ToWide(error) + u")";
        return false;
    }
    return true;
}

// Whole, and every corner within the level's reach.
bool JudgeAreas(LevelFileCheck& check, const uint8_t* data, size_t size, WString& why) {
    LevelReach reach;
    const bool bounded = LevelReach::OfSide(double(check.desc.sizeMetres), reach);
    return CEditorManager::AreasAreWhole(data, size, bounded ? &reach : nullptr, &why);
}

// What Areas holds against areas.editor, for the load's result.
WString AreasDifference(const std::string& editor, const std::string& areas) {
    const auto count = [](const std::string& b, size_t i) {
        uint32_t v = 0;
        for (size_t k = 4; k-- > 0;)
            v = v << 8 | uint8_t(b[i * 4 + k]);
        return int32_t(v);
    };
    WString counts;
    static const char16_t* const kKinds[] = {u"vehicle zones", u"soldier zones", u"opaque zones", u"mine fields"};
    for (size_t i = 0; i < 4; ++i)
        if (count(editor, i) != count(areas, i))
            counts += Format(u"%s%d %s against %d", counts.empty() ? u"" : u", ", count(areas, i), kKinds[i],
                             count(editor, i));
    if (counts.empty())
        counts = u"other corners";
    return u"differs from Terrain\\areas.editor (" + counts +
           u"): the zones are read from areas.editor, and the next save writes both from them";
}

bool WriteAreasBack(LevelFileCheck&, const uint8_t* data, size_t size, std::string& written, WString& why) {
    if (CEditorManager::AreasWriteBack(data, size, written))
        return true;
    why = u"is cut short or damaged";
    return false;
}

// The objects and units as the objects file's judge read them, written as
// the level save writes them (the world state block as read: no reader
// reads it, and the save writes the level's).
bool WriteObjectsBack(LevelFileCheck& check, const uint8_t*, size_t, std::string& written, WString& why) {
    const CEditorManager* editor = GetEditorManager();
    const CLevelContents* c = check.contents.get();
    if (!editor || !c) {
        why = u"was not read by its judge";
        return false;
    }
    if (editor->ObjectsFileBytes(c->newFormat != 0, c->stateBlock.data(), c->objects, c->units, c->squads, written) < 0) {
        why = u"holds records that cannot be written back";
        return false;
    }
    return true;
}

void PlacesOf(const std::vector<CWorldObject*>& objects, std::vector<Point2d>& places) {
    for (const CWorldObject* object : objects)
        if (object)
            places.push_back({double(object->GetPosition().x), double(object->GetPosition().y)});
}

void UnitPlaces(const CLevelContents& c, std::vector<Point2d>& places) {
    for (const CEditorUnit* unit : c.units)
        PlacesOf({unit->GetObject()}, places);
    for (const CEditorSquad* squad : c.squads)
        PlacesOf(squad->GetMembers(), places);
}

// An old-format file that ends after its unit counts (a new level's) is
// saved with its two empty unit chunks.
void AllowNoUnitChunks(LevelFileCheck& check, std::string& read, const std::string& written) {
    if (check.contents && check.contents->noUnitChunks && written.size() == read.size() + 8 &&
        written.compare(0, read.size(), read) == 0 && written.compare(read.size(), 8, std::string(8, '\0')) == 0)
        read = written;
}

bool WriteUnitsBack(LevelFileCheck& check, const uint8_t* data, size_t size, std::string& written, WString& why) {
    const CEditorManager* editor = GetEditorManager();
    const CLevelContents* c = check.contents.get();
    if (!editor || !c) {
        why = u"was not read by its judge";
        return false;
    }
    // An old-format level keeps its units in the objects file: this one is
    // not read, and no save writes it.
    if (!c->newFormat) {
        written.assign(reinterpret_cast<const char*>(data), size);
        return true;
    }
    if (editor->UnitsFileBytes(c->units, c->squads, written) < 0) {
        why = u"holds records that cannot be written back";
        return false;
    }
    return true;
}

bool JudgeSoundMap(LevelFileCheck&, const uint8_t* data, size_t size, WString& why) {
    ConfigKey key(String(u"STATIC_SOUNDS"));
    if (!StrictLevelKey(data, size, u"STATIC_SOUNDS", key, why))
        return false;
    static constexpr ConfigFieldRule kSound[] = {
        {u"Id", K::kText, true}, {u"Position", K::kTriple, true}, {u"Period", K::kInt}, {u"Delta", K::kInt}};
    for (const ConfigNode& sound : key.root.children) {
        if (!AttributesRead(sound, kSound, why))
            return false;
        if (!sound.children.empty()) {
            why = Format(u"has elements inside %s, which its reader does not take", sound.name.c_str());
            return false;
        }
    }
    return true;
}

bool JudgeSoldierSet(LevelFileCheck&, const uint8_t* data, size_t size, WString& why) {
    SoldierSetHead head;
    if (!ParseSoldierSet(data, size, head)) {
        why = u"is not a soldier set";
        return false;
    }
    return SoldierSetNumbersAreSound(data, size, why);
}

auto StrictKeyJudge(const char16_t* root) {
    return [root](LevelFileCheck&, const uint8_t* data, size_t size, WString& why) {
        ConfigKey key{String(root)};
        return StrictLevelKey(data, size, root, key, why);
    };
}

bool JudgeObjects(LevelFileCheck& check, const uint8_t*, size_t, WString& why) {
    CEditorManager* editor = GetEditorManager();
    auto contents = std::make_shared<CLevelContents>();
    WString failed;
    if (!editor || editor->ReadLevelContents(check.desc.levelPath.str(), *contents, failed) < 0) {
        check.refuse = failed;
        why = u"is missing, damaged or holds records that do not load";
        return false;
    }
    check.contents = contents;
    return true;
}

std::string InitialText(const char* text) { return text; }

bool LoadLevelKey(const uint8_t* data, size_t size, const char16_t* root, ConfigKey& key) {
    key = ConfigKey(String(root));
    key.strict = true;
    return key.loadFromBytes(data, size, String(root)) && key.root.name == String(root);
}

// ---- write-backs of the back end's own XML files

// The description as a save under a new name writes what its reader read
// (the camera and the materials as read: such a save takes the camera's
// and the style's).
bool WriteDescriptionBack(LevelFileCheck& check, const uint8_t* data, size_t size, std::string& written, WString& why) {
    ConfigKey key;
    ParsedLevelDescription parsed;
    if (!LoadLevelKey(data, size, u"LEVEL", key) || !ParseLevelDescription(key, check.levelName + u".xml", parsed)) {
        why = u"is no level description";
        return false;
    }
    const LevelDescription& d = parsed.desc;
    std::vector<WString> materials;
    for (const String& t : d.terrainTextures)
        if (!t.IsEmpty())
            materials.push_back(t.str());
    std::vector<WString> chain;
    if (!parsed.seasonWord.empty())
        chain.push_back(parsed.seasonWord);
    written = BuildLevelFile(d, chain, materials, d.cameraPos, d.cameraTarget);
    return true;
}

// The description as it is read (docs/formats/level-files.md): its reader
// finds sections by name and takes a default for one left out, and what
// no reader takes is the writer's (TRIGERS, which TRIGGERS names again,
// and LOADER); its materials are read in order, whatever their names, and
// its level path ends in either separator.
void DescriptionAsRead(LevelFileCheck&, ConfigNode& read, const ConfigNode& written) {
    ConfigNodeList sections;
    std::vector<bool> taken(read.children.size(), false);
    for (const ConfigNode& w : written.children) {
        size_t at = 0;
        while (at < read.children.size() && (taken[at] || !(read.children[at].name == w.name)))
            ++at;
        if (at == read.children.size() || w.name == String(u"TRIGERS") || w.name == String(u"LOADER")) {
            if (at < read.children.size())
                taken[at] = true;
            sections.push_back(w);
            continue;
        }
        taken[at] = true;
        ConfigNode section = read.children[at];
        for (size_t i = 0; i < w.attributes.size(); ++i)
            if (!section.attributes.count(String(WString(w.attributes.nameAt(i)))))
                section.attributes[String(WString(w.attributes.nameAt(i)))] = String(WString(w.attributes.valueAt(i)));
        // A file-name field left empty takes the list's name.
        if (const size_t f = section.attributes.indexOf(String(u"filepath"));
            f < section.attributes.size() && section.attributes.valueAt(f).empty() && section.children.empty() &&
            !(section.name == String(u"TERRAIN_TEXTURES")))
            if (const size_t wf = w.attributes.indexOf(String(u"filepath")); wf < w.attributes.size())
                section.attributes[String(u"filepath")] = String(WString(w.attributes.valueAt(wf)));
        if (section.name == String(u"TERRAIN_TEXTURES"))
            for (size_t m = 0; m < section.children.size() && m < w.children.size(); ++m)
                section.children[m].name = w.children[m].name;
        if (section.name == String(u"LEVELPATH"))
            if (const size_t p = section.attributes.indexOf(String(u"path")); p < section.attributes.size()) {
                WString path(section.attributes.valueAt(p));
                if (!path.empty() && path.back() == u'/')
                    path.back() = u'\\';
                section.attributes[String(u"path")] = String(path);
            }
        sections.push_back(std::move(section));
    }
    // What the writer has no place for stays, to be found not written back.
    for (size_t i = 0; i < read.children.size(); ++i)
        if (!taken[i])
            sections.push_back(read.children[i]);
    // LIMITS overrides the four limits: border_limit then means nothing,
    // and the writer writes the first limit there.
    const auto section = [](const ConfigNodeList& list, const char16_t* name) -> const ConfigNode* {
        for (const ConfigNode& n : list)
            if (n.name == String(name))
                return &n;
        return nullptr;
    };
    if (section(read.children, u"LIMITS"))
        if (const ConfigNode* w = section(written.children, u"TERRAIN"))
            for (ConfigNode& terrain : sections)
                if (terrain.name == String(u"TERRAIN"))
                    if (const size_t at = w->attributes.indexOf(String(u"border_limit")); at < w->attributes.size())
                        terrain.attributes[String(u"border_limit")] = String(WString(w->attributes.valueAt(at)));
    read.children = std::move(sections);
}

// The style chain as the editor file's reader takes it.
std::vector<WString> StyleChainOf(const ConfigNode& root) {
    std::vector<WString> chain;
    for (const ConfigNode* node = &root; !node->children.empty(); node = &node->children.front())
        chain.push_back(node->children.front().getAttributeOr(String(u"id"), String()).str());
    return chain;
}

// The editor file as a save writes it: the style chain read, the format the
// objects file has.
bool WriteEditorFileBack(LevelFileCheck& check, const uint8_t* data, size_t size, std::string& written, WString& why) {
    ConfigKey key;
    if (!LoadLevelKey(data, size, u"EDITOR", key)) {
        why = u"is no EDITOR file";
        return false;
    }
    written = BuildEditorFile(StyleChainOf(key.root), check.contents && check.contents->newFormat);
    return true;
}

// The objects file decides the format, and a save writes it so; a STYLE
// without an id is read as an empty one.
void EditorFileAsRead(LevelFileCheck&, ConfigNode& read, const ConfigNode& written) {
    read.attributes.erase(String(u"new_format"));
    if (const size_t at = written.attributes.indexOf(String(u"new_format")); at < written.attributes.size())
        read.attributes[String(u"new_format")] = String(WString(written.attributes.valueAt(at)));
    for (ConfigNode* node = &read; !node->children.empty(); node = &node->children.front())
        if (!node->children.front().attributes.count(String(u"id")))
            node->children.front().attributes[String(u"id")] = String();
}

// The unit set as the level save writes it (new format): the head read,
// the type list of the units file's units and squads, the units placed in
// the AI world as read.
bool WriteSoldierSetBack(LevelFileCheck& check, const uint8_t* data, size_t size, std::string& written, WString& why) {
    const CLevelContents* c = check.contents.get();
    // An old-format level's save does not write it.
    if (!c || !c->newFormat) {
        written.assign(reinterpret_cast<const char*>(data), size);
        return true;
    }
    SoldierSetHead head;
    ConfigKey key;
    if (!ParseSoldierSet(data, size, head) || !LoadLevelKey(data, size, u"SOLDIER_SET", key)) {
        why = u"is not a soldier set";
        return false;
    }
    written = SoldierSetText(head, c->units, c->squads, PlacedUnitsOf(key.root));
    return true;
}

// The root's values a reader takes by default are written (players 2, a
// player's side the allies, no script, no includes). The type list (the
// entries without a player) is the units file's units and squads, written
// anew by every save; the units placed in the AI world are kept, each in its
// section, the sections in the writer's order (the AI world finds them by
// name).
void SoldierSetAsRead(LevelFileCheck&, ConfigNode& read, const ConfigNode& written) {
    for (size_t i = 0; i < written.attributes.size(); ++i) {
        const String name{WString(written.attributes.nameAt(i))};
        if (!read.attributes.count(name))
            read.attributes[name] = String(WString(written.attributes.valueAt(i)));
    }
    ConfigNodeList sections;
    std::vector<bool> taken(read.children.size(), false);
    const auto placedOf = [&read, &taken](const String& name, ConfigNode& into) {
        for (size_t i = 0; i < read.children.size(); ++i)
            if (read.children[i].name == name) {
                taken[i] = true;
                for (const ConfigNode& unit : read.children[i].children)
                    if (!IsSoldierSetTypeListEntry(unit))
                        into.children.push_back(unit);
            }
    };
    for (const ConfigNode& w : written.children) {
        ConfigNode section(w.name);
        for (const ConfigNode& entry : w.children)
            if (IsSoldierSetTypeListEntry(entry))
                section.children.push_back(entry);
        placedOf(w.name, section);
        sections.push_back(std::move(section));
    }
    // A section the writer has no place for, with placed units in it, stays
    // to be found not written back.
    for (size_t i = 0; i < read.children.size(); ++i)
        if (!taken[i]) {
            ConfigNode section(read.children[i].name);
            placedOf(read.children[i].name, section);
            if (!section.children.empty())
                sections.push_back(std::move(section));
        }
    read.children = std::move(sections);
}

bool WriteDecalsBack(LevelFileCheck&, const uint8_t* data, size_t size, std::string& written, WString& why) {
    return CDecalMan::WriteBack(data, size, written, why);
}

// Every element inside a decal is a point, whatever its name; a decal
// without an opacity texture has none, a point without a width has 0.
void DecalsAsRead(LevelFileCheck&, ConfigNode& read, const ConfigNode&) {
    for (ConfigNode& decal : read.children) {
        if (!decal.attributes.count(String(u"TextureOpacity")))
            decal.attributes[String(u"TextureOpacity")] = String();
        for (ConfigNode& point : decal.children) {
            point.name = String(u"PNT");
            if (!point.attributes.count(String(u"w")))
                point.attributes[String(u"w")] = String(u"0");
        }
    }
}

// The description's file-name fields. Those that choose their file (its
// value stands for the list's name) come first; the rest are a record for
// the game, every reader taking the list's name.
struct DescriptionField {
    LevelFile id;
    String LevelDescription::*field;
    bool chooses;
};
constexpr DescriptionField kDescriptionFields[] = {
    {LevelFile::kSoundMap, &LevelDescription::soundMapFile, true},
    {LevelFile::kResources, &LevelDescription::resourcesFile, true},
    {LevelFile::kDynResources, &LevelDescription::dynResourcesFile, true},
    {LevelFile::kVoices, &LevelDescription::voicesFile, true},
    {LevelFile::kAreas, &LevelDescription::areasFile, false},
    {LevelFile::kCovers, &LevelDescription::coversFile, false},
    {LevelFile::kDecals, &LevelDescription::decalsFile, false},
    {LevelFile::kSoldierSet, &LevelDescription::soldierSetFile, false},
    {LevelFile::kTriggers, &LevelDescription::triggersFile, false},
    {LevelFile::kStrategicPoints, &LevelDescription::strategicPointsFile, false},
};

// The folders inside a folder on disk, by their lower-case names.
std::map<WString, std::string> FoldersIn(const std::string& native) {
    std::map<WString, std::string> folders;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(native, ec))
        if (std::error_code dirError; e.is_directory(dirError))
            folders[LowerCopy(Utf8ToWide(e.path().filename().string()))] = e.path().string();
    return folders;
}

// False, why told, when a file name of the description names a folder.
// The level's folder is found once and each folder the names lie in listed
// once (names match whatever their letter case, as the store's do).
bool DescriptionNamesFiles(const LevelDescription& desc, WString& why) {
    std::string level;
    if (!LevelFolderOnDisk(LevelStorePath(desc.levelPath.str(), WString()), level))
        return true;
    std::map<WString, std::map<WString, std::string>> listed;  // by the folder part, lower case
    for (const DescriptionField& f : kDescriptionFields) {
        const WString text = LevelFileText(f.id);
        const WString part = text.substr(0, text.rfind(u'\\') + 1);
        const WString file = part + (desc.*f.field).str();
        const WString lowerPart = LowerCopy(part);
        if (!listed.count(lowerPart)) {
            std::string folder = level;
            if (!part.empty()) {
                const auto inLevel = FoldersIn(level);
                const auto it = inLevel.find(LowerCopy(part.substr(0, part.size() - 1)));
                folder = it == inLevel.end() ? std::string() : it->second;
            }
            listed[lowerPart] = folder.empty() ? std::map<WString, std::string>() : FoldersIn(folder);
        }
        if (listed[lowerPart].count(LowerCopy((desc.*f.field).str()))) {
            why = u"names the folder \"" + file + u"\" as its " + LevelFileLeaf(f.id) + u" file";
            return false;
        }
    }
    return true;
}

// The back end's own entries.
std::vector<LevelFileEntry> OwnEntries() {
    using F = LevelFile;
    std::vector<LevelFileEntry> list(kLevelFileCount);
    for (size_t i = 0; i < kLevelFileCount; ++i) {
        list[i].id = LevelFileNames()[i].id;
        list[i].field = LevelFileField(list[i].id);
    }
    auto at = [&list](F id) -> LevelFileEntry& { return list[size_t(id)]; };

    LevelFileEntry& description = at(F::kDescription);
    description.required = true;
    description.judge = JudgeDescription;
    description.reader = u"the editor manager's level load";
    description.back.write = WriteDescriptionBack;
    description.back.root = u"LEVEL";
    description.back.allowTree = DescriptionAsRead;
    // Written under a new name only (a level's own save keeps it).
    description.write = [](LevelFileSave& s) {
        if (!s.newName)
            return W::kNotThisTime;
        const bool written = s.editor.CreateLevelFile(s.editor.GetStyleChain(), true, &s.sink);
        s.step(5);
        return written ? W::kWritten : W::kFailed;
    };
    at(F::kEditorFile).judge = JudgeEditorFile;
    at(F::kEditorFile).reader = u"the editor manager's style chain";
    at(F::kEditorFile).back.write = WriteEditorFileBack;
    at(F::kEditorFile).back.root = u"EDITOR";
    at(F::kEditorFile).back.allowTree = EditorFileAsRead;

    LevelFileEntry& decals = at(F::kDecals);
    decals.judge = [](LevelFileCheck&, const uint8_t* data, size_t size, WString& why) {
        return CDecalMan::IsDecalSet(data, size, &why);
    };
    decals.reader = u"the decal manager";
    decals.back.write = WriteDecalsBack;
    decals.places = [](LevelFileCheck&, const uint8_t* data, size_t size, std::vector<Point2d>& places) {
        std::vector<std::unique_ptr<CDecal>> read;
        WString why;
        if (CDecalMan::ReadDecals(data, size, read, why))
            for (const auto& decal : read)
                for (const DecalPoint& p : decal->Points())
                    places.push_back({p.x, p.y});
    };
    decals.back.root = u"DECAL_SET";
    decals.back.allowTree = DecalsAsRead;
    decals.write = [](LevelFileSave& s) {
        CDecalMan* d = CDecalMan::Instance();
        return !d ? W::kNoOwner : d->SaveLevelDecals(s.desc) ? W::kWritten : W::kFailed;
    };
    decals.progress = {40};
    decals.initial = [](const LevelInfo&, const LevelDescription&) { return InitialText("<DECAL_SET/>\r\n"); };

    LevelFileEntry& heights = at(F::kHeightMap);
    heights.required = true;
    heights.reading = LevelFileReading::kOpen;
    heights.judgeOpen = JudgeHeightMap;
    heights.reader = u"the terrain";
    heights.write = [](LevelFileSave& s) {
        CTerrainManager* terrain = CTerrainManager::Instance();
        if (!terrain || !terrain->IsLoaded())
            return W::kNoOwner;
        terrain->GetEditor().SetDirty(CTerrainEditor::kDirtyHeights | CTerrainEditor::kDirtyMasks);
        return terrain->GetEditor().SaveChanged(s.desc) ? W::kWritten : W::kFailed;
    };
    heights.progress = {50};
    at(F::kMask).reading = at(F::kMask2).reading = LevelFileReading::kOpen;
    at(F::kMask).judgeOpen = [](LevelFileCheck& c, AFile* file, WString& why) {
        return JudgeMask(F::kMask2, c, file, why);
    };
    at(F::kMask2).judgeOpen = [](LevelFileCheck& c, AFile* file, WString& why) {
        return JudgeMask(F::kMask, c, file, why);
    };
    at(F::kMask).reader = at(F::kMask2).reader = u"the terrain";

    LevelFileEntry& objects = at(F::kObjects);
    objects.required = true;
    objects.judge = JudgeObjects;
    objects.reader = u"the editor manager (with the units)";
    objects.back.write = WriteObjectsBack;
    // Where the objects stand (the objects file's judge read them), and the
    // units and squads' members of the file that holds them.
    objects.places = [](LevelFileCheck& check, const uint8_t*, size_t, std::vector<Point2d>& places) {
        if (const CLevelContents* c = check.contents.get()) {
            PlacesOf(c->objects, places);
            if (!c->newFormat)
                UnitPlaces(*c, places);
        }
    };
    objects.back.allowBytes = AllowNoUnitChunks;
    objects.write = [](LevelFileSave& s) {
        const W done = s.editor.saveObjectsAndUnits(LevelFileLeaf(LevelFile::kObjects), &s.sink) < 0 ? W::kFailed : W::kWritten;
        if (s.editor.IsNewFormat())
            s.step(55);
        return done;
    };
    LevelFileEntry& units = at(F::kUnits);
    units.reader = u"the editor manager (with the objects)";
    units.back.write = WriteUnitsBack;
    units.places = [](LevelFileCheck& check, const uint8_t*, size_t, std::vector<Point2d>& places) {
        if (const CLevelContents* c = check.contents.get(); c && c->newFormat)
            UnitPlaces(*c, places);
    };
    units.write = [](LevelFileSave& s) {
        if (!s.editor.IsNewFormat())
            return W::kNotThisTime;
        return s.editor.saveUnits(LevelFileLeaf(LevelFile::kUnits), &s.sink) < 0 ? W::kFailed : W::kWritten;
    };
    units.progress = {60};
    units.newFormatOnly = true;

    LevelFileEntry& soldiers = at(F::kSoldierSet);
    soldiers.judge = JudgeSoldierSet;
    soldiers.reader = u"the AI world's level start";
    soldiers.back.write = WriteSoldierSetBack;
    // The units placed in the AI world, where their readers put them.
    soldiers.places = [](LevelFileCheck&, const uint8_t* data, size_t size, std::vector<Point2d>& places) {
        ConfigKey key;
        if (!LoadLevelKey(data, size, u"SOLDIER_SET", key))
            return;
        for (const PlacedUnitElement& unit : PlacedUnitsOf(key.root)) {
            double x = 0.0, y = 0.0;
            unit.element.readNumber(String(u"x"), x);
            unit.element.readNumber(String(u"y"), y);
            places.push_back({double(float(x)), double(float(y))});
        }
    };
    soldiers.back.root = u"SOLDIER_SET";
    soldiers.back.allowTree = SoldierSetAsRead;
    soldiers.write = [](LevelFileSave& s) {
        if (!s.editor.IsNewFormat())
            return W::kNotThisTime;
        const WString& lp = s.desc.levelPath.str();
        if (s.editor.UnitSetUnread()) {
            CLogger::Instance().Write(
                String(Format(u"[Editor::saveLevel] \"%s\" was not read into the AI world: kept as it is, with its "
                              u"units\n",
                              LevelStorePath(lp, LevelFileText(F::kSoldierSet)).c_str())),
                kLogMain);
            return W::kNotThisTime;
        }
        s.editor.GenerateSoldierSet(s.info, LevelStorePath(lp, LevelFileText(F::kMainScript)),
                                    LevelStorePath(lp, LevelFileText(F::kSoldierSet)), &s.sink);
        return W::kWritten;
    };
    soldiers.progress = {65, 70};
    soldiers.carryProgress = {10};
    soldiers.initial = [](const LevelInfo& info, const LevelDescription&) {
        std::string text = "<SOLDIER_SET players=\"" + std::to_string(info.players) + "\" script=\"main.lua\" ";
        for (int32_t i = 0; i < info.players && i < LevelInfo::kMaxPlayers; ++i)
            text += "player" + std::to_string(i + 1) + "side=\"" + (info.sides[i] ? "axis" : "allies") + "\" ";
        return text + ">\r\n</SOLDIER_SET>\r\n";
    };
    at(F::kMainScript).reader = u"the mission at a level start";

    at(F::kAreasEditor).judge = JudgeAreas;
    at(F::kAreasEditor).reader = u"the editor manager's zones (before Areas)";
    // Read into the zones, which the level save writes to both files (the
    // Areas writer writes it).
    at(F::kAreasEditor).back.write = WriteAreasBack;
    LevelFileEntry& areas = at(F::kAreas);
    areas.judge = JudgeAreas;
    areas.reader = u"the editor manager's zones and the AI world";
    // The zones come from areas.editor when there is one: an Areas that
    // holds other zones is told, for the next save writes both alike.
    areas.back.write = [](LevelFileCheck& check, const uint8_t* data, size_t size, std::string& written, WString& why) {
        if (!WriteAreasBack(check, data, size, written, why))
            return false;
        const std::string* editor = check.Bytes(LevelFile::kAreasEditor);
        if (editor && *editor != std::string(reinterpret_cast<const char*>(data), size))
            check.notes[LevelFile::kAreas] = AreasDifference(*editor, std::string(reinterpret_cast<const char*>(data), size));
        return true;
    };
    areas.write = [](LevelFileSave& s) { return s.editor.SaveAreas(&s.sink) ? W::kWritten : W::kFailed; };
    areas.progress = {75};
    areas.initial = [](const LevelInfo&, const LevelDescription&) { return std::string(16, '\0'); };

    // The sub-editors' files: written through the editors the back end
    // holds; their judges come with the scene editors.
    LevelFileEntry& covers = at(F::kCovers);
    covers.write = [](LevelFileSave& s) {
        ACoversEditor* e = s.editor.GetCoversEditor();
        return !e ? W::kNoOwner : e->Save(s.sink) ? W::kWritten : W::kFailed;
    };
    covers.initial = [](const LevelInfo&, const LevelDescription&) { return std::string(4, '\0'); };
    at(F::kTriggers).carryProgress = {15};
    at(F::kTriggers).write = [](LevelFileSave& s) {
        ATriggersEditor* e = s.editor.GetTriggersEditor();
        return !e ? W::kNoOwner : e->Save(s.sink) ? W::kWritten : W::kFailed;
    };
    LevelFileEntry& points = at(F::kStrategicPoints);
    points.write = [](LevelFileSave& s) {
        AStrategicPointsEditor* e = s.editor.GetStrategicPointsEditor();
        return !e ? W::kNoOwner : e->Save(s.sink) ? W::kWritten : W::kFailed;
    };
    points.progress = {80};
    points.carryProgress = {20};
    points.initial = [](const LevelInfo&, const LevelDescription&) {
        return InitialText("<STRATEGIC_POINTS>\r\n</STRATEGIC_POINTS>\r\n");
    };

    LevelFileEntry& sounds = at(F::kSoundMap);
    sounds.judge = JudgeSoundMap;
    sounds.reader = u"the sound manager";
    sounds.back.write = [](LevelFileCheck&, const uint8_t* data, size_t size, std::string& written, WString& why) {
        if (CSndMan::StaticSoundsWriteBack(data, size, written))
            return true;
        why = u"is no sound map";
        return false;
    };
    sounds.back.root = u"STATIC_SOUNDS";
    sounds.places = [](LevelFileCheck&, const uint8_t* data, size_t size, std::vector<Point2d>& places) {
        ConfigKey key(String(u"STATIC_SOUNDS"));
        if (!LoadLevelKey(data, size, u"STATIC_SOUNDS", key))
            return;
        for (const ConfigNode& node : key.root.children)
            if (const std::unique_ptr<CStaticSound> sound = CSndMan::ReadStaticSound(node))
                places.push_back({double(sound->mPosition.x), double(sound->mPosition.y)});
    };
    sounds.back.allowTree = [](LevelFileCheck&, ConfigNode& read, const ConfigNode&) { CSndMan::StaticSoundsAsRead(read); };
    sounds.write = [](LevelFileSave&) {
        return !gSndMan ? W::kNoOwner : gSndMan->SaveStaticSounds() ? W::kWritten : W::kFailed;
    };
    sounds.progress = {85, 90};
    sounds.initial = [](const LevelInfo&, const LevelDescription&) { return InitialText("<STATIC_SOUNDS/>\r\n"); };

    LevelFileEntry& resources = at(F::kResources);
    resources.judge = StrictKeyJudge(u"RESOURCE_MAP");
    resources.reader = u"the game";
    resources.write = [](LevelFileSave& s) {
        return s.editor.CreateResourceMapFile(&s.sink) ? W::kWritten : W::kFailed;
    };
    resources.initial = [](const LevelInfo&, const LevelDescription&) { return InitialText("<RESOURCE_MAP/>\r\n"); };
    at(F::kDynResources).judge = StrictKeyJudge(u"RESOURCE_MAP");
    at(F::kDynResources).reader = u"the game";

    LevelFileEntry& minimap = at(F::kMinimap);
    minimap.reader = u"the editor's level list";
    minimap.write = [](LevelFileSave& s) {
        // Drawn only for a save whose files were all written.
        if (!s.alsoWrite || s.failed())
            return W::kNotThisTime;
        return s.alsoWrite(s.sink) ? W::kWritten : W::kFailed;
    };
    minimap.progress = {95};
    minimap.reading = LevelFileReading::kNone;
    at(F::kMainScript).reading = LevelFileReading::kNone;

    LevelFileEntry& voices = at(F::kVoices);
    voices.judge = StrictKeyJudge(u"VOICES");
    voices.reader = u"the world's level data";
    voices.writing = LevelFileWriting::kCopied;
    voices.initial = [](const LevelInfo&, const LevelDescription&) { return InitialText("<VOICES/>\r\n"); };

    for (F copied : {F::kBonusPoints, F::kRoads, F::kParticles, F::kCameraPath, F::kAutoSpawn})
        at(copied).writing = LevelFileWriting::kCopied;
    at(F::kCameraPath).reading = at(F::kAutoSpawn).reading = LevelFileReading::kNone;
    at(F::kCameraPath).reader = u"the camera path commands";
    return list;
}

}  // namespace

const std::string* LevelFileCheck::Bytes(LevelFile id) const {
    const auto it = files.find(LowerCopy(LevelFilePath(id, levelName, desc)));
    return it == files.end() || !it->second ? nullptr : it->second.get();
}

std::vector<LevelFileEntry> LevelFileList() {
    std::vector<LevelFileEntry> list = OwnEntries();
    for (const auto& [id, given] : LevelHooks().files) {
        if (size_t(id) >= list.size())
            continue;
        LevelFileEntry& entry = list[size_t(id)];
        if (given.judge)
            entry.judge = given.judge;
        if (!given.reader.empty())
            entry.reader = given.reader;
        if (given.write) {
            entry.write = given.write;
            entry.writing = given.writing;
        }
        if (!given.progress.empty())
            entry.progress = given.progress;
        if (given.initial)
            entry.initial = given.initial;
        if (given.back.write)
            entry.back = given.back;
    }
    return list;
}

void NameLevelFiles(LevelDescription& desc) {
    for (const DescriptionField& f : kDescriptionFields)
        desc.*f.field = String(LevelFileLeaf(f.id));
}

void FillEmptyLevelFileNames(LevelDescription& desc) {
    for (const DescriptionField& f : kDescriptionFields)
        if ((desc.*f.field).IsEmpty())
            desc.*f.field = String(LevelFileLeaf(f.id));
}

String LevelDescription::*LevelFileField(LevelFile id) {
    for (const DescriptionField& f : kDescriptionFields)
        if (f.id == id && f.chooses)
            return f.field;
    return nullptr;
}

WString LevelFilePath(LevelFile id, const WString& levelName, const LevelDescription& desc) {
    LevelFileEntry entry;
    entry.id = id;
    entry.field = LevelFileField(id);
    return LevelFilePath(entry, levelName, desc);
}

WString LevelFilePath(const LevelFileEntry& entry, const WString& levelName, const LevelDescription& desc) {
    const LevelFileName& name = entry.Name();
    if (name.beside)
        return u"World\\" + levelName + name.name;
    WString file = name.name;
    if (entry.field && !(desc.*entry.field).IsEmpty()) {
        file = (desc.*entry.field).str();
        if (!IsSafeAssetPath(file) || !IsSafeAssetPath(desc.levelPath.str() + file))
            return WString();
    }
    return LevelStorePath(desc.levelPath.str(), file);
}

namespace {

// False, why told, when a file's readers would take a place beyond the
// level's reach: what walks the ground between places must not grow with
// how far one lies.
bool PlacesWithinReach(const LevelFileEntry& entry, LevelFileCheck& check, const std::string* bytes, WString& why) {
    LevelReach reach;
    if (!entry.places || !bytes || !LevelReach::OfSide(double(check.desc.sizeMetres), reach))
        return true;
    std::vector<Point2d> places;
    entry.places(check, reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size(), places);
    for (const Point2d& p : places)
        if (!reach.Holds(p.x, p.y)) {
            why = Format(u"holds a place at (%g, %g), beyond the level's ground and its margin (x %g to %g, y %g to %g)",
                         p.x, p.y, reach.minX, reach.maxX, reach.minY, reach.maxY);
            return false;
        }
    return true;
}

}  // namespace

WString CheckLevelFileList(const std::vector<LevelFileEntry>& list, const WString& levelName, LevelFileCheck& check,
                           WString& why) {
    check.levelName = levelName;
    // Each file read once, straight into the bytes the readers share.
    auto read = [&check](const WString& path) -> const std::shared_ptr<const std::string>& {
        std::shared_ptr<const std::string> bytes;
        if (const std::unique_ptr<AFile> file(OpenAssetFile(String(path))); file) {
            auto whole = std::make_shared<std::string>(size_t(file->GetSize()), '\0');
            if (whole->empty() || file->Read(whole->data(), uint32_t(whole->size())) == whole->size())
                bytes = std::move(whole);
        }
        return check.files[LowerCopy(path)] = std::move(bytes);
    };
    auto judge = [&check, &why](const LevelFileEntry& entry, const std::shared_ptr<const std::string>& bytes) {
        check.refuse.clear();
        if (bytes)
            return !entry.judge ||
                   entry.judge(check, reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size(), why);
        if (!entry.required)
            return true;
        if (!entry.judge || entry.judge(check, nullptr, 0, why) || why.empty())
            why = u"is missing";
        return false;
    };
    // The description first: it names the folder of the rest.
    const LevelFileEntry* description = nullptr;
    for (const LevelFileEntry& entry : list)
        if (entry.id == LevelFile::kDescription)
            description = &entry;
    if (!description)
        return u"World\\" + levelName + u".xml";
    const WString descriptionPath = LevelFilePath(*description, levelName, check.desc);
    if (!judge(*description, read(descriptionPath)))
        return descriptionPath;
    for (const LevelFileEntry& entry : list) {
        const WString path = LevelFilePath(entry, levelName, check.desc);
        if (path.empty()) {
            why = Format(u"names its %s outside the level's folder", entry.Name().name);
            return descriptionPath;
        }
        if (&entry != description && entry.reading == LevelFileReading::kWhole)
            read(path);
    }
    // While the judges run, a reader they call takes these same bytes.
    AssetReadOverlay overlay;
    FillReadOverlay(check, overlay);
    const AssetReadOverlayScope reading(overlay);
    std::vector<String> fetch;
    for (const LevelFileEntry& entry : list) {
        if (&entry == description || entry.reading == LevelFileReading::kNone)
            continue;
        const WString path = LevelFilePath(entry, levelName, check.desc);
        check.refuse.clear();
        if (entry.reading == LevelFileReading::kOpen) {
            const std::unique_ptr<AFile> file(OpenAssetFile(String(path)));
            if ((file || entry.required) && entry.judgeOpen && !entry.judgeOpen(check, file.get(), why))
                return check.refuse.empty() ? path : check.refuse;
            if (file)
                fetch.push_back(String(path));
            continue;
        }
        if (!judge(entry, check.files[LowerCopy(path)]))
            return check.refuse.empty() ? path : check.refuse;
        if (!PlacesWithinReach(entry, check, check.files[LowerCopy(path)].get(), why))
            return path;
    }
    // Every file judged: each is written back as its readers took it,
    // those that refer to others among them.
    for (const LevelFileEntry& entry : list) {
        if (!entry.back.write || entry.reading != LevelFileReading::kWhole)
            continue;
        const std::string* bytes = check.Bytes(entry.id);
        if (!bytes)
            continue;
        const WString path = LevelFilePath(entry, levelName, check.desc);
        WString differs;
        if (LevelFileWritesBack(entry, check, reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size(), differs))
            continue;
        why = differs;
        return path;
    }
    // Their readers take these next: the disk fetches them meanwhile.
    for (const String& path : fetch)
        PrefetchAssetFile(path);
    return WString();
}

void FillReadOverlay(const LevelFileCheck& check, AssetReadOverlay& overlay) {
    for (const auto& [path, bytes] : check.files)
        overlay.Add(String(path), bytes);
}
