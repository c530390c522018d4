/*
 * Turns a MESH file image into device buffers, material references and named dummies, then draws
 * the result at once or hands it to the material queues. Load reads a file into memory for Build,
 * which has MeshReader check the whole image into plain records, makes the buffers from them,
 * looks up the materials and takes the result over at the end. The draw and queue methods work
 * from those members and do nothing while there are no LODs. Queues receive pointers into each
 * LOD's drawRecords, so the records must stay in place until the queue is drawn. Clear gives back
 * buffers and material uses.
 */
#include "Engine/graphics/Mesh.h"

#include <algorithm>
#include <cstring>

#include "Engine/core/Logger.h"
#include "Engine/core/Options.h"
#include "Engine/graphics/D3dDevice.h"
#include "Engine/graphics/MeshBytes.h"
#include "Engine/graphics/Texture.h"
#include "Engine/math/Random.h"

namespace {

constexpr size_t kHeaderSize = 44;
constexpr size_t kLodSize = 32;
constexpr size_t kSubsetSize = 20;
constexpr size_t kDummySize = 68;
constexpr float kNearestLightRadius = 32.0f;

// A LOD as read and checked, before anything is made from it.
struct LodImage {
    uint32_t primitiveType = 4;
    uint32_t fvf = 0;
    uint32_t vertexCount = 0;
    uint32_t vertexSize = 0;
    uint32_t vertexOffset = 0;
    uint32_t indexSize = 0;
    uint32_t indexOffset = 0;
    struct Subset {
        uint32_t first, count, minVertex, vertexCount;
        // Points into the file image, so these records are usable only while the image is in
        // memory; Build converts the name to a String before it returns.
        const char* material;
    };
    std::vector<Subset> subsets;
};

struct DummyImage {
    const char* name;
    Matrix4 matrix;
};

class MeshReader {
public:
    // Keeps a view of the bytes and a reference to the name, so both must outlive the reader.
    // Build passes mId, which Clear leaves alone.
    MeshReader(const uint8_t* data, size_t size, const String& name) : mBytes(data, size), mName(name) {}

    // Logs the reason and returns false, so a check can end with "return Fail(...)". The default
    // lod of ~0u marks a complaint about the file as a whole, and the message then carries no LOD
    // number.
    bool Fail(const char16_t* what, unsigned lod = ~0u) {
        WString text = lod == ~0u ? Format(u"Mesh \"%s\" refused: %s\n", mName.c_str(), what)
                                  : Format(u"Mesh \"%s\" refused: LOD %u: %s\n", mName.c_str(), lod, what);
        LOG_ERROR(kLogMain, String(text));
        return false;
    }

    bool Read(Box3& box, std::vector<LodImage>& lods, std::vector<DummyImage>& dummies) {
        const MeshBytes& b = mBytes;
        // U8, U16, U32 and F32 read without a range test of their own, so a Has call must cover
        // the bytes before each group of reads. This one covers all the header fields below.
        if (!b.Has(0, kHeaderSize))
            return Fail(u"shorter than its header");
        if (std::memcmp(b.Data(), "MESH", 4) != 0)
            return Fail(u"not a MESH file");
        box.max = Vector3(b.F32(0x04), b.F32(0x08), b.F32(0x0C));
        box.min = Vector3(b.F32(0x10), b.F32(0x14), b.F32(0x18));
        const uint32_t lodCount = b.U8(0x1C);
        const uint32_t lodTable = b.U32(0x20);
        const uint32_t dummyCount = b.U16(0x24);
        const uint32_t dummyArray = b.U32(0x28);
        if (!b.Has(lodTable, uint64_t(lodCount) * 4))
            return Fail(u"LOD table outside the file");
        lods.resize(lodCount);
        for (uint32_t i = 0; i < lodCount; ++i)
            if (!ReadLod(b.U32(lodTable + 4 * i), i, lods[i]))
                return false;
        if (!b.Has(dummyArray, uint64_t(dummyCount) * kDummySize))
            return Fail(u"dummy array outside the file");
        dummies.resize(dummyCount);
        for (uint32_t i = 0; i < dummyCount; ++i) {
            const size_t at = dummyArray + i * kDummySize;
            if (!b.Text(b.U32(at), &dummies[i].name))
                return Fail(u"dummy name outside the file");
            // The 16 floats follow the 4-byte name offset row by row: k = 12 reads the float at
            // byte 52 of the record into m[3][0], the start of the translation row that
            // GetDummyPosition returns.
            for (int k = 0; k < 16; ++k)
                dummies[i].matrix.m[k / 4][k % 4] = b.F32(at + 4 + 4 * k);
        }
        return true;
    }

private:
    bool ReadLod(uint32_t at, unsigned index, LodImage& lod) {
        const MeshBytes& b = mBytes;
        if (!b.Has(at, kLodSize))
            return Fail(u"record outside the file", index);
        if (std::memcmp(b.Data() + at, "LOD>", 4) == 0)
            lod.primitiveType = D3DPT_TRIANGLELIST;
        else if (std::memcmp(b.Data() + at, "LOD=", 4) == 0)
            lod.primitiveType = D3DPT_TRIANGLESTRIP;
        else
            return Fail(u"unknown primitive tag", index);
        lod.fvf = b.U32(at + 0x04);
        lod.vertexCount = b.U16(at + 0x08);
        lod.vertexSize = b.U16(at + 0x0A);
        lod.vertexOffset = b.U32(at + 0x0C);
        lod.indexSize = b.U32(at + 0x10);
        lod.indexOffset = b.U32(at + 0x14);
        const uint32_t subsetCount = b.U32(at + 0x18);
        const uint32_t subsetArray = b.U32(at + 0x1C);
        if (lod.vertexCount == 0 || lod.vertexSize == 0)
            return Fail(u"no vertices", index);
        if (!b.Has(lod.vertexOffset, uint64_t(lod.vertexCount) * lod.vertexSize))
            return Fail(u"vertex data outside the file", index);
        if (lod.indexSize == 0 || lod.indexSize % 2 != 0)
            return Fail(u"index data size is not a positive even number", index);
        if (!b.Has(lod.indexOffset, lod.indexSize))
            return Fail(u"index data outside the file", index);
        const uint32_t indexCount = lod.indexSize / 2;
        // Tests all indices of the LOD, whether or not a subset uses them, so the subset checks
        // below need to compare only ranges.
        for (uint32_t i = 0; i < indexCount; ++i)
            if (b.U16(lod.indexOffset + 2 * i) >= lod.vertexCount)
                return Fail(u"an index names a vertex past the vertex data", index);
        if (!b.Has(subsetArray, uint64_t(subsetCount) * kSubsetSize))
            return Fail(u"subset array outside the file", index);
        lod.subsets.resize(subsetCount);
        for (uint32_t i = 0; i < subsetCount; ++i) {
            const size_t s = subsetArray + i * kSubsetSize;
            LodImage::Subset& sub = lod.subsets[i];
            sub.first = b.U32(s);
            sub.count = b.U32(s + 4);
            sub.minVertex = b.U32(s + 8);
            sub.vertexCount = b.U32(s + 12);
            const uint64_t start = uint64_t(sub.first) * 3;
            // Triangles of a list take three indices each, while a strip takes one per triangle
            // plus two. With first 10 and count 4, a list needs 30 + 12 = 42 indices and a strip
            // 30 + 6 = 36; the start is first * 3 in both cases, as in DrawSubset. The 64-bit sums
            // keep large file values from wrapping past the test.
            const uint64_t used = sub.count == 0 ? 0
                                  : lod.primitiveType == D3DPT_TRIANGLELIST ? uint64_t(sub.count) * 3
                                                                            : uint64_t(sub.count) + 2;
            if (start + used > indexCount)
                return Fail(u"a subset runs past the index data", index);
            if (uint64_t(sub.minVertex) + sub.vertexCount > lod.vertexCount)
                return Fail(u"a subset's vertex range runs past the vertex data", index);
            if (!b.Text(b.U32(s + 16), &sub.material))
                return Fail(u"a material name lies outside the file", index);
        }
        return true;
    }

    MeshBytes mBytes;
    const String& mName;
};

}  // namespace

CMesh::CMesh(const String& id) : CResource(nullptr, id) {}

CMesh::CMesh(CResourceManager* owner, const String& id) : CResource(owner, id) {}

CResource* CMesh::Create(CResourceManager* owner, const String& id) { return new CMesh(owner, id); }

CMesh::~CMesh() { Clear(); }

void CMesh::Clear() {
    for (uint32_t i = 0; i < mLodCount; ++i) {
        MeshLod& lod = mLods[i];
        for (MeshSubset& s : lod.subsets) {
            CMaterial* m = s.material;
            // Each subset holds one use of its material, so a material shared by three subsets is
            // dropped three times here. Only the drop that brings the count to zero releases it,
            // and a count already at zero is left alone.
            if (m && m->mUseCount > 0 && --m->mUseCount == 0)
                m->Release();
        }
        if (lod.vertexBuffer)
            lod.vertexBuffer->Release();
        if (lod.indexBuffer)
            lod.indexBuffer->Release();
    }
    mLods.reset();
    mLodCount = 0;
    mDummies.clear();
    mBox.Clear();
}

void CMesh::Load(AFile& file) {
    MemFile mem;
    ReadIntoMemory(file, mem);
    const String& name = mId.IsEmpty() ? file.GetName() : mId;
    // The size test keeps memcmp inside the data. The tag is tested here, before the id is taken
    // from the file name below, so a file of another kind does not name the mesh.
    if (mem.GetSize() < 4 || std::memcmp(mem.GetData(), "MESH", 4) != 0) {
        LOG_ERROR(kLogMain, String(Format(u"Mesh \"%s\" refused: not a MESH file\n", name.c_str())));
        return;
    }
    if (mId.IsEmpty())
        mId = name;
    Build(mem.GetData(), mem.GetSize());
}

bool CMesh::Build(const uint8_t* image, size_t size) {
    // Emptying the mesh first means that each failure return below leaves it empty, not holding
    // its earlier geometry.
    Clear();
    Box3 box;
    std::vector<LodImage> lods;
    std::vector<DummyImage> dummies;
    MeshReader reader(image, size, mId);
    if (!reader.Read(box, lods, dummies))
        return false;

    CD3dDevice* wrapper = CD3dDevice::Instance();
    GfxDevice* device = wrapper ? wrapper->GetDevice() : nullptr;
    // An image without LODs needs no buffers, so it can still supply its box and dummies when
    // there is no device.
    if (!device && !lods.empty())
        return reader.Fail(u"no device to make its buffers on");

    // Drawn anew for each build, so meshes differ in the owner light at which QueueTo starts to
    // show their light-flagged subsets.
    mLightVariation = float(SharedRandom().Uniform());
    std::unique_ptr<MeshLod[]> made(new MeshLod[lods.size()]);
    bool ok = true;
    for (size_t i = 0; i < lods.size() && ok; ++i) {
        const LodImage& src = lods[i];
        MeshLod& lod = made[i];
        lod.owner = this;
        lod.primitiveType = src.primitiveType;
        lod.fvf = src.fvf;
        lod.vertexSize = src.vertexSize;
        // Both factors were read as 16-bit values, so the product fits in 32 bits.
        lod.vertexBufferSize = src.vertexCount * src.vertexSize;
        lod.indexBuffer = MakeFilledIndexBuffer(device, image + src.indexOffset, src.indexSize);
        lod.vertexBuffer = MakeFilledVertexBuffer(device, image + src.vertexOffset, lod.vertexBufferSize, src.fvf);
        ok = lod.indexBuffer && lod.vertexBuffer;
    }
    if (!ok) {
        // The loop above stops at the first LOD that fails, perhaps with only one of its two
        // buffers made. Later entries still hold null pointers, so walking the whole array
        // releases just what exists.
        for (size_t i = 0; i < lods.size(); ++i) {
            if (made[i].vertexBuffer)
                made[i].vertexBuffer->Release();
            if (made[i].indexBuffer)
                made[i].indexBuffer->Release();
        }
        return reader.Fail(u"the device could not make its buffers");
    }

    // Materials are looked up only once all buffers exist. The lookup counts a use, and the
    // failure path above releases buffers but drops no uses.
    MaterialServices& services = GetMaterialServices();
    for (size_t i = 0; i < lods.size(); ++i) {
        MeshLod& lod = made[i];
        const LodImage& src = lods[i];
        lod.subsetCount = uint32_t(src.subsets.size());
        lod.subsets.resize(src.subsets.size());
        lod.drawRecords.resize(src.subsets.size());
        for (size_t k = 0; k < src.subsets.size(); ++k) {
            const LodImage::Subset& s = src.subsets[k];
            MeshSubset& sub = lod.subsets[k];
            sub.firstTriangle = s.first;
            sub.triangleCount = s.count;
            sub.minVertexIndex = s.minVertex;
            sub.vertexCount = s.vertexCount;
            sub.material = services.getMaterial ? services.getMaterial(String(AnsiToWide(s.material))) : nullptr;
            // Holds the first index, not the first triangle: triangle 10 becomes index 30. The
            // vector already has its full size, and moving the array pointer into mLods leaves the
            // records at the same addresses.
            lod.drawRecords[k] =
                DrawRecord{lod.vertexBuffer, lod.indexBuffer, s.first * 3, s.count, s.minVertex, s.vertexCount};
        }
    }
    mLods = std::move(made);
    mLodCount = uint32_t(lods.size());
    // Keys are lower-cased, so names that differ only in case share one entry and the last in the
    // file wins. FindDummy compares the name as given, so callers must pass it in lower case.
    for (const DummyImage& d : dummies)
        mDummies[String(AnsiToWide(d.name)).Lower()] = d.matrix;
    mBox = box;
    return true;
}

const Matrix4* CMesh::FindDummy(const String& name) const {
    auto it = mDummies.find(name);
    return it == mDummies.end() ? nullptr : &it->second;
}

Vector3 CMesh::GetDummyPosition(const String& name) const {
    const Matrix4* m = FindDummy(name);
    return m ? Vector3(m->m[3][0], m->m[3][1], m->m[3][2]) : Vector3(1.0f, 0.0f, 0.0f);
}

// Returns null for a mesh without subsets or when the first subset's material was not found. No
// use is added for the caller.
CMaterial* CMesh::GetFirstMaterial() const {
    if (mLodCount == 0 || mLods[0].subsets.empty())
        return nullptr;
    return mLods[0].subsets[0].material;
}

// Offers each subset of one LOD to its material's queue. The placement comes from the effect, so
// the caller must call SetWorld before queueing.
void CMesh::QueueTo(unsigned lodIndex, const Color4& ownerLight, bool editor) {
    MaterialServices& s = GetMaterialServices();
    if (mLodCount == 0 || !s.effect)
        return;
    // The early return for zero LODs must come first, since mLodCount - 1 would wrap around for an
    // unsigned zero.
    const MeshLod& lod = mLods[std::min(lodIndex, mLodCount - 1)];
    // The queues draw every record as a triangle list: a strip's records
    // would read past their indices there.
    if (lod.primitiveType != D3DPT_TRIANGLELIST)
        return;
    const Matrix4 world = s.effect->GetWorld();
    VideoOptions* video = VideoOptions::Instance();
    // Dynamic lights need both video options and an installed lookup; otherwise the subsets are
    // queued with default light values.
    const bool dynLights = video && video->DynLights.Value() && video->Shaders20.Value() && s.nearestLight;
    // The owner's light, quantised to 8 bits as the colour is stored.
    const float light = float(ColorChannelToByte(ownerLight.r)) / 255.0f;
    for (size_t i = 0; i < lod.subsets.size(); ++i) {
        CMaterial* m = lod.subsets[i].material;
        if (!m)
            continue;
        // Light-flagged subsets show only when the owner's light is dim. With a variation of 0.5
        // the added term is 0.15: a red byte of 64 gives 0.25 + 0.15 = 0.40 and the subset is
        // skipped, while 32 gives 0.13 + 0.15 = 0.28 and it is queued.
        if (m->mLight && light + 0.3f * mLightVariation > 0.35f)
            continue;
        Vector4 lightPosition;
        Color4 lightColor;
        if (dynLights) {
            const Vector3 position(world.m[3][0], world.m[3][1], world.m[3][2]);
            // On a failed lookup both values are reset, so nothing the call may have written
            // reaches the queue.
            if (!s.nearestLight(position, kNearestLightRadius, &lightPosition, &lightColor)) {
                lightPosition = Vector4();
                lightColor = Color4();
            }
        }
        if (editor)
            m->QueueEditor(world, lightPosition, lightColor, &lod.drawRecords[i]);
        else
            m->Queue(world, lightPosition, lightColor, &lod.drawRecords[i]);
    }
}

void CMesh::QueueLOD(unsigned lod) { QueueTo(lod, WorldMaterialFrame().lightColor, false); }

void CMesh::QueueLODEditor(unsigned lod) { QueueTo(lod, EditorMaterialFrame().lightColor, true); }

namespace {

void BindLod(CD3dDevice* wrapper, const MeshLod& lod) {
    wrapper->SetIndices(lod.indexBuffer, false);
    wrapper->SetStreamSource(0, lod.vertexBuffer, 0, lod.vertexSize, false);
    // Drawing uses the fixed kDrawFVF; the FVF read from the file goes only into buffer creation.
    wrapper->SetFVF(CMesh::kDrawFVF, false);
}

// Gives null when the material, its diffuse map or the lookup is absent. Callers set that null
// too, so a subset without a texture does not inherit the previous one's.
GfxBaseTexture* DiffuseOf(const CMaterial* m) {
    MaterialServices& s = GetMaterialServices();
    return m && m->mDiffuseTexture && s.deviceTexture ? s.deviceTexture(m->mDiffuseTexture) : nullptr;
}

void DrawSubset(CD3dDevice* wrapper, const MeshLod& lod, const MeshSubset& s) {
    wrapper->DrawIndexedPrimitive(lod.primitiveType, 0, s.minVertexIndex, s.vertexCount, s.firstTriangle * 3,
                                  s.triangleCount);
}

}  // namespace

int CMesh::DrawLOD(unsigned lodIndex) {
    CD3dDevice* wrapper = CD3dDevice::Instance();
    if (mLodCount == 0 || !wrapper || !wrapper->GetDevice())
        return 0;
    const MeshLod& lod = mLods[std::min(lodIndex, mLodCount - 1)];
    GfxDevice* device = wrapper->GetDevice();
    BindLod(wrapper, lod);
    // Null shaders select the fixed-function pipeline, where the stage states below multiply the
    // texture by the diffuse colour.
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    for (const MeshSubset& s : lod.subsets) {
        device->SetTexture(0, DiffuseOf(s.material));
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        DrawSubset(wrapper, lod, s);
    }
    return 0;
}

int CMesh::RenderThumbnail(float a, float b, float c, float d) {
    MaterialServices& s = GetMaterialServices();
    CD3dDevice* wrapper = CD3dDevice::Instance();
    if (mLodCount == 0 || !s.effect || !wrapper || !wrapper->GetDevice())
        return 0;
    AMaterialEffect* fx = s.effect;
    fx->SetTechThumb();
    fx->SetWin(a, b, c, d);
    fx->SetTime(s.gameClock ? float(s.gameClock()) : 0.0f);
    // The size is the box diagonal: a box from (0, 0, 0) to (2, 3, 6) gives 7.
    fx->SetSize(Vector3::Distance(mBox.min, mBox.max));
    fx->Begin();
    fx->BeginPass(0);
    const MeshLod& lod = mLods[0];
    BindLod(wrapper, lod);
    for (const MeshSubset& sub : lod.subsets) {
        fx->SetDiffuseTexture(DiffuseOf(sub.material));
        DrawSubset(wrapper, lod, sub);
    }
    fx->EndPass();
    fx->End();
    return 0;
}

// The count includes repeats while the set does not: two subsets sharing a material with two
// different maps return 4 but add at most 2 names.
int CMesh::CollectTextures(NameSet& names) const {
    int count = 0;
    for (uint32_t i = 0; i < mLodCount; ++i)
        for (const MeshSubset& s : mLods[i].subsets) {
            const CMaterial* m = s.material;
            if (!m)
                continue;
            // The textures' own ids: a map that failed holds the error texture.
            for (const CTexture* texture : {m->mDiffuseTexture, m->mBumpTexture, m->mSpecularTexture, m->mMapTexture})
                if (texture) {
                    ++count;
                    names.insert(texture->GetId());
                }
        }
    return count;
}
