#pragma once
// The editor manager's four sub-editors (zones, covers, triggers, strategic
// points) as the level back end calls them, and the one way every writer of
// a level save reaches the disk. The sub-editors themselves come with the
// scene editors; they implement these interfaces and install their creators
// in LevelHooks().

#include <cstdint>
#include <string>

#include "Engine/core/Digest.h"
#include "Engine/core/File.h"
#include "Engine/core/String.h"
#include "Engine/interface/Engine.h"
#include "Engine/scene/EditorServices.h"

class CPolygon;

// Where the files of one level save go. Each file is written to a temporary
// beside its target; the old files are replaced only when every file of the
// save was written, so a failed save leaves the level as it was.
class ALevelFileSink {
public:
    virtual ~ALevelFileSink() = default;
    // The disk path to write the file of a store path to (a temporary of the
    // save); false when no folder can take it. The writer creates the file.
    virtual bool TemporaryPath(const String& storePath, std::string& native) = 0;
    // Writes a whole file; false when it cannot be written.
    virtual bool WriteFile(const String& storePath, const void* data, size_t size) = 0;
    // The bytes the save holds for a store path and has not committed yet
    // (a later step reads what an earlier one wrote); false when none.
    virtual bool ReadPending(const String& storePath, MemFile& out) const = 0;
    // The digest (Digest64) of those bytes; false when the save holds none.
    virtual bool PendingDigest(const String& storePath, uint64_t& digest) const {
        MemFile bytes;
        if (!ReadPending(storePath, bytes))
            return false;
        digest = Digest64(bytes.GetData(), bytes.GetSize());
        return true;
    }
};

class AZonesEditor {
public:
    virtual ~AZonesEditor() = default;
    // Mask of the zone kinds being edited (0 off); starts a new outline.
    virtual void SetMode(int32_t mask) = 0;
    virtual int32_t GetMode() const = 0;
    // The corners of the outline being drawn (0 while none is); a change of
    // mode drops them.
    virtual int32_t CornersCollected() const { return 0; }
    virtual int32_t OnKey(int32_t key) = 0;
    virtual int32_t OnMouseMove(int32_t keys) = 0;
    virtual int32_t OnMouseDown(int32_t keys) = 0;
    virtual int32_t OnMouseUp(int32_t keys) = 0;
    virtual int32_t OnDoubleClick(int32_t keys) = 0;
    // What the renderer draws of the editor; false while it has nothing
    // (no outline).
    virtual bool GetView(ZoneEditorView* view) const = 0;
    // The vertex markers of a zone (the picked one), the selected vertex
    // highlighted.
    virtual void Render(const CPolygon* zone) = 0;
    // The editor manager emptied its zone lists: nothing stays picked.
    virtual void ForgetZones() = 0;
};

class ACoversEditor {
public:
    virtual ~ACoversEditor() = default;
    virtual void SetActive(bool on) = 0;
    virtual bool IsActive() const = 0;
    virtual void DeleteSelected() = 0;
    // A cover at the picked ground point.
    virtual void PlaceCover(const CoverParams& params) = 0;
    // The cover hit by the pick ray; false when none or editing is off.
    virtual bool GetCoverAtCursor(CoverParams* params) = 0;
    virtual void SetBonus(float bonus) = 0;
    virtual void SetState(int32_t state) = 0;
    // Reads the level's covers file (an empty name: the default one).
    virtual void OnReload(const WString& name) = 0;
    virtual bool Save(ALevelFileSink& sink) = 0;
    virtual int32_t OnMouseMove(int32_t keys) = 0;
    virtual int32_t OnMouseDown(int32_t keys) = 0;
    virtual int32_t OnMouseUp(int32_t keys) = 0;
    // The covers' markers, then the selection fence; 0 or a failed draw's
    // result code.
    virtual int32_t Render() = 0;
    // The selection fence alone, while a rectangle is being drawn.
    virtual void DrawCovers() = 0;
    virtual bool HasSelection() const = 0;
};

class ATriggersEditor {
public:
    virtual ~ATriggersEditor() = default;
    virtual void SetActive(int32_t mode) = 0;
    virtual int32_t GetMode() const = 0;
    // The corners clicked so far of a polygon not yet made; a change of mode
    // or of the record drops them.
    virtual int32_t CornersCollected() const { return 0; }
    virtual int32_t OnKey(int32_t key) = 0;
    virtual bool Load(const WString& name) = 0;
    virtual bool Save(ALevelFileSink& sink) = 0;
    virtual void SetParams(const TriggerParams& params) = 0;
    // The current trigger's record, refreshed; null without a current trigger.
    virtual const TriggerParams* GetParams() = 0;
    // Renames the current trigger; false (nothing changes) without one, or
    // when the name is empty, blanks or another trigger's.
    virtual bool RenameCurrent(const WString& name) = 0;
    virtual void PlaceTrigger(const TriggerParams& params, bool finish) = 0;
    virtual int32_t OnMouseMove(int32_t keys, int32_t x, int32_t y) = 0;
    virtual int32_t OnMouseDown(int32_t keys, int32_t x, int32_t y) = 0;
    virtual int32_t OnMouseUp(int32_t keys, int32_t x, int32_t y) = 0;
    // The triggers' walls; 0 or a failed draw's result code.
    virtual int32_t Render() = 0;
};

class AStrategicPointsEditor {
public:
    virtual ~AStrategicPointsEditor() = default;
    virtual void SetActive(int32_t mode) = 0;
    virtual int32_t GetMode() const = 0;
    // The corners clicked so far of a point not yet made; a change of mode
    // drops them.
    virtual int32_t CornersCollected() const { return 0; }
    virtual int32_t OnKey(int32_t key) = 0;
    virtual bool Load(const WString& name) = 0;
    virtual bool Save(ALevelFileSink& sink) = 0;
    virtual void PlacePoint(const StrategicPointParams& params, bool finish) = 0;
    // The record of the point being edited; null without one.
    virtual const StrategicPointParams* GetCurrentParams() const = 0;
    virtual int32_t OnMouseMove(int32_t keys, int32_t x, int32_t y) = 0;
    virtual int32_t OnMouseDown(int32_t keys, int32_t x, int32_t y) = 0;
    virtual int32_t OnMouseUp(int32_t keys, int32_t x, int32_t y) = 0;
    // The points' walls and markers; 0 or a failed draw's result code.
    virtual int32_t Render() = 0;
};
