// Saving the level being edited, also under a new name.
//
// Every file of a save, the other subsystems' included, goes into one
// CLevelSaveTransaction: the terrain and sound managers write through
// WriteAssetFile, which the save redirects on its thread; the editor
// manager's own writers take the transaction as their sink. Only when every
// file was written do the temporaries replace the old files; otherwise the
// old level stays as it was and the save names the file that failed.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "Engine/terrain/decals/DecalMan.h"
#include "Engine/core/Logger.h"
#include "Engine/core/Store.h"
#include "Engine/interface/EditorManager.h"
#include "Engine/interface/EngineStrings.h"
#include "Engine/interface/LevelFiles.h"
#include "Engine/interface/LevelHooks.h"
#include "Engine/interface/LevelSave.h"
#include "Engine/sound/SndMan.h"
#include "Engine/terrain/TerrainManager.h"

namespace {

void Log(const WString& text) { CLogger::Instance().Write(String(text), kLogMain); }

WString NameOf(const LevelInfo& info) {
    size_t n = 0;
    while (n < size_t(LevelInfo::kTextLength) && info.name[n])
        ++n;
    return WString(info.name, n);
}

// Ends the redirect of asset writes however the save ends.
struct RedirectScope {
    explicit RedirectScope(CLevelSaveTransaction& save) {
        SetAssetWriteRedirect([&save](const String& path, const void* data, size_t size) {
            return save.WriteFile(path, data, size);
        });
    }
    ~RedirectScope() { SetAssetWriteRedirect({}); }
};

}  // namespace

bool CEditorManager::CanSaveLevel(const LevelInfo& info) const {
    const WString name = NameOf(info);
    if (!CheckLevelName(name).empty())
        return false;
    std::unique_ptr<AFile> description(OpenAssetFile(String(u"World\\" + name + u".xml")));
    if (!description) {
        // A folder of that name that is not an editor level (terrain
        // someone keeps there, say) is never written into.
        std::string folder;
        std::error_code ec;
        if (LevelFolderOnDisk(u"World\\" + name, folder) && std::filesystem::exists(folder, ec) &&
            !(std::filesystem::is_directory(folder, ec) && std::filesystem::is_empty(folder, ec))) {
            Log(Format(u"[Editor::CanSaveLevel] \"%s\" holds files but is no editor level: not written\n",
                       name.c_str()));
            return false;
        }
        return true;
    }
    std::unique_ptr<AFile> editor(OpenAssetFile(String(u"World\\" + name + u".editor.xml")));
    return editor != nullptr;
}

bool CEditorManager::CopyLevelFile(const WString& source, const WString& destination, ALevelFileSink* sink) {
    MemFile mem;
    if (!ReadAssetFile(String(source), mem))
        return false;  // a source the store does not hold is skipped
    return WriteLevelFile(sink, destination, mem.GetData(), mem.GetSize());
}

HRESULT CEditorManager::saveLevel(const LevelInfo& info, CEngineListener* listener) {
    return saveLevel(info, listener, {});
}

HRESULT CEditorManager::saveLevel(const LevelInfo& info, CEngineListener* listener,
                                  const std::function<bool(const ALevelFileSink& save)>& alsoWrite) {
    mLastFailure.clear();
    if (listener)
        listener->BeginProgress(EngineText(kTextSavingLevel), 100);
    auto step = [listener](int32_t done) {
        if (listener)
            listener->StepProgress(done, 100);
    };
    const WString name = NameOf(info);
    LevelDescription& desc = gLevelDescription();
    WString why;
    if (name.empty())
        why = u"the level name is empty";
    else if (desc.levelPath.IsEmpty() || !IsLevelLoaded())
        why = u"no level is loaded";
    else if (mStyleChain.empty())
        why = u"the level has no style chain";
    else
        why = CheckLevelName(name);
    if (!why.empty()) {
        mLastFailure = why;
        Log(Format(u"[Editor::saveLevel] Not saved: %s\n", why.c_str()));
        if (listener)
            listener->BeginProgress(nullptr, -1);
        return E_FAIL;
    }

    // What the save may change, to put back when it fails.
    const LevelDescription oldDesc = desc;
    const uint8_t oldFormat = mNewFormat;
    const WString oldName = mLevelName;
    mNewFormat = info.newFormat ? 1 : 0;
    mLevelName = name;

    const WString oldPath = desc.levelPath.str();
    const WString newPath = name + u"\\";
    const bool newName = oldPath != newPath;
    std::vector<std::string> madeFolders;
    std::vector<WString> skipped;
    CLevelSaveTransaction::RecoverLevel(name);
    CLevelSaveTransaction save(name);
    {
        RedirectScope redirect(save);
        if (newName) {
            for (const WString& folder : {u"World\\" + name, u"World\\" + name + u"\\Terrain", u"World\\" + name + u"\\Scripts"}) {
                std::string native;
                struct stat st;
                const bool existed = LevelFolderOnDisk(folder, native) && ::stat(native.c_str(), &st) == 0;
                if (!MakeLevelFolder(folder)) {
                    save.Fail(folder);
                    break;
                }
                if (!existed)
                    madeFolders.push_back(native);
            }
            desc.resourcesFile = String(u"Resources.xml");
            desc.dynResourcesFile = String(u"DynResources.xml");
            desc.areasFile = String(u"Areas");
            desc.coversFile = String(u"Covers");
            desc.decalsFile = String(u"Decals.xml");
            desc.soldierSetFile = String(u"SoldierSet.xml");
            desc.triggersFile = String(u"triggers");
            desc.strategicPointsFile = String(u"StrategicPoints.xml");
            desc.soundMapFile = String(u"SoundMap.xml");
            desc.voicesFile = String(u"Voices.xml");
            desc.levelPath = String(newPath);
            if (!save.Failed() && !CreateLevelFile(mStyleChain, true, &save))
                save.Fail(u"World\\" + name + u".xml");
            step(5);
            const WString from = u"World\\" + oldPath, to = u"World\\" + newPath;
            CopyLevelFile(from + oldDesc.soldierSetFile.str(), to + desc.soldierSetFile.str(), &save);
            step(10);
            CopyLevelFile(from + oldDesc.triggersFile.str(), to + desc.triggersFile.str(), &save);
            step(15);
            CopyLevelFile(from + oldDesc.strategicPointsFile.str(), to + desc.strategicPointsFile.str(), &save);
            step(20);
            MemFile soldierBytes;
            SoldierSetHead soldiers;
            if (ReadAssetFile(String(from + oldDesc.soldierSetFile.str()), soldierBytes) &&
                ParseSoldierSet(soldierBytes.GetData(), size_t(soldierBytes.GetSize()), soldiers)) {
                const WString& script = soldiers.script;
                const WString& includes = soldiers.includes;
                auto copyScript = [&](const WString& file) {
                    if (!ScriptNameIsPlain(file)) {
                        if (!file.empty())
                            Log(Format(u"[Editor::saveLevel] Script \"%s\" is not a plain file name: not copied\n",
                                       file.c_str()));
                        return;
                    }
                    if (!CopyLevelFile(from + u"Scripts\\" + file, to + u"Scripts\\" + file, &save))
                        CopyLevelFile(u"Scripts\\" + file, to + u"Scripts\\" + file, &save);
                };
                copyScript(script);
                step(25);
                for (const WString& include : SplitString(includes, u';'))
                    copyScript(include);
                step(30);
            }
        }
        const WString& lp = desc.levelPath.str();

        // The decals go through WriteAssetFile, which the save collects.
        if (CDecalMan* decals = CDecalMan::Instance()) {
            if (!decals->SaveLevelDecals(desc))
                save.Fail(LevelTerrainPath(lp, u"decals.xml"));
        } else {
            skipped.push_back(u"decals");
        }
        step(40);
        if (CTerrainManager* terrain = CTerrainManager::Instance(); terrain && terrain->IsLoaded()) {
            terrain->GetEditor().SetDirty(3);
            if (!terrain->GetEditor().SaveChanged(desc))
                save.Fail(LevelTerrainPath(lp, u"heightmap.raw"));
        } else {
            skipped.push_back(u"terrain");
        }
        step(50);
        if (saveObjectsAndUnits(u"objects", &save) < 0)
            save.Fail(LevelTerrainPath(lp, u"objects"));
        if (mNewFormat) {
            step(55);
            if (saveUnits(u"units", &save) < 0)
                save.Fail(LevelTerrainPath(lp, u"units"));
        }
        step(60);
        if (mNewFormat && mUnitSetUnread)
            Log(Format(u"[Editor::saveLevel] \"%s\" was not read into the AI world: kept as it is, with its units\n",
                       LevelStorePath(lp, u"soldierset.xml").c_str()));
        else if (mNewFormat)
            GenerateSoldierSet(info, LevelStorePath(lp, u"Scripts\\main.lua"), LevelStorePath(lp, u"soldierset.xml"),
                               &save);
        step(65);
        step(70);
        SaveAreas(&save);
        step(75);
        if (mCoversEdit) {
            if (!mCoversEdit->Save(save))
                save.Fail(LevelTerrainPath(lp, u"Covers"));
        } else
            skipped.push_back(u"covers");
        if (mTriggersEdit)
            mTriggersEdit->Save(save);
        else
            skipped.push_back(u"triggers");
        if (mStrategicPointsEdit)
            mStrategicPointsEdit->Save(save);
        else
            skipped.push_back(u"strategic points");
        step(80);
        if (gSndMan) {
            if (!gSndMan->SaveStaticSounds())
                save.Fail(LevelStorePath(lp, desc.soundMapFile.str()));
        } else {
            skipped.push_back(u"static sounds");
        }
        step(85);
        step(90);
        if (!CreateResourceMapFile(&save))
            save.Fail(LevelStorePath(lp, desc.resourcesFile.str()));
        // The engine's part (the minimap) joins the same commit.
        if (alsoWrite && !save.Failed() && !alsoWrite(save))
            save.Fail(LevelStorePath(lp, u"MiniMap.png"));
        step(95);
    }
    const bool saved = !save.Failed() && save.Commit();
    if (!saved) {
        mLastFailure = save.FailedFile();
        save.Abort();
        for (auto it = madeFolders.rbegin(); it != madeFolders.rend(); ++it)
            ::rmdir(it->c_str());
        desc = oldDesc;
        mNewFormat = oldFormat;
        mLevelName = oldName;
        Log(Format(u"[Editor::saveLevel] Level \"%s\" not saved: \"%s\" could not be written\n", name.c_str(),
                   mLastFailure.c_str()));
    }
    if (listener)
        listener->BeginProgress(nullptr, -1);
    if (!saved)
        return E_FAIL;
    if (!skipped.empty()) {
        // Saved, but parts without an owner were not: the result says which.
        WString list;
        for (const WString& s : skipped)
            list += (list.empty() ? u"" : u", ") + s;
        mLastFailure = u"not saved, no owner yet: " + list;
        return S_FALSE;
    }
    return S_OK;
}
