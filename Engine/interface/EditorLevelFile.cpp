// The editor manager's side of the level description: reading it into the
// current record with what a load does with it, writing it, and turning it
// into the editor's LevelInfo.

#include <algorithm>

#include "Engine/camera/CameraCtrl.h"
#include "Engine/render/EditorRenderer.h"
#include "Engine/core/ByteOrder.h"
#include "Engine/core/Logger.h"
#include "Engine/core/Store.h"
#include "Engine/interface/EditorManager.h"
#include "Engine/interface/LevelFiles.h"
#include "Engine/interface/LevelHooks.h"
#include "Engine/world/World.h"
#include "Engine/scene/LevelFileNames.h"

namespace {

// FillLevelInfo compares this with the first four bytes of a level's objects file, and a match
// marks the level as new format.
constexpr uint32_t kNewFormatMagic = 0x40B0CFC7u;

// The target must hold kTextLength units. Longer text is cut to one less, which leaves room for
// the closing zero.
void CopyText(char16_t* dst, const WString& src) {
    const size_t n = std::min(src.size(), size_t(LevelInfo::kTextLength - 1));
    std::copy(src.begin(), src.begin() + ptrdiff_t(n), dst);
    dst[n] = 0;
}

void Log(const WString& text) { CLogger::Instance().Write(String(text), kLogMain); }

}  // namespace

bool CEditorManager::loadLevelInfo(const WString& fileName) {
    ParsedLevelDescription parsed;
    if (!ReadLevelDescription(fileName, parsed, "EditorManager"))
        return false;
    // The current record is replaced only after a successful read, so a failed load leaves the
    // previous description in place.
    gLevelDescription() = parsed.desc;

    LevelHookSet& hooks = LevelHooks();
    // Light factors and season are applied only if the file gave them; otherwise the world and the
    // style chain keep what they had. The season word replaces the whole chain.
    if (parsed.hasTime) {
        if (CWorld* world = CWorld::Instance()) {
            world->SetAmbientFactor(parsed.desc.ambientFactor);
            world->SetDirectFactor(parsed.desc.directFactor);
        }
        mStyleChain.assign(1, parsed.seasonWord);
    }
    // The size index is used only with a terrain entry, and it sets view distance and fog together
    // from one table row.
    if (parsed.hasTerrain) {
        const LevelSize& size = kLevelSizes[parsed.sizeIndex];
        CEditorRenderer::SetViewDistance(size.viewDistance);
        CEditorRenderer::SetFogStart(size.fogStart);
        CEditorRenderer::SetFogEnd(size.fogEnd);
    }
    if (hooks.setSideZeroUssr)
        hooks.setSideZeroUssr(parsed.ussr != 0);
    else
        LevelHookMissing(u"the unit set's side flag");
    return true;
}

// Writes the editor file first and the level file second, so a failure at the second leaves the
// first already written. A null description means the current record.
bool CEditorManager::CreateLevelFile(std::vector<WString> styleChain, bool useLevelCamera, ALevelFileSink* sink,
                                     const LevelDescription* description) {
    const LevelDescription& desc = description ? *description : gLevelDescription();
    const WString base = LevelBase(desc.levelPath.str());
    // Both the styles and the path are checked before anything is written.
    if (styleChain.empty() || base.empty()) {
        Log(styleChain.empty() ? u"[Editor::CreateLevelFile] No style chain: no level file written\n"
                               : u"[Editor::CreateLevelFile] No level path: no level file written\n");
        return false;
    }
    const WString editorPath = u"World\\" + base + u".editor.xml";
    const std::string editor = BuildEditorFile(styleChain, mNewFormat != 0);
    if (!WriteLevelFile(sink, editorPath, editor.data(), editor.size())) {
        Log(Format(u"[Editor::CreateLevelFile] Can't create editor file \"%s\"\n", editorPath.c_str()));
        return false;
    }
    Log(u"[Editor::CreateLevelFile] Editor file generated\n");

    std::vector<WString> materials = LoadMaterials(styleChain);
    // A style without materials keeps the description's textures.
    bool anyTexture = false;
    for (const String& t : desc.terrainTextures)
        anyTexture = anyTexture || !t.IsEmpty();
    // All textures are taken over, empty ones too, so each keeps its position in the list.
    if (materials.empty() && anyTexture)
        for (const String& t : desc.terrainTextures)
            materials.push_back(t.str());
    // The description's camera is the starting value. The live camera replaces it only when asked
    // for and present.
    Vector3 pos = desc.cameraPos, targ = desc.cameraTarget;
    if (!useLevelCamera)
        if (const CCameraCtrl* camera = GetCameraCtrl()) {
            pos = camera->GetCamera().mEye;
            targ = camera->GetCamera().mTarget;
        }
    const WString levelPath = u"World\\" + base + u".xml";
    const std::string level = BuildLevelFile(desc, styleChain, materials, pos, targ);
    if (!WriteLevelFile(sink, levelPath, level.data(), level.size())) {
        Log(u"[Editor::CreateLevelFile] Can't create level file\n");
        return false;
    }
    Log(Format(u"[Editor::CreateLevelFile] Level file \"%s\" created\n", levelPath.c_str()));
    return true;
}

void CEditorManager::FillLevelInfo(LevelInfo* info) const { FillLevelInfo(info, gLevelDescription()); }

void CEditorManager::FillLevelInfo(LevelInfo* info, const LevelDescription& d) {
    if (!info)
        return;
    *info = LevelInfo{};
    info->date.year = uint16_t(d.year);
    info->date.month = uint16_t(d.month);
    info->date.day = uint16_t(d.day);
    info->date.hour = uint16_t(d.hour);
    info->date.minute = uint16_t(d.minute);
    info->date.second = uint16_t(d.sec);
    const WString& path = d.levelPath.str();
    // Keeps what stands before the last backslash, so "A\B" gives "A"; a path without one is used
    // whole.
    const size_t cut = path.rfind(u'\\');
    CopyText(info->name, cut == WString::npos ? path : path.substr(0, cut));
    CopyText(info->style, SeasonWord(d.season));
    // A size that matches no table row is reported as index 0.
    info->sizeIndex = 0;
    for (int32_t i = 0; i < 3; ++i)
        if (kLevelSizes[i].sizeMetres == d.sizeMetres) {
            info->sizeIndex = i;
            break;
        }
    if (AFile* objects = OpenAssetFile(String(LevelStorePath(path, LevelFileText(LevelFile::kObjects))))) {
        uint8_t word[4];
        // The read must yield all four bytes before they are compared, so a shorter file counts as
        // old format, as does a missing one.
        info->newFormat = objects->Read(word, 4) == 4 && LoadLE32(word) == kNewFormatMagic ? 1 : 0;
        delete objects;
    }
    info->players = ReadSoldierSetSides(LevelStorePath(path, LevelFileText(LevelFile::kSoldierSet)), info->sides);
}

// If the file can't be read or parsed, the answer is 2 players and the sides array is left
// untouched. Otherwise the array must have room for as many entries as the file has players.
int32_t CEditorManager::ReadSoldierSetSides(const WString& path, int32_t* sides) {
    MemFile bytes;
    SoldierSetHead head;
    if (!ReadAssetFile(String(path), bytes) || !ParseSoldierSet(bytes.GetData(), size_t(bytes.GetSize()), head))
        return 2;
    std::copy(head.sides, head.sides + head.players, sides);
    return head.players;
}
