/*
 * Loads a frame hierarchy from an X file in memory, poses it and draws its skinned meshes. The
 * loader builds frames and containers through CAllocateHierarchy, which calls back into the mesh
 * to convert each skinned container. Load then records the bones and name maps, which hold
 * pointers into the hierarchy and so are dropped with it in ReleaseDeviceData. To draw, DrawLOD
 * first runs UpdateFrames, which fills the combined matrix of the frames; DrawMeshContainer builds
 * its palettes from those matrices and draws through sEffect, or blends on the CPU when there is
 * no effect.
 */
#include "Engine/graphics/SkinnedMesh.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "Engine/core/Logger.h"
#include "Engine/graphics/D3dDevice.h"
#include "Engine/graphics/FXScene.h"
#include "Engine/graphics/ResourceManager.h"
#include "Engine/math/MathFuncs.h"

namespace {

constexpr int32_t kMainLog = 0x0B;

// Copies raw floats, so GfxMatrix and Matrix4 must keep the same element order; SetupBones relies
// on the same match when it casts a frame's matrix.
Matrix4 FromGfx(const GfxMatrix& m) {
    Matrix4 r;
    std::memcpy(r.Data(), m.m, sizeof m.m);
    return r;
}

// The copy comes from malloc, so DestroyFrame and DestroyMeshContainer give it back with free, not
// delete. A null name becomes an empty string, which leaves null to mean that memory ran out.
char* DupName(const char* name) {
    const char* text = name ? name : "";
    const size_t n = std::strlen(text) + 1;
    char* copy = static_cast<char*>(std::malloc(n));
    if (copy) std::memcpy(copy, text, n);
    return copy;
}

String LowerName(const char* name) { return String(name ? name : "").Lower(); }

void SetState(uint32_t state, uint32_t value, bool force) {
    if (CD3dDevice* d = CD3dDevice::Instance()) {
        d->SetRenderState(state, value, force);
        return;
    }
    if (CResourceManager* m = CResourceManager::Instance())
        if (GfxDevice* g = m->GetDevice()) g->SetRenderState(state, value);
}

// The release hook runs only when dropUse reports 0 uses left; without a dropUse hook the material
// is left alone.
void DropMaterial(CMaterial* m) {
    const MaterialHooks& hooks = CResourceManager::sMaterialHooks;
    if (!m || !hooks.dropUse) return;
    if (hooks.dropUse(m) == 0 && hooks.release) hooks.release(m);
}

}  // namespace

ASkinEffect* CSkinnedMesh::sEffect = nullptr;
GfxDevice* CSkinnedMesh::sLoadDevice = nullptr;
bool (*CSkinnedMesh::sDescribeMaterial)(const CMaterial*, SkinMaterialParams&) = nullptr;
CMaterial* (*CSkinnedMesh::sLookupMaterial)(CResourceManager*, const String&) =
    [](CResourceManager* owner, const String& name) -> CMaterial* { return owner ? owner->GetMaterial(name) : nullptr; };

// ---------------------------------------------------------------- bone record

void SkinBone::SetMatrix(const Matrix4& m) {
    // Splits m into a rotation part and a translation, which UpdateFrame puts together again. Any
    // kept channel values are forgotten here, so KeepChannels has to come after SetMatrix, not
    // before it.
    rotationMatrix = m;
    QuaternionRotationMatrix(&rotation, &rotationMatrix);
    translation = m.GetTranslation();
    rotationMatrix.SetTranslation(Vector3());
    enabled = 1;
    mHoldsChannels = false;
}

// True only if KeepChannels ran since the last SetMatrix, the bone is enabled and all six values
// match exactly. A NaN equals nothing, so a NaN channel makes this false.
bool SkinBone::HoldsChannels(const float (&values)[6]) const {
    if (!mHoldsChannels || !enabled) return false;
    for (int i = 0; i < 6; ++i)
        if (!(mChannels[i] == values[i])) return false;
    return true;
}

void SkinBone::KeepChannels(const float (&values)[6]) {
    std::copy(std::begin(values), std::end(values), std::begin(mChannels));
    mHoldsChannels = true;
}

// ---------------------------------------------------------------- allocator

HRESULT CAllocateHierarchy::CreateFrame(const char* name, GfxFrame** newFrame) {
    *newFrame = nullptr;
    auto* f = new (std::nothrow) SkinFrame();
    if (!f) return E_OUTOFMEMORY;
    f->Name = DupName(name);
    if (!f->Name) {
        delete f;
        return E_OUTOFMEMORY;
    }
    f->TransformationMatrix = kGfxIdentityMatrix;
    f->pMeshContainer = nullptr;
    f->pFrameSibling = nullptr;
    f->pFrameFirstChild = nullptr;
    *newFrame = f;
    return S_OK;
}

HRESULT CAllocateHierarchy::CreateMeshContainer(const char* name, const GfxMeshData* meshData,
                                                const GfxXMaterial* materials, const void*, uint32_t numMaterials,
                                                const uint32_t* adjacency, GfxSkinInfo* skinInfo,
                                                GfxMeshContainer** newContainer) {
    *newContainer = nullptr;
    if (!meshData || !meshData->pMesh) return E_INVALIDARG;
    auto* c = new (std::nothrow) SkinContainer();
    // The failure goes back to the loader, which then stops.
    if (!c) return E_OUTOFMEMORY;
    // Clears only the base part: the vectors that SkinContainer adds are already constructed and
    // must not be overwritten. The null pointers also let DestroyMeshContainer clean up a
    // container that is only half built.
    std::memset(static_cast<GfxMeshContainer*>(c), 0, sizeof(GfxMeshContainer));
    c->Name = DupName(name ? name : "<no_name>");
    if (!c->Name) {
        delete c;
        return E_OUTOFMEMORY;
    }
    c->MeshData.Type = D3DXMESHTYPE_MESH;
    GfxMesh* mesh = meshData->pMesh;
    // A mesh with normals is shared by reference; one without is cloned with room for them and
    // they are computed, because GenerateSkinnedMesh asks for normals in its vertex format.
    if (mesh->GetFVF() & D3DFVF_NORMAL) {
        mesh->AddRef();
        c->MeshData.pMesh = mesh;
    } else {
        gLastHResult = mesh->CloneMeshFVF(mesh->GetOptions(), mesh->GetFVF() | D3DFVF_NORMAL, mesh->GetDevice(),
                                          &c->MeshData.pMesh);
        if (FAILED(gLastHResult)) {
            const HRESULT hr = gLastHResult;
            DestroyMeshContainer(c);
            return hr;
        }
        GfxComputeNormals(c->MeshData.pMesh);
    }
    const uint32_t faces = c->MeshData.pMesh->GetNumFaces();
    // Three 4-byte entries a face, and 4 bytes over so that a mesh with no faces does not ask
    // malloc for 0 bytes, which may return null and look like a failure. Two faces take 24 + 4 =
    // 28 bytes.
    c->pAdjacency = static_cast<uint32_t*>(std::malloc(size_t(faces) * 3 * 4 + 4));
    if (!c->pAdjacency) {
        DestroyMeshContainer(c);
        return E_OUTOFMEMORY;
    }
    // Without adjacency every entry becomes 0xFFFFFFFF, the D3DX mark for an edge with no
    // neighbour.
    if (adjacency)
        std::memcpy(c->pAdjacency, adjacency, size_t(faces) * 3 * 4);
    else
        std::memset(c->pAdjacency, 0xFF, size_t(faces) * 3 * 4);
    c->NumMaterials = numMaterials;
    for (uint32_t i = 0; i < numMaterials; ++i) {
        const char* file = materials ? materials[i].pTextureFilename : nullptr;
        // One entry is added for each material even when the lookup gives null, since
        // DrawMeshContainer indexes this list by the combination's AttribId.
        c->materials.push_back(CSkinnedMesh::sLookupMaterial(mMesh->GetOwner(), LowerName(file)));
    }
    if (skinInfo) {
        skinInfo->AddRef();
        c->pSkinInfo = skinInfo;
        // Both pointers hold their own reference. GenerateSkinnedMesh releases the one in MeshData
        // and puts the converted mesh there, while sourceMesh keeps the unconverted one.
        c->sourceMesh = c->MeshData.pMesh;
        c->sourceMesh->AddRef();
        for (uint32_t b = 0; b < skinInfo->GetNumBones(); ++b) c->offsets.push_back(FromGfx(*skinInfo->GetBoneOffsetMatrix(b)));
        gLastHResult = mMesh->GenerateSkinnedMesh(c);
        if (FAILED(gLastHResult)) {
            const HRESULT hr = gLastHResult;
            DestroyMeshContainer(c);
            return hr;
        }
    }
    *newContainer = c;
    return S_OK;
}

HRESULT CAllocateHierarchy::DestroyFrame(GfxFrame* frame) {
    auto* f = static_cast<SkinFrame*>(frame);
    std::free(f->Name);
    delete f;
    return S_OK;
}

HRESULT CAllocateHierarchy::DestroyMeshContainer(GfxMeshContainer* container) {
    auto* c = static_cast<SkinContainer*>(container);
    std::free(c->Name);
    for (CMaterial* m : c->materials) DropMaterial(m);
    std::free(c->pAdjacency);
    if (c->pSkinInfo) c->pSkinInfo->Release();
    if (c->MeshData.pMesh) c->MeshData.pMesh->Release();
    if (c->sourceMesh) c->sourceMesh->Release();
    if (c->combinations) c->combinations->Release();
    delete c;
    return S_OK;
}

// ---------------------------------------------------------------- mesh

CSkinnedMesh::CSkinnedMesh(CResourceManager* owner, const String& id) : CResource(owner, id) {}

CSkinnedMesh::~CSkinnedMesh() {
    // The manager releases device data first; this covers meshes that were
    // deleted without it.
    ReleaseDeviceData();
}

CResource* CSkinnedMesh::Create(CResourceManager* owner, const String& id) {
    return new (std::nothrow) CSkinnedMesh(owner, id);
}

GfxDevice* CSkinnedMesh::Device() const {
    if (mOwner) return mOwner->GetDevice();
    return CD3dDevice::Instance() ? CD3dDevice::Instance()->GetDevice() : sLoadDevice;
}

void CSkinnedMesh::Load(AFile& file) {
    // Comes before the clears because the old hierarchy is destroyed through mRoot. It keeps the
    // bone records, so a reload has to empty mBones and mBoneMap itself.
    ReleaseDeviceData();
    mFrameMap.clear();
    mExactFrames.clear();
    mBones.clear();
    mBoneMap.clear();
    mFrameIndexMap.clear();
    for (auto& l : mLevels) l = nullptr;
    mLargestBoneCount = 0;

    MemFile mem;
    if (!ReadIntoMemory(file, mem)) {
        gLastHResult = E_FAIL;
    } else {
        CAllocateHierarchy alloc(this);
        GfxFrame* root = nullptr;
        gLastHResult = GfxLoadMeshHierarchyFromXInMemory(mem.GetData(), mem.GetSize(), D3DXMESH_MANAGED, Device(),
                                                         &alloc, nullptr, &root, nullptr);
        mRoot = static_cast<SkinFrame*>(root);
    }
    if (FAILED(gLastHResult) || !mRoot) {
        // No hierarchy is kept: the manager hands out its error mesh instead.
        mRoot = nullptr;
        CLogger::Instance().Write(
            String(Format(u"Load Mesh Hierarchy From X In Memory File - %s FAILED.\n", file.GetName().c_str())),
            kMainLog);
        return;
    }
    // SetupBones must run before MapFrames, which looks the bone names up in mBoneMap. The levels
    // come last, from the frames named model0 to model3 in the finished mFrameMap.
    SetupBones(mRoot);
    gLastHResult = S_OK;
    MapFrames(mRoot);
    MapExactNames();
    for (int i = 0; i < 4; ++i) {
        auto it = mFrameMap.find(String(Format(u"model%d", i)));
        mLevels[i] = it != mFrameMap.end() ? it->second : nullptr;
    }
}

void CSkinnedMesh::ReleaseDeviceData() {
    if (!mRoot) return;
    CAllocateHierarchy alloc(this);
    GfxFrameDestroy(mRoot, &alloc);
    mRoot = nullptr;
    // Maps and records point into the hierarchy.
    mFrameMap.clear();
    mExactFrames.clear();
    for (auto& l : mLevels) l = nullptr;
    // The bone records stay, with their matrix pointers cleared, so GetBone still finds a bone by
    // name after the device data is gone.
    for (SkinBone& b : mBones) b.matrix = nullptr;
    mFrameIndexMap.clear();
}

HRESULT CSkinnedMesh::GenerateSkinnedMesh(SkinContainer* c) {
    if (!c->pSkinInfo) return S_OK;
    // At least 1 and at most kPaletteSize. A skin with more bones than that is split by the
    // conversion into combinations, each naming its own bones in BoneId.
    c->paletteSize = std::min(c->pSkinInfo->GetNumBones(), kPaletteSize);
    if (c->paletteSize == 0) c->paletteSize = 1;
    GfxMesh* blended = nullptr;
    HRESULT hr = c->pSkinInfo->ConvertToIndexedBlendedMesh(
        c->sourceMesh, D3DXMESHOPT_VERTEXCACHE | D3DXMESH_MANAGED, c->paletteSize, c->pAdjacency, nullptr, nullptr,
        nullptr, &c->maxInfluences, &c->numCombinations, &c->combinations, &blended);
    if (FAILED(hr)) return hr;
    c->MeshData.pMesh->Release();
    c->MeshData.pMesh = blended;
    // The position bits, and with them the number of blend weights, stay as the conversion chose
    // them. If the clone fails, the converted mesh is kept in its own format.
    const uint32_t wanted =
        (blended->GetFVF() & D3DFVF_POSITION_MASK) | D3DFVF_NORMAL | D3DFVF_TEX1 | D3DFVF_LASTBETA_UBYTE4;
    if (blended->GetFVF() != wanted) {
        GfxMesh* clone = nullptr;
        if (SUCCEEDED(blended->CloneMeshFVF(blended->GetOptions(), wanted, blended->GetDevice(), &clone))) {
            blended->Release();
            c->MeshData.pMesh = clone;
        }
    }
    GfxVertexElement decl[65];
    c->MeshData.pMesh->GetDeclaration(decl);
    for (GfxVertexElement* e = decl; e->Stream != 0xFF; ++e)
        if (e->Usage == D3DDECLUSAGE_BLENDINDICES && e->UsageIndex == 0) e->Type = D3DDECLTYPE_D3DCOLOR;
    // UpdateSemantics changes only how the bytes are declared, not the vertex data, so
    // DrawSoftware can still read the indices as four plain bytes.
    c->MeshData.pMesh->UpdateSemantics(decl);
    if (int32_t(c->pSkinInfo->GetNumBones()) > mLargestBoneCount) mLargestBoneCount = int32_t(c->pSkinInfo->GetNumBones());
    return S_OK;
}

// Records each named frame as a bone, in the order frame, children, next sibling. When two names
// match in lower case, both frames get a record and keep their own boneIndex, but mBoneMap ends
// with the later one, so GetBone and MapFrames find that.
void CSkinnedMesh::SetupBones(SkinFrame* frame) {
    for (; frame; frame = static_cast<SkinFrame*>(frame->pFrameSibling)) {
        if (frame->Name && frame->Name[0]) {
            const String name = LowerName(frame->Name);
            if (mBoneMap.count(name))
                CLogger::Instance().Write(String(Format(u"Two or more bones with name - %s, model - %s\n",
                                                        name.c_str(), mId.c_str())),
                                          kMainLog);
            SkinBone bone;
            bone.name = name;
            bone.matrix = reinterpret_cast<Matrix4*>(&frame->TransformationMatrix);
            const int32_t index = int32_t(mBones.size());
            mBones.push_back(bone);
            mBoneMap[name] = index;
            mFrameIndexMap[bone.matrix] = index;
            frame->boneIndex = index;
        }
        if (auto* c = static_cast<SkinContainer*>(frame->pMeshContainer); c && c->pSkinInfo) {
            c->boneMatrices.clear();
            for (uint32_t b = 0; b < c->pSkinInfo->GetNumBones(); ++b) {
                // The list points at the frame's combined matrix, which UpdateFrame rewrites in
                // place, so it needs no refresh between poses. The search uses the name as the
                // skin gives it, not in lower case. A missing frame leaves null, which
                // DrawMeshContainer turns into identity.
                auto* bf = static_cast<SkinFrame*>(GfxFrameFind(mRoot, c->pSkinInfo->GetBoneName(b)));
                c->boneMatrices.push_back(bf ? &bf->combined : nullptr);
            }
        }
        SetupBones(static_cast<SkinFrame*>(frame->pFrameFirstChild));
    }
}

void CSkinnedMesh::MapFrames(SkinFrame* frame) {
    // Siblings in a loop, children by recursion (depth is bounded by the
    // reader). Visiting every sibling before the children, last sibling's
    // children first, keeps which frame wins a name shared by several.
    std::vector<SkinFrame*> siblings;
    for (; frame; frame = static_cast<SkinFrame*>(frame->pFrameSibling)) {
        siblings.push_back(frame);
        // Assignment lets the last visit win. If siblings B and C each have a child named x, C's
        // children are mapped first and B's after, so the map ends with B's x.
        if (frame->Name) mFrameMap[LowerName(frame->Name)] = frame;
        for (auto* c = static_cast<SkinContainer*>(frame->pMeshContainer); c;
             c = static_cast<SkinContainer*>(c->pNextMeshContainer)) {
            if (!c->pSkinInfo) {
                CLogger::Instance().Write(String(Format(u"pSkinInfo == NULL, model - %s\n", mId.c_str())), kMainLog);
                continue;
            }
            c->boneIndices.clear();
            for (uint32_t b = 0; b < c->pSkinInfo->GetNumBones(); ++b) {
                const String name = LowerName(c->pSkinInfo->GetBoneName(b));
                auto it = mBoneMap.find(name);
                if (it == mBoneMap.end()) {
                    // Reported, and not added to the map.
                    CLogger::Instance().Write(
                        String(Format(u"Bone not found - %s, model - %s\n", name.c_str(), mId.c_str())), kMainLog);
                    c->boneIndices.push_back(-1);
                } else {
                    c->boneIndices.push_back(it->second);
                }
            }
        }
    }
    for (auto it = siblings.rbegin(); it != siblings.rend(); ++it)
        MapFrames(static_cast<SkinFrame*>((*it)->pFrameFirstChild));
}

void CSkinnedMesh::UpdateFrames(const Matrix4& m) {
    if (!mRoot) return;
    Matrix4 r;
    // The root's parent is a quarter turn about Z followed by m, so the turn reaches the whole
    // tree.
    MatrixRotationZ(&r, 1.5707963267948966f);
    UpdateFrame(mRoot, r * m);
}

// Matrices apply from left to right: a frame's transform comes before its parent's, and a bone's
// pose before both. Siblings share the parent passed in, and children get the finished combined
// matrix, so a pose moves the whole branch below it.
void CSkinnedMesh::UpdateFrame(SkinFrame* frame, const Matrix4& parent) {
    for (; frame; frame = static_cast<SkinFrame*>(frame->pFrameSibling)) {
        const Matrix4 local = FromGfx(frame->TransformationMatrix) * parent;
        if (frame->boneIndex < 0 || frame->boneIndex >= int32_t(mBones.size())) {
            frame->combined = local;
        } else {
            SkinBone& bone = mBones[frame->boneIndex];
            if (bone.enabled) {
                Matrix4 pose = bone.rotationMatrix;
                pose.SetTranslation(bone.translation);
                bone.result = pose * local;
                frame->combined = bone.result;
            } else {
                frame->combined = local;
            }
        }
        UpdateFrame(static_cast<SkinFrame*>(frame->pFrameFirstChild), frame->combined);
    }
}

// The pointer leads into mBones and ends with the next Load, which clears that vector.
SkinBone* CSkinnedMesh::GetBone(const String& name) {
    auto it = mBoneMap.find(name.Lower());
    return it != mBoneMap.end() ? &mBones[it->second] : nullptr;
}

SkinFrame* CSkinnedMesh::FindFrame(const String& name) { return FindFrame(std::string_view(name.ToUtf8())); }

SkinFrame* CSkinnedMesh::FindFrame(std::string_view utf8Name) const {
    if (!mRoot) return nullptr;
    const auto it = mExactFrames.find(utf8Name);
    return it != mExactFrames.end() ? it->second : nullptr;
}

void CSkinnedMesh::MapExactNames() {
    // The order of GfxFrameFind (a frame, its children, then its siblings),
    // so the first frame of a shared name wins as it does there.
    std::vector<SkinFrame*> stack{mRoot};
    while (!stack.empty()) {
        SkinFrame* frame = stack.back();
        stack.pop_back();
        for (; frame; frame = static_cast<SkinFrame*>(frame->pFrameSibling)) {
            // Here emplace keeps an entry that is already there, so the first frame of a name
            // stays, while mFrameMap keeps the last.
            if (frame->Name) mExactFrames.emplace(frame->Name, frame);
            if (frame->pFrameFirstChild) {
                // The sibling is pushed before the child, so the child's whole branch is popped
                // and finished first.
                if (frame->pFrameSibling) stack.push_back(static_cast<SkinFrame*>(frame->pFrameSibling));
                stack.push_back(static_cast<SkinFrame*>(frame->pFrameFirstChild));
                break;
            }
        }
    }
}

void CSkinnedMesh::CollectTextures(std::set<String>& ids) {
    if (!sDescribeMaterial) return;
    for (const auto& [name, frame] : mFrameMap) {
        // The frame, its children and their siblings.
        std::vector<SkinFrame*> stack{frame};
        while (!stack.empty()) {
            SkinFrame* f = stack.back();
            stack.pop_back();
            if (auto* c = static_cast<SkinContainer*>(f->pMeshContainer))
                for (CMaterial* m : c->materials) {
                    SkinMaterialParams p;
                    if (m && sDescribeMaterial(m, p))
                        for (const String& t : p.textures)
                            if (!t.IsEmpty()) ids.insert(t);
                }
            for (auto* child = static_cast<SkinFrame*>(f->pFrameFirstChild); child;
                 child = static_cast<SkinFrame*>(child->pFrameSibling))
                stack.push_back(child);
        }
    }
}

void CSkinnedMesh::DrawFrame(SkinFrame* frame) {
    for (; frame; frame = static_cast<SkinFrame*>(frame->pFrameSibling)) {
        for (auto* c = static_cast<SkinContainer*>(frame->pMeshContainer); c;
             c = static_cast<SkinContainer*>(c->pNextMeshContainer))
            DrawMeshContainer(c, frame);
        DrawFrame(static_cast<SkinFrame*>(frame->pFrameFirstChild));
    }
}

// Unlike DrawFrame this leaves out the frame's siblings, so drawing model0 does not also draw a
// model1 beside it.
void CSkinnedMesh::DrawFrameSubtree(SkinFrame* frame) {
    if (!frame) return;
    for (auto* c = static_cast<SkinContainer*>(frame->pMeshContainer); c;
         c = static_cast<SkinContainer*>(c->pNextMeshContainer))
        DrawMeshContainer(c, frame);
    DrawFrame(static_cast<SkinFrame*>(frame->pFrameFirstChild));
}

// A level with no frame falls to the next lower one, and to the root when not even model0 exists:
// with only model0 and model1, level 3 draws model1. A level outside 0 to 3 is logged and draws
// nothing.
void CSkinnedMesh::DrawLOD(int, int, int level) {
    if (!mRoot) return;
    if (level < 0 || level > 3) {
        CLogger::Instance().Write(String(Format(u"[SkinnedMesh::DrawLOD] Level %d is not 0 to 3, model - %s\n", level,
                                                mId.c_str())),
                                  kMainLog);
        return;
    }
    while (level > 0 && !mLevels[level]) --level;
    SkinFrame* frame = mLevels[level] ? mLevels[level] : mRoot;
    // The whole tree is posed, not just the chosen level, since the level's bones may lie in
    // another branch.
    UpdateFrames(Matrix4::Identity);
    DrawFrameSubtree(frame);
}

void CSkinnedMesh::DrawMeshContainer(SkinContainer* c, SkinFrame* frame) {
    // GenerateSkinnedMesh is what fills combinations, so a container without skin info draws
    // nothing.
    if (!c || !c->combinations) return;
    const bool shadow = FXScene().shadowMode == 2;  // the world draws its shadow map
    auto* combos = static_cast<GfxBoneCombination*>(c->combinations->GetBufferPointer());
    const char* name = frame && frame->Name ? frame->Name : nullptr;
    const bool track = name && (std::strncmp(name, "track_le", 8) == 0 || std::strncmp(name, "track_ri", 8) == 0);
    // The fifth to eighth characters: "k_le" of "track_left".
    const bool left = name && std::strlen(name) >= 8 && std::strncmp(name + 4, "k_le", 4) == 0;

    for (uint32_t j = 0; j < c->numCombinations; ++j) {
        const GfxBoneCombination& combo = combos[j];
        // Each combination has its own palette: the bones of one run are
        // not those of the next.
        for (uint32_t i = 0; i < c->paletteSize; ++i) {
            const uint32_t b = combo.BoneId[i];
            if (b == UINT32_MAX || b >= c->boneMatrices.size() || !c->boneMatrices[b]) {
                mPalette[i] = Matrix4::Identity;
                continue;
            }
            // The offset matrix takes a vertex from the mesh into the bone's space, and the
            // combined matrix takes it on to its posed place.
            mPalette[i] = c->offsets[b] * *c->boneMatrices[b];
        }
        CMaterial* material = combo.AttribId < c->materials.size() ? c->materials[combo.AttribId] : nullptr;
        SkinMaterialParams p;
        if (material && sDescribeMaterial) sDescribeMaterial(material, p);
        if (p.alphablend == 0) {
            SetState(D3DRS_ZWRITEENABLE, 1, false);
            SetState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL, false);
            SetState(D3DRS_ALPHABLENDENABLE, 0, false);
        } else {
            if (shadow) continue;
            SetState(D3DRS_ZWRITEENABLE, 0, false);
            SetState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL, false);
            SetState(D3DRS_ALPHABLENDENABLE, 1, false);
            SetState(D3DRS_SRCBLEND, p.srcblend, false);
            SetState(D3DRS_DESTBLEND, p.dstblend, false);
        }
        if (p.alphatest == 8) {
            SetState(D3DRS_ALPHATESTENABLE, 0, true);
        } else {
            SetState(D3DRS_ALPHATESTENABLE, 1, true);
            SetState(D3DRS_ALPHAREF, p.alpharef, true);
            SetState(D3DRS_ALPHAFUNC, p.alphatest, false);
        }
        if (!sEffect) {
            DrawSoftware(c, combo, mPalette);
            continue;
        }
        sEffect->SetSpecularPower(p.power);
        sEffect->SetSpecularColor(p.specular);
        // The byte reference is scaled to the range 0 to 1, so 128 becomes about 0.502. When
        // alphatest is 8 the test was switched off above and 0 is sent.
        sEffect->SetAlphaRef(p.alphatest == 8 ? 0.0f : float(p.alpharef) / 255.0f);
        sEffect->SetDiffuseTexture(p.diffuse);
        sEffect->SetSpecularTexture(p.specularMap);
        Quaternion rotations[kPaletteSize];
        Vector4 offsets[kPaletteSize];
        for (uint32_t t = 0; t < c->paletteSize; ++t) {
            QuaternionRotationMatrix(&rotations[t], &mPalette[t]);
            offsets[t] = Vector4(mPalette[t].GetTranslation(), 0.0f);
        }
        sEffect->SetRotations(rotations, int(c->paletteSize));
        sEffect->SetOffsets(offsets, int(c->paletteSize));
        sEffect->SetBoneCount(int(c->maxInfluences));
        // Every named frame that is not left gets 1, not just the right track; a nameless frame
        // leaves the last value in place.
        if (name) sEffect->SetActiveOffset(left ? 0 : 1);
        sEffect->EnableTextureOffset(track);
        sEffect->SetShadowPass(shadow);
        sEffect->SetTrack(track);
        sEffect->CommitTextures();
        sEffect->CommitChanges();
        // The subset is the combination's number j; AttribId picks only the material, as several
        // combinations can share one.
        gLastHResult = c->MeshData.pMesh->DrawSubset(j);
    }
}

// Blends the combination's vertices on the CPU into a temporary list and draws them without
// shaders. It expects the position at byte 0, three weights at 12 and four bone indices at 24.
void CSkinnedMesh::DrawSoftware(SkinContainer* c, const GfxBoneCombination& combo, const Matrix4* palette) {
    GfxMesh* mesh = c->MeshData.pMesh;
    GfxDevice* device = mesh->GetDevice();
    if (!device || combo.FaceCount == 0) return;
    GfxVertexElement decl[65];
    mesh->GetDeclaration(decl);
    int tex = -1;
    for (GfxVertexElement* e = decl; e->Stream != 0xFF; ++e)
        if (e->Usage == D3DDECLUSAGE_TEXCOORD && e->UsageIndex == 0) tex = e->Offset;
    struct Out {
        float x, y, z, u, v;
    };
    std::vector<Out> verts(combo.VertexCount);
    const uint8_t* data = mesh->VertexData();
    const uint32_t stride = mesh->GetNumBytesPerVertex();
    const int count = std::max(1, int(c->maxInfluences));
    for (uint32_t i = 0; i < combo.VertexCount; ++i) {
        const uint8_t* s = data + size_t(combo.VertexStart + i) * stride;
        Vector3 p;
        float w[3];
        uint8_t idx[4];
        std::memcpy(&p, s, 12);
        std::memcpy(w, s + 12, 12);
        std::memcpy(idx, s + 24, 4);
        Vector3 out;
        float rest = 1.0f;
        for (int k = 0; k < count; ++k) {
            // The last influence takes what the others leave, so the weights sum to 1: with count
            // 3 and stored weights 0.5 and 0.3, the third is 0.2. With count 1 the only bone gets
            // the full 1.
            const float weight = k + 1 < count ? w[k] : rest;
            rest -= weight;
            // An index past the palette uses slot 0 in place of reading an entry that was not
            // filled for this container.
            const uint32_t slot = idx[k] < c->paletteSize ? idx[k] : 0;
            out += palette[slot].TransformPoint(p) * weight;
        }
        Out& o = verts[i];
        o = {out.x, out.y, out.z, 0, 0};
        if (tex >= 0) std::memcpy(&o.u, s + tex, 8);
    }
    std::vector<uint32_t> indices(size_t(combo.FaceCount) * 3);
    // Only this combination's vertices were copied, so the indices are moved to start at 0: with
    // VertexStart 100, index 105 becomes 5.
    for (size_t k = 0; k < indices.size(); ++k) indices[k] = mesh->IndexAt(uint32_t(combo.FaceStart * 3 + k)) - combo.VertexStart;
    // The palette has already posed the vertices, so a world transform left on the device would
    // move them again.
    device->SetTransform(D3DTS_WORLD, &kGfxIdentityMatrix);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    device->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
    gLastHResult = device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, combo.VertexCount, combo.FaceCount,
                                                  indices.data(), D3DFMT_INDEX32, verts.data(), sizeof(Out));
}
