// Trees: the tree object's fall and its box, the tree model's buffers and
// wind over a small tree file, refused files, and one sample tree drawn
// through the tree effect on the headless device.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

#include "Engine/graphics/FXMan.h"
#include "Engine/graphics/FXScene.h"
#include "Engine/graphics/GenericFX.h"
#include "Engine/graphics/Material.h"
#include "Engine/graphics/SpeedTreeEffect.h"
#include "Engine/graphics/Texture.h"
#include "Engine/math/Random.h"
#include "Engine/world/CameraView.h"
#include "Engine/world/SpeedTreeModel.h"
#include "Engine/world/TreeObject.h"
#include "ailib/aarmament.h"
#include "platform/gfx/Image.h"
#include "platform/tree/TreeKit.h"
#include "tests/support/LogFile.h"
#include "world/WorldTestEnv.h"

namespace {

// Grows trees from a short text definition and checks the engine's model against the same text
// loaded straight into the tree kit, which works in feet. Tests write tree files and their map
// entries with AddTree, then call StartAll, then plant objects or fetch the model from the
// resource manager. A planted tree falls by the world time in FXScene, while SharedRandom supplies
// the spread of its direction, so tests set both by hand. The last test takes a tree from the test
// data instead, draws its branches and leaves in two effect runs and counts coloured pixels.
const char* kTreeFile =
    "tree 1\nseed 9\nsize 40 0\ntrunk 0.04 0.4 6 3\nlevel 4 0.4 0.9 55 0.5 0.5 0.5 4 2\n"
    "leaves 2 5 0.1 0.3\nlod 2 2\nbark bark\nleaf leaves\n"
    "material branch 0.5 0.4 0.3 0.2 0.2 0.2 0 0 0 0 0 0 7\n";

class Trees : public worldtest::WorldTest {
protected:
    // A skip in the base SetUp only returns from that function, so it has to be asked for here
    // before going on. The scene state is shared between tests and starts afresh, or an earlier
    // test's world time would leak into the falls.
    void SetUp() override {
        worldtest::WorldTest::SetUp();
        if (IsSkipped())
            return;
        RegisterTreeKind();
        FXScene() = FXSceneState();
    }
    // This also runs after a skipped SetUp, so it must not rely on anything made there.
    void TearDown() override {
        SetResourceCreator(rtTree, nullptr);
        worldtest::WorldTest::TearDown();
    }
    // Writes the file and adds its entry to the map text; both must be in place before StartAll.
    // For "birch" the file is Trees/birch.tree on disk, and the entry spells the path with a
    // backslash.
    void AddTree(const std::string& id, const std::string& text) {
        WriteText("Trees/" + id + ".tree", text);
        map += "<TREE id=\"" + id + "\" filepath=\"Trees\\" + id + ".tree\"/>";
    }
    // The caller owns the tree and calls Destroy on it where the test needs that. A failed
    // creation is reported, but the object is still returned.
    std::unique_ptr<CTreeObject> Plant(const char16_t* id, Vector3 at) {
        auto tree = std::make_unique<CTreeObject>();
        EXPECT_EQ(tree->Create(device.get(), String(id), at, Quaternion()), S_OK);
        return tree;
    }
};

}  // namespace

TEST(TreeFall, FractionOverTime) {
    EXPECT_EQ(CTreeObject::FallFraction(0.0f), 0.0f);
    // nextafter gives the largest float below the knee, so this pair checks both sides of it:
    // about 0.998 just before and 1 at the knee. The fraction then settles slightly lower, at
    // 0.9962156, and holds that value from 5 s on.
    EXPECT_NEAR(CTreeObject::FallFraction(std::nextafter(CTreeObject::kFallKnee, 0.0f)), 0.998f, 1e-3f);
    EXPECT_NEAR(CTreeObject::FallFraction(CTreeObject::kFallKnee), 1.0f, 1e-6f);
    EXPECT_EQ(CTreeObject::FallFraction(5.0f), 0.9962156f);
    EXPECT_EQ(CTreeObject::FallFraction(60.0f), 0.9962156f);
    EXPECT_NEAR(CTreeObject::FallFraction(1.0f), 9.780495f / 72.0f, 1e-6f);
}

TEST_F(Trees, ModelBuffersVerticesAndWind) {
    AddTree("birch", kTreeFile);
    CResourceManager& rm = StartAll();
    CResource* r = nullptr;
    ASSERT_EQ(rm.GetResource(rtTree, String(u"birch"), &r), S_OK);
    auto* model = static_cast<CSpeedTreeModel*>(r);
    ASSERT_TRUE(model->IsLoaded());
    EXPECT_EQ(model->GetType(), 6);
    // The kit's own geometry, in feet, for comparison.
    CSpeedTreeRT feet;
    ASSERT_TRUE(feet.LoadTree(reinterpret_cast<const unsigned char*>(kTreeFile), uint32_t(std::strlen(kTreeFile))));
    // The same seed as in the text, since the comparisons below need both sides to grow the same
    // tree.
    ASSERT_TRUE(feet.Compute(nullptr, 9));
    TreeGeometry g;
    feet.GetGeometry(g, kTreeAllParts, 0, 0, 0);
    ASSERT_EQ(model->GetBranchVertexCount(), g.branches.vertexCount);
    GfxBufferDesc desc{};
    model->GetBranchVertices()->GetDesc(&desc);
    EXPECT_EQ(desc.Size, uint32_t(g.branches.vertexCount) * 48u);
    EXPECT_EQ(desc.FVF, 0x312u);
    model->GetBranchIndices()->GetDesc(&desc);
    // Two bytes per index, and room for the first strip only: the shorter second strip adds
    // nothing to the size.
    EXPECT_EQ(desc.Size, uint32_t(g.branches.stripLengths[0]) * 2u);
    ASSERT_EQ(model->GetBranchStripLengths().size(), 2u);
    EXPECT_EQ(model->GetBranchStripLengths()[0], g.branches.stripLengths[0]);
    EXPECT_LT(model->GetBranchStripLengths()[1], model->GetBranchStripLengths()[0]);
    ASSERT_EQ(model->GetLeafLodCount(), 2);
    EXPECT_EQ(model->GetLeafCount(0), 4 * 5);
    model->GetLeafVertices(0)->GetDesc(&desc);
    // 20 leaves of 288 bytes, which is six vertices of 48 bytes: two triangles per leaf with no
    // index buffer.
    EXPECT_EQ(desc.Size, 20u * 288u);
    EXPECT_EQ(model->GetFrondVertices(), nullptr);  // no fronds: no buffers

    // Vertex bytes: metres, the wind matrix as a float, the self-shadow pair.
    void* bytes = nullptr;
    ASSERT_EQ(model->GetBranchVertices()->Lock(0, 0, &bytes, 0), S_OK);
    const auto* v = static_cast<const CSpeedTreeModel::Vertex*>(bytes);
    // Every seventh vertex is enough of a sample. Positions are scaled from feet, so 10 feet
    // become 3.048 m.
    for (int i = 0; i < g.branches.vertexCount; i += 7) {
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(v[i].position[k], g.branches.positions[3 * i + k] * 0.3048f, 1e-3f);
        // The kit's wind byte is four times the matrix number, and the division is done in
        // integers before the cast: a byte of 8 gives 2.0.
        EXPECT_EQ(v[i].windMatrix, float(g.branches.windBytes[i] / 4));
        EXPECT_FLOAT_EQ(v[i].windWeight, g.branches.windWeights[i]);
    }
    model->GetBranchVertices()->Unlock();
    ASSERT_EQ(model->GetLeafVertices(0)->Lock(0, 0, &bytes, 0), S_OK);
    const auto* leaf = static_cast<const CSpeedTreeModel::Vertex*>(bytes);
    // The corners of a leaf's two triangles, which share the diagonal from 0 to 2.
    const int corners[6] = {0, 1, 2, 0, 2, 3};
    for (int k = 0; k < 6; ++k) {
        // Leaf entries start at 4 and take four places per cluster: cluster 0 uses 4 to 7 and
        // cluster 3 uses 16 to 19. The vertices of one leaf differ by this number while their
        // height stays the same, as checked below.
        EXPECT_EQ(leaf[k].extra[0], float(4 * g.leaves[0].clusters[0] + 4 + corners[k]));
        EXPECT_EQ(leaf[k].extra[1], 1.0f);
        EXPECT_EQ(leaf[k].position[2], leaf[0].position[2]);
    }
    model->GetLeafVertices(0)->Unlock();
    // Feet to metres: the box of the tree computed in metres.
    float box[6];
    // The kit's box is in feet, and element 5 is its upper z.
    feet.GetBoundingBox(box);
    EXPECT_NEAR(model->GetBoundingBox().max.z, box[5] * 0.3048f, 0.05f);
    EXPECT_FLOAT_EQ(model->GetBranchColors().power, 7.0f);
    EXPECT_FLOAT_EQ(model->GetBranchColors().diffuse[3], 1.0f);

    // Wind at time 0: the same fixed turn about y for all four matrices.
    model->UpdateWind(0.0f);
    // 35 * 0.3 is 10.5 degrees, or about 0.183 radians. The sines at elements 2 and 8 have
    // opposite signs and element 5 stays 1, which is a turn about y.
    const float b = 35.0f * 0.3f / 57.29578f;
    for (int j = 0; j < 4; ++j) {
        const GfxMatrix& m = model->GetWindMatrix(j);
        EXPECT_NEAR(m.m[0], std::cos(b), 1e-6f);
        EXPECT_NEAR(m.m[2], std::sin(b), 1e-6f);
        EXPECT_NEAR(m.m[5], 1.0f, 1e-6f);
        EXPECT_NEAR(m.m[8], -std::sin(b), 1e-6f);
        EXPECT_NEAR(m.m[10], std::cos(b), 1e-6f);
        EXPECT_EQ(m.m[15], 1.0f);
    }
}

TEST_F(Trees, RefusedTreeFileGivesNoTree) {
    // The two files fail at different stages: "broken" has a keyword the parser does not know,
    // while "huge" is read and then refused when the tree is computed. The two log lines at the
    // end tell them apart.
    AddTree("broken", "tree 1\nbranches 3\n");
    AddTree("huge", "tree 1\nlevel 32 0 1 30 0.5 0.5 0.5 3 1\nlevel 32 0 1 30 0.5 0.5 0.5 3 1\n"
                    "level 32 0 1 30 0.5 0.5 0.5 3 1\n");
    CResourceManager& rm = StartAll();
    // Taken before the loads, so that a model left behind by either failed path, the direct
    // request or the object's Create, shows up as a higher count.
    const int32_t live = CSpeedTreeModel::LiveCount();
    for (const char16_t* id : {u"broken", u"huge"}) {
        CResource* r = nullptr;
        EXPECT_EQ(rm.GetResource(rtTree, String(id), &r), E_FAIL);
        // A failed load must not stay registered, or a later request would find a broken model.
        EXPECT_EQ(rm.FindLoaded(rtTree, String(id)), nullptr);
        CTreeObject tree;
        EXPECT_EQ(tree.Create(device.get(), String(id), Vector3(), Quaternion()), E_FAIL);
        EXPECT_EQ(tree.GetModel(), nullptr);
        // Destroy is called even though Create failed, so it has to cope with an object that never
        // got a model.
        tree.Destroy();
    }
    EXPECT_EQ(CSpeedTreeModel::LiveCount(), live);
    EXPECT_EQ(rm.CreateTreeObject(String(u"broken")), nullptr);
    const std::string log = testsupport::ReadLog(testsupport::kMainLog);

    EXPECT_NE(log.find("SpeedTreeRT Error: tree file refused: line 2: unknown keyword"), std::string::npos);
    EXPECT_NE(log.find("Fatal Error, cannot compute tree [cannot compute the tree: the tree has"), std::string::npos);
}

TEST_F(Trees, FallAwayFromTheBlast) {
    AddTree("birch", kTreeFile);
    StartAll();
    auto tree = Plant(u"birch", Vector3(100, 200, 0));
    ASSERT_NE(tree->GetInstance(), nullptr);
    EXPECT_TRUE(tree->IsStanding());
    // A copy, because UpdateFall changes the tree's own box.
    const Box3 standing = *tree->GetBox();
    // Exactly at the reach: not reached, no draw.
    SharedRandom().SetSeed(4711);
    // The blast at x 90 is exactly 10 m from the tree at x 100. The reach is exclusive, so null
    // comes back, and the unchanged seed proves that no random number was spent on a miss.
    EXPECT_EQ(tree->Explode(10.0, 90.0f, 200.0f), nullptr);
    EXPECT_EQ(SharedRandom().GetSeed(), 4711);
    FXScene().worldTime = 30.0;
    const CShellInfo shell(String(), String(), u"he", true, 50.0, 10.0);
    // Now 9 m away and inside the reach: the tree returns itself, and its fall starts at the
    // current world time of 30.
    EXPECT_EQ(tree->OnExplosion(&shell, Vector3(91, 200, 0)), tree.get());
    EXPECT_EQ(tree->GetFallStart(), 30.0);
    // A second generator with the same seed predicts the single draw that the tree makes.
    CRandom expect;
    expect.SetSeed(4711);
    const double u = expect.Uniform();
    // The draw turns the fall by at most 0.08 pi, about 14 degrees, from the line that leads away
    // from the blast.
    EXPECT_NEAR(tree->GetFallDirection(), float(u * M_PI * 0.08), 1e-6f);  // away from the blast: +x
    // A second blast still draws one number, and changes nothing.
    FXScene().worldTime = 31.0;
    EXPECT_EQ(tree->OnExplosion(&shell, Vector3(100, 195, 0)), tree.get());
    // Steps the prediction once more, so that the seeds match only if the second blast drew
    // exactly one number.
    expect.Uniform();
    EXPECT_EQ(SharedRandom().GetSeed(), expect.mState);
    EXPECT_EQ(tree->GetFallStart(), 30.0);
    // Before the start nothing moves; from 5 s on the tree lies at its final tilt.
    FXScene().worldTime = 29.0;
    tree->UpdateFall();
    EXPECT_EQ(tree->GetBox()->max.z, standing.max.z);
    FXScene().worldTime = 40.0;
    tree->UpdateFall();
    // About 1.408 radians, or 80.7 degrees: the tree ends short of flat, and the z of its up
    // vector is about 0.16.
    const float tilt = 0.9962156f * float(M_PI) * 0.45f;
    const Vector3 up = tree->GetWorldMatrix().TransformNormal(Vector3::UnitZ);
    EXPECT_NEAR(up.z, std::cos(tilt), 1e-4f);
    // The up vector keeps about 0.987 of its length sideways; even with the largest turn of 14
    // degrees, x is still about 0.956.
    EXPECT_GT(up.x, 0.9f);  // the top leans away from the blast
    EXPECT_LT(tree->GetBox()->max.z, 0.6f * standing.max.z);
    EXPECT_GT(tree->GetBox()->max.x, standing.max.x + 0.5f * standing.max.z);
    tree->Destroy();
}

TEST_F(Trees, MovingMovesTheKitInstanceAndClonesArePlantedAlike) {
    AddTree("birch", kTreeFile);
    StartAll();
    auto tree = Plant(u"birch", Vector3(1, 2, 3));
    tree->MoveTo(Vector3(40, 50, 6));
    // The kit's instance keeps its own position, which would stay at the planting place if MoveTo
    // changed only the world object.
    const float* p = tree->GetInstance()->GetTreePosition();
    EXPECT_EQ(Vector3(p[0], p[1], p[2]), Vector3(40, 50, 6));
    // Clone hands over a raw pointer that the caller owns. The copy must have a kit instance of
    // its own, so that destroying one tree leaves the other's alone.
    std::unique_ptr<CWorldObject> copy(tree->Clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetTypeId(), uint32_t(kObjectTree));
    EXPECT_EQ(copy->GetName(), String(u"birch"));
    EXPECT_NE(static_cast<CTreeObject*>(copy.get())->GetInstance(), tree->GetInstance());
    NameSet names;
    EXPECT_EQ(tree->CollectTextures(names), 1);
    copy->Destroy();
    tree->Destroy();
    EXPECT_EQ(tree->GetInstance(), nullptr);
}

// One sample tree through the tree effect, as the tree pass draws it.
class TreePixels : public worldtest::WorldTest {
protected:
    // Set in the constructor because gtest runs that before SetUp.
    TreePixels() { windowSize = 128; }
};

TEST_F(TreePixels, TrunkUnderACrown) {
    // Store and manager are built by hand here instead of by StartAll, so that they read the
    // sample data folder.
    store = std::make_unique<CStore>(std::string(TEST_DATA_DIR) + "/Work");
    gStore = store.get();
    RegisterTreeKind();
    manager = std::make_unique<CResourceManager>(store.get(), device->GetDevice());
    const std::filesystem::path fx = std::filesystem::current_path() / "fx";
    std::filesystem::create_directories(fx);
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(TEST_DATA_DIR) / "Work"))
        if (e.path().extension() == ".fx")
            std::filesystem::copy_file(e.path(), fx / e.path().filename(),
                                       std::filesystem::copy_options::overwrite_existing);
    // Must be set before CompileEffects, so that the effects come from the copies just made.
    CGenericFX::sFolder = fx.string() + "/";
    auto effects = std::make_unique<CFXMan>(device->GetDevice());
    effects->CompileEffects();
    CSpeedTreeEffect* effect = GetFX<CSpeedTreeEffect>();
    ASSERT_NE(effect, nullptr);
    ASSERT_NE(effect->GetEffect(), nullptr) << effect->GetLastErrors();

    auto tree = std::make_unique<CTreeObject>();
    ASSERT_EQ(tree->Create(device.get(), String(u"oak"), Vector3(0, 0, 0), Quaternion()), S_OK);
    CSpeedTreeModel* model = tree->GetModel();
    ASSERT_NE(model, nullptr);
    const float top = model->GetBoundingBox().max.z;
    ASSERT_NE(model->GetLeafTexture(), nullptr);
    EXPECT_NE(model->GetLeafTexture()->GetTexture(), nullptr) << WideToUtf8(model->GetLeafTexture()->GetId().str());
    ASSERT_NE(model->GetBranchMaterial(), nullptr);
    EXPECT_NE(model->GetBranchMaterial()->mDiffuseTexture, nullptr) << WideToUtf8(model->GetBranchMaterial()->GetId().str());

    worldtest::FreeCamera camera;
    // The eye stands two tree heights back at half the height and looks level along +x. Tying the
    // distance to the height keeps the tree equally large in the picture whatever its size.
    camera.Look(Vector3(-2.0f * top, 0, 0.5f * top), Vector3(0, 0, 0.5f * top));
    FXSceneState& scene = FXScene();
    std::memcpy(scene.viewProjection.m, camera.mViewProjection.Data(), sizeof scene.viewProjection.m);
    // The sunlight travels away from the camera and down.
    scene.lightDir[0] = 0.5f, scene.lightDir[1] = 0.3f, scene.lightDir[2] = -0.81f;
    // The kit takes the direction towards the camera, the reverse of the viewing direction. It is
    // set before ComputeLodLevel so that the detail level is chosen for this view.
    const float toward[3] = {-camera.mDirection.x, -camera.mDirection.y, -camera.mDirection.z};
    CSpeedTreeRT::SetCamera(&camera.mEye.x, toward);

    GfxDevice* d = device->GetDevice();
    device->BeginScene();
    // The clear colour has more blue than red or green, so untouched background counts neither as
    // crown nor as trunk below.
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF3050C0u, 1.0f, 0);
    uint32_t passes = 0;
    model->BeginBranches(false);
    ASSERT_EQ(effect->BeginTrees(&passes, 0), S_OK);
    effect->GetEffect()->BeginPass(0);
    tree->UpdateFall();
    tree->GetInstance()->ComputeLodLevel();
    model->DrawBranches(tree.get());
    effect->GetEffect()->EndPass();
    effect->GetEffect()->End();
    // Leaves need buffers and effect settings of their own, so the branch run is ended before this
    // one begins.
    model->BeginLeaves(false);
    effect->BeginTrees(&passes, 0);
    effect->GetEffect()->BeginPass(0);
    model->DrawLeaves(tree.get());
    effect->GetEffect()->EndPass();
    effect->GetEffect()->End();
    device->EndScene();

    GfxSurface* back = nullptr;
    ASSERT_EQ(d->GetRenderTarget(0, &back), S_OK);
    std::vector<uint32_t> px;
    ASSERT_EQ(d->ReadPixels(back, px), S_OK);
    if (const char* dir = std::getenv("WORLD_TEST_PNG_DIR"))
        GfxSaveSurfaceToFile((std::string(dir) + "/tree.png").c_str(), D3DXIFF_PNG, back, nullptr, nullptr);
    // GetRenderTarget added a reference, which is given back once the pixels and the optional
    // picture have been taken.
    back->Release();
    const int w = int(device->mParams.BackBufferWidth), h = int(device->mParams.BackBufferHeight);
    auto at = [&](int x, int y) { return px[size_t(y) * size_t(w) + size_t(x)]; };
    // Green needs g above r and brown needs r at least g, so no pixel counts as both. The lower
    // bounds keep nearly black pixels out.
    auto green = [](uint32_t c) {
        const int r = (c >> 16) & 255, g = (c >> 8) & 255, b = c & 255;
        return g > r && g > b && g > 40;
    };
    auto brown = [](uint32_t c) {
        const int r = (c >> 16) & 255, g = (c >> 8) & 255, b = c & 255;
        return r > b && r >= g && r > 30;
    };
    // The tree stands in the middle, from a fifth of the height down to four fifths.
    int trunk = 0, crown = 0, sky = 0;
    // At 128 by 128 this covers rows 83 to 98 in five columns, 80 pixels, of which more than 5
    // must be brown.
    for (int y = h * 65 / 100; y < h * 78 / 100; ++y)
        for (int x = w / 2 - 2; x <= w / 2 + 2; ++x) trunk += brown(at(x, y));
    // At the same size, 39 rows by 64 columns give 2496 pixels, of which more than 409 must be
    // green.
    for (int y = h / 5; y < h / 2; ++y)
        for (int x = w / 4; x < w * 3 / 4; ++x) crown += green(at(x, y));
    // The top four rows hold 512 pixels at that size, and more than 384 must still have the exact
    // clear colour.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < w; ++x) sky += at(x, y) == 0xFF3050C0u;
    EXPECT_GT(trunk, 5) << "no trunk below the crown";
    EXPECT_GT(crown, w * h / 40) << "no crown";
    EXPECT_GT(sky, 3 * w) << "the tree covers the sky";
    tree->Destroy();
    // The effects were made on the device, so they are released before TearDown runs.
    effects.reset();
}
