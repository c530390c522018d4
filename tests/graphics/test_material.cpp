// Materials: the materials file with inheritance and keyword tables, maps
// and use counting, per-frame queues per layer, and the far and near passes.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "Engine/graphics/Color.h"
#include "Engine/graphics/Material.h"
#include "graphics/test_mesh_env.h"

using meshtest::LoadTestMaterials;
using meshtest::TestMaterials;

namespace {

// Drives the material code from small XML strings: each test loads them into the shared
// TestMaterials map, then checks parsed fields, looks up and releases materials, or queues
// instances and renders them. Get reads that map directly by exact lower-case id, giving null for
// a missing one, so checks do not go through the counting LookupMaterial. Frame counters, layer
// lists and service hooks are globals, which MaterialFile resets after each test. The drawing
// tests add real buffers and compare the recorded effect commits and device states; there the far
// pass has to run before the near pass, which empties the queue.
CMaterial* Get(const char16_t* id) {
    auto it = TestMaterials().find(String(id));
    return it == TestMaterials().end() ? nullptr : it->second;
}

std::string OneMaterial(const std::string& attributes) {
    // "default" comes first because a material without "inherited" starts from it, and a parent is
    // only found if it is defined earlier. The attributes are pasted in as they are, so callers
    // must pass well-formed XML text.
    return "<MATERIALS><M id=\"default\"/><M id=\"m\" " + attributes + "/></MATERIALS>";
}

class MaterialFile : public ::testing::Test {
protected:
    void SetUp() override { meshtest::EnsureManagers(); }
    void TearDown() override {
        DeleteMaterials(TestMaterials());
        // The services, with any texture hook or camera eye a test has set, and both frames are
        // globals. Assigning fresh values keeps frame numbers and layer lists from reaching the
        // next test.
        GetMaterialServices() = MaterialServices();
        WorldMaterialFrame() = MaterialFrame();
        EditorMaterialFrame() = MaterialFrame();
    }
};

}  // namespace

TEST(MaterialColor, ArgbChannelsBecomeFloats) {
    // The order is alpha, red, green, blue from the top byte: 0x80 is alpha 128, 0xFF red 255,
    // 0x40 green 64 and 0x00 blue 0, each scaled by about 1/255.
    const Color4 c = ColorFromArgb(0x80FF4000);
    EXPECT_FLOAT_EQ(c.r, 1.0f);
    EXPECT_FLOAT_EQ(c.g, 64 * 0.003921569f);
    EXPECT_FLOAT_EQ(c.b, 0.0f);
    EXPECT_FLOAT_EQ(c.a, 128 * 0.003921569f);
    EXPECT_EQ(ColorToArgb(c), 0x80FF4000u);
    // Out-of-range channels are clamped and the rest rounded: 2.0 gives FF, -1.0 gives 00, and 0.5
    // is 127.5, which becomes 80.
    EXPECT_EQ(ColorToArgb(Color4(2.0f, -1.0f, 0.5f, 1.0f)), 0xFFFF0080u);
}

TEST_F(MaterialFile, DefaultsWithoutAttributes) {
    ASSERT_TRUE(LoadTestMaterials(OneMaterial("")));
    const CMaterial* m = Get(u"m");
    ASSERT_NE(m, nullptr);
    // Colours pass through their 8-bit form: 0.5 becomes 128/255.
    EXPECT_NEAR(m->mDiffuse.r, 128 / 255.0f, 1e-6);
    EXPECT_FLOAT_EQ(m->mDiffuse.a, 1.0f);
    // A missing attribute and an unknown keyword give different values. Without attributes cull is
    // 3, the blends are 5 and 6 and the alpha test is 8, while unknown words give 1, 2 and 4 in
    // the keyword test below.
    EXPECT_EQ(m->mCull, 3u);
    EXPECT_EQ(m->mSrcBlend, 5u);
    EXPECT_EQ(m->mDstBlend, 6u);
    EXPECT_EQ(m->mAlphaTest, 8u);
    EXPECT_EQ(m->mSort, 0);
    EXPECT_EQ(m->mAlphaBlend, 0);
    EXPECT_FLOAT_EQ(m->mPower, 1.0f);
    EXPECT_EQ(m->mUseCount, 0);
}

struct KeywordCase {
    const char* attributes;
    // A pointer to member lets one loop check four different fields. It fits uint32_t fields only,
    // so mSort, an int32_t, has its own table.
    uint32_t CMaterial::*field;
    uint32_t expected;
};

TEST_F(MaterialFile, EveryKeywordKind) {
    // Keywords match case-sensitively: "Back" ends as 1 like the unknown "sideways", not as 2, and
    // "NotEqual" ends as 4, not 6. Both blend attributes fall back to 2.
    const KeywordCase cases[] = {
        {"cull=\"disabled\"", &CMaterial::mCull, 1},
        {"cull=\"back\"", &CMaterial::mCull, 2},
        {"cull=\"front\"", &CMaterial::mCull, 3},
        {"cull=\"sideways\"", &CMaterial::mCull, 1},
        {"cull=\"Back\"", &CMaterial::mCull, 1},
        {"alphatest=\"never\"", &CMaterial::mAlphaTest, 1},
        {"alphatest=\"notequal\"", &CMaterial::mAlphaTest, 6},
        {"alphatest=\"always\"", &CMaterial::mAlphaTest, 8},
        {"alphatest=\"NotEqual\"", &CMaterial::mAlphaTest, 4},
        {"alphatest=\"sometimes\"", &CMaterial::mAlphaTest, 4},
        {"srcblend=\"zero\"", &CMaterial::mSrcBlend, 1},
        {"srcblend=\"one\"", &CMaterial::mSrcBlend, 2},
        {"srcblend=\"bothinvsrcalpha\"", &CMaterial::mSrcBlend, 13},
        {"srcblend=\"invblendfactor\"", &CMaterial::mSrcBlend, 15},
        {"srcblend=\"lots\"", &CMaterial::mSrcBlend, 2},
        {"dstblend=\"destcolor\"", &CMaterial::mDstBlend, 9},
        {"dstblend=\"nothing\"", &CMaterial::mDstBlend, 2},
    };
    for (const KeywordCase& c : cases) {
        // Every case reuses the id "m", so the checks rely on each load replacing the materials of
        // the one before.
        ASSERT_TRUE(LoadTestMaterials(OneMaterial(c.attributes))) << c.attributes;
        EXPECT_EQ(Get(u"m")->*c.field, c.expected) << c.attributes;
    }
    const std::pair<const char*, int32_t> sorts[] = {
        {"sort=\"disabled\"", 0}, {"sort=\"near\"", 1}, {"sort=\"far\"", 2}, {"sort=\"middle\"", 0}};
    for (const auto& [attributes, expected] : sorts) {
        ASSERT_TRUE(LoadTestMaterials(OneMaterial(attributes)));
        EXPECT_EQ(Get(u"m")->mSort, expected) << attributes;
    }
}

TEST_F(MaterialFile, NumbersAreClampedAndColoursRead) {
    // alpharef is held to 0..255, so 300 becomes 255 and -5 becomes 0. A layer is limited only
    // from above: 7 becomes 2 but -3 is kept, and it is left to Queue to cope with negative
    // layers.
    const std::pair<const char*, std::pair<int32_t, int32_t>> cases[] = {
        // attributes, (alpharef, layer)
        {"alpharef=\"300\" layer=\"7\"", {255, 2}},
        {"alpharef=\"-5\" layer=\"1\"", {0, 1}},
        {"alpharef=\"0x40\" layer=\"-3\"", {64, -3}},
    };
    for (const auto& [attributes, expected] : cases) {
        ASSERT_TRUE(LoadTestMaterials(OneMaterial(attributes)));
        EXPECT_EQ(Get(u"m")->mAlphaRef, expected.first) << attributes;
        EXPECT_EQ(Get(u"m")->mLayer, expected.second) << attributes;
    }
    // Colours may be written in hex or decimal: 4278255360 is 0xFF00FF00, opaque green.
    ASSERT_TRUE(LoadTestMaterials(OneMaterial(
        "diffuse=\"0x80FF0000\" ambient=\"4278255360\" specular=\"0xFF0000FF\" emissive=\"0x00000000\" power=\"12.5\"")));
    const CMaterial* m = Get(u"m");
    EXPECT_EQ(ColorToArgb(m->mDiffuse), 0x80FF0000u);
    EXPECT_EQ(ColorToArgb(m->mAmbient), 0xFF00FF00u);
    EXPECT_EQ(ColorToArgb(m->mSpecular), 0xFF0000FFu);
    EXPECT_EQ(ColorToArgb(m->mEmissive), 0u);
    EXPECT_FLOAT_EQ(m->mPower, 12.5f);
}

TEST_F(MaterialFile, InheritanceCopiesDrawingSettingsOnly) {
    ASSERT_TRUE(LoadTestMaterials(
        "<MATERIALS>"
        "<M id=\"default\" diffuse=\"0xFF102030\"/>"
        "<M id=\"Base\" cull=\"back\" alphatest=\"greater\" alpharef=\"90\" srcblend=\"one\" dstblend=\"zero\""
        " alphablend=\"1\" sort=\"far\" diffuse_map=\"Bark\" bump_map=\"bark_n\" map_map=\"m\""
        " depthbias=\"0.5\" slopescale=\"2\" light=\"1\" layer=\"2\" specular=\"0xFF112233\"/>"
        "<M id=\"child\" inherited=\"base\" ambient=\"0xFF000000\"/>"
        "<M id=\"plain\"/>"
        "<M id=\"capital\" inherited=\"Base\"/>"
        "<M id=\"early\" inherited=\"late\"/>"
        "<M id=\"late\"/>"
        "<M id=\"child\" cull=\"disabled\"/>"
        "</MATERIALS>"));
    const CMaterial* child = Get(u"child");
    ASSERT_NE(child, nullptr);
    // "child" sets only its ambient colour, so this value and those down to the specular colour
    // come from "Base", which is stored as "base" and therefore matches.
    EXPECT_EQ(child->mCull, 2u);
    EXPECT_EQ(child->mAlphaTest, 5u);
    EXPECT_EQ(child->mAlphaRef, 90);
    EXPECT_EQ(child->mSrcBlend, 2u);
    EXPECT_EQ(child->mDstBlend, 1u);
    EXPECT_EQ(child->mAlphaBlend, 1);
    EXPECT_EQ(child->mSort, 2);
    EXPECT_EQ(child->mDiffuseMap, String(u"Bark"));
    EXPECT_STREQ(child->GetDiffuseMapAnsi(), "Bark");
    EXPECT_EQ(child->mBumpMap, String(u"bark_n"));
    EXPECT_EQ(child->mMapMap, String(u"m"));
    EXPECT_EQ(ColorToArgb(child->mSpecular), 0xFF112233u);
    EXPECT_EQ(ColorToArgb(child->mAmbient), 0xFF000000u);
    // Depth bias, slope scale, light and layer are not inherited: "Base" sets 0.5, 2, 1 and 2, yet
    // the child has zeros.
    EXPECT_FLOAT_EQ(child->mDepthBias, 0.0f);
    EXPECT_FLOAT_EQ(child->mSlopeScale, 0.0f);
    EXPECT_EQ(child->mLight, 0);
    EXPECT_EQ(child->mLayer, 0);
    // Without "inherited" a material starts from "default".
    EXPECT_EQ(ColorToArgb(Get(u"plain")->mDiffuse), 0xFF102030u);
    // Ids are lower case, so a parent written with capitals is not found;
    // nor is one defined later in the file.
    EXPECT_EQ(Get(u"capital")->mCull, 3u);
    // A named parent that is not found does not lead back to "default", whose diffuse is
    // 0xFF102030. The material keeps the built-in grey, 0.5 per channel or 0x80.
    EXPECT_EQ(ColorToArgb(Get(u"early")->mDiffuse), 0xFF808080u);
    // The second "child" is skipped: the first stays.
    EXPECT_EQ(TestMaterials().size(), 7u);
    EXPECT_EQ(Get(u"child")->mCull, 2u);
}

TEST_F(MaterialFile, LookupCountsUsesAndLoadsMapsOnce) {
    static int lookups;
    // These made-up addresses are only compared, never dereferenced. They and the counter are
    // static so that the lambda below can use them without a capture.
    static CTexture* const kFound = reinterpret_cast<CTexture*>(0x1000);
    static CTexture* const kError = reinterpret_cast<CTexture*>(0x2000);
    // A static keeps its value if the test is repeated in one process, so the count is cleared by
    // hand.
    lookups = 0;
    GetMaterialServices().findTexture = [](const String& id, bool* found) -> CTexture* {
        ++lookups;
        *found = id == String(u"good");
        return *found ? kFound : kError;
    };
    ASSERT_TRUE(LoadTestMaterials("<MATERIALS><M id=\"default\"/>"
                                  "<M id=\"m\" diffuse_map=\"good\" bump_map=\"missing\" map_map=\"missing\"/>"
                                  "</MATERIALS>"));
    // Unlike the "inherited" attribute, the lookup ignores case: "M" finds "m".
    CMaterial* m = LookupMaterial(TestMaterials(), String(u"M"));
    ASSERT_EQ(m, Get(u"m"));
    EXPECT_EQ(m->mUseCount, 1);
    // One call for each named map: diffuse, bump and map. The specular map has no name, so it is
    // not looked up and stays null. "missing" is asked for twice, since results are not shared
    // between maps, and the error texture is stored even though found is false.
    EXPECT_EQ(lookups, 3);
    EXPECT_EQ(m->mDiffuseTexture, kFound);
    EXPECT_EQ(m->mBumpTexture, kError);
    EXPECT_EQ(m->mSpecularTexture, nullptr);
    EXPECT_EQ(m->mMapTexture, kError);
    EXPECT_EQ(LookupMaterial(TestMaterials(), String(u"m")), m);
    EXPECT_EQ(m->mUseCount, 2);
    // The second lookup only raises the use count; the maps are already loaded.
    EXPECT_EQ(lookups, 3);
    // An unknown name falls back to "default".
    EXPECT_EQ(LookupMaterial(TestMaterials(), String(u"nothing")), Get(u"default"));
    // A single Release takes the count from 2 to 0 and clears the diffuse texture, so it is not
    // the counterpart of one lookup.
    m->Release();
    EXPECT_EQ(m->mUseCount, 0);
    EXPECT_EQ(m->mDiffuseTexture, nullptr);
    MaterialMap empty;
    // With no "default" to fall back on, the result is null.
    EXPECT_EQ(LookupMaterial(empty, String(u"m")), nullptr);
}

TEST_F(MaterialFile, QueueAddsTheMaterialOncePerFrameToItsLayer) {
    ASSERT_TRUE(LoadTestMaterials("<MATERIALS><M id=\"default\"/><M id=\"a\" layer=\"1\"/>"
                                  "<M id=\"neg\" layer=\"-4\"/></MATERIALS>"));
    CMaterial* a = Get(u"a");
    CMaterial* neg = Get(u"neg");
    MaterialFrame& world = WorldMaterialFrame();
    MaterialFrame& editor = EditorMaterialFrame();
    world.frameNumber = 10;
    DrawRecord g;
    a->Queue(Matrix4(), Vector4(), Color4(), &g);
    a->Queue(Matrix4(), Vector4(), Color4(), &g);
    neg->Queue(Matrix4(), Vector4(), Color4(), &g);
    // The second Queue call in frame 10 adds an instance but not another list entry, because
    // mQueueFrame already equals the frame number. Hence one entry here and a QueueSize of 2
    // below.
    ASSERT_EQ(world.layers[1].size(), 1u);
    EXPECT_EQ(world.layers[1][0], a);
    // A negative layer stays inside the lists.
    ASSERT_EQ(world.layers[0].size(), 1u);
    EXPECT_EQ(world.layers[0][0], neg);
    EXPECT_EQ(a->QueueSize(), 2u);
    EXPECT_EQ(a->mQueueFrame, 10);
    // The next frame starts the queue again and lists the material again.
    world.frameNumber = 11;
    a->Queue(Matrix4(), Vector4(), Color4(), &g);
    EXPECT_EQ(a->QueueSize(), 1u);
    // Queue restarts the material's instances but does not clear the layer lists, so the entry
    // from frame 10 is still there beside the new one.
    EXPECT_EQ(world.layers[1].size(), 2u);
    // The editor renderer has lists of its own.
    editor.frameNumber = 3;
    a->QueueEditor(Matrix4(), Vector4(), Color4(), &g);
    EXPECT_EQ(editor.layers[1].size(), 1u);
    // World and editor have separate layer lists but share the material's one instance queue.
    // Editor frame 3 differs from the stored 11, so the queue was restarted: 1 instance, not 2.
    EXPECT_EQ(a->QueueSize(), 1u);
}

namespace {

class MaterialDraw : public meshtest::DeviceTest {
protected:
    uint32_t State(uint32_t state) {
        uint32_t v = 0;
        EXPECT_EQ(Gfx()->GetRenderState(state, &v), S_OK);
        return v;
    }
    // A small triangle list: enough to draw real instances.
    void MakeGeometry() {
        // Eight floats per vertex make 32 bytes, 96 for the triangle.
        const float v[3][8] = {{0, 0, 0, 0, 0, 1, 0, 0}, {1, 0, 0, 0, 0, 1, 1, 0}, {0, 1, 0, 0, 0, 1, 0, 1}};
        const uint16_t i[3] = {0, 1, 2};
        ASSERT_EQ(Gfx()->CreateVertexBuffer(sizeof v, D3DUSAGE_WRITEONLY, 0x112, D3DPOOL_MANAGED, &vb, nullptr), S_OK);
        ASSERT_EQ(Gfx()->CreateIndexBuffer(sizeof i, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib,
                                           nullptr),
                  S_OK);
        void* p = nullptr;
        // Offset and size 0 lock the whole buffer.
        vb->Lock(0, 0, &p, 0), std::memcpy(p, v, sizeof v), vb->Unlock();
        ib->Lock(0, 0, &p, 0), std::memcpy(p, i, sizeof i), ib->Unlock();
        record = DrawRecord{vb, ib, 0, 1, 0, 3};
    }
    // The buffers go before the base fixture is torn down. The null checks cover a test that never
    // made the geometry or failed while creating it.
    void TearDown() override {
        if (vb)
            vb->Release();
        if (ib)
            ib->Release();
        meshtest::DeviceTest::TearDown();
    }
    GfxVertexBuffer* vb = nullptr;
    GfxIndexBuffer* ib = nullptr;
    DrawRecord record;
};

Matrix4 At(float x, float y, float z) {
    Matrix4 m;
    // The translation is in the fourth row, which is why the checks read world.m[3][0] to m[3][2]
    // as x, y and z.
    m.m[3][0] = x, m.m[3][1] = y, m.m[3][2] = z;
    return m;
}

}  // namespace

TEST_F(MaterialDraw, FarPassThenNearPassByDistanceFromTheEye) {
    MakeGeometry();
    ASSERT_TRUE(LoadTestMaterials("<MATERIALS><M id=\"default\" diffuse=\"0xFF336699\"/></MATERIALS>"));
    CMaterial* m = Get(u"default");
    // With the eye at the origin, an instance's distance is simply the length of its translation.
    // The limit of 200 itself belongs to the far pass.
    GetMaterialServices().cameraEye = Vector3(0, 0, 0);
    WorldMaterialFrame().frameNumber = 1;
    m->Queue(At(200, 0, 0), Vector4(1, 2, 3, 1), Color4(1, 0, 0, 1), &record);    // far: exactly 200
    m->Queue(At(0, 199.9f, 0), Vector4(4, 5, 6, 1), Color4(0, 1, 0, 1), &record);  // near
    m->Queue(At(0, 0, 500), Vector4(), Color4(), &record);                          // far
    m->RenderQueue(false);
    // One commit per far instance, in queue order: 200, then 500. Each carries its own world
    // matrix and light, here the light with y = 2 that was queued with the first.
    ASSERT_EQ(effect.commits.size(), 2u);
    EXPECT_FLOAT_EQ(effect.commits[0].world.m[3][0], 200.0f);
    EXPECT_FLOAT_EQ(effect.commits[0].lightPosition.y, 2.0f);
    EXPECT_FLOAT_EQ(effect.commits[1].world.m[3][2], 500.0f);
    EXPECT_EQ(ColorToArgb(effect.diffuse), 0xFF336699u);
    EXPECT_EQ(m->QueueSize(), 3u);  // the far pass keeps the queue
    // Cleared so that the near pass is counted alone.
    effect.commits.clear();
    m->RenderQueue(true);
    ASSERT_EQ(effect.commits.size(), 1u);
    EXPECT_FLOAT_EQ(effect.commits[0].world.m[3][1], 199.9f);
    EXPECT_EQ(effect.commits[0].lightColor, Color4(0, 1, 0, 1));
    EXPECT_EQ(m->QueueSize(), 0u);
    EXPECT_EQ(m->mQueueFrame, -1);
    EXPECT_EQ(device->mStats[1].calls, 3);
}

TEST_F(MaterialDraw, EachMaterialSetsAllItsStates) {
    MakeGeometry();
    ASSERT_TRUE(LoadTestMaterials(
        "<MATERIALS><M id=\"default\"/>"
        "<M id=\"glass\" alphablend=\"1\" srcblend=\"one\" dstblend=\"invsrcalpha\" cull=\"disabled\""
        " alphatest=\"greater\" alpharef=\"100\" depthbias=\"0.25\" slopescale=\"-1\"/>"
        "<M id=\"solid\"/></MATERIALS>"));
    // "glass" comes again after "solid" to show that no state is left over from the material
    // before, in either direction. "solid" still sets its blend factors with blending off, and its
    // alpha test is off because its function is always.
    const struct {
        const char16_t* id;
        uint32_t blend, src, dst, cull, test, func, ref;
        float bias;
    } cases[] = {
        {u"glass", 1, D3DBLEND_ONE, D3DBLEND_INVSRCALPHA, D3DCULL_NONE, 1, D3DCMP_GREATER, 100, 0.25f},
        {u"solid", 0, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DCULL_CCW, 0, D3DCMP_ALWAYS, 0, 0.0f},
        {u"glass", 1, D3DBLEND_ONE, D3DBLEND_INVSRCALPHA, D3DCULL_NONE, 1, D3DCMP_GREATER, 100, 0.25f},
    };
    for (const auto& c : cases) {
        CMaterial* m = Get(c.id);
        // A new frame number gives each case a fresh queue. Both passes then run, so the instance
        // is drawn whichever side of the distance limit it falls on.
        WorldMaterialFrame().frameNumber++;
        m->Queue(At(0, 0, 0), Vector4(), Color4(), &record);
        m->RenderQueue(false);
        m->RenderQueue(true);
        EXPECT_EQ(State(D3DRS_ALPHABLENDENABLE), c.blend);
        EXPECT_EQ(State(D3DRS_SRCBLEND), c.src);
        EXPECT_EQ(State(D3DRS_DESTBLEND), c.dst);
        EXPECT_EQ(State(D3DRS_CULLMODE), c.cull);
        EXPECT_EQ(State(D3DRS_ALPHATESTENABLE), c.test);
        EXPECT_EQ(State(D3DRS_ALPHAFUNC), c.func);
        EXPECT_EQ(State(D3DRS_ALPHAREF), c.ref);
        // Direct3D keeps the depth bias as the bits of a float inside an integer state. Copying
        // the bytes recovers 0.25; a numeric conversion would give a huge number.
        uint32_t bits = State(D3DRS_DEPTHBIAS);
        float bias;
        std::memcpy(&bias, &bits, 4);
        EXPECT_FLOAT_EQ(bias, c.bias);
    }
}

TEST_F(MaterialDraw, SortingGroupsInstancesByVertexBuffer) {
    MakeGeometry();
    ASSERT_TRUE(LoadTestMaterials("<MATERIALS><M id=\"default\"/></MATERIALS>"));
    // The option lives in a singleton that outlasts the test, so it is set back to 0 further down.
    VideoOptions::Instance()->SortMaterialVB.Set(1);
    CMaterial* m = Get(u"default");
    DrawRecord other = record;
    GfxVertexBuffer* vb2 = nullptr;
    // The size matches the 96 bytes of the first buffer. It is never filled, because only its
    // identity matters for the sorting.
    ASSERT_EQ(Gfx()->CreateVertexBuffer(96, D3DUSAGE_WRITEONLY, 0x112, D3DPOOL_MANAGED, &vb2, nullptr), S_OK);
    other.vertexBuffer = vb2;
    WorldMaterialFrame().frameNumber = 5;
    // The buffers are queued in the order A, B, A, where no neighbours match. Sorting has to give
    // A, A, B or B, A, A, so one neighbouring pair being equal proves it took place.
    m->Queue(At(0, 0, 1), Vector4(), Color4(), &record);
    m->Queue(At(0, 0, 2), Vector4(), Color4(), &other);
    m->Queue(At(0, 0, 3), Vector4(), Color4(), &record);
    // Only the far pass runs before the check, because it keeps the queue and the near pass would
    // empty it.
    m->RenderQueue(false);
    const auto& q = m->GetQueue();
    ASSERT_EQ(q.size(), 3u);
    EXPECT_TRUE(q[0].geometry->vertexBuffer == q[1].geometry->vertexBuffer ||
                q[1].geometry->vertexBuffer == q[2].geometry->vertexBuffer);
    VideoOptions::Instance()->SortMaterialVB.Set(0);
    // Empties the queue before vb2 is released, so that no queued instance still refers to that
    // buffer.
    m->RenderQueue(true);
    vb2->Release();
}
