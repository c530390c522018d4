// Tree geometry from a description: tapered tubes for trunk and branches,
// blades for fronds, cards for leaves, all from one seeded generator so the
// same seed always gives the same tree.

#include <algorithm>
#include <cmath>

#include "platform/tree/TreeData.h"

namespace {

constexpr float kPi = 3.14159265f;
// Generation stops once this count is passed, so a description that multiplies quickly, such as 32
// branches on each of 32 parents at several levels, ends in an error instead of a long loop.
constexpr int32_t kMaxBranches = 4096;
constexpr int32_t kMaxVertices = 65535;  // 16-bit strips
// Limits the finest leaf level. The coarser levels are subsets of it, so they need no check of
// their own.
constexpr int32_t kMaxLeaves = 16384;

struct V3 {
    float x = 0, y = 0, z = 0;
};
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(V3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 Cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
// Returns the fallback for a vector too short to have a direction, so a zero vector never leads to
// a division by zero.
V3 Unit(V3 a, V3 fallback = {0, 0, 1}) {
    const float l = std::sqrt(Dot(a, a));
    return l > 1e-12f ? a * (1.0f / l) : fallback;
}

// xorshift32: small, fast and the same everywhere.
class Rng {
public:
    // The seed is scrambled first so that neighbouring seeds such as 1 and 2 start from very
    // different states. Zero has to be replaced because shifts and xors of zero stay zero, and
    // every number after it would be 0.
    explicit Rng(uint32_t seed) : mState(seed * 2654435761u + 0x9E3779B9u) {
        if (!mState)
            mState = 1;
    }
    float Next() {
        mState ^= mState << 13;
        mState ^= mState >> 17;
        mState ^= mState << 5;
        // Uses the top 24 bits, as many as a float holds exactly, so the result is at least 0 and
        // strictly below 1 and cannot round up to 1.
        return float(mState >> 8) * (1.0f / 16777216.0f);
    }
    float Signed() { return Next() * 2.0f - 1.0f; }

private:
    uint32_t mState;
};

// Two unit vectors across an axis, with e1 x e2 = axis.
void Basis(V3 axis, V3& e1, V3& e2) {
    // The helper must not be nearly parallel to the axis, or the cross product shrinks towards
    // zero and its direction becomes unreliable. Axes within about 26 degrees of vertical
    // therefore use x instead of z. The axis must be a unit vector for e2 to come out as one.
    const V3 helper = std::fabs(axis.z) < 0.9f ? V3{0, 0, 1} : V3{1, 0, 0};
    e1 = Unit(Cross(helper, axis), V3{1, 0, 0});
    e2 = Cross(axis, e1);
}

// A straight, linearly tapering segment. The axis must be of unit length, since PointAt multiplies
// it by the length. The t of the three methods runs from 0 at the base to 1 at the tip and is not
// clamped here.
struct Branch {
    V3 origin, axis;
    float length = 0, radius0 = 0, radius1 = 0;
    int32_t level = 0;
    uint8_t windMatrix = 0;
    float weight0 = 0, weight1 = 0;

    float RadiusAt(float t) const { return radius0 + (radius1 - radius0) * t; }
    float WeightAt(float t) const { return weight0 + (weight1 - weight0) * t; }
    V3 PointAt(float t) const { return origin + axis * (t * length); }
};

// Builds one tree into the given data. Branches are first laid out as plain segments in mBranches,
// and strips, leaves and fronds are then derived from them. Everything is appended, so a Builder
// is meant for a single Run on emptied geometry.
class Builder {
public:
    Builder(TreeData& data, uint32_t seed, bool flip) : mData(data), mDesc(data.desc), mRng(seed), mFlip(flip) {}

    // The order of the steps is part of the result: each one draws from the same generator, so
    // moving, adding or removing a draw changes everything made after it for a given seed.
    // MakeBranches must come first because the counts and all later steps read mBranches and
    // mLevelEnd.
    bool Run(std::string& error) {
        const float h = mData.size + mData.variance * mRng.Signed();
        // Keeps the height at a tenth of the nominal size or more, whatever the variance. With
        // size 10 and variance 12 a draw of -1 would give -2, which becomes 1. Later code divides
        // by the height.
        mHeight = std::max(h, mData.size * 0.1f);
        MakeBranches();
        if (int32_t(mBranches.size()) > kMaxBranches) {
            error = "the tree has " + std::to_string(mBranches.size()) + " branches, more than " +
                    std::to_string(kMaxBranches);
            return false;
        }
        // Counted before anything is built, so a hostile file costs nothing.
        int64_t branchVertices = 0;
        // Level 0 is the trunk with its own sides and rings, so branch level n takes its settings
        // from levels[n - 1]. A tube has one extra column for the texture seam and one extra ring
        // for its far end: 8 sides and 6 rings make 9 * 7 = 63 vertices.
        for (size_t level = 0; level < mLevelEnd.size(); ++level) {
            const int64_t count = int64_t(mLevelEnd[level] - (level == 0 ? 0 : mLevelEnd[level - 1]));
            const int64_t sides = level == 0 ? mDesc.trunkSides : mDesc.levels[level - 1].sides;
            const int64_t rings = level == 0 ? mDesc.trunkRings : mDesc.levels[level - 1].rings;
            branchVertices += count * (sides + 1) * (rings + 1);
        }
        if (branchVertices > kMaxVertices)
            return TooMany(error, "branch vertices", branchVertices, kMaxVertices);
        const auto [tipBegin, tipEnd] = TipBranches();
        // Each blade has four rows of two vertices, hence the 8, which must match what MakeFronds
        // emits. Fronds are counted apart from branches because they have their own vertex arrays
        // and indices.
        const int64_t frondVertices = int64_t(tipEnd - tipBegin) * mDesc.frondsPerBranch * 8;
        if (frondVertices > kMaxVertices)
            return TooMany(error, "frond vertices", frondVertices, kMaxVertices);
        MakeClusters();
        MakeBranchStrip();
        if (!MakeLeaves(error))
            return false;
        MakeFronds();
        return true;
    }

private:
    static bool TooMany(std::string& error, const char* what, int64_t n, int64_t limit) {
        error = "the tree has " + std::to_string(n) + " " + what + ", more than " + std::to_string(limit);
        return false;
    }

    // Turns the vertical texture coordinate over unless flip is set. Vertex applies it to strips,
    // while MakeLeaves has to call it for its own coordinates.
    float V(float v) const { return mFlip ? v : 1.0f - v; }

    void MakeBranches() {
        Branch trunk;
        // The trunk runs from the origin to a point at mHeight above the ground, shifted sideways
        // by the lean. Its length is measured along that slope, so leaning does not lower the top.
        const float leanAngle = mRng.Next() * 2.0f * kPi;
        const float lean = mDesc.trunkLean * mHeight * mRng.Next();
        const V3 top{std::cos(leanAngle) * lean, std::sin(leanAngle) * lean, mHeight};
        trunk.axis = Unit(top);
        trunk.length = std::sqrt(Dot(top, top));
        trunk.radius0 = mDesc.trunkRadius * mHeight;
        trunk.radius1 = trunk.radius0 * mDesc.trunkTaper;
        trunk.weight0 = 0.0f;
        trunk.weight1 = 0.15f;
        mBranches.push_back(trunk);
        mLevelEnd.push_back(1);
        size_t parentsBegin = 0, parentsEnd = 1;
        uint32_t counter = 0;
        for (int32_t l = 0; l < mDesc.levelCount; ++l) {
            const TreeLevelDesc& d = mDesc.levels[l];
            // The limit is tested per parent, so the list may pass it by up to one parent's
            // children. That overshoot is what lets Run notice the excess.
            for (size_t p = parentsBegin; p < parentsEnd && mBranches.size() <= size_t(kMaxBranches); ++p) {
                // This has to be a copy: push_back below can reallocate mBranches, and a reference
                // to the parent would then dangle.
                const Branch parent = mBranches[p];
                V3 e1, e2;
                Basis(parent.axis, e1, e2);
                for (int32_t i = 0; i < d.count; ++i) {
                    // The range from start to end is cut into equal slots with one branch near the
                    // middle of each. With start 0.2, end 1 and count 4 a slot is 0.2, so the
                    // first branch lands between 0.24 and 0.36. The jitter of 0.3 of a slot keeps
                    // neighbours from changing order.
                    const float slot = (d.end - d.start) / float(d.count);
                    const float t = std::clamp(d.start + slot * (float(i) + 0.5f + 0.3f * mRng.Signed()), 0.0f, 1.0f);
                    // Each branch turns about 137.5 degrees further round the parent than the one
                    // before, plus up to half a radian at random, so successive branches do not
                    // line up above each other.
                    const float azimuth = float(i) * 2.39996f + mRng.Next() * 0.5f;
                    const V3 radial = e1 * std::cos(azimuth) + e2 * std::sin(azimuth);
                    const float angle = d.angle * (1.0f + 0.15f * mRng.Signed()) * kPi / 180.0f;
                    Branch b;
                    b.level = l + 1;
                    b.origin = parent.PointAt(t);
                    b.axis = Unit(parent.axis * std::cos(angle) + radial * std::sin(angle));
                    // Branches high on their parent are shorter: the crown narrows to its top.
                    b.length = d.length * parent.length * (1.0f - 0.5f * t) * (0.85f + 0.3f * mRng.Next());
                    // A child stays at least 5 percent thinner than its parent at the joint, even
                    // where the description asks for a radius factor of 1.
                    b.radius0 = std::min(d.radius * parent.RadiusAt(t), parent.RadiusAt(t) * 0.95f);
                    b.radius1 = b.radius0 * d.taper;
                    // The counter runs on across parents and levels, so successive branches are
                    // spread over four wind matrices, 0 to 3.
                    b.windMatrix = uint8_t(counter++ % 4);
                    // The base takes the parent's weight at the joint, so the weight is continuous
                    // there. The tip gains more on finer levels and is capped at 1: a first level
                    // branch at the trunk's top goes from 0.15 to 0.5.
                    b.weight0 = parent.WeightAt(t);
                    b.weight1 = std::min(1.0f, b.weight0 + 0.35f + 0.25f * float(l));
                    mBranches.push_back(b);
                }
            }
            parentsBegin = parentsEnd;
            parentsEnd = mBranches.size();
            mLevelEnd.push_back(parentsEnd);
        }
    }

    void MakeClusters() {
        for (int32_t c = 0; c < TreeDescription::kMaxClusters; ++c) {
            // All cluster slots are filled, not just those the description uses, so the number of
            // draws is fixed and the cluster count does not shift the random sequence of what
            // follows.
            mData.clusterSize[c] = mDesc.leafSize * mHeight * (0.8f + 0.4f * mRng.Next());
            mData.clusterAngle[c] = mRng.Next() * 2.0f * kPi;
        }
    }

    // Packs the matrix into the bits above the low two and the level, capped at 3, into the low
    // two. Matrix 2 on level 1 gives 9.
    static uint8_t WindByte(const Branch& b) { return uint8_t(b.windMatrix * 4 + std::min(b.level, 3)); }

    // Appends to every per-vertex array at once, which keeps them the same length. VertexCount
    // looks at positions alone, so nothing should be added to one array separately.
    void Vertex(TreeStripData& s, V3 p, V3 n, float u, float v, const Branch& b, float weight) {
        s.positions.insert(s.positions.end(), {p.x, p.y, p.z});
        s.normals.insert(s.normals.end(), {n.x, n.y, n.z});
        s.texCoords.insert(s.texCoords.end(), {u, V(v)});
        // Looks straight down on the tree: x and y from -mHeight to mHeight map to 0 to 1, with
        // the trunk's base at 0.5. Points further out fall outside that range.
        s.shadowCoords.insert(s.shadowCoords.end(), {0.5f + p.x / (2.0f * mHeight), 0.5f + p.y / (2.0f * mHeight)});
        s.windBytes.push_back(WindByte(b));
        s.windWeights.push_back(weight);
    }

    // Appends a strip piece, joined to what came before by two repeated
    // indices (a piece always has an even length, so the winding holds).
    static void Piece(TreeStripData& s, const std::vector<uint16_t>& piece) {
        if (!s.strip.empty() && !piece.empty()) {
            // Joining A B C D to E F G H gives A B C D D E E F G H. The triangles that contain a
            // repeated index have no area, so nothing is drawn between the pieces.
            s.strip.push_back(s.strip.back());
            s.strip.push_back(piece.front());
        }
        s.strip.insert(s.strip.end(), piece.begin(), piece.end());
    }

    void Tube(const Branch& b, int32_t sides, int32_t rings) {
        TreeStripData& s = mData.branches;
        V3 e1, e2;
        Basis(b.axis, e1, e2);
        // Must be read before the first Vertex call, as the indices below are relative to it.
        const uint32_t first = uint32_t(s.VertexCount());
        // One turn round the tube spans u from 0 to 1, and v advances by 1 for each base
        // circumference of length, so the texture keeps its proportions near the base. The lower
        // bound prevents division by zero on a branch without thickness.
        const float circumference = std::max(2.0f * kPi * b.radius0, 1e-4f);
        // The sag grows with the square of the distance, so the base stays at its joint and the
        // tip drops most: by 0.16 of the length on level 2. The trunk, level 0, does not sag.
        const float droop = 0.08f * float(b.level) * b.length;
        for (int32_t i = 0; i <= rings; ++i) {
            const float f = float(i) / float(rings);
            V3 c = b.PointAt(f);
            c.z -= droop * f * f;
            const float r = b.RadiusAt(f);
            // The last column repeats the position of the first but has u = 1 instead of 0.
            // Sharing the vertex would squeeze the whole texture backwards into the last side.
            for (int32_t j = 0; j <= sides; ++j) {
                const float a = 2.0f * kPi * float(j) / float(sides);
                const V3 n = e1 * std::cos(a) + e2 * std::sin(a);
                Vertex(s, c + n * r, n, float(j) / float(sides), f * b.length / circumference, b, b.WeightAt(f));
            }
        }
        const uint32_t row = uint32_t(sides + 1);
        for (int32_t i = 0; i < rings; ++i) {
            std::vector<uint16_t> piece;
            // Upper ring first: the outside is wound counter-clockwise as
            // seen from outside, the front of the tree effect's branches.
            for (uint32_t j = 0; j < row; ++j) {
                // The casts lose nothing because Run has already limited the total vertices. With
                // 3 sides a row holds 4 vertices, and the first piece is 4 0 5 1 6 2 7 3.
                piece.push_back(uint16_t(first + uint32_t(i + 1) * row + j));
                piece.push_back(uint16_t(first + uint32_t(i) * row + j));
            }
            Piece(s, piece);
        }
    }

    void MakeBranchStrip() {
        TreeStripData& s = mData.branches;
        std::vector<int32_t> ends;  // strip length after each branch level
        // Tubes are emitted from coarse to fine, so a simpler tree is just a shorter prefix of the
        // same strip. Any other order would break the level lengths below.
        for (size_t level = 0; level < mLevelEnd.size(); ++level) {
            const size_t begin = level == 0 ? 0 : mLevelEnd[level - 1];
            for (size_t i = begin; i < mLevelEnd[level]; ++i) {
                const Branch& b = mBranches[i];
                const int32_t sides = level == 0 ? mDesc.trunkSides : mDesc.levels[level - 1].sides;
                const int32_t rings = level == 0 ? mDesc.trunkRings : mDesc.levels[level - 1].rings;
                Tube(b, sides, rings);
            }
            ends.push_back(int32_t(s.strip.size()));
        }
        // Level of detail i leaves out the i finest branch levels.
        const int32_t levels = mDesc.branchLodLevels > 0 ? mDesc.branchLodLevels : int32_t(ends.size());
        // With three branch levels including the trunk, detail levels 0, 1, 2 and 3 take ends[2],
        // ends[1], ends[0] and ends[0]. The clamp keeps the trunk when more detail levels are
        // asked for than there are branch levels.
        for (int32_t i = 0; i < levels; ++i)
            s.levelLengths.push_back(ends[size_t(std::max<int32_t>(0, int32_t(ends.size()) - 1 - i))]);
    }

    // Branches that carry leaves and fronds: the last level, or the trunk.
    std::pair<size_t, size_t> TipBranches() const {
        const size_t n = mLevelEnd.size();
        return {n >= 2 ? mLevelEnd[n - 2] : 0, mLevelEnd[n - 1]};
    }

    bool MakeLeaves(std::string& error) {
        const auto [begin, end] = TipBranches();
        const int64_t total = int64_t(end - begin) * mDesc.leavesPerBranch;
        if (total > kMaxLeaves)
            return TooMany(error, "leaves", total, kMaxLeaves);
        TreeLeafLevel all;
        for (size_t i = begin; i < end; ++i) {
            const Branch& b = mBranches[i];
            V3 e1, e2;
            Basis(b.axis, e1, e2);
            for (int32_t k = 0; k < mDesc.leavesPerBranch; ++k) {
                // Leaves fill the outer 65 percent of the branch, one per equal slot with jitter.
                // With four leaves the first lies between about 0.366 and 0.496.
                const float t = std::min(1.0f, 0.35f + 0.65f * (float(k) + 0.5f + 0.4f * mRng.Signed()) /
                                                          float(mDesc.leavesPerBranch));
                const float a = mRng.Next() * 2.0f * kPi;
                const V3 out = e1 * std::cos(a) + e2 * std::sin(a);
                const V3 centre = b.PointAt(t) + out * (mDesc.leafSpread * b.length * (0.3f + 0.7f * mRng.Next())) +
                                  V3{0, 0, 0.1f * mDesc.leafSize * mHeight};
                const V3 n = Unit(out + b.axis * 0.3f + V3{0, 0, 0.3f});
                all.centres.insert(all.centres.end(), {centre.x, centre.y, centre.z});
                all.normals.insert(all.normals.end(), {n.x, n.y, n.z});
                all.clusters.push_back(uint8_t(std::min<int32_t>(mDesc.leafClusters - 1,
                                                                 int32_t(mRng.Next() * float(mDesc.leafClusters)))));
                // Four corners of a card, covering the full width but just half the height of the
                // texture.
                all.texCoords.insert(all.texCoords.end(), {0.0f, V(0.0f), 1.0f, V(0.0f), 1.0f, V(0.5f), 0.0f, V(0.5f)});
                all.windBytes.push_back(WindByte(b));
                all.windWeights.push_back(std::min(1.0f, b.WeightAt(t) + 0.1f));
            }
        }
        // Each level takes every 2^l-th leaf of the full set. Ten leaves give 10, 5 and 3 on
        // levels 0, 1 and 2, the last being leaves 0, 4 and 8 with an adjustment of 2.
        const int32_t levels = mDesc.leafLodLevels;
        for (int32_t l = 0; l < levels; ++l) {
            const size_t step = size_t(1) << l;
            TreeLeafLevel level;
            for (size_t i = 0; i < all.clusters.size(); i += step) {
                level.centres.insert(level.centres.end(), all.centres.begin() + long(3 * i), all.centres.begin() + long(3 * i + 3));
                level.normals.insert(level.normals.end(), all.normals.begin() + long(3 * i), all.normals.begin() + long(3 * i + 3));
                level.texCoords.insert(level.texCoords.end(), all.texCoords.begin() + long(8 * i),
                                       all.texCoords.begin() + long(8 * i + 8));
                level.clusters.push_back(all.clusters[i]);
                level.windBytes.push_back(all.windBytes[i]);
                level.windWeights.push_back(all.windWeights[i]);
            }
            mData.leafLevels.push_back(std::move(level));
            // Fewer cards, each larger, so a level covers about the same area.
            mData.leafAdjustments.push_back(std::sqrt(float(step)));
        }
        return true;
    }

    void MakeFronds() {
        TreeStripData& s = mData.fronds;
        if (mDesc.frondsPerBranch <= 0)
            return;
        const auto [begin, end] = TipBranches();
        std::vector<std::vector<uint16_t>> pieces;
        for (size_t i = begin; i < end; ++i) {
            const Branch& b = mBranches[i];
            V3 e1, e2;
            Basis(b.axis, e1, e2);
            for (int32_t k = 0; k < mDesc.frondsPerBranch; ++k) {
                // Spaces the blades evenly over the outer half of the branch: two blades sit at
                // 0.625 and 0.875.
                const float t = 0.5f + 0.5f * (float(k) + 0.5f) / float(mDesc.frondsPerBranch);
                const float a = mRng.Next() * 2.0f * kPi;
                const V3 out = Unit(e1 * std::cos(a) + e2 * std::sin(a) + b.axis * 0.5f);
                const V3 side = Unit(Cross(out, b.axis), e1);
                const V3 n = Unit(Cross(side, out));
                const V3 root = b.PointAt(t);
                const float length = mDesc.frondLength * mHeight, half = 0.5f * mDesc.frondWidth * mHeight;
                const uint32_t first = uint32_t(s.VertexCount());
                for (int32_t r = 0; r <= 3; ++r) {
                    const float f = float(r) / 3.0f;
                    // The blade curves down by a fifth of its length at the tip, and its width
                    // narrows to 40 percent there.
                    const V3 c = root + out * (f * length) - V3{0, 0, 0.2f * length * f * f};
                    const float w = half * (1.0f - 0.6f * f);
                    // Left and right vertices alternate, so the indices 0 to 7 in order already
                    // form the strip.
                    Vertex(s, c - side * w, n, 0.0f, f, b, std::min(1.0f, b.WeightAt(t) + 0.2f * f));
                    Vertex(s, c + side * w, n, 1.0f, f, b, std::min(1.0f, b.WeightAt(t) + 0.2f * f));
                }
                std::vector<uint16_t> piece;
                for (uint32_t v = 0; v < 8; ++v)
                    piece.push_back(uint16_t(first + v));
                pieces.push_back(std::move(piece));
            }
        }
        // Level 1 keeps every other blade: the first half of the pieces after reordering.
        std::vector<size_t> order;
        // Even pieces go first, then odd ones. Five blades are emitted as 0, 2, 4, 1, 3 and the
        // cut falls after the third: 8 + 10 + 10 = 28 of 48 indices, as each joined piece costs
        // two more. Blades are thus thinned evenly over the branches.
        for (size_t i = 0; i < pieces.size(); i += 2) order.push_back(i);
        for (size_t i = 1; i < pieces.size(); i += 2) order.push_back(i);
        int32_t half = 0;
        for (size_t k = 0; k < order.size(); ++k) {
            Piece(s, pieces[order[k]]);
            if (k + 1 == (pieces.size() + 1) / 2)
                half = int32_t(s.strip.size());
        }
        s.levelLengths = {int32_t(s.strip.size()), half};
    }

    TreeData& mData;
    const TreeDescription& mDesc;
    // One sequence shared by all steps, which is what makes a seed repeatable.
    Rng mRng;
    bool mFlip;
    float mHeight = 1.0f;
    std::vector<Branch> mBranches;
    std::vector<size_t> mLevelEnd;  // one past the last branch of each level
};

// Works in place on packed triples, treating each as a row vector, with the translation in m[12]
// to m[14]. Directions ignore the translation and are brought back to unit length, as the matrix
// may scale. A vector that comes out as zero is left alone.
void Transform(std::vector<float>& points, const float* m, bool direction) {
    for (size_t i = 0; i + 2 < points.size(); i += 3) {
        const float x = points[i], y = points[i + 1], z = points[i + 2];
        const float w = direction ? 0.0f : 1.0f;
        points[i] = x * m[0] + y * m[4] + z * m[8] + w * m[12];
        points[i + 1] = x * m[1] + y * m[5] + z * m[9] + w * m[13];
        points[i + 2] = x * m[2] + y * m[6] + z * m[10] + w * m[14];
        if (direction) {
            const float l = std::sqrt(points[i] * points[i] + points[i + 1] * points[i + 1] + points[i + 2] * points[i + 2]);
            if (l > 1e-12f)
                for (int k = 0; k < 3; ++k) points[i + size_t(k)] /= l;
        }
    }
}

// Widens a box stored as three minima followed by three maxima.
void Grow(float box[6], float x, float y, float z, float pad) {
    box[0] = std::min(box[0], x - pad);
    box[1] = std::min(box[1], y - pad);
    box[2] = std::min(box[2], z - pad);
    box[3] = std::max(box[3], x + pad);
    box[4] = std::max(box[4], y + pad);
    box[5] = std::max(box[5], z + pad);
}

}  // namespace

// Replaces earlier geometry, then transforms it and measures the box in the transformed space. The
// transform may be null. On failure the strip pointers are null and the box keeps its former
// value, though some arrays may already be filled.
bool BuildTreeGeometry(TreeData& data, uint32_t seed, const float* transform, bool flip, std::string& error) {
    data.branches = TreeStripData();
    data.fronds = TreeStripData();
    data.leafLevels.clear();
    data.leafAdjustments.clear();
    Builder builder(data, seed, flip);
    if (!builder.Run(error))
        return false;
    if (transform) {
        for (TreeStripData* s : {&data.branches, &data.fronds}) {
            Transform(s->positions, transform, false);
            Transform(s->normals, transform, true);
        }
        for (TreeLeafLevel& l : data.leafLevels) {
            Transform(l.centres, transform, false);
            Transform(l.normals, transform, true);
        }
    }
    // Starts inside out so that the first point sets both ends. If no point arrives, it is still
    // inverted and is zeroed below.
    float box[6] = {1e30f, 1e30f, 1e30f, -1e30f, -1e30f, -1e30f};
    for (const TreeStripData* s : {&data.branches, &data.fronds})
        for (size_t i = 0; i + 2 < s->positions.size(); i += 3)
            Grow(box, s->positions[i], s->positions[i + 1], s->positions[i + 2], 0.0f);
    if (!data.leafLevels.empty()) {
        // A card can reach half its diagonal from its centre, so the padding is half the size
        // times the root of 2, for the largest cluster and the largest adjustment, which is the
        // last. A size of 2 and an adjustment of 2 give about 2.83. The first level is enough for
        // the centres, since the others are drawn from it.
        float pad = 0.0f;
        for (int32_t c = 0; c < data.desc.leafClusters; ++c) pad = std::max(pad, data.clusterSize[c]);
        pad *= 0.5f * std::sqrt(2.0f) * data.leafAdjustments.back();
        const TreeLeafLevel& l = data.leafLevels.front();
        for (size_t i = 0; i + 2 < l.centres.size(); i += 3) Grow(box, l.centres[i], l.centres[i + 1], l.centres[i + 2], pad);
    }
    if (box[0] > box[3])
        for (float& v : box) v = 0.0f;
    std::copy(box, box + 6, data.box);
    // Taken last, because growing a strip can move its buffer. A copied TreeStripData still points
    // into the original's buffer until the pointer is set again.
    data.branches.stripPointer = data.branches.strip.data();
    data.fronds.stripPointer = data.fronds.strip.data();
    return true;
}
