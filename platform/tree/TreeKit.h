#pragma once
// The tree kit: loads a tree file (our own text format, docs/formats/tree.md),
// computes deterministic geometry for a seed and answers the engine's calls:
// size, bounding box, textures and materials, levels of detail, branch and
// frond strips, leaf cards, far billboards and the leaf corner table for the
// kit camera.
//
// Units: the tree file gives feet; whatever SetTreeSize sets before Compute
// is the size of the geometry. Axes: z up, the trunk's foot at the origin.
//
// Strips: all branches form one triangle strip, trunk first, then branch
// level 1, 2, 3, joined by degenerate triangles; a coarser branch level of
// detail is a prefix of that strip (it leaves out the finest branch levels).
// Fronds likewise. Indices are 16-bit.
//
// Instances (MakeInstance) share the computed tree and keep their own
// position and level of detail; ComputeLodLevel derives it from the kit
// camera (SetCamera) and the LOD limits.
//
// Not synchronised: the kit's camera, time and switches are global, as the
// engine's one drawing thread uses them.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct TreeDescription;
struct TreeData;

enum TreeGeometryPart : uint32_t {
    kTreeBranches = 1,
    kTreeFronds = 2,
    kTreeLeaves = 4,
    kTreeBillboards = 8,
    kTreeAllParts = 15,
};

// Branches or fronds: vertex arrays and the strip of the asked level.
struct TreeStripGeometry {
    int32_t vertexCount = 0;
    const float* positions = nullptr;     // 3 per vertex
    const float* normals = nullptr;       // 3 per vertex
    const float* texCoords = nullptr;     // 2 per vertex
    const float* shadowCoords = nullptr;  // 2 per vertex
    const uint8_t* windBytes = nullptr;   // wind matrix x 4 + a weight class (0..3)
    const float* windWeights = nullptr;   // 0 at the root, 1 at the tips
    int32_t level = -1;                   // -1: nothing to draw
    int32_t stripCount = 0;               // 0 or 1
    const int32_t* stripLengths = nullptr;
    const uint16_t* const* strips = nullptr;
    float alpha = 0.0f;                   // alpha test value, 0..255; 0 hides
};

// One layer of leaves (two layers may cross-fade between levels).
struct TreeLeafLayer {
    bool valid = false;
    int32_t level = -1;
    float alpha = 0.0f;
    int32_t leafCount = 0;
    const float* centres = nullptr;      // 3 per leaf
    const float* normals = nullptr;      // 3 per leaf
    const uint8_t* clusters = nullptr;   // card shape, 0..10
    const float* texCoords = nullptr;    // 8 per leaf: u, v of corners 0..3
    const uint8_t* windBytes = nullptr;
    const float* windWeights = nullptr;
};

// The far picture: four corners (bottom left, bottom right, top right,
// top left) relative to the instance's position, facing the camera.
struct TreeBillboard {
    bool visible = false;
    float corners[12] = {};
    float texCoords[8] = {};
    float alpha = 0.0f;  // 1 fully shown .. 255 nearly gone
};

struct TreeGeometry {
    TreeStripGeometry branches;
    TreeStripGeometry fronds;
    TreeLeafLayer leaves[2];
    TreeBillboard billboard;
};

// Texture ids the tree names (resource ids, not paths).
struct TreeTextures {
    const char* branch = "";
    const char* leaf = "";   // the composite: leaf cards above, the billboard below
    const char* frond = "";
};

class CSpeedTreeRT {
public:
    CSpeedTreeRT();
    ~CSpeedTreeRT();
    CSpeedTreeRT(const CSpeedTreeRT&) = delete;
    CSpeedTreeRT& operator=(const CSpeedTreeRT&) = delete;

    // ---- global state
    static void SetTextureFlip(bool on);
    static bool GetTextureFlip();
    static void SetDropToBillboard(bool on);
    static bool GetDropToBillboard();
    // position: the eye; direction: from the trees toward the eye.
    static void SetCamera(const float* position, const float* direction);
    static void GetCamera(float* position, float* direction);
    static void SetTime(float seconds);
    static float GetTime();
    // The text of the last failure of any kit call ("" when none).
    static const char* GetCurrentError();

    // ---- loading and computing
    // Parses a tree file; false (see GetCurrentError) when it is refused.
    bool LoadTree(const unsigned char* data, uint32_t size);
    void GetTreeSize(float& size, float& variance) const;
    void SetTreeSize(float size, float variance);
    uint32_t GetSeed() const;
    // Builds the geometry. transform: 16 floats applied to every point, or
    // null. False when nothing is loaded or the tree is too large.
    bool Compute(const float* transform, uint32_t seed, bool compositeStrips = true);
    bool IsComputed() const;
    // min x, y, z, max x, y, z of everything drawn.
    void GetBoundingBox(float box[6]) const;
    void GetTextures(TreeTextures& textures) const;
    // 13 floats: diffuse, ambient, specular, emissive (r, g, b), power.
    const float* GetBranchMaterial() const;
    const float* GetLeafMaterial() const;
    const float* GetFrondMaterial() const;

    // ---- settings the engine passes (kept; the kit's wind is the engine's)
    void SetWindStrength(float strength, float low, float high);
    void SetLocalMatrices(uint32_t start, uint32_t count);
    void SetBranchLightingMethod(int32_t m) { mLighting[0] = m; }
    void SetLeafLightingMethod(int32_t m) { mLighting[1] = m; }
    void SetFrondLightingMethod(int32_t m) { mLighting[2] = m; }
    void SetBranchWindMethod(int32_t m) { mWindMethod[0] = m; }
    void SetLeafWindMethod(int32_t m) { mWindMethod[1] = m; }
    void SetFrondWindMethod(int32_t m) { mWindMethod[2] = m; }
    void SetNumLeafRockingGroups(int32_t n) { mRockingGroups = n; }
    void SetLeafRockingState(bool on) { mRocking = on; }
    int32_t GetNumLeafRockingGroups() const { return mRockingGroups; }
    float GetWindStrength() const { return mWindStrength; }

    // ---- levels of detail
    // Distances where the tree is at full detail (near) and gone to its
    // billboard (far).
    void SetLodLimits(float nearDistance, float farDistance);
    void GetLodLimits(float& nearDistance, float& farDistance) const;
    // 1 full detail .. 0 billboard only.
    void SetLodLevel(float lod);
    float GetLodLevel() const { return mLod; }
    // The level from the distance between the kit camera and this tree.
    void ComputeLodLevel();
    int32_t GetNumBranchLodLevels() const;
    int32_t GetNumFrondLodLevels() const;
    int32_t GetNumLeafLodLevels() const;
    // One factor per leaf level: how much larger its fewer cards are.
    const float* GetLeafLodSizeAdjustments() const;

    // ---- geometry
    // Fills the asked parts; a level of -1 takes the current one.
    void GetGeometry(TreeGeometry& geometry, uint32_t parts = kTreeAllParts, int32_t branchLevel = -1,
                     int32_t frondLevel = -1, int32_t leafLevel = -1) const;
    // Corner offsets of the leaf cards for the kit camera: count receives the
    // number of floats (4 per entry; entry 4 x cluster + 4 + corner).
    const float* GetLeafBillboardTable(uint32_t& count) const;

    // ---- instances
    // A tree sharing this one's computed geometry; null (see
    // GetCurrentError) when nothing is computed. Delete it to release it.
    CSpeedTreeRT* MakeInstance();
    bool IsInstance() const { return mInstanceOf; }
    void SetTreePosition(float x, float y, float z);
    const float* GetTreePosition() const { return mPosition; }
    // Instances made from this tree and still alive (0 for an instance).
    int32_t GetInstanceCount() const;

private:
    struct Level {
        int32_t branch, frond, leaf;
        float branchAlpha, leafAlpha, billboardAlpha;
        bool billboard;
    };
    Level CurrentLevel() const;
    void FillStrip(TreeStripGeometry& out, bool fronds, int32_t level, float alpha) const;

    std::shared_ptr<TreeData> mData;
    bool mInstanceOf = false;
    float mPosition[3] = {0, 0, 0};
    float mLod = 1.0f;
    float mNear = 100.0f, mFar = 400.0f;
    float mWindStrength = 0.0f;
    uint32_t mMatrixStart = 0, mMatrixCount = 4;
    int32_t mLighting[3] = {0, 0, 0};
    int32_t mWindMethod[3] = {0, 0, 0};
    int32_t mRockingGroups = 1;
    bool mRocking = false;
    mutable std::vector<float> mLeafTable;
};
