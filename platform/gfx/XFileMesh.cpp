/*
 * Turns the parsed contents of a .x file into triangle meshes that can be drawn, and prepares
 * skinned meshes for indexed blending. A mesh keeps its vertices, indices and per-face attribute
 * ids in ordinary memory; the lock calls hand out pointers into these arrays, and the device
 * buffers are filled from them when a subset is drawn. One builder makes a single mesh with its
 * materials, adjacency and skin, and the whole-file loader runs that builder for each placed mesh
 * and joins the results in world space. The attribute table has to be set after the attribute
 * buffer is unlocked, because unlocking clears it.
 */
#include "platform/gfx/XFileMesh.h"

#include <algorithm>
#include <array>
#include <new>
#include <cmath>
#include <cstring>
#include <map>
#include <numeric>

#include "platform/gfx/SkinSplit.h"
#include "platform/gfx/XFile.h"

void GfxLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

namespace {

// Marks a triangle edge with no neighbour in the adjacency lists.
constexpr uint32_t kNoFace = UINT32_MAX;

// Gives the byte offset of an element within its vertex, or -1 when the declaration has no such
// element. The type is written only on success, so callers must test the offset before they trust
// it.
int ElementOffset(const std::vector<GfxVertexElement>& decl, uint8_t usage, uint8_t index, uint8_t* type) {
    for (const auto& e : decl)
        if (e.Usage == usage && e.UsageIndex == index) {
            if (type) *type = e.Type;
            return e.Offset;
        }
    return -1;
}

void TransformPoint(const GfxMatrix& m, const float* in, float* out, bool point) {
    // With row vectors the translation sits in m[12] to m[14], and w switches it on. Under a
    // translation of (5, 0, 0) the point (1, 0, 0) becomes (6, 0, 0), while the direction (1, 0,
    // 0) stays as it is.
    const float w = point ? 1.0f : 0.0f;
    // The result is gathered apart from the output because callers pass the same array for in and
    // out; writing straight to out would spoil the inputs of the later components.
    float r[3];
    for (int c = 0; c < 3; ++c) r[c] = in[0] * m.m[c] + in[1] * m.m[4 + c] + in[2] * m.m[8 + c] + w * m.m[12 + c];
    std::memcpy(out, r, sizeof r);
}

// With row vectors the product applies a first and then b, so a child's local matrix goes on the
// left and its parent's on the right.
GfxMatrix Multiply(const GfxMatrix& a, const GfxMatrix& b) {
    GfxMatrix r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0;
            for (int k = 0; k < 4; ++k) s += a.m[i * 4 + k] * b.m[k * 4 + j];
            r.m[i * 4 + j] = s;
        }
    return r;
}

// A zero vector is left as zero instead of being divided by its length.
void Normalize(float* v) {
    const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (len > 0)
        for (int i = 0; i < 3; ++i) v[i] /= len;
}

// One table entry per run of faces with equal attribute ids, with the range
// of vertices the run's faces use.
void SetRunsAsAttributeTable(GfxMesh* mesh, const uint32_t* attributes) {
    const uint32_t faces = mesh->GetNumFaces();
    std::vector<GfxAttributeRange> table;
    for (uint32_t f = 0; f < faces;) {
        // A run holds at least the face f, so lo and hi are set from real indices before they are
        // used below.
        uint32_t end = f, lo = UINT32_MAX, hi = 0;
        while (end < faces && attributes[end] == attributes[f]) {
            for (int c = 0; c < 3; ++c) {
                lo = std::min(lo, mesh->IndexAt(end * 3 + c));
                hi = std::max(hi, mesh->IndexAt(end * 3 + c));
            }
            ++end;
        }
        // The vertex range is inclusive of hi. A run whose indices span 4 to 9 gets start 4 and
        // count 6, even if some vertices in between belong to other runs.
        table.push_back({attributes[f], f, end - f, lo, hi - lo + 1});
        f = end;
    }
    mesh->SetAttributeTable(table.data(), uint32_t(table.size()));
}

}  // namespace

// ---------------------------------------------------------------- buffer

GfxXBuffer* GfxXBuffer::Create(size_t size) {
    auto* b = new (std::nothrow) GfxXBuffer();
    if (!b) return nullptr;
    b->mData.resize(size);
    return b;
}

// ---------------------------------------------------------------- mesh

HRESULT GfxMesh::Create(uint32_t faces, uint32_t vertices, uint32_t options, uint32_t fvf, GfxDevice* device,
                        GfxMesh** out) {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    std::vector<GfxVertexElement> decl;
    uint32_t stride = 0;
    if (!GfxDeclFromFVF(fvf, decl, stride) || stride == 0) return E_INVALIDARG;
    // The stored declaration holds real elements only. GetDeclaration and Upload each append the
    // end marker again when they pass it on.
    if (!decl.empty() && decl.back().Stream == 0xFF) decl.pop_back();
    // Without the 32-bit option indices are stored in two bytes, so callers that may exceed 65535
    // vertices set the option before they call.
    if (!(options & D3DXMESH_32BIT) && vertices > 0xFFFF) return E_INVALIDARG;
    auto* m = new (std::nothrow) GfxMesh();
    if (!m) return E_OUTOFMEMORY;
    m->mDevice = device;
    // The mesh holds its own reference to the device, given back in the destructor. A null device
    // is accepted: such a mesh can be filled and read, but Upload refuses it and it cannot be
    // drawn.
    if (device) device->AddRef();
    m->mOptions = options;
    m->mFVF = fvf;
    m->mStride = stride;
    m->mVertexCount = vertices;
    m->mFaceCount = faces;
    m->mDecl = std::move(decl);
    m->mVertices.assign(size_t(vertices) * stride, 0);
    // Indices are kept as raw bytes of either width. Two faces take 12 bytes with 16-bit indices
    // and 24 with 32-bit ones.
    m->mIndices.assign(size_t(faces) * 3 * ((options & D3DXMESH_32BIT) ? 4 : 2), 0);
    m->mAttributes.assign(faces, 0);
    *out = m;
    return S_OK;
}

GfxMesh::~GfxMesh() {
    if (mVB) mVB->Release();
    if (mIB) mIB->Release();
    if (mDeclObject) mDeclObject->Release();
    if (mDevice) mDevice->Release();
}

// Writes one element more than the mesh has, for the end marker. Callers here pass arrays of 65,
// which fits the 64 elements that UpdateSemantics allows at most.
HRESULT GfxMesh::GetDeclaration(GfxVertexElement* out) const {
    if (!out) return E_INVALIDARG;
    std::copy(mDecl.begin(), mDecl.end(), out);
    out[mDecl.size()] = GfxVertexElement GFX_DECL_END();
    return S_OK;
}

// Replaces the meaning of the vertex bytes without moving them: the stride and the data stay, so
// each new element must fit inside the present stride. The list is checked in full before anything
// is stored, and a refused one leaves the mesh unchanged. The FVF code also stays as it was, so
// GetFVF no longer has to match the declaration afterwards.
HRESULT GfxMesh::UpdateSemantics(const GfxVertexElement* elements) {
    if (!elements) return E_INVALIDARG;
    std::vector<GfxVertexElement> decl;
    for (const GfxVertexElement* e = elements; e->Stream != 0xFF; ++e) {
        if (decl.size() >= 64 || e->Stream != 0 || GfxDeclTypeSize(e->Type) == 0 ||
            e->Offset + GfxDeclTypeSize(e->Type) > mStride)
            return E_INVALIDARG;
        decl.push_back(*e);
    }
    mDecl = std::move(decl);
    mDeclFromFVF = false;
    // The device object describes the old elements. Dropping it makes the next Upload create one
    // from the new list.
    if (mDeclObject) {
        mDeclObject->Release();
        mDeclObject = nullptr;
    }
    return S_OK;
}

// The pointer leads into the mesh's own array, not into device memory, and the flags are ignored.
// Changes reach the device only after the unlock call has marked the mesh dirty and a later draw
// uploads it.
HRESULT GfxMesh::LockVertexBuffer(uint32_t, void** data) {
    if (!data) return E_INVALIDARG;
    *data = mVertices.data();
    return S_OK;
}
HRESULT GfxMesh::UnlockVertexBuffer() {
    mDirty = true;
    return S_OK;
}
HRESULT GfxMesh::LockIndexBuffer(uint32_t, void** data) {
    if (!data) return E_INVALIDARG;
    *data = mIndices.data();
    return S_OK;
}
HRESULT GfxMesh::UnlockIndexBuffer() {
    mDirty = true;
    return S_OK;
}
HRESULT GfxMesh::LockAttributeBuffer(uint32_t, uint32_t** data) {
    if (!data) return E_INVALIDARG;
    *data = mAttributes.data();
    return S_OK;
}
HRESULT GfxMesh::UnlockAttributeBuffer() {
    // Attribute ids changed: the table no longer describes the faces.
    mTable.clear();
    return S_OK;
}

// Can be called twice: first with a null table to learn the count, then with an array that has
// room for that many entries.
HRESULT GfxMesh::GetAttributeTable(GfxAttributeRange* table, uint32_t* count) const {
    if (!count) return E_INVALIDARG;
    if (table) std::copy(mTable.begin(), mTable.end(), table);
    *count = uint32_t(mTable.size());
    return S_OK;
}

HRESULT GfxMesh::SetAttributeTable(const GfxAttributeRange* table, uint32_t count) {
    if (count && !table) return E_INVALIDARG;
    // The sums are made in 64 bits so that they cannot wrap. In 32 bits a start of 0xFFFFFFFF with
    // a count of 2 would give 1 and pass the test.
    for (uint32_t i = 0; i < count; ++i)
        if (uint64_t(table[i].FaceStart) + table[i].FaceCount > mFaceCount ||
            uint64_t(table[i].VertexStart) + table[i].VertexCount > mVertexCount)
            return E_INVALIDARG;
    mTable.assign(table, table + count);
    return S_OK;
}

// Reads one index whatever its width. The storage is a byte array, so the value is copied out
// rather than read through a cast pointer. The position i must be below three times the face
// count.
uint32_t GfxMesh::IndexAt(uint32_t i) const {
    if (mOptions & D3DXMESH_32BIT) {
        uint32_t v;
        std::memcpy(&v, &mIndices[size_t(i) * 4], 4);
        return v;
    }
    uint16_t v;
    std::memcpy(&v, &mIndices[size_t(i) * 2], 2);
    return v;
}

// Brings the device side up to date before a draw. The device buffers are created once and then
// refilled, which works because the vertex and index arrays keep the size they were given at
// creation.
bool GfxMesh::Upload() {
    if (!mDevice) return false;
    if (mDirty || !mVB || !mIB) {
        // An empty mesh still asks for a buffer of nonzero size, here one byte and below two
        // bytes, the size of one short index.
        if (!mVB && FAILED(mDevice->CreateVertexBuffer(uint32_t(std::max<size_t>(mVertices.size(), 1)), 0,
                                                       mDeclFromFVF ? mFVF : 0, D3DPOOL_MANAGED, &mVB, nullptr)))
            return false;
        if (!mIB && FAILED(mDevice->CreateIndexBuffer(uint32_t(std::max<size_t>(mIndices.size(), 2)), 0,
                                                      (mOptions & D3DXMESH_32BIT) ? D3DFMT_INDEX32 : D3DFMT_INDEX16,
                                                      D3DPOOL_MANAGED, &mIB, nullptr)))
            return false;
        void* p = nullptr;
        if (!mVertices.empty() && SUCCEEDED(mVB->Lock(0, 0, &p, 0))) {
            std::memcpy(p, mVertices.data(), mVertices.size());
            mVB->Unlock();
        }
        if (!mIndices.empty() && SUCCEEDED(mIB->Lock(0, 0, &p, 0))) {
            std::memcpy(p, mIndices.data(), mIndices.size());
            mIB->Unlock();
        }
        mDirty = false;
    }
    // A mesh whose layout still comes from its FVF code is drawn through SetFVF and needs no
    // declaration object.
    if (!mDeclFromFVF && !mDeclObject) {
        std::vector<GfxVertexElement> decl = mDecl;
        decl.push_back(GfxVertexElement GFX_DECL_END());
        if (FAILED(mDevice->CreateVertexDeclaration(decl.data(), &mDeclObject))) return false;
    }
    return true;
}

HRESULT GfxMesh::DrawSubset(uint32_t attribId) {
    if (!Upload()) return D3DERR_INVALIDCALL;
    mDevice->SetStreamSource(0, mVB, 0, mStride);
    mDevice->SetIndices(mIB);
    if (mDeclFromFVF)
        mDevice->SetFVF(mFVF);
    else
        mDevice->SetVertexDeclaration(mDeclObject);
    HRESULT hr = S_OK;
    // Several table entries may carry the same id, since the table has one per run of faces, so
    // the search does not stop at the first match. A failed draw does not stop the rest; the last
    // failure is what the caller gets.
    if (!mTable.empty()) {
        for (const auto& r : mTable)
            if (r.AttribId == attribId && r.FaceCount > 0) {
                const HRESULT h = mDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, r.VertexStart, r.VertexCount,
                                                                r.FaceStart * 3, r.FaceCount);
                if (FAILED(h)) hr = h;
            }
        return hr;
    }
    // Without a table: every run of faces with the id.
    for (uint32_t f = 0; f < mFaceCount;) {
        if (mAttributes[f] != attribId) {
            ++f;
            continue;
        }
        uint32_t end = f;
        while (end < mFaceCount && mAttributes[end] == attribId) ++end;
        // The vertex range of this run is not known here, so the whole mesh is named as the range.
        const HRESULT h = mDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, mVertexCount, f * 3, end - f);
        if (FAILED(h)) hr = h;
        f = end;
    }
    return hr;
}

// Makes a copy in another vertex format and perhaps for another device. An element is carried over
// when usage, index and type all agree with the source; others that the new format asks for stay
// zero from Create, and source elements without a place in it are dropped.
HRESULT GfxMesh::CloneMeshFVF(uint32_t options, uint32_t fvf, GfxDevice* device, GfxMesh** out) const {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    // The index width follows the source so the indices copy as they are.
    options = (options & ~D3DXMESH_32BIT) | (mOptions & D3DXMESH_32BIT);
    GfxMesh* m = nullptr;
    HRESULT hr = Create(mFaceCount, mVertexCount, options, fvf, device, &m);
    if (FAILED(hr)) return hr;
    for (const auto& e : m->mDecl) {
        uint8_t type = 0;
        const int from = ElementOffset(mDecl, e.Usage, e.UsageIndex, &type);
        if (from < 0 || type != e.Type) continue;
        const uint32_t n = GfxDeclTypeSize(e.Type);
        for (uint32_t v = 0; v < mVertexCount; ++v)
            std::memcpy(&m->mVertices[size_t(v) * m->mStride + e.Offset], &mVertices[size_t(v) * mStride + from], n);
    }
    // Faces keep their number and order, so the ids and the table hold for the copy without
    // change.
    m->mIndices = mIndices;
    m->mAttributes = mAttributes;
    m->mTable = mTable;
    *out = m;
    return S_OK;
}

// ---------------------------------------------------------------- skin info

GfxSkinInfo* GfxSkinInfo::Create(uint32_t vertexCount, std::vector<Bone> bones) {
    auto* s = new (std::nothrow) GfxSkinInfo();
    if (!s) return nullptr;
    s->mVertexCount = vertexCount;
    s->mBones = std::move(bones);
    return s;
}

// The name and the matrix below are pointers into this object and must not be used after it is
// released. A bone number out of range gives null.
const char* GfxSkinInfo::GetBoneName(uint32_t bone) const {
    return bone < mBones.size() ? mBones[bone].name.c_str() : nullptr;
}
const GfxMatrix* GfxSkinInfo::GetBoneOffsetMatrix(uint32_t bone) const {
    return bone < mBones.size() ? &mBones[bone].offset : nullptr;
}
uint32_t GfxSkinInfo::GetNumBoneInfluences(uint32_t bone) const {
    return bone < mBones.size() ? uint32_t(mBones[bone].vertices.size()) : 0;
}
// The arrays must have room for as many entries as GetNumBoneInfluences reports for the bone;
// entry i of one belongs to entry i of the other.
HRESULT GfxSkinInfo::GetBoneInfluence(uint32_t bone, uint32_t* vertices, float* weights) const {
    if (bone >= mBones.size() || !vertices || !weights) return E_INVALIDARG;
    std::copy(mBones[bone].vertices.begin(), mBones[bone].vertices.end(), vertices);
    std::copy(mBones[bone].weights.begin(), mBones[bone].weights.end(), weights);
    return S_OK;
}
HRESULT GfxSkinInfo::GetMaxVertexInfluences(uint32_t* count) const {
    if (!count) return E_INVALIDARG;
    // Counts influences per vertex while keeping the highest count seen. Weights of zero do not
    // count: a vertex with weights 0.5, 0.5 and 0 has two influences.
    std::vector<uint32_t> per(mVertexCount, 0);
    uint32_t most = 0;
    for (const Bone& b : mBones)
        for (size_t i = 0; i < b.vertices.size(); ++i)
            if (b.vertices[i] < mVertexCount && b.weights[i] > 0) most = std::max(most, ++per[b.vertices[i]]);
    *count = most;
    return S_OK;
}

// Rebuilds the mesh so that each group of faces needs no more than paletteSize bones. SkinSplit
// decides the groups and which vertices are duplicated; this method then writes the new vertices,
// indices, groups and bone palettes. The source mesh is only read. The caller owns the new mesh
// and the buffers it receives.
HRESULT GfxSkinInfo::ConvertToIndexedBlendedMesh(GfxMesh* mesh, uint32_t options, uint32_t paletteSize,
                                                 const uint32_t*, uint32_t*, uint32_t*, GfxXBuffer** vertexRemap,
                                                 uint32_t* maxVertexInfluences, uint32_t* boneCombinationCount,
                                                 GfxXBuffer** boneCombinations, GfxMesh** out) const {
    if (!mesh || !out || !boneCombinations || !boneCombinationCount) return E_INVALIDARG;
    *out = nullptr;
    *boneCombinations = nullptr;
    // Influences name vertices by number, so the skin fits only a mesh with the same vertex count.
    if (mesh->GetNumVertices() != mVertexCount) {
        GfxLog("skin: the mesh has %u vertices, the skin %u\n", mesh->GetNumVertices(), mVertexCount);
        return E_INVALIDARG;
    }
    SkinSplitInput in;
    in.vertexCount = mVertexCount;
    in.paletteSize = paletteSize;
    in.indices.resize(size_t(mesh->GetNumFaces()) * 3);
    for (size_t i = 0; i < in.indices.size(); ++i) in.indices[i] = mesh->IndexAt(uint32_t(i));
    in.faceAttributes = mesh->Attributes();
    in.influences.resize(mVertexCount);
    // Turns the lists around: the skin stores vertices per bone, while the split needs bones per
    // vertex. Entries that name a vertex outside the mesh are left out.
    for (uint32_t b = 0; b < mBones.size(); ++b)
        for (size_t i = 0; i < mBones[b].vertices.size(); ++i)
            if (mBones[b].vertices[i] < mVertexCount)
                in.influences[mBones[b].vertices[i]].push_back({b, mBones[b].weights[i]});
    SkinSplitResult split;
    std::string error;
    if (!SkinSplit(in, split, error)) {
        GfxLog("%s\n", error.c_str());
        return E_FAIL;
    }

    // Position with three weights and four byte indices, then the source's
    // normal and texture coordinates.
    const uint32_t srcFVF = mesh->GetFVF();
    // The position and last-beta bits of the source are cleared before the new ones go in; left in
    // place, they would mix with them into another position format.
    const uint32_t fvf = D3DFVF_XYZB4 | D3DFVF_LASTBETA_UBYTE4 | (srcFVF & ~(D3DFVF_POSITION_MASK | D3DFVF_LASTBETA_UBYTE4 | D3DFVF_LASTBETA_D3DCOLOR));
    const uint32_t vertices = uint32_t(split.vertexSource.size());
    // The split can give more vertices than the source had, so the index width is chosen from the
    // new count. The loop that writes the indices tests the same option.
    if (vertices > 0xFFFF) options |= D3DXMESH_32BIT;
    GfxMesh* m = nullptr;
    HRESULT hr = GfxMesh::Create(uint32_t(split.faceSource.size()), vertices, options, fvf, mesh->GetDevice(), &m);
    if (FAILED(hr)) return hr;

    std::vector<GfxVertexElement> src(65), dst(65);
    mesh->GetDeclaration(src.data());
    m->GetDeclaration(dst.data());
    src.resize(std::find_if(src.begin(), src.end(), [](const GfxVertexElement& e) { return e.Stream == 0xFF; }) - src.begin());
    dst.resize(std::find_if(dst.begin(), dst.end(), [](const GfxVertexElement& e) { return e.Stream == 0xFF; }) - dst.begin());
    const uint32_t ss = mesh->GetNumBytesPerVertex(), ds = m->GetNumBytesPerVertex();
    uint8_t* dv = nullptr;
    m->LockVertexBuffer(0, reinterpret_cast<void**>(&dv));
    const uint8_t* sv = mesh->VertexData();
    for (uint32_t v = 0; v < vertices; ++v) {
        // vertexSource gives, for each new vertex, the old one it was made from. Several new
        // vertices may share one source and differ only in their palette indices.
        const uint8_t* s = sv + size_t(split.vertexSource[v]) * ss;
        uint8_t* d = dv + size_t(v) * ds;
        for (const auto& e : dst) {
            if (e.Usage == D3DDECLUSAGE_BLENDWEIGHT) {
                // Twelve bytes are the first three weights. The format has no room for a fourth,
                // which blending takes as one minus their sum: 0.5, 0.25 and 0.125 leave 0.125.
                std::memcpy(d + e.Offset, split.weights[v].data(), 12);
            } else if (e.Usage == D3DDECLUSAGE_BLENDINDICES) {
                std::memcpy(d + e.Offset, split.paletteIndices[v].data(), 4);
            } else {
                uint8_t type = 0;
                const int from = ElementOffset(src, e.Usage, e.UsageIndex, &type);
                if (from >= 0 && type == e.Type) std::memcpy(d + e.Offset, s + from, GfxDeclTypeSize(e.Type));
            }
        }
    }
    m->UnlockVertexBuffer();
    void* ip = nullptr;
    m->LockIndexBuffer(0, &ip);
    for (size_t i = 0; i < split.indices.size(); ++i) {
        if (options & D3DXMESH_32BIT)
            static_cast<uint32_t*>(ip)[i] = split.indices[i];
        else
            static_cast<uint16_t*>(ip)[i] = uint16_t(split.indices[i]);
    }
    m->UnlockIndexBuffer();
    uint32_t* attributes = nullptr;
    m->LockAttributeBuffer(0, &attributes);
    std::vector<GfxAttributeRange> table;
    for (uint32_t j = 0; j < split.combinations.size(); ++j) {
        const SkinCombination& c = split.combinations[j];
        // In the new mesh the attribute id is the number of the combination, no longer the
        // material. Drawing goes by DrawSubset(j), and the original id is kept in the attribId of
        // record j.
        for (uint32_t f = 0; f < c.faceCount; ++f) attributes[c.faceStart + f] = j;
        table.push_back({j, c.faceStart, c.faceCount, c.vertexStart, c.vertexCount});
    }
    m->UnlockAttributeBuffer();
    // This comes after the unlock, which would otherwise empty the table just set.
    m->SetAttributeTable(table.data(), uint32_t(table.size()));

    // Records first, then each record's palette of paletteSize bone ids.
    const size_t count = split.combinations.size();
    // Records and palettes share one allocation, so the BoneId pointers lead into the buffer
    // itself and end with it. With a paletteSize of 20, the ids of record 2 start 40 entries after
    // the end of the records.
    GfxXBuffer* buffer = GfxXBuffer::Create(count * sizeof(GfxBoneCombination) + count * paletteSize * 4);
    if (!buffer) {
        m->Release();
        return E_OUTOFMEMORY;
    }
    auto* records = static_cast<GfxBoneCombination*>(buffer->GetBufferPointer());
    auto* ids = reinterpret_cast<uint32_t*>(records + count);
    for (size_t j = 0; j < count; ++j) {
        const SkinCombination& c = split.combinations[j];
        records[j] = {c.attribId, c.faceStart, c.faceCount, c.vertexStart, c.vertexCount, ids + j * paletteSize};
        // Palette slots beyond the bones of a combination hold UINT32_MAX, so a reader must test
        // for it before using the entry as a bone number.
        for (uint32_t i = 0; i < paletteSize; ++i) records[j].BoneId[i] = i < c.bones.size() ? c.bones[i] : UINT32_MAX;
    }
    if (vertexRemap) {
        *vertexRemap = GfxXBuffer::Create(split.vertexSource.size() * 4);
        if (*vertexRemap && !split.vertexSource.empty())
            std::memcpy((*vertexRemap)->GetBufferPointer(), split.vertexSource.data(), split.vertexSource.size() * 4);
    }
    if (maxVertexInfluences) *maxVertexInfluences = split.maxInfluences;
    *boneCombinationCount = uint32_t(count);
    *boneCombinations = buffer;
    *out = m;
    return S_OK;
}

// ---------------------------------------------------------------- building

void GfxXMeshBuild::Release() {
    // The pointers are set to null after their release, so a second call does no harm and the
    // object can be built into again.
    if (mesh) mesh->Release();
    if (skin) skin->Release();
    mesh = nullptr;
    skin = nullptr;
    materials.clear();
    names.clear();
    adjacency.clear();
}

// For each face edge, finds the face on its other side. Entry f * 3 + e belongs to the edge from
// corner e to the next corner of face f, and it stays kNoFace when the edge is open.
void GfxComputeAdjacency(GfxMesh* mesh, std::vector<uint32_t>& out) {
    const uint32_t faces = mesh->GetNumFaces();
    out.assign(size_t(faces) * 3, kNoFace);
    // Corners with equal positions are one point for the edge match.
    const uint8_t* v = mesh->VertexData();
    const uint32_t stride = mesh->GetNumBytesPerVertex();
    std::map<std::array<float, 3>, uint32_t> points;
    std::vector<uint32_t> point(mesh->GetNumVertices());
    for (uint32_t i = 0; i < mesh->GetNumVertices(); ++i) {
        std::array<float, 3> p;
        std::memcpy(p.data(), v + size_t(i) * stride, 12);
        // Vertices that were duplicated for another normal or material get one shared point number
        // here, so faces on both sides of such a seam still count as neighbours. The position is
        // read from the start of the vertex.
        point[i] = points.emplace(p, uint32_t(points.size())).first->second;
    }
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> edges;
    for (uint32_t f = 0; f < faces; ++f)
        for (int e = 0; e < 3; ++e)
            edges.emplace(std::make_pair(point[mesh->IndexAt(f * 3 + e)], point[mesh->IndexAt(f * 3 + (e + 1) % 3)]), f);
    for (uint32_t f = 0; f < faces; ++f)
        for (int e = 0; e < 3; ++e) {
            // Neighbours with the same winding run along their common edge in opposite directions,
            // so the search is for the reversed pair. With faces (0, 1, 2) and (2, 1, 3), edge 1
            // to 2 of the first finds edge 2 to 1 of the second.
            auto it = edges.find({point[mesh->IndexAt(f * 3 + (e + 1) % 3)], point[mesh->IndexAt(f * 3 + e)]});
            // A face with two corners at one point can meet its own edge reversed; it must not
            // become its own neighbour.
            if (it != edges.end() && it->second != f) out[size_t(f) * 3 + e] = it->second;
        }
}

// Replaces the normals with the mean direction of the faces around each vertex. Vertices are taken
// by number, so duplicates at one position are not smoothed together.
HRESULT GfxComputeNormals(GfxMesh* mesh) {
    if (!mesh || !(mesh->GetFVF() & D3DFVF_NORMAL)) return E_INVALIDARG;
    std::vector<GfxVertexElement> decl(65);
    mesh->GetDeclaration(decl.data());
    const int normal = ElementOffset(decl, D3DDECLUSAGE_NORMAL, 0, nullptr);
    if (normal < 0) return E_INVALIDARG;
    uint8_t* v = nullptr;
    mesh->LockVertexBuffer(0, reinterpret_cast<void**>(&v));
    const uint32_t stride = mesh->GetNumBytesPerVertex();
    std::vector<float> sum(size_t(mesh->GetNumVertices()) * 3, 0.0f);
    for (uint32_t f = 0; f < mesh->GetNumFaces(); ++f) {
        uint32_t i[3];
        float p[3][3];
        for (int c = 0; c < 3; ++c) {
            i[c] = mesh->IndexAt(f * 3 + c);
            std::memcpy(p[c], v + size_t(i[c]) * stride, 12);
        }
        const float a[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
        const float b[3] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
        // Clockwise faces are the front in this convention.
        float n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
        // Each face normal has length one before it is added, so a large face counts no more than
        // a small one. A face without area adds nothing.
        Normalize(n);
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k) sum[size_t(i[c]) * 3 + k] += n[k];
    }
    for (uint32_t i = 0; i < mesh->GetNumVertices(); ++i) {
        Normalize(&sum[size_t(i) * 3]);
        std::memcpy(v + size_t(i) * stride + normal, &sum[size_t(i) * 3], 12);
    }
    mesh->UnlockVertexBuffer();
    return S_OK;
}

// Builds one mesh from parsed data in its own local space. It indexes the lists directly and
// relies on their shape: normalFaces must match faces corner by corner, and faceMaterials needs
// one entry per face unless it is empty.
HRESULT GfxBuildXMesh(const XMeshData& data, uint32_t options, GfxDevice* device, GfxXMeshBuild& out) {
    out.Release();
    const uint32_t fileVertices = data.VertexCount();
    const bool hasNormals = !data.normalFaces.empty();
    const bool hasTex = !data.texcoords.empty();

    // Triangles as fans, keeping the polygon of each.
    std::vector<uint32_t> corners, normalCorners, faceMaterial;
    for (size_t f = 0; f < data.faces.size(); ++f) {
        const auto& poly = data.faces[f];
        // A polygon with corners 7, 8, 9, 10 gives (7, 8, 9) and (7, 9, 10), both with the
        // material of the polygon. One with fewer than three corners gives no triangle.
        for (size_t k = 1; k + 1 < poly.size(); ++k) {
            const size_t pick[3] = {0, k, k + 1};
            for (size_t c : pick) {
                corners.push_back(poly[c]);
                if (hasNormals) normalCorners.push_back(data.normalFaces[f][c]);
            }
            faceMaterial.push_back(data.faceMaterials.empty() ? 0 : data.faceMaterials[f]);
        }
    }
    const uint32_t faces = uint32_t(corners.size() / 3);

    // A vertex keeps its number and the normal of its first use; a corner
    // that wants another normal gets a copy of the vertex.
    std::vector<uint32_t> source(fileVertices);
    std::iota(source.begin(), source.end(), 0u);
    std::vector<uint32_t> normalOf(fileVertices, UINT32_MAX);
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> copies;
    if (hasNormals)
        for (size_t c = 0; c < corners.size(); ++c) {
            const uint32_t v = corners[c], n = normalCorners[c];
            // With 8 file vertices, let vertex 4 be used with normal 0 and later twice with normal
            // 2. The first use keeps number 4, the second adds vertex 8 with source 4, and the
            // third finds the pair (4, 2) in copies and also gets 8.
            if (normalOf[v] == UINT32_MAX || normalOf[v] == n) {
                normalOf[v] = n;
                continue;
            }
            auto it = copies.find({v, n});
            if (it == copies.end()) {
                it = copies.emplace(std::make_pair(v, n), uint32_t(source.size())).first;
                // source and normalOf grow together, so both have an entry for each final vertex.
                source.push_back(v);
                normalOf.push_back(n);
            }
            corners[c] = it->second;
        }
    const uint32_t vertices = uint32_t(source.size());
    if (vertices > 0xFFFF) options |= D3DXMESH_32BIT;

    uint32_t fvf = D3DFVF_XYZ | (hasNormals ? uint32_t(D3DFVF_NORMAL) : 0u) | (hasTex ? uint32_t(D3DFVF_TEX1) : 0u);
    GfxMesh* mesh = nullptr;
    HRESULT hr = GfxMesh::Create(faces, vertices, options, fvf, device, &mesh);
    if (FAILED(hr)) return hr;
    uint8_t* v = nullptr;
    mesh->LockVertexBuffer(0, reinterpret_cast<void**>(&v));
    const uint32_t stride = mesh->GetNumBytesPerVertex();
    for (uint32_t i = 0; i < vertices; ++i) {
        uint8_t* d = v + size_t(i) * stride;
        std::memcpy(d, &data.positions[size_t(source[i]) * 3], 12);
        size_t at = 12;
        if (hasNormals) {
            // A vertex that no face uses has no normal assigned and keeps the zeros from Create.
            if (normalOf[i] != UINT32_MAX) std::memcpy(d + at, &data.normals[size_t(normalOf[i]) * 3], 12);
            at += 12;
        }
        if (hasTex) std::memcpy(d + at, &data.texcoords[size_t(source[i]) * 2], 8);
    }
    mesh->UnlockVertexBuffer();

    // Faces in material order.
    std::vector<uint32_t> order(faces);
    std::iota(order.begin(), order.end(), 0u);
    // Sorting brings the faces of one material into one run, which gives one table entry and one
    // draw call per material. The stable sort keeps file order within a material.
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return faceMaterial[a] < faceMaterial[b]; });
    void* ip = nullptr;
    mesh->LockIndexBuffer(0, &ip);
    uint32_t* attributes = nullptr;
    mesh->LockAttributeBuffer(0, &attributes);
    for (uint32_t f = 0; f < faces; ++f) {
        for (int c = 0; c < 3; ++c) {
            const uint32_t index = corners[size_t(order[f]) * 3 + c];
            if (options & D3DXMESH_32BIT)
                static_cast<uint32_t*>(ip)[f * 3 + c] = index;
            else
                static_cast<uint16_t*>(ip)[f * 3 + c] = uint16_t(index);
        }
        attributes[f] = faceMaterial[order[f]];
    }
    mesh->UnlockIndexBuffer();
    mesh->UnlockAttributeBuffer();
    // Set after the unlock, which clears the table. The attributes pointer is still good, as
    // unlocking does not touch the id array.
    SetRunsAsAttributeTable(mesh, attributes);

    // Materials; a mesh without a list has one plain material.
    std::vector<XMaterialData> mats = data.materials;
    // Faces without a material list got id 0 above, and this entry gives that id something to
    // refer to.
    if (mats.empty()) mats.emplace_back();
    out.names.reserve(mats.size());
    for (const auto& m : mats) out.names.push_back(m.textureFile);
    for (size_t i = 0; i < mats.size(); ++i) {
        const auto& m = mats[i];
        GfxXMaterial x{};
        x.Diffuse = {m.diffuse[0], m.diffuse[1], m.diffuse[2], m.diffuse[3]};
        x.Ambient = {0, 0, 0, 1};
        x.Specular = {m.specular[0], m.specular[1], m.specular[2], 1};
        x.Emissive = {m.emissive[0], m.emissive[1], m.emissive[2], 1};
        x.Power = m.power;
        // The pointer leads into out.names, which is complete before the first one is taken.
        // Adding to names or changing it later could leave the pointers stale.
        x.pTextureFilename = m.textureFile.empty() ? nullptr : out.names[i].data();
        out.materials.push_back(x);
    }

    if (data.hasSkin) {
        // Skin weights name file vertices, so they must be repeated for every copy. If vertex 8 is
        // a copy of 4, a weight on 4 is entered for both; without that, the copy would not follow
        // its bone.
        std::vector<std::vector<uint32_t>> copiesOf(fileVertices);
        for (uint32_t i = 0; i < vertices; ++i) copiesOf[source[i]].push_back(i);
        std::vector<GfxSkinInfo::Bone> bones;
        for (const auto& w : data.skin) {
            GfxSkinInfo::Bone b;
            b.name = w.boneName;
            b.offset = w.offset;
            for (size_t k = 0; k < w.vertices.size(); ++k)
                for (uint32_t c : copiesOf[w.vertices[k]]) {
                    b.vertices.push_back(c);
                    b.weights.push_back(w.weights[k]);
                }
            bones.push_back(std::move(b));
        }
        // The skin is given the final vertex count, not the file's, so that it passes the count
        // check in ConvertToIndexedBlendedMesh.
        out.skin = GfxSkinInfo::Create(vertices, std::move(bones));
        if (!out.skin) {
            mesh->Release();
            return E_OUTOFMEMORY;
        }
    }
    out.mesh = mesh;
    // Runs after the faces were sorted, so the adjacency follows the mesh's face order and not the
    // file's.
    GfxComputeAdjacency(mesh, out.adjacency);
    return S_OK;
}

// ---------------------------------------------------------------- whole file as one mesh

namespace {

// A mesh of the parsed file with its matrix to world space. It only points at the mesh, so the
// file data must outlive it.
struct Placed {
    const XMeshData* mesh;
    GfxMatrix world;
};

// Walks the frame tree, with each frame passing its combined matrix down to its children. A mesh
// is listed once, with the product of the matrices from its own frame up to the top.
void Collect(const XFrameData& frame, const GfxMatrix& parent, std::vector<Placed>& out) {
    const GfxMatrix world = Multiply(frame.transform, parent);
    for (const auto& m : frame.meshes) out.push_back({&m, world});
    for (const auto& c : frame.children) Collect(*c, world, out);
}

}  // namespace

// Loads the whole file as one static mesh: frame transforms are worked into the vertices, and skin
// data is not passed on. The output buffers for adjacency and materials are optional, and effects
// is only set to null.
HRESULT GfxLoadMeshFromXInMemory(const void* data, uint32_t size, uint32_t options, GfxDevice* device,
                                 GfxXBuffer** adjacency, GfxXBuffer** materials, GfxXBuffer** effects,
                                 uint32_t* numMaterials, GfxMesh** mesh) {
    if (adjacency) *adjacency = nullptr;
    if (materials) *materials = nullptr;
    if (effects) *effects = nullptr;
    if (numMaterials) *numMaterials = 0;
    if (!mesh) return E_INVALIDARG;
    *mesh = nullptr;
    XFileData file;
    std::string error;
    if (!XFileParse(data, size, file, error)) {
        GfxLog("x file: %s\n", error.c_str());
        return E_FAIL;
    }
    std::vector<Placed> placed;
    for (const auto& m : file.meshes) placed.push_back({&m, kGfxIdentityMatrix});
    for (const auto& f : file.frames) Collect(*f, kGfxIdentityMatrix, placed);
    if (placed.empty()) {
        GfxLog("x file: no mesh\n");
        return E_FAIL;
    }

    // Each part alone first; then one mesh with the union of their formats.
    std::vector<GfxXMeshBuild> parts(placed.size());
    uint32_t fvf = D3DFVF_XYZ, vertices = 0, faces = 0;
    for (size_t i = 0; i < placed.size(); ++i) {
        // The parts are built without a device because they are only read back and never drawn.
        // The 32-bit option is taken off here; the builder puts it back for a part that needs it,
        // and IndexAt reads either width.
        HRESULT hr = GfxBuildXMesh(*placed[i].mesh, options & ~D3DXMESH_32BIT, nullptr, parts[i]);
        if (FAILED(hr)) {
            for (auto& p : parts) p.Release();
            return hr;
        }
        // The joined mesh has normals or texture coordinates if at least one part has them.
        // Vertices from parts without them keep zeros in those places.
        fvf |= parts[i].mesh->GetFVF();
        vertices += parts[i].mesh->GetNumVertices();
        faces += parts[i].mesh->GetNumFaces();
    }
    if (vertices > 0xFFFF) options |= D3DXMESH_32BIT;
    GfxMesh* all = nullptr;
    HRESULT hr = GfxMesh::Create(faces, vertices, options, fvf, device, &all);
    if (FAILED(hr)) {
        for (auto& p : parts) p.Release();
        return hr;
    }
    const uint32_t stride = all->GetNumBytesPerVertex();
    const bool normals = fvf & D3DFVF_NORMAL, tex = fvf & D3DFVF_TEX1;
    uint8_t* dv = nullptr;
    all->LockVertexBuffer(0, reinterpret_cast<void**>(&dv));
    void* ip = nullptr;
    all->LockIndexBuffer(0, &ip);
    uint32_t* attributes = nullptr;
    all->LockAttributeBuffer(0, &attributes);
    uint32_t vBase = 0, fBase = 0, mBase = 0;
    std::vector<GfxXMaterial> allMaterials;
    std::vector<std::string> allNames;
    for (size_t i = 0; i < parts.size(); ++i) {
        GfxMesh* p = parts[i].mesh;
        const uint32_t ps = p->GetNumBytesPerVertex();
        const bool pn = p->GetFVF() & D3DFVF_NORMAL, pt = p->GetFVF() & D3DFVF_TEX1;
        for (uint32_t k = 0; k < p->GetNumVertices(); ++k) {
            const uint8_t* s = p->VertexData() + size_t(k) * ps;
            uint8_t* d = dv + size_t(vBase + k) * stride;
            float pos[3];
            std::memcpy(pos, s, 12);
            TransformPoint(placed[i].world, pos, pos, true);
            std::memcpy(d, pos, 12);
            if (normals && pn) {
                float n[3];
                std::memcpy(n, s + 12, 12);
                TransformPoint(placed[i].world, n, n, false);
                Normalize(n);
                std::memcpy(d + 12, n, 12);
            }
            // The offset depends on the normal before it, separately on each side. If only the
            // joined mesh has normals, the coordinates move from byte 12 to byte 24.
            if (tex && pt) std::memcpy(d + (normals ? 24 : 12), s + (pn ? 24 : 12), 8);
        }
        for (uint32_t f = 0; f < p->GetNumFaces(); ++f) {
            for (int c = 0; c < 3; ++c) {
                // Indices and material ids are shifted by what earlier parts took up. After a part
                // with 100 vertices and 3 materials, index 7 of the next part becomes 107 and its
                // material 0 becomes 3.
                const uint32_t index = vBase + p->IndexAt(f * 3 + c);
                if (options & D3DXMESH_32BIT)
                    static_cast<uint32_t*>(ip)[(fBase + f) * 3 + c] = index;
                else
                    static_cast<uint16_t*>(ip)[(fBase + f) * 3 + c] = uint16_t(index);
            }
            attributes[fBase + f] = mBase + p->Attributes()[f];
        }
        for (size_t k = 0; k < parts[i].materials.size(); ++k) {
            allMaterials.push_back(parts[i].materials[k]);
            allNames.push_back(parts[i].names[k]);
        }
        vBase += p->GetNumVertices();
        fBase += p->GetNumFaces();
        mBase += uint32_t(parts[i].materials.size());
    }
    all->UnlockVertexBuffer();
    all->UnlockIndexBuffer();
    // The copied material records still hold name pointers into the parts that end here, so only
    // allNames may be used for the texture names from now on.
    for (auto& p : parts) p.Release();

    // The table: faces of one material may sit in several parts.
    all->UnlockAttributeBuffer();
    // Ids are read through the pointer from the lock, and the table goes in only now that the
    // unlock has cleared the old one.
    SetRunsAsAttributeTable(all, attributes);

    if (materials) {
        size_t text = 0;
        // A name takes its length plus one byte for the closing zero, so "a.dds" needs 6. Empty
        // names take no room and leave a null pointer in the record.
        for (const auto& n : allNames) text += n.empty() ? 0 : n.size() + 1;
        GfxXBuffer* b = GfxXBuffer::Create(allMaterials.size() * sizeof(GfxXMaterial) + text);
        if (!b) {
            all->Release();
            return E_OUTOFMEMORY;
        }
        auto* rec = static_cast<GfxXMaterial*>(b->GetBufferPointer());
        // The names follow the records in the same buffer, so the caller frees both together and
        // must keep the buffer while it uses the name pointers.
        char* names = reinterpret_cast<char*>(rec + allMaterials.size());
        for (size_t k = 0; k < allMaterials.size(); ++k) {
            rec[k] = allMaterials[k];
            rec[k].pTextureFilename = nullptr;
            if (!allNames[k].empty()) {
                std::memcpy(names, allNames[k].c_str(), allNames[k].size() + 1);
                rec[k].pTextureFilename = names;
                names += allNames[k].size() + 1;
            }
        }
        *materials = b;
    }
    if (numMaterials) *numMaterials = uint32_t(allMaterials.size());
    if (adjacency) {
        std::vector<uint32_t> adj;
        // Computed anew on the joined mesh, since face numbers have shifted. As positions are now
        // in world space, faces of different parts that meet at an edge can become neighbours too.
        GfxComputeAdjacency(all, adj);
        *adjacency = GfxXBuffer::Create(adj.size() * 4);
        // An empty buffer has no storage: a mesh without faces copies nothing.
        if (*adjacency && !adj.empty()) std::memcpy((*adjacency)->GetBufferPointer(), adj.data(), adj.size() * 4);
    }
    *mesh = all;
    return S_OK;
}
