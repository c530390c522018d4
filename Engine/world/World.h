#pragma once
// The level world: one object, made by the engine start-up and reached
// through CWorld::Instance(). It holds the world's own list of placed
// objects (in draw order) with the factory that makes them by kind, the
// selection, the clipboard and the object groups, the world clock and the
// time-of-day light, the console entries of the world, and the registry of
// scene editors by name.
//
// Ownership: the world owns the objects of its list (Clear destroys them,
// and commands that drop objects free them), its groups, its marker list
// and the editors its constructor makes ("world", "scene" and the creators
// of WorldEditors()). It does not own the terrain and sound editors it
// registers, nor the zones and covers editors the editor manager lends it
// (SetZonesEditor, SetCoversEditor). The selection, the clipboard and the
// groups only refer to objects of the list; an object leaves all three
// before it is freed.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Engine/core/Signals.h"
#include "Engine/core/String.h"
#include "Engine/math/Box.h"
#include "Engine/math/Polygon.h"
#include "Engine/math/Vector.h"
#include "Engine/scene/EditorServices.h"
#include "Engine/scene/sky/WorldClock.h"
#include "Engine/scene/sky/WorldLight.h"
#include "Engine/objects/EditSelection.h"
#include "Engine/objects/ObjectFactory.h"
#include "platform/gfx/GfxDefs.h"

class AFile;
class AInputListener;
class AWorldEditor;
class AWorldPresenter;
class CBombList;
class CSaveBuffer;
class CCamera;
class CCmdManager;
class CCoverPoint;
class CMesh;
class CMineField;
class CRenderTarget;
class CWorldObject;
class GfxSurface;
class GfxTexture;
class GfxUnknown;

// A marker of the world's marker lists: a ground position and a colour.
struct WorldMarker {
    double x = 0.0, y = 0.0;
    float r = 1.0f, g = 1.0f, b = 1.0f, a = 1.0f;
};
static_assert(sizeof(WorldMarker) == 32, "WorldMarker is the 32-byte record");

// Edit modes (mEditMode).
enum WorldEditMode : int32_t {
    kEditNothing = 0,
    kEditScene = 2,
    kEditDecals = 3,
    kEditUnits = 5,
    kEditActions = 8,
    kEditParticles = 9,
};

// Requests the console records (mPendingAction); nothing carries them out.
enum WorldPendingAction : int32_t {
    kPendingNone = 0,
    kPendingInsert = 1,
    kPendingPaste = 3,
    kPendingPasteFromFile = 4,
};

// A GUID as the rich saved-game header stores it.
struct GameGuid {
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    uint8_t data4[8] = {};
};
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (hexadecimal digits) into a GUID:
// 1 when all eleven fields convert, else 0 with the GUID zero.
int ParseGuid(const char* text, GameGuid* out);

class CWorld : public CSignalReceiver {
public:
    static constexpr int kRenderFlags = 11;
    static constexpr uint32_t kStateBlockBytes = 104;

    // Builds the complete world: console entries, signals, editors and the
    // registry. The signal manager, console and resource manager should
    // exist; the terrain and sound managers are registered when they do.
    CWorld();
    ~CWorld() override;
    CWorld(const CWorld&) = delete;
    CWorld& operator=(const CWorld&) = delete;

    // The world the start-up made (the first constructed), or null.
    static CWorld* Instance();

    // ---- virtual operations
    virtual int32_t IsCreated() const { return mCreated; }
    virtual const Vector3* GetPickRayOrigin() const { return &mPickRayOrigin; }
    virtual const Vector3* GetPickRayDirection() const { return &mPickRayDirection; }
    // The picked ground point: the world's own when it has one, else the
    // editor manager's (the world's is never set). Leaves out unchanged
    // and answers 0 without one.
    virtual int32_t GetPickedPoint(Vector3* out) const;
    virtual int32_t GetShadowMode() const { return mShadowMode; }
    // Always 0. With a game flag the world counts as created and gets its
    // presenter; a second call makes only what is missing.
    virtual HRESULT Create(int32_t gameFlag);
    // Only for a created world: destroys the level contents and returns the
    // world to not created.
    virtual void Clear();
    // The 104-byte world state block.
    virtual HRESULT SaveState(AFile& file);
    // Clears the world, reads and discards a state block, then Create(0).
    virtual HRESULT LoadState(AFile& file);

    // ---- editors registry
    // E_INVALIDARG for an empty name or a null editor, E_FAIL for a taken name.
    HRESULT AddEditor(const String& name, AInputListener* editor);
    // E_INVALIDARG for an empty name, E_FAIL for an unknown one. Removing the
    // active editor makes "world" active (or none without it).
    HRESULT RemoveEditor(const String& name);
    HRESULT SetActiveEditor(const String& name);
    AInputListener* GetActiveEditor() const { return mActiveEditor; }
    AInputListener* FindEditor(const String& name) const;
    size_t EditorCount() const { return mEditors.size(); }
    // The editor manager's zones and covers editors (not owned; null to forget).
    void SetZonesEditor(AInputListener* editor) { mZonesEditor = editor; }
    void SetCoversEditor(AInputListener* editor) { mCoversEditor = editor; }

    // ---- small operations of the world
    void SetObjectsChanged() { mObjectsChanged = 1; }
    void SetAmbientFactor(float value) { mAmbientFactor = value; }
    void SetDirectFactor(float value) { mDirectFactor = value; }
    // The unit world-space direction of the view ray through back-buffer
    // pixel (x, y).
    Vector3* ScreenToRayDirection(Vector3* out, float x, float y) const;
    // The modifier keys of the editor's last input (mouse-key flags; 4 is
    // Shift), which the selection turn reads.
    void SetInputModifiers(uint32_t keys) { mInputModifiers = keys; }

    // ---- object list
    void AddObject(CWorldObject* object);
    // Takes the object out (not freed); E_FAIL when it is not in the list.
    HRESULT RemoveObject(CWorldObject* object);
    HRESULT SwapObjects(CWorldObject* a, CWorldObject* b);
    // The shadow-map render target, or null.
    CRenderTarget* GetShadowMap() const { return mShadowTarget; }
    const std::vector<CWorldObject*>& GetObjects() const { return mObjects; }
    CObjectFactory& GetObjectFactory() { return mObjectFactory; }
    CEditSelection& GetSelection() { return mSelection; }
    CEditSelection& GetClipboard() { return mClipboard; }
    const Vector3& GetClipboardPivot() const { return mClipboardPivot; }
    const std::set<CEditSelection*>& GetGroups() const { return mGroups; }

    // ---- object editing (the console handlers)
    float GetSelectionAngle() const;
    void SetSelectionAngle(float degrees);
    void DeleteSelection(int32_t argument);
    void LookAtSelection(const WString& argument);
    void GroupSelection(const WString& argument);
    void UngroupSelection(const WString& argument);
    void UngroupAll(const WString& argument);
    CEditSelection* FindGroupOf(CWorldObject* object) const;
    void SetEditMode(int32_t value);  // obj.edit
    int32_t GetEditMode() const { return mEditMode; }

    // ---- objects files and clipboard
    HRESULT SaveObjects(AFile& file);
    HRESULT LoadObjects(AFile& file);
    HRESULT LoadObjectsE(AFile& file, std::vector<CWorldObject*>& objects);
    HRESULT MergeObjects(AFile& file);
    void SaveObjectsFile(const WString& name);
    void LoadObjectsFile(const WString& name);
    void MergeObjectsFile(const WString& name);
    void CopySelection(int32_t argument);
    void CopyFromPivot(int32_t argument);
    void PasteAtCursor(int32_t argument);
    void PasteTo(const WString& argument);
    void CopyObjectsToFile(const WString& name);
    void PasteObjectsFromFileTo(const WString& argument);
    void SaveScriptState(const WString& name);
    // obj.savexml: the level into the game's asset tree (LevelExport.cpp);
    // the argument is ignored.
    void ExportLevel(const WString& argument);
    // sm.save: the targets that exist as TGA files in the working folder;
    // tl.save: the terrain-lighting target as "tl.png".
    void SaveTargetImages();
    void SaveLightImage();
    // Appends the door covers of the simple objects of the list, each given
    // its index there.
    void CollectDoorCovers(std::vector<CCoverPoint*>& covers);

    // ---- signal handlers (the frame's targets follow the device)
    void OnDeviceLost(int32_t signal);
    void OnDeviceReset(int32_t signal);
    void OnShadowMapSize(int32_t signal);
    void NullHandler(int32_t signal);

    // ---- level data (WorldLevelData.cpp)
    // The game level's decals, the mine flag mesh, the voices check, the
    // created flag, the presenter, the clock unpaused and (with the AI-load
    // flag) the AI world started from the level's seven files. Always 0.
    virtual int LoadLevelData();
    void ReloadAreas();     // zones.reload
    void ReloadAreasXml();  // zones.reload_xml
    // soldset.reset: tracers, dynamic lights, named particles and messages
    // cleared, the AI world started again whatever the AI-load flag says,
    // the unit selection dropped.
    void ResetSoldierSet();
    // The editor's level load, once the level is in: the AI world's data
    // of the level (placed units, triggers, points, areas, covers, roads;
    // no script) and every editor the world owns told that the level
    // changed. False, logged, when the AI world could not be started.
    bool LoadEditorLevelData();

    // ---- the world's part of a saved game (WorldLoad.cpp)
    // The save stream: 1 when all of it was appended, 0 at the first write
    // that fails (what was appended stays).
    virtual int Save(CSaveBuffer* buffer);
    // Reads the stream: 1 when all of it was read and applied, and the
    // bombs and run-time decals of the game it replaced are gone. 0 when
    // any part fails: the running game is put back as it was (loaded again
    // from a stream saved first), logged.
    virtual int Load(CSaveBuffer* buffer);
    // The 8232-byte "RGMH" header (texts cut to 1023 units) and the
    // thumbnail; 0 when the buffer cannot take them.
    int saveVistaRichSaveHeader(CSaveBuffer* buffer, const WString& saveName);
    // Passes over the header and its thumbnail; 0 when the buffer ends inside
    // them (the read position then stops at the end).
    int loadVistaRichSaveHeader(CSaveBuffer* buffer);

    // ---- saved games (SaveGames.cpp)
    // A saved game's file (docs/formats/saved-game.md): the rich saved-game
    // header, then the world's stream. The path is below the working
    // folder; the file is written through a temporary and a rename, so a
    // failed save leaves the older file whole. False, with a log line
    // naming the part that failed; saving needs the AI world.
    bool LoadGameFile(const WString& path);
    bool SaveGameFile(const WString& path);

    // ---- the world's own frame (WorldFrame.cpp, WorldScene.cpp)
    // One frame of the level in the game's look, inside the caller's scene.
    // With the HQ screenshot request or the map mode it writes the nine
    // tiles "frame_ij.bmp" (i the column, j the row) instead.
    void Render();
    // The frame's lighting from the world light and the weather, expired
    // dynamic lights and, with a presenter, the visible sets.
    void UpdateScene();
    void PrepareFrame();
    void RenderShadowMap();
    void RenderReflection();
    // mode 0 from the reflection, 1 from the scene pass.
    void RenderSky(int32_t mode);
    void RenderMap();
    void RenderScene();
    // The scene pass's steps in their order, and what they share.
    struct ScenePass;
    void SceneFog(const ScenePass& pass);
    void SceneTerrain(const ScenePass& pass);
    void SceneRoadsAndSpots(const ScenePass& pass);
    void SceneBombsMarkersAndUnits(const ScenePass& pass);
    void SceneObjects(const ScenePass& pass);
    void SceneFlagsAndSky(const ScenePass& pass);
    void SceneOverlays(const ScenePass& pass);
    void SceneGrassAndWater(const ScenePass& pass);
    void SceneRiversAndDecalTool();
    // The ambient colour, sunlight and light direction the frame hands the
    // effects, and the fog colour the next frame clears to.
    void GetFrameLight(float ambient[4], float sunlight[4], float direction[3]) const;
    // The world light's fog colour F: its low sky colour at the time of day
    // (alpha 1), which the scene pass dims by the weather.
    void GetLightFogColor(float out[4]) const;
    // The camera the frame draws with: the camera controller's, or during
    // the tiled path its copy whose projection shows the current tile.
    const CCamera* FrameCamera() const;

    // ---- targets and overlays (WorldTargets.cpp)
    // Makes every target that is missing (the shadow target too).
    void CreateRenderTargets();
    // Binds the saved back buffer and depth surface again.
    void RestoreRenderTargets();
    // The list belongs to the caller; null list or mesh switches them off.
    void SetMarkers(const std::vector<WorldMarker>* list, CMesh* mesh, bool fixedAngle, float angle);
    void DrawMarkers();
    void DrawPathMarkers();
    // A ground polygon as a translucent wall 2 high, in pieces when it has
    // more points than the wall buffer takes.
    HRESULT DrawPolygonWall(const CPolygon& polygon, uint32_t color);
    int32_t DrawPolygonList(const std::vector<const CPolygon*>& list, uint32_t base, uint32_t pulse);
    int32_t DrawMineFields(const std::vector<const CMineField*>& list);
    HRESULT DrawCoverPosts(const std::vector<const CCoverPoint*>& covers);
    // Adds to the selection what stands inside the lasso (bottom corners),
    // groups whole.
    void SelectInFrustum();
    CBombList& GetBombs() { return *mBombs; }
    // The shadow map's side for an option.video.ShadowMapSize value.
    static int32_t ShadowMapSide(int32_t option);
    // The level clock (the game manager's game time); false without one.
    static bool LevelClock(double* seconds);
    // The blink colour at a level clock time.
    static uint32_t BlinkColor(double seconds) { return ZoneBlinkColor(seconds); }
    // Byte k of the zone pulse at a level clock time.
    static uint32_t PulseByte(double seconds, int32_t k);

    // Step names of the last frames are appended here while it is set
    // (targets bound, techniques, queue passes, tiles); tests read it.
    std::vector<std::string>* mFrameTrace = nullptr;

    // ---- state the console, the frame and the editors read and write
    int32_t mFrameCounter = 0;
    AInputListener* mZonesEditor = nullptr;   // lent by the editor manager
    AInputListener* mCoversEditor = nullptr;  // lent by the editor manager
    AWorldEditor* mPathsEditor = nullptr;
    AWorldEditor* mMineFieldEditor = nullptr;
    AWorldEditor* mUnitsEditor = nullptr;
    AWorldEditor* mParticlesEditor = nullptr;
    AWorldEditor* mStrategicPointsEditor = nullptr;
    float mObjectGap = 0.0f;
    float mEffectCamera[12] = {};
    Vector3 mEffectLightDir{0.0f, 0.0f, -1.0f};
    AWorldEditor* mTriggersEditor = nullptr;
    AWorldEditor* mActionsEditor = nullptr;
    AWorldPresenter* mSoldierSetPresenter = nullptr;
    CWorldClock mClock{1941, 6, 22, 10, 0, 15.0f};
    std::unique_ptr<CWorldLight> mLight;
    uint32_t mSunOcclusion[5] = {};
    GfxUnknown* mFrameObjects[5] = {};
    std::vector<WorldMarker> mMarkerRecords;
    CMesh* mNodeMesh = nullptr;
    const std::vector<WorldMarker>* mMarkers = nullptr;
    CMesh* mMarkerMesh = nullptr;
    CMesh* mMineFlagMesh = nullptr;
    CMesh* mFlagMesh = nullptr;
    Vector3 mFlagOffset{0.0f, 0.0f, 9.0f};
    bool mMarkerFixedAngle = false;
    float mMarkerAngle = 0.0f;
    float mAmbientColor[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    float mSunColor[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    int32_t mDrawLimit = -1;
    int32_t mLoadAI = 1;
    int32_t mGameFlag = 0;
    int32_t mSubunitBoxes = 1;
    int32_t mSkyShown = 1;
    int32_t mZonesShown = 0;
    int32_t mCoversShown = 0;
    int32_t mTriggersShown = 0;
    int32_t mStrategicPointsShown = 0;
    int32_t mSoldierFading = 1;
    int32_t mFogShown = 1;
    int32_t mRainShown = 1;
    int32_t mEditMode = kEditNothing;
    int32_t mHqScreenshot = 0;
    float mTileTransform[4] = {1.0f, 1.0f, 0.0f, 0.0f};
    int32_t mMoveObjects = 0;
    float mSlopeScaleDepthBias = 0.0f;
    float mDepthBias = -0.00001f;
    int32_t mMapMode = 0;
    int32_t mPendingAction = kPendingNone;
    WString mPendingArgument;
    CPolygon mFramePolygon;
    CRenderTarget* mShadowTarget = nullptr;  // made with the world's frame
    // The frame's targets, made with the world's frame (null before).
    GfxTexture* mLitTexture = nullptr;
    GfxTexture* mReflectionTexture = nullptr;
    GfxSurface* mSavedBackBuffer = nullptr;
    GfxSurface* mSavedDepthStencil = nullptr;
    GfxTexture* mScreenTexture = nullptr;
    GfxSurface* mScreenSurface = nullptr;
    GfxTexture* mQuarterTextureA = nullptr;
    GfxSurface* mQuarterSurfaceA = nullptr;
    GfxTexture* mQuarterTextureB = nullptr;
    GfxSurface* mQuarterSurfaceB = nullptr;
    GfxSurface* mLitSurface = nullptr;
    GfxSurface* mLitDepth = nullptr;
    GfxSurface* mReflectionSurface = nullptr;
    GfxSurface* mReflectionDepth = nullptr;
    CMesh* mSkyMesh = nullptr;
    std::unique_ptr<CBombList> mBombs;
    Vector3 mWind{0.0f, 0.0f, 0.0f};
    float mLongitude = 0.0f;
    float mLatitude = 0.0f;
    int32_t mTimeZone = 2;
    int32_t mObjectsChanged = 1;
    int32_t mShadowMode = 0;
    float mFogStart = 1500.0f;
    float mFogEnd = 2000.0f;
    Vector3 mPickRayOrigin{0.0f, 0.0f, 0.0f};
    Vector3 mPickRayDirection{1.0f, 0.0f, 0.0f};
    int32_t mPickedValid = 0;
    Vector3 mPickedPoint{0.0f, 0.0f, 0.0f};
    int32_t mCreated = 0;
    float mAmbientFactor = 1.4f;
    float mDirectFactor = 1.0f;
    int32_t mRenderFlags[kRenderFlags] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

private:
    void RegisterEditors();
    // Load's reading of one stream, applied part by part as it reads;
    // keepScript: the AI world takes back the script state set aside.
    int LoadStream(CSaveBuffer& stream, bool keepScript = false);
    void PublishServices();
    void WithdrawServices();
    // Takes an object out of the selection, the clipboard and the groups.
    void Forget(CWorldObject* object);
    // Destroys and frees the objects of a list, after forgetting them.
    void FreeObjects(std::vector<CWorldObject*>& objects);
    HRESULT ReadObjectChunk(AFile& file, std::vector<CWorldObject*>& objects, bool keepExisting);
    void PasteCopiesAt(const Vector3& target);
    HRESULT SaveObjectsTo(const String& path);
    bool LoadObjectsFrom(const String& storePath, bool merge);

    // ---- the frame's parts
    void Trace(const char* step) const;
    void Trace(const std::string& step) const { Trace(step.c_str()); }
    // Render target 0 of the screen passes: the scene texture with bloom,
    // the saved back buffer without it and always during the tiled path.
    void BindSceneTarget();
    bool BloomOn() const;
    void RenderTiles();
    void RenderBloom();
    // Objects of the simple-object bin into the queues: within a distance
    // (0 for any) and up to the draw limit in object editing.
    int32_t QueueSimpleObjects(float maxDistance, bool limit);
    bool AnyQueued() const;
    void DrawQueues(bool nearPass, int32_t firstLayer, int32_t lastLayer, bool resetStencil);
    void DrawPointFlags(bool poles);
    void DrawSelectionBoxes();
    void DrawZones(double clock);
    void DrawMarkerList(const std::vector<WorldMarker>& list, CMesh* mesh, bool fixedAngle, float angle);
    void MakeScreenTargets();
    void ReleaseScreenTargets();
    HRESULT MakeLightTarget(GfxTexture** texture, GfxSurface** depth, GfxSurface** surface, uint32_t width,
                            uint32_t height);
    void MakeShadowTarget();

    bool mTiling = false;
    std::unique_ptr<CCamera> mTileCamera;
    // The sky's view-projection in the reflection (mirrored).
    GfxMatrix mSkyViewProjection = kGfxIdentityMatrix;
    // The frame's light as the terrain effect reads it.
    FXWorldLight mFrameLight;
    uint16_t mWallIndices[2048] = {};
    bool mWallIndicesFilled = false;
    CMesh* mMapTree = nullptr;  // "tree0", held once fetched

    // The "world" and "scene" editors the constructor made (owned).
    AWorldEditor* mWorldEditor = nullptr;
    AWorldEditor* mSceneEditor = nullptr;
    std::vector<CWorldObject*> mObjects;
    CObjectFactory mObjectFactory;
    AInputListener* mActiveEditor = nullptr;
    std::map<String, AInputListener*> mEditors;
    CEditSelection mSelection;
    CEditSelection mClipboard;
    Vector3 mClipboardPivot;
    std::set<CEditSelection*> mGroups;
    uint32_t mInputModifiers = 0;
    bool mConsoleRegistered = false;
};

// Registers the world's console entries (and the profiler's) with the world
// as owner.
void RegisterWorldCommands(CWorld& world, CCmdManager& console);

// ---- utilities of the world module
// Removes blanks (code 32) at the end, then at the start; other white space stays.
void TrimBlanks(WString& text);
WString MakeUpperCopy(const WString& text);
// Each channel times 255, truncated toward zero, its low 8 bits as 0xAARRGGBB.
uint32_t ColorToArgb(float r, float g, float b, float a);
// acos(dy) / |(dx, dy)|, times +1 for dx below 0 and -1 otherwise, from the
// object's ground direction.
float HeadingFromDirection(const CWorldObject& object);
// One object's turn about the vertical axis in degrees, [0, 360): the
// axis-angle of its rotation times the sign of its z.
float ObjectAngle(const CWorldObject& object);
// Text in the ANSI code page; unmappable characters become '_'.
std::string ToNarrowString(const WString& text);
