// The level export (obj.savexml): the object list as a LEVEL_INFO file, the
// texture and mesh resource maps with copies of their assets, the decals,
// the AI areas and the terrain's mask and height map, all written below
// "..\Brisena\Assets\World\<N>\".
//
// Paths are resolved against the store's working folder; nothing changes
// the process's working folder. Asset paths come from resource maps, which
// are data: a path that is absolute, has a drive letter or a ".." step is
// refused. Every file goes through a temporary file and a rename.

#include "Engine/world/LevelExport.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <vector>

#include "Engine/core/File.h"
#include "Engine/core/FolderTable.h"
#include "Engine/core/Logger.h"
#include "Engine/core/PathResolver.h"
#include "Engine/core/Store.h"
#include "Engine/core/Xml.h"
#include "Engine/graphics/ResourceManager.h"
#include "Engine/scene/EditorServices.h"
#include "Engine/scene/LevelDescription.h"
#include "Engine/scene/LevelFileNames.h"
#include "Engine/scene/UnitServices.h"
#include "Engine/decals/DecalMan.h"
#include "Engine/world/World.h"
#include "Engine/world/WorldEditor.h"
#include "Engine/objects/UnknownObject.h"
#include "Engine/objects/WorldObject.h"

namespace {

constexpr int kFolderWorld = 21;
constexpr int kTextureKind = 0;
constexpr int kMeshKind = 4;
constexpr int kExportedTerrainTextures = 5;
constexpr float kDegreesPerRadian = 57.29578f;

void Log(const WString& text) { CLogger::Instance().Write(String(text), kLogMain); }
void LogError(const WString& text) { LOG_ERROR(kLogMain, String(text)); }

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// IsSafeAssetPath, and no ".." step at all: resource maps have no reason to
// climb, even when they would land inside the tree again.
bool IsExportablePath(std::u16string_view path) {
    if (path.empty() || !IsSafeAssetPath(path))
        return false;
    size_t start = 0;
    for (size_t i = 0; i <= path.size(); ++i)
        if (i == path.size() || IsSeparator(path[i])) {
            if (path.substr(start, i - start) == u"..")
                return false;
            start = i + 1;
        }
    return true;
}

// A level folder name: no separators, drive or parent step.
bool IsPlainName(const WString& name) {
    if (name.empty() || name == u"." || name == u"..")
        return false;
    for (char16_t c : name)
        if (IsSeparator(c) || c == u':' || c < 0x20)
            return false;
    return true;
}

// Attribute text as the game reads it: escaped, then narrowed.
std::string Escaped(std::u16string_view text) {
    WString out;
    XmlDocument::appendEscaped(out, text, XmlDocument::Escape::Attribute);
    return ToNarrowString(out);
}

std::string Number(float v) {
    char text[64];  // "%f" of any float takes at most 48 characters
    std::snprintf(text, sizeof text, "%f", double(v));
    return text;
}

bool WriteText(const std::string& native, const std::string& text, const char16_t* name) {
    if (WriteFileReplacing(String(Utf8ToWide(native)), text.data(), text.size()))
        return true;
    LogError(Format(u"[Export] Cannot write \"%s\"; skipped\n", name));
    return false;
}

// The folder source's disk file for a store path; empty when no folder
// source holds it (a package-only asset cannot be copied).
std::string SourceFile(const String& path) {
    CStore* store = GetStore();
    if (!store)
        return {};
    std::string native;
    auto* folder = dynamic_cast<AFolder*>(store->FindSource(path));
    if (!folder || !folder->ResolveFile(path, native))
        return {};
    return native;
}

bool CopyFileReplacing(const std::string& source, const std::string& target, const WString& name) {
    std::ifstream in(source, std::ios::binary);
    if (!in) {
        LogError(Format(u"[Export] Cannot open \"%s\"; not copied\n", name.c_str()));
        return false;
    }
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        LogError(Format(u"[Export] Cannot read \"%s\"; not copied\n", name.c_str()));
        return false;
    }
    return WriteFileReplacing(String(Utf8ToWide(target)), bytes.data(), bytes.size());
}

// The description the export reads: the game's when a game loaded one, else
// the editor's current level.
const LevelDescription& ExportedLevel() {
    const LevelDescription& game = gGameLevelDescription();
    return game.levelFile.IsEmpty() ? gLevelDescription() : game;
}

std::string ResourceLine(const char* kind, std::u16string_view id, std::u16string_view path) {
    return std::string("\n <") + kind + " id=\"" + Escaped(id) + "\" filepath=\"" + Escaped(path) + "\" />";
}

}  // namespace

bool CreatePathFolders(const std::string& base, std::u16string_view path, std::string* folder) {
    if (!IsSafeAssetPath(path) || (!path.empty() && !IsExportablePath(path))) {
        LogError(Format(u"[Export] The path \"%s\" leaves the tree; refused\n", WString(path).c_str()));
        return false;
    }
    std::string current = base;
    size_t start = 0;
    for (size_t i = 0; i < path.size(); ++i) {
        if (!IsSeparator(path[i]))
            continue;
        const std::u16string_view name = path.substr(start, i - start);
        start = i + 1;
        if (name.empty() || name == u".")
            continue;
        std::string next;
        if (ResolveAssetPath(current, name, next) != PathStatus::kFound) {
            next = JoinNativePath(current, WideToUtf8(name));
            std::error_code ec;
            std::filesystem::create_directory(next, ec);
        }
        std::error_code ec;
        if (!std::filesystem::is_directory(next, ec)) {
            LogError(Format(u"[Export] Cannot make the folder \"%s\"\n", Utf8ToWide(next).c_str()));
            return false;
        }
        current = next;
    }
    if (folder)
        *folder = current;
    return true;
}

bool CopyExportAsset(const std::string& gameAssets, const String& path) {
    if (path.IsEmpty())
        return false;
    if (!IsExportablePath(path.str())) {
        LogError(Format(u"[Export] The asset path \"%s\" leaves the asset tree; not copied\n", path.c_str()));
        return false;
    }
    const std::string source = SourceFile(path);
    if (source.empty()) {
        Log(Format(u"[Export] No asset folder holds \"%s\"; not copied\n", path.c_str()));
        return false;
    }
    std::string target;
    if (!CreatePathFolders(gameAssets, path.str()) ||
        ResolveAssetPathForCreate(gameAssets, path.str(), target) != PathStatus::kFound) {
        LogError(Format(u"[Export] Cannot place \"%s\" in the game's tree; not copied\n", path.c_str()));
        return false;
    }
    return CopyFileReplacing(source, target, path.str());
}

std::string FormatInanimate(int32_t index, const CWorldObject& object) {
    const Vector3& p = object.GetPosition();
    const Quaternion& q = object.GetRotation();
    // + 0.0f: a heading straight along y would print as "-0.000000".
    const float rot = HeadingFromDirection(object) * kDegreesPerRadian + 0.0f;
    std::string s = "\n  <Inanimate\tname=\"inan" + std::to_string(index) + "\"\ttemplate=\"" +
                    Escaped(object.GetName().str()) + "\" \tx=\"" + Number(p.x) + "\" y=\"" + Number(p.y) +
                    "\" z=\"" + Number(p.z) + "\" rot=\"" + Number(rot) + "\" ";
    if (q.x != 0.0f || q.y != 0.0f)
        s += "qrotx = \"" + Number(q.x) + "\" qroty = \"" + Number(q.y) + "\" qrotz = \"" + Number(q.z) +
             "\" qrotw = \"" + Number(q.w) + "\"";
    return s + " />";
}

void CWorld::ExportLevel(const WString& /*argument*/) {
    const LevelDescription& level = ExportedLevel();
    const WString& file = level.levelFile.str();
    const WString name = file.substr(0, file.find(u'.'));
    if (name.empty()) {
        Log(u"[Export] No level is loaded; nothing exported\n");
        return;
    }
    if (!IsPlainName(name)) {
        LogError(Format(u"[Export] \"%s\" is not a plain level name; nothing exported\n", name.c_str()));
        return;
    }
    const CStore* store = GetStore();
    std::string parent, gameAssets, folder;
    if (!ResolveConfigFolder(store ? store->GetWorkFolder() : CurrentFolder(), u"..\\", parent) ||
        !CreatePathFolders(parent, u"Brisena\\Assets\\", &gameAssets) ||
        !CreatePathFolders(gameAssets, u"World\\" + name + u"\\", &folder) ||
        !CreatePathFolders(folder, u"Terrain\\", nullptr)) {
        LogError(Format(u"[Export] Cannot make the export folder of \"%s\"\n", name.c_str()));
        return;
    }
    const auto at = [&folder](const WString& file) { return JoinNativePath(folder, WideToUtf8(file)); };

    CDecalMan* decals = GetDecalManager();
    if (decals)
        decals->SaveXml(String(Utf8ToWide(at(LevelFileLeaf(LevelFile::kDecals)))));
    if (auto* particles = dynamic_cast<AParticleSourcesEditor*>(mParticlesEditor)) {
        if (!particles->SaveSourcesTo(Utf8ToWide(at(LevelFileText(LevelFile::kParticles))).c_str()))
            LogError(u"[Export] Cannot write \"particlesys.xml\"; skipped\n");
    } else
        Log(u"[Export] particlesys.xml: the particle sources editor is not available yet\n");

    // In the editor the level's objects and trees are the editor manager's;
    // the world's list holds the decals. Records kept verbatim (of kinds
    // this engine cannot make) have no model to export.
    std::vector<CWorldObject*> exported;
    if (EditorServices().placedObjects)
        EditorServices().placedObjects(exported);
    exported.insert(exported.end(), mObjects.begin(), mObjects.end());
    NameSet textures, meshes;
    std::string world =
        "<LEVEL_INFO players=\"2\" player0side=\"brsn\" player1side=\"swnz\" player0ally=\"0\" "
        "scripts=\"base.lua\">\n <WORLD_MAP>";
    int32_t index = 0;
    std::set<const CWorldObject*> seen;
    for (CWorldObject* object : exported) {
        if (!object || dynamic_cast<const CUnknownObject*>(object) || !seen.insert(object).second)
            continue;
        world += FormatInanimate(index++, *object);
        NameSet own;
        object->CollectTextures(own);
        textures.insert(own.begin(), own.end());
        meshes.insert(object->GetName());
    }
    if (decals)
        decals->CollectTextures(textures);
    world += "\n </WORLD_MAP>\n</LEVEL_INFO>";
    WriteText(at(u"world.xml"), world, u"world.xml");

    const CResourceManager* resources = CResourceManager::Instance();
    const auto alias = [resources](int kind, const String& id) {
        String path;
        if (!resources || !resources->GetAliasPath(kind, id, path))
            path = String();
        return path;
    };
    std::string map = "<RESOURCE_MAP>";
    for (const String& id : textures) {
        if (id.IsEmpty())
            continue;
        const String path = alias(kTextureKind, id);
        map += ResourceLine("TEXTURE", id.str(), path.str());
        CopyExportAsset(gameAssets, path);
    }
    for (int k = 1; k <= kExportedTerrainTextures; ++k) {
        const String& path = level.terrainTextures[k - 1];
        map += ResourceLine("TEXTURE", u"terrain.mat" + Utf8ToWide(std::to_string(k)), path.str());
        CopyExportAsset(gameAssets, path);
    }
    map += "\n</RESOURCE_MAP>";
    WriteText(at(u"textures.xml"), map, u"textures.xml");

    if (AIWorld().saveAreasXml) {
        if (!AIWorld().saveAreasXml(String(Utf8ToWide(at(u"Areas.xml")))))
            LogError(u"[Export] Cannot write \"Areas.xml\"; skipped\n");
    } else
        Log(u"[Export] Areas.xml: the AI world is not available yet\n");

    map = "<RESOURCE_MAP>";
    for (const String& id : meshes) {
        const String path = alias(kMeshKind, id);
        map += ResourceLine("MESH", id.str(), path.str());
        CopyExportAsset(gameAssets, path);
    }
    map += "\n</RESOURCE_MAP>";
    WriteText(at(u"meshes.xml"), map, u"meshes.xml");

    // The level's files the export copies as they are (the terrain), by the
    // table of the level's files.
    const CFolderTable& folders = CFolderTable::Instance();
    for (size_t i = 0; i < kLevelFileCount; ++i) {
        const LevelFileName& file = LevelFileNames()[i];
        if (!file.exportAs || file.beside)
            continue;
        const String path(folders.GetFolder(kFolderWorld) + level.levelPath.str() + file.name);
        if (!IsExportablePath(path.str())) {
            LogError(Format(u"[Export] The level path \"%s\" leaves the asset tree\n", path.c_str()));
            continue;
        }
        const std::string source = SourceFile(path);
        std::string target = WideToUtf8(file.exportAs);
        std::replace(target.begin(), target.end(), '\\', '/');
        if (source.empty())
            Log(Format(u"[Export] No asset folder holds \"%s\"; not copied\n", path.c_str()));
        else
            CopyFileReplacing(source, JoinNativePath(folder, target), path.str());
    }
}
