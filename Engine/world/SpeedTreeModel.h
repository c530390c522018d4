#pragma once
// A tree model: one tree file loaded through the tree kit (resource kind 6),
// with its textures, its branch material, three colour records and the
// vertex and index buffers built from the kit's geometry; and the drawing of
// the trees made from it (branches, fronds, leaves, far billboards) with the
// tree effect.
//
// Vertices are 48 bytes, FVF 0x312: position, normal, texture u v, the wind
// matrix (the kit's wind byte / 4, as a float), the wind weight, and for
// branches and fronds the self-shadow u v, for leaves the leaf vector index
// (4 x cluster + 4 + corner) and the leaf level's size adjustment.
// Billboard vertices are 24 bytes: position, colour, u v.

#include <cstdint>
#include <memory>
#include <vector>

#include "Engine/graphics/Resource.h"
#include "Engine/math/Box.h"
#include "Engine/math/Matrix.h"
#include "platform/gfx/GfxDefs.h"

class CCamera;
class CMaterial;
class CSpeedTreeRT;
class CTexture;
class CTreeObject;
class GfxIndexBuffer;
class GfxVertexBuffer;

// A colour record in the layout of a fixed-function material.
struct TreeColorRecord {
    float diffuse[4] = {1, 1, 1, 1};
    float ambient[4] = {1, 1, 1, 1};
    float specular[4] = {1, 1, 1, 1};
    float emissive[4] = {1, 1, 1, 1};
    float power = 5.0f;
};

class CSpeedTreeModel : public CResource {
public:
    static constexpr int kType = 6;
    static constexpr uint32_t kFVF = 0x312;
    static constexpr uint32_t kVertexBytes = 48;
    static constexpr uint32_t kBillboardVertexBytes = 24;
    static constexpr float kFeetToMetres = 0.3048f;

    CSpeedTreeModel(CResourceManager* owner, const String& id);
    ~CSpeedTreeModel() override;
    CSpeedTreeModel(const CSpeedTreeModel&) = delete;
    CSpeedTreeModel& operator=(const CSpeedTreeModel&) = delete;
    // The creator of the tree kind.
    static CResource* Create(CResourceManager* owner, const String& id);

    // Loads the tree from the file's bytes; a file the kit refuses or
    // cannot compute is logged and leaves the model not loaded, so the
    // resource manager answers with its error resource and E_FAIL.
    void Load(AFile& file) override;
    void Reload(AFile&) override {}
    void ReservedOp(void*) override {}
    void Restore() override {}
    void ReleaseDeviceData() override {}
    bool IsVolatile() override { return false; }
    int GetType() override { return kType; }
    bool IsLoaded() const override { return mLoaded; }
    // Empties the string and returns it; does nothing; draws one tree's
    // branches and leaves with the current technique.
    virtual String& ClearText(String& text);
    virtual void Idle() {}
    virtual void DrawTree(CTreeObject* tree);

    // Gives the tree object its own kit instance: S_OK, E_INVALIDARG without
    // an object, E_FAIL (logged) when the kit makes none.
    HRESULT MakeInstance(CTreeObject* tree);
    // The four wind matrices for a time, into the tree effect.
    void UpdateWind(float time);
    void BeginBranches(bool shadow);
    void DrawBranches(CTreeObject* tree);
    void DrawFronds(CTreeObject* tree);
    void BeginLeaves(bool shadow);
    void DrawLeaves(CTreeObject* tree);
    // Appends a standing tree's billboard to the device's scratch vertices.
    void DrawBillboard(const CCamera* camera, CTreeObject* tree);

    static int32_t LiveCount();

    CSpeedTreeRT* GetTree() const { return mTree.get(); }
    const Box3& GetBoundingBox() const { return mBox; }
    CMaterial* GetBranchMaterial() const { return mBranchMaterial; }
    CTexture* GetLeafTexture() const { return mLeafTexture; }
    const TreeColorRecord& GetBranchColors() const { return mColors[0]; }
    const TreeColorRecord& GetLeafColors() const { return mColors[1]; }
    const TreeColorRecord& GetFrondColors() const { return mColors[2]; }
    const GfxMatrix& GetWindMatrix(int i) const { return mWind[i & 3]; }
    GfxVertexBuffer* GetBranchVertices() const { return mBranchVB; }
    GfxIndexBuffer* GetBranchIndices() const { return mBranchIB; }
    int32_t GetBranchVertexCount() const { return mBranchVertexCount; }
    const std::vector<int32_t>& GetBranchStripLengths() const { return mBranchStrips; }
    GfxVertexBuffer* GetFrondVertices() const { return mFrondVB; }
    int32_t GetFrondVertexCount() const { return mFrondVertexCount; }
    const std::vector<int32_t>& GetFrondStripLengths() const { return mFrondStrips; }
    int32_t GetLeafLodCount() const { return int32_t(mLeafVB.size()); }
    GfxVertexBuffer* GetLeafVertices(int level) const;
    int32_t GetLeafCount(int level) const;

    // A 48-byte vertex as the buffers hold it (for tests).
    struct Vertex {
        float position[3], normal[3], uv[2], windMatrix, windWeight, extra[2];
    };
    static_assert(sizeof(Vertex) == kVertexBytes, "tree vertices are 48 bytes");

private:
    void BuildGeometry();
    void BuildStrips(bool fronds);
    void BuildLeaves();

    std::unique_ptr<CSpeedTreeRT> mTree;
    bool mLoaded = false;
    Box3 mBox;
    GfxVertexBuffer* mBranchVB = nullptr;
    GfxIndexBuffer* mBranchIB = nullptr;
    int32_t mBranchVertexCount = 0;
    std::vector<int32_t> mBranchStrips;
    GfxVertexBuffer* mFrondVB = nullptr;
    GfxIndexBuffer* mFrondIB = nullptr;
    int32_t mFrondVertexCount = 0;
    std::vector<int32_t> mFrondStrips;
    std::vector<GfxVertexBuffer*> mLeafVB;
    std::vector<int32_t> mLeafCounts;
    CMaterial* mBranchMaterial = nullptr;
    TreeColorRecord mColors[3];
    CTexture* mLeafTexture = nullptr;
    GfxMatrix mWind[4] = {};
    float mWindTime = 0.0f;
    float mWindStrength = 0.3f;
    float mWindPhase[4] = {0, 0, 0, 0};
};

// Installs the tree kind's creator in the resource manager.
void RegisterTreeKind();
