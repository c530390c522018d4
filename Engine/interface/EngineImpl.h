#pragma once
// The engine object: the 87 slots of CEngine, the records and lists it
// shares with the editor, and the four worker threads (initialisation,
// level creation, loading and saving) with the ready flag.
//
// Tasks. One task runs at a time: a task asked for while another runs is
// refused (false). Every task ends with CEngineListener::OnTaskDone, which
// carries its outcome. The ready flag is cleared when a level task starts
// and set at its end exactly when a level is loaded and editable; frames
// drawn while a task runs show no level state.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Engine/core/String.h"
#include "Engine/interface/Engine.h"

class ALevelFileSink;
class GfxDevice;
class GfxSprite;
class GfxSurface;
class GfxTexture;
class CMesh;

// What the worker threads ask of the level back end (the editor manager).
// Tests put recording versions in its place.
class ALevelTasks {
public:
    virtual ~ALevelTasks() = default;
    virtual void LoadEditorResources(CEngineListener* listener) = 0;
    virtual EngineTaskResult NewLevel(LevelInfo* info, CEngineListener* listener) = 0;
    virtual EngineTaskResult LoadLevel(LevelInfo* info, CEngineListener* listener) = 0;
    // alsoWrite runs inside the save, before its files replace the old
    // ones, with the save's files so far; what it writes through
    // WriteAssetFile joins them.
    virtual EngineTaskResult SaveLevel(const LevelInfo& info, CEngineListener* listener,
                                       const std::function<bool(const ALevelFileSink& save)>& alsoWrite) = 0;
    virtual bool CanSaveLevel(const LevelInfo& info) = 0;
    // A level is loaded and may be edited.
    virtual bool LevelLoaded() = 0;
};

// The back end the engine uses unless a test gives another.
std::unique_ptr<ALevelTasks> MakeEditorLevelTasks();

class CEngineImpl final : public CEngine {
public:
    explicit CEngineImpl(AWindow* window);
    // Waits for a task still running and frees the lists; releases no manager.
    ~CEngineImpl();
    CEngineImpl(const CEngineImpl&) = delete;
    CEngineImpl& operator=(const CEngineImpl&) = delete;

    bool InitMath() override;
    bool Start(int32_t previewWidth, int32_t previewHeight, int32_t minimapWidth, int32_t minimapHeight) override;
    void Shutdown() override;
    void Nop() override;
    void RenderFrame() override;
    bool IsReady() override;
    void SetEditorFlag(int32_t value) override;
    void ToggleGroup() override;
    void MoveCameraTo(float x, float y) override;
    bool CameraInput(AWindow* window, int32_t type, int32_t dx, int32_t dy, int32_t wheel, int32_t unused) override;
    void GetCursorAndCamera(Vector3* point, Vector3* eye, Vector3* direction) override;
    float GetMapSize() override;
    float GetMapBorder() override;
    void SetMapBorder(float value) override;
    void UpdateCursor(int32_t keys, int32_t x, int32_t y) override;
    int32_t EndDrag(int32_t keys, int32_t x, int32_t y) override;
    void SetListener(CEngineListener* listener) override;
    void SetEditMask(int32_t mask) override;
    LevelListNode* GetLevelList() override;
    void FillStyleCombo(std::vector<std::u16string>* texts) override;
    void GetLevelInfo(LevelInfo* info) override;
    bool CreateLevel(const LevelInfo* info, CEngineListener* listener) override;
    bool LoadLevel(const LevelInfo* info, CEngineListener* listener) override;
    bool SaveLevel(const LevelInfo* info, CEngineListener* listener) override;
    void SelectBrushMaterial(int32_t material) override;
    EngineImage* GetMaterialPreview(int32_t index) override;
    NameTreeNode* GetTextureTree() override;
    EngineImage* GetTexturePreview(const char16_t* name) override;
    NameTreeNode* GetObjectTree(int32_t category) override;
    UnitListNode* GetUnitList() override;
    EngineImage* GetModelPreview(const char16_t* name, int32_t category) override;
    EngineImage* GetMinimap() override;
    int32_t PlaceUnit(char16_t* typeName, EditorUnitInfo* info) override;
    int32_t SelectUnit(int32_t keys, int32_t x, int32_t y) override;
    int32_t GetSelectedUnit(EditorUnitInfo* info) override;
    int32_t SetSelectedUnits(const EditorUnitInfo* info) override;
    void SetPaintBrush(float radius, float pressure) override;
    void StopPaintBrush() override;
    void SetHeightBrush(float radius, float strength, int32_t type) override;
    void StopHeightBrush() override;
    bool ApplyBrush(int32_t button, int32_t x, int32_t y) override;
    void SetDecalKind(const char16_t* kind) override;
    void EnableDecalEditing(int32_t on) override;
    int32_t DecalMouseDown(int32_t keys, int32_t x, int32_t y) override;
    int32_t DecalMouseUp(int32_t keys, int32_t x, int32_t y) override;
    int32_t DecalNewMouseDown(int32_t keys, int32_t x, int32_t y) override;
    int32_t DecalMouseMove(int32_t keys, int32_t x, int32_t y) override;
    void SetDecalTexture(const char16_t* name, int32_t which) override;
    bool GetDecalParams(DecalParams* params) override;
    bool SetDecalParams(const DecalParams* params) override;
    void CopyDecal() override;
    void SetDecalPasteMode(int32_t on) override;
    int32_t PlaceObject(char16_t* name, const StaticObjectParams* params) override;
    int32_t SelectObject(int32_t keys, int32_t x, int32_t y) override;
    int32_t GetSelectedObject(StaticObjectParams* params) override;
    int32_t SetSelectedObject(const StaticObjectParams* params) override;
    int32_t DragSelection(int32_t keys, int32_t x, int32_t y, int32_t units) override;
    int32_t GenerateObjects(int32_t count, int32_t align, int32_t ignoreRelief, int32_t xAxis) override;
    void FreeTree(NameTreeNode* tree) override;
    void FreeList(UnitListNode* list) override;
    void DeleteSelectedDecal() override;
    void DeleteSelectedObjects() override;
    void DeleteSelectedUnits() override;
    int32_t ZonesKey(int32_t key) override;
    void DeleteCover() override;
    int32_t TriggersKey(int32_t key) override;
    int32_t StrategicPointsKey(int32_t key) override;
    int32_t ZonesMouse(int32_t keys, int32_t x, int32_t y, int32_t kind) override;
    int32_t SetSubEditor(int32_t which, int32_t value) override;
    int32_t Nop69(int32_t value) override;
    int32_t PlaceCover(const CoverParams* params) override;
    bool GetCover(CoverParams* params) override;
    int32_t SetCoverParams(const CoverParams* params) override;
    int32_t SetTrigger(const TriggerParams* params) override;
    int32_t GetTrigger(TriggerParams* params) override;
    int32_t PlaceTrigger(const TriggerParams* params, int32_t finish) override;
    int32_t SetStrategicPoint(int32_t value) override;
    int32_t GetStrategicPoint(StrategicPointParams* params) override;
    int32_t PlaceStrategicPoint(const StrategicPointParams* params, int32_t finish) override;
    SoundListNode* GetSoundList() override;
    bool IsSoundSelected() override;
    void PlaySoundPreview(const SoundEmitterInfo* info) override;
    bool DragSound(int32_t keys, int32_t x, int32_t y) override;
    bool PickSound(int32_t keys, int32_t x, int32_t y, SoundEmitterInfo* info) override;
    bool PlaceSound(int32_t keys, int32_t x, int32_t y, const SoundEmitterInfo* info) override;
    void DeleteSelectedSound() override;
    void GetSelectedSound(SoundEmitterInfo* info) override;
    int32_t RenameTrigger(const char16_t* name) override;
    EngineImage* DrawMinimap() override;

    // ---- not slots
    // Rebuilds the level list (initialisation, creation and saving threads).
    void ListLevels();
    // Rebuilds the sound list from the sound manager's descriptions.
    void BuildSoundList();
    // Previews of a texture and of a mesh (null: black and dark grey).
    EngineImage* RenderMaterialPreview(GfxTexture* texture);
    EngineImage* RenderModelPreview(CMesh* mesh);
    // Draws the level from above and writes it as a PNG file (a store path;
    // empty: the level's "MiniMap.png"); false when nothing was written.
    bool SaveMinimap(const WString& storePath);
    // The picture drawn and encoded as a PNG carrying a fingerprint (none
    // when empty); false when it could not be drawn.
    bool DrawMinimapPng(const std::string& fingerprint, std::vector<uint8_t>& png);
    // The level drawn from above, its border cut away, as 32-bit pixels.
    bool DrawMinimapPixels(std::vector<uint8_t>& bgra, uint32_t& width, uint32_t& height);
    // The editor's minimap picture of those pixels (resized, black keyed out).
    EngineImage* MinimapImage(const std::vector<uint8_t>& bgra, uint32_t width, uint32_t height) const;
    // The level's own minimap after a creation (save null) or inside a save:
    // drawn and written only when what it shows differs from what the
    // picture on disk shows. True when written or left as it is, or when the
    // engine has no minimap targets to draw it with.
    bool SaveMinimapOfLevel(const ALevelFileSink* save);
    // Tests: draws the minimap's picture in place of the renderer.
    void SetMinimapPainter(std::function<void()> painter) { mMinimapPainter = std::move(painter); }
    // Whether a task is running now.
    bool TaskRunning() const { return mTaskRunning.load(); }
    // Waits until no task runs (tests and Shutdown).
    void WaitForTask();
    // Replaces the level back end (tests); null restores the editor manager's.
    void SetLevelTasks(std::unique_ptr<ALevelTasks> tasks);
    // The device objects of the initialisation thread's third step.
    bool HasDeviceObjects() const { return mMinimapCrop != nullptr; }

private:
    using TaskBody = std::function<EngineTaskResult(CEngineListener*)>;
    // No task runs and a level is loaded: the level may be read and changed.
    bool LevelIdle() const;
    // No task runs (what needs no level: styles, the sound preview).
    bool TaskIdle() const;
    bool StartTask(EngineTask kind, CEngineListener* listener, TaskBody body);
    EngineTaskResult RunInitialisation(CEngineListener* listener);
    bool CreateDeviceObjects(GfxDevice* device);
    bool CreateDepthSurfaces(GfxDevice* device);
    EngineImage* FinishPreview(GfxDevice* device);
    void ReleaseDeviceObjects();
    void FreeLevelList();
    void FreeSoundList();
    static void SetTaskDetail(EngineTaskResult& result, const WString& text);

    AWindow* mRenderWindow;
    GfxTexture* mPreviewTarget = nullptr;
    GfxTexture* mPreviewCopy = nullptr;
    GfxSurface* mPreviewTargetSurface = nullptr;
    GfxSurface* mPreviewCopySurface = nullptr;
    GfxSprite* mSprite = nullptr;
    GfxTexture* mMinimapTarget = nullptr;
    GfxTexture* mMinimapCrop = nullptr;
    // Depth for the mesh preview and the minimap, which are not the view's size.
    GfxSurface* mPreviewDepth = nullptr;
    GfxSurface* mMinimapDepth = nullptr;
    int32_t mDragLastX = 0;
    int32_t mDragLastY = 0;
    Vector3 mDragLastPoint;
    int32_t mMinimapWidth = 0;
    int32_t mMinimapHeight = 0;
    int32_t mPreviewWidth = 0;
    int32_t mPreviewHeight = 0;
    std::atomic<CEngineListener*> mListener{nullptr};
    std::atomic<uint8_t> mLevelReady{0};
    int32_t mSelectedSound = -1;
    // The current record; the workers fill it while the editor may read it.
    mutable std::mutex mInfoLock;
    LevelInfo mLevelInfo{};
    std::atomic<LevelListNode*> mLevelList{nullptr};
    // The list before the last rebuild, freed at the next one.
    std::mutex mListLock;
    LevelListNode* mRetiredLevelList = nullptr;
    SoundListNode* mSoundList = nullptr;

    std::unique_ptr<ALevelTasks> mTasks;
    std::mutex mTaskLock;
    std::thread mThread;
    std::atomic<bool> mTaskRunning{false};
    std::atomic<int32_t> mTaskKind{kTaskInitialise};
    bool mStarted = false;
    std::function<void()> mMinimapPainter;
};
