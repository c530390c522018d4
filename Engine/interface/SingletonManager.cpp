#include "Engine/interface/SingletonManager.h"

#include <atomic>
#include <mutex>

#include "Engine/core/CmdManager.h"
#include "Engine/core/Logger.h"
#include "Engine/core/Options.h"
#include "Engine/core/Signals.h"
#include "Engine/core/Store.h"
#include "Engine/core/TxtSet.h"
#include "Engine/graphics/AnimClip.h"
#include "Engine/graphics/AnimationEffect.h"
#include "Engine/graphics/D3d.h"
#include "Engine/graphics/D3dDevice.h"
#include "Engine/graphics/FXMan.h"
#include "Engine/graphics/Material.h"
#include "Engine/graphics/MaterialServices.h"
#include "Engine/graphics/Mesh.h"
#include "Engine/graphics/Model.h"
#include "Engine/graphics/ResourceManager.h"
#include "Engine/graphics/SimpleMaterialEffect.h"
#include "Engine/graphics/SkinMesh.h"
#include "Engine/graphics/SkinnedMesh.h"
#include "Engine/interface/EditorManager.h"
#include "Engine/interface/EngineStrings.h"
#include "Engine/interface/FrameOutput.h"
#include "Engine/interface/GameManager.h"
#include "Engine/interface/LevelHooks.h"
#include "Engine/models/ModelsPool.h"
#include "Engine/scene/LightManager.h"
#include "Engine/scene/Flag.h"
#include "Engine/camera/CameraCtrl.h"
#include "Engine/render/EditorRenderer.h"
#include "Engine/decals/DecalMan.h"
#include "Engine/particles/ParticleManager.h"
#include "Engine/sound/RendererEnvironment.h"
#include "Engine/sound/SndMan.h"
#include "Engine/sound/SoundSet.h"
#include "Engine/terrain/TerrainManager.h"
#include "Engine/world/CameraView.h"
#include "Engine/world/GameSide.h"
#include "Engine/world/MapManager.h"
#include "Engine/world/World.h"

namespace {

// One thing start-up made, with how release undoes it.
struct Entry {
    const char16_t* name;
    std::function<void()> release;
};

std::mutex gRecordLock;
std::vector<Entry> gRecord;  // in creation order
// Released apart from the record: the unit set first, while the terrain,
// models and sounds its units use are still there; the animation clips after
// every model that plays them; the sound manager last, after everything
// that may still stop a sound.
std::function<void()> gUnitSetRelease;
std::function<void()> gClipCacheRelease;
std::function<void()> gSoundManagerRelease;

std::atomic<EngineMessageHook> gMessageHook{nullptr};

void Log(const String& text, int32_t channels = kLogMain) { CLogger::Instance().Write(text, channels); }

void StartLine(const char16_t* name) { Log(String(Format(u"Starting %s\n", name))); }

void ResultLine(const char16_t* name, bool started) {
    Log(String(Format(started ? u"%s started\n" : u"%s starting failed\n", name)));
}

void Record(const char16_t* name, std::function<void()> release) {
    std::lock_guard<std::mutex> lock(gRecordLock);
    gRecord.push_back(Entry{name, std::move(release)});
}

void Keep(std::function<void()>& slot, std::function<void()> release) {
    std::lock_guard<std::mutex> lock(gRecordLock);
    slot = std::move(release);
}

// One start-up run: its steps in their order, what each made that later
// ones need, and whether anything failed so far.
class Startup {
public:
    Startup(CEngineListener* listener, StartupHooks& hooks) : mListener(listener), mHooks(hooks) {}

    // The steps, numbered as the start-up order has them.
    void SignalsAndConsole();      // 1, 2, 3
    bool Graphics();               // 4; false: nothing else can run
    void StoreAndDeviceWrapper();  // 5, 6
    void Sound();                  // 7
    void Texts();                  // 8
    void Resources();              // 9
    void Renderer();               // 10
    void Device(AWindow* window);  // 11
    void Environment();            // 12
    void Effects();                // 13
    void CameraAndMap();           // 14
    void TerrainAndUnitSet();      // 15
    void Editor();                 // 16
    void Decals();                 // 17
    void World();                  // 18
    void GameSide();

    bool Failed() const { return mFailed; }

private:
    void Stage(const char16_t* text) {
        if (mListener)
            mListener->SetStatusText(text);
    }

    // A manager with log lines, made by make (which stores it in its global
    // and reports whether it yielded something).
    bool Managed(const char16_t* name, const std::function<bool()>& make) {
        StartLine(name);
        const bool made = make();
        ResultLine(name, made);
        if (!made)
            mFailed = true;
        return made;
    }

    // A manager made through its hook. An empty hook: the manager's module
    // is not part of the engine yet, which is logged and is no failure.
    bool Hooked(const char16_t* name, StartupHook& hook, bool withLines, bool recorded) {
        if (!hook.Installed()) {
            Log(String(Format(u"%s is not built: its start-up step is skipped\n", name)));
            return false;
        }
        if (withLines)
            StartLine(name);
        const bool made = hook.create();
        if (recorded || made)
            Record(name, [&hook] {
                if (hook.destroy)
                    hook.destroy();
            });
        if (withLines)
            ResultLine(name, made);
        if (!made)
            mFailed = true;
        return made;
    }

    // A follow-up whose failure the later steps must know about.
    bool FollowUp(const char16_t* what, bool ok) {
        if (!ok) {
            Log(String(Format(u"Start-up: %s failed\n", what)));
            mFailed = true;
        }
        return ok;
    }

    // A step left out because a manager it needs is missing.
    void Skip(const char16_t* what, const char16_t* missing) {
        Log(String(Format(u"Start-up: %s skipped, %s is missing\n", what, missing)));
    }

    CEngineListener* mListener;
    StartupHooks& mHooks;
    bool mFailed = false;
    // What the steps made that later ones need.
    bool mHaveStore = false;
    bool mHaveResources = false;
    bool mHaveDevice = false;
    bool mHaveCamera = false;
    bool mHaveWorld = false;
    CD3dDevice* mWrapper = nullptr;
    CEditorRenderer* mRenderer = nullptr;
    CDecalMan* mDecals = nullptr;
};

// The camera controller's seams: the world's view and the particles' view
// camera; null disconnects them.
void ConnectCamera(CCameraCtrl* c) {
    CameraViewHooks& view = CameraView();
    CParticleManager* particles = GetParticleManager();
    if (!c) {
        view = CameraViewHooks();
        if (particles)
            particles->SetViewCamera(nullptr);
        return;
    }
    view.camera = [c]() -> const CCamera* { return &c->GetCamera(); };
    view.lookAt = [c](float x, float y) { c->LookAt(x, y); };
    view.setEyeTarget = [c](const Vector3& eye, const Vector3& target) { c->SetEyeTarget(eye, target); };
    if (particles)
        particles->SetViewCamera(&c->GetCamera());
}

void ConnectGameSide(bool on) {
    GameSideHooks& side = GameSide();
    side = GameSideHooks();
    if (!on)
        return;
    side.noAutoSave = [] {
        CGameManager* g = GetGameManager();
        return g && g->mNoAutoSave != 0;
    };
    side.levelTitle = [] {
        CGameManager* g = GetGameManager();
        return g ? g->GetLevelTitle() : WString();
    };
    side.freeThumbnail = [](int32_t slot) {
        if (CImageHolder* h = GetImageHolder())
            h->FreeThumbnail(slot);
    };
    side.saveThumbnail = [](std::vector<uint8_t>& png) {
        CFrameOutput* f = GetFrameOutput();
        return f && f->SaveThumbnail(png);
    };
}

}  // namespace

StartupHooks& GetStartupHooks() {
    static StartupHooks hooks;
    return hooks;
}

void SetEngineMessageHook(EngineMessageHook hook) { gMessageHook.store(hook); }

void ShowEngineMessage(const char16_t* text, const char16_t* caption) {
    Log(String(Format(u"%s: %s\n", caption, text)));
    if (EngineMessageHook hook = gMessageHook.load())
        hook(text, caption);
}

extern "C" void ENGINE_SetMessageHook(EngineMessageHook hook) { SetEngineMessageHook(hook); }

std::vector<std::u16string> CSingletonManager::RecordNames() {
    std::lock_guard<std::mutex> lock(gRecordLock);
    std::vector<std::u16string> names;
    for (const Entry& e : gRecord)
        names.emplace_back(e.name);
    return names;
}

namespace {

// ---- the start-up steps

void Startup::SignalsAndConsole() {
    // 1, 2: signals and the console.
    Stage(u"Signal Manager");
    Managed(u"CSignalManager", [] {
        auto* m = new CSignalManager();
        Record(u"CSignalManager", [m] { delete m; });
        return CSignalManager::Instance() == m;
    });
    Stage(u"Command Manager");
    Managed(u"CCmdManager", [] {
        auto* m = new CCmdManager();
        Record(u"CCmdManager", [m] { delete m; });
        return CCmdManager::Instance() == m;
    });

    // 3: the option groups, registered with the console just made.
    CreateOptionGroups();
    Record(u"option groups", [] { DestroyOptionGroups(); });
}

bool Startup::Graphics() {
    Stage(u"DirectX");
    Managed(u"CD3d", [this] {
        auto* d3d = new CD3d();
        Record(u"CD3d", [d3d] { delete d3d; });
        if (mHooks.noGraphics && d3d->mD3D) {
            d3d->mD3D->Release();
            d3d->mD3D = nullptr;
        }
        return gD3d == d3d;
    });
    if (!gD3d || !gD3d->mD3D) {
        ShowEngineMessage(u"DirectX version 9.0b or higher required", u"Error");
        return false;
    }
    return true;
}

void Startup::StoreAndDeviceWrapper() {
    // The file store and the device wrapper (no device yet).
    Stage(u"Store");
    mHaveStore = Managed(u"CStore", [] {
        auto* store = new CStore();
        gStore = store;
        Record(u"CStore", [store] {
            if (gStore == store)
                gStore = nullptr;
            delete store;
        });
        return gStore != nullptr;
    });
    Stage(u"Direct3D Device");
    Managed(u"CD3dDevice", [this] {
        mWrapper = new CD3dDevice();
        CD3dDevice* w = mWrapper;
        Record(u"CD3dDevice", [w] { delete w; });
        return CD3dDevice::Instance() == w;
    });
    // The game side's frame output and its image holder; they look the
    // device up when they draw, so they need no device yet.
    Managed(u"CFrameOutput", [] {
        auto* f = new CFrameOutput();
        Record(u"CFrameOutput", [f] { delete f; });
        return GetFrameOutput() == f;
    });
    Managed(u"CImageHolder", [] {
        auto* h = new CImageHolder();
        Record(u"CImageHolder", [h] { delete h; });
        return GetImageHolder() == h;
    });
}

void Startup::Sound() {
    // The sound manager; released last, after the clip cache.
    Stage(u"Sound manager");
    auto* sound = new CSndMan();
    gSndMan = sound;
    Keep(gSoundManagerRelease, [sound] {
        sound->Shutdown();
        if (gSndMan == sound)
            gSndMan = nullptr;
        delete sound;
    });
    // No audio device is no failure: the manager then plays nothing.
    sound->Init();
    // The particle manager resolves its sounds through the sound manager and
    // must exist before the camera controller, which hands it the view
    // camera; it is released after the world, whose effects it serves.
    InstallParticleManager();
    Record(u"CParticleManager", [] { ReleaseParticleManager(); });
}

void Startup::Texts() {
    // Texts, read through the store.
    Stage(u"Text Set");
    CTxtSet* texts = nullptr;
    Managed(u"CTxtSet", [&texts] {
        texts = new CTxtSet();
        CTxtSet* t = texts;
        Record(u"CTxtSet", [t] { delete t; });
        return CTxtSet::Instance() == t;
    });
    if (texts && mHaveStore)
        texts->LoadBase();  // reports its own errors
}

void Startup::Resources() {
    // The resource manager, with the kinds and pool it makes through.
    InstallModelsPool();
    RegisterMaterialHooks();
    RegisterMeshKinds();
    RegisterXMeshKinds();
    Stage(u"Resource Manager");
    if (mHaveStore) {
        mHaveResources = Managed(u"CResourceManager", [] {
            auto* r = new CResourceManager();
            Record(u"CResourceManager", [r] { delete r; });
            return CResourceManager::Instance() == r;
        });
    } else {
        Skip(u"CResourceManager", u"the store");
    }
    // The shells of the armament table: the AI world and the world's
    // mine-field editor, made below, look theirs up when they are made.
    if (mHaveResources)
        if (CModelsPool* pool = CResourceManager::Instance()->GetModelsPool())
            pool->ReadArmamentFile(String(u"armament.xml"));
}

void Startup::Renderer() {
    Stage(u"Renderer");
    Managed(u"CEditorRenderer", [this] {
        mRenderer = new CEditorRenderer();
        CEditorRenderer* r = mRenderer;
        Record(u"CEditorRenderer", [r] { delete r; });
        return CEditorRenderer::Instance() == r;
    });
}

void Startup::Device(AWindow* window) {
    // The device on the view window.
    Stage(u"Device init");
    if (mWrapper) {
        const HRESULT hr = mWrapper->Init(window);
        mHaveDevice = FollowUp(u"CD3dDevice::Init", hr >= 0 && mWrapper->GetDevice() != nullptr);
    } else {
        Skip(u"CD3dDevice::Init", u"the device wrapper");
    }
}

void Startup::Environment() {
    // The positioned-sound space, then the renderer's own targets.
    Stage(u"Renderer environment");
    if (!mHaveDevice) {
        Skip(u"the renderer environment", u"the device");
        return;
    }
    auto* environment = new RendererEnvironment();
    gRendererEnvironment = environment;
    Record(u"RendererEnvironment", [environment] {
        if (gRendererEnvironment == environment)
            gRendererEnvironment = nullptr;
        delete environment;
    });
    if (mRenderer)
        FollowUp(u"CEditorRenderer::Init", mRenderer->Init() >= 0);
}

void Startup::Effects() {
    // The effects on the device.
    Stage(u"Effects");
    if (!mHaveDevice) {
        Skip(u"the effect manager", u"the device");
        return;
    }
    auto* fx = new CFXMan(mWrapper->GetDevice());
    Record(u"CFXMan", [fx] {
        GetMaterialServices().effect = nullptr;
        CSkinnedMesh::sEffect = nullptr;
        delete fx;
    });
    InstallAnimationSkinEffect();
    InstallSimpleMaterialEffect();
    FollowUp(u"CFXMan::CompileEffects", fx->CompileEffects() == S_OK);
}

void Startup::CameraAndMap() {
    // The camera controller, then the map manager.
    Stage(u"Map Manager");
    mHaveCamera = Managed(u"CCameraCtrl", [] {
        auto* camera = new CCameraCtrl();
        ConnectCamera(camera);
        Record(u"CCameraCtrl", [camera] {
            ConnectCamera(nullptr);
            delete camera;
        });
        return GetCameraCtrl() == camera;
    });
    Managed(u"CMapManager", [] {
        auto* m = new CMapManager();
        Record(u"CMapManager", [m] { delete m; });
        return CMapManager::Instance() == m;
    });
}

void Startup::TerrainAndUnitSet() {
    // The terrain, then the AI world that stands on it.
    Stage(u"Terrain Manager");
    bool haveTerrain = false;
    if (mHaveDevice) {
        haveTerrain = Managed(u"CTerrainManager", [] {
            auto* t = new CTerrainManager();
            Record(u"CTerrainManager", [t] { delete t; });
            return CTerrainManager::Instance() == t;
        });
    } else {
        Skip(u"CTerrainManager", u"the device");
    }
    if (haveTerrain && mHooks.unitSet.Installed()) {
        if (mHooks.unitSet.create()) {
            StartupHook& hook = mHooks.unitSet;
            Keep(gUnitSetRelease, [&hook] {
                if (hook.destroy)
                    hook.destroy();
            });
        } else {
            FollowUp(u"the unit set", false);
        }
    } else if (!mHooks.unitSet.Installed()) {
        Log(String(u"CUnitSet is not built: its start-up step is skipped\n"));
    } else {
        Skip(u"CUnitSet", u"the terrain manager");
    }
}

void Startup::Editor() {
    // The editor manager, then the camera commands and the styles.
    Stage(u"Editor");
    if (!mHaveResources) {
        Skip(u"CEditorManager", u"the resource manager");
        return;
    }
    CEditorManager* editor = nullptr;
    Managed(u"CEditorManager", [&editor] {
        editor = new CEditorManager();
        CEditorManager* e = editor;
        Record(u"CEditorManager", [e] { delete e; });
        return GetEditorManager() == e;
    });
    if (!editor)
        return;
    if (!mHaveCamera)
        Log(String(u"Start-up: the camera commands are not registered, the camera controller is missing\n"));
    FollowUp(u"CEditorManager::PostInit", editor->PostInit());
}

void Startup::Decals() {
    // The decal manager (its post-initialisation needs the world).
    Stage(u"Decals");
    Managed(u"CDecalMan", [this] {
        mDecals = new CDecalMan();
        CDecalMan* d = mDecals;
        Record(u"CDecalMan", [d] { delete d; });
        return CDecalMan::Instance() == d;
    });
}

void Startup::World() {
    // The world, then what needs it, then the caches and the flags.
    Stage(u"World");
    if (mHaveResources) {
        mHaveWorld = Managed(u"CWorld", [] {
            auto* w = new CWorld();
            Record(u"CWorld", [w] { delete w; });
            return CWorld::Instance() == w;
        });
    } else {
        Skip(u"CWorld", u"the resource manager");
    }
    if (mDecals) {
        if (mHaveWorld)
            FollowUp(u"CDecalMan::PostInit", mDecals->PostInit());
        else
            Skip(u"CDecalMan::PostInit", u"the world");
    }
    // The in-game messages stand on the world: made after it, released before it.
    if (mHaveWorld || !mHooks.messages.Installed()) {
        if (Hooked(u"IngameMessageManager", mHooks.messages, true, false) && mHooks.messages.followUp)
            FollowUp(u"IngameMessageManager", mHooks.messages.followUp());
    } else {
        Skip(u"IngameMessageManager", u"the world");
    }
    Keep(gClipCacheRelease, [] { ClearAnimClipCache(); });
    Record(u"skin mesh cache", [] { ClearSkinMeshCache(); });
    if (mHaveDevice && mHaveResources) {
        Record(u"CFlag", [] { GetFlag().Release(); });
        FollowUp(u"CFlag::Init", GetFlag().Init() >= 0);
    } else {
        Skip(u"the flag renderer", mHaveDevice ? u"the resource manager" : u"the device");
    }
}

void Startup::GameSide() {
    // The game manager: the parts of the game side that run in the editor
    // (mesh thumbnails, traced random draws) reach it from now on.
    auto* game = new CGameManager();
    Record(u"CGameManager", [game] {
        GetMaterialServices().gameClock = nullptr;
        delete game;
    });
    GetMaterialServices().gameClock = [] {
        CGameManager* g = GetGameManager();
        return g ? g->mGameTime : 0.0;
    };

    InstallNearestLightService();

    // The world's saved-game commands reach the game manager, the frame
    // output and the image holder through this seam; each hook looks its
    // owner up, so a missing one is skipped.
    ConnectGameSide(true);
    Record(u"game side hooks", [] { ConnectGameSide(false); });
}

}  // namespace

bool CSingletonManager::initEditor(AWindow* window, CEngineListener* listener) {
    Startup s(listener, GetStartupHooks());
    if (listener)
        listener->EndProgress(EngineText(kTextInitialize));
    s.SignalsAndConsole();
    // Without the graphics system nothing else can run.
    if (!s.Graphics())
        return false;
    s.StoreAndDeviceWrapper();
    s.Sound();
    s.Texts();
    s.Resources();
    s.Renderer();
    s.Device(window);
    s.Environment();
    s.Effects();
    s.CameraAndMap();
    s.TerrainAndUnitSet();
    s.Editor();
    s.Decals();
    s.World();
    s.GameSide();
    Log(String(u"CSingletonManager::initEditor(). All started!\n"), 0x08);
    if (listener)
        listener->EndProgress(nullptr);
    return !s.Failed();
}

void CSingletonManager::release() {
    StartupHooks& hooks = GetStartupHooks();
    auto run = [&hooks](const Entry& e) {
        if (hooks.onRelease)
            hooks.onRelease(e.name);
        e.release();
    };
    std::function<void()> unitSet, clipCache, soundManager;
    std::vector<Entry> record;
    {
        std::lock_guard<std::mutex> lock(gRecordLock);
        unitSet.swap(gUnitSetRelease);
        clipCache.swap(gClipCacheRelease);
        soundManager.swap(gSoundManagerRelease);
        record.swap(gRecord);
    }
    // The sound manager's timer thread reads the option groups, which go
    // long before the manager itself: stop its threads first (every sound
    // call does nothing from then on); the manager is still deleted last.
    if (soundManager && gSndMan)
        gSndMan->Shutdown();
    if (unitSet)
        run(Entry{u"CUnitSet", unitSet});
    for (auto it = record.rbegin(); it != record.rend(); ++it)
        run(*it);
    if (clipCache)
        run(Entry{u"animation clip cache", clipCache});
    if (gSoundSetRegistry)
        run(Entry{u"CSoundSetRegistry", [] {
                      gSoundSetRegistry->Clear();
                      delete gSoundSetRegistry;
                      gSoundSetRegistry = nullptr;
                  }});
    if (soundManager)
        run(Entry{u"CSndMan", soundManager});
}
