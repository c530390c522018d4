#pragma once
// What the effect tests share: the managers the effects talk to, a copy of
// the sample effect files that a test may break, the store and effect
// manager over them, and a device with the effects compiled on it.

#include <filesystem>
#include <memory>
#include <string>

#include "Engine/core/Assert.h"
#include "Engine/core/CmdManager.h"
#include "Engine/core/Options.h"
#include "Engine/core/Signals.h"
#include "Engine/core/Store.h"
#include "Engine/graphics/FXMan.h"
#include "Engine/graphics/FXScene.h"
#include "Engine/graphics/GenericFX.h"
#include "Engine/graphics/SimpleEffect.h"
#include "tests/platform/gfx/GfxTestUtil.h"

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
    // Reports of what an effect or a drawing misses are expected where this
    // is set: from Start to Stop they continue without a word.
    bool quietAsserts = false;

    void Start(GfxDevice* device) {
        EnsureServices();
        if (quietAsserts)
            previousHandler = SetAssertHandler([](const AssertInfo&, void*) -> int32_t { return kAssertIgnore; },
                                               nullptr);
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
        if (quietAsserts)
            SetAssertHandler(previousHandler, nullptr);
    }

private:
    AssertHandler previousHandler = nullptr;
};

// A device (gfxtest::GfxTest) with the effects compiled from the sample
// files on it: the set-up of the suites that draw through the effects.
class EffectDeviceTest : public gfxtest::GfxTest {
protected:
    void SetUp() override {
        gfxtest::GfxTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        env.Start(device);
        ASSERT_EQ(env.man->CompileEffects(), S_OK);
    }
    void TearDown() override {
        env.Stop();
        gfxtest::GfxTest::TearDown();
    }

    Env env;
};

}  // namespace fxtest
