#pragma once
// Skinned .x meshes (resource kind 5): a frame hierarchy whose skinned mesh
// containers are split into bone combinations of at most 40 palette bones
// and drawn with the animation effect. Every named frame is also a bone
// record that vehicle models and bone controllers can drive; the frames
// "model0".."model3" are the levels of detail.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Engine/core/String.h"
#include "Engine/graphics/Resource.h"
#include "Engine/math/Matrix.h"
#include "Engine/math/Quaternion.h"
#include "Engine/math/Vector.h"
#include "platform/gfx/Frame.h"

class CMaterial;
class CSkinnedMesh;

// A bone record: a named frame that callers may drive with a matrix.
struct SkinBone {
    String name;
    Matrix4* matrix = nullptr;  // the frame's transformation matrix
    int32_t enabled = 0;
    Quaternion rotation;
    Vector3 translation;
    Matrix4 rotationMatrix;
    Matrix4 result;

    // Takes the matrix's rotation and translation; the frame update then
    // uses them in place of the frame's own pose.
    void SetMatrix(const Matrix4& m);

    // The six channel values (rotations x, y, z, moves x, y, z) a bone
    // controller built the pose from, so a controller of any model that
    // shares the mesh can tell whether the pose is already the one it wants.
    // SetMatrix forgets them.
    bool HoldsChannels(const float (&values)[6]) const;
    void KeepChannels(const float (&values)[6]);

private:
    float mChannels[6] = {};
    bool mHoldsChannels = false;
};

struct SkinFrame : GfxFrame {
    uint32_t reserved[6] = {};
    Matrix4 combined;
    int32_t boneIndex = -1;
};

struct SkinContainer : GfxMeshContainer {
    std::vector<CMaterial*> materials;
    GfxMesh* sourceMesh = nullptr;
    uint32_t zero = 0;
    uint32_t numCombinations = 0;
    uint32_t maxInfluences = 0;
    GfxXBuffer* combinations = nullptr;
    // Per bone of the skin: the combined matrix of the frame of its name,
    // null when no frame has that name (never followed then).
    std::vector<Matrix4*> boneMatrices;
    std::vector<Matrix4> offsets;
    // Per bone: its index in the bone records, -1 when it has none.
    std::vector<int32_t> boneIndices;
    uint32_t paletteSize = 0;
};

// What drawing needs of a material; the materials code fills it.
struct SkinMaterialParams {
    float power = 0.0f;
    float specular[4] = {0, 0, 0, 0};
    uint32_t alphablend = 0;
    uint32_t srcblend = 5;   // source alpha
    uint32_t dstblend = 6;   // inverse source alpha
    uint32_t alphatest = 8;  // always
    uint32_t alpharef = 0;
    GfxBaseTexture* diffuse = nullptr;
    GfxBaseTexture* specularMap = nullptr;
    // Ids of the diffuse, specular, bump and map textures the material holds
    // (the error texture's where a map was not found); empty when it holds none.
    String textures[4];
};

// The animation effect as the skinned mesh drives it; the effect module
// installs its object. Without one, meshes are skinned on the processor and
// drawn through the fixed-function path.
class ASkinEffect {
public:
    virtual ~ASkinEffect() = default;
    virtual void SetSpecularPower(float power) = 0;
    virtual void SetSpecularColor(const float* rgba) = 0;
    virtual void SetAlphaRef(float ref) = 0;
    virtual void SetDiffuseTexture(GfxBaseTexture* texture) = 0;
    virtual void SetSpecularTexture(GfxBaseTexture* texture) = 0;
    virtual void SetRotations(const Quaternion* rotations, int count) = 0;
    virtual void SetOffsets(const Vector4* offsets, int count) = 0;
    virtual void SetBoneCount(int count) = 0;
    virtual void SetActiveOffset(int index) = 0;
    virtual void EnableTextureOffset(bool enable) = 0;
    virtual void SetShadowPass(bool) {}
    virtual void SetTrack(bool) {}
    virtual void CommitTextures() = 0;
    virtual void CommitChanges() = 0;
};

class CAllocateHierarchy : public GfxAllocateHierarchy {
public:
    explicit CAllocateHierarchy(CSkinnedMesh* mesh) : mMesh(mesh) {}
    HRESULT CreateFrame(const char* name, GfxFrame** newFrame) override;
    HRESULT CreateMeshContainer(const char* name, const GfxMeshData* meshData, const GfxXMaterial* materials,
                                const void* effectInstances, uint32_t numMaterials, const uint32_t* adjacency,
                                GfxSkinInfo* skinInfo, GfxMeshContainer** newContainer) override;
    HRESULT DestroyFrame(GfxFrame* frame) override;
    HRESULT DestroyMeshContainer(GfxMeshContainer* container) override;

private:
    CSkinnedMesh* mMesh;
};

class CSkinnedMesh : public CResource {
public:
    static constexpr uint32_t kPaletteSize = 40;

    CSkinnedMesh(CResourceManager* owner, const String& id);
    ~CSkinnedMesh() override;
    static CResource* Create(CResourceManager* owner, const String& id);

    void Load(AFile& file) override;
    void Reload(AFile&) override {}
    void ReservedOp(void*) override {}
    void Restore() override {}
    void ReleaseDeviceData() override;
    bool IsVolatile() override { return false; }
    int GetType() override { return rtSkinnedMesh; }
    // A mesh whose hierarchy did not load is not handed out.
    bool IsLoaded() const override { return mRoot != nullptr; }

    virtual void DrawFrame(SkinFrame* frame);
    virtual void DrawMeshContainer(SkinContainer* container, SkinFrame* frame);
    virtual void DrawLOD(int unused1, int unused2, int level);
    virtual void DrawFrameSubtree(SkinFrame* frame);
    virtual void MapFrames(SkinFrame* frame);

    // Recomputes every combined matrix with the placement m (after the
    // quarter turn about z that takes the file's axes to the engine's).
    void UpdateFrames(const Matrix4& m);
    // The bone record of a frame name (any case); null when none.
    SkinBone* GetBone(const String& name);
    // The frame of that exact name; null without a hierarchy or when absent.
    SkinFrame* FindFrame(const String& name);
    SkinFrame* FindFrame(std::string_view utf8Name) const;
    void CollectTextures(std::set<String>& ids);

    SkinFrame* GetRoot() const { return mRoot; }
    SkinFrame* GetLevelFrame(int level) const { return level >= 0 && level < 4 ? mLevels[level] : nullptr; }
    int32_t GetLargestBoneCount() const { return mLargestBoneCount; }
    const std::vector<SkinBone>& GetBones() const { return mBones; }

    // Hooks installed by the modules that own them.
    static ASkinEffect* sEffect;
    static bool (*sDescribeMaterial)(const CMaterial* material, SkinMaterialParams& out);
    // The device meshes load onto when they have no owner and no device
    // wrapper exists (tools and tests).
    static GfxDevice* sLoadDevice;
    // Material lookup by lower-cased name; defaults to the owner's manager.
    static CMaterial* (*sLookupMaterial)(CResourceManager* owner, const String& name);

    // For the allocator.
    HRESULT GenerateSkinnedMesh(SkinContainer* container);
    GfxDevice* Device() const;

private:
    friend class CAllocateHierarchy;
    void SetupBones(SkinFrame* frame);
    void MapExactNames();
    void UpdateFrame(SkinFrame* frame, const Matrix4& parent);
    void DrawSoftware(SkinContainer* c, const GfxBoneCombination& combo, const Matrix4* palette);

    SkinFrame* mRoot = nullptr;
    std::map<String, SkinFrame*> mFrameMap;
    // Exact names (UTF-8) to the frame a depth-first search meets first,
    // built with the hierarchy: vehicles look frames up per instance.
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
    };
    std::unordered_map<std::string, SkinFrame*, NameHash, std::equal_to<>> mExactFrames;
    SkinFrame* mLevels[4] = {nullptr, nullptr, nullptr, nullptr};
    Matrix4 mPalette[kPaletteSize];
    int32_t mLargestBoneCount = 0;
    std::vector<SkinBone> mBones;
    std::map<String, int32_t> mBoneMap;
    std::map<const Matrix4*, int32_t> mFrameIndexMap;
};
