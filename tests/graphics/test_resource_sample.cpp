// The sample asset tree in data/: every path of its resource maps names a
// file of the tree, the texture kinds all load, and the editor map's styles
// select their variants.

#include <gtest/gtest.h>

#include "Engine/core/Store.h"
#include "Engine/graphics/ResourceManager.h"
#include "Engine/graphics/Texture.h"
#include "platform/os/Window.h"
#include "tests/graphics/test_resource_util.h"
#include "tests/platform/gfx/GfxTestUtil.h"
#include "tests/support/RequireGfx.h"

using namespace restest;

namespace {

class SampleTree : public ::testing::Test {
protected:
    void SetUp() override {
        // Texture kinds only need a device when they are fetched.
        gLogStart = ReadLog(kMainLog).size();
        store = std::make_unique<CStore>(std::string(TEST_DATA_DIR) + "/Work");
    }
    // Kept out of SetUp so that the path test can run where no graphics device is available.
    void StartDevice() {
        REQUIRE_GFX();
        gfxtest::CreateWindowDevice(16, 16, window, system, device);
    }
    // The manager goes first because its textures belong to the device, then the device, then the
    // system that made it. Both pointers stay null in a test that did not start a device.
    void TearDown() override {
        manager.reset();
        if (device)
            device->Release();
        if (system)
            system->Release();
    }

    // Created just when the process has none yet. Members are destroyed in reverse order, so
    // standing before the manager keeps these two alive longer than it.
    std::unique_ptr<CSignalManager> ownSignals{CSignalManager::Instance() ? nullptr : new CSignalManager};
    std::unique_ptr<CCmdManager> ownConsole{CCmdManager::Instance() ? nullptr : new CCmdManager};
    std::unique_ptr<CStore> store;
    std::unique_ptr<CResourceManager> manager;
    std::unique_ptr<CMemoryWindow> window;
    GfxSystem* system = nullptr;
    GfxDevice* device = nullptr;
};

}  // namespace

TEST_F(SampleTree, EveryMappedPathIsAFileOfTheTree) {
    // No device is needed, because this test reads the alias maps and fetches nothing.
    manager = std::make_unique<CResourceManager>(store.get(), nullptr);
    manager->LoadResourceMap(u"Editor_resources.xml", false, {});
    size_t definitions = 0;
    for (int kind = 0; kind < rtCount; ++kind)
        for (const auto& [id, path] : manager->GetAliasMap(kind)) {
            ++definitions;
            EXPECT_NE(store->FindSource(path), nullptr) << WideToUtf8(id.str()) << " -> " << WideToUtf8(path.str());
        }
    // Without a lower bound, maps that failed to load would leave the loop empty and the test
    // would pass.
    EXPECT_GE(definitions, 20u);
    for (int kind : {rtTexture, rtVolumeTexture, rtMesh})
        EXPECT_EQ(manager->GetAliasMap(kind).count(String(u"!error!")), 1u) << kind;
    EXPECT_EQ(Count(MainLog(), "Refused path"), 0u);
    EXPECT_EQ(Count(MainLog(), "Unknown resource kind"), 0u);
}

TEST_F(SampleTree, TexturesLoadAndStylesSelectVariants) {
    StartDevice();
    manager = std::make_unique<CResourceManager>(store.get(), device);
    for (int kind : {rtTexture, rtVolumeTexture})
        for (const auto& [id, path] : manager->GetAliasMap(kind)) {
            CResource* r = nullptr;
            // The result code matters here: a failed fetch also hands out a non-null, loaded
            // resource, the error one, but with E_FAIL.
            EXPECT_EQ(manager->GetResource(kind, id, &r), S_OK) << WideToUtf8(id.str());
            ASSERT_NE(r, nullptr);
            EXPECT_TRUE(r->IsLoaded());
        }
    // desert replaces the base texture and leaves the detail at rock.bmp, while winter with snow
    // replaces both.
    struct Case {
        std::vector<WString> styles;
        const char* base;
        const char* detail;
    } cases[] = {{{}, "Textures\\grass.bmp", "Textures\\rock.bmp"},
                 {{u"desert"}, "Textures\\sand.bmp", "Textures\\rock.bmp"},
                 {{u"winter", u"snow"}, "Textures\\snow.bmp", "Textures\\snow.bmp"}};
    for (const Case& c : cases) {
        // The same map is loaded again with another style list, so each pass starts from the paths
        // of the one before and must replace them completely.
        manager->LoadResourceMap(u"Editor_resources.xml", false, c.styles);
        String base, detail;
        ASSERT_TRUE(manager->GetAliasPath(rtTexture, String(u"terrain_base"), base));
        ASSERT_TRUE(manager->GetAliasPath(rtTexture, String(u"terrain_detail"), detail));
        EXPECT_EQ(WideToUtf8(base.str()), c.base);
        EXPECT_EQ(WideToUtf8(detail.str()), c.detail);
        CResource* r = nullptr;
        // terrain_base may already be loaded from an earlier pass, so this fetch checks that it is
        // still usable after its path has changed.
        EXPECT_EQ(manager->GetResource(rtTexture, String(u"terrain_base"), &r), S_OK);
    }
}
