#include "ailib/StrategicPoint.h"

#include <limits>

#include "ailib/MarkerServices.h"
#include "Engine/core/Config.h"
#include "Engine/core/File.h"
#include "Engine/core/Logger.h"
#include "Engine/core/Store.h"

// ---- CStrategicPoint --------------------------------------------------------------------------

CStrategicPoint::CStrategicPoint() = default;

CStrategicPoint::CStrategicPoint(const WString& name, const Point2d& position, const CPolygon& outline,
                                 const WString& objectId, const WString& screenShot, int32_t visible, double food,
                                 double ammo, double fuel)
    : mName(name),
      mFood(food),
      mAmmo(ammo),
      mFuel(fuel),
      mPosition(position),
      mObjectId(objectId),
      mScreenShot(screenShot),
      mOutline(outline),
      mVisible(visible) {}

CStrategicPoint::~CStrategicPoint() = default;

int CStrategicPoint::Save(CSaveBuffer* b) {
    return b->Write1(uint8_t(kVersion)) && b->Write4(mIndex) && b->WriteString(mName) && b->Write4(mOwner) &&
           b->Write8(mFood) && b->Write8(mAmmo) && b->Write8(mFuel) && b->WritePoint2d(mPosition) &&
           b->WriteString(mObjectId) && b->WriteString(mScreenShot) && mOutline.Save(b) && b->Write4(mVisible) &&
           b->WriteString(mDisplayName);
}

int CStrategicPoint::Load(CSaveBuffer* b) {
    CStrategicPoint p;
    int8_t version = 0;
    if (!b->Read1(version) || version > kVersion || !b->Read4(p.mIndex) || !b->ReadString(p.mName) ||
        !b->Read4(p.mOwner) || !b->Read8(p.mFood) || !b->Read8(p.mAmmo) || !b->Read8(p.mFuel) ||
        !b->ReadPoint2d(p.mPosition) || !b->ReadString(p.mObjectId) || !b->ReadString(p.mScreenShot) ||
        !p.mOutline.Load(b) || !b->Read4(p.mVisible) || !b->ReadString(p.mDisplayName)) {
        return 0;
    }
    *this = std::move(p);
    return 1;
}

double CStrategicPoint::Take(double& stock, double amount) {
    if (stock > amount) {
        // Tested before the subtraction: a stock falling from above 1000 to
        // below it raises nothing on that call.
        if (stock < kLowStock) AddMapMarkerAtPoint(kMarkerSPLowResources, mPosition);
        stock -= amount;
        return amount;
    }
    const double left = stock;
    stock = 0.0;
    AddMapMarkerAtPoint(kMarkerLowResources, mPosition);
    return left;
}

double CStrategicPoint::TakeFood(double amount) { return Take(mFood, amount); }
double CStrategicPoint::TakeAmmo(double amount) { return Take(mAmmo, amount); }
double CStrategicPoint::TakeFuel(double amount) { return Take(mFuel, amount); }

// ---- CBonusPoint ------------------------------------------------------------------------------

CBonusPoint::CBonusPoint() = default;

CBonusPoint::CBonusPoint(const WString& name, const WString& objectId, const WString& screenShot,
                         const Point2d& position, int32_t visible, const WString& bonusTextId)
    : mName(name),
      mPosition(position),
      mObjectId(objectId),
      mScreenShot(screenShot),
      mVisible(visible),
      mBonusTextId(bonusTextId) {}

CBonusPoint::~CBonusPoint() = default;

int CBonusPoint::Save(CSaveBuffer* b) {
    return b->Write1(kVersion) && b->Write4(mIndex) && b->WriteString(mName) && b->Write4(mOwner) &&
           b->WritePoint2d(mPosition) && b->WriteString(mObjectId) && b->WriteString(mScreenShot) &&
           b->Write4(mVisible) && b->WriteString(mBonusTextId) && b->WriteString(mDisplayName);
}

int CBonusPoint::Load(CSaveBuffer* b) {
    CBonusPoint p;
    uint8_t version = 0;
    if (!b->Read1(version) || version > kVersion || !b->Read4(p.mIndex) || !b->ReadString(p.mName) ||
        !b->Read4(p.mOwner) || !b->ReadPoint2d(p.mPosition) || !b->ReadString(p.mObjectId) ||
        !b->ReadString(p.mScreenShot) || !b->Read4(p.mVisible) || !b->ReadString(p.mBonusTextId) ||
        !b->ReadString(p.mDisplayName)) {
        return 0;
    }
    *this = std::move(p);
    return 1;
}

// ---- CStrategicPointSet -----------------------------------------------------------------------

CStrategicPointSet::CStrategicPointSet(const StrategicPointList* source) : mSource(source) {}

CStrategicPointSet::~CStrategicPointSet() = default;

int CStrategicPointSet::Save(CSaveBuffer* b) {
    if (mPoints.size() > size_t(INT32_MAX) || !b->Write1(uint8_t(kVersion)) || !b->Write4(int32_t(mPoints.size())))
        return 0;
    for (const CStrategicPoint* point : mPoints) {
        if (!b->Write4(point->mIndex)) return 0;
    }
    return 1;
}

int CStrategicPointSet::Load(CSaveBuffer* b) {
    int8_t version = 0;
    int32_t count = 0;
    if (!b->Read1(version) || version > kVersion || !b->Read4(count)) return 0;
    // The count is checked against what the record can hold before the list
    // is sized for it.
    if (count < 0 || !b->CanRead(uint32_t(count) * 4u) || uint32_t(count) > UINT32_MAX / 4u) return 0;
    std::vector<CStrategicPoint*> points;
    points.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        int32_t index = 0;
        if (!b->Read4(index) || !mSource || uint32_t(index) >= mSource->size()) return 0;
        CStrategicPoint* point = (*mSource)[uint32_t(index)].get();
        if (!point) return 0;
        points.push_back(point);
    }
    mPoints = std::move(points);
    return 1;
}

bool CStrategicPointSet::Remove(const CStrategicPoint* point) {
    for (auto it = mPoints.begin(); it != mPoints.end(); ++it) {
        if (*it == point) {
            mPoints.erase(it);
            return true;
        }
    }
    return false;
}

CStrategicPoint* CStrategicPointSet::FindNearest(double CStrategicPoint::*stock, const Point2d& position) const {
    CStrategicPoint* best = nullptr;
    double bestSq = std::numeric_limits<double>::infinity();
    for (CStrategicPoint* point : mPoints) {
        if (!(point->*stock > 0.0)) continue;
        const Point2d d = point->mPosition - position;
        const double sq = d.x * d.x + d.y * d.y;
        // Strictly nearer: of equal distances the first stays.
        if (!best || sq < bestSq) {
            best = point;
            bestSq = sq;
        }
    }
    return best;
}

CStrategicPoint* CStrategicPointSet::FindAt(double CStrategicPoint::*stock, const Point2d& position) const {
    for (CStrategicPoint* point : mPoints) {
        if (point->*stock > 0.0 && point->mOutline.Contains(position)) return point;
    }
    return nullptr;
}

CStrategicPoint* CStrategicPointSet::FindNearestFoodPoint(const Point2d& p) const {
    return FindNearest(&CStrategicPoint::mFood, p);
}
CStrategicPoint* CStrategicPointSet::FindNearestAmmoPoint(const Point2d& p) const {
    return FindNearest(&CStrategicPoint::mAmmo, p);
}
CStrategicPoint* CStrategicPointSet::FindNearestFuelPoint(const Point2d& p) const {
    return FindNearest(&CStrategicPoint::mFuel, p);
}
CStrategicPoint* CStrategicPointSet::FindFoodPointAt(const Point2d& p) const {
    return FindAt(&CStrategicPoint::mFood, p);
}
CStrategicPoint* CStrategicPointSet::FindAmmoPointAt(const Point2d& p) const {
    return FindAt(&CStrategicPoint::mAmmo, p);
}
CStrategicPoint* CStrategicPointSet::FindFuelPointAt(const Point2d& p) const {
    return FindAt(&CStrategicPoint::mFuel, p);
}

// ---- the point files --------------------------------------------------------------------------

namespace {

WString Text(const ConfigNode& node, const char16_t* name) {
    return node.getAttributeOr(String(name), String()).str();
}

float Number(const ConfigNode& node, const char16_t* name) { return node.getAttributeFloat(String(name), 0.0f); }

// The key of a point file with its root selected; false (logged) when the
// bytes are no key of that root. selected tells whether the root was found.
bool LoadPointsKey(const uint8_t* data, size_t size, const char16_t* root, const char16_t* message, ConfigKey& key,
                   bool& selected) {
    selected = false;
    if (!key.loadFromBytes(data, size, String())) {
        CLogger::Instance().Write(String(message), kLogAI);
        return false;
    }
    selected = key.select(String(root));
    return true;
}

constexpr const char16_t* kBadStrategicPoints = u"Invalid strategic points .xml file\n";
constexpr const char16_t* kBadBonusPoints = u"Invalid bonus points .xml file\n";

}  // namespace

bool ReadStrategicPointsBytes(const uint8_t* data, size_t size, std::vector<StrategicPointEntry>& out) {
    out.clear();
    ConfigKey key{String(u"STRATEGIC_POINTS")};
    bool selected = false;
    if (!LoadPointsKey(data, size, u"STRATEGIC_POINTS", kBadStrategicPoints, key, selected)) return false;
    if (!selected) return true;
    out.reserve(key.root.children.size());
    for (const ConfigNode& child : key.root.children) {
        if (child.children.size() < 3) continue;
        StrategicPointEntry entry;
        entry.name = Text(child, u"Name");
        entry.objectId = Text(child, u"ObjectID");
        entry.screenShot = Text(child, u"ScreenShot");
        entry.visible = child.getAttributeInt(String(u"Visible"), 0);
        entry.food = Number(child, u"Food");
        entry.ammo = Number(child, u"Ammo");
        entry.fuel = Number(child, u"Fuel");
        entry.position = {double(Number(child, u"x")), double(Number(child, u"y"))};
        for (const ConfigNode& corner : child.children)
            entry.outline.AddPoint({double(Number(corner, u"x")), double(Number(corner, u"y"))});
        out.push_back(std::move(entry));
    }
    return true;
}

bool ReadBonusPointsBytes(const uint8_t* data, size_t size, std::vector<BonusPointEntry>& out) {
    out.clear();
    ConfigKey key{String(u"BONUS_POINTS")};
    bool selected = false;
    if (!LoadPointsKey(data, size, u"BONUS_POINTS", kBadBonusPoints, key, selected)) return false;
    if (!selected) return true;
    out.reserve(key.root.children.size());
    for (const ConfigNode& child : key.root.children) {
        BonusPointEntry entry;
        entry.name = Text(child, u"Name");
        entry.objectId = Text(child, u"ObjectID");
        entry.screenShot = Text(child, u"ScreenShot");
        entry.visible = child.getAttributeInt(String(u"Visible"), 0);
        entry.bonusTextId = Text(child, u"BonusTextID");
        entry.position = {double(Number(child, u"x")), double(Number(child, u"y"))};
        out.push_back(std::move(entry));
    }
    return true;
}

namespace {

template <class Entry>
bool ReadPointsFile(const String& path, std::vector<Entry>& out, const char16_t* message,
                    bool (*read)(const uint8_t*, size_t, std::vector<Entry>&)) {
    out.clear();
    MemFile file;
    if (!ReadAssetFile(path, file)) {
        CLogger::Instance().Write(String(message), kLogAI);
        return false;
    }
    return read(file.GetData(), file.GetSize(), out);
}

}  // namespace

bool ReadStrategicPointsFile(const String& path, std::vector<StrategicPointEntry>& out) {
    return ReadPointsFile(path, out, kBadStrategicPoints, &ReadStrategicPointsBytes);
}

bool ReadBonusPointsFile(const String& path, std::vector<BonusPointEntry>& out) {
    return ReadPointsFile(path, out, kBadBonusPoints, &ReadBonusPointsBytes);
}
