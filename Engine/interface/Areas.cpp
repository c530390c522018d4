// The binary areas file and the editor manager's zone data. The file's
// layout and its reader are in ailib/AreasFile.h (docs/formats/areas.md).

#include <cmath>
#include <cstring>

#include "Engine/core/Assert.h"
#include "Engine/core/ByteOrder.h"
#include "Engine/core/Logger.h"
#include "Engine/core/Store.h"
#include "Engine/interface/EditorManager.h"
#include "Engine/interface/LevelFiles.h"
#include "Engine/math/LevelReach.h"
#include "Engine/terrain/TerrainManager.h"
#include "ailib/AreasFile.h"
#include "ailib/MineField.h"
#include "Engine/scene/LevelFileNames.h"

namespace {

// Bytes go out in little-endian order whatever the host uses. The explicit length of 4 keeps zero
// bytes, which a C string append would stop at.
void PutI32(std::string& out, int32_t v) {
    uint8_t b[4];
    StoreLE32(b, uint32_t(v));
    out.append(reinterpret_cast<const char*>(b), 4);
}

void PutF64(std::string& out, double v) {
    uint64_t bits;
    // Copying the bits avoids reading a double through an integer pointer, which the language does
    // not allow.
    std::memcpy(&bits, &v, 8);
    uint8_t b[8];
    StoreLE64(b, bits);
    out.append(reinterpret_cast<const char*>(b), 8);
}

// The count comes first, then x and y as doubles, so a triangle takes 4 + 3 * 16 = 52 bytes.
void PutPoints(std::string& out, const CPolygon& polygon) {
    PutI32(out, polygon.GetCount());
    for (const Point2d& p : polygon.GetPoints()) {
        PutF64(out, p.x);
        PutF64(out, p.y);
    }
}

}  // namespace

// Mine fields are not touched, so callers that want everything gone also clear mMineFields.
void CEditorManager::ClearZones() {
    // The zones editor's picked zone is one of these.
    if (mZonesEdit)
        mZonesEdit->ForgetZones();
    for (auto& list : mObjectContours)
        list.clear();
    mVehicleZones.clear();
    mSoldierZones.clear();
    mOpaqueZones.clear();
}

void CEditorManager::ResetZoneTrees(const Box3& box) {
    // Zones leave the trees before the trees are built anew.
    ClearZones();
    mMineFields.clear();
    for (CQuadTree& tree : mZoneTrees)
        tree.Reset(box, kZoneTreeDepth);
}

std::string CEditorManager::AreasBytes() const { return AreasBytes(mVehicleZones, mSoldierZones, mOpaqueZones, mMineFields); }

// All four counts lead, followed by the zones and then the mine fields. Nothing in a zone's bytes
// marks its kind; only the order vehicle, soldier, opaque tells them apart, so it must match
// ReadAreaLists. Four empty lists give 16 zero bytes.
std::string CEditorManager::AreasBytes(const ZoneList& vehicle, const ZoneList& soldier, const ZoneList& opaque,
                                       const MineFieldList& mines) {
    std::string out;
    PutI32(out, int32_t(vehicle.size()));
    PutI32(out, int32_t(soldier.size()));
    PutI32(out, int32_t(opaque.size()));
    PutI32(out, int32_t(mines.size()));
    for (const ZoneList* list : {&vehicle, &soldier, &opaque})
        for (const auto& zone : *list)
            PutPoints(out, *zone);
    for (const auto& mine : mines) {
        const std::string name = WideToUtf8(mine->mShell.mName);
        // The length counts UTF-8 bytes, not characters: three letters of two bytes each are
        // stored with length 6.
        PutI32(out, int32_t(name.size()));
        out += name;
        PutI32(out, mine->mCounter);
        // The side takes one byte and is held to 0 to 2, so a 5 is written as 0. The unsigned cast
        // turns a negative side into a large number, which becomes 0 too.
        out += char(uint32_t(mine->mSide) <= 2 ? mine->mSide : 0);
        PutPoints(out, *mine);
    }
    return out;
}

bool CEditorManager::SaveAreas(ALevelFileSink* sink) {
    const std::string out = AreasBytes();
    const WString& level = gLevelDescription().levelPath.str();
    // The zones are read from areas.editor when the level has one: both
    // files hold them, so neither keeps zones the other lost.
    if (mAreasEditorRead &&
        !WriteLevelFile(sink, LevelStorePath(level, LevelFileText(LevelFile::kAreasEditor)), out.data(), out.size()))
        return false;
    return WriteLevelFile(sink, LevelStorePath(level, LevelFileText(LevelFile::kAreas)), out.data(), out.size());
}

bool CEditorManager::loadZonesEditor() {
    const WString& levelPath = gLevelDescription().levelPath.str();
    MemFile file;
    // The editor's file is tried first, and the areas file is read only when that fails.
    if (!ReadAssetFile(String(LevelStorePath(levelPath, LevelFileText(LevelFile::kAreasEditor))), file) &&
        !ReadAssetFile(String(LevelStorePath(levelPath, LevelFileText(LevelFile::kAreas))), file)) {
        // With neither file, this call still empties the zones and fits the trees to the level,
        // though the result is false.
        LoadZones(nullptr, 0);
        return false;
    }
    return LoadZones(file.GetData(), file.GetSize());
}

// The trees get their bounds before any zone is read. Null data counts as success and leaves the
// level without zones.
bool CEditorManager::LoadZones(const uint8_t* data, size_t size) {
    ClearZones();
    Box3 box;
    CTerrainManager* terrain = CTerrainManager::Instance();
    if (terrain && terrain->IsLoaded()) {
        box = terrain->GetBounds();
    } else {
        const LevelDescription& d = gLevelDescription();
        // Without a loaded terrain the box comes from the level description: a size of 1000 and a
        // height of 200 give a box from the origin to (1000, 1000, 200).
        box = Box3(Vector3(0.0f, 0.0f, 0.0f), Vector3(d.sizeMetres, d.sizeMetres, d.maxHeight));
    }
    ResetZoneTrees(box);
    return data ? ReadAreas(data, size) : true;
}

// A trial read in the same order as ReadAreaLists that changes nothing in the manager. A reach,
// when given, is passed to the reader before the first read. The reason is written only on
// refusal, and only if the caller asked for it.
bool CEditorManager::AreasAreWhole(const uint8_t* data, size_t size, const LevelReach* reach, WString* why) {
    CAreasFileReader in(data, size);
    if (reach)
        in.SetReach(*reach);
    const auto refused = [&in, why] {
        if (why)
            *why = in.Why().empty() ? WString(u"is cut short or damaged") : in.Why();
        return false;
    };
    int32_t counts[CAreasFileReader::kCounts] = {};
    if (!in.ReadCounts(counts))
        return refused();
    CPolygon scratch;
    // The loop relies on the kind constants running from kVehicle to kOpaque without a gap.
    for (int k = CAreasFileReader::kVehicle; k <= CAreasFileReader::kOpaque; ++k)
        for (int32_t i = 0; i < counts[k]; ++i) {
            scratch.Clear();
            if (!in.ReadPoints(scratch))
                return refused();
        }
    WString name;
    int32_t mines = 0;
    uint8_t side = 0;
    for (int32_t i = 0; i < counts[CAreasFileReader::kMines]; ++i) {
        scratch.Clear();
        if (!in.ReadMineField(name, mines, side, scratch))
            return refused();
    }
    return true;
}

// Zones are appended as they are read, so after a failure the lists still hold those before the
// bad one, and the caller has to discard them. The shared ok flag stops the later lists once one
// read fails.
bool CEditorManager::ReadAreaLists(const uint8_t* data, size_t size, bool file, ZoneList& vehicle, ZoneList& soldier,
                                   ZoneList& opaque, MineFieldList& mines) {
    CAreasFileReader in(data, size);
    int32_t counts[CAreasFileReader::kCounts] = {};
    bool ok = in.ReadCounts(counts);
    auto readZones = [&](int32_t count, int32_t kind, ZoneList& list) {
        for (int32_t i = 0; ok && i < count; ++i) {
            auto zone = std::make_unique<CAreaPolygon>(kind, file);
            ok = in.ReadPoints(*zone);
            if (!ok)
                break;
            // Rebuild comes after the points are in, and a zone joins its list only once it is
            // complete.
            zone->Rebuild();
            list.push_back(std::move(zone));
        }
    };
    if (ok) readZones(counts[CAreasFileReader::kVehicle], kAreaVehicleBounding, vehicle);
    if (ok) readZones(counts[CAreasFileReader::kSoldier], kAreaSoldierBounding, soldier);
    if (ok) readZones(counts[CAreasFileReader::kOpaque], kAreaOpaque, opaque);
    for (int32_t i = 0; ok && i < counts[CAreasFileReader::kMines]; ++i) {
        // The field starts with an empty shell and a count of 0; the reader then fills in the
        // name, count and points.
        auto mine = std::make_unique<CMineField>(CShellInfo(), 0, file);
        uint8_t side = 0;
        ok = in.ReadMineField(mine->mShell.mName, mine->mCounter, side, *mine);
        if (!ok)
            break;
        mine->mSide = side;
        mine->Rebuild();
        mines.push_back(std::move(mine));
    }
    return ok;
}

// The result is all or nothing. If the third soldier zone is cut short, the vehicle zones and two
// soldier zones are already in the lists, so the failure path clears everything again.
bool CEditorManager::ReadAreas(const uint8_t* data, size_t size) {
    ClearZones();
    mMineFields.clear();
    if (!ReadAreaLists(data, size, true, mVehicleZones, mSoldierZones, mOpaqueZones, mMineFields)) {
        ENGINE_ASSERT(false, u"Failed to read binary file \"Areas\".");
        CLogger::Instance().Write(String(u"Failed to read binary file \"Areas\".\n"), kLogMain);
        ClearZones();
        mMineFields.clear();
        return false;
    }
    return true;
}

// Reads the data into local lists and writes them out again, leaving the manager's own zones
// alone. The output string is set only when the whole read succeeds.
bool CEditorManager::AreasWriteBack(const uint8_t* data, size_t size, std::string& written) {
    ZoneList vehicle, soldier, opaque;
    MineFieldList mines;
    if (!ReadAreaLists(data, size, false, vehicle, soldier, opaque, mines))
        return false;
    written = AreasBytes(vehicle, soldier, opaque, mines);
    return true;
}
