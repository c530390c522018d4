// A new level from the editor's new-level record: its folders and initial
// files, its height map from an image, then the load for editing.
//
// Nothing is written for a name that cannot name a folder or for a level
// that exists; the files are written as one save (temporaries renamed only
// when all of them were written), the description file last, so a creation
// that fails leaves no half level in the level list.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <memory>

#include "Engine/render/EditorRenderer.h"
#include "Engine/core/ByteOrder.h"
#include "Engine/core/Logger.h"
#include "Engine/core/PathResolver.h"
#include "Engine/core/Store.h"
#include "Engine/interface/EditorManager.h"
#include "Engine/interface/EngineStrings.h"
#include "Engine/interface/LevelFileList.h"
#include "Engine/interface/LevelFiles.h"
#include "Engine/interface/LevelHooks.h"
#include "Engine/interface/LevelSave.h"
#include "Engine/terrain/TerrainFiles.h"

namespace {

constexpr const char16_t* kDefaultTextures[LevelDescription::kTextureCount] = {
    u"Textures/Terrain/summer/grass.dds", u"Textures/Terrain/Autumn/rock.dds",
    u"Textures/Terrain/Autumn/sand.dds",  u"Textures/Terrain/Autumn/graund.dds",
    u"Textures/Terrain/Autumn/rov.dds",   u"Textures/Terrain/winter/grass.dds",
    u"Textures/Terrain/winter/rock.dds",  u"Textures/Terrain/winter/sand.dds",
};

void Log(const WString& text) { CLogger::Instance().Write(String(text), kLogMain); }

WString TextOf(const char16_t* text, size_t capacity) {
    size_t n = 0;
    while (n < capacity && text[n])
        ++n;
    return WString(text, n);
}

}  // namespace

std::vector<WString> SplitString(const WString& text, char16_t separator) {
    std::vector<WString> parts;
    size_t start = 0;
    while (start < text.size()) {
        const size_t cut = text.find(separator, start);
        if (cut == WString::npos) {
            parts.push_back(text.substr(start));
            break;
        }
        parts.push_back(text.substr(start, cut - start));
        start = cut + 1;
    }
    return parts;
}

WString CheckLevelName(const WString& name) {
    if (name.empty())
        return u"the level name is empty";
    if (name.size() >= size_t(LevelInfo::kTextLength))
        return Format(u"the level name is longer than %d characters", LevelInfo::kTextLength - 1);
    for (char16_t c : name) {
        if (c < 0x20 || c == 0x7F)
            return u"the level name holds a control character";
        // A dot would make the description "<name>.xml" one the level list
        // cannot tell from another file's ("<level>.editor.xml").
        if (c == u'\\' || c == u'/' || c == u':' || c == u'"' || c == u'\'' || c == u'*' || c == u'?' ||
            c == u'<' || c == u'>' || c == u'|' || c == u'.')
            return Format(u"the level name holds '%c'", c);
    }
    if (name.front() == u' ' || name.back() == u' ')
        return u"the level name begins or ends with a blank";
    // Every file named after the level, with what a save adds to it while
    // it writes, must fit the longest name a folder takes.
    size_t longest = 0;
    for (size_t i = 0; i < kLevelFileCount; ++i)
        if (LevelFileNames()[i].beside)
            longest = std::max(longest, std::char_traits<char16_t>::length(LevelFileNames()[i].name));
    const size_t room = size_t(NAME_MAX) - longest - kSaveNameGrowth;
    if (WideToUtf8(name).size() > room)
        return Format(u"the level name is longer than %d bytes as UTF-8, which the names of its files cannot hold",
                      int32_t(room));
    return WString();
}

WString CheckLevelNameOnDisk(const WString& name) {
    if (name.empty())
        return u"the level name is empty";
    if (name.size() >= size_t(LevelInfo::kTextLength))
        return Format(u"the level name is longer than %d characters", LevelInfo::kTextLength - 1);
    if (name == u"." || name == u"..")
        return u"the level name is a folder's";
    for (char16_t c : name) {
        if (c < 0x20 || c == 0x7F)
            return u"the level name holds a control character";
        // The engine's paths part at either separator.
        if (c == u'\\' || c == u'/')
            return Format(u"the level name holds '%c'", c);
    }
    // "<level>.editor.xml" is the editor file of "<level>".
    if (LowerCopy(name).ends_with(u".editor"))
        return u"the level name ends in \".editor\", which names another level's editor file";
    // Its editor file must fit a file name.
    const size_t longest = std::char_traits<char16_t>::length(u".editor.xml");
    if (WideToUtf8(name).size() + longest > size_t(NAME_MAX))
        return Format(u"the level name is longer than %d bytes as UTF-8, which the names of its files cannot hold",
                      int32_t(size_t(NAME_MAX) - longest));
    return WString();
}

std::string BuildNewHeightmap(int32_t sizeVerts, const uint8_t* imageBytes, size_t imageSize) {
    const uint32_t n = uint32_t(sizeVerts) + 1;
    // Rescaled channel by channel, as the masks are: a transparent texel's
    // green counts as much as an opaque one's.
    MaskImage picture;
    if (imageBytes && imageSize) {
        std::string error;
        if (!DecodeMaskImage(imageBytes, imageSize, int32_t(n), picture, &error))
            Log(Format(u"[Editor::NewLevel] The height-map image cannot be read (%S): the map is flat\n",
                       error.c_str()));
    }
    const std::vector<uint8_t>& pixels = picture.bgra;
    std::string out(size_t(n) * n * 2, '\0');
    for (size_t i = 0; i < size_t(n) * n; ++i) {
        int32_t v = 1542;
        if (!pixels.empty())
            v += (int32_t(pixels[i * 4 + 1]) - 127) * 5;
        StoreLE16(reinterpret_cast<uint8_t*>(&out[i * 2]), char16_t(uint16_t(int16_t(v))));
    }
    return out;
}

void CEditorManager::SetNewLevelDefaults(const LevelInfo& info) {
    LevelDescription& d = gLevelDescription();
    d.levelFile = String(u"new.xml");
    d.year = info.date.year;
    d.month = info.date.month;
    d.day = info.date.day;
    d.hour = info.date.hour;
    d.minute = info.date.minute;
    d.sec = info.date.second;
    d.scale = 1.0;
    d.ambientFactor = 1.0f;
    d.directFactor = 1.0f;
    const WString style = TextOf(info.style, LevelInfo::kTextLength);
    d.season = style == u"winter" ? 0 : style == u"spring" ? 1 : style == u"autumn" ? 3 : 2;
    const LevelSize& size = kLevelSizes[std::clamp(info.sizeIndex, 0, 3)];
    d.maxHeight = 3276.75f;
    d.sizeMetres = size.sizeMetres;
    d.sizeVerts = size.sizeVerts;
    d.xMin = d.yMin = size.border;
    d.xMax = d.yMax = d.sizeMetres - d.xMin;
    d.waterLevel = 65.0f;
    CEditorRenderer::SetViewDistance(size.viewDistance);
    CEditorRenderer::SetFogStart(size.fogStart);
    CEditorRenderer::SetFogEnd(size.fogEnd);
    d.cameraPos = Vector3(d.sizeMetres / 2.0f, d.sizeMetres / 2.0f, 170.0f);
    d.cameraTarget = d.cameraPos + Vector3(77.3f, 0.0f, -63.44f);
    for (int i = 0; i < LevelDescription::kTextureCount; ++i)
        d.terrainTextures[i] = String(kDefaultTextures[i]);
    d.multiplayerNum = 0;
    d.multiplayerName = String();
    d.levelPath = String();
}

HRESULT CEditorManager::NewLevel(LevelInfo* info, CEngineListener* listener) {
    mLastFailure.clear();
    mLastFailureReason.clear();
    if (!info) {
        mLastFailure = u"no level record";
        return E_INVALIDARG;
    }
    // Everything is checked before the first side effect.
    const WString name = TextOf(info->name, LevelInfo::kTextLength);
    WString why = CheckLevelName(name);
    if (why.empty() && (info->sizeIndex < 0 || info->sizeIndex > 3))
        why = Format(u"size index %d is not 0 to 3", info->sizeIndex);
    if (why.empty() && (info->players < 1 || info->players > LevelInfo::kMaxPlayers))
        why = Format(u"%d players is not 1 to 8", info->players);
    if (why.empty()) {
        std::string existing;
        std::unique_ptr<AFile> description(OpenAssetFile(String(u"World\\" + name + u".xml")));
        struct stat st;
        if (description || (LevelFolderOnDisk(u"World\\" + name, existing) && ::stat(existing.c_str(), &st) == 0))
            why = u"a level of this name exists";
    }
    if (why.empty() && !GetStore())
        why = u"no file store";
    // The height map's picture is read before anything is made: a name
    // that gives none is refused, not taken as a flat map.
    std::vector<uint8_t> image;
    const WString mapPath = TextOf(info->heightMapPath, LevelInfo::kTextLength);
    if (why.empty() && !mapPath.empty()) {
        MemFile mem;
        MaskImage picture;
        std::string error;
        if (!CheckAssetPath(mapPath) || !ReadAssetFile(String(mapPath), mem))
            why = Format(u"the height-map image \"%s\" is not in the asset tree", mapPath.c_str());
        else if (!DecodeMaskImage(mem.GetData(), size_t(mem.GetSize()), kLevelSizes[info->sizeIndex].sizeVerts + 1,
                                  picture, &error))
            why = Format(u"the height-map image \"%s\" cannot be read (%S)", mapPath.c_str(), error.c_str());
        else
            image.assign(mem.GetData(), mem.GetData() + mem.GetSize());
    }
    if (!why.empty()) {
        mLastFailure = why;
        Log(Format(u"[Editor::NewLevel] Level \"%s\" not created: %s\n", name.c_str(), why.c_str()));
        return E_INVALIDARG;
    }

    if (listener)
        listener->BeginProgress(EngineText(kTextLevelCreation), 100);
    auto fail = [&](const WString& what) {
        mLastFailure = what;
        Log(Format(u"[Editor::NewLevel] Level \"%s\" not created: %s\n", name.c_str(), what.c_str()));
        if (listener)
            listener->BeginProgress(nullptr, -1);
        return E_FAIL;
    };

    // The new description is built apart, so a failure leaves the level
    // being edited as it was.
    const LevelDescription previous = gLevelDescription();
    SetNewLevelDefaults(*info);
    LevelDescription desc = gLevelDescription();
    gLevelDescription() = previous;
    desc.levelPath = String(name + u"\\");
    const std::vector<LevelFileEntry> files = LevelFileList();
    NameLevelFiles(desc);

    // Folders, remembered so a failure can take them away again.
    std::vector<std::string> made;
    auto removeFolders = [&made] {
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            ::rmdir(it->c_str());
    };
    for (const WString& folder : {u"World\\" + name, u"World\\" + name + u"\\Terrain", u"World\\" + name + u"\\Scripts"}) {
        std::string native;
        if (!MakeLevelFolder(folder) || !LevelFolderOnDisk(folder, native)) {
            removeFolders();
            return fail(folder);
        }
        made.push_back(native);
    }
    if (listener)
        listener->StepProgress(15, 100);

    const std::vector<WString> chain = SplitString(TextOf(info->style, LevelInfo::kTextLength), u'/');
    const bool newFormat = info->newFormat != 0;
    CLevelSaveTransaction save(name);
    // What the list gives a new level, in its order; the objects and the
    // height map depend on the record.
    if (listener)
        listener->StepProgress(35, 100);
    for (const LevelFileEntry& entry : files) {
        std::string content;
        if (entry.id == LevelFile::kObjects)
            content = EmptyObjectsFile(newFormat);
        else if (entry.id == LevelFile::kHeightMap)
            content = BuildNewHeightmap(desc.sizeVerts, image.data(), image.size());
        else if (entry.initial)
            content = entry.initial(*info, desc);
        else
            continue;
        save.WriteFile(String(LevelFilePath(entry, name, desc)), content.data(), content.size());
    }
    if (listener) {
        listener->StepProgress(55, 100);
        listener->StepProgress(75, 100);
    }

    // The description last: a level is listed only once all of it is there.
    const uint8_t oldFormat = mNewFormat;
    mNewFormat = newFormat ? 1 : 0;
    const bool described = !save.Failed() && CreateLevelFile(chain, true, &save, &desc);
    mNewFormat = oldFormat;
    if (!described && !save.Failed())
        save.Fail(u"World\\" + name + u".xml");
    if (save.Failed() || !save.Commit()) {
        const WString failed = save.FailedFile();
        save.Abort();
        removeFolders();
        return fail(failed);
    }
    for (const WString& file : {LevelFilePath(LevelFile::kObjects, name, desc), LevelFilePath(LevelFile::kHeightMap, name, desc)})
        Log(Format(u"[Editor::NewLevel] File \"%s\" generated\n", file.c_str()));

    mObjectSelection.Clear();
    mUnitSelection.Clear();
    mStyleChain = chain;
    mLevelName = name;
    const HRESULT hr = loadLevelForEditing(info, listener);
    if (hr < 0 && mLastFailure.empty())
        mLastFailure = Format(u"the new level \"%s\" did not load", name.c_str());
    return hr;
}
