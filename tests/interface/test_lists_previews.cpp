// The level list, the name trees and the unit list; the texture and mesh
// previews and the minimap on the engine's device.

#include <cstring>

#include "Engine/graphics/D3dDevice.h"
#include "Engine/graphics/ResourceManager.h"
#include "Engine/interface/EditorManager.h"
#include "Engine/interface/LevelHooks.h"
#include "Engine/interface/SingletonManager.h"
#include "Engine/models/ModelsPool.h"
#include "Engine/render/EditorRenderer.h"
#include "InterfaceTestEnv.h"
#include "platform/gfx/GfxDevice.h"
#include "platform/gfx/Image.h"
#include "platform/os/Window.h"
#include "tests/support/RequireGfx.h"

using namespace itest;

namespace {

// Follows the next links from the given node and copies each name, so the result can still be
// compared after the list itself is rebuilt. A null head gives an empty vector.
std::vector<std::u16string> LevelNames(LevelListNode* node) {
    std::vector<std::u16string> out;
    for (; node; node = node->next)
        out.push_back(node->info->name);
    return out;
}

}  // namespace

// Puts seven files into the tree, of which two may show up. Alpha.editor.xml and Beta.v2.xml have
// a second dot in the name, Broken.xml stops inside a tag, and notes.txt has another extension.
// Beta's content has the same form as that of Delta, added further down and listed, so the name is
// what keeps Beta out.
TEST(LevelList, ListsDescriptionsOnlyAndChangesNoGlobal) {
    AssetTree tree;
    tree.Put("World/Alpha.xml", "<LEVEL><LEVELPATH path=\"Alpha\\\"/><TERRAIN size_metres=\"8192\"/></LEVEL>");
    tree.Put("World/Alpha.editor.xml", "<EDITOR><STYLE id=\"summer\"/></EDITOR>");
    tree.Put("World/Beta.v2.xml", "<LEVEL><LEVELPATH path=\"Beta\\\"/></LEVEL>");
    tree.Put("World/Gamma.xml", "<LEVEL><LEVELPATH path=\"Gamma\\\"/><TIME season=\"winter\" amb=\"3\"/>"
                                "<TERRAIN size_verts=\"512\" size_metres=\"2048\"/><MULTIPLAYER USSR=\"1\"/></LEVEL>");
    tree.Put("World/Gamma/soldierset.xml", "<SOLDIER_SET players=\"4\" player1side=\"axis\"/>");
    tree.Put("World/Broken.xml", "<LEVEL><TIME");
    tree.Put("World/notes.txt", "not a level");

    // The hooks are state shared by the whole process, so the test starts from an empty set rather
    // than from whatever ran before it.
    LevelHooks() = LevelHookSet{};
    std::vector<std::string> calls;
    CEditorRenderer::SetViewDistance(777.0f);
    // The hook holds a reference to the local vector and must not outlive it, which is why the
    // hooks are cleared on the last line. The EXPECT checks in between do not leave the function,
    // so a failed one still reaches that line.
    LevelHooks().setSideZeroUssr = [&calls](bool) { calls.push_back("ussr"); };
    CEditorManager editor;
    editor.SetStyleChain({u"autumn", u"village"});
    // A reference and not a copy: the comparisons after ListLevels read the global description
    // itself. The fields get values that none of the listed files contain, so a leak from Alpha or
    // Gamma would show.
    LevelDescription& current = gLevelDescription();
    current = LevelDescription{};
    current.levelPath = String(u"Edited\\");
    current.coversFile = String(u"my covers");
    current.voicesFile = String(u"my voices");
    current.xMin = 123.0f;
    current.cameraPos = Vector3(1, 2, 3);
    current.year = 1939;

    CMemoryWindow window(16, 16);
    CEngineImpl engine(&window);
    engine.ListLevels();
    EXPECT_EQ(LevelNames(engine.GetLevelList()), (std::vector<std::u16string>{u"Alpha", u"Gamma"}));
    // Nothing of the level being edited changed.
    EXPECT_EQ(current.levelPath, String(u"Edited\\"));
    EXPECT_EQ(current.coversFile, String(u"my covers"));
    EXPECT_EQ(current.voicesFile, String(u"my voices"));
    EXPECT_EQ(current.xMin, 123.0f);
    EXPECT_EQ(current.cameraPos, Vector3(1, 2, 3));
    EXPECT_EQ(current.year, 1939);
    EXPECT_EQ(editor.GetStyleChain(), (std::vector<WString>{u"autumn", u"village"}));
    // Gamma carries USSR="1" in its MULTIPLAYER element, yet listing it must not call the side
    // hook.
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(CEditorRenderer::GetViewDistance(), 777.0f);

    const LevelInfo& alpha = *engine.GetLevelList()->info;
    EXPECT_EQ(alpha.sizeIndex, 0);  // 8192 m
    EXPECT_EQ(alpha.players, 2);    // no soldier set
    EXPECT_EQ(alpha.sides[0], 0);
    EXPECT_EQ(alpha.sides[1], 0);
    // Gamma's 512 vertices and 2048 metres give size index 1. The four players stand nowhere in
    // Gamma.xml, so they show that the soldier set in the level's folder was read as well.
    const LevelInfo& gamma = *engine.GetLevelList()->next->info;
    EXPECT_EQ(gamma.sizeIndex, 1);
    EXPECT_EQ(gamma.players, 4);
    EXPECT_EQ(gamma.sides[0], 1);
    EXPECT_EQ(std::u16string(gamma.style), u"winter");
    EXPECT_EQ(engine.GetLevelList()->next->prev, engine.GetLevelList());

    // A rebuild keeps the list before it readable until the next one.
    LevelListNode* before = engine.GetLevelList();
    tree.Put("World/Delta.xml", "<LEVEL><LEVELPATH path=\"Delta\\\"/></LEVEL>");
    engine.ListLevels();
    // Reads through the old head on purpose, after the rebuild has put a new list in place.
    // Freeing the old nodes at once would break a caller that is still showing them.
    EXPECT_EQ(std::u16string(before->info->name), u"Alpha");
    EXPECT_EQ(LevelNames(engine.GetLevelList()).size(), 3u);
    LevelHooks() = LevelHookSet{};
}

namespace {

// Searches one level of siblings and does not go down into children. A node without a value gives
// an empty string, so that null is left to mean "not found". The out pointer is written on a hit
// alone, so callers assert the result before they use it. The comparison is case-sensitive, which
// pins the case of the names in the tree.
const char16_t* Find(const NameTreeNode* level, const char16_t* name, const NameTreeNode** out = nullptr) {
    for (; level; level = level->next)
        if (level->name && std::u16string(level->name) == name) {
            if (out)
                *out = level;
            return level->value ? level->value : u"";
        }
    return nullptr;
}

// The members depend on their order: the engine takes the address of the window and so is declared
// after it, and it is destroyed before the window, the resources and the asset tree.
class TreesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Installed before the manager is built, because the unit list test asks that manager for
        // its models pool and requires one.
        InstallModelsPool();
        tree.Put("materials.xml", "<MATERIALS/>");
        tree.Put("map_global.xml", R"(<RESOURCE_MAP>
          <TEXTURE id="!error!" filepath="Textures/error.bmp"/>
          <MESH id="!error!" filepath="Models/error.mesh"/>
          <TEXTURE id="Grass_A" filepath="Textures/Terrain/summer/grass.dds"/>
          <TEXTURE id="sand" filepath="Textures/Terrain/summer/sand.dds"/>
          <TEXTURE id="road" filepath="Textures/road.bmp"/>
          <TEXTURE id="flat" filepath="flat.bmp"/>
          <MESH id="house" filepath="Models/Town/house.mesh"/>
          <MESH id="house_d1" filepath="Models/Town/house_d1.mesh"/>
          <MESH id="house_b2" filepath="Models/Town/house_b2.mesh"/>
          <MESH id="house_da" filepath="Models/Town/house_da.mesh"/>
          <MESH id="tank_x_d1" filepath="Models/Town/tank_x_d1.mesh"/>
          <TREE id="oak" filepath="Trees/Broadleaf/oak.tree"/>
        </RESOURCE_MAP>)");
        resources = std::make_unique<CResourceManager>(gStore, nullptr);
    }
    AssetTree tree;
    std::unique_ptr<CResourceManager> resources;
    CMemoryWindow window{16, 16};
    CEngineImpl engine{&window};
};

}  // namespace

// Textures/Terrain/summer/grass.dds becomes TERRAIN, then SUMMER, then a leaf: the first folder
// and the file name drop out and the folders turn to upper case. The leaf is named by the id,
// Grass_A, in lower case, and its value is the path as written in the map.
TEST_F(TreesTest, TextureTreeFromThePaths) {
    NameTreeNode* top = engine.GetTextureTree();
    const NameTreeNode* terrain = nullptr;
    ASSERT_NE(Find(top, u"TERRAIN", &terrain), nullptr);
    // A folder node has no value, which tells it from a leaf.
    EXPECT_EQ(terrain->value, nullptr);
    const NameTreeNode* summer = nullptr;
    ASSERT_NE(Find(terrain->child, u"SUMMER", &summer), nullptr);
    EXPECT_EQ(summer->parent, terrain);
    EXPECT_EQ(std::u16string(Find(summer->child, u"grass_a")), u"Textures/Terrain/summer/grass.dds");
    EXPECT_NE(Find(summer->child, u"sand"), nullptr);
    // One '/': a leaf on the top level; none: not listed; no node for
    // "Textures" or the file name.
    EXPECT_EQ(std::u16string(Find(top, u"road")), u"Textures/road.bmp");
    EXPECT_EQ(Find(top, u"flat"), nullptr);
    EXPECT_EQ(Find(top, u"TEXTURES"), nullptr);
    EXPECT_EQ(Find(summer->child, u"GRASS.DDS"), nullptr);
    // The stand-in for textures that cannot be loaded is not offered.
    EXPECT_EQ(Find(top, u"!error!"), nullptr);
    // The tree is handed back to the engine that made it. The terrain and summer pointers lead
    // into it and must not be read after this.
    engine.FreeTree(top);
}

// The endings _d1 and _b2 mark variants that are left out, while house_da stays because a letter
// follows the d. The id tank_x_d1 stays too, although it ends in _d1: it has no tank_x beside it
// in the map, and it has one underscore more than house_d1.
TEST_F(TreesTest, ObjectTreesLeaveOutDamagedVariants) {
    NameTreeNode* meshes = engine.GetObjectTree(0);
    const NameTreeNode* town = nullptr;
    ASSERT_NE(Find(meshes, u"TOWN", &town), nullptr);
    EXPECT_NE(Find(town->child, u"house"), nullptr);
    EXPECT_EQ(Find(town->child, u"house_d1"), nullptr);
    EXPECT_EQ(Find(town->child, u"house_b2"), nullptr);
    EXPECT_NE(Find(town->child, u"house_da"), nullptr);
    EXPECT_NE(Find(town->child, u"tank_x_d1"), nullptr);
    EXPECT_EQ(Find(meshes, u"!error!"), nullptr);
    engine.FreeTree(meshes);
    NameTreeNode* trees = engine.GetObjectTree(1);
    const NameTreeNode* broadleaf = nullptr;
    ASSERT_NE(Find(trees, u"BROADLEAF", &broadleaf), nullptr);
    EXPECT_NE(Find(broadleaf->child, u"oak"), nullptr);
    engine.FreeTree(trees);
    // Null stands both for a kind without entries and for an index out of range, so a caller
    // cannot tell the two apart.
    EXPECT_EQ(engine.GetObjectTree(2), nullptr);  // no gaia objects
    EXPECT_EQ(engine.GetObjectTree(3), nullptr);
    EXPECT_EQ(engine.GetObjectTree(-1), nullptr);
}

TEST_F(TreesTest, UnitListSquadsThenVehicles) {
    CModelsPool* pool = resources->GetModelsPool();
    ASSERT_NE(pool, nullptr);
    auto squad = std::make_unique<CSquadInfo>();
    squad->mEditorSubgroup = u"Infantry";
    squad->mName = u"rifles";
    squad->mEditorGroup = u"Allies";
    // The pool takes ownership, and the local pointer is null from here on. The key repeats the
    // name stored in the record.
    pool->mSquadInfos[String(u"rifles")] = std::move(squad);
    auto tank = std::make_unique<CVehicleInfo>();
    tank->mEditorSubgroup = u"Tanks";
    tank->mEditorGroup = u"Axis";
    tank->mName = u"scout_tank";
    pool->mVehicleInfos[String(u"scout_tank")] = std::move(tank);
    UnitListNode* list = engine.GetUnitList();
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->next, nullptr);
    EXPECT_EQ(list->next->next, nullptr);
    const EditorUnitInfo& s = *list->info;
    // Kind 8 marks a squad and kind 1 a vehicle. In both, the three type strings hold the name,
    // the subgroup and the group, in that order, whatever order the fields were filled in above.
    EXPECT_EQ(s.kind, 8);
    EXPECT_EQ(UnitText(s.typeString1), u"rifles");
    EXPECT_EQ(UnitText(s.typeString2), u"Infantry");
    EXPECT_EQ(UnitText(s.typeString3), u"Allies");
    EXPECT_EQ(s.percentages[0], 100);
    const EditorUnitInfo& v = *list->next->info;
    EXPECT_EQ(v.kind, 1);
    EXPECT_EQ(UnitText(v.typeString1), u"scout_tank");
    EXPECT_EQ(UnitText(v.typeString2), u"Tanks");
    EXPECT_EQ(UnitText(v.typeString3), u"Axis");
    // The references s and v point into the list, so they end here with it.
    engine.FreeList(list);
}

// ---- on the engine's device

namespace {

// The sample asset tree copied, so a test may write levels into it.
class EngineDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_GFX();
        assets = CopySampleAssets("assets_copy");
        engine = StartEngine(&window, listener);
        ASSERT_NE(engine, nullptr);
    }
    // Runs even when SetUp skipped the test or failed an assertion, and then there may be no
    // engine to shut down. The copied assets are removed after the shutdown, so the engine does
    // not lose its files while it is still running.
    void TearDown() override {
        if (!engine)
            return;
        engine->Shutdown();
        LevelHooks() = LevelHookSet{};
        fs::remove_all(assets);
    }
    fs::path assets;
    CMemoryWindow window{64, 48};
    RecordingListener listener;
    // Declared last, so that it is destroyed before the window and the listener it was started
    // with.
    std::unique_ptr<CEngineImpl> engine;
};

// Compares the three low bytes one by one and leaves out the top byte, the alpha. The conversion
// to int keeps a difference below zero from wrapping. The tolerance is inclusive and counts per
// channel: 0x10 against 0x20 differs by 16, which passes at 24 and fails at 10.
bool Near(uint32_t a, uint32_t b, int tolerance) {
    for (int s = 0; s < 24; s += 8)
        if (std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)) > tolerance)
            return false;
    return true;
}

}  // namespace

TEST_F(EngineDeviceTest, TexturePreviewShowsTheTexture) {
    // The crate texture decoded apart: its centre texel.
    std::ifstream in(assets / "Textures" / "crate.bmp", std::ios::binary);
    // The extra parentheses around the first iterator are needed: without them the line would
    // declare a function instead of reading the file.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    GfxImage image;
    ASSERT_TRUE(GfxDecodeImage(bytes.data(), bytes.size(), image));
    std::vector<uint8_t> bgra;
    ASSERT_TRUE(GfxImageLevelToBgra(image, 0, bgra));
    const uint32_t w = image.Width(), h = image.Height();
    // Copies the four bytes B, G, R, A into one integer, which on a little-endian machine reads as
    // 0xAARRGGBB, the layout Near expects from both its arguments.
    auto texel = [&](uint32_t x, uint32_t y) {
        uint32_t v;
        std::memcpy(&v, &bgra[(size_t(y) * w + x) * 4], 4);
        return v;
    };

    std::unique_ptr<EngineImage> preview(engine->GetTexturePreview(u"crate"));
    ASSERT_NE(preview, nullptr);
    // The preview size is fixed and does not follow the texture. The loop below therefore scales
    // each position: with a texture 64 wide, column 120 would be compared with texel 120 * 64 /
    // 128 = 60.
    EXPECT_EQ(preview->width, 128);
    EXPECT_EQ(preview->height, 128);
    // The texture fills the picture, top row at the top.
    for (auto [px, py] : {std::pair{8, 8}, std::pair{64, 64}, std::pair{120, 100}})
        EXPECT_TRUE(Near(preview->Pixel(px, py), texel(px * w / 128, py * h / 128), 40))
            << px << "," << py << std::hex << " " << preview->Pixel(px, py) << " " << texel(px * w / 128, py * h / 128);

    // No texture of that name, and indexes outside the materials: black.
    for (EngineImage* black : {engine->GetTexturePreview(u"no such texture"), engine->GetMaterialPreview(8),
                               engine->GetModelPreview(u"crate", 1)}) {
        // A failed lookup still returns a picture that the caller must delete, not null. The mesh
        // "crate" exists under index 0, as the next test shows, but asking for it under index 1
        // gives black.
        std::unique_ptr<EngineImage> img(black);
        ASSERT_NE(img, nullptr);
        EXPECT_EQ(img->Pixel(64, 64) & 0xFFFFFF, 0u);
        EXPECT_EQ(img->Pixel(0, 127) & 0xFFFFFF, 0u);
    }
}

TEST_F(EngineDeviceTest, MeshPreviewIsLitAgainstTheDarkBackground) {
    std::unique_ptr<EngineImage> preview(engine->GetModelPreview(u"crate", 0));
    ASSERT_NE(preview, nullptr);
    // The corners must show the dark grey of a drawn scene. A name that is not found would give
    // plain black there, so this also proves that the mesh was found.
    EXPECT_EQ(preview->Pixel(1, 1) & 0xFFFFFF, 0x0F0F0Fu);
    EXPECT_EQ(preview->Pixel(126, 126) & 0xFFFFFF, 0x0F0F0Fu);
    // The crate stands in the middle, lit: brighter than the background.
    const uint32_t centre = preview->Pixel(64, 64) & 0xFFFFFF;
    EXPECT_NE(centre, 0x0F0F0Fu);
    int brightest = 0;
    for (int y = 32; y < 96; ++y)
        for (int x = 32; x < 96; ++x) {
            const uint32_t p = preview->Pixel(x, y);
            brightest = std::max(brightest, int((p >> 16) & 0xFF) + int((p >> 8) & 0xFF) + int(p & 0xFF));
        }
    // Takes the largest sum of the three channels in the middle half of the picture. The bare
    // background sums to 3 * 15 = 45, and the threshold is 3 * 64 = 192, so a mesh drawn without
    // light would hardly reach it.
    EXPECT_GT(brightest, 3 * 0x40);
}

TEST_F(EngineDeviceTest, MinimapIsCroppedByTheBorder) {
    fs::create_directories(assets / "World" / "Mini");
    LevelDescription& desc = gLevelDescription();
    desc.levelPath = String(u"Mini\\");
    desc.sizeMetres = 2048.0f;
    // The border is 400 of 2048 metres. On a picture 512 pixels wide that is 400 / 2048 * 512 =
    // 100 pixels on each side, which leaves 100 to 412.
    desc.xMin = desc.yMin = 400.0f;
    // What the renderer would draw: red inside (100, 100)-(412, 412), which
    // the crop keeps, over the background that it cuts away.
    engine->SetMinimapPainter([] {
        GfxDevice* device = CD3dDevice::Instance()->GetDevice();
        struct V {
            float x, y, z, rhw;
            uint32_t c;
        };
        // The corners are in strip order: top left, top right, bottom left, bottom right. The
        // coordinates are already in pixels, so no transform applies, and the field order of V
        // must match the vertex format set below.
        const V quad[4] = {{100, 100, 0.5f, 1, 0xFFFF0000}, {412, 100, 0.5f, 1, 0xFFFF0000},
                           {100, 412, 0.5f, 1, 0xFFFF0000}, {412, 412, 0.5f, 1, 0xFFFF0000}};
        // Stage 0 passes the vertex colour through, so a texture left bound by earlier drawing
        // cannot tint the red.
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
        device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(V));
    });
    std::unique_ptr<EngineImage> minimap(engine->GetMinimap());  // no MiniMap.png yet: written first
    ASSERT_NE(minimap, nullptr);
    EXPECT_TRUE(fs::exists(assets / "World" / "Mini" / "MiniMap.png"));
    // The kept 312 pixels are scaled to 256. Column 2 comes from about 102 and column 253 from
    // about 408, both close to the edge of the red, so a crop that is too wide would bring the
    // background into the corner samples.
    EXPECT_EQ(minimap->width, 256);
    EXPECT_EQ(minimap->height, 256);
    for (auto [x, y] : {std::pair{2, 2}, std::pair{253, 2}, std::pair{128, 128}, std::pair{2, 253}, std::pair{253, 253}})
        EXPECT_TRUE(Near(minimap->Pixel(x, y), 0xFFFF0000, 24)) << x << "," << y << std::hex << " " << minimap->Pixel(x, y);

    // A level of no size has no minimap; a border wider than half the level
    // still gives a picture.
    desc.sizeMetres = 0.0f;
    EXPECT_FALSE(engine->SaveMinimap(WString()));
    desc.sizeMetres = 2048.0f;
    // With 5000 metres cut from a level of 2048, a plain subtraction would leave a negative width.
    // The save must still succeed.
    desc.xMin = 5000.0f;
    EXPECT_TRUE(engine->SaveMinimap(WString()));
}
