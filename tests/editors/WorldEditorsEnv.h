#pragma once
// The editors the world makes, in the real engine with the AI world: a flat
// level made through the engine, its AI world started as the designer's
// console starts it ("soldset.reset"), and the world's picked point set
// straight for the input handlers.

#include <string>

#include "EditorsTestEnv.h"
#include "Engine/ai/UnitSet.h"
#include "Engine/core/CmdManager.h"
#include "Engine/world/World.h"

namespace edtest {

inline InputEvent Event(int32_t code, int32_t value = 0) {
    InputEvent e;
    e.code = code;
    e.value = value;
    return e;
}

class WorldEditorsTest : public EditorsEngineTest {
public:
    // Subclasses name their level in their constructors.
    WorldEditorsTest() { withUnitSet = true; }
    void Started() override {
        MakeLevel(levelName, false);
        if (HasFatalFailure())
            return;
        world = CWorld::Instance();
        ASSERT_NE(world, nullptr);
        ai = CUnitSet::Instance();
        ASSERT_NE(ai, nullptr);
        ASSERT_TRUE(Run(u"soldset.reset"));
        ASSERT_TRUE(ai->mLevelLoaded);
    }
    // The world as the game makes it: with the game flag it gets its
    // soldier-set presenter (the editor's world has none).
    void MakeGameWorld() {
        ASSERT_EQ(world->mSoldierSetPresenter, nullptr);
        ASSERT_EQ(world->Create(1), 0);
        ASSERT_NE(world->mSoldierSetPresenter, nullptr);
    }
    // A console line: a variable's name and value, or a command's.
    static bool Run(const std::u16string& line) {
        CCmdManager& console = *CCmdManager::Instance();
        const size_t blank = line.find(u' ');
        const String name(line.substr(0, blank));
        if (console.HasVariable(name))
            return console.SetVariable(name, blank == std::u16string::npos ? WString() : line.substr(blank + 1));
        return console.ExecuteLine(WString(line), false);
    }
    static std::string Get(const char16_t* name) {
        WString text;
        EXPECT_TRUE(CCmdManager::Instance()->GetVariable(String(name), text)) << WideToUtf8(name);
        return WideToUtf8(text);
    }
    void Pick(double x, double y) {
        world->mPickedPoint = Vector3(float(x), float(y), Ground(float(x), float(y)));
        world->mPickedValid = 1;
    }
    void NoPick() {
        world->mPickedValid = 0;
        NoPoint();
    }

    const char16_t* levelName = u"EditorsLevel";
    CWorld* world = nullptr;
    CUnitSet* ai = nullptr;
};

}  // namespace edtest
