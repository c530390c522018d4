// .x reading: frames, meshes, materials and skin data from our fixtures in
// both forms; refusal of damaged input; meshes, hierarchies and the split of
// skinned meshes into bone combinations.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "platform/gfx/Frame.h"
#include "platform/gfx/SkinSplit.h"
#include "platform/gfx/XFile.h"
#include "platform/gfx/XFileMesh.h"

namespace {

// Opened in binary mode so the bytes reach the parser as stored, which the binary fixtures depend
// on. A fixture that can't be opened gives an empty string and no error here; the parse that
// follows then fails, since empty input is refused.
std::string Fixture(const char* name) {
    std::ifstream in(std::string(TEST_SOURCE_DIR) + "/tests/fixtures/x/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Hands over a pointer and an explicit length, so zero bytes inside a binary file don't cut the
// input short.
bool Parse(const std::string& text, XFileData& out, std::string& error) {
    return XFileParse(text.data(), text.size(), out, error);
}

// Searches depth first, a frame before its children, and returns the first exact match or null.
// The pointer refers into the parsed tree, so it is valid only while the XFileData lives.
const XFrameData* Find(const XFrameData& f, const std::string& name) {
    if (f.name == name) return &f;
    for (const auto& c : f.children)
        if (const XFrameData* r = Find(*c, name)) return r;
    return nullptr;
}

// Holds the expectations shared by the text and the binary fixture. A failed ASSERT here leaves
// only this helper, so the size checks guard the indexing below them while the calling test goes
// on.
void ExpectRigid(const XFileData& x) {
    ASSERT_EQ(x.frames.size(), 1u);
    const XFrameData& body = *x.frames[0];
    EXPECT_EQ(body.name, "body");
    ASSERT_EQ(body.children.size(), 1u);
    EXPECT_EQ(body.children[0]->name, "lid");
    EXPECT_EQ(body.children[0]->transform.m[14], 2.0f);  // translation row, as stored
    ASSERT_EQ(body.meshes.size(), 1u);
    const XMeshData& m = body.meshes[0];
    EXPECT_EQ(m.name, "crate");
    EXPECT_EQ(m.VertexCount(), 6u);
    // Positions are a flat run of floats, three to a vertex, so indices 0 and 2 are the x and z of
    // vertex 0.
    EXPECT_EQ(m.positions[0], 1.0f);
    EXPECT_EQ(m.positions[2], 3.0f);
    ASSERT_EQ(m.faces.size(), 4u);
    EXPECT_EQ(m.faces[2].size(), 4u);
    // Normals have their own count and their own faces: 9 floats are three normals, shared out
    // among the corners of four faces. That is why building a mesh later has to copy vertices.
    EXPECT_EQ(m.normals.size(), 9u);
    EXPECT_EQ(m.normalFaces.size(), 4u);
    // Two floats for each of the 6 vertices. Index 9 is 4 * 2 + 1, the v of vertex 4.
    EXPECT_EQ(m.texcoords.size(), 12u);
    EXPECT_EQ(m.texcoords[9], 0.5f);
    ASSERT_EQ(m.materials.size(), 3u);
    // Materials 0 and 2 name the same texture yet stay separate entries; merging them would shift
    // the ids in faceMaterials. A material without a texture has an empty name.
    EXPECT_EQ(m.materials[0].textureFile, "Crate_Wood.dds");
    EXPECT_EQ(m.materials[1].textureFile, "");
    EXPECT_EQ(m.materials[2].textureFile, "Crate_Wood.dds");
    EXPECT_EQ(m.materials[0].power, 8.0f);
    EXPECT_EQ(m.materials[1].diffuse[1], 0.0f);
    EXPECT_EQ(m.faceMaterials, (std::vector<uint32_t>{0, 1, 2, 0}));
    EXPECT_FALSE(m.hasSkin);
}

}  // namespace

TEST(XFile, TextAndBinaryFormsGiveTheSameModel) {
    for (const char* name : {"rigid.x", "rigid_bin.x"}) {
        // ExpectRigid reports failures at its own lines, which are the same for both fixtures; the
        // trace adds which file was being read.
        SCOPED_TRACE(name);
        XFileData x;
        std::string error;
        ASSERT_TRUE(Parse(Fixture(name), x, error)) << error;
        ExpectRigid(x);
    }
}

TEST(XFile, FrameAndBoneNamesComeThroughUnchanged) {
    XFileData x;
    std::string error;
    ASSERT_TRUE(Parse(Fixture("vehicle.x"), x, error)) << error;
    ASSERT_EQ(x.frames.size(), 1u);
    const XFrameData& root = *x.frames[0];
    for (const char* name : {"Scene_Root", "hull", "turret", "track_left01", "track_right01", "model0", "model1",
                             "model2", "model3"})
        EXPECT_NE(Find(root, name), nullptr) << name;
    // Every weighted vertex of this mesh follows a single bone, hence a maximum of 1 weight, and
    // the turret's share is listed by vertex number.
    const XFrameData* level = Find(root, "model2");
    ASSERT_EQ(level->meshes.size(), 1u);
    const XMeshData& m = level->meshes[0];
    EXPECT_EQ(m.name, "model2_mesh");
    EXPECT_TRUE(m.hasSkin);
    EXPECT_EQ(m.maxWeightsPerVertex, 1u);
    ASSERT_EQ(m.skin.size(), 2u);
    EXPECT_EQ(m.skin[0].boneName, "hull");
    EXPECT_EQ(m.skin[1].boneName, "turret");
    EXPECT_EQ(m.skin[1].vertices, (std::vector<uint32_t>{1, 3, 5, 7}));
    // Element 14 is 3 * 4 + 2, the z of the translation row.
    EXPECT_EQ(Find(root, "turret")->transform.m[14], 1.0f);
}

TEST(XFile, SkinWeightsWithOffsetMatrices) {
    XFileData x;
    std::string error;
    ASSERT_TRUE(Parse(Fixture("skinned55.x"), x, error)) << error;
    const XMeshData& m = x.frames[0]->meshes[0];
    ASSERT_EQ(m.skin.size(), 55u);
    EXPECT_EQ(m.skin[54].boneName, "bone54");
    // Element 12 is 3 * 4 + 0, the x of the translation row, so bone 54 can be told apart from its
    // neighbours by its offset alone.
    EXPECT_EQ(m.skin[54].offset.m[12], -54.0f);
    // An inner bone shares its vertices half and half with another bone, while the first vertex of
    // bone 0 belongs to it entirely.
    EXPECT_EQ(m.skin[10].weights, (std::vector<float>{0.5f, 0.5f, 0.5f, 0.5f}));
    EXPECT_EQ(m.skin[0].weights[0], 1.0f);
}

TEST(XFile, DamagedInputIsRefusedWithAReason) {
    const std::string good = Fixture("rigid.x");
    // A valid header of 16 characters: signature, version, form and float size, four characters
    // each. Cases built on it must fail because of what comes after it.
    const std::string head = "xof 0303txt 0032\n";
    std::string deep = head;
    // Two hundred frames, each opened inside the one before and none of them closed.
    for (int i = 0; i < 200; ++i) deep += "Frame f {\n";
    // Each input has one intended fault, named by its label. With 3 vertices the valid indices are
    // 0 to 2, so face index 7 and skin vertex 9 are both out of range; material id 5 points past a
    // list of one; the normals describe two faces where the mesh has one; and 1e999 is too large
    // for a float. A count of 4000000000 promises far more vertices than the few bytes behind it
    // can hold.
    struct Case {
        const char* what;
        std::string data;
    } cases[] = {
        {"empty", ""},
        {"no signature", "abc 0303txt 0032 Frame a {}"},
        {"compressed", "xof 0303tzip0032 ...."},
        {"odd float size", "xof 0303txt 0016 Frame a {}"},
        {"truncated", good.substr(0, good.size() / 2)},
        {"nothing inside", head + "Header { 1; 0; 1; }"},
        {"face index out of range", head + "Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,7;; }"},
        {"two-corner face", head + "Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 2;0,1;; }"},
        {"count beyond the data", head + "Mesh { 4000000000; 0;0;0;; }"},
        {"material id beyond the list", head + "Mesh { 3; 0;0;0;,1;0;0;,0;1;0;; 1; 3;0,1,2;; MeshMaterialList { 1; 1; 5;; } }"},
        {"skin vertex out of range", head + "Mesh { 3; 0;0;0;,1;0;0;,0;1;0;; 1; 3;0,1,2;; SkinWeights { \"b\"; 1; 9; 1.0; 1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1;; } }"},
        {"normals of another shape", head + "Mesh { 3; 0;0;0;,1;0;0;,0;1;0;; 1; 3;0,1,2;; MeshNormals { 1; 0;0;1;; 2; 3;0,0,0;,3;0,0,0;; } }"},
        {"bad number", head + "Mesh { 3; 0;0;1e999;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; }"},
        {"nested too deeply", deep},
        {"unterminated string", head + "Material m { 1;1;1;1;; 1; 0;0;0;; 0;0;0;; TextureFilename { \"abc } }"},
    };
    // The model and the error text are new for each case, so a reason left by an earlier case
    // can't satisfy the second check. EXPECT lets the remaining cases run after a failure.
    for (const auto& c : cases) {
        XFileData x;
        std::string error;
        EXPECT_FALSE(Parse(c.data, x, error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
    // Binary input that stops inside a list.
    std::string bin = Fixture("rigid_bin.x");
    // A cut at 17 leaves one byte after the 16-byte header, 40 stops a little further in, and the
    // last loses just the final three bytes, so nearly complete data must be refused as well.
    for (size_t cut : {size_t(17), size_t(40), bin.size() - 3}) {
        XFileData x;
        std::string error;
        EXPECT_FALSE(Parse(bin.substr(0, cut), x, error)) << cut;
    }
}

TEST(XFile, ReferencedMaterialsAndUnknownObjects) {
    // The material is declared at the top level and used by name inside the mesh. The animation
    // set and the duplication indices contribute nothing to the model, and the parser has to step
    // over them, nested braces included, to reach what follows.
    const std::string text =
        "xof 0303txt 0032\n"
        "Material Shared { 0.5;0.5;0.5;1;; 3; 0;0;0;; 0;0;0;; TextureFilename { \"shared.dds\"; } }\n"
        "AnimationSet walk { Animation { { body } AnimationKey { 0; 1; 0; 4; 1,0,0,0;;; } } }\n"
        "Mesh m { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;;\n"
        "  MeshMaterialList { 2; 1; 1;; { Shared } }\n"
        "  VertexDuplicationIndices { 3; 3; 0,1,2; }\n"
        "}\n";
    XFileData x;
    std::string error;
    ASSERT_TRUE(Parse(text, x, error)) << error;
    // A mesh that stands outside any frame is kept in the file's own list and not under frames.
    ASSERT_EQ(x.meshes.size(), 1u);
    const XMeshData& m = x.meshes[0];
    ASSERT_EQ(m.materials.size(), 2u);  // the count rules; a missing one is plain
    EXPECT_EQ(m.materials[0].textureFile, "shared.dds");
    EXPECT_EQ(m.materials[0].power, 3.0f);
    EXPECT_EQ(m.materials[1].textureFile, "");
    // The face uses id 1, the entry that was filled in. Without that filling the id would point
    // past the end of the list.
    EXPECT_EQ(m.faceMaterials, (std::vector<uint32_t>{1}));
}

// ---------------------------------------------------------------- meshes

TEST(XFileMesh, TriangulatesSortsByMaterialAndSplitsCornersWithOtherNormals) {
    XFileData x;
    std::string error;
    ASSERT_TRUE(Parse(Fixture("rigid.x"), x, error));
    GfxXMeshBuild b;
    // The result b receives the mesh, its materials and its adjacency together, and they are given
    // up together by b.Release() at the end.
    ASSERT_EQ(GfxBuildXMesh(x.frames[0]->meshes[0], D3DXMESH_MANAGED, nullptr, b), S_OK);
    GfxMesh* m = b.mesh;
    EXPECT_EQ(m->GetFVF(), uint32_t(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1));
    // Three triangles stay as they are and the quad becomes two, which makes 5 faces.
    EXPECT_EQ(m->GetNumFaces(), 5u);
    // Vertex 1 is used with three normals, 2 and 3 with two: four copies.
    EXPECT_EQ(m->GetNumVertices(), 10u);
    uint32_t count = 0;
    // The first call passes no table and only asks for the number of ranges; the second fills a
    // table of that size.
    m->GetAttributeTable(nullptr, &count);
    ASSERT_EQ(count, 3u);
    std::vector<GfxAttributeRange> table(count);
    m->GetAttributeTable(table.data(), &count);
    // Source faces have materials 0, 1, 2, 0. After sorting, faces 0 and 1 have material 0 (source
    // faces 0 and 3), face 2 has material 1, and faces 3 and 4 are the halves of the quad with
    // material 2.
    EXPECT_EQ(table[0].AttribId, 0u);
    EXPECT_EQ(table[0].FaceCount, 2u);
    EXPECT_EQ(table[1].FaceStart, 2u);
    EXPECT_EQ(table[2].AttribId, 2u);
    EXPECT_EQ(table[2].FaceCount, 2u);  // the quad
    // Every corner keeps its position and the normal its face named.
    const float* v = reinterpret_cast<const float*>(m->VertexData());
    // The stride is counted in floats: 3 for the position, 3 for the normal and 2 for the texture
    // coordinates, so the normal starts at p[3].
    const uint32_t stride = m->GetNumBytesPerVertex() / 4;
    for (uint32_t f = 0; f < m->GetNumFaces(); ++f)
        for (int c = 0; c < 3; ++c) {
            const float* p = v + m->IndexAt(f * 3 + c) * stride;
            const float len = std::sqrt(p[3] * p[3] + p[4] * p[4] + p[5] * p[5]);
            EXPECT_NEAR(len, 1.0f, 1e-6f);
        }
    // Vertex 0 is still the first one in the buffer, so the copies made for other normals haven't
    // displaced it.
    EXPECT_EQ(v[0], 1.0f);
    EXPECT_EQ(v[5], 1.0f);  // vertex 0 keeps normal (0, 0, 1)
    ASSERT_EQ(b.materials.size(), 3u);
    EXPECT_STREQ(b.materials[0].pTextureFilename, "Crate_Wood.dds");
    // The parsed material had an empty texture name; in the built record that becomes a null
    // pointer, which callers have to test for.
    EXPECT_EQ(b.materials[1].pTextureFilename, nullptr);
    // One neighbour entry for each edge: 5 faces * 3.
    EXPECT_EQ(b.adjacency.size(), 15u);
    // The pointer m was taken from b without a reference of its own, so it must not be used after
    // this.
    b.Release();
}

TEST(XFileMesh, WholeFileAsOneMeshMovedByItsFrames) {
    std::string text = Fixture("rigid.x");
    // Move the body frame by (10, 0, 0).
    const std::string from = "1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1;;";
    // Replaces the first identity matrix in the text, with 10 as element 12, the x translation. If
    // the fixture no longer contains that exact string, find gives npos and replace throws, so the
    // test can't pass on an unmoved frame.
    text.replace(text.find(from), from.size(), "1,0,0,0,0,1,0,0,0,0,1,0,10,0,0,1;;");
    GfxXBuffer *adjacency = nullptr, *materials = nullptr;
    uint32_t count = 0;
    GfxMesh* mesh = nullptr;
    ASSERT_EQ(GfxLoadMeshFromXInMemory(text.data(), uint32_t(text.size()), D3DXMESH_MANAGED, nullptr, &adjacency,
                                       &materials, nullptr, &count, &mesh),
              S_OK);
    EXPECT_EQ(count, 3u);
    // The buffer holds an array of count records. They are read before materials is released
    // below.
    auto* rec = static_cast<GfxXMaterial*>(materials->GetBufferPointer());
    EXPECT_STREQ(rec[0].pTextureFilename, "Crate_Wood.dds");
    EXPECT_EQ(rec[1].pTextureFilename, nullptr);
    EXPECT_STREQ(rec[2].pTextureFilename, "Crate_Wood.dds");
    const float* v = reinterpret_cast<const float*>(mesh->VertexData());
    // The frame's movement is worked into the vertices: x was 1 in the file and 1 + 10 = 11 here.
    EXPECT_EQ(v[0], 11.0f);
    // Twelve bytes a face: three 32-bit neighbour indices.
    EXPECT_EQ(adjacency->GetBufferSize(), mesh->GetNumFaces() * 12);
    mesh->Release();
    adjacency->Release();
    materials->Release();
    std::string bad = "xof 0303txt 0032 Frame a { Mesh { 1; 0;0;0;; 1; 3;0,0,9;; } }";
    // At this point mesh still holds the address released above, so the null check afterwards
    // shows that a failed load clears its output.
    EXPECT_EQ(GfxLoadMeshFromXInMemory(bad.data(), uint32_t(bad.size()), 0, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, &mesh),
              E_FAIL);
    EXPECT_EQ(mesh, nullptr);
}

// ---------------------------------------------------------------- hierarchy

namespace {

// Counts what it makes and frees; may be told to fail the n-th creation.
class CountingAlloc : public GfxAllocateHierarchy {
public:
    // The counter made includes failed attempts and is compared before it is raised, so failAt 0
    // fails the very first creation and -1 matches none. The counter live rises with each object
    // handed out and must be back at 0 after the tree is destroyed.
    int live = 0, made = 0, failAt = -1;
    // Makes the chosen container creation report S_OK while handing back null, a second way for an
    // allocator to fail. Frames ignore it and return an error.
    bool nullContainer = false;
    // Copies of the names, so they can be checked without going through the containers.
    std::vector<std::string> containerNames;

    // The output is cleared before the failure check, so a refused creation leaves null behind. A
    // frame without a name keeps a null Name.
    HRESULT CreateFrame(const char* name, GfxFrame** out) override {
        *out = nullptr;
        if (made++ == failAt) return E_OUTOFMEMORY;
        auto* f = new GfxFrame{};
        // The name is copied with strdup, so DestroyFrame has to use free for it and delete for
        // the frame.
        f->Name = name ? strdup(name) : nullptr;
        *out = f;
        ++live;
        return S_OK;
    }
    // Keeps the name, the mesh, the skin and the material count; the material records and the
    // adjacency are ignored because these tests don't look at them in the container.
    HRESULT CreateMeshContainer(const char* name, const GfxMeshData* data, const GfxXMaterial*, const void*,
                                uint32_t numMaterials, const uint32_t*, GfxSkinInfo* skin,
                                GfxMeshContainer** out) override {
        *out = nullptr;
        if (made++ == failAt) return nullContainer ? S_OK : E_OUTOFMEMORY;
        auto* c = new GfxMeshContainer{};
        c->Name = strdup(name ? name : "<no_name>");
        // This copies a raw mesh pointer. The AddRef that follows gives the container a reference
        // of its own, paired with the Release in DestroyMeshContainer.
        c->MeshData = *data;
        data->pMesh->AddRef();
        c->NumMaterials = numMaterials;
        c->pSkinInfo = skin;
        if (skin) skin->AddRef();
        containerNames.push_back(c->Name);
        *out = c;
        ++live;
        return S_OK;
    }
    // Frees this one frame and doesn't touch children or containers. Walking the tree is left to
    // GfxFrameDestroy.
    HRESULT DestroyFrame(GfxFrame* f) override {
        free(f->Name);
        delete f;
        --live;
        return S_OK;
    }
    // Gives back the two references taken at creation; a container of an unskinned mesh has no
    // skin to release.
    HRESULT DestroyMeshContainer(GfxMeshContainer* c) override {
        free(c->Name);
        c->MeshData.pMesh->Release();
        if (c->pSkinInfo) c->pSkinInfo->Release();
        delete c;
        --live;
        return S_OK;
    }
};

}  // namespace

TEST(XFileHierarchy, FramesContainersAndSkinFromTheVehicle) {
    const std::string data = Fixture("vehicle.x");
    CountingAlloc alloc;
    GfxFrame* root = nullptr;
    // Starts as a non-null pointer so that the check for null below proves the loader wrote to it.
    void* anim = &alloc;
    ASSERT_EQ(GfxLoadMeshHierarchyFromXInMemory(data.data(), uint32_t(data.size()), D3DXMESH_MANAGED, nullptr, &alloc,
                                                nullptr, &root, &anim),
              S_OK);
    EXPECT_EQ(anim, nullptr);
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->Name, "Scene_Root");
    GfxFrame* level = GfxFrameFind(root, "model1");
    ASSERT_NE(level, nullptr);
    ASSERT_NE(level->pMeshContainer, nullptr);
    EXPECT_STREQ(level->pMeshContainer->Name, "model1_mesh");
    GfxSkinInfo* skin = level->pMeshContainer->pSkinInfo;
    ASSERT_NE(skin, nullptr);
    EXPECT_EQ(skin->GetNumBones(), 2u);
    EXPECT_STREQ(skin->GetBoneName(1), "turret");
    uint32_t most = 0;
    skin->GetMaxVertexInfluences(&most);
    EXPECT_EQ(most, 1u);
    EXPECT_EQ(level->pMeshContainer->MeshData.pMesh->GetNumFaces(), 12u);
    EXPECT_EQ(GfxFrameFind(root, "Model1"), nullptr);  // exact names
    EXPECT_NE(GfxFrameFind(root, "track_right01"), nullptr);
    // One container for each of the four levels model0 to model3.
    EXPECT_EQ(alloc.containerNames.size(), 4u);
    // The tree must be destroyed through the allocator that made it; the live count then shows
    // that each frame and container came back once.
    GfxFrameDestroy(root, &alloc);
    EXPECT_EQ(alloc.live, 0);
}

TEST(XFileHierarchy, AllocatorFailureStopsTheLoadAndFreesEverything) {
    const std::string data = Fixture("vehicle.x");
    // The file needs at least 13 creations, nine frames and four containers, so each of these
    // positions is reached. The later ones fail with part of the tree already built.
    for (int failAt : {0, 3, 6, 10}) {
        for (bool nullContainer : {false, true}) {
            CountingAlloc alloc;
            alloc.failAt = failAt;
            alloc.nullContainer = nullContainer;
            // Any non-null value will do: the load must replace it with null when it fails.
            GfxFrame* root = reinterpret_cast<GfxFrame*>(&alloc);
            const HRESULT hr = GfxLoadMeshHierarchyFromXInMemory(data.data(), uint32_t(data.size()), 0, nullptr,
                                                                 &alloc, nullptr, &root, nullptr);
            EXPECT_TRUE(FAILED(hr)) << failAt;
            EXPECT_EQ(root, nullptr);
            // The caller got no root to destroy, so the loader itself has to return the partial
            // tree to the allocator.
            EXPECT_EQ(alloc.live, 0) << failAt;
        }
    }
}

TEST(XFileHierarchy, MeshesOutsideFramesGetAnUnnamedFrame) {
    const std::string text = "xof 0303txt 0032 Mesh loose { 3; 0;0;0;,1;0;0;,0;1;0;; 1; 3;0,1,2;; }";
    CountingAlloc alloc;
    GfxFrame* root = nullptr;
    ASSERT_EQ(GfxLoadMeshHierarchyFromXInMemory(text.data(), uint32_t(text.size()), 0, nullptr, &alloc, nullptr,
                                                &root, nullptr),
              S_OK);
    // The root was made up by the loader and has no name, while the container below it keeps the
    // name of the mesh.
    EXPECT_EQ(root->Name, nullptr);
    ASSERT_NE(root->pMeshContainer, nullptr);
    EXPECT_STREQ(root->pMeshContainer->Name, "loose");
    // With neither normals nor texture coordinates in the file, the vertex holds a position alone.
    EXPECT_EQ(root->pMeshContainer->MeshData.pMesh->GetFVF(), uint32_t(D3DFVF_XYZ));
    // The mesh lists no materials and still gets one.
    EXPECT_EQ(root->pMeshContainer->NumMaterials, 1u);
    GfxFrameDestroy(root, &alloc);
    EXPECT_EQ(alloc.live, 0);
}

// ---------------------------------------------------------------- skin split

namespace {

// The influences the source vertex of each corner had, against the
// influences the blended corner resolves to through its combination.
void ExpectWeightsKept(GfxSkinInfo* skin, GfxMesh* source, GfxMesh* blended, GfxXBuffer* combos,
                       uint32_t comboCount, uint32_t palette, GfxXBuffer* remap) {
    // For each source vertex, a map from bone to weight. Adding up instead of assigning merges a
    // bone that lists the same vertex twice.
    std::vector<std::map<uint32_t, float>> original(source->GetNumVertices());
    for (uint32_t b = 0; b < skin->GetNumBones(); ++b) {
        std::vector<uint32_t> v(skin->GetNumBoneInfluences(b));
        std::vector<float> w(v.size());
        skin->GetBoneInfluence(b, v.data(), w.data());
        for (size_t i = 0; i < v.size(); ++i) original[v[i]][b] += w[i];
    }
    auto* rec = static_cast<GfxBoneCombination*>(combos->GetBufferPointer());
    // The remap has one entry for each blended vertex, giving the source vertex it was copied
    // from. Vertices may be copied into several combinations, so the two meshes can't be compared
    // index by index.
    auto* source_of = static_cast<uint32_t*>(remap->GetBufferPointer());
    const uint8_t* data = blended->VertexData();
    const uint32_t stride = blended->GetNumBytesPerVertex();
    // 12 bytes of position, 12 for three float weights, 4 for the bone index bytes and 8 for the
    // texture coordinates make 36. The fixed offsets 12 and 24 below depend on this layout.
    ASSERT_EQ(stride, 36u);  // the strip has no normals
    for (uint32_t j = 0; j < comboCount; ++j) {
        std::set<uint32_t> used;
        // Slots a combination doesn't use hold UINT32_MAX.
        for (uint32_t i = 0; i < palette; ++i)
            if (rec[j].BoneId[i] != UINT32_MAX) used.insert(rec[j].BoneId[i]);
        EXPECT_LE(used.size(), size_t(palette));
        for (uint32_t f = rec[j].FaceStart; f < rec[j].FaceStart + rec[j].FaceCount; ++f) {
            // The attribute of a face is the number of its combination, which links a drawn range
            // to the bones it needs.
            EXPECT_EQ(blended->Attributes()[f], j);
            for (int c = 0; c < 3; ++c) {
                const uint32_t v = blended->IndexAt(f * 3 + c);
                // A combination's corners must stay within its declared vertex range, because a
                // draw call is given that range.
                ASSERT_GE(v, rec[j].VertexStart);
                ASSERT_LT(v, rec[j].VertexStart + rec[j].VertexCount);
                float weights[3];
                uint8_t idx[4];
                std::memcpy(weights, data + size_t(v) * stride + 12, 12);
                std::memcpy(idx, data + size_t(v) * stride + 24, 4);
                const float w4[4] = {weights[0], weights[1], weights[2], 0};
                std::map<uint32_t, float> got;
                // The vertex stores three weights, and the fourth is taken as zero here. That
                // suits the fixture, whose vertices have at most two influences.
                for (int k = 0; k < 4; ++k) {
                    const float w = k < 3 ? w4[k] : 0;
                    if (w > 0) {
                        ASSERT_LT(idx[k], palette);
                        // The index byte is a slot in this combination's palette, not a bone
                        // number. For example, weight 0.5 at slot 3 counts for bone 42 when
                        // BoneId[3] is 42.
                        got[rec[j].BoneId[idx[k]]] += w;
                    }
                }
                const auto& want = original[source_of[v]];
                // Equal sizes rule out an extra bone; the loop below then finds each wanted bone
                // with its weight.
                ASSERT_EQ(got.size(), want.size()) << "vertex " << v;
                for (const auto& [bone, w] : want) EXPECT_NEAR(got[bone], w, 1e-6f) << "bone " << bone;
                // Positions come from the source vertex.
                EXPECT_EQ(std::memcmp(data + size_t(v) * stride,
                                      source->VertexData() + size_t(source_of[v]) * source->GetNumBytesPerVertex(), 12),
                          0);
            }
        }
    }
}

}  // namespace

TEST(SkinSplit, FiftyFiveBonesSplitIntoCombinationsOfAtMostForty) {
    const std::string data = Fixture("skinned55.x");
    XFileData x;
    std::string error;
    ASSERT_TRUE(Parse(data, x, error));
    GfxXMeshBuild b;
    ASSERT_EQ(GfxBuildXMesh(x.frames[0]->meshes[0], D3DXMESH_MANAGED, nullptr, b), S_OK);
    ASSERT_NE(b.skin, nullptr);
    EXPECT_EQ(b.skin->GetNumBones(), 55u);
    uint32_t maxInfl = 0, comboCount = 0;
    GfxXBuffer *combos = nullptr, *remap = nullptr;
    GfxMesh* blended = nullptr;
    // A palette of 40 is smaller than the 55 bones, so the mesh can't be drawn in one go and has
    // to be split.
    ASSERT_EQ(b.skin->ConvertToIndexedBlendedMesh(b.mesh, D3DXMESHOPT_VERTEXCACHE | D3DXMESH_MANAGED, 40,
                                                  b.adjacency.data(), nullptr, nullptr, &remap, &maxInfl,
                                                  &comboCount, &combos, &blended),
              S_OK);
    EXPECT_EQ(maxInfl, 2u);
    // The first material's 50 segments need 51 bones: two runs; the second one.
    EXPECT_EQ(comboCount, 3u);
    EXPECT_EQ(blended->GetFVF(), uint32_t(D3DFVF_XYZB4 | D3DFVF_LASTBETA_UBYTE4 | D3DFVF_TEX1));
    EXPECT_EQ(blended->GetNumFaces(), b.mesh->GetNumFaces());
    ExpectWeightsKept(b.skin, b.mesh, blended, combos, comboCount, 40, remap);
    // A smaller palette gives more runs and still keeps every weight.
    GfxXBuffer *combos8 = nullptr, *remap8 = nullptr;
    GfxMesh* blended8 = nullptr;
    uint32_t count8 = 0;
    // Adjacency and the maximum influence count are passed as null this time; the conversion has
    // to work without them.
    ASSERT_EQ(b.skin->ConvertToIndexedBlendedMesh(b.mesh, 0, 8, nullptr, nullptr, nullptr, &remap8, nullptr, &count8,
                                                  &combos8, &blended8),
              S_OK);
    EXPECT_GT(count8, comboCount);
    ExpectWeightsKept(b.skin, b.mesh, blended8, combos8, count8, 8, remap8);
    // The list is typed by the common base because buffers and meshes are different classes.
    for (GfxUnknown* u : std::initializer_list<GfxUnknown*>{combos, remap, blended, combos8, remap8, blended8})
        u->Release();
    b.Release();
}

TEST(SkinSplit, KeepsTheFourStrongestInfluencesAndRefusesImpossiblePalettes) {
    // Five influences: the weakest goes, the rest are scaled to the old sum.
    auto kept = SkinKeptInfluences({{0, 0.1f}, {1, 0.3f}, {2, 0.2f}, {3, 0.25f}, {4, 0.15f}, {5, 0.0f}});
    // Bone 5 has no weight and bone 0 is the weakest. The others sum to 0.9 and are scaled back to
    // 1.0, so bone 1 goes from 0.3 to about 0.333. They come out strongest first: 1, 3, 2, 4.
    ASSERT_EQ(kept.size(), 4u);
    EXPECT_EQ(kept[0].bone, 1u);
    EXPECT_EQ(kept[3].bone, 4u);
    float sum = 0;
    for (auto& k : kept) sum += k.weight;
    EXPECT_NEAR(sum, 1.0f, 1e-6f);

    SkinSplitInput in;
    in.vertexCount = 3;
    in.indices = {0, 1, 2};
    in.faceAttributes = {0};
    // One triangle whose corners use bones 0, 1 and the pair 2 and 3. A triangle can't be divided
    // between palettes, so it needs 4 slots: 3 must be refused and 4 is just enough.
    in.influences = {{{0, 1}}, {{1, 1}}, {{2, 0.5f}, {3, 0.5f}}};
    in.paletteSize = 3;
    SkinSplitResult out;
    std::string error;
    EXPECT_FALSE(SkinSplit(in, out, error));
    EXPECT_FALSE(error.empty());
    in.paletteSize = 4;
    ASSERT_TRUE(SkinSplit(in, out, error)) << error;
    ASSERT_EQ(out.combinations.size(), 1u);
    EXPECT_EQ(out.combinations[0].bones.size(), 4u);
    // Index 5 lies outside the 3 vertices; the palette is still large enough, so the index is what
    // gets refused.
    in.indices = {0, 1, 5};
    EXPECT_FALSE(SkinSplit(in, out, error));
}
