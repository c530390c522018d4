/*
 * Holds the map's strategic and bonus points, from the XML files that describe them to their saved
 * records and the supply draws made on them in play. Bytes go through a shared key loader into
 * plain entry structs; the Parse functions report a reason, and the Read functions around them log
 * it. Point records carry all their values, while a player's set saves the indexes of its points,
 * so the source list must be filled and set before a set is loaded. The loaders build into a local
 * object or list and assign it at the end.
 */
#include "ailib/StrategicPoint.h"

#include <limits>
#include <span>
#include <type_traits>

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

// The writes are chained, so the first one that fails ends the record and gives 0, leaving what
// was already written in the buffer. Load reads the same fields in the same order and widths; a
// change to one must be made in the other.
int CStrategicPoint::Save(CSaveBuffer* b) {
    return b->Write1(uint8_t(kVersion)) && b->Write4(mIndex) && b->WriteString(mName) && b->Write4(mOwner) &&
           b->Write8(mFood) && b->Write8(mAmmo) && b->Write8(mFuel) && b->WritePoint2d(mPosition) &&
           b->WriteString(mObjectId) && b->WriteString(mScreenShot) && mOutline.Save(b) && b->Write4(mVisible) &&
           b->WriteString(mDisplayName);
}

int CStrategicPoint::Load(CSaveBuffer* b) {
    // Everything is read into a local point, so a record that breaks off halfway cannot leave this
    // one with mixed fields.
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

// Shared by the three stocks; the caller passes the member to draw from by reference. With a stock
// of 1200 and an amount of 300, the first call leaves 900 without a marker, the second raises the
// low-stock marker and leaves 600.
double CStrategicPoint::Take(double& stock, double amount) {
    if (stock > amount) {
        // Tested before the subtraction: a stock falling from above 1000 to
        // below it raises nothing on that call.
        if (stock < kLowStock) AddMapMarkerAtPoint(kMarkerSPLowResources, mPosition);
        // With a negative amount this adds to the stock, and the negative amount itself is
        // returned.
        stock -= amount;
        return amount;
    }
    // Reached also when the amount equals the stock: 300 asked of 300 returns 300 and counts as
    // running out. Each further draw on the empty stock returns 0 and raises the marker again.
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

// Same scheme as the strategic point's record but without stocks and outline, and with the bonus
// text id before the display name. Load depends on this order.
int CBonusPoint::Save(CSaveBuffer* b) {
    return b->Write1(kVersion) && b->Write4(mIndex) && b->WriteString(mName) && b->Write4(mOwner) &&
           b->WritePoint2d(mPosition) && b->WriteString(mObjectId) && b->WriteString(mScreenShot) &&
           b->Write4(mVisible) && b->WriteString(mBonusTextId) && b->WriteString(mDisplayName);
}

int CBonusPoint::Load(CSaveBuffer* b) {
    CBonusPoint p;
    // Unsigned, unlike the other two records' version: bytes 0 to 0x42 pass the test below and
    // 0x43 to 0xFF fail it.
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

// Writes places in the source list instead of the points themselves, so every held point's mIndex
// must match its place there when the set is saved, or Load resolves it to another point. The size
// is tested first because the count is stored as an int32.
int CStrategicPointSet::Save(CSaveBuffer* b) {
    if (mPoints.size() > size_t(INT32_MAX) || !b->Write1(uint8_t(kVersion)) || !b->Write4(int32_t(mPoints.size())))
        return 0;
    for (const CStrategicPoint* point : mPoints) {
        if (!b->Write4(point->mIndex)) return 0;
    }
    return 1;
}

// Turns the saved indexes back into pointers to the source list's points; the set never owns them.
// An empty set loads even without a source, since the source is looked at only per index.
int CStrategicPointSet::Load(CSaveBuffer* b) {
    int8_t version = 0;
    int32_t count = 0;
    if (!b->Read1(version) || version > kVersion || !b->Read4(count)) return 0;
    // The count is checked against what the record can hold before the list
    // is sized for it.
    if (count < 0 || !b->CanRead(uint32_t(count) * 4u) || uint32_t(count) > UINT32_MAX / 4u) return 0;
    // Here the count is at most 1073741823. The last test above turns away larger ones, whose size
    // in bytes wraps in 32 bits: 1073741824 x 4 gives 0, which would pass as a record of no bytes.
    std::vector<CStrategicPoint*> points;
    points.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        int32_t index = 0;
        // The cast lets one comparison refuse both ends: an index of -1 becomes 4294967295, beyond
        // the list.
        if (!b->Read4(index) || !mSource || uint32_t(index) >= mSource->size()) return 0;
        CStrategicPoint* point = (*mSource)[uint32_t(index)].get();
        // A slot of the source list may be empty; refusing it keeps null out of the set, whose
        // searches and Save dereference each pointer untested.
        if (!point) return 0;
        points.push_back(point);
    }
    mPoints = std::move(points);
    return 1;
}

// Compares addresses, not contents, and takes out the first match only. The erase keeps the order
// of the rest, on which the searches rely to settle ties.
bool CStrategicPointSet::Remove(const CStrategicPoint* point) {
    for (auto it = mPoints.begin(); it != mPoints.end(); ++it) {
        if (*it == point) {
            mPoints.erase(it);
            return true;
        }
    }
    return false;
}

// The member pointer chooses which stock counts, so food, ammunition and fuel share one search.
CStrategicPoint* CStrategicPointSet::FindNearest(double CStrategicPoint::*stock, const Point2d& position) const {
    CStrategicPoint* best = nullptr;
    double bestSq = std::numeric_limits<double>::infinity();
    for (CStrategicPoint* point : mPoints) {
        // Written as a negated test so that a NaN stock is skipped too, along with empty and
        // negative ones.
        if (!(point->*stock > 0.0)) continue;
        const Point2d d = point->mPosition - position;
        // Squared distances order the points as the distances do, without a root: from (0, 0), a
        // point at (3, 4) gives 25 and beats one at (6, 0) with 36.
        const double sq = d.x * d.x + d.y * d.y;
        // Strictly nearer: of equal distances the first stays.
        if (!best || sq < bestSq) {
            // The test for no best yet accepts the first stocked point even if its squared
            // distance is infinite, where the comparison alone would fail and the search return
            // null.
            best = point;
            bestSq = sq;
        }
    }
    return best;
}

// Where outlines overlap, the point given to the set first wins. The stock is tested before the
// outline, so an empty point never hides a stocked one behind it.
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

// A missing attribute and an empty one both come back as empty text, so the parsers cannot tell
// them apart.
WString Text(const ConfigNode& node, const char16_t* name) {
    return node.getAttributeOr(String(name), String()).str();
}

// The point files' numbers: a missing one takes its default (0), one that
// is there must be a finite number (a whole one for the ints).
template <class T>
bool Number(const ConfigNode& node, const char16_t* name, T& out, WString& why, int32_t point) {
    // The number goes into a local first: when it is malformed, out keeps its value and only why
    // is set.
    T value{};
    switch (node.readNumber(String(name), value)) {
    case ConfigNumber::kRead: out = value; return true;
    // Overwrites whatever the caller had in out, so a default other than 0 set beforehand does not
    // survive a missing attribute.
    case ConfigNumber::kMissing: out = T{}; return true;
    case ConfigNumber::kMalformed: break;
    }
    // Quotes the attribute's text as found, for instance: point 2: x="12abc" is not a finite
    // number. Points are counted from 0.
    why = Format(u"point %d: %s=\"%s\" is not a %s", point, name, node.getAttributeOr(String(name), String()).c_str(),
                 std::is_integral_v<T> ? u"whole number" : u"finite number");
    return false;
}

// The key of a point file with its root; false, why told, when the bytes
// are no key of that root (a binary key carries its own root's name).
bool LoadPointsKey(const uint8_t* data, size_t size, const char16_t* root, ConfigKey& key, WString& why) {
    key.strict = true;
    if (!key.loadFromBytes(data, size, String())) {
        why = u"is no XML key of the root " + WString(root) + (key.error.empty() ? u"" : u" (" + key.error + u")");
        return false;
    }
    if (!(key.root.name == String(root))) {
        why = u"has another root than " + WString(root);
        return false;
    }
    return true;
}

// What the readers take of a point and of a corner, each with its default
// (empty, 0): a name they do not know would leave its value to it.
using K = ConfigField;
// These tables list the attributes the parsers below ask for, with matching kinds. An attribute
// added to a parser needs its row here too, or PointFileReadWhole has no rule for it.
constexpr ConfigFieldRule kStrategicPoint[] = {
    {u"Name", K::kText}, {u"ObjectID", K::kText}, {u"ScreenShot", K::kText}, {u"x", K::kFloat}, {u"y", K::kFloat},
    {u"Visible", K::kInt}, {u"Food", K::kFloat},  {u"Ammo", K::kFloat},      {u"Fuel", K::kFloat}};
constexpr ConfigFieldRule kCorner[] = {{u"x", K::kFloat}, {u"y", K::kFloat}};
constexpr ConfigFieldRule kBonusPoint[] = {{u"Name", K::kText},       {u"ObjectID", K::kText}, {u"ScreenShot", K::kText},
                                           {u"BonusTextID", K::kText}, {u"Visible", K::kInt},   {u"x", K::kFloat},
                                           {u"y", K::kFloat}};


constexpr const char16_t* kBadStrategicPoints = u"Invalid strategic points .xml file";
constexpr const char16_t* kBadBonusPoints = u"Invalid bonus points .xml file";

// Gives one line per failed file, such as: Invalid bonus points .xml file "BonusPoints.xml":
// cannot be read.
void LogBadPoints(const char16_t* message, const WString& file, const WString& why) {
    CLogger::Instance().Write(String(Format(u"%s \"%s\": %s\n", message, file.c_str(), why.c_str())), kLogAI);
}

}  // namespace

// Walks the root's children as points and their children as corners, all or nothing: the first bad
// value drops the points already gathered.
bool ParseStrategicPoints(const uint8_t* data, size_t size, std::vector<StrategicPointEntry>& out, WString& why) {
    out.clear();
    ConfigKey key{String(u"STRATEGIC_POINTS")};
    if (!LoadPointsKey(data, size, u"STRATEGIC_POINTS", key, why)) return false;
    // An upper bound, since points with too few corners are not added.
    out.reserve(key.root.children.size());
    int32_t index = 0;
    for (const ConfigNode& child : key.root.children) {
        StrategicPointEntry entry;
        entry.name = Text(child, u"Name");
        entry.objectId = Text(child, u"ObjectID");
        entry.screenShot = Text(child, u"ScreenShot");
        float x = 0.0f, y = 0.0f;
        // The chain stops at the first bad number, so why names that one.
        bool read = Number(child, u"Visible", entry.visible, why, index) &&
                    Number(child, u"Food", entry.food, why, index) && Number(child, u"Ammo", entry.ammo, why, index) &&
                    Number(child, u"Fuel", entry.fuel, why, index) && Number(child, u"x", x, why, index) &&
                    Number(child, u"y", y, why, index);
        for (const ConfigNode& corner : child.children) {
            float cx = 0.0f, cy = 0.0f;
            // Once read is false no further number is tried, which keeps the first reason in why.
            // The corner added below then no longer matters, as the whole entry is dropped. A bad
            // corner is reported under its point's index.
            read = read && Number(corner, u"x", cx, why, index) && Number(corner, u"y", cy, why, index);
            entry.outline.AddPoint({double(cx), double(cy)});
        }
        // Units draw on the stocks: one below nothing is no stock.
        if (read && (entry.food < 0.0f || entry.ammo < 0.0f || entry.fuel < 0.0f)) {
            why = Format(u"point %d: a stock is below 0", index);
            read = false;
        }
        if (!read) {
            out.clear();
            return false;
        }
        // Counted before short outlines are skipped, so messages number the points as the file
        // does: if point 0 has two corners and is left out, the next one is still point 1. The
        // skipped point's numbers have been checked by then, and a bad one fails the file.
        ++index;
        if (child.children.size() < 3) continue;
        entry.position = {double(x), double(y)};
        out.push_back(std::move(entry));
    }
    return true;
}

// As for the strategic points, but with no stocks or corners: elements inside a bonus point are
// ignored here, and it is PointFileReadWhole that refuses them.
bool ParseBonusPoints(const uint8_t* data, size_t size, std::vector<BonusPointEntry>& out, WString& why) {
    out.clear();
    ConfigKey key{String(u"BONUS_POINTS")};
    if (!LoadPointsKey(data, size, u"BONUS_POINTS", key, why)) return false;
    out.reserve(key.root.children.size());
    int32_t index = 0;
    for (const ConfigNode& child : key.root.children) {
        BonusPointEntry entry;
        entry.name = Text(child, u"Name");
        entry.objectId = Text(child, u"ObjectID");
        entry.screenShot = Text(child, u"ScreenShot");
        entry.bonusTextId = Text(child, u"BonusTextID");
        float x = 0.0f, y = 0.0f;
        if (!Number(child, u"Visible", entry.visible, why, index) || !Number(child, u"x", x, why, index) ||
            !Number(child, u"y", y, why, index)) {
            out.clear();
            return false;
        }
        entry.position = {double(x), double(y)};
        out.push_back(std::move(entry));
        ++index;
    }
    return true;
}

// Loads the key anew and returns no points, so it can be asked apart from the parsers. It stops at
// the first thing the reader would pass over.
bool PointFileReadWhole(const uint8_t* data, size_t size, bool bonus, WString& why) {
    const char16_t* root = bonus ? u"BONUS_POINTS" : u"STRATEGIC_POINTS";
    ConfigKey key{String(root)};
    if (!LoadPointsKey(data, size, root, key, why)) return false;
    int32_t index = 0;
    for (const ConfigNode& point : key.root.children) {
        // The two tables are arrays of different lengths; the span gives both branches of the
        // choice one type.
        const bool read = AttributesRead(point, bonus ? std::span<const ConfigFieldRule>(kBonusPoint) : kStrategicPoint, why);
        if (read && !bonus)
            for (const ConfigNode& corner : point.children)
                if (!corner.children.empty() || !AttributesRead(corner, kCorner, why)) {
                    // Elements inside a corner are tested first, and then AttributesRead has not
                    // run, so the reason is set here; otherwise it is the one AttributesRead left.
                    // Both get the point's index in front.
                    if (!corner.children.empty()) why = u"elements inside a corner";
                    why = Format(u"point %d: ", index) + why;
                    return false;
                }
        if (!read || (bonus && !point.children.empty())) {
            // The attributes were fine, so the failure is a bonus point with children and why has
            // yet to be filled.
            if (read) why = u"elements inside it";
            why = Format(u"point %d: ", index) + why;
            return false;
        }
        ++index;
    }
    return true;
}

// Adds the log line to the parser, which stays silent. The file name serves only that message.
bool ReadStrategicPointsBytes(const uint8_t* data, size_t size, std::vector<StrategicPointEntry>& out,
                              const WString& file) {
    WString why;
    if (ParseStrategicPoints(data, size, out, why)) return true;
    LogBadPoints(kBadStrategicPoints, file, why);
    return false;
}

bool ReadBonusPointsBytes(const uint8_t* data, size_t size, std::vector<BonusPointEntry>& out, const WString& file) {
    WString why;
    if (ParseBonusPoints(data, size, out, why)) return true;
    LogBadPoints(kBadBonusPoints, file, why);
    return false;
}

namespace {

// The shared way from a path to entries. The reader passed in logs its own failures, so only a
// file that cannot be fetched is logged here and each failure gives one line.
template <class Entry>
bool ReadPointsFile(const String& path, std::vector<Entry>& out, const char16_t* message,
                    bool (*read)(const uint8_t*, size_t, std::vector<Entry>&, const WString&)) {
    // The reader clears the list too, but is not reached when the file cannot be read; without
    // this the caller would keep old points after a false.
    out.clear();
    MemFile file;
    if (!ReadAssetFile(path, file)) {
        LogBadPoints(message, path.str(), u"cannot be read");
        return false;
    }
    return read(file.GetData(), file.GetSize(), out, path.str());
}

}  // namespace

bool ReadStrategicPointsFile(const String& path, std::vector<StrategicPointEntry>& out) {
    return ReadPointsFile(path, out, kBadStrategicPoints, &ReadStrategicPointsBytes);
}

bool ReadBonusPointsFile(const String& path, std::vector<BonusPointEntry>& out) {
    return ReadPointsFile(path, out, kBadBonusPoints, &ReadBonusPointsBytes);
}
