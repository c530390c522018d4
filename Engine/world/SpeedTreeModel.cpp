/*
 * Turns a tree file into device buffers once and then draws many trees from them. Load has the kit
 * compute the tree, takes its textures and colours, and copies its geometry into buffers that the
 * trees of this model share. A tree object brings its own kit instance, which the draw methods ask
 * for the level and alpha to use, so the buffers need no change from tree to tree. BeginBranches
 * and BeginLeaves set up a run of draw calls. Both write the same colour parameters, and fronds
 * and leaves bind their own vertex buffers, so BeginBranches has to run again before further
 * branches.
 */
#include "Engine/world/SpeedTreeModel.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "Engine/core/Logger.h"
#include "Engine/graphics/D3dDevice.h"
#include "Engine/graphics/FXScene.h"
#include "Engine/graphics/Material.h"
#include "Engine/graphics/MeshBytes.h"
#include "Engine/graphics/ResourceManager.h"
#include "Engine/graphics/SpeedTreeEffect.h"
#include "Engine/graphics/Texture.h"
#include "Engine/world/TreeObject.h"
#include "platform/gfx/GfxDevice.h"
#include "platform/tree/TreeKit.h"

namespace {

std::atomic<int32_t> gLiveModels{0};

// The owner's device comes first, then the global wrapper's. The result is null when there is
// neither, and the builders then make no buffers.
GfxDevice* DeviceOf(CResourceManager* owner) {
    if (owner && owner->GetDevice())
        return owner->GetDevice();
    CD3dDevice* wrapper = CD3dDevice::Instance();
    return wrapper ? wrapper->GetDevice() : nullptr;
}

// The format must hold exactly one %S, which takes the kit's error text. Call this right after the
// kit call that failed, as the text is read only here.
void LogKit(const char16_t* format) {
    CLogger::Instance().Write(String(Format(format, CSpeedTreeRT::GetCurrentError())), kLogMain);
}

// Nulls the caller's pointer, so releasing it a second time does nothing.
void Release(GfxVertexBuffer*& b) {
    if (b)
        b->Release();
    b = nullptr;
}

void Release(GfxIndexBuffer*& b) {
    if (b)
        b->Release();
    b = nullptr;
}

// The kit's array has 13 floats: three each for diffuse, ambient, specular and emissive, then the
// power at index 12. Specular (c = 2) is read from m[6] to m[8]. There is no alpha among them, so
// it is set to 1. With a null array the record keeps its defaults.
void CopyColors(TreeColorRecord& record, const float* m) {
    if (!m)
        return;
    float* colours[4] = {record.diffuse, record.ambient, record.specular, record.emissive};
    for (int c = 0; c < 4; ++c) {
        std::copy(m + 3 * c, m + 3 * c + 3, colours[c]);
        colours[c][3] = 1.0f;
    }
    record.power = m[12];
}

// A plain byte copy, so both matrix types must hold their floats in the same order.
GfxMatrix ToGfx(const Matrix4& m) {
    GfxMatrix g;
    std::memcpy(g.m, m.Data(), sizeof g.m);
    return g;
}

// The object's world matrix into vertex shader constants 32 to 35.
void WorldToConstants(CD3dDevice* wrapper, const CTreeObject* tree) {
    if (wrapper && wrapper->GetDevice())
        wrapper->GetDevice()->SetVertexShaderConstantF(32, tree->GetWorldMatrix().Data(), 4);
}

// A null handle leaves the current technique alone, which DrawTree counts on when it has none to
// put back.
void SetTechnique(CSpeedTreeEffect* fx, GfxHandle technique) {
    if (fx && fx->GetEffect() && technique)
        gLastHResult = fx->GetEffect()->SetTechnique(technique);
}

// Values set while an effect pass is open reach the device only through CommitChanges, so this
// goes between setting a tree's parameters and its draw call.
void Commit(CSpeedTreeEffect* fx) {
    if (fx && fx->GetEffect())
        fx->GetEffect()->CommitChanges();
}

}  // namespace

CSpeedTreeModel::CSpeedTreeModel(CResourceManager* owner, const String& id)
    : CResource(owner, id), mTree(std::make_unique<CSpeedTreeRT>()) {
    mTree->SetWindStrength(5.0f, -1.0f, -1.0f);
    mTree->SetLocalMatrices(0, 4);
    ++gLiveModels;
}

CSpeedTreeModel::~CSpeedTreeModel() {
    Release(mBranchVB);
    Release(mBranchIB);
    Release(mFrondVB);
    Release(mFrondIB);
    for (GfxVertexBuffer*& b : mLeafVB)
        Release(b);
    // This model gives back one use of the material, and only the last use releases it. The test
    // for a count above zero keeps the count from going negative.
    if (mBranchMaterial && mBranchMaterial->mUseCount > 0 && --mBranchMaterial->mUseCount == 0)
        mBranchMaterial->Release();
    --gLiveModels;
}

CResource* CSpeedTreeModel::Create(CResourceManager* owner, const String& id) {
    return new (std::nothrow) CSpeedTreeModel(owner, id);
}

int32_t CSpeedTreeModel::LiveCount() { return gLiveModels.load(); }

void RegisterTreeKind() { SetResourceCreator(rtTree, CSpeedTreeModel::Create); }

String& CSpeedTreeModel::ClearText(String& text) {
    text.Clear();
    return text;
}

// Null stands both for a level out of range and for a level without a buffer, so callers need only
// one test.
GfxVertexBuffer* CSpeedTreeModel::GetLeafVertices(int level) const {
    return level >= 0 && level < int(mLeafVB.size()) ? mLeafVB[size_t(level)] : nullptr;
}

int32_t CSpeedTreeModel::GetLeafCount(int level) const {
    return level >= 0 && level < int(mLeafCounts.size()) ? mLeafCounts[size_t(level)] : 0;
}

void CSpeedTreeModel::Load(AFile& file) {
    // Cleared first, so that each early return below leaves the model not loaded.
    mLoaded = false;
    MemFile mem;
    if (!ReadIntoMemory(file, mem)) {
        LOG_ERROR(kLogMain, String(Format(u"Cannot read tree file \"%s\"\n", mId.c_str())));
        return;
    }
    CSpeedTreeRT::SetTextureFlip(true);
    if (!mTree->LoadTree(mem.GetData(), mem.GetSize())) {
        LogKit(u"SpeedTreeRT Error: %S\n");
        return;
    }
    mTree->SetBranchLightingMethod(0);
    mTree->SetLeafLightingMethod(0);
    mTree->SetFrondLightingMethod(0);
    mTree->SetBranchWindMethod(0);
    mTree->SetLeafWindMethod(0);
    mTree->SetFrondWindMethod(0);
    mTree->SetNumLeafRockingGroups(2);
    float size = 0.0f, variance = 0.0f;
    mTree->GetTreeSize(size, variance);
    // Scaled before Compute, so that the geometry and the bounding box come out in metres: a size
    // of 30 feet becomes 9.144. The variance is a length as well and is scaled alike.
    mTree->SetTreeSize(size * kFeetToMetres, variance * kFeetToMetres);
    if (!mTree->Compute(nullptr, mTree->GetSeed(), true)) {
        LogKit(u"\nFatal Error, cannot compute tree [%S]\n\n");
        return;
    }
    float box[6];
    mTree->GetBoundingBox(box);
    mBox = Box3(Vector3(box[0], box[1], box[2]), Vector3(box[3], box[4], box[5]));
    mTree->SetLeafRockingState(true);
    CSpeedTreeRT::SetDropToBillboard(true);
    mTree->SetLodLimits(100.0f, 400.0f);

    TreeTextures textures;
    mTree->GetTextures(textures);
    // Without an owner the global manager serves. With neither, the branch material and leaf
    // texture stay null, and the Begin methods pass null textures to the effect.
    CResourceManager* rm = mOwner ? mOwner : CResourceManager::Instance();
    if (rm)
        mBranchMaterial = rm->GetMaterial(String(textures.branch));
    CopyColors(mColors[0], mTree->GetBranchMaterial());
    CopyColors(mColors[1], mTree->GetLeafMaterial());
    CopyColors(mColors[2], mTree->GetFrondMaterial());
    if (rm) {
        CResource* leaf = nullptr;
        rm->GetResource(rtTexture, String(textures.leaf), &leaf);
        mLeafTexture = static_cast<CTexture*>(leaf);
    }
    // Buffers that cannot be made do not fail the load: their pointers stay null and the draw
    // methods skip that part.
    BuildGeometry();
    mLoaded = true;
}

// BuildStrips asks for its vertices without naming a level, so the kit has to stand at full detail
// (1.0) before it runs.
void CSpeedTreeModel::BuildGeometry() {
    mTree->SetLodLevel(1.0f);
    BuildStrips(false);
    BuildStrips(true);
    BuildLeaves();
}

// Makes one vertex buffer and one index buffer for the branches or the fronds. Only the strip of
// level 0 is uploaded. For the other levels just the strip length is kept, and drawing takes that
// many indices from the start of the same buffer.
void CSpeedTreeModel::BuildStrips(bool fronds) {
    GfxDevice* device = DeviceOf(mOwner);
    const uint32_t part = fronds ? kTreeFronds : kTreeBranches;
    TreeGeometry g;
    mTree->GetGeometry(g, kTreeAllParts);
    const TreeStripGeometry& s = fronds ? g.fronds : g.branches;
    // Returning here leaves the buffers null and the list of strip lengths empty, which the draw
    // methods test for.
    if (s.vertexCount < 2 || !device)
        return;
    std::vector<Vertex> vertices(size_t(s.vertexCount));
    for (int32_t i = 0; i < s.vertexCount; ++i) {
        Vertex& v = vertices[size_t(i)];
        std::copy(s.positions + 3 * i, s.positions + 3 * i + 3, v.position);
        std::copy(s.normals + 3 * i, s.normals + 3 * i + 3, v.normal);
        std::copy(s.texCoords + 2 * i, s.texCoords + 2 * i + 2, v.uv);
        // The division is done in integers before the cast, so the result is a whole matrix
        // number: a wind byte of 12 gives 3.0.
        v.windMatrix = float(s.windBytes[i] / 4);
        v.windWeight = s.windWeights[i];
        // The vertex layout is fixed, so zeros fill these two floats when the kit has no shadow
        // coordinates.
        v.extra[0] = s.shadowCoords ? s.shadowCoords[2 * i] : 0.0f;
        v.extra[1] = s.shadowCoords ? s.shadowCoords[2 * i + 1] : 0.0f;
    }
    GfxVertexBuffer* vb = MakeFilledVertexBuffer(device, vertices.data(), uint32_t(vertices.size()) * kVertexBytes, kFVF);
    std::vector<int32_t>& lengths = fronds ? mFrondStrips : mBranchStrips;
    lengths.clear();
    const int32_t levels = fronds ? mTree->GetNumFrondLodLevels() : mTree->GetNumBranchLodLevels();
    for (int32_t i = 0; i < levels; ++i) {
        TreeGeometry level;
        mTree->GetGeometry(level, part, fronds ? -1 : i, fronds ? i : -1);
        const TreeStripGeometry& ls = fronds ? level.fronds : level.branches;
        // A level without a strip is kept as 0, so that the list index stays equal to the level
        // number.
        lengths.push_back(ls.stripCount > 0 ? ls.stripLengths[0] : 0);
    }
    TreeGeometry finest;
    mTree->GetGeometry(finest, part, 0, 0);
    const TreeStripGeometry& fs = fronds ? finest.fronds : finest.branches;
    GfxIndexBuffer* ib = nullptr;
    // Indices are 16 bits wide, hence the factor of two: a strip of 500 indices takes 1000 bytes.
    if (fs.stripCount > 0 && fs.stripLengths[0] > 0)
        ib = MakeFilledIndexBuffer(device, fs.strips[0], uint32_t(fs.stripLengths[0]) * 2);
    (fronds ? mFrondVB : mBranchVB) = vb;
    (fronds ? mFrondIB : mBranchIB) = ib;
    (fronds ? mFrondVertexCount : mBranchVertexCount) = vb ? s.vertexCount : 0;
}

// Each leaf becomes two triangles, six vertices that all lie at the leaf's centre. Only the u v
// and the leaf vector index tell its corners apart.
void CSpeedTreeModel::BuildLeaves() {
    GfxDevice* device = DeviceOf(mOwner);
    const float* adjust = mTree->GetLeafLodSizeAdjustments();
    static const int kCorner[6] = {0, 1, 2, 0, 2, 3};
    for (int32_t level = 0; level < mTree->GetNumLeafLodLevels(); ++level) {
        TreeGeometry g;
        mTree->GetGeometry(g, kTreeLeaves, -1, -1, level);
        const TreeLeafLayer& l = g.leaves[0];
        GfxVertexBuffer* vb = nullptr;
        if (device && l.valid && l.leafCount > 0) {
            std::vector<Vertex> vertices(size_t(l.leafCount) * 6);
            for (int32_t leaf = 0; leaf < l.leafCount; ++leaf)
                for (int k = 0; k < 6; ++k) {
                    const int corner = kCorner[k];
                    Vertex& v = vertices[size_t(leaf) * 6 + size_t(k)];
                    std::copy(l.centres + 3 * leaf, l.centres + 3 * leaf + 3, v.position);
                    std::copy(l.normals + 3 * leaf, l.normals + 3 * leaf + 3, v.normal);
                    v.uv[0] = l.texCoords[8 * leaf + 2 * corner];
                    v.uv[1] = l.texCoords[8 * leaf + 2 * corner + 1];
                    v.windMatrix = float(l.windBytes[leaf] / 4);
                    v.windWeight = l.windWeights[leaf];
                    // Cluster 2 and corner 3 give 4 x 2 + 4 + 3 = 15. Cluster 0 starts at 4, which
                    // leaves vectors 0 to 3 out of the leaves' use.
                    v.extra[0] = float(4 * l.clusters[leaf] + 4 + corner);
                    v.extra[1] = adjust ? adjust[level] : 1.0f;
                }
            vb = MakeFilledVertexBuffer(device, vertices.data(), uint32_t(vertices.size()) * kVertexBytes, kFVF);
        }
        // Pushed even when null, with a count of 0, so that the index into both lists stays the
        // level number.
        mLeafVB.push_back(vb);
        mLeafCounts.push_back(vb ? l.leafCount : 0);
    }
}

// SetInstance hands the instance over to the tree object, which frees the one it held before. When
// the kit makes none, the tree keeps its old one.
HRESULT CSpeedTreeModel::MakeInstance(CTreeObject* tree) {
    if (!tree)
        return E_INVALIDARG;
    CSpeedTreeRT* instance = mTree->MakeInstance();
    if (!instance) {
        LogKit(u"SpeedTreeRT Error: %S\n");
        return E_FAIL;
    }
    tree->SetInstance(instance);
    return S_OK;
}

// Each matrix leans by two angles, a = A sin u and b = A cos u, so the lean runs round a circle. A
// is 35 x 0.3 = 10.5 degrees, about 0.183 in radians. The first and last speeds in k are equal, so
// matrices 0 and 3 move alike.
void CSpeedTreeModel::UpdateWind(float time) {
    const float s = 0.3f;
    const float dt = time - mWindTime;
    mWindTime = time;
    static const float k[4] = {0.15f, 0.25f, 0.19f, 0.15f};
    const float amplitude = 35.0f * s / 57.29578f;
    CSpeedTreeEffect* fx = GetFX<CSpeedTreeEffect>();
    for (int j = 0; j < 4; ++j) {
        // The factor old strength / new strength keeps the angle u from jumping when the strength
        // changes: a phase of 4 at 0.6 becomes 8 at 0.3, and strength times phase is 2.4 both
        // times. At equal strengths the factor is 1 and the phase just sums up time.
        mWindPhase[j] = (mWindPhase[j] + dt) * (mWindStrength / s);
        const float u = 20.0f * s * k[j] * mWindPhase[j];
        const float a = amplitude * std::sin(u), b = amplitude * std::cos(u);
        // The product of a rotation about y by b and one about x by a, without translation.
        const Matrix4 m(std::cos(b), std::sin(a) * std::sin(b), std::sin(b) * std::cos(a), 0.0f,  //
                        0.0f, std::cos(a), -std::sin(a), 0.0f,                                    //
                        -std::sin(b), std::sin(a) * std::cos(b), std::cos(a) * std::cos(b), 0.0f,  //
                        0.0f, 0.0f, 0.0f, 1.0f);
        mWind[j] = ToGfx(m);
        if (fx)
            fx->SetWindMatrix(j, mWind[j]);
    }
    mWindStrength = s;
}

// Binds the branch buffers once for a run of DrawBranches calls, which bind none themselves.
// UpdateWind also puts the wind matrices into the effect here.
void CSpeedTreeModel::BeginBranches(bool shadow) {
    CSpeedTreeRT::SetTime(0.0f);
    UpdateWind(0.0f);
    CSpeedTreeEffect* fx = GetFX<CSpeedTreeEffect>();
    if (fx) {
        const float diffuse[4] = {mColors[0].diffuse[0], mColors[0].diffuse[1], mColors[0].diffuse[2], 1.0f};
        const float ambient[4] = {mColors[0].ambient[0], mColors[0].ambient[1], mColors[0].ambient[2], 1.0f};
        fx->SetBranchDiffuse(diffuse);
        fx->SetBranchAmbient(ambient);
        fx->SetMaterialTexture(mBranchMaterial ? mBranchMaterial->mDiffuseTexture : nullptr);
    }
    CD3dDevice* wrapper = CD3dDevice::Instance();
    if (wrapper && mBranchVB) {
        wrapper->SetFVF(kFVF, true);
        wrapper->SetStreamSource(0, mBranchVB, 0, kVertexBytes, true);
        wrapper->SetIndices(mBranchIB, true);
    }
    if (fx)
        SetTechnique(fx, shadow ? fx->mh_Tech_Branch_Shadow : fx->mh_Tech_Branch);
}

void CSpeedTreeModel::DrawBranches(CTreeObject* tree) {
    if (!tree || !tree->GetInstance() || !mBranchVB || !mBranchIB)
        return;
    TreeGeometry g;
    tree->GetInstance()->GetGeometry(g, kTreeBranches);
    const int32_t level = g.branches.level;
    // Written as a negated comparison so that a NaN alpha is turned away too. The level is checked
    // because it indexes the list, which is empty when no strips were built.
    if (!(g.branches.alpha > 0.0f) || level < 0 || level >= int32_t(mBranchStrips.size()))
        return;
    const int32_t length = mBranchStrips[size_t(level)];
    if (length < 3)  // fewer than one triangle
        return;
    CD3dDevice* wrapper = CD3dDevice::Instance();
    if (!wrapper)
        return;
    WorldToConstants(wrapper, tree);
    // A strip of n indices makes n - 2 triangles, so 50 indices give 48. The vertex range is the
    // whole buffer, as all levels use the same vertices.
    wrapper->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, 0, 0, uint32_t(mBranchVertexCount), 0, uint32_t(length - 2));
}

// Unlike DrawBranches, this binds its buffers for each tree and passes the world matrix through
// the effect. It sets no technique, so the caller's current one applies.
void CSpeedTreeModel::DrawFronds(CTreeObject* tree) {
    if (!tree || !tree->GetInstance() || !mFrondVB || !mFrondIB)
        return;
    TreeGeometry g;
    tree->GetInstance()->GetGeometry(g, kTreeFronds);
    const int32_t level = g.fronds.level;
    if (!(g.fronds.alpha > 0.0f) || level < 0 || level >= int32_t(mFrondStrips.size()))
        return;
    const int32_t length = mFrondStrips[size_t(level)];
    if (length < 3)
        return;
    CD3dDevice* wrapper = CD3dDevice::Instance();
    if (!wrapper)
        return;
    CSpeedTreeEffect* fx = GetFX<CSpeedTreeEffect>();
    if (fx) {
        fx->SetWorld(ToGfx(tree->GetWorldMatrix()));
        fx->SetAlphaRef(g.fronds.alpha / 255.0f);
        Commit(fx);
    }
    wrapper->SetFVF(kFVF, true);
    wrapper->SetStreamSource(0, mFrondVB, 0, kVertexBytes, true);
    wrapper->SetIndices(mFrondIB, true);
    wrapper->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, 0, 0, uint32_t(mFrondVertexCount), 0, uint32_t(length - 2));
}

// Binds no vertex buffer, because the level, and with it the buffer, can differ from tree to tree.
// DrawLeaves does that.
void CSpeedTreeModel::BeginLeaves(bool shadow) {
    CSpeedTreeEffect* fx = GetFX<CSpeedTreeEffect>();
    if (!fx)
        return;
    SetTechnique(fx, shadow ? fx->mh_Tech_Leaves_Shadow : fx->mh_Tech_Leaves);
    const float diffuse[4] = {mColors[1].diffuse[0], mColors[1].diffuse[1], mColors[1].diffuse[2], 1.0f};
    const float ambient[4] = {mColors[1].ambient[0], mColors[1].ambient[1], mColors[1].ambient[2], 1.0f};
    fx->SetBranchDiffuse(diffuse);
    fx->SetBranchAmbient(ambient);
    fx->SetLeafTexture(mLeafTexture);
    fx->SetMaterialTexture(nullptr);
    fx->SetShadowTexture(nullptr);
    fx->SetSelfShadowTexture(FXScene().rendererShadowTexture);
}

void CSpeedTreeModel::DrawLeaves(CTreeObject* tree) {
    if (!tree || !tree->GetInstance())
        return;
    CSpeedTreeRT* instance = tree->GetInstance();
    TreeGeometry g;
    instance->GetGeometry(g, kTreeLeaves, -1, -1, 0);
    instance->GetGeometry(g, kTreeLeaves);
    // The kit can give two layers at once, each with its own level and alpha. A layer that fails
    // this test is skipped without stopping the other.
    auto drawable = [this](const TreeLeafLayer& l) {
        return l.valid && l.level >= 0 && l.level < GetLeafLodCount() && l.leafCount > 0 && GetLeafVertices(l.level);
    };
    if (!drawable(g.leaves[0]) && !drawable(g.leaves[1]))
        return;
    CD3dDevice* wrapper = CD3dDevice::Instance();
    CSpeedTreeEffect* fx = GetFX<CSpeedTreeEffect>();
    if (!wrapper)
        return;
    if (fx) {
        uint32_t count = 0;
        const float* table = instance->GetLeafBillboardTable(count);
        // The count is in floats, four to a vector: 192 floats are 48 vectors. The second bound
        // keeps the index inside the effect's table. The table belongs to this tree's instance, so
        // it is uploaded again for each tree.
        for (uint32_t i = 0; i < count / 4 && i < uint32_t(CSpeedTreeEffect::kLeafVectors); ++i)
            fx->SetLeafVector(int32_t(i), table + 4 * i);
        fx->CommitLeafTable();
        Commit(fx);
    }
    for (const TreeLeafLayer& l : g.leaves) {
        if (!drawable(l))
            continue;
        wrapper->SetFVF(kFVF, true);
        wrapper->SetStreamSource(0, GetLeafVertices(l.level), 0, kVertexBytes, true);
        // The alpha reference is set on two scales: 84 goes to the render state as 84 and to the
        // effect as about 0.329. The clamp comes before the cast because converting a negative
        // float to an unsigned integer is undefined.
        wrapper->SetRenderState(D3DRS_ALPHAREF, uint32_t(std::clamp(l.alpha, 0.0f, 255.0f)));
        if (fx) {
            fx->SetAlphaRef(l.alpha / 255.0f);
            Commit(fx);
        }
        WorldToConstants(wrapper, tree);
        // Two triangles a leaf, as BuildLeaves laid them out: 100 leaves are 600 vertices and 200
        // triangles.
        wrapper->DrawPrimitive(D3DPT_TRIANGLELIST, 0, uint32_t(GetLeafCount(l.level)) * 2);
    }
}

// The kit's corners are relative to the tree. Only the position is added to them, not the world
// matrix, so the tilt of a falling tree does not show in its billboard.
void CSpeedTreeModel::DrawBillboard(const CCamera*, CTreeObject* tree) {
    if (!tree || !tree->GetInstance())
        return;
    TreeGeometry g;
    tree->GetInstance()->GetGeometry(g, kTreeBillboards);
    if (!g.billboard.visible)
        return;
    CD3dDevice* wrapper = CD3dDevice::Instance();
    if (!wrapper)
        return;
    struct BillboardVertex {
        float position[3];
        uint32_t colour;
        float uv[2];
    };
    static_assert(sizeof(BillboardVertex) == kBillboardVertexBytes, "billboard vertices are 24 bytes");
    const Vector3& at = tree->GetPosition();
    // A kit alpha of 84 becomes 256 - 84 = 172. It goes into the top byte of the colour, above
    // white.
    const uint32_t alpha = uint32_t(256 - int32_t(g.billboard.alpha)) & 0xFFu;
    const uint32_t colour = (alpha << 24) | 0x00FFFFFFu;
    static const int kCorner[6] = {0, 1, 2, 0, 2, 3};
    BillboardVertex v[6];
    for (int k = 0; k < 6; ++k) {
        const int c = kCorner[k];
        v[k] = {{g.billboard.corners[3 * c] + at.x, g.billboard.corners[3 * c + 1] + at.y,
                 g.billboard.corners[3 * c + 2] + at.z},
                colour,
                {g.billboard.texCoords[2 * c], g.billboard.texCoords[2 * c + 1]}};
    }
    wrapper->AppendVertices(v, int32_t(sizeof v));
}

void CSpeedTreeModel::DrawTree(CTreeObject* tree) {
    // Branch and leaf steps alike, under the technique the caller chose.
    CSpeedTreeEffect* fx = GetFX<CSpeedTreeEffect>();
    // Read before BeginBranches and BeginLeaves, since each sets a technique of its own, and put
    // back after each of them.
    const GfxHandle technique = fx && fx->GetEffect() ? fx->GetEffect()->GetCurrentTechnique() : nullptr;
    BeginBranches(false);
    SetTechnique(fx, technique);
    DrawBranches(tree);
    BeginLeaves(false);
    SetTechnique(fx, technique);
    DrawLeaves(tree);
}
