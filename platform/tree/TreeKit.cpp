/*
 * Loads a tree description, has geometry built from it, and hands the renderer pointers into the
 * result together with level-of-detail choices. A caller loads a file, may change the size,
 * computes, and only then makes instances or gets geometry. The tree data sits behind a shared
 * pointer: loading and computing swap in a new block, while instances hold the one they were made
 * from and keep their own position and level. Camera and switches are shared by the whole process.
 * The camera drives the level of detail, the billboard and the leaf table, and the billboard
 * switch decides whether distant trees fade.
 */
#include "platform/tree/TreeKit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/tree/TreeData.h"

namespace {

struct KitState {
    bool textureFlip = false;
    bool dropToBillboard = false;
    float cameraPosition[3] = {0, 0, 0};
    float cameraDirection[3] = {0, 0, 1};
    float time = 0.0f;
};

// The function-local static is built on first use, so a call from another file's static
// initialiser already finds it constructed.
KitState& Kit() {
    static KitState state;
    return state;
}

// One text per thread, unlike the kit state. The pointer GetCurrentError returns leads into this
// string, so the next SetError on the same thread can invalidate it.
std::string& ErrorText() {
    thread_local std::string text;
    return text;
}

void SetError(const std::string& text) { ErrorText() = text; }

// Below this level of detail the geometry fades out and the billboard in.
constexpr float kFadeBand = 0.15f;
// The alpha test value of fully shown geometry.
constexpr float kShownAlpha = 84.0f;

}  // namespace

CSpeedTreeRT::CSpeedTreeRT() : mData(std::make_shared<TreeData>()) {}

// Only instances were counted, so only they count down. The shared data itself goes with its last
// holder, so an instance may outlive the tree it was made from.
CSpeedTreeRT::~CSpeedTreeRT() {
    if (mInstanceOf && mData)
        --mData->instances;
}

// ---- global state ------------------------------------------------------------------------------

void CSpeedTreeRT::SetTextureFlip(bool on) { Kit().textureFlip = on; }
bool CSpeedTreeRT::GetTextureFlip() { return Kit().textureFlip; }
void CSpeedTreeRT::SetDropToBillboard(bool on) { Kit().dropToBillboard = on; }
bool CSpeedTreeRT::GetDropToBillboard() { return Kit().dropToBillboard; }

// Either pointer may be null, which leaves that half of the camera as it was.
void CSpeedTreeRT::SetCamera(const float* position, const float* direction) {
    if (position)
        std::copy(position, position + 3, Kit().cameraPosition);
    if (direction)
        std::copy(direction, direction + 3, Kit().cameraDirection);
}

void CSpeedTreeRT::GetCamera(float* position, float* direction) {
    if (position)
        std::copy(Kit().cameraPosition, Kit().cameraPosition + 3, position);
    if (direction)
        std::copy(Kit().cameraDirection, Kit().cameraDirection + 3, direction);
}

void CSpeedTreeRT::SetTime(float seconds) { Kit().time = seconds; }
float CSpeedTreeRT::GetTime() { return Kit().time; }
const char* CSpeedTreeRT::GetCurrentError() { return ErrorText().c_str(); }

// ---- loading and computing ---------------------------------------------------------------------

bool CSpeedTreeRT::LoadTree(const unsigned char* data, uint32_t size) {
    // An instance shares its data with the source tree, so loading here would detach it from the
    // block whose count its destructor must lower.
    if (mInstanceOf) {
        SetError("an instance cannot load a tree file");
        return false;
    }
    // Parsing fills a new block, so a refused file leaves the present tree, computed or not, as it
    // was.
    auto fresh = std::make_shared<TreeData>();
    std::string error;
    if (!ParseTreeFile(reinterpret_cast<const char*>(data), size, fresh->desc, error)) {
        SetError("tree file refused: " + error);
        return false;
    }
    fresh->loaded = true;
    // Size, variance and seed are working copies of the file's values. SetTreeSize changes the
    // copies and leaves the description as parsed.
    fresh->size = fresh->desc.height;
    fresh->variance = fresh->desc.variance;
    fresh->seed = fresh->desc.seed;
    mData = std::move(fresh);
    SetError("");
    return true;
}

void CSpeedTreeRT::GetTreeSize(float& size, float& variance) const {
    size = mData->size;
    variance = mData->variance;
}

// Takes effect on the geometry at the next Compute, which copies both values into the new block.
// Bad input is ignored without an error text.
void CSpeedTreeRT::SetTreeSize(float size, float variance) {
    if (mInstanceOf || !std::isfinite(size) || !std::isfinite(variance) || size <= 0.0f)
        return;
    mData->size = size;
    // The cap keeps size minus variance above zero: size 30 with variance 40 stores 27, which
    // still leaves 3.
    mData->variance = std::clamp(variance, 0.0f, size * 0.9f);
}

uint32_t CSpeedTreeRT::GetSeed() const { return mData->seed; }

// Builds into a new block and swaps it in only on success, so a failure keeps the previous
// geometry. The last parameter has no effect on the result.
bool CSpeedTreeRT::Compute(const float* transform, uint32_t seed, bool) {
    if (mInstanceOf) {
        SetError("an instance is computed with its tree");
        return false;
    }
    if (!mData->loaded) {
        SetError("no tree file is loaded");
        return false;
    }
    // Instances made before keep the geometry they were made with.
    auto fresh = std::make_shared<TreeData>();
    // Only the inputs are carried over. The instance count is not, because earlier instances stay
    // with the old block and count down there.
    fresh->desc = mData->desc;
    fresh->loaded = true;
    fresh->size = mData->size;
    fresh->variance = mData->variance;
    fresh->seed = seed;
    std::string error;
    // The flip switch is read at this moment and goes into the geometry, whereas GetGeometry reads
    // it on each call for the billboard. After changing the switch, compute the tree again to keep
    // the two in step.
    if (!BuildTreeGeometry(*fresh, seed, transform, Kit().textureFlip, error)) {
        SetError("cannot compute the tree: " + error);
        return false;
    }
    fresh->computed = true;
    mData = std::move(fresh);
    SetError("");
    return true;
}

bool CSpeedTreeRT::IsComputed() const { return mData->computed; }

void CSpeedTreeRT::GetBoundingBox(float box[6]) const { std::copy(mData->box, mData->box + 6, box); }

// The names point into the description's strings and hold until this tree loads or computes again,
// unless an instance still shares the block.
void CSpeedTreeRT::GetTextures(TreeTextures& textures) const {
    const TreeDescription& d = mData->desc;
    textures.branch = d.barkTexture.c_str();
    textures.leaf = d.leafTexture.c_str();
    textures.frond = d.frondTexture.empty() ? d.leafTexture.c_str() : d.frondTexture.c_str();
}

const float* CSpeedTreeRT::GetBranchMaterial() const { return mData->desc.branchMaterial; }
const float* CSpeedTreeRT::GetLeafMaterial() const { return mData->desc.leafMaterial; }
const float* CSpeedTreeRT::GetFrondMaterial() const { return mData->desc.frondMaterial; }

// Only the strength is kept; the low and high values are ignored.
void CSpeedTreeRT::SetWindStrength(float strength, float, float) { mWindStrength = strength; }

void CSpeedTreeRT::SetLocalMatrices(uint32_t start, uint32_t count) {
    mMatrixStart = start;
    mMatrixCount = count;
}

// ---- levels of detail --------------------------------------------------------------------------

void CSpeedTreeRT::SetLodLimits(float nearDistance, float farDistance) {
    // Keeping far strictly above near is what lets ComputeLodLevel divide by their difference.
    // Limits that break this are dropped and the old pair stays.
    if (!std::isfinite(nearDistance) || !std::isfinite(farDistance) || nearDistance < 0.0f ||
        farDistance <= nearDistance)
        return;
    mNear = nearDistance;
    mFar = farDistance;
}

void CSpeedTreeRT::GetLodLimits(float& nearDistance, float& farDistance) const {
    nearDistance = mNear;
    farDistance = mFar;
}

// A value that is not finite becomes full detail, so a bad distance shows the tree instead of
// hiding it.
void CSpeedTreeRT::SetLodLevel(float lod) { mLod = std::isfinite(lod) ? std::clamp(lod, 0.0f, 1.0f) : 1.0f; }

void CSpeedTreeRT::ComputeLodLevel() {
    const float* eye = Kit().cameraPosition;
    const float dx = eye[0] - mPosition[0], dy = eye[1] - mPosition[1], dz = eye[2] - mPosition[2];
    const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
    // Linear between the limits: with near 100 and far 400, a distance of 250 gives 150 / 300 =
    // 0.5. Distances outside the limits are clamped by SetLodLevel to 1 or 0.
    SetLodLevel((mFar - d) / (mFar - mNear));
}

int32_t CSpeedTreeRT::GetNumBranchLodLevels() const { return int32_t(mData->branches.levelLengths.size()); }
int32_t CSpeedTreeRT::GetNumFrondLodLevels() const { return int32_t(mData->fronds.levelLengths.size()); }
int32_t CSpeedTreeRT::GetNumLeafLodLevels() const { return int32_t(mData->leafLevels.size()); }

const float* CSpeedTreeRT::GetLeafLodSizeAdjustments() const {
    return mData->leafAdjustments.empty() ? nullptr : mData->leafAdjustments.data();
}

// Turns the one level-of-detail value into an index for each part plus the alpha test values.
// Index 0 is the finest level and -1 means the part has none.
CSpeedTreeRT::Level CSpeedTreeRT::CurrentLevel() const {
    auto pick = [this](int32_t levels) {
        if (levels <= 0)
            return -1;
        // Splits the range into equal steps: with 4 levels, 0.6 gives int(1.6) = 1. At 0 the
        // product is 4, one past the end, hence the min.
        return std::min(levels - 1, int32_t((1.0f - mLod) * float(levels)));
    };
    Level l{pick(GetNumBranchLodLevels()), pick(GetNumFrondLodLevels()), pick(GetNumLeafLodLevels()),
            kShownAlpha, kShownAlpha, 0.0f, false};
    // Without the switch the coarsest level stays in view at any distance and no billboard
    // appears.
    if (!Kit().dropToBillboard)
        return l;
    if (mLod <= 0.0f) {
        l.branch = l.frond = l.leaf = -1;
        l.branchAlpha = l.leafAlpha = 0.0f;
        l.billboard = true;
        l.billboardAlpha = 1.0f;
    } else if (mLod < kFadeBand) {
        const float f = mLod / kFadeBand;  // 0 at the far limit .. 1 at the band's end
        // A higher alpha test value discards more pixels, so the two sides move in opposite
        // directions. Halfway through the band, at 0.075, f is 0.5: geometry gets 84 + 171 x 0.5 =
        // 169.5 and the billboard 1 + 127 = 128.
        l.branchAlpha = l.leafAlpha = kShownAlpha + (255.0f - kShownAlpha) * (1.0f - f);
        l.billboard = true;
        l.billboardAlpha = 1.0f + 254.0f * f;
    }
    return l;
}

// ---- geometry ----------------------------------------------------------------------------------

void CSpeedTreeRT::FillStrip(TreeStripGeometry& out, bool fronds, int32_t level, float alpha) const {
    const TreeStripData& s = fronds ? mData->fronds : mData->branches;
    out = TreeStripGeometry();
    out.vertexCount = s.VertexCount();
    if (out.vertexCount > 0) {
        out.positions = s.positions.data();
        out.normals = s.normals.data();
        out.texCoords = s.texCoords.data();
        out.shadowCoords = s.shadowCoords.data();
        out.windBytes = s.windBytes.data();
        out.windWeights = s.windWeights.data();
    }
    if (level < 0 || level >= int32_t(s.levelLengths.size()) || s.strip.empty())
        return;
    out.level = level;
    out.stripCount = 1;
    // Each level uses the same index array from its start and differs only in how many indices it
    // takes, so choosing a level means choosing a length.
    out.stripLengths = &s.levelLengths[size_t(level)];
    out.strips = &s.stripPointer;
    out.alpha = alpha;
}

// Parts that are not asked for keep whatever the caller's structure held. An explicit level is
// shown at full strength whatever the distance; only the current level takes part in the fade.
void CSpeedTreeRT::GetGeometry(TreeGeometry& g, uint32_t parts, int32_t branchLevel, int32_t frondLevel,
                               int32_t leafLevel) const {
    const Level current = CurrentLevel();
    if (parts & kTreeBranches) {
        const bool explicitLevel = branchLevel >= 0;
        FillStrip(g.branches, false, explicitLevel ? branchLevel : current.branch,
                  explicitLevel ? kShownAlpha : current.branchAlpha);
    }
    if (parts & kTreeFronds) {
        const bool explicitLevel = frondLevel >= 0;
        FillStrip(g.fronds, true, explicitLevel ? frondLevel : current.frond,
                  explicitLevel ? kShownAlpha : current.branchAlpha);
    }
    if (parts & kTreeLeaves) {
        // Both layers are cleared because the caller may reuse the structure, but only the first
        // is ever filled.
        g.leaves[0] = TreeLeafLayer();
        g.leaves[1] = TreeLeafLayer();
        const bool explicitLevel = leafLevel >= 0;
        const int32_t level = explicitLevel ? leafLevel : current.leaf;
        if (level >= 0 && level < GetNumLeafLodLevels()) {
            const TreeLeafLevel& l = mData->leafLevels[size_t(level)];
            TreeLeafLayer& layer = g.leaves[0];
            layer.level = level;
            layer.leafCount = int32_t(l.clusters.size());
            layer.valid = layer.leafCount > 0;
            layer.alpha = explicitLevel ? kShownAlpha : current.leafAlpha;
            if (layer.valid) {
                layer.centres = l.centres.data();
                layer.normals = l.normals.data();
                layer.clusters = l.clusters.data();
                layer.texCoords = l.texCoords.data();
                layer.windBytes = l.windBytes.data();
                layer.windWeights = l.windWeights.data();
            }
        }
    }
    if (parts & kTreeBillboards) {
        TreeBillboard& b = g.billboard;
        b = TreeBillboard();
        b.visible = current.billboard && mData->computed;
        b.alpha = current.billboardAlpha;
        const float* box = mData->box;
        const float* eye = Kit().cameraPosition;
        // The billboard turns about the vertical axis only, so the height difference is left out.
        // With the eye straight above or below, the camera direction stands in, and if that is
        // vertical too, the x axis does.
        float dx = eye[0] - mPosition[0], dy = eye[1] - mPosition[1];
        float len = std::sqrt(dx * dx + dy * dy);
        if (len < 1e-4f) {
            dx = Kit().cameraDirection[0];
            dy = Kit().cameraDirection[1];
            len = std::sqrt(dx * dx + dy * dy);
            if (len < 1e-4f)
                dx = 1.0f, dy = 0.0f, len = 1.0f;
        }
        // Up crossed with the direction to the eye: an eye on the +x side gives right = (0, 1).
        const float rx = -dy / len, ry = dx / len;
        // Half of the wider horizontal side, so the width does not change with the viewing angle:
        // a box 20 by 14 gives 10.
        const float half = 0.5f * std::max(box[3] - box[0], box[4] - box[1]);
        const float cx = 0.5f * (box[0] + box[3]), cy = 0.5f * (box[1] + box[4]);
        const float bottom = box[2], top = box[5];
        const float corners[12] = {cx - rx * half, cy - ry * half, bottom, cx + rx * half, cy + ry * half, bottom,
                                   cx + rx * half, cy + ry * half, top,    cx - rx * half, cy - ry * half, top};
        std::copy(corners, corners + 12, b.corners);
        const bool flip = Kit().textureFlip;
        // Unflipped, the bottom corners get v = 0 and the top ones 0.5; flipped, they get 1 and
        // 0.5. Either way the picture takes one half of the leaf texture.
        auto v = [flip](float value) { return flip ? value : 1.0f - value; };
        const float uv[8] = {0.0f, v(1.0f), 1.0f, v(1.0f), 1.0f, v(0.5f), 0.0f, v(0.5f)};
        std::copy(uv, uv + 8, b.texCoords);
    }
}

// Builds the card corners in the plane facing the camera. The result lives in this object's own
// buffer, so the next call on the same object overwrites it.
const float* CSpeedTreeRT::GetLeafBillboardTable(uint32_t& count) const {
    const float* d = Kit().cameraDirection;
    float nx = d[0], ny = d[1], nz = d[2];
    float len = std::sqrt(nx * nx + ny * ny + nz * nz);
    if (len < 1e-6f)
        nx = 0, ny = 0, nz = 1, len = 1;
    nx /= len, ny /= len, nz /= len;
    // Right = up x toward-camera, card up = toward-camera x right.
    float rx = -ny, ry = nx, rz = 0.0f;
    float rl = std::sqrt(rx * rx + ry * ry);
    // A camera looking straight up or down leaves no horizontal right vector, so the x axis is
    // used.
    if (rl < 1e-6f)
        rx = 1, ry = 0, rl = 1;
    rx /= rl, ry /= rl;
    const float ux = ny * rz - nz * ry, uy = nz * rx - nx * rz, uz = nx * ry - ny * rx;
    const int32_t clusters = std::max(1, mData->desc.leafClusters);
    const int32_t entries = 4 + 4 * clusters;
    mLeafTable.assign(size_t(entries) * 4, 0.0f);
    static const float kCorner[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
    for (int32_t e = 0; e < entries; ++e) {
        // Entries 0 to 3 repeat cluster 0, and cluster c starts at 4c + 4. With 2 clusters there
        // are 12 entries, and entry 9 is corner 1 of cluster 1.
        const int32_t c = std::max(0, e / 4 - 1);
        const float half = 0.5f * mData->clusterSize[c];
        const float a = mData->clusterAngle[c];
        const float* k = kCorner[e % 4];
        // Turns the corner by the cluster's angle within the card plane and scales it to half the
        // card size, before the right and up vectors carry it into the world.
        const float x = (k[0] * std::cos(a) - k[1] * std::sin(a)) * half;
        const float y = (k[0] * std::sin(a) + k[1] * std::cos(a)) * half;
        float* out = &mLeafTable[size_t(e) * 4];
        out[0] = x * rx + y * ux;
        out[1] = x * ry + y * uy;
        out[2] = x * rz + y * uz;
        out[3] = 0.0f;
    }
    count = uint32_t(mLeafTable.size());
    return mLeafTable.data();
}

// ---- instances ---------------------------------------------------------------------------------

CSpeedTreeRT* CSpeedTreeRT::MakeInstance() {
    if (!mData->computed) {
        SetError("an instance needs a computed tree");
        return nullptr;
    }
    auto* instance = new (std::nothrow) CSpeedTreeRT();
    if (!instance) {
        SetError("no memory for an instance");
        return nullptr;
    }
    // Replaces the empty block the constructor made. Position, wind and lighting settings are not
    // copied and start at their defaults.
    instance->mData = mData;
    instance->mInstanceOf = true;
    instance->mNear = mNear;
    instance->mFar = mFar;
    instance->mLod = mLod;
    ++mData->instances;
    return instance;
}

void CSpeedTreeRT::SetTreePosition(float x, float y, float z) {
    mPosition[0] = x;
    mPosition[1] = y;
    mPosition[2] = z;
}

// The count belongs to the block now held, so it starts afresh after a new load or compute.
int32_t CSpeedTreeRT::GetInstanceCount() const { return mInstanceOf ? 0 : mData->instances; }
