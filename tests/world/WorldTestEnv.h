#pragma once
// The world tests' set-up: the object tests' managers, device and scratch
// asset tree (with its store as the engine's), and stand-ins for the scene
// editors the world makes through its creators.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Engine/core/Store.h"
#include "Engine/scene/Camera.h"
#include "Engine/world/World.h"
#include "Engine/world/WorldEditor.h"
#include "objects/ObjectTestEnv.h"
#include "tests/support/FreeCamera.h"

namespace worldtest {

// A scene editor that counts its lives and, for the two that register
// themselves, does so.
struct TestEditor : AWorldEditor {
    static inline int alive = 0;
    static inline CWorld* attached = nullptr;
    TestEditor(CWorld* world = nullptr, const char16_t* selfName = nullptr) : mWorld(world), mName(selfName) {
        ++alive;
        if (mWorld && mName)
            mWorld->AddEditor(String(mName), this);
    }
    ~TestEditor() override {
        if (mWorld && mName)
            mWorld->RemoveEditor(String(mName));
        --alive;
    }
    void AttachWorld(CWorld* world) override { attached = world; }
    CWorld* mWorld;
    const char16_t* mName;
};

struct TestPresenter : AWorldPresenter {
    static inline int alive = 0, resets = 0;
    TestPresenter() { ++alive; }
    ~TestPresenter() override { --alive; }
    void ResetLevelState() override { ++resets; }
};

using testsupport::FreeCamera;

inline void InstallTestEditors() {
    WorldEditorCreators& c = WorldEditors();
    c.world = [] { return static_cast<AWorldEditor*>(new TestEditor); };
    c.scene = [] { return static_cast<AWorldEditor*>(new TestEditor); };
    c.paths = [](CWorld* w) { return static_cast<AWorldEditor*>(new TestEditor(w, u"Paths")); };
    c.mineField = [](CWorld* w) { return static_cast<AWorldEditor*>(new TestEditor(w, u"MineField")); };
    c.particles = [] { return static_cast<AWorldEditor*>(new TestEditor); };
    c.units = [] { return static_cast<AWorldEditor*>(new TestEditor); };
    c.triggers = [] { return static_cast<AWorldEditor*>(new TestEditor); };
    c.strategicPoints = [] { return static_cast<AWorldEditor*>(new TestEditor); };
    c.actions = [] { return static_cast<AWorldEditor*>(new TestEditor); };
    c.presenter = [] { return static_cast<AWorldPresenter*>(new TestPresenter); };
}

// The object test set-up with the store made the engine's.
class WorldTest : public objtest::ObjectTest {
protected:
    void SetUp() override {
        objtest::ObjectTest::SetUp();
        if (IsSkipped())
            return;
    }
    void TearDown() override {
        world.reset();
        WorldEditors() = WorldEditorCreators();
        gStore = nullptr;
        objtest::ObjectTest::TearDown();
    }
    CResourceManager& StartAll() {
        CResourceManager& rm = Start();
        gStore = store.get();
        return rm;
    }
    std::unique_ptr<CWorld> world;
};

}  // namespace worldtest
