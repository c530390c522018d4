/*
 * Holds a mission's orders and reports and the timed marks on its map, and saves and loads them as
 * one record. Two vectors own the messages; the orders by sort key and the active reports are
 * lists of plain pointers into them, so they are emptied with their owners and rebuilt after a
 * load. Messages are added first and then changed through their kind and ID, which Find resolves.
 * Marks raised at a unit pass a player filter and then join those raised at a point. Creation
 * publishes the manager and then installs hooks that fetch it anew on each call; destruction
 * withdraws the pointer and the hooks before it deletes.
 */
#include "Engine/scripting/IngameMessages.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <set>

#include "ailib/MarkerServices.h"
#include "Engine/ai/UnitSet.h"
#include "Engine/core/CmdManager.h"
#include "Engine/core/Config.h"
#include "Engine/core/Logger.h"
#include "Engine/scene/UnitServices.h"
#include "Engine/sound/SndMan.h"
#include "Engine/units/Unit.h"
#include "Engine/world/World.h"

namespace {

// Owns the manager between CreateIngameMessages and DestroyIngameMessages. It is set only after
// the marker types are read, so a reader finds either null or a manager ready for use.
std::atomic<IngameMessageManager*> gManager{nullptr};

// Anything but kOrder reads as "Report"; the methods that log with it have turned other kinds away
// before.
const char16_t* KindWord(int32_t kind) { return kind == IngameMessageManager::kOrder ? u"Order" : u"Report"; }
const char16_t* OnOff(bool flag) { return flag ? u"on" : u"off"; }

void Log(const WString& text) { CLogger::Instance().Write(String(text), kLogMain); }

// Types 5 and 12: the stocks of a point are running low.
bool IsLowResources(int32_t type) { return type == 5 || type == 12; }

// ---- record pieces

bool WriteMessage(CSaveBuffer& b, const IngameMessage& m) {
    // Fields go out in exactly the order and width in which ReadMessage takes them, so a change
    // here needs the same change there. After the first failed write ok stays false and the
    // remaining loops write nothing.
    bool ok = b.Write1(IngameMessageManager::kVersion) && b.Write4(m.id) && b.WriteString(m.title) &&
              b.WriteString(m.text) && b.Write8(m.activationTime);
    for (int32_t field : m.activationDate) ok = ok && b.Write4(field);
    ok = ok && b.Write1(m.active) && b.Write1(m.secondFlag) && b.Write4(m.outcome) && b.Write4(m.sortOrder) &&
         b.Write4(int32_t(m.strategicPoints.size()));
    for (int32_t point : m.strategicPoints) ok = ok && b.Write4(point);
    ok = ok && b.Write4(int32_t(m.textures.size()));
    for (const IngameMessageTexture& t : m.textures)
        ok = ok && b.WritePoint2d(t.position) && b.Write4(t.angle) && b.Write4(t.scaleX) && b.Write4(t.scaleY) &&
             b.WriteString(t.name);
    return ok;
}

// A count of entries at least `bytesEach` long each: refused when negative
// or when the bytes left cannot hold that many.
bool ReadCount(CSaveBuffer& b, uint32_t bytesEach, int32_t& count) {
    // The product is taken in 64 bits because in 32 it could wrap: 536870912 entries of 32 bytes
    // come to 2^34, which would wrap to 0 and pass. The check comes before callers resize, so a
    // damaged count cannot ask for a huge allocation.
    return b.Read4(count) && count >= 0 && uint64_t(uint32_t(count)) * bytesEach <= b.Remaining();
}

// A byte other than 0 or 1 refuses the whole record.
bool ReadFlag(CSaveBuffer& b, uint8_t& flag) { return b.Read1(flag) && flag <= 1; }

bool ReadMessage(CSaveBuffer& b, IngameMessage& m) {
    uint8_t version = 0;
    // Lower versions would be let through, but with kVersion at 0 only 0 passes.
    if (!b.Read1(version) || version > IngameMessageManager::kVersion) return false;
    bool ok = b.Read4(m.id) && m.id >= 0 && b.ReadString(m.title) && b.ReadString(m.text) && b.Read8(m.activationTime);
    for (int32_t& field : m.activationDate) ok = ok && b.Read4(field);
    int32_t count = 0;
    ok = ok && ReadFlag(b, m.active) && ReadFlag(b, m.secondFlag) && b.Read4(m.outcome) && b.Read4(m.sortOrder) &&
         ReadCount(b, 4, count);
    if (!ok) return false;
    // The count has already been held against the bytes left, four per point, so this size is
    // bounded by the record itself.
    m.strategicPoints.resize(size_t(count));
    for (int32_t& point : m.strategicPoints)
        if (!b.Read4(point)) return false;
    // A texture: position 16, three floats, a string count.
    if (!ReadCount(b, 32, count)) return false;
    m.textures.resize(size_t(count));
    for (IngameMessageTexture& t : m.textures)
        if (!b.ReadPoint2d(t.position) || !b.Read4(t.angle) || !b.Read4(t.scaleX) || !b.Read4(t.scaleY) ||
            !b.ReadString(t.name))
            return false;
    return true;
}

// Each message follows a presence byte of 1, the only value ReadList accepts.
bool WriteList(CSaveBuffer& b, const std::vector<std::unique_ptr<IngameMessage>>& list) {
    bool ok = b.Write4(int32_t(list.size()));
    for (const auto& m : list) ok = ok && b.Write1(uint8_t(1)) && WriteMessage(b, *m);
    return ok;
}

// Every entry present, IDs below the counter and none twice.
bool ReadList(CSaveBuffer& b, int32_t nextId, std::vector<std::unique_ptr<IngameMessage>>& list) {
    int32_t count = 0;
    // A message holds at least its presence byte and 54 bytes.
    if (!ReadCount(b, 55, count)) return false;
    // Find returns the first match, so a second message with the same ID could never be reached.
    std::set<int32_t> seen;
    for (int32_t i = 0; i < count; ++i) {
        uint8_t present = 0;
        if (!b.Read1(present) || present != 1) return false;
        auto m = std::make_unique<IngameMessage>();
        // An ID must lie below the saved counter, or a message added later would be given the same
        // one: with a counter of 3 only 0, 1 and 2 load.
        if (!ReadMessage(b, *m) || m->id >= nextId || !seen.insert(m->id).second) return false;
        list.push_back(std::move(m));
    }
    return true;
}

}  // namespace

// ---- markers

MapEventMarkers::MapEventMarkers() {
    // Replaces the zeros of the struct, so that a type without an EVENT entry still merges nearby
    // events and stays on the map for a while.
    for (MapEventMarkerType& type : mTypes) {
        type.radius = kDefaultRadius;
        type.duration = kDefaultDuration;
    }
}

void MapEventMarkers::AddAtUnit(int32_t type, int32_t unitId, bool force) {
    CUnitSet* world = CUnitSet::Instance();
    if (!world || !world->mLevelLoaded) return;
    const CUnit* unit = world->getUnit(unitId);
    if (!unit) return;
    // Units report for the local player only; the script forces.
    if (!force && unit->mPlayer != world->mCurrentPlayer) return;
    // The position is copied, so the mark stays where the event happened when the unit moves on.
    AddAtPoint(type, unit->mPosition);
}

void MapEventMarkers::AddAtPoint(int32_t type, const Point2d& position) {
    // The unsigned comparison covers negative types too. It comes before the world test, so a
    // wrong type is logged even when no level is loaded.
    if (uint32_t(type) >= uint32_t(kTypes)) {
        Log(Format(u"[MapEventMarkers] marker type %d is not 0..17: ignored\n", type));
        return;
    }
    CUnitSet* world = CUnitSet::Instance();
    if (!world || !world->mLevelLoaded) return;
    const double now = world->mWorldTime;
    const MapEventMarkerType& kind = mTypes[type];
    // Nothing else removes markers: without this a long mission grows the list without end.
    std::erase_if(mMarkers, [now](const MapEventMarker& m) { return m.expiry < now; });
    // Counted after the expired markers have gone, so they neither fill the quota nor get renewed.
    // A marker whose expiry equals now is still there.
    size_t ofType = 0, oldest = mMarkers.size();
    for (size_t i = 0; i < mMarkers.size(); ++i) {
        MapEventMarker& m = mMarkers[i];
        if (m.type != type) continue;
        // The distance is inclusive, and the first match in the list wins even if another is
        // nearer. With a duration of 20, a marker set at 100 runs to 120; an event near it at 110
        // moves that to 130. Its position stays, and the return skips the voice and the low-stock
        // command.
        if (Distance(m.position, position) <= kind.radius) {
            m.expiry = now + kind.duration;
            return;
        }
        // Remembers the first marker of this type. The list grows only at its end, so that is the
        // one added earliest; renewing a marker does not move it. The index is used only when the
        // type is full, and so was set.
        if (ofType++ == 0) oldest = i;
    }
    // Reached for new markers only, so a repeated event beside a live marker does not trigger the
    // scan again.
    if (IsLowResources(type))
        if (CCmdManager* console = CCmdManager::Instance())
            console->Execute(String(u"gui.toppanel.lowres.autoscan"), WString(u"1"), false);
    // While world time stands still nothing expires: the oldest of a full
    // type makes room, so each add walks a list of bounded length.
    if (ofType >= kMaxPerType) mMarkers.erase(mMarkers.begin() + std::ptrdiff_t(oldest));
    // Appending keeps the list in order of creation, which the choice of the oldest marker above
    // depends on.
    mMarkers.push_back({now + kind.duration, position, type});
    mTypes[type].voices.PlayRandom(9);
}

bool MapEventMarkers::LoadTypes(const String& storePath) {
    ConfigKey key{String(u"MAP_EVENTS")};
    if (!key.load(storePath)) {
        Log(Format(u"[MapEventMarkers] %s not read (missing or not MAP_EVENTS): every marker type keeps its "
                   u"defaults\n",
                   storePath.c_str()));
        return false;
    }
    return ReadTypes(key);
}

bool MapEventMarkers::ReadTypes(const uint8_t* data, size_t size) {
    ConfigKey key{String(u"MAP_EVENTS")};
    if (!key.loadFromBytes(data, size, String(kMapEventsFile))) {
        Log(WString(u"[MapEventMarkers] the types file is not a MAP_EVENTS file: defaults kept\n"));
        return false;
    }
    return ReadTypes(key);
}

// Both public loaders end here. Types are overwritten one by one, so types without an entry keep
// what they had, and of two entries for one type the later sets the radius and duration.
bool MapEventMarkers::ReadTypes(ConfigKey& key) {
    for (const ConfigNode& element : key.root.children) {
        if (element.name.str() != u"EVENT") continue;
        // A missing type attribute becomes -1 and fails the range check, so such an entry is
        // skipped instead of landing on type 0.
        const int32_t type = element.getAttributeInt(String(u"type"), -1);
        if (uint32_t(type) >= uint32_t(kTypes)) {
            Log(Format(u"[MapEventMarkers] EVENT of type %d is not 0..17: skipped\n", type));
            continue;
        }
        MapEventMarkerType& out = mTypes[type];
        const float radius = element.getAttributeFloat(String(u"radius"), float(kDefaultRadius));
        const float duration = element.getAttributeFloat(String(u"duration"), float(kDefaultDuration));
        // A negative or non-finite value would make markers merge or last oddly.
        out.radius = std::isfinite(radius) && radius >= 0.0f ? radius : kDefaultRadius;
        // An infinite duration would give an expiry that never falls below the world time. Zero is
        // allowed: such a marker goes at the first add after the clock has moved on.
        out.duration = std::isfinite(duration) && duration >= 0.0f ? duration : kDefaultDuration;
        out.voices.Load(element);
    }
    // True even if entries were skipped; only a file that cannot be read as a whole counts as a
    // failure.
    return true;
}

std::string MapEventMarkers::DescribeTypes() const {
    std::string text;
    for (int32_t type = 0; type < kTypes; ++type) {
        char line[96];
        // Seventeen significant digits identify a double exactly, so two texts differ whenever a
        // radius or duration does.
        std::snprintf(line, sizeof line, "%d %.17g %.17g", type, mTypes[type].radius, mTypes[type].duration);
        text += line;
        MapEventMarkerType& kind = const_cast<MapEventMarkerType&>(mTypes[type]);
        // One group per nation, each opened by a bar even when empty: type 3 with default values
        // and no voices reads "3 30 20 | | |".
        for (int32_t nation = 0; nation < 3; ++nation) {
            text += " |";
            for (int32_t index : kind.voices.GetList(nation)) text += " " + std::to_string(index);
        }
        text += "\n";
    }
    return text;
}

// ---- the manager

IngameMessageManager::IngameMessageManager() = default;
IngameMessageManager::~IngameMessageManager() = default;

// The pointer lists go before the vectors that own the messages, so no list ever points at a
// deleted one. The marker types stay, as they belong to the program's setup and not to the
// mission.
void IngameMessageManager::Clear() {
    mOrdersBySort.clear();
    mActiveReports.clear();
    mOrders.clear();
    mReports.clear();
    mMarkers.mMarkers.clear();
    mNextOrderId = 0;
    mNextReportId = 0;
}

int32_t IngameMessageManager::AddMessage(int32_t kind, const WString& title, const WString& text, int32_t sortOrder) {
    // The message starts inactive, undecided and with activation time 0; ActivateMessage sets the
    // real time later.
    return AddMessageEx(kind, title, text, sortOrder, 0, 0, 0, 0.0);
}

int32_t IngameMessageManager::AddMessageEx(int32_t kind, const WString& title, const WString& text, int32_t sortOrder,
                                           uint8_t active, uint8_t secondFlag, int32_t outcome, double time) {
    auto m = std::make_unique<IngameMessage>();
    m->title = title;
    m->text = text;
    std::replace(m->text.begin(), m->text.end(), u'|', u'\n');
    m->sortOrder = sortOrder;
    m->active = active;
    m->secondFlag = secondFlag;
    m->outcome = outcome;
    m->activationTime = time;
    // Taken before the move below empties m. It stays valid as the vector grows, because the
    // vector moves the owning pointers and not the messages.
    IngameMessage* added = m.get();
    // Every kind other than kOrder makes a report here, while the lookups and changes refuse
    // unknown kinds.
    if (kind == kOrder) {
        added->id = mNextOrderId++;
        mOrders.push_back(std::move(m));
        InsertBySortOrder(added);
    } else {
        // Reports count from their own counter, so an order and a report can share an ID. A report
        // created active enters mActiveReports only when SortActiveReports next runs.
        added->id = mNextReportId++;
        mReports.push_back(std::move(m));
    }
    return added->id;
}

void IngameMessageManager::InsertBySortOrder(IngameMessage* order) {
    // Stops at the first strictly larger key, so equal keys keep their order of arrival: a new 5
    // among 1, 5, 5, 9 goes just before the 9.
    auto at = std::find_if(mOrdersBySort.begin(), mOrdersBySort.end(),
                           [order](const IngameMessage* m) { return m->sortOrder > order->sortOrder; });
    mOrdersBySort.insert(at, order);
}

IngameMessage* IngameMessageManager::FindOrder(int32_t id) const { return Find(kOrder, id); }
IngameMessage* IngameMessageManager::FindReport(int32_t id) const { return Find(kReport, id); }

// A linear search in the owning vector of the kind. The pointer stays good until Clear or Load, as
// nothing else removes messages.
IngameMessage* IngameMessageManager::Find(int32_t kind, int32_t id) const {
    if (kind != kOrder && kind != kReport) return nullptr;
    for (const auto& m : kind == kOrder ? mOrders : mReports)
        if (m->id == id) return m.get();
    return nullptr;
}

void IngameMessageManager::AppendStategicPoint(int32_t kind, int32_t id, int32_t pointId) {
    if (kind != kOrder && kind != kReport) return;
    IngameMessage* m = Find(kind, id);
    if (!m) {
        Log(Format(u"[IngameMessageManager::AppendStategicPoint] %s #%i not found to append strategic object #%i\n",
                   KindWord(kind), id, pointId));
        return;
    }
    // Neither the point's ID nor a repeat is checked; each call adds one entry.
    m->strategicPoints.push_back(pointId);
}

void IngameMessageManager::AppendTexture(int32_t kind, int32_t id, const WString& name, float angle, float scaleX,
                                         float scaleY, const Point2d& position) {
    if (kind != kOrder && kind != kReport) return;
    IngameMessage* m = Find(kind, id);
    if (!m) {
        Log(Format(u"[IngameMessageManager::AppendTexture] %s #%i not found to set texture '%s' at x=%f, y=%f, "
                   u"angle=%f\n",
                   KindWord(kind), id, name.c_str(), position.x, position.y, double(angle)));
        return;
    }
    // Textures pile up, one per call, until the message is deactivated.
    m->textures.push_back({position, angle, scaleX, scaleY, name});
}

void IngameMessageManager::ActivateMessage(int32_t kind, int32_t id, bool flag, int32_t, double autoClose) {
    if (kind != kOrder && kind != kReport) return;
    if (flag && gSndMan)
        gSndMan->Play2D(gSndMan->GetSoundIndex(String(kind == kOrder ? u"OrderCome" : u"ReportCome")), 0);
    IngameMessage* m = Find(kind, id);
    if (!m) {
        Log(Format(u"[IngameMessageManager::ActivateMessage] %s #%i not found to set flag '%s' with dialog tiumeout "
                   u"%f\n",
                   KindWord(kind), id, OnOff(flag), autoClose));
        return;
    }
    // A repeated activation stops here, so the first activation time and date stand.
    if ((m->active != 0) == flag) {
        Log(Format(u"[IngameMessageManager::ActivateMessage] %s #%i already has flag '%s'\n", KindWord(kind), id,
                   OnOff(flag)));
        return;
    }
    m->active = flag ? 1 : 0;
    if (flag) {
        const CUnitSet* world = CUnitSet::Instance();
        m->activationTime = world ? world->mWorldTime : 0.0;
        // Without a CWorld the date keeps its earlier value, while the activation time has already
        // been set.
        if (const CWorld* w = CWorld::Instance()) {
            const CWorldClock& c = w->mClock;
            const int32_t date[5] = {c.mYear, c.mMonth, c.mDay, c.mHour, c.mMinute};
            std::copy(std::begin(date), std::end(date), m->activationDate);
        }
    } else {
        // Deactivating drops the textures but keeps the strategic points. A message activated
        // again shows no textures until they are appended anew.
        m->textures.clear();
    }
    // Needed in both directions, to add the report or to take it out, and only after the time is
    // set, since that is the sort key. The order list depends on sortOrder alone and needs no
    // update.
    if (kind == kReport) SortActiveReports();
}

void IngameMessageManager::FlagMessage(int32_t kind, int32_t id, int32_t outcome, bool showMapCase) {
    if (kind != kOrder && kind != kReport) return;
    IngameMessage* m = Find(kind, id);
    if (!m) {
        const char16_t* word = outcome == 0 ? u"active" : outcome == 1 ? u"win" : u"defeat";
        Log(Format(u"[IngameMessageManager::FlagMessage] %s #%i not found to set flag %s\n", KindWord(kind), id,
                   word));
        return;
    }
    m->outcome = outcome;
    // Only a win clears secondFlag; other outcomes leave it as it was, and active is not touched
    // at all.
    if (outcome == 1) m->secondFlag = 0;
    if (kind == kOrder && showMapCase)
        if (CCmdManager* console = CCmdManager::Instance()) console->ExecuteLine(WString(u"gui.mapcase.show"), false);
}

void IngameMessageManager::SortActiveReports() {
    // Rebuilt from nothing each time, which also drops reports that are no longer active. The
    // newest comes first, and equal times keep their order of creation: times 5, 9, 9 come out as
    // the two nines and then the 5.
    mActiveReports.clear();
    for (const auto& report : mReports) {
        if (!report->active) continue;
        const double time = report->activationTime;
        auto at = std::find_if(mActiveReports.begin(), mActiveReports.end(),
                               [time](const IngameMessage* m) { return m->activationTime < time; });
        mActiveReports.insert(at, report.get());
    }
}

int IngameMessageManager::Save(CSaveBuffer* buffer) {
    CSaveBuffer& b = *buffer;
    // The counters precede the lists because ReadList checks each ID against them. The sorted
    // lists are left out, since loading derives them again.
    bool ok = b.Write1(kVersion) && b.Write4(mNextOrderId) && b.Write4(mNextReportId) && WriteList(b, mOrders) &&
              WriteList(b, mReports) && b.Write4(int32_t(mMarkers.mMarkers.size()));
    for (const MapEventMarker& m : mMarkers.mMarkers)
        ok = ok && b.Write8(m.expiry) && b.WritePoint2d(m.position) && b.Write4(m.type);
    return ok ? 1 : 0;
}

int IngameMessageManager::Load(CSaveBuffer* buffer) {
    // LoadBody appends to the lists, so messages from before the load would otherwise mix with the
    // saved ones.
    Clear();
    if (LoadBody(buffer)) return 1;
    // Nothing half-read stays.
    Clear();
    Log(WString(u"[IngameMessageManager] saved messages do not load: none kept\n"));
    return 0;
}

// May return halfway with some lists filled; Load is the caller that clears up after it.
bool IngameMessageManager::LoadBody(CSaveBuffer* buffer) {
    CSaveBuffer& b = *buffer;
    uint8_t version = 0;
    if (!b.Read1(version) || version > kVersion) return false;
    if (!b.Read4(mNextOrderId) || !b.Read4(mNextReportId) || mNextOrderId < 0 || mNextReportId < 0) return false;
    if (!ReadList(b, mNextOrderId, mOrders) || !ReadList(b, mNextReportId, mReports)) return false;
    int32_t count = 0;
    // A marker takes 28 bytes: 8 for the expiry, 16 for the position and 4 for the type. With 56
    // bytes left, a count of 3 is refused.
    if (!ReadCount(b, 28, count)) return false;
    mMarkers.mMarkers.resize(size_t(count));
    // Types are held to the same range AddAtPoint enforces, so a loaded marker always has a
    // matching entry in mTypes.
    for (MapEventMarker& m : mMarkers.mMarkers)
        if (!b.Read8(m.expiry) || !b.ReadPoint2d(m.position) || !b.Read4(m.type) ||
            uint32_t(m.type) >= uint32_t(MapEventMarkers::kTypes))
            return false;
    // The pointer lists are built last, when both owning vectors are complete. Orders are inserted
    // as they were saved, so equal sort keys keep their order across a save and load.
    for (const auto& order : mOrders) InsertBySortOrder(order.get());
    SortActiveReports();
    return true;
}

// ---- the one manager and its hooks

IngameMessageManager* IngameMessages() { return gManager.load(); }

bool CreateIngameMessages() {
    if (gManager.load()) return false;
    auto* manager = new IngameMessageManager();
    // The result is ignored on purpose of the defaults: a missing file leaves every type usable,
    // and creation goes on.
    manager->mMarkers.LoadTypes(String(kMapEventsFile));
    gManager = manager;
    AIWorldHooks& ai = AIWorld();
    // The hooks capture nothing and look the manager up on each call, so one called while there is
    // none does nothing or, for save and load, answers false.
    ai.clearMessages = [] {
        if (IngameMessageManager* m = IngameMessages()) m->Clear();
    };
    ai.saveMessages = [](CSaveBuffer& buffer) {
        IngameMessageManager* m = IngameMessages();
        return m && m->Save(&buffer) != 0;
    };
    ai.loadMessages = [](CSaveBuffer& buffer) {
        IngameMessageManager* m = IngameMessages();
        return m && m->Load(&buffer) != 0;
    };
    MarkerHooks& markers = MarkerServices();
    markers.add = [](int32_t type, int32_t unitId, bool anyPlayer) {
        if (IngameMessageManager* m = IngameMessages()) m->mMarkers.AddAtUnit(type, unitId, anyPlayer);
    };
    markers.addAtPoint = [](int32_t type, const Point2d& where) {
        if (IngameMessageManager* m = IngameMessages()) m->mMarkers.AddAtPoint(type, where);
    };
    return true;
}

void DestroyIngameMessages() {
    // Takes the pointer and leaves null in one step, so a second call finds nothing and the
    // manager is deleted once.
    IngameMessageManager* manager = gManager.exchange(nullptr);
    if (!manager) return;
    AIWorldHooks& ai = AIWorld();
    ai.clearMessages = nullptr;
    ai.saveMessages = nullptr;
    ai.loadMessages = nullptr;
    MarkerServices() = MarkerHooks{};
    // Comes last, when neither gManager nor the hooks lead to the manager any more.
    delete manager;
}
