// The world: construction, creation, clearing and destruction, the editors
// registry, the services it publishes to the code below it, and the small
// utilities of the world module.

#include "Engine/world/World.h"
#include "ailib/DoorCoverPoint.h"

#include "Engine/decals/DecalMan.h"

#include <atomic>
#include <cmath>
#include <type_traits>

#include "Engine/core/CmdManager.h"
#include "Engine/core/Logger.h"
#include "Engine/graphics/D3dDevice.h"
#include "Engine/graphics/FXScene.h"
#include "Engine/graphics/MaterialServices.h"
#include "Engine/graphics/Mesh.h"
#include "Engine/graphics/ResourceManager.h"
#include "Engine/scene/Camera.h"
#include "Engine/scene/EditorServices.h"
#include "Engine/scene/LightManager.h"
#include "Engine/scene/WorldServices.h"
#include "Engine/particles/ParticleManager.h"
#include "Engine/sound/SndMan.h"
#include "Engine/terrain/TerrainManager.h"
#include "Engine/scene/RenderTarget.h"
#include "Engine/scene/UnitServices.h"
#include "Engine/world/BombList.h"
#include "Engine/world/CameraView.h"
#include "Engine/world/MapManager.h"
#include "Engine/world/SpeedTreeModel.h"
#include "Engine/world/TreeObject.h"
#include "Engine/world/WorldEditor.h"
#include "Engine/objects/SimpleObject.h"

namespace {

// Builds the level world, connects it to the code around it and takes it apart again. The first
// world constructed claims this pointer and keeps it until its destructor; only that world
// publishes the service hooks. The constructor subscribes to signals, adds console entries and
// object creators, fills the editors registry and publishes the services last, so that callers
// meet a finished registry. Create and Clear bracket one level within that lifetime, and the flag
// mCreated links them. The destructor withdraws the hooks before it frees anything, because they
// hold a bare pointer to the world.
std::atomic<CWorld*> gWorld{nullptr};

// The editors the constructor registers and the destructor removes.
const char16_t* const kOwnNames[] = {u"world", u"scene", u"TerrainEditor", u"SoundEditor",
                                     u"Units", u"Triggers", u"StrategicPoints", u"Particles"};

void Log(const char16_t* text) { CLogger::Instance().Write(String(text), kLogMain); }

// The sound tool joins the registry once it is an input listener.
template <class Editor>
AInputListener* AsListener(Editor& editor) {
    // Decided at compile time: for a type that is not a listener the first branch is dropped, so
    // the missing conversion is no error and the caller gets null.
    if constexpr (std::is_base_of_v<AInputListener, Editor>)
        return &editor;
    else
        return nullptr;
}

// A tree as the resource manager makes it for the editor: created at the
// origin; a tree whose model did not load is not made.
HRESULT MakeTree(const String& id, CWorldObject** out) {
    return CWorldObject::CreatePlaced(new (std::nothrow) CTreeObject(), CD3dDevice::Instance(), id, Vector3(),
                                      Quaternion(), out);
}

}  // namespace

CWorld* CWorld::Instance() { return gWorld.load(); }

CWorld::CWorld() {
    // 1-7: the members take their values in the class definition.
    mLight = std::make_unique<CWorldLight>();
    mBombs = std::make_unique<CBombList>();
    // Whole degrees plus minutes over 60: 30 + 31/60 is about 30.517, and the latitude below, 50 +
    // 26/60, about 50.433. Both must be set before PublishServices, which copies them.
    mLongitude = float(31.0 / 60.0 + 30.0);
    mLatitude = float(26.0 / 60.0 + 50.0);
    {
        // The exchange succeeds only while the pointer is null, so a second world never displaces
        // the first.
        CWorld* expected = nullptr;
        gWorld.compare_exchange_strong(expected, this);
    }
    Log(u"CWorld::CWorld() begin\n");
    if (CSignalManager* signals = CSignalManager::Instance()) {
        signals->Subscribe(sigDeviceLost, this, &CWorld::OnDeviceLost);
        signals->Subscribe(sigDeviceReset, this, &CWorld::OnDeviceReset);
        signals->Subscribe(sigShadowMapSize, this, &CWorld::OnShadowMapSize);
        signals->Subscribe(3, this, &CWorld::NullHandler);
    }
    if (CCmdManager* console = CCmdManager::Instance()) {
        RegisterWorldCommands(*this, *console);
        // Remembered so that the destructor removes this owner's entries only if they were
        // registered.
        mConsoleRegistered = true;
    }
    mObjectFactory.Register(String(u"SimpleObject"), CSimpleObject::CreateInstance);
    RegisterSimpleObjectCreators();
    // A hook shared by the whole program, not a member, so the destructor has to take it back.
    CResourceManager::sObjectFactories.tree = MakeTree;
    RegisterTreeKind();
    Log(u"CWorld::CWorld() after register Vars connect commands\n");
    // Must precede SetActiveEditor below, which looks "world" up in the registry; if no such
    // editor was made, the active editor stays null.
    RegisterEditors();
    if (CResourceManager* rm = CResourceManager::Instance()) {
        rm->GetMesh(String(u"node"), &mNodeMesh);
        rm->GetMesh(String(u"sky"), &mSkyMesh);
        if (SUCCEEDED(rm->GetMesh(String(u"flag_point"), &mFlagMesh)) && mFlagMesh) {
            // The mesh's third coordinate first; a missing dummy gives (0, 0, 0).
            const Matrix4* flag = mFlagMesh->FindDummy(String(u"flag"));
            const Vector3 d = flag ? flag->GetTranslation() : Vector3();
            // A dummy at (1, 2, 3) gives the offset (3, 1, 2). If the mesh itself fails to load,
            // the offset keeps its default from the class definition.
            mFlagOffset = Vector3(d.z, d.x, d.y);
        }
    }
    SetActiveEditor(String(u"world"));
    PublishServices();
    // The clock's values derived from its date, as a saved game's load makes
    // them again: the world as made saves what a load of it saves.
    mClock.Normalize();
    Log(u"CWorld::CWorld() end blia\n");
}

// Makes the editors through creator hooks, each of which may be unset. An editor that was not made
// stays null, and AddEditor refuses null, so its name is simply absent from the registry. The
// paths, mine field and actions editors are made and owned but not registered here.
void CWorld::RegisterEditors() {
    const WorldEditorCreators& make = WorldEditors();
    // The assignment inside the condition is intended: it stores the editor and tests it, since
    // AttachWorld needs a real object.
    if ((mWorldEditor = make.world ? make.world() : nullptr)) {
        mWorldEditor->AttachWorld(this);
        AddEditor(String(u"world"), mWorldEditor);
    }
    if ((mSceneEditor = make.scene ? make.scene() : nullptr)) {
        mSceneEditor->AttachWorld(this);
        AddEditor(String(u"scene"), mSceneEditor);
    }
    if (CTerrainManager* terrain = CTerrainManager::Instance())
        AddEditor(String(u"TerrainEditor"), &terrain->GetEditor());
    if (gSndMan)
        if (AInputListener* sound = AsListener(gSndMan->GetSoundEditor()))
            AddEditor(String(u"SoundEditor"), sound);
    // These two start empty and are lent later through SetZonesEditor and SetCoversEditor.
    mZonesEditor = nullptr;
    mCoversEditor = nullptr;
    mPathsEditor = make.paths ? make.paths(this) : nullptr;
    mMineFieldEditor = make.mineField ? make.mineField(this) : nullptr;
    mParticlesEditor = make.particles ? make.particles() : nullptr;
    mUnitsEditor = make.units ? make.units() : nullptr;
    mTriggersEditor = make.triggers ? make.triggers() : nullptr;
    mStrategicPointsEditor = make.strategicPoints ? make.strategicPoints() : nullptr;
    mActionsEditor = make.actions ? make.actions() : nullptr;
    Log(u"CWorld::CWorld() after editors\n");
    AddEditor(String(u"Units"), mUnitsEditor);
    AddEditor(String(u"Triggers"), mTriggersEditor);
    AddEditor(String(u"StrategicPoints"), mStrategicPointsEditor);
    AddEditor(String(u"Particles"), mParticlesEditor);
}

// Tears down in dependency order: hooks and console entries first, then editors, level contents,
// presenter, signals and render targets. The published pointer is cleared last, so Instance()
// still answers while the parts go.
CWorld::~CWorld() {
    WithdrawServices();
    if (mConsoleRegistered)
        if (CCmdManager* console = CCmdManager::Instance())
            console->RemoveOwner(this);
    mMarkerRecords.clear();
    // The lent zones and covers editors belong to the editor manager.
    mZonesEditor = nullptr;
    mCoversEditor = nullptr;
    // Goes through the addresses of the members so that each one is nulled as well as deleted;
    // deleting a null editor does nothing.
    for (AWorldEditor** owned : {&mPathsEditor, &mMineFieldEditor, &mUnitsEditor, &mTriggersEditor,
                                 &mStrategicPointsEditor, &mActionsEditor, &mParticlesEditor}) {
        delete *owned;
        *owned = nullptr;
    }
    delete mWorldEditor;
    delete mSceneEditor;
    mWorldEditor = mSceneEditor = nullptr;
    // The registry holds plain pointers, so erasing by name after the deletes touches no freed
    // editor. Names that were never registered are passed over.
    for (const char16_t* name : kOwnNames)
        mEditors.erase(String(name));
    mActiveEditor = nullptr;
    // Runs while the presenter still exists, because Clear calls it; the presenter is deleted only
    // afterwards.
    Clear();
    // What Clear leaves to a world that was never created: the objects of
    // the list are still the world's.
    FreeObjects(mObjects);
    UngroupAll(WString());
    delete mSoldierSetPresenter;
    mSoldierSetPresenter = nullptr;
    if (CSignalManager* signals = CSignalManager::Instance())
        signals->Unsubscribe(this);
    // The world's references to its targets; a surface still bound on the
    // device keeps the device's own.
    ReleaseScreenTargets();
    delete mShadowTarget;
    mShadowTarget = nullptr;
    mBombs.reset();
    // Taken back only if it is still this module's function, so a replacement installed by other
    // code survives.
    if (CResourceManager::sObjectFactories.tree == MakeTree)
        CResourceManager::sObjectFactories.tree = nullptr;
    // The exchange needs a variable it can write to, hence the copy. It clears the pointer only
    // when this world is the published one.
    CWorld* self = this;
    gWorld.compare_exchange_strong(self, nullptr);
}

// Fills the hooks through which lower code reaches the world without including it. Plain values
// such as the longitude and the wind are copies taken now, and a later change to the member does
// not reach them by itself; the lambdas read the world at each call.
void CWorld::PublishServices() {
    if (gWorld.load() != this)
        return;
    WorldServiceHooks& w = WorldServices();
    w.longitude = mLongitude;
    w.latitude = mLatitude;
    w.timeZone = mTimeZone;
    w.screenToRayDirection = [this](float x, float y) {
        Vector3 d;
        ScreenToRayDirection(&d, x, y);
        return d;
    };
    w.getPickedPoint = [this](Vector3* p) { return GetPickedPoint(p) != 0; };
    w.addObject = [this](CWorldObject* o) {
        AddObject(o);
        return S_OK;
    };
    w.removeObject = [this](CWorldObject* o) { return RemoveObject(o); };
    w.swapObjects = [this](CWorldObject* a, CWorldObject* b) { return SwapObjects(a, b); };
    w.setObjectsChanged = [this] { SetObjectsChanged(); };
    // A null name becomes an empty one, which the registry answers with E_INVALIDARG; the two
    // hooks below do the same.
    w.addEditor = [this](const char16_t* name, AInputListener* l) { return AddEditor(String(name ? name : u""), l); };
    w.removeEditor = [this](const char16_t* name) { return RemoveEditor(String(name ? name : u"")); };
    w.setActiveEditor = [this](const char16_t* name) { return SetActiveEditor(String(name ? name : u"")); };
    w.getEditMode = [this] { return mEditMode; };
    w.setEditMode = [this](int32_t mode) { mEditMode = mode; };
    w.terrainLightTexture = [this]() -> GfxBaseTexture* { return mLitTexture; };
    w.reflectionTexture = [this]() -> GfxBaseTexture* { return mReflectionTexture; };
    // Looks the target up at each call, since it is null until the render targets are made.
    w.shadowMapTexture = [this]() -> GfxBaseTexture* { return mShadowTarget ? mShadowTarget->GetTexture() : nullptr; };
    w.updateScene = [this] { UpdateScene(); };
    DoorCovers().collect = [this](std::vector<CCoverPoint*>& out) { CollectDoorCovers(out); };
    FXSceneState& scene = FXScene();
    scene.wind[0] = mWind.x;
    scene.wind[1] = mWind.y;
    scene.wind[2] = mWind.z;
    scene.worldTime = mClock.mWorldTime;
    scene.shadowMode = mShadowMode;
    WorldMaterialFrame().frameNumber = mFrameCounter;
}

// Counterpart of PublishServices, with the same test, so that destroying a second world leaves the
// first one's hooks in place. Assigning a fresh structure drops all the world hooks at once, with
// the lambdas that captured this world; the door cover hook lives elsewhere and is reset
// separately.
void CWorld::WithdrawServices() {
    if (gWorld.load() != this)
        return;
    WorldServices() = WorldServiceHooks();
    DoorCovers().collect = nullptr;
}

// With a zero flag only the wind and the render targets are set up and mCreated is left alone, so
// on a new world a following Clear does nothing.
HRESULT CWorld::Create(int32_t gameFlag) {
    mGameFlag = gameFlag;
    Log(u"Creating World...\n");
    mWind = Vector3(0.0f, 0.0f, 0.0f);
    // The effects keep their own copy of the wind, so both must be reset together.
    FXScene().wind[0] = FXScene().wind[1] = FXScene().wind[2] = 0.0f;
    CreateRenderTargets();
    Log(u"World Created.\n");
    if (gameFlag != 0) {
        mCreated = 1;
        if (!mSoldierSetPresenter && WorldEditors().presenter)
            mSoldierSetPresenter = WorldEditors().presenter();
    }
    return 0;
}

void CWorld::Clear() {
    if (!mCreated)
        return;
    // Reset at the start, so a repeated call returns at once until Create or a level load sets it
    // again.
    mCreated = 0;
    FreeObjects(mObjects);
    mSelection.Clear();
    mClipboard.Clear();
    // The units are the level's: none may stand in the next one.
    if (AIWorld().clear)
        AIWorld().clear();
    UngroupAll(WString());
    // The decals are the level's too: a next level must not show them.
    if (CDecalMan* decals = CDecalMan::Instance())
        decals->Clear();
    if (CParticleManager* particles = GetParticleManager())
        particles->Reset();
    // The presenter is only reset, not deleted; the next Create finds it and makes no second one.
    if (mSoldierSetPresenter)
        mSoldierSetPresenter->ResetLevelState();
    GetLightManager().Clear();
    if (CTerrainManager* terrain = CTerrainManager::Instance())
        terrain->Unload();
    // Empties each layer's contents but keeps the layers themselves.
    for (auto& layer : WorldMaterialFrame().layers)
        layer.clear();
    if (gSndMan)
        gSndMan->ClearStaticSounds();
}

int32_t CWorld::GetPickedPoint(Vector3* out) const {
    if (mPickedValid) {
        // A null pointer is allowed: the caller then learns only whether a point exists.
        if (out)
            *out = mPickedPoint;
        return mPickedValid;
    }
    const EditorServiceHooks& editor = EditorServices();
    // The editor writes into a local, so the caller's vector stays untouched if the editor has no
    // point.
    Vector3 p;
    if (editor.getPickedPoint && editor.getPickedPoint(&p)) {
        if (out)
            *out = p;
        return 1;
    }
    return 0;
}

// ---- editors registry --------------------------------------------------------------------------

HRESULT CWorld::AddEditor(const String& name, AInputListener* editor) {
    if (name.IsEmpty() || !editor)
        return E_INVALIDARG;
    // emplace does not overwrite: a taken name keeps its first editor, and the second part of the
    // result is then false.
    return mEditors.emplace(name, editor).second ? S_OK : E_FAIL;
}

HRESULT CWorld::RemoveEditor(const String& name) {
    if (name.IsEmpty())
        return E_INVALIDARG;
    const auto it = mEditors.find(name);
    if (it == mEditors.end())
        return E_FAIL;
    // Compared before the erase, which invalidates the iterator. The test is by editor, not by
    // name, so an active editor registered under two names counts as active when either is
    // removed.
    const bool wasActive = it->second == mActiveEditor;
    mEditors.erase(it);
    // Never left on an editor that may be gone.
    if (wasActive)
        mActiveEditor = FindEditor(String(u"world"));
    return S_OK;
}

HRESULT CWorld::SetActiveEditor(const String& name) {
    if (name.IsEmpty())
        return E_INVALIDARG;
    // Looked up first, so an unknown name leaves the active editor as it was.
    AInputListener* editor = FindEditor(name);
    if (!editor)
        return E_FAIL;
    mActiveEditor = editor;
    return S_OK;
}

AInputListener* CWorld::FindEditor(const String& name) const {
    // Uses find rather than the index operator, which would insert a null editor for an unknown
    // name.
    const auto it = mEditors.find(name);
    return it == mEditors.end() ? nullptr : it->second;
}

void CWorld::NullHandler(int32_t) {}

// ---- screen rays -------------------------------------------------------------------------------

Vector3* CWorld::ScreenToRayDirection(Vector3* out, float x, float y) const {
    // Sizes of 1 stand in when there is no device or it reports zero, which keeps the divisions
    // below defined.
    float w = 1.0f, h = 1.0f;
    if (const CD3dDevice* device = CD3dDevice::Instance()) {
        if (device->mParams.BackBufferWidth)
            w = float(device->mParams.BackBufferWidth);
        if (device->mParams.BackBufferHeight)
            h = float(device->mParams.BackBufferHeight);
    }
    Matrix4 projection, view;
    if (const CCamera* camera = CurrentCamera()) {
        projection = camera->mProjection;
        view = camera->mView;
    }
    // The projection's diagonal holds the horizontal and vertical scales; a zero is replaced by 1
    // because both are divisors.
    const float px = projection.m[0][0] != 0.0f ? projection.m[0][0] : 1.0f;
    const float py = projection.m[1][1] != 0.0f ? projection.m[1][1] : 1.0f;
    // Builds the reverse of the view ray, which is turned round at the end. With a width of 800, x
    // = 0 gives 1/px, x = 400 gives 0 and x = 800 gives -1/px; after the negation the left edge
    // points to negative x and the depth is -1, forward in a view space that looks down -z.
    const float vx = (1.0f - 2.0f * x / w) / px;
    const float vy = (2.0f * y / h - 1.0f) / py;
    const float vz = 1.0f;
    // The inverse view matrix takes view space to world space. Only its upper three rows are used
    // below: the fourth is the camera's position, which must not shift a direction.
    const Matrix4 m = view.Inverse();
    Vector3 d(vx * m.m[0][0] + vy * m.m[1][0] + vz * m.m[2][0], vx * m.m[0][1] + vy * m.m[1][1] + vz * m.m[2][1],
              vx * m.m[0][2] + vy * m.m[1][2] + vz * m.m[2][2]);
    d = -d.Normalized();
    if (out)
        *out = d;
    return out;
}

// ---- utilities ---------------------------------------------------------------------------------

void TrimBlanks(WString& text) {
    // Trimming the end first means that text made only of blanks is already empty here, and the
    // second loop stops at once. Blanks between words stay.
    while (!text.empty() && text.back() == u' ')
        text.pop_back();
    size_t start = 0;
    while (start < text.size() && text[start] == u' ')
        ++start;
    text.erase(0, start);
}

// Maps character by character, so the length never changes. Only a to z and the Latin-1 letters
// are raised; other scripts pass through unchanged.
WString MakeUpperCopy(const WString& text) {
    WString out = text;
    for (char16_t& c : out) {
        if (c >= u'a' && c <= u'z')
            c = char16_t(c - u'a' + u'A');
        else if (c >= 0xE0 && c <= 0xFE && c != 0xF7)
            c = char16_t(c - 0x20);  // Latin-1 letters
    }
    return out;
}

// Packs the channels with alpha in the top byte: (1, 0.5, 0, 1) gives 0xFFFF7F00, since 127.5 is
// cut to 127.
uint32_t ColorToArgb(float r, float g, float b, float a) {
    auto byte = [](float channel) -> uint32_t {
        const double v = double(channel) * 255.0;
        // Written as a negated range test so that NaN fails it too; converting NaN or a value
        // beyond 64 bits to an integer would be undefined.
        if (!(v > -9.0e18 && v < 9.0e18))
            return 0;
        // Wraps instead of clamping: a channel of 2.0 gives 510, whose low byte is 254. Going
        // through a signed integer keeps negative channels defined, so -1.0 gives 1.
        return uint32_t(int64_t(v)) & 0xFFu;
    };
    return byte(a) << 24 | byte(r) << 16 | byte(g) << 8 | byte(b);
}

// For a unit direction the result is an angle in radians from the +y axis: (1, 0) gives about
// -1.571, (-1, 0) about +1.571, and (0, -1) about -3.142 because dx is not below zero.
float HeadingFromDirection(const CWorldObject& object) {
    const float dx = object.GetHeadingX(), dy = object.GetHeadingY();
    const float length = std::sqrt(dx * dx + dy * dy);
    // An object without a ground direction gets heading 0; the division below would otherwise be
    // by zero.
    if (length == 0.0f)
        return 0.0f;
    // Rounding can push dy slightly past 1 in size, where acos would return NaN.
    const float c = dy < -1.0f ? -1.0f : (dy > 1.0f ? 1.0f : dy);
    return std::acos(c) / length * (dx < 0.0f ? 1.0f : -1.0f);
}

std::string ToNarrowString(const WString& text) {
    char* narrow = WideToAnsi(text);
    // A null result becomes an empty string. The text is copied before the buffer, which this
    // function has to release, is freed.
    std::string out = narrow ? narrow : "";
    std::free(narrow);
    return out;
}
