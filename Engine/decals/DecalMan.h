#pragma once
// The decal manager: the one owner of the level's decals. It keeps them in
// one list whose order is the draw order, holds the selection, turns the
// editor's mouse input into creation and point editing, offers the decals
// console entries, rebuilds decals when the ground under them changes,
// provides the begin and end steps of the renderer's decal passes and the
// edit overlay, reads and writes the level's decals.xml, and lays vehicle
// track marks from a fixed pool of temporary spots.
//
// The engine start-up makes it at its "Decals" step (after the editor
// manager, before the world) and runs PostInit once the world exists. It
// reaches the world, the map manager and the editor manager through their
// service hooks (Engine/scene/*Services.h); an empty hook means that part is
// not there, and the manager then does without it.
//
// Ownership: a decal in the list is the manager's. One that leaves the list
// (deleted, or replaced by a load) leaves the world's object list and the
// map quadtree and is freed. Destruction frees the list and the pool.
//
// decals.xml (in the level's terrain folder): 8-bit text, lines ended by a
// line feed; "<DECAL_SET>", per decal its element (WriteXml), "</DECAL_SET>".
// Numbers are written and read in the C locale; names are written as UTF-8
// with entities for quotes, ampersands and angle brackets.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Engine/core/Signals.h"
#include "Engine/core/String.h"
#include "Engine/math/Ground2d.h"
#include "Engine/scene/LevelDescription.h"
#include "Engine/terrain/InputListener.h"
#include "Engine/decals/SpotDecal.h"

class CDecal;
class CTexture;

// What the engine object exchanges with the decal settings dialogue.
struct DecalSettings {
    float step;
    float stretch;
    float vScale;
    float uScale;
};

// The run-time pool of track marks: a ring of slots, each able to hold one
// temporary spot, reused oldest first once all are taken.
class TempDecalPool {
public:
    struct Slot {
        std::optional<CTempSpotDecal> decal;
        uint8_t free = 1;
    };

    explicit TempDecalPool(uint16_t capacity);
    ~TempDecalPool();
    TempDecalPool(const TempDecalPool&) = delete;
    TempDecalPool& operator=(const TempDecalPool&) = delete;

    // The next slot of the ring into *slot. False when the pool has no
    // slots, or when the slot was free (its flag is cleared: a fresh slot);
    // true when it holds a live decal the caller must destroy first.
    bool Acquire(Slot** slot);
    // Every slot free, the cursor back at the start (live decals are the
    // caller's to destroy first).
    void Reset();
    // Detaches and destroys the slot's decal in place; the slot stays taken.
    static void DestroyIn(Slot& slot);

    uint16_t GetCapacity() const { return mCapacity; }
    uint32_t GetNext() const { return mNext; }
    Slot* GetSlot(uint16_t index) { return index < mCapacity ? &mItems[index] : nullptr; }

private:
    uint16_t mCapacity = 0;
    std::unique_ptr<Slot[]> mItems;
    uint32_t mNext = 0;
};

class CDecalMan : public CSignalReceiver, public AInputAdapter {
public:
    // Key flags of the tool operations (the editor's mouse-message flags).
    static constexpr int32_t kKeyLeft = 1;
    static constexpr int32_t kKeyRight = 2;
    static constexpr int32_t kKeyShift = 4;
    static constexpr int32_t kKeyMiddle = 16;

    // The pool's capacity comes from option.video.TempDecals (256 without
    // the options), cut to 16 bits.
    CDecalMan();
    ~CDecalMan() override;
    CDecalMan(const CDecalMan&) = delete;
    CDecalMan& operator=(const CDecalMan&) = delete;

    // The manager start-up made (the first constructed), or null.
    static CDecalMan* Instance();

    // Console entries, the "DecalMan" listener with the world, the crater,
    // track and fallback textures. False when the world is missing (the
    // listener is then not registered).
    bool PostInit();

    // ---- list and selection
    // The decal joins the list (list order := its index); the manager owns it.
    void AddDecal(CDecal* decal);
    // Puts a decal into the world's object list (roads and rivers are
    // there, spots are not).
    static void JoinWorldList(CDecal* decal);
    // Out of the map quadtree and the list (not freed); the rest renumbered.
    void RemoveAt(int32_t index);
    // Every decal out of the world and freed; nothing selected.
    void Clear();
    // A level change: Clear, and the decals are the new level's from here
    // on (its file when there is one to read), so decals.load and
    // decals.save never reach back to the level before.
    void StartLevel(const LevelDescription& level);
    // The selected point of a decal of five points or more, else the decal.
    void DeleteSelected(const WString& argument = WString());
    // Takes a decal out of the list and the world's list and frees it (the
    // world's obj.delete); false when the list does not hold it.
    bool DeleteDecal(const CWorldObject* decal);
    void MoveUp(int32_t n);
    void MoveDown(int32_t n);
    void CutSelected(const WString& argument = WString());
    // The decal under (x, y) of those binned for this frame: repeated picks
    // on overlapping decals step through them in list order.
    int32_t PickDecal(double x, double y);
    // Rebuilds every decal whose ground rectangle meets the circle grown by
    // a cell's diagonal (the ground a stroke moves reaches that far).
    bool OnTerrainEdited(double x, double y, double radius);

    // ---- the selected decal's settings (nothing, 0 or empty without one)
    void SetWidth(float w);
    void SetStep(float v);
    void SetStretch(float v);
    void SetUScale(float v);
    void SetVScale(float v);
    float GetStep() const;
    float GetStretch() const;
    float GetUScale() const;
    float GetVScale() const;
    // Texture and opacity texture := the named resource; nothing when it
    // cannot be had.
    void SetTexture(const String& name);
    void SetOpacityTexture(const String& name);
    // The engine object's settings exchange: false without a selection; the
    // setter rebuilds the decal.
    bool GetSettings(DecalSettings* settings) const;
    bool SetSettings(const DecalSettings& settings);

    // ---- new decals and paste
    void SetCurrentKind(const String& kind);
    void BeginNewDecal();
    void CopySelectedSettings();
    void SetPasteMode(bool on);

    // ---- the tool (x, y: the ground point under the cursor)
    virtual int32_t OnMouseDown(int32_t keys, float x, float y);
    virtual int32_t OnMouseUp(int32_t keys, float x, float y);
    virtual int32_t OnMouseMove(int32_t keys, float x, float y);
    using AInputAdapter::OnMouseDown;
    using AInputAdapter::OnMouseUp;
    // Delete (211) deletes the selected point or decal; always 0.
    int32_t OnKeyPress(int32_t scanCode) override;

    // ---- passes
    // Road effect, technique "Main", first pass begun, road vertex format;
    // E_FAIL when the technique has 7 or more passes (still begun).
    HRESULT BeginRoadPass();
    HRESULT EndRoadPass();
    HRESULT BeginRiverPass() { return 0; }
    HRESULT EndRiverPass() { return 0; }
    // The minimap's decals: roads and spots of the list, unlit.
    void RenderMap();
    // The selected decal's centre line, discs and highlight, then the box of
    // every decal; only while editing.
    void RenderEditOverlay();

    // ---- run time
    // A track mark between a (now) and b (the previous mark's point).
    void AddTrackMark(const Point2d& a, const Point2d& b);
    // Every live track mark destroyed, the pool reset.
    void ClearDynamic();

    // ---- decals.xml
    // Replaces the decals by those of the level's file; S_OK when it was
    // read. A file that is missing or is not a decal set fails (logged) and
    // leaves the decals as they were.
    HRESULT LoadXml(const LevelDescription& level);
    // The same from the file's bytes, read by the caller (a level load
    // checks the file before it lets the open level go).
    HRESULT LoadXmlBytes(const LevelDescription& level, const uint8_t* data, size_t size);
    // Whether bytes are a decal set a level load takes: one the loader reads
    // whole, every decal of a kind it makes and every value it reads there.
    static bool IsDecalSet(const uint8_t* data, size_t size, WString* error = nullptr);
    // The file's text for the current list.
    std::string FormatXml() const;
    // The same for any decals.
    static std::string FormatDecals(const std::vector<CDecal*>& decals);
    // Reads a decal set's decals (not made on the device, not listed): false
    // with why for bytes that are no decal set.
    static bool ReadDecals(const uint8_t* data, size_t size, std::vector<std::unique_ptr<CDecal>>& loaded,
                           WString& why);
    // A decal set as the level save writes what its reader takes of it.
    static bool WriteBack(const uint8_t* data, size_t size, std::string& written, WString& why);
    // Writes the list to a disk path through a temporary file and a rename;
    // false (logged) when it cannot be written, the old file left whole.
    bool SaveXml(const String& diskPath) const;
    // Writes the level's decals.xml where the store reads it back; false
    // (logged) on failure.
    bool SaveLevelDecals(const LevelDescription& level) const;
    // The store path of a level's decals.xml; false (logged) for a level
    // path that leaves the asset tree.
    static bool LevelDecalsPath(const LevelDescription& level, String& path);
    // Adds every decal's texture and opacity names; the number that were new.
    int32_t CollectTextures(NameSet& names) const;
    NameSet GetTextureNames() const;
    // The level the decals were last loaded from (the editor's description
    // before any load): the console's decals.load and decals.save use it.
    const LevelDescription& CurrentLevel() const;

    // ---- state
    int32_t GetCount() const { return int32_t(mDecals.size()); }
    CDecal* GetDecal(int32_t index) const;
    int32_t GetSelected() const { return mSelected; }
    void SetSelected(int32_t index) { mSelected = index; }
    CDecal* GetSelectedDecal() const { return GetDecal(mSelected); }
    int32_t IsEditing() const { return mEditing; }
    // The engine object's switch: editing only, the world untouched.
    void SetEditing(int32_t on) { mEditing = on ? 1 : 0; }
    int32_t IsVisible() const { return mVisible; }
    bool IsNewDecalPending() const { return mNewDecalPending != 0; }
    bool IsPasteMode() const { return mPaste; }
    const String& GetCurrentKind() const { return mKind; }
    const std::vector<DecalPoint>& GetCopiedPoints() const { return mCopiedPoints; }
    const String& GetCopiedKind() const { return mCopiedKind; }
    float GetGrabX() const { return mGrabX; }
    float GetGrabY() const { return mGrabY; }
    TempDecalPool& GetTempPool() { return mPool; }
    CTexture* GetCraterTexture() const { return mCraterTexture; }
    CTexture* GetTrackTexture() const { return mTrackTexture; }
    CTexture* GetFallbackTexture() const { return mFallbackTexture; }

private:
    bool ValidSelection() const { return mSelected >= 0 && mSelected < GetCount(); }
    void Renumber();
    // Swaps the selected decal with the one at target (list and world); the
    // selection follows it.
    void SwapSelectedWith(int32_t target);
    void RefreshScene() const;
    // Frees a decal that has left the list and the world.
    void FreeDecal(CDecal* decal);
    void Rebuild(CDecal* decal);
    void PressHandling(int32_t keys);
    void CreateAt(const Vector3& point);
    void ReleaseHandling();
    void PointDrag();
    void WidthDrag();
    void RegisterConsole();
    // Console handlers.
    void OnDeletePoint(const WString& argument);
    void OnLoad(const WString& argument);
    void OnSave(const WString& argument);
    void OnRebuild(const WString& argument);
    void GetEdit(int32_t* value);
    void SetEdit(int32_t value);
    void GetTextureVar(WString* value);
    void SetTextureVar(const WString& value);
    void GetOpacityVar(WString* value);
    void SetOpacityVar(const WString& value);

    std::vector<CDecal*> mDecals;
    int32_t mSelected = -1;
    float mGrabX = 0.0f;
    float mGrabY = 0.0f;
    int32_t mEditing = 0;
    int32_t mLeftDown = 0;
    int32_t mRightDown = 0;
    int32_t mVisible = 1;
    int32_t mDeletePointRequest = 0;
    int32_t mNewDecalPending = 0;
    String mKind;
    CTexture* mCraterTexture = nullptr;
    CTexture* mTrackTexture = nullptr;
    CTexture* mFallbackTexture = nullptr;
    std::vector<DecalPoint> mCopiedPoints;
    String mCopiedKind;
    double mCopiedUScale = 1.0;
    double mCopiedVScale = 1.0;
    double mCopiedStep = 1.0;
    String mCopiedTexture;
    String mCopiedOpacity;
    bool mPaste = false;
    TempDecalPool mPool;
    // The edit mode the world had before decals.edit switched it on.
    int32_t mSavedEditMode = 0;
    std::optional<LevelDescription> mLevel;
    bool mConsoleRegistered = false;
    bool mListenerRegistered = false;
};

// gScaleFactor of the map pass: the terrain's MapScaleFactorXY, so roads lie
// where the minimap's ground shows them on levels of every size.
float DecalMapScaleFactor(float sizeMetres);

// The manager start-up made, or null (CDecalMan::Instance).
inline CDecalMan* GetDecalManager() { return CDecalMan::Instance(); }
