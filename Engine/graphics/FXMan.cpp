/*
 * Builds the table of named effects, compiles them with macros derived from the video options, and
 * recompiles them when an option or a console command asks for it. The constructor only creates
 * the effect objects; CompileEffects must run before they can draw. The macro list and the effect
 * pool are shared by every compile, so an option change first rebuilds the list and then
 * recompiles just the effects listed for that signal. The device wrapper reaches the manager
 * through static hooks for reloads and for device loss and reset. An include handler at the top
 * feeds shader includes from folders on disk.
 */
#include "Engine/graphics/FXMan.h"

#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>

#include "Engine/core/CmdManager.h"
#include "Engine/core/FolderTable.h"
#include "Engine/core/Logger.h"
#include "Engine/core/Options.h"
#include "Engine/core/Store.h"
#include "Engine/graphics/AnimationEffect.h"
#include "Engine/graphics/ConfirmationEffect.h"
#include "Engine/graphics/D3dDevice.h"
#include "Engine/graphics/DecalEffect.h"
#include "Engine/graphics/FX.h"
#include "Engine/graphics/RainEffect.h"
#include "Engine/graphics/RiverEffect.h"
#include "Engine/graphics/RoadEffect.h"
#include "Engine/graphics/SimpleEffect.h"
#include "Engine/graphics/SkinMeshEffect.h"
#include "Engine/graphics/SkyEffect.h"
#include "Engine/graphics/SpeedTreeEffect.h"
#include "Engine/graphics/SunEffect.h"
#include "Engine/graphics/SunFlareEffect.h"
#include "Engine/graphics/TerrainEffect.h"
#include "Engine/graphics/TossedEffect.h"
#include "Engine/graphics/TrailEffect.h"
#include "Engine/graphics/VegetationEffect.h"
#include "Engine/graphics/WaterEffect.h"

namespace {

std::atomic<CFXMan*> gInstance{nullptr};

void Log(const String& text) { CLogger::Instance().Write(text, kLogMain); }

// The table owns the effect, while the typed slot keeps a plain pointer for quick access, so the
// slot must be cleared before the table lets the effect go. The one file name serves as both
// file11 and file20.
template <class T>
void Create(std::map<String, std::unique_ptr<CGenericFX>>& table, const char16_t* name, const char16_t* file) {
    T* fx = new T(name, file, file);
    FXSlot<T>() = fx;
    table[String(name)].reset(fx);
}

template <class T>
void Forget() {
    FXSlot<T>() = nullptr;
}

}  // namespace

// ---- includes --------------------------------------------------------------------------------

HRESULT CFXInclude::Open(int32_t, const char* name, const void*, const void** data, uint32_t* bytes) {
    if (!name || !data || !bytes)
        return E_INVALIDARG;
    VideoOptions* video = VideoOptions::Instance();
    const int folder = (!video || video->Shaders20.Value() != 0) ? 26 : 25;
    const String path(CFolderTable::Instance().MakePath(folder, AnsiToWide(name)));
    CStore* store = GetStore();
    APackage* source = store ? store->FindSource(path) : nullptr;
    // Only folder sources: an include that lives in a package file is not read.
    auto* dir = dynamic_cast<AFolder*>(source);
    std::string disk;
    // This also covers a path with no source at all, since dynamic_cast of a null pointer gives
    // null.
    if (!dir || !dir->ResolveFile(path, disk))
        return E_FAIL;
    std::ifstream in(disk, std::ios::binary);
    if (!in)
        return E_FAIL;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The buffer passes to the caller, who must hand it back to Close. The byte count reported
    // leaves out the extra byte.
    char* buffer = new char[text.size() + 1];
    std::memcpy(buffer, text.data(), text.size());
    *data = buffer;
    *bytes = uint32_t(text.size());
    return S_OK;
}

// Must receive the pointer that Open returned, because the array delete has to match the array
// allocation there.
HRESULT CFXInclude::Close(const void* data) {
    if (!data)
        return E_INVALIDARG;
    delete[] static_cast<const char*>(data);
    return S_OK;
}

// ---- manager ----------------------------------------------------------------------------------

CFXMan* CFXMan::Instance() { return gInstance.load(); }

CFXMan::CFXMan(GfxDevice* device) : mDevice(device) {
    CFXMan* none = nullptr;
    // Only the first manager becomes the instance; the exchange leaves an existing one in place.
    gInstance.compare_exchange_strong(none, this);
    Log(u"Starting FXMan\n");
    // Fills the macros now, so the first compile already sees the current options.
    UpdateDefines();
    Log(u"FXMan: Defines updated\n");
    Create<CFX>(mTable, u"fx", u"fx2.fx");
    Create<CAnimationEffect>(mTable, u"animation", u"animation.fx");
    Create<CConfirmationEffect>(mTable, u"confirmation", u"confirmation.fx");
    Create<CDecalEffect>(mTable, u"decal", u"decal.fx");
    Create<CRainEffect>(mTable, u"rain", u"rain.fx");
    Create<CRiverEffect>(mTable, u"river", u"river.fx");
    Create<CSimpleEffect>(mTable, u"simple", u"simple.fx");
    Create<CSpeedTreeEffect>(mTable, u"speedtree", u"speedtree.fx");
    Create<CSkyEffect>(mTable, u"sky", u"sky.fx");
    Create<CWaterEffect>(mTable, u"water", u"water.fx");
    Create<CRoadEffect>(mTable, u"road", u"road.fx");
    Create<CSkinMeshEffect>(mTable, u"skinmesh", u"skinnedmesh.fx");
    Create<CTerrainEffect>(mTable, u"terrain", u"terrain.fx");
    Create<CTrailEffect>(mTable, u"trail", u"trail.fx");
    Create<CTossedEffect>(mTable, u"tossed", u"tossed.fx");
    Create<CVegetationEffect>(mTable, u"vegetation", u"vegetation.fx");
    Create<CSunEffect>(mTable, u"sun", u"sun.fx");
    Create<CSunFlareEffect>(mTable, u"sunflare", u"sun_flare.fx");
    Log(u"FXMan: Effects table OK\n");
    if (CSignalManager* s = CSignalManager::Instance()) {
        // Each signal subscribed here has its own case in OnOptionSignal; a new one needs both.
        for (int32_t id : {sigPsDepthExplosion, sigShadowsLights, sigShadowMapSize, sigSpecular, sigCoolWater})
            s->Subscribe(id, this, &CFXMan::OnOptionSignal);
    }
    if (CCmdManager* c = CCmdManager::Instance()) {
        c->AddCommand(String(u"fx.reload"), this, &CFXMan::OnFXReload, u"Reload effect", 1, 0);
        c->AddCommand(String(u"fx.disasm"), this, &CFXMan::OnFXDisasm, u"Disassemble effect", 1, 0);
        c->AddCommand(String(u"fx.all_reload"), this, &CFXMan::OnFXReloadAll, u"Reload all effects", 1, 0);
    }
    if (gInstance.load() == this) {
        // The device wrapper reloads and passes device loss through these.
        CD3dDevice::sEffectHooks.reloadAll = [] {
            if (CFXMan* m = CFXMan::Instance()) m->OnFXReloadAll(WString());
        };
        CD3dDevice::sEffectHooks.lostDevice = [] {
            if (CFXMan* m = CFXMan::Instance()) m->OnLostDevice(sigDeviceLost);
        };
        CD3dDevice::sEffectHooks.resetDevice = [] {
            if (CFXMan* m = CFXMan::Instance()) m->OnResetDevice(sigDeviceReset);
        };
    }
    Log(u"FXMan: Started OK\n");
}

CFXMan::~CFXMan() {
    // Nothing may reach a manager that is going away.
    if (CSignalManager* s = CSignalManager::Instance())
        s->Unsubscribe(this);
    if (CCmdManager* c = CCmdManager::Instance())
        c->RemoveOwner(this);
    // Hooks and slots are global, so only the manager registered as the instance clears them. This
    // comes before the table is emptied, or the slots would point at deleted effects.
    if (gInstance.load() == this) {
        CD3dDevice::sEffectHooks = CD3dDevice::EffectHooks{};
        Forget<CFX>(), Forget<CAnimationEffect>(), Forget<CConfirmationEffect>(), Forget<CDecalEffect>();
        Forget<CRainEffect>(), Forget<CRiverEffect>(), Forget<CSimpleEffect>(), Forget<CSpeedTreeEffect>();
        Forget<CSkyEffect>(), Forget<CWaterEffect>(), Forget<CRoadEffect>(), Forget<CSkinMeshEffect>();
        Forget<CTerrainEffect>(), Forget<CTrailEffect>(), Forget<CTossedEffect>(), Forget<CVegetationEffect>();
        Forget<CSunEffect>(), Forget<CSunFlareEffect>();
        gInstance.store(nullptr);
    }
    // The effects go first and the pool they were compiled with is released after them.
    mTable.clear();
    if (mPool)
        mPool->Release();
}

// Rebuilds the list from scratch and packs the active macros at the front. D3DX stops at the first
// entry with a null name, so mDefines needs room for six macros plus that end mark. With only
// shadows on and size option 2, the list is RECEIVE_SHADOWS, SM_SIZE "512.0", then nulls.
void CFXMan::UpdateDefines() {
    for (auto& d : mDefines)
        d = GfxMacro{nullptr, nullptr};
    VideoOptions* v = VideoOptions::Instance();
    auto on = [](const IntOptionItem* o) { return o && o->Value() != 0; };
    int n = 0;
    if (on(v ? &v->PsDepthExplosion : nullptr)) mDefines[n++] = {"DEPTH_EXP", ""};
    if (on(v ? &v->Shadows : nullptr)) mDefines[n++] = {"RECEIVE_SHADOWS", ""};
    if (on(v ? &v->DynLights : nullptr)) mDefines[n++] = {"DYN_LIGHTS", ""};
    // Must match the side of the world's shadow-map target.
    const int32_t size = v ? v->ShadowMapSize.Value() : 0;
    // Option 0 gives 2048, 2 gives 512, 3 gives 256, and 1 or any other value gives 1024. Without
    // video options the size counts as 0, hence 2048.
    mDefines[n++] = {"SM_SIZE", size == 0 ? "2048.0" : size == 2 ? "512.0" : size == 3 ? "256.0" : "1024.0"};
    if (on(v ? &v->Specular : nullptr)) mDefines[n++] = {"SPECULAR", ""};
    if (on(v ? &v->CoolWater : nullptr)) mDefines[n++] = {"COOL_WATER", ""};
}

// Replaces the pool and compiles the whole table against the new one. One failing effect does not
// stop the rest; its name is collected for the log.
HRESULT CFXMan::CompileEffects() {
    Log(u"FXMan: Compiling effects\n");
    if (mPool) {
        mPool->Release();
        mPool = nullptr;
    }
    HRESULT combined = GfxCreateEffectPool(&mPool);
    WString failed;
    for (auto& [name, fx] : mTable) {
        const HRESULT hr = fx->Compile(mDevice, mPool, mDefines);
        // A failed HRESULT has its top bit set, so OR keeps any failure. Several codes can blend,
        // as 0x80004005 and 0x80070057 give 0x80074057, so test the result with FAILED and do not
        // compare it with a particular code.
        combined |= hr;
        if (FAILED(hr))
            failed += (failed.empty() ? u"" : u", ") + name.str();
        CLogger::Instance().Writef(kLogMain, u"FXMan: %s\n", name.c_str());
    }
    // An empty name list here means that no effect failed, which leaves the pool creation as the
    // cause.
    if (FAILED(combined))
        CLogger::Instance().Writef(kLogMain, u"FXMan: Compiling effects FAILED: %s\n",
                                   failed.empty() ? u"effect pool" : failed.c_str());
    else
        Log(u"FXMan: Compiling effects OK\n");
    return combined;
}

CGenericFX* CFXMan::Find(const String& name) const {
    auto it = mTable.find(name);
    return it == mTable.end() ? nullptr : it->second.get();
}

// Compiles one effect with the macros and pool as they stand; it does not refresh the macros, so a
// caller reacting to an option must call UpdateDefines first. Any result other than S_OK is logged
// as an error.
HRESULT CFXMan::Recompile(const String& name) {
    CGenericFX* fx = Find(name);
    CLogger::Instance().Writef(kLogMain, u"\nRecompile effect: %s ...\n", name.c_str());
    if (!fx) {
        Log(u"\nEffect not registered\n");
        return E_FAIL;
    }
    const HRESULT hr = fx->Compile(mDevice, mPool, mDefines);
    Log(hr != S_OK ? u"ERROR\n" : u"OK\n");
    return hr;
}

void CFXMan::OnFXReload(const WString& name) { Recompile(String(name)); }

void CFXMan::OnFXDisasm(const WString& name) {
    CGenericFX* fx = Find(String(name));
    CLogger::Instance().Writef(kLogMain, u"\nDisassemble effect: %s ...\n", name.c_str());
    if (!fx) {
        Log(u"\nEffect not registered\n");
        return;
    }
    Log(fx->Disassemble() != S_OK ? u"ERROR\n" : u"OK\n");
}

// Unlike CompileEffects, this keeps the existing pool and carries on after a failure without
// returning a result. The argument is ignored, so the device hook can pass an empty string.
void CFXMan::OnFXReloadAll(const WString&) {
    // Each effect keeps its compiled effect until the new one is ready, so a
    // reload that fails leaves a working effect in place.
    for (auto& [name, fx] : mTable) {
        CLogger::Instance().Writef(kLogMain, u"\nRecompile effect: %s ...\n", name.c_str());
        const HRESULT hr = fx->Compile(mDevice, mPool, mDefines);
        Log(hr != S_OK ? u"ERROR\n" : u"OK\n");
    }
}

void CFXMan::OnOptionSignal(int32_t id) {
    // Must come before the switch, since Recompile reads the stored macros. Effects not named in
    // the matching case keep their old build until their next compile.
    UpdateDefines();
    static const char16_t* const kShadow[] = {u"terrain", u"simple", u"skinmesh", u"animation"};
    switch (id) {
    case sigPsDepthExplosion: Recompile(String(u"fx")); break;
    case sigShadowsLights:
    // Shadows, dynamic lights and map size affect the same four effects, so both signals share
    // this list.
    case sigShadowMapSize:
        for (const char16_t* n : kShadow) Recompile(String(n));
        break;
    case sigSpecular:
        Recompile(String(u"skinmesh"));
        Recompile(String(u"animation"));
        break;
    case sigCoolWater: Recompile(String(u"water")); break;
    default: break;
    }
}

// D3DX effects must let go of their device resources before the device is reset, and OnResetDevice
// must follow once the reset has succeeded. Entries without a compiled effect are skipped in both.
void CFXMan::OnLostDevice(int32_t) {
    for (auto& [name, fx] : mTable)
        if (GfxEffect* e = fx->GetEffect())
            e->OnLostDevice();
}

void CFXMan::OnResetDevice(int32_t) {
    for (auto& [name, fx] : mTable)
        if (GfxEffect* e = fx->GetEffect())
            e->OnResetDevice();
}
