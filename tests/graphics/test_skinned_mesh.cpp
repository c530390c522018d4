// Skinned .x meshes: frames, bone records, levels of detail, the frame
// update, drawing per bone combination through the animation effect, and
// the failures a damaged file or a missing bone must not turn into crashes.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "Engine/core/File.h"
#include "Engine/core/Logger.h"
#include "Engine/graphics/AnimationEffect.h"
#include "Engine/graphics/FXScene.h"
#include "Engine/graphics/Material.h"
#include "Engine/graphics/Model.h"
#include "Engine/graphics/ResourceManager.h"
#include "Engine/graphics/SkinnedMesh.h"
#include "Engine/graphics/Texture.h"
#include "graphics/test_resource_util.h"
#include "platform/gfx/GfxTestUtil.h"

namespace {

// A fixture that cannot be opened gives an empty string instead of failing here. An empty string
// does not load, so the caller's IsLoaded check reports it. Binary mode keeps the bytes as they
// are on disk.
std::string Fixture(const char* name) {
    std::ifstream in(std::string(TEST_SOURCE_DIR) + "/tests/fixtures/x/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Returns void because ASSERT_TRUE leaves the function with a plain return. It stops only this
// helper, and the calling test goes on.
void Fill(MemFile& f, const std::string& data, const char16_t* name) {
    ASSERT_TRUE(f.Open(String(name), kFileReadWrite));
    f.Write(data.data(), uint32_t(data.size()));
    // Writing leaves the position at the end of the data, and Load reads from the current
    // position.
    f.Rewind();
}

// Builds a mesh without a resource manager and loads it from memory. The result of Load is not
// passed on, so tests ask IsLoaded. The id is the name that log messages give the mesh, as in
// "model - ghosts".
std::unique_ptr<CSkinnedMesh> LoadMesh(const std::string& data, const char16_t* id = u"test") {
    auto mesh = std::make_unique<CSkinnedMesh>(nullptr, String(id));
    MemFile f;
    Fill(f, data, id);
    mesh->Load(f);
    return mesh;
}

// Records what the mesh asks of the animation effect.
struct RecordingEffect : ASkinEffect {
    // The two counts keep only the value of the latest call, while commits adds up and the vectors
    // below gain one entry per call in call order.
    int commits = 0, rotationsCount = 0, boneCount = 0;
    std::vector<int> activeOffsets;
    std::vector<bool> textureOffsets;
    std::vector<std::vector<Vector4>> offsets;
    void SetSpecularPower(float) override {}
    void SetSpecularColor(const float*) override {}
    void SetAlphaRef(float) override {}
    void SetDiffuseTexture(GfxBaseTexture*) override {}
    void SetSpecularTexture(GfxBaseTexture*) override {}
    void SetRotations(const Quaternion*, int count) override { rotationsCount = count; }
    // Copies the values, since the pointer belongs to the mesh and its array may be refilled for
    // the next combination.
    void SetOffsets(const Vector4* o, int count) override { offsets.emplace_back(o, o + count); }
    void SetBoneCount(int count) override { boneCount = count; }
    void SetActiveOffset(int index) override { activeOffsets.push_back(index); }
    void EnableTextureOffset(bool enable) override { textureOffsets.push_back(enable); }
    void CommitTextures() override {}
    void CommitChanges() override { ++commits; }
};

// Installs an effect in the static hook that all skinned meshes share. The destructor runs even
// when an ASSERT leaves the test early, so no later test sees a dangling effect. It also clears
// the shadow mode and sDescribeMaterial, which tests set after creating the scope. It resets to
// null and does not bring back earlier values.
struct EffectScope {
    explicit EffectScope(ASkinEffect* e) { CSkinnedMesh::sEffect = e; }
    ~EffectScope() {
        CSkinnedMesh::sEffect = nullptr;
        FXScene().shadowMode = 0;
        CSkinnedMesh::sDescribeMaterial = nullptr;
    }
};

// Records the frames whose containers were drawn.
struct FrameRecorder : CSkinnedMesh {
    using CSkinnedMesh::CSkinnedMesh;
    std::vector<std::string> drawn;
    // Notes the name first and then draws as usual, so drawn lists the frames in drawing order and
    // the effect still gets its calls.
    void DrawMeshContainer(SkinContainer* c, SkinFrame* frame) override {
        drawn.push_back(frame->Name);
        CSkinnedMesh::DrawMeshContainer(c, frame);
    }
};

// Replaces every occurrence. The search goes on behind the inserted text, so a replacement that
// contains the searched text is not replaced again. The searched text must not be empty, because
// an empty one is found at every position and the loop would not end.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

}  // namespace

TEST(SkinnedMesh, VehicleLevelsBonesAndFrames) {
    auto mesh = LoadMesh(Fixture("vehicle.x"));
    ASSERT_TRUE(mesh->IsLoaded());
    EXPECT_EQ(mesh->GetType(), rtSkinnedMesh);
    // The four levels of detail are the frames named model0 to model3.
    for (int i = 0; i < 4; ++i) {
        ASSERT_NE(mesh->GetLevelFrame(i), nullptr);
        EXPECT_EQ(std::string(mesh->GetLevelFrame(i)->Name), "model" + std::to_string(i));
    }
    EXPECT_EQ(mesh->GetBones().size(), 9u);  // every named frame
    // Bone lookup ignores case but the bone keeps the spelling of the file. FindFrame, in
    // contrast, compares names exactly.
    SkinBone* turret = mesh->GetBone(String(u"TURRET"));
    ASSERT_NE(turret, nullptr);
    EXPECT_EQ(turret->name, String(u"turret"));
    EXPECT_EQ(turret->enabled, 0);
    EXPECT_EQ(mesh->GetBone(String(u"ghost")), nullptr);
    EXPECT_NE(mesh->FindFrame(String(u"track_left01")), nullptr);
    EXPECT_EQ(mesh->FindFrame(String(u"nothing")), nullptr);
    EXPECT_EQ(mesh->GetLargestBoneCount(), 2);
    auto* c = static_cast<SkinContainer*>(mesh->GetLevelFrame(0)->pMeshContainer);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->paletteSize, 2u);
    EXPECT_EQ(c->boneIndices.size(), 2u);
    // An index of -1 marks a bone that no frame provides, so a value of 0 or more means the record
    // was matched.
    EXPECT_GE(c->boneIndices[1], 0);
    EXPECT_EQ(c->MeshData.pMesh->GetNumBytesPerVertex(), 48u);  // normals and one texture set added
    EXPECT_EQ(c->materials.size(), 1u);
}

TEST(SkinnedMesh, FiftyFiveBonesGetAPaletteOfForty) {
    auto mesh = LoadMesh(Fixture("skinned55.x"));
    ASSERT_TRUE(mesh->IsLoaded());
    EXPECT_EQ(mesh->GetLargestBoneCount(), 55);
    auto* c = static_cast<SkinContainer*>(mesh->GetRoot()->pMeshContainer);
    ASSERT_NE(c, nullptr);
    // The palette stops at 40 entries, while offsets stay one per bone. With 55 bones the mesh no
    // longer fits in one palette and is split into three combinations, each drawn on its own.
    EXPECT_EQ(c->paletteSize, 40u);
    EXPECT_EQ(c->numCombinations, 3u);
    EXPECT_EQ(c->offsets.size(), 55u);
    for (Matrix4* m : c->boneMatrices) EXPECT_NE(m, nullptr);
    for (int32_t i : c->boneIndices) EXPECT_GE(i, 0);
}

TEST(SkinnedMesh, UpdateFramesTurnsTheFileAxesAndAppliesDrivenBones) {
    auto mesh = LoadMesh(Fixture("vehicle.x"));
    // Without a driven bone a frame uses the pose from the file, and the quarter turn comes from
    // UpdateFrames itself because the matrix passed in is the identity.
    mesh->UpdateFrames(Matrix4::Identity);
    const SkinFrame* left = mesh->FindFrame(String(u"track_left01"));
    // (0, 1, 0) turned a quarter about z.
    EXPECT_NEAR(left->combined.GetTranslation().x, -1.0f, 1e-6f);
    EXPECT_NEAR(left->combined.GetTranslation().y, 0.0f, 1e-6f);
    Matrix4 pose = Matrix4::Translation(0, 2, 0);
    // The driven matrix is added to the frame's own pose. File position 1 plus 2 gives 3 along y,
    // the quarter turn makes that -3 along x, and the matrix passed to the next update adds 5
    // along z.
    mesh->GetBone(String(u"track_left01"))->SetMatrix(pose);
    mesh->UpdateFrames(Matrix4::Translation(0, 0, 5));
    EXPECT_NEAR(left->combined.GetTranslation().x, -3.0f, 1e-5f);
    EXPECT_NEAR(left->combined.GetTranslation().z, 5.0f, 1e-5f);
    // The turret under the hull keeps its own pose.
    EXPECT_NEAR(mesh->FindFrame(String(u"turret"))->combined.GetTranslation().z, 6.0f, 1e-5f);
}

TEST(SkinnedMesh, LevelsFallBackDownwardsThenToTheRoot) {
    const std::string vehicle = Fixture("vehicle.x");
    // Renaming model2 and model3 leaves only levels 0 and 1, so a request for 2 or 3 falls back to
    // model1. The pose.x cases expect the frame Root even for level 0.
    struct Case {
        std::string data;
        int level;
        const char* want;
    } cases[] = {
        {Replace(Replace(vehicle, "model2", "lodtwo"), "model3", "lodthree"), 2, "model1"},
        {Replace(Replace(vehicle, "model2", "lodtwo"), "model3", "lodthree"), 3, "model1"},
        {vehicle, 3, "model3"},
        {Fixture("pose.x"), 0, "Root"},
        {Fixture("pose.x"), 3, "Root"},
    };
    RecordingEffect effect;
    EffectScope scope(&effect);
    // Every case gets a new mesh, so drawn starts empty and its first entry belongs to this case's
    // level.
    for (const auto& c : cases) {
        FrameRecorder mesh(nullptr, String(u"lod"));
        MemFile f;
        Fill(f, c.data, u"lod.x");
        mesh.Load(f);
        ASSERT_TRUE(mesh.IsLoaded());
        mesh.DrawLOD(0, 0, c.level);
        ASSERT_FALSE(mesh.drawn.empty());
        // Only the first entry is checked, since frames below the chosen one may be drawn after
        // it.
        EXPECT_EQ(mesh.drawn[0], c.want) << c.level;
    }
}

TEST(SkinnedMesh, LevelsOutsideTheTableAreRefused) {
    RecordingEffect effect;
    EffectScope scope(&effect);
    FrameRecorder mesh(nullptr, String(u"lod"));
    MemFile f;
    Fill(f, Fixture("vehicle.x"), u"lod.x");
    mesh.Load(f);
    // 4 and -1 are the nearest values outside the range 0 to 3. They must draw nothing at all, not
    // fall back to a lower level or to the root.
    mesh.DrawLOD(0, 0, 4);
    mesh.DrawLOD(0, 0, -1);
    EXPECT_TRUE(mesh.drawn.empty());
    // Only the presence of the message is checked. MainLog starts at gLogStart, which this test
    // does not move, so lines of earlier tests may be included.
    EXPECT_NE(restest::MainLog().find("Level 4 is not 0 to 3"), std::string::npos);
}

TEST(SkinnedMesh, EachCombinationDrawsWithItsOwnPalette) {
    RecordingEffect effect;
    EffectScope scope(&effect);
    auto mesh = LoadMesh(Fixture("skinned55.x"));
    mesh->DrawLOD(0, 0, 0);
    // One commit per combination, and each sends a full palette of 40 rotations.
    EXPECT_EQ(effect.commits, 3);
    EXPECT_EQ(effect.rotationsCount, 40);
    // This count is separate from the palette size: the effect is told 2 here although 40
    // rotations are sent.
    EXPECT_EQ(effect.boneCount, 2);
    // Bone i sits at x = i and its offset moves by -i: every palette entry
    // is the quarter turn alone, so each offset is zero whichever bones the
    // combination holds.
    ASSERT_EQ(effect.offsets.size(), 3u);
    // The sum of squares is near zero only if x, y and z all are, so one check covers the three.
    // The w component is not looked at.
    for (const auto& run : effect.offsets)
        for (const Vector4& o : run) EXPECT_NEAR(o.x * o.x + o.y * o.y + o.z * o.z, 0.0f, 1e-6f);
}

TEST(SkinnedMesh, TrackFramesSetTheTextureOffsetFlags) {
    // "%s" is a placeholder that Replace fills with the name of the surrounding frame. All three
    // vertices have weight 1 for that single bone, and its offset matrix is the identity.
    const std::string tri = " Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; SkinWeights { \"%s\"; 3; 0,1,2; 1,1,1; "
                            "1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1;; } }";
    std::string text = "xof 0303txt 0032\nFrame vehicle {\n";
    for (const char* name : {"track_left01", "track_right01", "turret"})
        text += std::string("Frame ") + name + " {" + Replace(tri, "%s", name) + " }\n";
    text += "}\n";
    RecordingEffect effect;
    EffectScope scope(&effect);
    auto mesh = LoadMesh(text);
    ASSERT_TRUE(mesh->IsLoaded());
    mesh->DrawLOD(0, 0, 0);
    // One entry per frame in file order: the left track gives index 0 with the flag on, the right
    // track 1 with the flag on, and the turret 1 with the flag off. The flag must be switched off
    // explicitly, or the turret would keep the one the right track set.
    EXPECT_EQ(effect.activeOffsets, (std::vector<int>{0, 1, 1}));
    EXPECT_EQ(effect.textureOffsets, (std::vector<bool>{true, true, false}));
}

TEST(SkinnedMesh, ShadowPassSkipsBlendedSubsets) {
    RecordingEffect effect;
    EffectScope scope(&effect);
    // Reports every material as alpha blended whatever it is given. A lambda without captures
    // turns into the plain function pointer the hook needs, and EffectScope clears it afterwards.
    CSkinnedMesh::sDescribeMaterial = [](const CMaterial*, SkinMaterialParams& p) {
        p.alphablend = 1;
        return true;
    };
    // The world's shadow mode as the effects read it: 2 while the shadow map is drawn.
    FXScene().shadowMode = 2;
    // The describe function above never reads the material, so the address of an int is enough to
    // be passed around as one. It is static because the lookup lambda cannot capture a local.
    static int material;  // any non-null material
    // Keeps the lookup function found at the start and puts it back on every way out of the test,
    // since the hook is static and other tests load meshes too.
    struct LookupScope {
        CMaterial* (*saved)(CResourceManager*, const String&) = CSkinnedMesh::sLookupMaterial;
        ~LookupScope() { CSkinnedMesh::sLookupMaterial = saved; }
    } lookup;
    CSkinnedMesh::sLookupMaterial = [](CResourceManager*, const String&) {
        return reinterpret_cast<CMaterial*>(&material);
    };
    auto mesh = LoadMesh(Fixture("vehicle.x"));
    mesh->DrawLOD(0, 0, 0);
    // Nothing may be committed in the shadow pass. The second draw, with the same mesh and mode 0,
    // gives one commit, which shows that the mode causes the skip and not the mesh or its
    // material.
    EXPECT_EQ(effect.commits, 0);
    FXScene().shadowMode = 0;
    mesh->DrawLOD(0, 0, 0);
    EXPECT_EQ(effect.commits, 1);
}

TEST(SkinnedMesh, CollectTexturesGivesTheIdsOfTheTexturesHeld) {
    // The diffuse map "stone" was not found and the error texture stands in;
    // the bump map is found; the specular map holds no texture.
    CTexture error(nullptr, String(u"!error!")), grain(nullptr, String(u"grain"));
    CMaterial material(String(u"crate"));
    material.mDiffuseMap = String(u"stone");
    material.mDiffuseTexture = &error;
    material.mBumpMap = String(u"grain");
    material.mBumpTexture = &grain;
    material.mSpecularMap = String(u"shine");
    // The lookup hook is a plain function pointer, so its lambda cannot capture the local material
    // and reaches it through this static.
    static CMaterial* sMaterial;
    sMaterial = &material;
    struct LookupScope {
        CMaterial* (*saved)(CResourceManager*, const String&) = CSkinnedMesh::sLookupMaterial;
        ~LookupScope() { CSkinnedMesh::sLookupMaterial = saved; }
    } lookup;
    CSkinnedMesh::sLookupMaterial = [](CResourceManager*, const String&) { return sMaterial; };
    // There is no drawing here, so the effect is null. The scope is used for its destructor, which
    // clears sDescribeMaterial.
    EffectScope scope(nullptr);
    CSkinnedMesh::sDescribeMaterial = &DescribeSkinMaterial;
    auto mesh = LoadMesh(Fixture("vehicle.x"));
    ASSERT_TRUE(mesh->IsLoaded());
    std::set<String> ids;
    mesh->CollectTextures(ids);
    // The ids come from the texture objects, not from the map names: "stone" is named but
    // "!error!" is held. "shine" adds nothing because no texture stands behind it.
    EXPECT_EQ(ids, (std::set<String>{String(u"!error!"), String(u"grain")}));
    mesh.reset();
}

TEST(SkinnedMesh, AFailedLoadKeepsNoMeshAndLaterCallsAreSafe) {
    // Three ways to fail: text without the file header, a real file cut after 700 bytes, and no
    // data at all.
    for (const std::string& data : {std::string("not a mesh at all"), Fixture("vehicle.x").substr(0, 700), std::string()}) {
        auto mesh = LoadMesh(data, u"broken.x");
        EXPECT_FALSE(mesh->IsLoaded());
        EXPECT_EQ(mesh->GetRoot(), nullptr);
        // With no root frame the update, the drawing, the search and the release all have nothing
        // to work on and must return quietly.
        mesh->UpdateFrames(Matrix4::Identity);
        mesh->DrawLOD(0, 0, 1);
        EXPECT_EQ(mesh->FindFrame(String(u"model0")), nullptr);
        mesh->ReleaseDeviceData();
    }
    EXPECT_NE(restest::MainLog().find("Load Mesh Hierarchy From X In Memory File - broken.x FAILED."), std::string::npos);
}

TEST(SkinnedMesh, AMissingBoneIsReportedAndNotInserted) {
    // Only the quoted name changes, which is the one in the bone record. The frame is declared
    // without quotes and stays turret, so the record names a bone that no frame provides.
    std::string text = Replace(Fixture("vehicle.x"), "\"turret\"", "\"ghost\"");
    RecordingEffect effect;
    EffectScope scope(&effect);
    auto mesh = LoadMesh(text, u"ghosts");
    ASSERT_TRUE(mesh->IsLoaded());
    // Looking up the missing name must not create a bone for it, either during the load or here.
    EXPECT_EQ(mesh->GetBone(String(u"ghost")), nullptr);
    auto* c = static_cast<SkinContainer*>(mesh->GetLevelFrame(0)->pMeshContainer);
    // The failed record keeps its place with -1 and a null matrix, so the other records do not
    // shift and index 1 still means the second bone.
    EXPECT_EQ(c->boneIndices[1], -1);
    EXPECT_EQ(c->boneMatrices[1], nullptr);
    mesh->DrawLOD(0, 0, 0);  // the missing bone is not followed
    EXPECT_EQ(effect.commits, 1);
    EXPECT_NE(restest::MainLog().find("Bone not found - ghost, model - ghosts"), std::string::npos);
}

TEST(SkinnedMesh, ManySiblingFramesDoNotExhaustTheStack) {
    // Siblings are walked in a loop: a long sibling list must not recurse
    // once per frame.
    std::string text = "xof 0303txt 0032\n";
    for (int i = 0; i < 300000; ++i) text += "Frame {}\n";
    // The named frame is the last sibling, so finding it means passing all 300000 unnamed ones.
    text += "Frame Last {}\n";
    auto mesh = LoadMesh(text, u"siblings");
    ASSERT_TRUE(mesh->IsLoaded());
    EXPECT_NE(mesh->FindFrame(String(u"Last")), nullptr);
    // The bone list was built over the same siblings, and the lowercase name finds "Last" because
    // bone lookup ignores case.
    EXPECT_NE(mesh->GetBone(String(u"last")), nullptr);
}

TEST(SkinnedMesh, SharedFrameNamesFindTheFirstDepthFirst) {
    // A frame's children come before its later siblings, as in the tree
    // walk; names match exactly (case kept).
    const std::string text =
        "xof 0303txt 0032\n"
        "Frame A { Frame B { Frame dup { Frame inner {} } } Frame dup {} }\n"
        "Frame dup {}\n";
    auto mesh = LoadMesh(text, u"shared");
    ASSERT_TRUE(mesh->IsLoaded());
    // Three frames are called dup. Depth first, the one inside B comes before the one that is a
    // direct child of A, and that one comes before the top-level one. Only the first has a child,
    // "inner", which tells it apart in the checks below.
    SkinFrame* dup = mesh->FindFrame(String(u"dup"));
    ASSERT_NE(dup, nullptr);
    // The mesh's own lookup and the library's tree search must agree on which of the equal names
    // wins.
    EXPECT_EQ(dup, GfxFrameFind(mesh->GetRoot(), "dup"));
    ASSERT_NE(dup->pFrameFirstChild, nullptr);
    EXPECT_STREQ(dup->pFrameFirstChild->Name, "inner");
    EXPECT_EQ(mesh->FindFrame(std::string_view("inner")), dup->pFrameFirstChild);
    EXPECT_EQ(mesh->FindFrame(String(u"DUP")), nullptr);
    EXPECT_EQ(mesh->FindFrame(String(u"")), nullptr);
}

TEST(SkinnedMesh, CreatorsAreInstalled) {
    // Registers the creators in the table that GetResourceCreator reads, so it has to run before
    // the lookups below.
    RegisterXMeshKinds();
    CResource* r = GetResourceCreator(rtSkinnedMesh)(nullptr, String(u"x"));
    EXPECT_EQ(r->GetType(), rtSkinnedMesh);
    EXPECT_FALSE(r->IsVolatile());
    // A creator returns a plain new object. No manager was given to own it, so the test deletes
    // it.
    delete r;
    r = GetResourceCreator(rtModel)(nullptr, String(u"y"));
    EXPECT_EQ(r->GetType(), rtModel);
    delete r;
}

// ---------------------------------------------------------------- pixels

class SkinnedPixels : public gfxtest::GfxTest {};

TEST_F(SkinnedPixels, TwoPosesOfATwoBoneQuad) {
    // The device hook is static and the device belongs to the fixture, so the hook is set only for
    // the load. Left in place it would point to a released device in later tests.
    CSkinnedMesh::sLoadDevice = device;
    auto mesh = LoadMesh(Fixture("pose.x"));
    CSkinnedMesh::sLoadDevice = nullptr;
    ASSERT_TRUE(mesh->IsLoaded());
    const GfxMatrix identity = gfxtest::Identity();
    // With view and projection as the identity, the frame matrices alone decide where the quad
    // lands on the screen.
    device->SetTransform(D3DTS_VIEW, &identity);
    device->SetTransform(D3DTS_PROJECTION, &identity);
    // Culling and the depth test are off, so the winding or the depth of the turned quad cannot
    // hide it.
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_ZENABLE, 0);
    // Both colour and alpha come straight from this constant, so covered pixels are red whatever
    // the lighting, material or texture.
    device->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFF0000);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);

    // Draws one complete picture from the current bone matrices. UpdateFrames must run before
    // DrawFrame, because drawing uses the combined matrices it computes. The scaling by 0.5 halves
    // the quad, so there is background left around it.
    auto draw = [&] {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        device->BeginScene();
        mesh->UpdateFrames(Matrix4::Scaling(0.5f, 0.5f, 0.5f));
        SkinFrame* root = mesh->GetRoot();
        mesh->DrawFrame(root);
        device->EndScene();
    };
    // The quarter turn stands the quad upright: arm_a below the centre,
    // arm_b above it.
    draw();
    const uint32_t red = 0xFFFF0000, black = 0xFF000000;
    EXPECT_TRUE(gfxtest::Near(BackPixel(32, 40), red)) << std::hex << BackPixel(32, 40);
    EXPECT_TRUE(gfxtest::Near(BackPixel(32, 24), red)) << std::hex << BackPixel(32, 24);
    EXPECT_TRUE(gfxtest::Near(BackPixel(32, 4), black));
    EXPECT_TRUE(gfxtest::Near(BackPixel(4, 32), black));

    // Second pose: arm_b moved 1.5 along the file's x, to the top edge.
    mesh->GetBone(String(u"arm_b"))->SetMatrix(Matrix4::Translation(1.5f, 0, 0));
    draw();
    EXPECT_TRUE(gfxtest::Near(BackPixel(32, 40), red));
    EXPECT_TRUE(gfxtest::Near(BackPixel(32, 24), black)) << std::hex << BackPixel(32, 24);
    EXPECT_TRUE(gfxtest::Near(BackPixel(32, 4), red)) << std::hex << BackPixel(32, 4);
    // Gives up the device data while the fixture's device still exists.
    mesh->ReleaseDeviceData();
}
