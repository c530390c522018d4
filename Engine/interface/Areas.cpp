// The binary areas file and the editor manager's zone data.
//
// Areas file, little-endian: int32 counts V, S, O, M; V vehicle-bounding, S
// soldier-bounding and O opaque zone records (int32 n, n points of two
// doubles); M mine-field records (int32 byte count k of the shell name's
// UTF-8 form, k bytes, int32 counter, uint8 side, int32 n, n points).

#include <cmath>
#include <cstring>

#include "Engine/core/Assert.h"
#include "Engine/core/ByteOrder.h"
#include "Engine/core/Logger.h"
#include "Engine/core/Store.h"
#include "Engine/interface/EditorManager.h"
#include "Engine/interface/LevelFiles.h"
#include "Engine/terrain/TerrainManager.h"
#include "ailib/MineField.h"

namespace {

void PutI32(std::string& out, int32_t v) {
    uint8_t b[4];
    StoreLE32(b, uint32_t(v));
    out.append(reinterpret_cast<const char*>(b), 4);
}

void PutF64(std::string& out, double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    uint8_t b[8];
    StoreLE64(b, bits);
    out.append(reinterpret_cast<const char*>(b), 8);
}

void PutPoints(std::string& out, const CPolygon& polygon) {
    PutI32(out, polygon.GetCount());
    for (const Point2d& p : polygon.GetPoints()) {
        PutF64(out, p.x);
        PutF64(out, p.y);
    }
}

// A reader over the file's bytes that never reads past them.
class Cursor {
public:
    Cursor(const uint8_t* data, size_t size) : mData(data), mSize(size) {}
    size_t Left() const { return mSize - mPos; }
    bool I32(int32_t& v) {
        if (Left() < 4)
            return false;
        v = int32_t(LoadLE32(mData + mPos));
        mPos += 4;
        return true;
    }
    bool U8(uint8_t& v) {
        if (Left() < 1)
            return false;
        v = mData[mPos++];
        return true;
    }
    bool Bytes(std::string& out, size_t n) {
        if (Left() < n)
            return false;
        out.assign(reinterpret_cast<const char*>(mData + mPos), n);
        mPos += n;
        return true;
    }
    // n points of two doubles into the polygon; the count is checked against
    // the bytes left before anything is allocated.
    bool Points(CPolygon& polygon) {
        int32_t n = 0;
        if (!I32(n) || n < 0 || size_t(n) > Left() / 16)
            return false;
        for (int32_t i = 0; i < n; ++i) {
            Point2d p;
            uint64_t x = LoadLE64(mData + mPos), y = LoadLE64(mData + mPos + 8);
            std::memcpy(&p.x, &x, 8);
            std::memcpy(&p.y, &y, 8);
            mPos += 16;
            polygon.AddPoint(p);
        }
        return true;
    }

private:
    const uint8_t* mData;
    size_t mSize;
    size_t mPos = 0;
};

}  // namespace

void CEditorManager::ClearZones() {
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

std::string CEditorManager::AreasBytes() const {
    std::string out;
    PutI32(out, int32_t(mVehicleZones.size()));
    PutI32(out, int32_t(mSoldierZones.size()));
    PutI32(out, int32_t(mOpaqueZones.size()));
    PutI32(out, int32_t(mMineFields.size()));
    for (const auto* list : {&mVehicleZones, &mSoldierZones, &mOpaqueZones})
        for (const auto& zone : *list)
            PutPoints(out, *zone);
    for (const auto& mine : mMineFields) {
        const std::string name = WideToUtf8(mine->mShell.mName);
        PutI32(out, int32_t(name.size()));
        out += name;
        PutI32(out, mine->mCounter);
        out += char(mine->mSide <= 2 ? mine->mSide : 0);
        PutPoints(out, *mine);
    }
    return out;
}

bool CEditorManager::SaveAreas(ALevelFileSink* sink) {
    const std::string out = AreasBytes();
    const WString path = LevelTerrainPath(gLevelDescription().levelPath.str(), u"Areas");
    return WriteLevelFile(sink, path, out.data(), out.size());
}

bool CEditorManager::loadZonesEditor() {
    const WString& levelPath = gLevelDescription().levelPath.str();
    MemFile file;
    if (!ReadAssetFile(String(LevelTerrainPath(levelPath, u"areas.editor")), file) &&
        !ReadAssetFile(String(LevelTerrainPath(levelPath, u"areas")), file)) {
        LoadZones(nullptr, 0);
        return false;
    }
    return LoadZones(file.GetData(), file.GetSize());
}

bool CEditorManager::LoadZones(const uint8_t* data, size_t size) {
    ClearZones();
    Box3 box;
    CTerrainManager* terrain = CTerrainManager::Instance();
    if (terrain && terrain->IsLoaded()) {
        box = terrain->GetBounds();
    } else {
        const LevelDescription& d = gLevelDescription();
        box = Box3(Vector3(0.0f, 0.0f, 0.0f), Vector3(d.sizeMetres, d.sizeMetres, d.maxHeight));
    }
    ResetZoneTrees(box);
    return data ? ReadAreas(data, size) : true;
}

bool CEditorManager::AreasAreWhole(const uint8_t* data, size_t size) {
    Cursor in(data, size);
    int32_t counts[4] = {};
    for (int32_t& c : counts)
        if (!in.I32(c) || c < 0)
            return false;
    CPolygon scratch;
    for (int k = 0; k < 3; ++k)
        for (int32_t i = 0; i < counts[k]; ++i) {
            scratch.Clear();
            if (!in.Points(scratch))
                return false;
        }
    for (int32_t i = 0; i < counts[3]; ++i) {
        int32_t nameBytes = 0, counter = 0;
        uint8_t side = 0;
        std::string name;
        scratch.Clear();
        if (!in.I32(nameBytes) || nameBytes < 0 || !in.Bytes(name, size_t(nameBytes)) || !in.I32(counter) ||
            !in.U8(side) || !in.Points(scratch))
            return false;
    }
    return true;
}

bool CEditorManager::ReadAreas(const uint8_t* data, size_t size) {
    ClearZones();
    mMineFields.clear();
    Cursor in(data, size);
    int32_t counts[4] = {};
    bool ok = true;
    for (int32_t& c : counts)
        ok = ok && in.I32(c) && c >= 0;
    auto readZones = [&](int32_t count, int32_t kind, std::vector<std::unique_ptr<CAreaPolygon>>& list) {
        for (int32_t i = 0; ok && i < count; ++i) {
            auto zone = std::make_unique<CAreaPolygon>(kind, true);
            ok = in.Points(*zone);
            if (!ok)
                break;
            zone->Rebuild();
            list.push_back(std::move(zone));
        }
    };
    if (ok) readZones(counts[0], kAreaVehicleBounding, mVehicleZones);
    if (ok) readZones(counts[1], kAreaSoldierBounding, mSoldierZones);
    if (ok) readZones(counts[2], kAreaOpaque, mOpaqueZones);
    for (int32_t i = 0; ok && i < counts[3]; ++i) {
        int32_t nameBytes = 0;
        std::string name;
        auto mine = std::make_unique<CMineField>(true);
        ok = in.I32(nameBytes) && nameBytes >= 0 && in.Bytes(name, size_t(nameBytes)) && in.I32(mine->mCounter) &&
             in.U8(mine->mSide) && in.Points(*mine);
        if (!ok)
            break;
        mine->mShell.mName = Utf8ToWide(name);
        mine->Rebuild();
        mMineFields.push_back(std::move(mine));
    }
    if (!ok) {
        ENGINE_ASSERT(false, u"Failed to read binary file \"Areas\".");
        CLogger::Instance().Write(String(u"Failed to read binary file \"Areas\".\n"), kLogMain);
        ClearZones();
        mMineFields.clear();
        return false;
    }
    return true;
}
