#pragma once
// The mission's orders and reports, and the map event markers.
//
// The script creates orders (kind 1) and reports (kind 0), decorates them
// with strategic points and map textures, activates them and flags them won
// or lost; the player's interface shows them. Orders and reports count
// their IDs apart, so every operation names the kind. Markers are short-lived
// marks on the map by event type (enemy spotted, unit under fire, ...) that
// units, strategic points and the script raise, each new one with a voice.
//
// The engine start-up makes the one manager after the world (the
// `messages` creator of GetStartupHooks(), installed by engine_scripting)
// and releases it before. While it exists it answers the world's hooks
// (AIWorld().clearMessages, saveMessages, loadMessages) and the markers'
// (MarkerServices()); IngameMessages() is null otherwise and every caller
// leaves it alone.
//
// The 18 marker types take their merge radius, duration and voice lists
// from "Sounds/MapEvents.xml" (docs/formats/messages.md); a type the file
// leaves out keeps the built-in radius and duration and has no voice.
//
// Saved record: docs/formats/messages.md.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Engine/core/SaveBuffer.h"
#include "Engine/core/String.h"
#include "Engine/math/Ground2d.h"
#include "Engine/sound/SoundSet.h"

struct IngameMessageTexture {
    Point2d position;
    float angle = 0.0f;
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    WString name;
};

struct IngameMessage {
    int32_t id = 0;
    WString title;
    WString text;  // '|' stored as a line feed
    double activationTime = 0.0;
    int32_t activationDate[5] = {0, 0, 0, 0, 0};  // year, month, day, hour, minute
    uint8_t active = 0;
    uint8_t secondFlag = 0;
    int32_t outcome = 0;  // 1 win, 2 defeat
    int32_t sortOrder = 0;
    std::vector<int32_t> strategicPoints;
    std::vector<IngameMessageTexture> textures;
};

struct MapEventMarker {
    double expiry = 0.0;
    Point2d position;
    int32_t type = 0;
};

struct MapEventMarkerType {
    double radius = 0.0;
    double duration = 0.0;
    CNationVoices voices;
};

class MapEventMarkers {
public:
    static constexpr int32_t kTypes = 18;
    // A type the types file leaves out.
    static constexpr double kDefaultRadius = 30.0;
    static constexpr double kDefaultDuration = 20.0;
    // Markers of one type at most; a new one beyond takes the oldest's place.
    static constexpr size_t kMaxPerType = 256;

    MapEventMarkers();

    // Nothing without a loaded level, for a unit that does not exist, or
    // (force false) for a unit of another player than the current one.
    void AddAtUnit(int32_t type, int32_t unitId, bool force);
    // Renews the first marker of the type within its radius, or appends a
    // new one and plays the type's voice (types 5 and 12 also ask the top
    // panel to scan for low resources); with kMaxPerType of the type there
    // already, the oldest of them goes. Expired markers leave first, so a
    // new event where one expired is a new marker with its voice. A type
    // outside 0..17 is logged and ignored.
    void AddAtPoint(int32_t type, const Point2d& position);

    // The types file through the store; false (logged) when it is missing
    // or not a MAP_EVENTS file: every type then keeps the defaults.
    bool LoadTypes(const String& storePath);
    bool ReadTypes(const uint8_t* data, size_t size);
    // The types as text, one line per type (the fuzz target compares them).
    std::string DescribeTypes() const;

    std::vector<MapEventMarker> mMarkers;  // oldest first
    MapEventMarkerType mTypes[kTypes];

private:
    bool ReadTypes(class ConfigKey& key);
};

class IngameMessageManager : public CSaveable {
public:
    static constexpr uint8_t kVersion = 0;
    static constexpr int32_t kOrder = 1;
    static constexpr int32_t kReport = 0;

    IngameMessageManager();
    ~IngameMessageManager() override;
    IngameMessageManager(const IngameMessageManager&) = delete;
    IngameMessageManager& operator=(const IngameMessageManager&) = delete;

    // Every message and marker goes; both counters back to 0.
    void Clear();
    // The new message's ID.
    int32_t AddMessage(int32_t kind, const WString& title, const WString& text, int32_t sortOrder);
    int32_t AddMessageEx(int32_t kind, const WString& title, const WString& text, int32_t sortOrder, uint8_t active,
                         uint8_t secondFlag, int32_t outcome, double time);
    IngameMessage* FindOrder(int32_t id) const;
    IngameMessage* FindReport(int32_t id) const;
    // Null for another kind.
    IngameMessage* Find(int32_t kind, int32_t id) const;

    void AppendStategicPoint(int32_t kind, int32_t id, int32_t pointId);
    void AppendTexture(int32_t kind, int32_t id, const WString& name, float angle, float scaleX, float scaleY,
                       const Point2d& position);
    // With flag set the arrival voice plays first, found or not. buttons is
    // not used; autoClose only appears in the not-found line.
    void ActivateMessage(int32_t kind, int32_t id, bool flag, int32_t buttons, double autoClose);
    void FlagMessage(int32_t kind, int32_t id, int32_t outcome, bool showMapCase);
    void SortActiveReports();

    // The record of docs/formats/messages.md. A record that does not load
    // leaves the manager empty.
    int Save(CSaveBuffer* buffer) override;
    int Load(CSaveBuffer* buffer) override;

    const std::vector<std::unique_ptr<IngameMessage>>& Orders() const { return mOrders; }
    const std::vector<std::unique_ptr<IngameMessage>>& Reports() const { return mReports; }
    const std::vector<IngameMessage*>& OrdersBySortOrder() const { return mOrdersBySort; }
    const std::vector<IngameMessage*>& ActiveReports() const { return mActiveReports; }
    int32_t NextOrderId() const { return mNextOrderId; }
    int32_t NextReportId() const { return mNextReportId; }

    MapEventMarkers mMarkers;

private:
    bool LoadBody(CSaveBuffer* buffer);
    void InsertBySortOrder(IngameMessage* order);

    std::vector<std::unique_ptr<IngameMessage>> mOrders;
    std::vector<std::unique_ptr<IngameMessage>> mReports;
    std::vector<IngameMessage*> mOrdersBySort;
    std::vector<IngameMessage*> mActiveReports;
    int32_t mNextOrderId = 0;
    int32_t mNextReportId = 0;
};

// The manager while it exists, else null.
IngameMessageManager* IngameMessages();

// Makes the manager (reading the marker types file) and fills the hooks;
// false when one exists already. DestroyIngameMessages empties the hooks
// and deletes it; nothing when there is none.
bool CreateIngameMessages();
void DestroyIngameMessages();

// The types file the manager reads.
inline constexpr const char16_t* kMapEventsFile = u"Sounds/MapEvents.xml";
