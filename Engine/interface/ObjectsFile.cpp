// The level's objects file and units file.
//
// Objects file, new format: u32 0x40B0CFC7, u32 1, u32 0x4C6EE17E, the 104-
// byte world state block, u32 0xAE1EA6EF, i32 object count, object chunk.
// Old format: "SUST", u32 5, u32 0x4C6EE17E, the block, "OBJS", i32 count,
// object chunk, "UNTS", i32 unit count, i32 squad count, unit chunks.
// Units file: "SUST", u32 5, "UNTS", i32 unit count, i32 squad count, unit
// chunks. The counts are written and not used by the readers.

#include <memory>

#include "Engine/core/ByteOrder.h"
#include "Engine/core/Logger.h"
#include "Engine/core/Store.h"
#include "Engine/interface/EditorManager.h"
#include "Engine/interface/LevelFiles.h"
#include "Engine/scene/sky/WorldClock.h"
#include "Engine/world/MapManager.h"
#include "Engine/world/World.h"
#include "Engine/objects/SimpleObject.h"
#include "Engine/scene/LevelFileNames.h"

namespace {

// Stores the value low byte first whatever the host's byte order, so 5 goes out as 05 00 00 00. A
// short write gives false, which lets callers chain fields with && and stop at the first one that
// fails.
bool PutWord(AFile& file, uint32_t v) {
    uint8_t b[4];
    StoreLE32(b, v);
    return file.Write(b, 4) == 4;
}

// On a short read v keeps its old value, so the result has to be tested before v is used; the
// readers below do this with || chains that test the word right after reading it.
bool GetWord(AFile& file, uint32_t& v) {
    uint8_t b[4];
    if (file.Read(b, 4) != 4)
        return false;
    v = LoadLE32(b);
    return true;
}

// The world's state block, or a block of zeros without a world.
bool PutStateBlock(AFile& file) {
    if (CWorld* world = CWorld::Instance())
        return world->SaveState(file) >= 0;
    const uint8_t zeros[CWorld::kStateBlockBytes] = {};
    return file.Write(zeros, sizeof zeros) == int32_t(sizeof zeros);
}

}  // namespace

// Builds the bytes in memory for a level with no objects and a zeroed state block. With the
// 104-byte block the new format comes to 128 bytes and the old one to 140. The word order must
// match what ParseObjectsFile reads back.
std::string EmptyObjectsFile(bool newFormat) {
    MemFile mem;
    mem.Open(String(LevelFileLeaf(LevelFile::kObjects)), kFileReadWrite);
    const uint8_t block[CWorld::kStateBlockBytes] = {};
    if (newFormat) {
        PutWord(mem, kObjectsMagicNew);
        PutWord(mem, 1);
        PutWord(mem, kStateTag);
        mem.Write(block, sizeof block);
        PutWord(mem, kObjectsTagNew);
        // This zero is the object count; the next one is the first word of the object chunk, where
        // LoadObjects starts reading.
        PutWord(mem, 0);
        PutWord(mem, 0);
    } else {
        PutWord(mem, kTagSUST);
        PutWord(mem, 5);
        PutWord(mem, kStateTag);
        mem.Write(block, sizeof block);
        PutWord(mem, kTagOBJS);
        PutWord(mem, 0);
        PutWord(mem, 0);
        PutWord(mem, kTagUNTS);
        // The unit and squad counts, with no chunk behind them. ParseObjectsFile finds the end of
        // the file here and takes it as no units.
        PutWord(mem, 0);
        PutWord(mem, 0);
    }
    // The length is passed because the content is full of zero bytes; a string built from the
    // pointer alone would end at the first one.
    return std::string(reinterpret_cast<const char*>(mem.GetData()), mem.GetSize());
}

// ObjectsFileBytes takes the block as a bare pointer and copies kStateBlockBytes from it, so the
// array must be exactly that long.
static_assert(std::tuple_size_v<decltype(CLevelContents::stateBlock)> == CWorld::kStateBlockBytes);

// Assembles the whole objects file in memory, so a failure here has written nothing to the level.
// stateBlock must point at kStateBlockBytes readable bytes; units and squads are used for the old
// format alone. Use out only when the result is not negative: when SaveUnits fails, out has still
// been filled with what was written so far.
HRESULT CEditorManager::ObjectsFileBytes(bool newFormat, const uint8_t* stateBlock,
                                         const std::vector<CWorldObject*>& objects, const std::vector<CEditorUnit*>& units,
                                         const std::vector<CEditorSquad*>& squads, std::string& out) const {
    MemFile mem;
    if (!mem.Open(String(LevelFileLeaf(LevelFile::kObjects)), kFileReadWrite))
        return E_FAIL;
    bool ok;
    if (newFormat)
        ok = PutWord(mem, kObjectsMagicNew) && PutWord(mem, 1) && PutWord(mem, kStateTag);
    else
        ok = PutWord(mem, kTagSUST) && PutWord(mem, 5) && PutWord(mem, kStateTag);
    // Once one write has failed, ok stays false and the && chain skips the rest, so SaveObjects is
    // not run on a broken header.
    ok = ok && mem.Write(stateBlock, CWorld::kStateBlockBytes) == int32_t(CWorld::kStateBlockBytes) &&
         PutWord(mem, newFormat ? kObjectsTagNew : kTagOBJS) && PutWord(mem, uint32_t(objects.size()));
    // Both formats keep each object's damage state and area flags (records
    // are sized, so readers of the shorter form read these too): saved with
    // the new format's flag they were lost at every save.
    HRESULT hr = ok ? mObjectFactory.SaveObjects(mem, objects, 0) : E_FAIL;
    if (hr < 0)
        return hr;
    // The old format carries its units in this same file; for the new one they go into a file of
    // their own, built by UnitsFileBytes.
    if (!newFormat) {
        if (!PutWord(mem, kTagUNTS) || !PutWord(mem, uint32_t(units.size())) || !PutWord(mem, uint32_t(squads.size())))
            return E_FAIL;
        hr = mObjectFactory.SaveUnits(mem, units, squads);
    }
    out.assign(reinterpret_cast<const char*>(mem.GetData()), mem.GetSize());
    return hr;
}

// Five header words, 20 bytes, then the unit chunks. ParseUnitsFile reads the same five words
// before it hands the file to LoadUnits.
HRESULT CEditorManager::UnitsFileBytes(const std::vector<CEditorUnit*>& units, const std::vector<CEditorSquad*>& squads,
                                       std::string& out) const {
    MemFile mem;
    if (!mem.Open(String(LevelFileLeaf(LevelFile::kUnits)), kFileReadWrite))
        return E_FAIL;
    if (!PutWord(mem, kTagSUST) || !PutWord(mem, 5) || !PutWord(mem, kTagUNTS) || !PutWord(mem, uint32_t(units.size())) ||
        !PutWord(mem, uint32_t(squads.size())))
        return E_FAIL;
    const HRESULT hr = mObjectFactory.SaveUnits(mem, units, squads);
    out.assign(reinterpret_cast<const char*>(mem.GetData()), mem.GetSize());
    return hr;
}

// Writes one file, in the format mNewFormat selects. Units are included just for the old format,
// so a new-format level also needs saveUnits.
HRESULT CEditorManager::saveObjectsAndUnits(const WString& fileName, ALevelFileSink* sink) {
    MemFile block;
    block.Open(String(u"state"), kFileReadWrite);
    // The size is checked because ObjectsFileBytes copies a fixed number of bytes from this
    // buffer: a shorter block would be read past its end, a longer one cut off.
    if (!PutStateBlock(block) || block.GetSize() != CWorld::kStateBlockBytes)
        return E_FAIL;
    std::string out;
    const HRESULT hr = ObjectsFileBytes(mNewFormat != 0, block.GetData(), mObjects, mUnits, mSquads, out);
    if (hr < 0)
        return hr;
    const WString path = LevelTerrainPath(gLevelDescription().levelPath.str(), fileName);
    return WriteLevelFile(sink, path, out.data(), out.size()) ? hr : E_FAIL;
}

HRESULT CEditorManager::saveUnits(const WString& fileName, ALevelFileSink* sink) {
    std::string out;
    const HRESULT hr = UnitsFileBytes(mUnits, mSquads, out);
    if (hr < 0)
        return hr;
    const WString path = LevelTerrainPath(gLevelDescription().levelPath.str(), fileName);
    return WriteLevelFile(sink, path, out.data(), out.size()) ? hr : E_FAIL;
}

// ---- reading ------------------------------------------------------------------------------------

CLevelContents::~CLevelContents() {
    // Frees whatever the lists still own: the part read before a failed parse, or nothing once the
    // lists have been swapped with empty ones.
    for (CEditorSquad* s : squads)
        delete s;
    for (CEditorUnit* u : units)
        delete u;
    for (CWorldObject* o : objects) {
        o->Destroy();
        delete o;
    }
}

namespace {

void LogRefused(const char16_t* what, uint32_t dropped) {
    CLogger::Instance().Write(
        String(Format(u"[Editor::loadLevelForEditing] The %s hold %u records that do not load: refused\n", what,
                      dropped)),
        kLogMain);
}

}  // namespace

// Reads strictly in file order from the current position and changes nothing in the editor: all
// results go to out. After a failure out may be partly filled, and its destructor frees that part.
HRESULT CEditorManager::ParseObjectsFile(AFile& file, CLevelContents& out) const {
    uint32_t head[3];
    for (uint32_t& v : head)
        if (!GetWord(file, v))
            return E_FAIL;
    // All three words must agree with one format; a new-format magic followed by version 5, for
    // example, is refused.
    const bool newFormat = head[0] == kObjectsMagicNew && head[1] == 1 && head[2] == kStateTag;
    const bool oldFormat = head[0] == kTagSUST && head[1] == 5 && head[2] == kStateTag;
    if (!newFormat && !oldFormat)
        return E_FAIL;
    // The world state block: two boxes, the clock's record, a vector and a
    // rotation. The editor only steps over it.
    const uint32_t blockStart = file.Tell();
    // This pass only measures the block. The fixed parts take 24 + 24 + 12 + 16 = 76 bytes, so in
    // a block of 104 the clock's record must take 28; any other length is refused before the tag
    // behind it is misread.
    uint8_t skip[24];
    CWorldClock clock(1941, 6, 22, 10, 0, 0.0f);
    if (file.Read(skip, 24) != 24 || file.Read(skip, 24) != 24 || clock.Read(file) < 0 || file.Read(skip, 12) != 12 ||
        file.Read(skip, 16) != 16 || file.Tell() - blockStart != out.stateBlock.size())
        return E_FAIL;
    // The measuring pass has moved past the block, so go back and keep it as raw bytes.
    file.Seek(int32_t(blockStart), kSeekSet);
    if (file.Read(out.stateBlock.data(), uint32_t(out.stateBlock.size())) != out.stateBlock.size())
        return E_FAIL;
    uint32_t tag = 0, count = 0, dropped = 0;
    out.newFormat = newFormat ? 1 : 0;
    if (!GetWord(file, tag) || tag != (newFormat ? kObjectsTagNew : kTagOBJS) || !GetWord(file, count))
        return E_FAIL;
    HRESULT hr = mObjectFactory.LoadObjects(file, out.objects, &dropped);
    if (hr < 0)
        return hr;
    // A load that succeeds but drops records is still refused: a later save writes the lists in
    // memory, so the dropped records would be lost from the file.
    if (dropped) {
        LogRefused(LevelFileLeaf(LevelFile::kObjects), dropped);
        return E_FAIL;
    }
    if (newFormat)
        return S_OK;
    uint32_t units = 0, squads = 0;
    if (!GetWord(file, tag) || tag != kTagUNTS || !GetWord(file, units) || !GetWord(file, squads))
        return E_FAIL;
    // A new level's file ends after the two counts: no units, no squads.
    if (file.Tell() >= file.GetSize()) {
        out.noUnitChunks = true;
        return S_OK;
    }
    hr = mObjectFactory.LoadUnits(file, out.units, out.squads, &dropped);
    if (hr >= 0 && dropped) {
        LogRefused(LevelFileLeaf(LevelFile::kUnits), dropped);
        return E_FAIL;
    }
    return hr < 0 ? hr : S_OK;
}

// The last two words are the unit and squad counts; they are read just to reach the chunks and are
// not compared with what loads.
HRESULT CEditorManager::ParseUnitsFile(AFile& file, CLevelContents& out) const {
    uint32_t w[5];
    for (uint32_t& v : w)
        if (!GetWord(file, v))
            return E_FAIL;
    if (w[0] != kTagSUST || w[1] != 5 || w[2] != kTagUNTS)
        return E_FAIL;
    uint32_t dropped = 0;
    const HRESULT hr = mObjectFactory.LoadUnits(file, out.units, out.squads, &dropped);
    if (hr >= 0 && dropped) {
        LogRefused(LevelFileLeaf(LevelFile::kUnits), dropped);
        return E_FAIL;
    }
    return hr < 0 ? hr : S_OK;
}

// The chunk readers take many small reads and positions: each file is read
// whole into memory first.
HRESULT CEditorManager::ReadLevelContents(const WString& levelPath, CLevelContents& out, WString& failed) const {
    // failed is set before each file is tried, so on an error it names the file at fault. It holds
    // a path after success too, so look at it only when the result is negative.
    failed = LevelStorePath(levelPath, LevelFileText(LevelFile::kObjects));
    MemFile objects;
    if (!ReadAssetFile(String(failed), objects)) {
        CLogger::Instance().Write(String(Format(u"[Editor::loadLevelForEditing] No objects file \"%s\"\n", failed.c_str())),
                                  kLogMain);
        return E_FAIL;
    }
    HRESULT hr = ParseObjectsFile(objects, out);
    // An old-format file has already delivered its units, so a separate units file is not looked
    // for.
    if (hr < 0 || !out.newFormat)
        return hr;
    // A new-format level without a units file has no units; one with a
    // damaged units file is refused.
    failed = LevelStorePath(levelPath, LevelFileText(LevelFile::kUnits));
    MemFile units;
    if (!ReadAssetFile(String(failed), units))
        return S_OK;
    return ParseUnitsFile(units, out);
}

// Replaces the edited level with contents that have been read in full; there is no way back from
// here, so every check must come first. Each old object leaves the selection and its group before
// it is deleted, so neither keeps a pointer to it.
void CEditorManager::AdoptContents(CLevelContents& in) {
    for (CWorldObject* o : mObjects) {
        mObjectSelection.Remove(o);
        if (CEditSelection* group = FindGroupOfObject(o))
            group->Remove(o);
        o->Destroy();
        delete o;
    }
    // The lists must be empty before the swaps. Otherwise in would receive the pointers deleted
    // above and its destructor would delete them again.
    mObjects.clear();
    ClearUnits();
    mObjects.swap(in.objects);
    mUnits.swap(in.units);
    mSquads.swap(in.squads);
    NumberRepeatedUnitNames();
    MakeScriptNames();
    mNewFormat = in.newFormat;
    // Read before the old level was let go: their zones join the lists and
    // trees this level has now.
    auto relend = [](CWorldObject* o) {
        // The type is tested before the cast, and null is let through for a unit that has no
        // object.
        if (o && (o->GetTypeId() == kObjectSimple || o->GetTypeId() == kObjectGaia))
            static_cast<CSimpleObject*>(o)->RelendAreas();
    };
    for (CWorldObject* o : mObjects)
        relend(o);
    for (CEditorUnit* u : mUnits)
        relend(u->GetObject());
    for (CEditorSquad* s : mSquads)
        for (CWorldObject* m : s->GetMembers())
            relend(m);
    if (CMapManager* map = CMapManager::Instance())
        map->updateObjects();
}

void CEditorManager::ClearUnits() {
    // The selection is emptied while the units still exist, so it is not left pointing at deleted
    // ones.
    mUnitSelection.Clear();
    for (CEditorUnit* u : mUnits)
        delete u;
    for (CEditorSquad* s : mSquads)
        delete s;
    mUnits.clear();
    mSquads.clear();
}

HRESULT CEditorManager::ReadObjectsFile(CEngineListener* listener) {
    // Everything is read into a local first. If reading fails, the level being edited stays as it
    // was and the local's destructor frees what was loaded.
    CLevelContents contents;
    WString failed;
    const HRESULT hr = ReadLevelContents(gLevelDescription().levelPath.str(), contents, failed);
    if (hr < 0)
        return hr;
    AdoptContents(contents);
    if (listener)
        listener->StepProgress(55, 100);
    return S_OK;
}

HRESULT CEditorManager::ReadObjectsFrom(AFile& file, CEngineListener* listener) {
    CLevelContents contents;
    HRESULT hr = ParseObjectsFile(file, contents);
    // The objects come from the given file, but a new-format level's units come from the current
    // level's own path. As in ReadLevelContents, a missing units file means no units and a damaged
    // one fails the read.
    if (hr >= 0 && contents.newFormat) {
        MemFile units;
        if (ReadAssetFile(String(LevelStorePath(gLevelDescription().levelPath.str(), LevelFileText(LevelFile::kUnits))), units))
            hr = ParseUnitsFile(units, contents);
    }
    if (hr < 0)
        return hr;
    AdoptContents(contents);
    if (listener)
        listener->StepProgress(55, 100);
    return S_OK;
}

// Replaces units and squads alone; the objects and mNewFormat stay. The file is parsed before
// ClearUnits, so a bad one costs the level nothing.
HRESULT CEditorManager::ReadUnitsFrom(AFile& file) {
    CLevelContents contents;
    const HRESULT hr = ParseUnitsFile(file, contents);
    if (hr < 0)
        return hr;
    ClearUnits();
    mUnits.swap(contents.units);
    mSquads.swap(contents.squads);
    NumberRepeatedUnitNames();
    MakeScriptNames();
    return S_OK;
}
