#pragma once
// What the effect tests share: the managers the effects talk to, a copy of
// the sample effect files that a test may break, and the store and effect
// manager over them.

#include <filesystem>
#include <memory>
#include <string>

#include "Engine/core/CmdManager.h"
#include "Engine/core/Options.h"
#include "Engine/core/Signals.h"
#include "Engine/core/Store.h"
#include "Engine/graphics/FXMan.h"
#include "Engine/graphics/FXScene.h"
#include "Engine/graphics/GenericFX.h"
#include "Engine/graphics/SimpleEffect.h"

namespace fxtest {

// Made once per process where missing, as the engine start-up makes them.
inline void EnsureServices() {
    static bool done = [] {
        if (!CSignalManager::Instance()) new CSignalManager();
        if (!CCmdManager::Instance()) new CCmdManager();
        if (!VideoOptions::Instance()) new VideoOptions();
        return true;
    }();
    (void)done;
}

// The effect files copied into the working folder; the folder, ending in '/'.
inline std::string CopyEffects() {
    namespace fs = std::filesystem;
    const fs::path dir = fs::current_path() / "fx";
    fs::create_directories(dir);
    for (const auto& e : fs::directory_iterator(fs::path(TEST_DATA_DIR) / "Work"))
        if (e.path().extension() == ".fx")
            fs::copy_file(e.path(), dir / e.path().filename(), fs::copy_options::overwrite_existing);
    return dir.string() + "/";
}

// The simple effect's "Simple" technique: the material queues through the
// camera, with only the materials' own states.
inline HRESULT SelectPlainTechnique() {
    CSimpleEffect* fx = GetFX<CSimpleEffect>();
    GfxEffect* effect = fx ? fx->GetEffect() : nullptr;
    return effect ? effect->SetTechnique(effect->GetTechniqueByName("Simple")) : E_FAIL;
}

// The store over the sample tree and an effect manager on the device,
// reading the copied effect files. Compiling is left to the test.
struct Env {
    std::unique_ptr<CStore> store;
    std::unique_ptr<CFXMan> man;

    void Start(GfxDevice* device) {
        EnsureServices();
        store = std::make_unique<CStore>(std::string(TEST_DATA_DIR) + "/Work");
        gStore = store.get();
        CGenericFX::sFolder = CopyEffects();
        man = std::make_unique<CFXMan>(device);
    }
    void Stop() {
        man.reset();
        gStore = nullptr;
        store.reset();
        FXScene() = FXSceneState();
    }
};

}  // namespace fxtest
