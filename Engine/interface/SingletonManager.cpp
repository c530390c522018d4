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

// The steps of one start-up run: the listener, and what failed so far.
class Startup {
public:
    explicit Startup(CEngineListener* listener) : mListener(listener) {}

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

    bool Failed() const { return mFailed; }

private:
    CEngineListener* mListener;
    bool mFailed = false;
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

bool CSingletonManager::initEditor(AWindow* window, CEngineListener* listener) {
    StartupHooks& hooks = GetStartupHooks();
    Startup s(listener);
    if (listener)
        listener->EndProgress(EngineText(kTextInitialize));

    // 1, 2: signals and the console.
    s.Stage(u"Signal Manager");
    s.Managed(u"CSignalManager", [] {
        auto* m = new CSignalManager();
        Record(u"CSignalManager", [m] { delete m; });
        return CSignalManager::Instance() == m;
    });
    s.Stage(u"Command Manager");
    s.Managed(u"CCmdManager", [] {
        auto* m = new CCmdManager();
        Record(u"CCmdManager", [m] { delete m; });
        return CCmdManager::Instance() == m;
    });

    // 3: the option groups, registered with the console just made.
    CreateOptionGroups();
    Record(u"option groups", [] { DestroyOptionGroups(); });

    // 4: the graphics system; without it nothing else can run.
    s.Stage(u"DirectX");
    s.Managed(u"CD3d", [&hooks] {
        auto* d3d = new CD3d();
        Record(u"CD3d", [d3d] { delete d3d; });
        if (hooks.noGraphics && d3d->mD3D) {
            d3d->mD3D->Release();
            d3d->mD3D = nullptr;
        }
        return gD3d == d3d;
    });
    if (!gD3d || !gD3d->mD3D) {
        ShowEngineMessage(u"DirectX version 9.0b or higher required", u"Error");
        return false;
    }

    // 5, 6: the file store and the device wrapper (no device yet).
    s.Stage(u"Store");
    const bool haveStore = s.Managed(u"CStore", [] {
        auto* store = new CStore();
        gStore = store;
        Record(u"CStore", [store] {
            if (gStore == store)
                gStore = nullptr;
            delete store;
        });
        return gStore != nullptr;
    });
    s.Stage(u"Direct3D Device");
    CD3dDevice* wrapper = nullptr;
    s.Managed(u"CD3dDevice", [&wrapper] {
        wrapper = new CD3dDevice();
        CD3dDevice* w = wrapper;
        Record(u"CD3dDevice", [w] { delete w; });
        return CD3dDevice::Instance() == w;
    });
    // The game side's frame output and its image holder; they look the
    // device up when they draw, so they need no device yet.
    s.Managed(u"CFrameOutput", [] {
        auto* f = new CFrameOutput();
        Record(u"CFrameOutput", [f] { delete f; });
        return GetFrameOutput() == f;
    });
    s.Managed(u"CImageHolder", [] {
        auto* h = new CImageHolder();
        Record(u"CImageHolder", [h] { delete h; });
        return GetImageHolder() == h;
    });

    // 7: the sound manager; released last, after the clip cache.
    s.Stage(u"Sound manager");
    {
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
    }
    // The particle manager resolves its sounds through the sound manager and
    // must exist before the camera controller, which hands it the view
    // camera; it is released after the world, whose effects it serves.
    InstallParticleManager();
    Record(u"CParticleManager", [] { ReleaseParticleManager(); });

    // 8: texts, read through the store.
    s.Stage(u"Text Set");
    CTxtSet* texts = nullptr;
    s.Managed(u"CTxtSet", [&texts] {
        texts = new CTxtSet();
        CTxtSet* t = texts;
        Record(u"CTxtSet", [t] { delete t; });
        return CTxtSet::Instance() == t;
    });
    if (texts && haveStore)
        texts->LoadBase();  // reports its own errors

    // 9: the resource manager, with the kinds and pool it makes through.
    InstallModelsPool();
    RegisterMaterialHooks();
    RegisterMeshKinds();
    RegisterXMeshKinds();
    s.Stage(u"Resource Manager");
    bool haveResources = false;
    if (haveStore) {
        haveResources = s.Managed(u"CResourceManager", [] {
            auto* r = new CResourceManager();
            Record(u"CResourceManager", [r] { delete r; });
            return CResourceManager::Instance() == r;
        });
    } else {
        s.Skip(u"CResourceManager", u"the store");
    }
    // The shells of the armament table: the AI world and the world's
    // mine-field editor, made below, look theirs up when they are made.
    if (haveResources)
        if (CModelsPool* pool = CResourceManager::Instance()->GetModelsPool())
            pool->ReadArmamentFile(String(u"armament.xml"));

    // 10: the renderer.
    s.Stage(u"Renderer");
    CEditorRenderer* renderer = nullptr;
    s.Managed(u"CEditorRenderer", [&renderer] {
        renderer = new CEditorRenderer();
        CEditorRenderer* r = renderer;
        Record(u"CEditorRenderer", [r] { delete r; });
        return CEditorRenderer::Instance() == r;
    });

    // 11: the device on the view window.
    s.Stage(u"Device init");
    bool haveDevice = false;
    if (wrapper) {
        const HRESULT hr = wrapper->Init(window);
        haveDevice = s.FollowUp(u"CD3dDevice::Init", hr >= 0 && wrapper->GetDevice() != nullptr);
    } else {
        s.Skip(u"CD3dDevice::Init", u"the device wrapper");
    }

    // 12: the positioned-sound space, then the renderer's own targets.
    s.Stage(u"Renderer environment");
    if (haveDevice) {
        auto* environment = new RendererEnvironment();
        gRendererEnvironment = environment;
        Record(u"RendererEnvironment", [environment] {
            if (gRendererEnvironment == environment)
                gRendererEnvironment = nullptr;
            delete environment;
        });
        if (renderer)
            s.FollowUp(u"CEditorRenderer::Init", renderer->Init() >= 0);
    } else {
        s.Skip(u"the renderer environment", u"the device");
    }

    // 13: the effects on the device.
    s.Stage(u"Effects");
    if (haveDevice) {
        auto* fx = new CFXMan(wrapper->GetDevice());
        Record(u"CFXMan", [fx] {
            GetMaterialServices().effect = nullptr;
            CSkinnedMesh::sEffect = nullptr;
            delete fx;
        });
        InstallAnimationSkinEffect();
        InstallSimpleMaterialEffect();
        s.FollowUp(u"CFXMan::CompileEffects", fx->CompileEffects() == S_OK);
    } else {
        s.Skip(u"the effect manager", u"the device");
    }

    // 14: the camera controller, then the map manager.
    s.Stage(u"Map Manager");
    const bool haveCamera = s.Managed(u"CCameraCtrl", [] {
        auto* camera = new CCameraCtrl();
        ConnectCamera(camera);
        Record(u"CCameraCtrl", [camera] {
            ConnectCamera(nullptr);
            delete camera;
        });
        return GetCameraCtrl() == camera;
    });
    s.Managed(u"CMapManager", [] {
        auto* m = new CMapManager();
        Record(u"CMapManager", [m] { delete m; });
        return CMapManager::Instance() == m;
    });

    // 15: the terrain, then the AI world that stands on it.
    s.Stage(u"Terrain Manager");
    bool haveTerrain = false;
    if (haveDevice) {
        haveTerrain = s.Managed(u"CTerrainManager", [] {
            auto* t = new CTerrainManager();
            Record(u"CTerrainManager", [t] { delete t; });
            return CTerrainManager::Instance() == t;
        });
    } else {
        s.Skip(u"CTerrainManager", u"the device");
    }
    if (haveTerrain && hooks.unitSet.Installed()) {
        if (hooks.unitSet.create()) {
            StartupHook& hook = hooks.unitSet;
            Keep(gUnitSetRelease, [&hook] {
                if (hook.destroy)
                    hook.destroy();
            });
        } else {
            s.FollowUp(u"the unit set", false);
        }
    } else if (!hooks.unitSet.Installed()) {
        Log(String(u"CUnitSet is not built: its start-up step is skipped\n"));
    } else {
        s.Skip(u"CUnitSet", u"the terrain manager");
    }

    // 16: the editor manager, then the camera commands and the styles.
    s.Stage(u"Editor");
    CEditorManager* editor = nullptr;
    if (haveResources) {
        s.Managed(u"CEditorManager", [&editor] {
            editor = new CEditorManager();
            CEditorManager* e = editor;
            Record(u"CEditorManager", [e] { delete e; });
            return GetEditorManager() == e;
        });
        if (editor) {
            if (!haveCamera)
                Log(String(u"Start-up: the camera commands are not registered, the camera controller is missing\n"));
            s.FollowUp(u"CEditorManager::PostInit", editor->PostInit());
        }
    } else {
        s.Skip(u"CEditorManager", u"the resource manager");
    }

    // 17: the decal manager (its post-initialisation needs the world).
    s.Stage(u"Decals");
    CDecalMan* decals = nullptr;
    s.Managed(u"CDecalMan", [&decals] {
        decals = new CDecalMan();
        CDecalMan* d = decals;
        Record(u"CDecalMan", [d] { delete d; });
        return CDecalMan::Instance() == d;
    });

    // 18: the world, then what needs it, then the caches and the flags.
    s.Stage(u"World");
    bool haveWorld = false;
    if (haveResources) {
        haveWorld = s.Managed(u"CWorld", [] {
            auto* w = new CWorld();
            Record(u"CWorld", [w] { delete w; });
            return CWorld::Instance() == w;
        });
    } else {
        s.Skip(u"CWorld", u"the resource manager");
    }
    if (decals) {
        if (haveWorld)
            s.FollowUp(u"CDecalMan::PostInit", decals->PostInit());
        else
            s.Skip(u"CDecalMan::PostInit", u"the world");
    }
    // The in-game messages stand on the world: made after it, released before it.
    if (haveWorld || !hooks.messages.Installed()) {
        if (s.Hooked(u"IngameMessageManager", hooks.messages, true, false) && hooks.messages.followUp)
            s.FollowUp(u"IngameMessageManager", hooks.messages.followUp());
    } else {
        s.Skip(u"IngameMessageManager", u"the world");
    }
    Keep(gClipCacheRelease, [] { ClearAnimClipCache(); });
    Record(u"skin mesh cache", [] { ClearSkinMeshCache(); });
    if (haveDevice && haveResources) {
        Record(u"CFlag", [] { GetFlag().Release(); });
        s.FollowUp(u"CFlag::Init", GetFlag().Init() >= 0);
    } else {
        s.Skip(u"the flag renderer", haveDevice ? u"the resource manager" : u"the device");
    }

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
