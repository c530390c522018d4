#pragma once
// Strategic points: capturable places of the map with an outline, stocks of
// food, ammunition and fuel that units draw on, an owner player and the
// texts the level gives them. Bonus points: plain positions with an owner
// and a bonus text. The AI world owns both lists and one set per player of
// the strategic points that player holds; the strategic points editor keeps
// its own list of the same records.
//
// Saved records (little-endian; texts as int32 count and UTF-16 units):
//   strategic point: version int8 (0), index, name, owner, food, ammo, fuel
//     (doubles), position (two doubles), ObjectID, ScreenShot, the outline's
//     polygon record, visible (int32), display name
//   bonus point: version uint8 (written 0x42, read up to 0x42), index, name,
//     owner, position, ObjectID, ScreenShot, visible, BonusTextID, display name
//   point set: version int8 (0), count, count x the index of a point in the
//     AI world's list

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Engine/core/SaveBuffer.h"
#include "Engine/core/String.h"
#include "Engine/math/Polygon.h"

class CStrategicPoint : public CSaveable {
public:
    static constexpr int8_t kVersion = 0;
    // A stock below this raises the low-stock marker when drawn on.
    static constexpr double kLowStock = 1000.0;

    // Empty texts, position (0, 0), empty outline (for Load).
    CStrategicPoint();
    CStrategicPoint(const WString& name, const Point2d& position, const CPolygon& outline, const WString& objectId,
                    const WString& screenShot, int32_t visible, double food, double ammo, double fuel);
    ~CStrategicPoint() override;
    CStrategicPoint(const CStrategicPoint&) = default;
    CStrategicPoint& operator=(const CStrategicPoint&) = default;

    int Save(CSaveBuffer* buffer) override;
    // Fails, with the point unchanged, on a short record or a newer version.
    int Load(CSaveBuffer* buffer) override;

    // Hand stock out: the amount asked while the stock exceeds it (a stock
    // below 1000 raises the point's low-stock marker), else all that is left
    // (the stock is then empty and the point raises the out-of-stock
    // marker). A negative amount makes the stock grow.
    double TakeFood(double amount);
    double TakeAmmo(double amount);
    double TakeFuel(double amount);

    int32_t mIndex = 0;  // place in its owner's list
    WString mName;
    WString mDisplayName;
    int32_t mOwner = -1;  // owning player; -1 none
    double mFood = 0.0;
    double mAmmo = 0.0;
    double mFuel = 0.0;
    Point2d mPosition;
    WString mObjectId;
    WString mScreenShot;
    CPolygon mOutline;
    int32_t mVisible = 0;  // drawn with pole and flag when set

private:
    double Take(double& stock, double amount);
};

class CBonusPoint : public CSaveable {
public:
    static constexpr uint8_t kVersion = 0x42;

    CBonusPoint();
    CBonusPoint(const WString& name, const WString& objectId, const WString& screenShot, const Point2d& position,
                int32_t visible, const WString& bonusTextId);
    ~CBonusPoint() override;
    CBonusPoint(const CBonusPoint&) = default;
    CBonusPoint& operator=(const CBonusPoint&) = default;

    int Save(CSaveBuffer* buffer) override;
    // Fails, with the point unchanged, on a short record or a version above 0x42.
    int Load(CSaveBuffer* buffer) override;

    int32_t mIndex = 0;
    WString mName;
    WString mDisplayName;
    int32_t mOwner = -1;
    Point2d mPosition;
    WString mObjectId;
    WString mScreenShot;
    int32_t mVisible = 0;
    WString mBonusTextId;
};

using StrategicPointList = std::vector<std::unique_ptr<CStrategicPoint>>;

// The strategic points one player holds, in the order they were given; the
// points belong to the list the set resolves its record's indexes in.
class CStrategicPointSet : public CSaveable {
public:
    static constexpr int8_t kVersion = 0;

    explicit CStrategicPointSet(const StrategicPointList* source = nullptr);
    ~CStrategicPointSet() override;
    CStrategicPointSet(const CStrategicPointSet&) = default;
    CStrategicPointSet& operator=(const CStrategicPointSet&) = default;

    int Save(CSaveBuffer* buffer) override;
    // Fails, with the set unchanged, on a short record, a newer version, a
    // count beyond the bytes left, or an index that names no point of the
    // source list (a set without a source resolves none).
    int Load(CSaveBuffer* buffer) override;

    void Add(CStrategicPoint* point) { mPoints.push_back(point); }
    // False when the set does not hold it.
    bool Remove(const CStrategicPoint* point);
    void Clear() { mPoints.clear(); }
    const std::vector<CStrategicPoint*>& GetPoints() const { return mPoints; }
    void SetSource(const StrategicPointList* source) { mSource = source; }

    // Supply searches, walking the set in order. Nearest: the point holding
    // the stock (above 0) whose position is nearest, the first of equal
    // distances. At: the first point holding the stock whose outline
    // contains the position. Null when none.
    CStrategicPoint* FindNearestFoodPoint(const Point2d& position) const;
    CStrategicPoint* FindNearestAmmoPoint(const Point2d& position) const;
    CStrategicPoint* FindNearestFuelPoint(const Point2d& position) const;
    CStrategicPoint* FindFoodPointAt(const Point2d& position) const;
    CStrategicPoint* FindAmmoPointAt(const Point2d& position) const;
    CStrategicPoint* FindFuelPointAt(const Point2d& position) const;

private:
    CStrategicPoint* FindNearest(double CStrategicPoint::*stock, const Point2d& position) const;
    CStrategicPoint* FindAt(double CStrategicPoint::*stock, const Point2d& position) const;

    std::vector<CStrategicPoint*> mPoints;
    const StrategicPointList* mSource = nullptr;
};

// One point of "StrategicPoints.xml" as the file gives it (stocks as read,
// before anyone rounds them).
struct StrategicPointEntry {
    WString name;
    WString objectId;
    WString screenShot;
    int32_t visible = 0;
    float food = 0.0f;
    float ammo = 0.0f;
    float fuel = 0.0f;
    Point2d position;
    CPolygon outline;
};

// One point of "BonusPoints.xml".
struct BonusPointEntry {
    WString name;
    WString objectId;
    WString screenShot;
    int32_t visible = 0;
    WString bonusTextId;
    Point2d position;
};

// The two point files, in either form of the XML key (text or binary).
// Every child of the root is a point and every child of a strategic point a
// corner, whatever their names; a strategic point with fewer than 3 corners
// is left out. A missing attribute takes its default (empty text, 0). False,
// with no points and why told, for bytes that are no key of the file's root
// (another root included), a number that is there but no finite number (a
// whole one for Visible: "abc", "12abc", "nan", "inf"), or a stock below 0.
// Parse logs nothing; Read writes "Invalid strategic points .xml file" (or
// "Invalid bonus points .xml file"), the file and why to the AI log. The
// path is one of the file store.
bool ParseStrategicPoints(const uint8_t* data, size_t size, std::vector<StrategicPointEntry>& out, WString& why);
bool ParseBonusPoints(const uint8_t* data, size_t size, std::vector<BonusPointEntry>& out, WString& why);
// For a level's load: whether a point file (the bonus points', else the
// strategic points') holds only what its reader takes: a name it does not
// know would leave a value to a default, and a save to write that. False,
// why told.
bool PointFileReadWhole(const uint8_t* data, size_t size, bool bonus, WString& why);
bool ReadStrategicPointsFile(const String& path, std::vector<StrategicPointEntry>& out);
bool ReadStrategicPointsBytes(const uint8_t* data, size_t size, std::vector<StrategicPointEntry>& out,
                              const WString& file = u"StrategicPoints.xml");
bool ReadBonusPointsFile(const String& path, std::vector<BonusPointEntry>& out);
bool ReadBonusPointsBytes(const uint8_t* data, size_t size, std::vector<BonusPointEntry>& out,
                          const WString& file = u"BonusPoints.xml");
