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

namespace {

bool PutWord(AFile& file, uint32_t v) {
    uint8_t b[4];
    StoreLE32(b, v);
    return file.Write(b, 4) == 4;
}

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

bool WriteMemFile(ALevelFileSink* sink, const WString& path, MemFile& mem) {
    return WriteLevelFile(sink, path, mem.GetData(), mem.GetSize());
}

}  // namespace

std::string EmptyObjectsFile(bool newFormat) {
    MemFile mem;
    mem.Open(String(u"objects"), kFileReadWrite);
    const uint8_t block[CWorld::kStateBlockBytes] = {};
    if (newFormat) {
        PutWord(mem, kObjectsMagicNew);
        PutWord(mem, 1);
        PutWord(mem, kStateTag);
        mem.Write(block, sizeof block);
        PutWord(mem, kObjectsTagNew);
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
        PutWord(mem, 0);
        PutWord(mem, 0);
    }
    return std::string(reinterpret_cast<const char*>(mem.GetData()), mem.GetSize());
}

HRESULT CEditorManager::saveObjectsAndUnits(const WString& fileName, ALevelFileSink* sink) {
    MemFile mem;
    if (!mem.Open(String(fileName), kFileReadWrite))
        return E_FAIL;
    bool ok;
    if (mNewFormat)
        ok = PutWord(mem, kObjectsMagicNew) && PutWord(mem, 1) && PutWord(mem, kStateTag) && PutStateBlock(mem) &&
             PutWord(mem, kObjectsTagNew);
    else
        ok = PutWord(mem, kTagSUST) && PutWord(mem, 5) && PutWord(mem, kStateTag) && PutStateBlock(mem) &&
             PutWord(mem, kTagOBJS);
    ok = ok && PutWord(mem, uint32_t(mObjects.size()));
    // Both formats keep each object's damage state and area flags (records
    // are sized, so readers of the shorter form read these too): saved with
    // the new format's flag they were lost at every save.
    const HRESULT hr = ok ? mObjectFactory.SaveObjects(mem, mObjects, 0) : E_FAIL;
    if (hr < 0)
        return hr;
    if (!mNewFormat) {
        if (!PutWord(mem, kTagUNTS) || !PutWord(mem, uint32_t(mUnits.size())) || !PutWord(mem, uint32_t(mSquads.size())))
            return E_FAIL;
        mObjectFactory.SaveUnits(mem, mUnits, mSquads);
    }
    const WString path = LevelTerrainPath(gLevelDescription().levelPath.str(), fileName);
    return WriteMemFile(sink, path, mem) ? hr : E_FAIL;
}

HRESULT CEditorManager::saveUnits(const WString& fileName, ALevelFileSink* sink) {
    MemFile mem;
    if (!mem.Open(String(fileName), kFileReadWrite))
        return E_FAIL;
    if (!PutWord(mem, kTagSUST) || !PutWord(mem, 5) || !PutWord(mem, kTagUNTS) ||
        !PutWord(mem, uint32_t(mUnits.size())) || !PutWord(mem, uint32_t(mSquads.size())))
        return E_FAIL;
    const HRESULT hr = mObjectFactory.SaveUnits(mem, mUnits, mSquads);
    if (hr < 0)
        return hr;
    const WString path = LevelTerrainPath(gLevelDescription().levelPath.str(), fileName);
    return WriteMemFile(sink, path, mem) ? hr : E_FAIL;
}

HRESULT CEditorManager::LoadObjectList(AFile& file) {
    for (CWorldObject* o : mObjects) {
        mObjectSelection.Remove(o);
        if (CEditSelection* group = FindGroupOfObject(o))
            group->Remove(o);
        o->Destroy();
        delete o;
    }
    mObjects.clear();
    return mObjectFactory.LoadObjects(file, mObjects);
}

HRESULT CEditorManager::LoadUnitChunks(AFile& file) {
    ClearUnits();
    return mObjectFactory.LoadUnits(file, mUnits, mSquads);
}

void CEditorManager::ClearUnits() {
    mUnitSelection.Clear();
    for (CEditorUnit* u : mUnits)
        delete u;
    for (CEditorSquad* s : mSquads)
        delete s;
    mUnits.clear();
    mSquads.clear();
}

// The chunk readers take many small reads and positions: the file is read
// whole into memory first.
HRESULT CEditorManager::LoadUnitsFile() {
    MemFile file;
    if (!ReadAssetFile(String(LevelTerrainPath(gLevelDescription().levelPath.str(), u"units")), file))
        return E_FAIL;
    return ReadUnitsFrom(file);
}

HRESULT CEditorManager::ReadUnitsFrom(AFile& file) {
    uint32_t w[5];
    for (uint32_t& v : w)
        if (!GetWord(file, v))
            return E_FAIL;
    if (w[0] != kTagSUST || w[1] != 5 || w[2] != kTagUNTS)
        return E_FAIL;
    return LoadUnitChunks(file);
}

HRESULT CEditorManager::ReadObjectsFile(CEngineListener* listener) {
    MemFile objects;
    if (!ReadAssetFile(String(LevelTerrainPath(gLevelDescription().levelPath.str(), u"objects")), objects))
        return E_FAIL;
    return ReadObjectsFrom(objects, listener);
}

HRESULT CEditorManager::ReadObjectsFrom(AFile& objects, CEngineListener* listener) {
    AFile* file = &objects;
    uint32_t head[3];
    for (uint32_t& v : head)
        if (!GetWord(*file, v))
            return E_FAIL;
    const bool newFormat = head[0] == kObjectsMagicNew && head[1] == 1 && head[2] == kStateTag;
    const bool oldFormat = head[0] == kTagSUST && head[1] == 5 && head[2] == kStateTag;
    if (!newFormat && !oldFormat)
        return E_FAIL;
    // The world state block: two boxes, the clock's record, a vector and a
    // rotation. The editor only steps over it.
    uint8_t skip[24];
    CWorldClock clock(1941, 6, 22, 10, 0, 0.0f);
    if (file->Read(skip, 24) != 24 || file->Read(skip, 24) != 24 || clock.Read(*file) < 0 ||
        file->Read(skip, 12) != 12 || file->Read(skip, 16) != 16)
        return E_FAIL;
    if (CMapManager* map = CMapManager::Instance())
        map->updateObjects();

    uint32_t tag = 0, count = 0;
    if (newFormat) {
        mNewFormat = 1;
        if (!GetWord(*file, tag) || tag != kObjectsTagNew || !GetWord(*file, count))
            return E_FAIL;
        const HRESULT hr = LoadObjectList(*file);
        if (hr < 0)
            return hr;
        // A level without a units file has no units: the lists never keep
        // the level edited before.
        if (LoadUnitsFile() < 0)
            ClearUnits();
        if (listener)
            listener->StepProgress(55, 100);
        return S_OK;
    }
    if (!GetWord(*file, tag) || tag != kTagOBJS)
        return E_FAIL;
    mNewFormat = 0;
    if (!GetWord(*file, count))
        return E_FAIL;
    const HRESULT hr = LoadObjectList(*file);
    if (hr < 0)
        return hr;
    if (listener)
        listener->StepProgress(55, 100);
    uint32_t units = 0, squads = 0;
    if (!GetWord(*file, tag) || tag != kTagUNTS || !GetWord(*file, units) || !GetWord(*file, squads))
        return E_FAIL;
    // A new level's file ends after the two counts: no units, no squads.
    if (file->Tell() >= file->GetSize()) {
        ClearUnits();
        return S_OK;
    }
    const HRESULT unitsResult = LoadUnitChunks(*file);
    return unitsResult < 0 ? unitsResult : S_OK;
}
