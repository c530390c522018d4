// How the world's objects travel outside a level save: objects files, the
// world state block, door covers for the AI world, the clipboard and its
// XML file, the script-globals dump and the frame's target images.
//
// Names from the console and from mission scripts: objects files and the
// script dump take plain file names only; a merged file's path must stay in
// the asset tree. Files are written through a temporary file and a rename.

#include <bit>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "Engine/core/ByteOrder.h"
#include "Engine/core/Config.h"
#include "Engine/core/FolderTable.h"
#include "Engine/core/Logger.h"
#include "Engine/core/PathResolver.h"
#include "Engine/core/Store.h"
#include "Engine/core/Xml.h"
#include "Engine/graphics/ResourceManager.h"
#include "Engine/scene/RenderTarget.h"
#include "Engine/scene/UnitServices.h"
#include "Engine/terrain/TerrainManager.h"
#include "Engine/world/World.h"
#include "Engine/objects/Ground.h"
#include "Engine/objects/SimpleObject.h"
#include "platform/gfx/Image.h"

namespace {

constexpr int kFolderTerrain = 5;
constexpr int kFolderTemp = 16;
constexpr int kFolderStamp = 17;
// The merge header reaches past the last tag read from it: the word at offset 116 ends at byte
// 120, and four more bytes are consumed before the object chunk begins.
constexpr uint32_t kMergeHeaderBytes = 124;

void Log(const WString& text) { CLogger::Instance().Write(String(text), kLogMain); }

// The refusal is logged here, so a caller only has to return when this is false. The command
// string is the tag shown in the log line.
bool CheckPlainName(const WString& name, const char16_t* command) {
    if (IsPlainFileName(name))
        return true;
    Log(Format(u"[%s] \"%s\" is not a plain file name; refused\n", command, name.c_str()));
    return false;
}

// Two numbers "x y" (as "%f %f" reads them); false otherwise.
bool ParseTwoNumbers(const WString& text, float& x, float& y) {
    // sscanf reads narrow text, hence the conversion. Anything after the second number is ignored:
    // "10 20 abc" gives 10 and 20, while "10" alone matches one number and returns false.
    const std::string narrow = WideToUtf8(text);
    return std::sscanf(narrow.c_str(), "%f %f", &x, &y) == 2;
}

void Put(MemFile& f, const void* data, uint32_t n) { f.Write(data, n); }

// Six floats, minimum corner first, go out as their 32-bit patterns in little-endian order, so the
// 24 bytes are the same on any host byte order.
void PutBox(MemFile& f, const Box3& b) {
    uint8_t bytes[24];
    const float v[6] = {b.min.x, b.min.y, b.min.z, b.max.x, b.max.y, b.max.z};
    for (int i = 0; i < 6; ++i)
        StoreLE32(bytes + 4 * i, std::bit_cast<uint32_t>(v[i]));
    Put(f, bytes, sizeof bytes);
}

// The asset folder's Temp and Temp\Stamp folders, made when missing (an
// existing one is found whatever its letter case).
void MakeStampFolders() {
    const CStore* store = GetStore();
    std::string assets;
    if (!ResolveConfigFolder(store ? store->GetWorkFolder() : CurrentFolder(), u"..\\Assets\\", assets))
        return;
    // The order matters: create_directory makes a single level, and a folder whose parent cannot
    // be found ends the function. The outer folder therefore has to come before the one inside it.
    for (int id : {kFolderTemp, kFolderStamp}) {
        WString folder = CFolderTable::Instance().GetFolder(id);
        // Trailing separators go first, because the last separator left is where the name is cut.
        // "Temp\Stamp\" would otherwise give an empty last name instead of "Stamp" under "Temp".
        while (!folder.empty() && (folder.back() == u'\\' || folder.back() == u'/'))
            folder.pop_back();
        std::string native;
        if (folder.empty() || ResolveAssetPath(assets, folder, native) == PathStatus::kFound)
            continue;
        const size_t cut = folder.find_last_of(u"\\/");
        std::string parent = assets;
        if (cut != WString::npos && ResolveAssetPath(assets, folder.substr(0, cut), parent) != PathStatus::kFound)
            return;
        // The error code keeps a failed creation from throwing. It is not examined, and the loop
        // goes on to the next folder.
        std::error_code ec;
        std::filesystem::create_directory(
            JoinNativePath(parent, WideToUtf8(cut == WString::npos ? folder : folder.substr(cut + 1))), ec);
    }
}

// These four types survive a replacing load; ReadObjectChunk sorts the current list with this
// test.
bool IsDecal(const CWorldObject* o) {
    const uint32_t t = o->GetTypeId();
    return t == kObjectRoad || t == kObjectRiver || t == kObjectSpot || t == kObjectTempSpot;
}

}  // namespace

// ---- world state block --------------------------------------------------------------------------

HRESULT CWorld::SaveState(AFile& file) {
    // The block is built in memory so that its length can be checked before a byte reaches the
    // file.
    MemFile block;
    block.Open(String(u"state"), kFileReadWrite);
    const CTerrainManager* terrain = CTerrainManager::Instance();
    PutBox(block, terrain ? terrain->GetMeshBounds() : Box3());
    PutBox(block, terrain ? terrain->GetBounds() : Box3());
    uint8_t clock[CWorldClock::kRecordSize];
    mClock.WriteRecord(clock);
    Put(block, clock, sizeof clock);
    // Seven 32-bit words, zero except for the last, which starts at byte 24.
    uint8_t tail[28] = {};
    StoreLE32(tail + 24, std::bit_cast<uint32_t>(1.0f));  // identity rotation's w
    Put(block, tail, sizeof tail);
    // LoadState skips exactly kStateBlockBytes. If a part of the block changes its length, the
    // save fails here instead of shifting whatever follows in the file.
    if (block.GetSize() != kStateBlockBytes)
        return E_FAIL;
    return file.Write(block.GetData(), kStateBlockBytes) == int32_t(kStateBlockBytes) ? S_OK : E_FAIL;
}

// The world is emptied before the read, so a block that is cut short leaves an empty world behind,
// not the earlier one.
HRESULT CWorld::LoadState(AFile& file) {
    Clear();
    // The saved bytes are read just to move the file past them; nothing is restored from them, and
    // the world is set up afresh by Create.
    uint8_t discard[kStateBlockBytes];
    if (file.Read(discard, kStateBlockBytes) != kStateBlockBytes) {
        LOG_ERROR(kLogMain, String(u"[World] The world state block is cut short\n"));
        return E_FAIL;
    }
    const HRESULT hr = Create(0);
    return hr < 0 ? hr : S_OK;
}

// ---- objects files ------------------------------------------------------------------------------

HRESULT CWorld::SaveObjects(AFile& file) { return mObjectFactory.SaveObjects(file, mObjects, 1); }

// Shared by loading and merging. With keepExisting false the list is first reduced to its decals;
// with it true the factory receives the list untouched.
HRESULT CWorld::ReadObjectChunk(AFile& file, std::vector<CWorldObject*>& objects, bool keepExisting) {
    if (!keepExisting) {
        // The decals stay; the objects the file restores are replaced.
        std::vector<CWorldObject*> kept, dropped;
        // Null entries land in the dropped list as well, so the kept list holds real decals in
        // their former order.
        for (CWorldObject* o : objects)
            (o && IsDecal(o) ? kept : dropped).push_back(o);
        FreeObjects(dropped);
        // The swap takes the freed pointers out of the caller's list before the factory works on
        // it.
        objects.swap(kept);
    }
    const HRESULT hr = mObjectFactory.LoadObjects(file, objects);
    // Set even when the load fails, because the old objects may already have been freed by then.
    mObjectsChanged = 1;
    return hr < 0 ? hr : S_OK;
}

HRESULT CWorld::LoadObjects(AFile& file) { return ReadObjectChunk(file, mObjects, false); }

// Works on the caller's list instead of the world's own, yet still raises this world's
// mObjectsChanged.
HRESULT CWorld::LoadObjectsE(AFile& file, std::vector<CWorldObject*>& objects) {
    return ReadObjectChunk(file, objects, false);
}

// Reads the fixed header, checks its words, then hands the file, now standing at byte 124, to
// ReadObjectChunk. A refused header leaves the world's objects as they were.
HRESULT CWorld::MergeObjects(AFile& file) {
    uint8_t header[kMergeHeaderBytes];
    if (file.Read(header, kMergeHeaderBytes) != kMergeHeaderBytes) {
        LOG_ERROR(kLogMain, String(u"[World] The objects file is cut short before its objects\n"));
        return E_FAIL;
    }
    const uint32_t magic = LoadLE32(header), version = LoadLE32(header + 4), stateTag = LoadLE32(header + 8),
                   objectsTag = LoadLE32(header + 116);
    // Magic, version and objects tag must agree as a set: the first magic together with the second
    // format's objects tag is refused. The state tag is the same for both formats and is tested
    // separately.
    const bool newFormat = magic == 0x40B0CFC7u && version == 1 && objectsTag == 0xAE1EA6EFu;
    const bool oldFormat = magic == 0x54535553u && version == 5 && objectsTag == 0x534A424Fu;
    if ((!newFormat && !oldFormat) || stateTag != 0x4C6EE17Eu) {
        LOG_ERROR(kLogMain, String(u"[World] Not an objects file: its header words are wrong\n"));
        return E_FAIL;
    }
    return ReadObjectChunk(file, mObjects, true);
}

// The objects are serialized into memory first, so a failure there returns before the file at the
// path is touched.
HRESULT CWorld::SaveObjectsTo(const String& path) {
    MemFile mem;
    mem.Open(String(u"objects"), kFileReadWrite);
    if (FAILED(SaveObjects(mem)) || !WriteAssetFile(path, mem.GetData(), mem.GetSize()))
        return E_FAIL;
    return S_OK;
}

void CWorld::SaveObjectsFile(const WString& argument) {
    // The argument is trimmed in a copy. A blank one is ignored silently, whereas a name with a
    // folder in it is refused with a log line.
    WString name = argument;
    TrimBlanks(name);
    if (name.empty() || !CheckPlainName(name, u"obj.savefile"))
        return;
    const String path(CFolderTable::Instance().MakePath(kFolderTerrain, name));
    if (FAILED(SaveObjectsTo(path)))
        Log(Format(u"Cannot save objects to file \"%s\" \n", (u"..\\Assets\\" + path.str()).c_str()));
}

// Returns false without a log line when the file does not open; in that case the objects are left
// alone. Otherwise the outcome is logged and the result tells success.
bool CWorld::LoadObjectsFrom(const String& storePath, bool merge) {
    std::unique_ptr<AFile> file(OpenAssetFile(storePath));
    if (!file)
        return false;
    const HRESULT hr = merge ? MergeObjects(*file) : LoadObjects(*file);
    file.reset();
    if (FAILED(hr))
        Log(merge ? u"Merge Objects: failed\n" : u"Load Objects: failed\n");
    else
        Log(merge ? u"Merge Objects: OK\n" : u"Load Objects: OK\n");
    mObjectsChanged = 1;
    return SUCCEEDED(hr);
}

void CWorld::LoadObjectsFile(const WString& argument) {
    WString name = argument;
    TrimBlanks(name);
    if (name.empty() || !CheckPlainName(name, u"obj.loadfile"))
        return;
    // The selection refers to world objects that the load is about to free, so it has to be
    // emptied first. It stays empty even if the file then fails to open.
    mSelection.Clear();
    const String path(CFolderTable::Instance().MakePath(kFolderTerrain, name));
    Log(Format(u"Load Objects From File - %s \n", (u"..\\Assets\\" + path.str()).c_str()));
    LoadObjectsFrom(path, false);
}

// Unlike the load command, this takes a path and does not put the terrain folder in front of it,
// so the check is CheckAssetPath and not the plain-name test.
void CWorld::MergeObjectsFile(const WString& argument) {
    WString name = argument;
    TrimBlanks(name);
    if (name.empty())
        return;
    if (!CheckAssetPath(name))
        return;
    mSelection.Clear();
    LoadObjectsFrom(String(name), true);
}

// ---- clipboard ----------------------------------------------------------------------------------

void CWorld::CopySelection(int32_t argument) {
    if (argument != 0 || mMoveObjects != 0)
        return;
    // Assigned before the empty test, so copying with nothing selected empties the clipboard too.
    mClipboard.Assign(mSelection);
    if (mClipboard.IsEmpty())
        return;
    CWorldObject* o = mClipboard.GetNext(nullptr);
    Box3 all = *o->GetBox();
    for (o = mClipboard.GetNext(o); o; o = mClipboard.GetNext(o))
        all.Union(*o->GetBox());
    // The pivot is the centre of the box around the whole clipboard. Boxes spanning x 0..2 and
    // 8..10 join to 0..10, which puts the pivot at x = 5.
    mClipboardPivot = all.GetCenter();
}

void CWorld::CopyFromPivot(int32_t argument) {
    if (argument != 0 || mMoveObjects != 0)
        return;
    mClipboard.Assign(mSelection);
    if (mClipboard.IsEmpty())
        return;
    // Here the pivot is the position of the first clipboard object, so a paste places that
    // object's own origin, not the group's centre, relative to the target.
    mClipboardPivot = mClipboard.GetNext(nullptr)->GetPosition();
}

// Makes the copies, moves them as a drag that starts at the clipboard pivot and ends at the
// target, then adds them to the world. With nothing to copy it returns before the selection
// changes.
void CWorld::PasteCopiesAt(const Vector3& target) {
    CEditSelection copies;
    if (mClipboard.CollectLinked(copies) == 0)
        return;
    copies.BeginDrag(mClipboardPivot);
    copies.EndDrag(target);
    for (CWorldObject* o = copies.GetNext(nullptr); o; o = copies.GetNext(o)) {
        o->RotateTo(o->GetRotation());
        o->UpdateTransform();
        mObjects.push_back(o);
    }
    // GroupSelection is given no objects, so the copies have to become the selection before it is
    // called.
    mSelection.Assign(copies);
    mObjectsChanged = 1;
    GroupSelection(WString());
}

void CWorld::PasteAtCursor(int32_t argument) {
    if (argument != 0 || mClipboard.IsEmpty())
        return;
    Vector3 target;
    if (!GetPickedPoint(&target))
        return;
    PasteCopiesAt(target);
}

// Takes "x y" and finds the height itself: "100 250" pastes at (100, 250) on the ground there.
// Text without two numbers is ignored.
void CWorld::PasteTo(const WString& argument) {
    float x = 0.0f, y = 0.0f;
    if (argument.empty() || mClipboard.IsEmpty() || !ParseTwoNumbers(argument, x, y))
        return;
    PasteCopiesAt(Vector3(x, y, GroundHeightAt(x, y)));
}

// Stores places that do not depend on where the group stood: x and y relative to the group's mean
// position, z as height above the ground under each object. Objects at x 10 and 30 have mean 20
// and are written as -10 and 10; PasteObjectsFromFileTo at x 100 puts them at 90 and 110.
void CWorld::CopyObjectsToFile(const WString& name) {
    if (name.empty() || mMoveObjects != 0 || mSelection.IsEmpty())
        return;
    Vector3 c;
    int n = 0;
    for (CWorldObject* o = mSelection.GetNext(nullptr); o; o = mSelection.GetNext(o), ++n)
        c += o->GetPosition();
    // The count cannot be zero, since an empty selection returned at the top.
    c /= float(n);
    c.z = 0.0f;
    MakeStampFolders();
    std::string text = "<OBJECTS>\n";
    for (CWorldObject* o = mSelection.GetNext(nullptr); o; o = mSelection.GetNext(o)) {
        const Vector3& p = o->GetPosition();
        WString id;
        // Names are free text; escaping keeps a quote or an angle bracket from ending the
        // attribute early.
        XmlDocument::appendEscaped(id, o->GetName().str(), XmlDocument::Escape::Attribute);
        // The buffer takes the numbers alone. The name is joined to the string outside it, so a
        // long name cannot use up its space.
        char line[160];
        std::snprintf(line, sizeof line, "\" x=\"%f\" y=\"%f\" z=\"%f\" rotation=\"%f\" />\n", double(p.x - c.x),
                      double(p.y - c.y), double(p.z - GroundHeightAt(p.x, p.y)), double(ObjectAngle(*o)));
        text += "\t<" + ToNarrowString(MakeUpperCopy(GetObjectTypeName(o->GetTypeId()))) + " id=\"" +
                ToNarrowString(id) + line;
    }
    text += "</OBJECTS>\n";
    // PasteObjectsFromFileTo builds its path by the same steps, so a name given to both commands
    // leads to the same file. Change them together.
    const String path(CFolderTable::Instance().MakePath(kFolderStamp, SanitizeFileName(name) + u".xml"));
    if (!WriteAssetFile(path, text.data(), text.size()))
        Log(Format(u"[CopyObjectsToFile] Can't open file \"%s\" in 'wt' mode\n", name.c_str()));
}

void CWorld::PasteObjectsFromFileTo(const WString& argument) {
    if (argument.empty())
        return;
    // The name ends at the first blank and so cannot contain one. "camp 100 250" splits into
    // "camp" and the target 100, 250.
    const size_t blank = argument.find(u' ');
    float tx = 0.0f, ty = 0.0f;
    if (blank == WString::npos || !ParseTwoNumbers(argument.substr(blank + 1), tx, ty)) {
        Log(u"[PasteObjectsFromFileTo] Parameters must be: <filename> <x> <y>\n");
        return;
    }
    const WString name = argument.substr(0, blank);
    mSelection.UpdateAll();
    // Emptied so that afterwards the selection holds just the pasted objects, which GroupSelection
    // then works on.
    mSelection.Clear();
    ConfigKey key(String(u"OBJECTS"));
    const String path(CFolderTable::Instance().MakePath(kFolderStamp, SanitizeFileName(name) + u".xml"));
    if (!key.load(path)) {
        Log(Format(u"[PasteObjectsFromFileTo] Can't load XML-file \"%s\": %s\n", name.c_str(),
                   key.getError().c_str()));
        return;
    }
    if (!key.select(String(u"OBJECTS"))) {
        Log(Format(u"[PasteObjectsFromFileTo] Corrupted XML-file \"%s\" (not \"OBJECTS\")\n", name.c_str()));
        return;
    }
    CResourceManager* rm = CResourceManager::Instance();
    const String simple(u"SIMPLEOBJECT");
    for (ConfigNode& child : key.root.children) {
        const String id = child.getAttributeOr(String(u"id"), String());
        if (id.IsEmpty())
            continue;
        // Elements with another tag, and names the resource manager cannot create, end up as null
        // and are logged and skipped; the rest of the file is still pasted.
        CWorldObject* o = child.name == simple && rm ? rm->CreateSimpleObject(id) : nullptr;
        if (!o) {
            Log(Format(u"[PasteObjectsFromFileTo] Can't create object \"%s\"\n", id.c_str()));
            continue;
        }
        const float x = child.getAttributeFloat(String(u"x"), 0.0f) + tx;
        const float y = child.getAttributeFloat(String(u"y"), 0.0f) + ty;
        // The stored z is a height above ground, so the ground is sampled at the new place, not
        // the old one. A missing attribute counts as zero.
        const float z = child.getAttributeFloat(String(u"z"), 0.0f) + GroundHeightAt(x, y);
        const float angle = child.getAttributeFloat(String(u"rotation"), 0.0f);
        // Tested before the object enters the selection or the world's list, so it can be
        // destroyed and deleted here without leaving a pointer behind.
        if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z) || !std::isfinite(angle)) {
            Log(Format(u"[PasteObjectsFromFileTo] Object \"%s\" has a place that is not a number\n", id.c_str()));
            o->Destroy();
            delete o;
            continue;
        }
        o->MoveTo(Vector3(x, y, z));
        // Degrees are wrapped into 0..360 before they become radians. The inner fmod keeps the
        // sign, so 360 is added and the remainder taken again: -90 becomes 270, and 370 becomes
        // 10.
        o->RotateTo(Quaternion::FromAxisAngle(Vector3::UnitZ,
                                              float(std::fmod(std::fmod(double(angle), 360.0) + 360.0, 360.0) *
                                                    0.017453292519943295)));
        o->UpdateTransform();
        mSelection.Add(o);
        mObjects.push_back(o);
    }
    mObjectsChanged = 1;
    GroupSelection(WString());
}

// ---- script globals and target images ----------------------------------------------------------

void CWorld::SaveScriptState(const WString& argument) {
    WString name = argument;
    TrimBlanks(name);
    // The default name applies after trimming, so an argument of blanks uses it as well.
    if (name.empty())
        name = u"lua_state.txt";
    if (!CheckPlainName(name, u"lua.savefile"))
        return;
    const UnitServiceHooks& units = UnitServices();
    // Without a dump hook the text stays empty, and an empty file is written.
    std::string text;
    // A refused dump (logged in LUA.log) keeps the earlier file whole.
    if (units.dumpScriptGlobals && !units.dumpScriptGlobals(text)) {
        Log(Format(u"[lua.savefile] The script's globals cannot be dumped; \"%s\" stays as it was\n", name.c_str()));
        return;
    }
    if (!WriteFileReplacing(String(name), text.data(), text.size()))
        Log(Format(u"[lua.savefile] Cannot write \"%s\"\n", name.c_str()));
}

// Each target is saved only if it exists, so the set of files depends on which targets have been
// created.
void CWorld::SaveTargetImages() {
    if (mShadowTarget && mShadowTarget->GetTexture())
        GfxSaveTextureToFile("s_depth.tga", D3DXIFF_TGA, mShadowTarget->GetTexture(), nullptr);
    if (mLitTexture)
        GfxSaveTextureToFile("s_lit.tga", D3DXIFF_TGA, mLitTexture, nullptr);
    if (mReflectionTexture)
        GfxSaveTextureToFile("s_refl.tga", D3DXIFF_TGA, mReflectionTexture, nullptr);
    const std::pair<const char*, GfxSurface*> surfaces[] = {{"s_bb.tga", mSavedBackBuffer},
                                                            {"s_rt0.tga", mScreenSurface},
                                                            {"s_rt1.tga", mQuarterSurfaceA},
                                                            {"s_rt2.tga", mQuarterSurfaceB}};
    for (const auto& [file, surface] : surfaces)
        if (surface)
            GfxSaveSurfaceToFile(file, D3DXIFF_TGA, surface, nullptr, nullptr);
}

void CWorld::SaveLightImage() {
    if (mLitTexture)
        GfxSaveTextureToFile("tl.png", D3DXIFF_PNG, mLitTexture, nullptr);
}
