#pragma once
// The engine as the editor program sees it: one engine object with 87
// operations in a fixed slot order, the listener through which the engine
// reports its tasks, the plain records both sides exchange, the lists and
// trees it hands out, and the exported functions that make and free the
// object, install the message hook and say which names a level can have.
// The editor includes this header and nothing else of the engine.
//
// Records keep their field order; on 64-bit builds their pointer fields are
// pointers, so those records grow (docs/formats/engine-records.md).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Engine/math/Vector.h"
#include "platform/gfx/GfxDefs.h"

class AWindow;
struct EditorUnitInfo;

// A date and time of day, laid out as Windows' SYSTEMTIME.
struct LevelDate {
    uint16_t year;
    uint16_t month;
    uint16_t dayOfWeek;
    uint16_t day;
    uint16_t hour;
    uint16_t minute;
    uint16_t second;
    uint16_t milliseconds;
};
static_assert(sizeof(LevelDate) == 16);

class CEngine;

// One level as the editor's dialogs and the level list show it.
struct LevelInfo {
    static constexpr int kTextLength = 260;
    static constexpr int kMaxPlayers = 8;

    int32_t mode;       // 1 from the new-level dialog, 0 otherwise; copied, never read
    int32_t sizeIndex;  // 0..3: 1024, 2048, 4096, 8192 metres
    char16_t name[kTextLength];
    char16_t style[kTextLength];
    char16_t weather[kTextLength];
    char16_t heightMapPath[kTextLength];
    LevelDate date;
    CEngine* engine;  // the editor's own slot; CreateLevel leaves it alone
    int32_t players;
    int32_t sides[kMaxPlayers];  // 0 allies, 1 axis
    int32_t newFormat;
};
static_assert(offsetof(LevelInfo, name) == 8);
static_assert(offsetof(LevelInfo, style) == 528);
static_assert(offsetof(LevelInfo, weather) == 1048);
static_assert(offsetof(LevelInfo, heightMapPath) == 1568);
static_assert(offsetof(LevelInfo, date) == 2088);
static_assert(offsetof(LevelInfo, engine) == 2104);
static_assert(offsetof(LevelInfo, players) == 2104 + sizeof(void*));
static_assert(offsetof(LevelInfo, sides) == 2108 + sizeof(void*));
static_assert(offsetof(LevelInfo, newFormat) == 2140 + sizeof(void*));

struct StaticObjectParams {
    int32_t category;  // 0 mesh object, 1 tree, 2 gaia object
    const char16_t* name;  // filled by GetSelectedObject: the object's own name
    int32_t damageState;   // 0..2
    int32_t opaqueAreas;   // first flag
    int32_t vehicleAreas;  // second flag
    int32_t soldierAreas;  // third flag
    int32_t reserved;
    Vector3 position;
};
static_assert(offsetof(StaticObjectParams, name) == sizeof(void*));
static_assert(offsetof(StaticObjectParams, damageState) == 2 * sizeof(void*));
static_assert(offsetof(StaticObjectParams, position) == 2 * sizeof(void*) + 20);

struct DecalParams {
    float step;
    float stretch;
    float vScale;
    float uScale;
};
static_assert(sizeof(DecalParams) == 16);

struct CoverParams {
    float bonus;
    int32_t state;  // 0..2
};
static_assert(sizeof(CoverParams) == 8);

struct SoundEmitterInfo {
    char16_t name[260];
    int32_t soundIndex;
    int32_t period;
    int32_t dispersion;
};
static_assert(sizeof(SoundEmitterInfo) == 532);

// The trigger and strategic-point sub-editors' records; the engine copies
// them whole (docs/formats/engine-records.md).
struct TriggerParams {
    char16_t name[260];  // zero-terminated; empty: the editor names the trigger
    int32_t shape;       // 1 polygon, 2 oriented rectangle, 3 circle, 4 sector
    int32_t side;        // 0 neutral, 1 allies, 2 axis, 3 any side
    int32_t player;      // -1 any player; circles only
    float radius;        // circles and sectors, metres
    float sizeA;         // a rectangle's length; a sector's start angle (radians)
    float sizeB;         // a rectangle's width; a sector's sweep (radians)
    int32_t unitMask;    // unit type flags of the units counted
};
static_assert(sizeof(TriggerParams) == 548);

struct StrategicPointParams {
    char16_t name[260];
    char16_t objectId[260];
    char16_t screenShot[260];
    float food;
    float ammo;
    float fuel;
};
static_assert(sizeof(StrategicPointParams) == 1572);

// PlaySoundPreview's argument that plays the selected placed sound.
inline const SoundEmitterInfo* const kPreviewSelectedSound = reinterpret_cast<const SoundEmitterInfo*>(intptr_t(-1));

// Lists and trees handed to the editor.
struct LevelListNode {
    LevelInfo* info;  // owned by the engine
    LevelListNode* next;
    LevelListNode* prev;
};

struct NameTreeNode {
    char16_t* name;   // folders upper case, leaves the id in lower case
    char16_t* value;  // leaves: the file path; folders: null
    NameTreeNode* parent;
    NameTreeNode* next;
    NameTreeNode* child;
};

struct UnitListNode {
    EditorUnitInfo* info;
    UnitListNode* next;
};

struct SoundListNode {
    SoundEmitterInfo* info;
    SoundListNode* next;
    SoundListNode* prev;
};

// A picture for the editor: B, G, R, A bytes, rows top-down, width * 4 bytes
// per row. The editor owns what it is given and deletes it.
struct EngineImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;
    uint32_t Pixel(int32_t x, int32_t y) const;  // 0xAARRGGBB; 0 outside
};

// The engine's tasks, as OnTaskDone names them.
enum EngineTask : int32_t {
    kTaskInitialise = 0,
    kTaskCreateLevel = 1,
    kTaskLoadLevel = 2,
    kTaskSaveLevel = 3,
};

// What SetSubEditor and SetTrigger answer: nothing done (no such
// sub-editor, no level), done, or done and the corners of an outline being
// clicked were dropped (the next click starts a new one).
enum SubEditorAnswer : int32_t {
    kSubEditorMissing = 0,
    kSubEditorDone = 1,
    kSubEditorDroppedCorners = 2,
};

// How a task ended. detail names what failed (a file, a missing part) and is
// empty on success; reason says in words what is wrong with the file detail
// names (empty when detail says it all); the record is passed by value, so
// it outlives the call.
struct EngineTaskResult {
    int32_t task = kTaskInitialise;
    HRESULT result = S_OK;
    char16_t detail[260] = {};
    char16_t reason[260] = {};
    bool Succeeded() const { return result >= 0; }
};

// Implemented by the editor; called from the engine's worker threads. Every
// text the engine passes is a constant or owned by the engine for its whole
// life, so the editor may read it later on its own thread.
class CEngineListener {
public:
    virtual void BeginProgress(const char16_t* text, int32_t range) = 0;
    virtual void StepProgress(int32_t done, int32_t total) = 0;
    virtual void EndProgress(const char16_t* text) = 0;
    virtual void SetStatusText(const char16_t* text) = 0;
    virtual void OnTaskDone(EngineTaskResult result) = 0;

protected:
    ~CEngineListener() = default;
};

// The engine object. Slots in order 0 to 86; the editor calls them on its
// own thread.
class CEngine {
public:
    virtual bool InitMath() = 0;                                                       // 0
    virtual bool Start(int32_t previewWidth, int32_t previewHeight, int32_t minimapWidth,
                       int32_t minimapHeight) = 0;                                     // 1
    virtual void Shutdown() = 0;                                                       // 2
    virtual void Nop() = 0;                                                            // 3
    virtual void RenderFrame() = 0;                                                    // 4
    virtual bool IsReady() = 0;                                                        // 5
    virtual void SetEditorFlag(int32_t value) = 0;                                     // 6
    virtual void ToggleGroup() = 0;                                                    // 7
    virtual void MoveCameraTo(float x, float y) = 0;                                   // 8
    virtual bool CameraInput(AWindow* window, int32_t type, int32_t dx, int32_t dy, int32_t wheel,
                             int32_t unused) = 0;                                      // 9
    virtual void GetCursorAndCamera(Vector3* point, Vector3* eye, Vector3* direction) = 0;  // 10
    virtual float GetMapSize() = 0;                                                    // 11
    virtual float GetMapBorder() = 0;                                                  // 12
    virtual void SetMapBorder(float value) = 0;                                        // 13
    virtual void UpdateCursor(int32_t keys, int32_t x, int32_t y) = 0;                 // 14
    virtual int32_t EndDrag(int32_t keys, int32_t x, int32_t y) = 0;                   // 15
    virtual void SetListener(CEngineListener* listener) = 0;                           // 16
    virtual void SetEditMask(int32_t mask) = 0;                                        // 17
    virtual LevelListNode* GetLevelList() = 0;                                         // 18
    // Our editor has no combo-box handle: the styles are appended to texts.
    virtual void FillStyleCombo(std::vector<std::u16string>* texts) = 0;               // 19
    virtual void GetLevelInfo(LevelInfo* info) = 0;                                    // 20
    virtual bool CreateLevel(const LevelInfo* info, CEngineListener* listener) = 0;    // 21
    virtual bool LoadLevel(const LevelInfo* info, CEngineListener* listener) = 0;      // 22
    virtual bool SaveLevel(const LevelInfo* info, CEngineListener* listener) = 0;      // 23
    virtual void SelectBrushMaterial(int32_t material) = 0;                            // 24
    virtual EngineImage* GetMaterialPreview(int32_t index) = 0;                        // 25
    virtual NameTreeNode* GetTextureTree() = 0;                                        // 26
    virtual EngineImage* GetTexturePreview(const char16_t* name) = 0;                  // 27
    virtual NameTreeNode* GetObjectTree(int32_t category) = 0;                         // 28
    virtual UnitListNode* GetUnitList() = 0;                                           // 29
    virtual EngineImage* GetModelPreview(const char16_t* name, int32_t category) = 0;  // 30
    virtual EngineImage* GetMinimap() = 0;                                             // 31
    virtual int32_t PlaceUnit(char16_t* typeName, EditorUnitInfo* info) = 0;           // 32
    virtual int32_t SelectUnit(int32_t keys, int32_t x, int32_t y) = 0;                // 33
    virtual int32_t GetSelectedUnit(EditorUnitInfo* info) = 0;                         // 34
    virtual int32_t SetSelectedUnits(const EditorUnitInfo* info) = 0;                  // 35
    virtual void SetPaintBrush(float radius, float pressure) = 0;                      // 36
    virtual void StopPaintBrush() = 0;                                                 // 37
    virtual void SetHeightBrush(float radius, float strength, int32_t type) = 0;       // 38
    virtual void StopHeightBrush() = 0;                                                // 39
    virtual bool ApplyBrush(int32_t button, int32_t x, int32_t y) = 0;                 // 40
    virtual void SetDecalKind(const char16_t* kind) = 0;                               // 41
    virtual void EnableDecalEditing(int32_t on) = 0;                                   // 42
    virtual int32_t DecalMouseDown(int32_t keys, int32_t x, int32_t y) = 0;            // 43
    virtual int32_t DecalMouseUp(int32_t keys, int32_t x, int32_t y) = 0;              // 44
    virtual int32_t DecalNewMouseDown(int32_t keys, int32_t x, int32_t y) = 0;         // 45
    virtual int32_t DecalMouseMove(int32_t keys, int32_t x, int32_t y) = 0;            // 46
    virtual void SetDecalTexture(const char16_t* name, int32_t which) = 0;             // 47
    virtual bool GetDecalParams(DecalParams* params) = 0;                              // 48
    virtual bool SetDecalParams(const DecalParams* params) = 0;                        // 49
    virtual void CopyDecal() = 0;                                                      // 50
    virtual void SetDecalPasteMode(int32_t on) = 0;                                    // 51
    virtual int32_t PlaceObject(char16_t* name, const StaticObjectParams* params) = 0; // 52
    virtual int32_t SelectObject(int32_t keys, int32_t x, int32_t y) = 0;              // 53
    virtual int32_t GetSelectedObject(StaticObjectParams* params) = 0;                 // 54
    virtual int32_t SetSelectedObject(const StaticObjectParams* params) = 0;           // 55
    virtual int32_t DragSelection(int32_t keys, int32_t x, int32_t y, int32_t units) = 0;  // 56
    virtual int32_t GenerateObjects(int32_t count, int32_t align, int32_t ignoreRelief,
                                    int32_t xAxis) = 0;                                // 57
    virtual void FreeTree(NameTreeNode* tree) = 0;                                     // 58
    virtual void FreeList(UnitListNode* list) = 0;                                     // 59
    virtual void DeleteSelectedDecal() = 0;                                            // 60
    virtual void DeleteSelectedObjects() = 0;                                          // 61
    virtual void DeleteSelectedUnits() = 0;                                            // 62
    virtual int32_t ZonesKey(int32_t key) = 0;                                         // 63
    virtual void DeleteCover() = 0;                                                    // 64
    virtual int32_t TriggersKey(int32_t key) = 0;                                      // 65
    virtual int32_t StrategicPointsKey(int32_t key) = 0;                               // 66
    virtual int32_t ZonesMouse(int32_t keys, int32_t x, int32_t y, int32_t kind) = 0;  // 67
    // A SubEditorAnswer.
    virtual int32_t SetSubEditor(int32_t which, int32_t value) = 0;                    // 68
    virtual int32_t Nop69(int32_t value) = 0;                                          // 69
    virtual int32_t PlaceCover(const CoverParams* params) = 0;                         // 70
    virtual bool GetCover(CoverParams* params) = 0;                                    // 71
    virtual int32_t SetCoverParams(const CoverParams* params) = 0;                     // 72
    // The record of the triggers placed next; a SubEditorAnswer.
    virtual int32_t SetTrigger(const TriggerParams* params) = 0;                       // 73
    virtual int32_t GetTrigger(TriggerParams* params) = 0;                             // 74
    virtual int32_t PlaceTrigger(const TriggerParams* params, int32_t finish) = 0;     // 75
    virtual int32_t SetStrategicPoint(int32_t value) = 0;                              // 76
    virtual int32_t GetStrategicPoint(StrategicPointParams* params) = 0;               // 77
    virtual int32_t PlaceStrategicPoint(const StrategicPointParams* params, int32_t finish) = 0;  // 78
    virtual SoundListNode* GetSoundList() = 0;                                         // 79
    virtual bool IsSoundSelected() = 0;                                                // 80
    virtual void PlaySoundPreview(const SoundEmitterInfo* info) = 0;                   // 81
    virtual bool DragSound(int32_t keys, int32_t x, int32_t y) = 0;                    // 82
    virtual bool PickSound(int32_t keys, int32_t x, int32_t y, SoundEmitterInfo* info) = 0;  // 83
    virtual bool PlaceSound(int32_t keys, int32_t x, int32_t y, const SoundEmitterInfo* info) = 0;  // 84
    virtual void DeleteSelectedSound() = 0;                                            // 85
    virtual void GetSelectedSound(SoundEmitterInfo* info) = 0;                         // 86
    // The current trigger takes the name: 1, or 0 (nothing changes) without
    // a current trigger or when the name is empty or another trigger's.
    virtual int32_t RenameTrigger(const char16_t* name) = 0;                           // 87
    // The level's minimap as it stands now, drawn without touching its
    // files (a new object the caller deletes); null while a task runs.
    virtual EngineImage* DrawMinimap() = 0;                                            // 88

protected:
    // Never destroyed through this interface: Shutdown releases what it holds.
    ~CEngine() = default;
};

// Shows "DirectX version 9.0b or higher required"-style messages of the
// engine (text, caption). The host installs it; without one the message
// reaches the log only.
using EngineMessageHook = void (*)(const char16_t* text, const char16_t* caption);

extern "C" {
// A new engine object for the view window; creates no manager, starts no thread.
__attribute__((visibility("default"))) CEngine* ENGINE_CreateInstsnce(AWindow* window);
// Frees the object's memory only: no Shutdown, no destructor of what it holds.
__attribute__((visibility("default"))) void ENGINE_DeleteInstsnce(CEngine* engine);
__attribute__((visibility("default"))) void ENGINE_SetMessageHook(EngineMessageHook hook);
// Whether name (zero-terminated, at most LevelInfo::kTextLength units read)
// can name a level: the rule the level creation, load, save and level list
// apply, for the editor's dialogs. 1 when it can; else 0, and why (when
// given) holds the reason, cut to whyLength units with its closing zero.
__attribute__((visibility("default"))) int32_t ENGINE_CheckLevelName(const char16_t* name, char16_t* why,
                                                                      int32_t whyLength);
}
