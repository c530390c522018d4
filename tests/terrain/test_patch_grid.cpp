#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <set>
#include <vector>

#include "Engine/terrain/TerrainMesh.h"
#include "Engine/terrain/VisibilityGate.h"
#include "Engine/scene/Camera.h"
#include "tests/support/FreeCamera.h"
#include "tests/terrain/TerrainTestUtil.h"

namespace {

using namespace terraintest;

constexpr int32_t kL = 3;  // p = 8
constexpr int32_t kP = 8;

struct Pt {
    int32_t x, y;
};
Pt At(uint16_t index) { return {index % (kP + 1), index / (kP + 1)}; }

bool ValidCode(int32_t level, uint32_t code) {
    if (level == 0)
        return code == 0;
    for (int32_t s = 0; s < 4; ++s) {
        const int32_t f = StitchField(code, s);
        if (f == 3 || (f == kEdgeFiner && level == kL))
            return false;
    }
    return true;
}

// Counts, at points that lie on no edge of any strip, how many of the
// strip's non-degenerate triangles cover them; also the summed area.
void Rasterise(const std::vector<uint16_t>& strip, std::vector<int>& coverage, double& area) {
    constexpr int kSub = 4;
    coverage.assign(size_t(kP * kSub) * size_t(kP * kSub), 0);
    area = 0.0;
    for (size_t i = 0; i + 2 < strip.size(); ++i) {
        const Pt a = At(strip[i]), b = At(strip[i + 1]), c = At(strip[i + 2]);
        const double cross = double(b.x - a.x) * (c.y - a.y) - double(b.y - a.y) * (c.x - a.x);
        if (cross == 0.0)
            continue;  // degenerate: joins the strip's parts
        area += std::fabs(cross) / 2.0;
        for (int sy = 0; sy < kP * kSub; ++sy)
            for (int sx = 0; sx < kP * kSub; ++sx) {
                const double x = (sx + 0.3137) / kSub, y = (sy + 0.1713) / kSub;
                auto side = [&](const Pt& p, const Pt& q) {
                    return (q.x - p.x) * (y - p.y) - (q.y - p.y) * (x - p.x);
                };
                const double d0 = side(a, b), d1 = side(b, c), d2 = side(c, a);
                if ((d0 > 0 && d1 > 0 && d2 > 0) || (d0 < 0 && d1 < 0 && d2 < 0))
                    ++coverage[size_t(sy) * size_t(kP * kSub) + size_t(sx)];
            }
    }
}

TEST(PatchGrid, EveryCodeOfEveryLevelCoversThePatchOnce) {
    int built = 0;
    for (int32_t level = 0; level <= kL; ++level)
        for (uint32_t code = 0; code < 256; ++code) {
            const std::vector<uint16_t> strip = BuildTerrainStrip(kL, level, code);
            ASSERT_EQ(strip.empty(), !ValidCode(level, code)) << level << " " << code;
            if (strip.empty())
                continue;
            ++built;
            std::vector<int> coverage;
            double area = 0.0;
            Rasterise(strip, coverage, area);
            int gaps = 0, overlaps = 0;
            for (int c : coverage) {
                gaps += c == 0;
                overlaps += c > 1;
            }
            EXPECT_EQ(gaps, 0) << "level " << level << " code " << code;
            EXPECT_EQ(overlaps, 0) << "level " << level << " code " << code;
            EXPECT_EQ(area, double(kP * kP)) << "level " << level << " code " << code;
            for (uint16_t i : strip)
                ASSERT_LT(i, (kP + 1) * (kP + 1));
        }
    // Level 0 has one code, levels 1 and 2 all 81, level 3 the 16 without a finer side.
    EXPECT_EQ(built, 1 + 81 + 81 + 16);
}

TEST(PatchGrid, ListLengthsFollowTheSideVariants) {
    // Level 2 (n = 4): plain sides 2n + 1, 2n, 2n, 2n; interior 2n² − 4n − 1.
    EXPECT_EQ(BuildTerrainStrip(kL, 2, 0).size(), size_t(9 + 8 + 8 + 8 + 15));
    // Side 0 coarser at level 1 starts (0, 0), (1, 1), (2, 0) in steps of 4 cells.
    const std::vector<uint16_t> s = BuildTerrainStrip(kL, 1, 1);
    ASSERT_GE(s.size(), 3u);
    EXPECT_EQ(s[0], 0);
    EXPECT_EQ(s[1], 4 * 9 + 4);
    EXPECT_EQ(s[2], 8);
    EXPECT_EQ(s.size(), size_t(3 + 4 + 4 + 4));
    // Finer side 0: 4n − 1 at level 1, 4n + 1 above.
    EXPECT_EQ(BuildTerrainStrip(kL, 1, 2).size(), size_t(7 + 4 + 4 + 4));
    EXPECT_EQ(BuildTerrainStrip(kL, 2, 2).size(), size_t(17 + 8 + 8 + 8 + 15));
}

// The grid vertices (in cells, along the edge) that the strip's real
// triangles use on one side of the patch.
std::set<int32_t> EdgeVertices(int32_t level, uint32_t code, int32_t side) {
    const std::vector<uint16_t> strip = BuildTerrainStrip(kL, level, code);
    std::set<int32_t> out;
    for (size_t i = 0; i + 2 < strip.size(); ++i) {
        const uint16_t t[3] = {strip[i], strip[i + 1], strip[i + 2]};
        if (t[0] == t[1] || t[1] == t[2] || t[0] == t[2])
            continue;
        for (uint16_t v : t) {
            const Pt p = At(v);
            if (side == kSideRowMin && p.y == 0) out.insert(p.x);
            if (side == kSideColumnMax && p.x == kP) out.insert(p.y);
            if (side == kSideRowMax && p.y == kP) out.insert(p.x);
            if (side == kSideColumnMin && p.x == 0) out.insert(p.y);
        }
    }
    return out;
}

TEST(PatchGrid, StitchedNeighboursShareTheirEdgeVertices) {
    // Two patches side by side (columns 0 and 1 of one row): every pair of
    // levels up to two apart, stitched, uses the same vertices along the edge.
    auto mesh = MakeMesh(16, Bumpy, kP);
    ASSERT_TRUE(mesh);
    CTerrainPatch* a = mesh->GetPatch(0, 0);
    CTerrainPatch* b = mesh->GetPatch(0, 1);
    ASSERT_EQ(a->GetNeighbour(kSideColumnMax), b);
    for (int32_t la = 1; la <= kL; ++la)
        for (int32_t lb = 1; lb <= kL; ++lb) {
            if (std::abs(la - lb) > 2)
                continue;
            SCOPED_TRACE(testing::Message() << la << " beside " << lb);
            for (int32_t r = 0; r < 2; ++r)
                for (int32_t c = 0; c < 2; ++c)
                    mesh->GetPatch(r, c)->mVisible = 0;
            a->mVisible = b->mVisible = 1;
            a->mCode = b->mCode = 0;
            a->mLevel = la;
            b->mLevel = lb;
            a->Stitch();
            b->Stitch();
            EXPECT_EQ(a->mLevel, la);
            EXPECT_EQ(b->mLevel, lb);
            const auto ea = EdgeVertices(la, a->mCode, kSideColumnMax);
            const auto eb = EdgeVertices(lb, b->mCode, kSideColumnMin);
            EXPECT_FALSE(ea.empty());
            EXPECT_EQ(ea, eb);
        }
}

TEST(PatchGrid, ErrorsNeverDecreaseTowardsLevelZero) {
    for (const SampleFn& f : {SampleFn(Bumpy), SampleFn(Bowl), SampleFn(RidgeX16), SampleFn(Flat)}) {
        auto mesh = MakeMesh(32, f, kP);
        ASSERT_TRUE(mesh);
        for (int32_t k = 0; k < mesh->GetPatchCount(); ++k) {
            const CTerrainPatch* patch = mesh->GetPatchByIndex(k);
            EXPECT_EQ(patch->GetError(kL), 0.0f);
            for (int32_t i = 0; i < kL; ++i)
                EXPECT_GE(patch->GetError(i), patch->GetError(i + 1));
        }
    }
    // A bowl has curvature everywhere: its coarse levels carry an error.
    auto bowl = MakeMesh(32, Bowl, kP);
    EXPECT_GT(bowl->GetPatch(1, 1)->GetError(0), 0.0f);
}

TEST(PatchGrid, ErrorsAreTheLargestMidpointErrorOfEachLevelSquared) {
    // Patches inside the grid and along its far edges, where the coarsest
    // level reads past the last vertex (clamped to it); small patches and
    // the editor's own size.
    for (const auto& [n, p] : {std::pair{32, kP}, std::pair{256, 64}}) {
        SCOPED_TRACE(p);
        auto mesh = MakeMesh(n, Bumpy, p);
        ASSERT_TRUE(mesh);
        const int32_t L = mesh->GetFinestLevel();
        auto h = [&](int32_t x, int32_t y) { return mesh->GetVertexHeight(x, y); };
        for (int32_t k = 0; k < mesh->GetPatchCount(); ++k) {
            const CTerrainPatch* patch = mesh->GetPatchByIndex(k);
            const int32_t x0 = patch->mColumn * p, y0 = patch->mRow * p;
            float running = 0.0f;
            for (int32_t i = L - 1; i >= 0; --i) {
                const int32_t g = 1 << (L - i);
                for (int32_t x = x0; x < x0 + p; x += g)
                    for (int32_t y = y0; y < y0 + p; y += g)
                        for (auto [dx, dy] : {std::pair{1, 0}, std::pair{0, 1}, std::pair{1, 1}})
                            running = std::max(running, std::fabs((h(x, y) + h(x + 2 * g * dx, y + 2 * g * dy)) / 2.0f -
                                                                  h(x + g * dx, y + g * dy)));
                const float squared = (10.0f * running) * (10.0f * running);
                ASSERT_EQ(patch->GetError(i), squared) << "patch " << k << " level " << i;
            }
        }
    }
}

TEST(PatchGrid, LevelChoiceAndStitchLimits) {
    auto flat = MakeMesh(32, Flat, kP);
    ASSERT_TRUE(flat);
    CTerrainPatch* p = flat->GetPatch(1, 1);
    p->ChooseLevel(p->GetCentre() + Vector3(0, 0, 0.01f), CTerrainMesh::kLodFactor);
    EXPECT_EQ(p->mLevel, 1);  // flat: any positive distance goes to level 1
    p->ChooseLevel(p->GetCentre(), CTerrainMesh::kLodFactor);
    EXPECT_EQ(p->mLevel, kL);  // distance 0 keeps the finest level

    // L = 6: a neighbour at level 6 lifts a patch at level 1 to 4.
    auto big = MakeMesh(128, Flat, 64);
    ASSERT_TRUE(big);
    CTerrainPatch* fine = big->GetPatch(0, 0);
    CTerrainPatch* coarse = big->GetPatch(0, 1);
    fine->mVisible = coarse->mVisible = 1;
    fine->mLevel = 6;
    coarse->mLevel = 1;
    coarse->Stitch();
    EXPECT_EQ(coarse->mLevel, 4);
    EXPECT_EQ(StitchField(coarse->mCode, kSideColumnMin), kEdgeFiner);
    EXPECT_EQ(StitchField(fine->mCode, kSideColumnMax), kEdgeCoarser);
    // Stitching the fine one first makes the coarse one catch up the same way.
    coarse->mLevel = 1;
    fine->mCode = coarse->mCode = 0;
    fine->Stitch();
    EXPECT_EQ(coarse->mLevel, 4);
    EXPECT_EQ(StitchField(fine->mCode, kSideColumnMax), kEdgeCoarser);
}

using testsupport::FreeCamera;

TEST(PatchGrid, VisibleSetIsStitchedWithoutCracks) {
    // Gentle bumps of about a metre: errors that distance hides at a few
    // tens of metres, so the view spans several levels.
    auto mesh = MakeMesh(64, [](int32_t i, int32_t j) {
        return int16_t(600 + 10 * std::sin(i * 0.9) * std::cos(j * 0.6) + 3 * ((i * 7 + j * 3) % 5));
    }, kP);
    ASSERT_TRUE(mesh);
    FreeCamera cam;
    cam.SetProjection(0.7853982f, 4.0f / 3.0f, 1.0f, 2500.0f);
    cam.SetEyeTarget({20, 20, 60}, {200, 200, 0});
    cam.Update(Vector3());
    mesh->UpdateVisible(cam);
    const auto& visible = mesh->GetVisiblePatches();
    ASSERT_FALSE(visible.empty());
    EXPECT_LT(visible.size(), size_t(mesh->GetPatchCount()));  // the back corner is culled
    EXPECT_EQ(mesh->GetVisibleList(), visible.front());
    std::set<int32_t> levels;
    for (CTerrainPatch* patch : visible) {
        EXPECT_EQ(patch->mVisible, 1);
        EXPECT_GE(patch->mLevel, 1);
        EXPECT_LE(patch->mLevel, kL);
        levels.insert(patch->mLevel);
        for (int32_t side : {kSideColumnMax, kSideRowMax}) {
            CTerrainPatch* n = patch->GetNeighbour(side);
            if (!n || !n->mVisible)
                continue;
            EXPECT_LE(std::abs(patch->mLevel - n->mLevel), 2);
            const int32_t facing = side == kSideColumnMax ? kSideColumnMin : kSideRowMin;
            EXPECT_EQ(EdgeVertices(patch->mLevel, patch->mCode, side), EdgeVertices(n->mLevel, n->mCode, facing))
                << patch->mRow << "," << patch->mColumn;
        }
    }
    EXPECT_GT(levels.size(), 1u);  // near patches finer than far ones
    int stitched = 0;
    for (CTerrainPatch* patch : visible)
        stitched += patch->mCode != 0;
    EXPECT_GT(stitched, 0);
    // A second update clears the flags of patches that left the view.
    cam.SetEyeTarget({20, 20, 60}, {-100, -100, 0});
    cam.Update(Vector3());
    mesh->UpdateVisible(cam);
    int flagged = 0;
    for (int32_t k = 0; k < mesh->GetPatchCount(); ++k)
        flagged += mesh->GetPatchByIndex(k)->mVisible;
    EXPECT_EQ(size_t(flagged), mesh->GetVisiblePatches().size());
}

TEST(PatchGrid, UpdateGate) {
    TerrainVisibilityGate gate;
    const Vector3 dir = Vector3(1, 1, -1).Normalized();
    EXPECT_TRUE(gate.Pass({100, 100, 50}, dir, false));   // the first always runs
    EXPECT_FALSE(gate.Pass({100.5f, 100, 50}, dir, false));  // moved 0.5, not turned
    EXPECT_TRUE(gate.Pass({100.5f, 100, 50}, dir, true));    // forced
    EXPECT_TRUE(gate.Pass({101.6f, 100, 50}, dir, false));   // moved 1.1 since the stored eye
    const Vector3 turned = Vector3(1, 1.01f, -1).Normalized();
    EXPECT_TRUE(gate.Pass({101.6f, 100, 50}, turned, false));
    EXPECT_FALSE(gate.Pass({101.6f, 100, 50}, turned, false));
}

TEST(PatchGrid, GridOnADeviceHoldsNormalsAndHeights) {
    // Without a device the index counts are known but no buffers exist.
    auto mesh = MakeMesh(16, Bumpy, kP);
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->GetIndexBuffer(2, 0), nullptr);
    EXPECT_EQ(mesh->GetIndexCount(2, 0), 48);
    EXPECT_EQ(mesh->GetIndexCount(0, 0), 4);
    EXPECT_EQ(mesh->GetIndexCount(3, 2), 0);  // a finer side at the finest level
    EXPECT_EQ(mesh->GetQuadTreeDepth(), 1);
    const Box3& b = mesh->GetPatch(1, 0)->GetBox();
    EXPECT_EQ(b.min.x, 0.0f);
    EXPECT_EQ(b.min.y, 32.0f);
    EXPECT_EQ(b.max.x, 32.0f);
    float lo = 1e9f, hi = -1e9f;
    for (int32_t j = 8; j <= 16; ++j)
        for (int32_t i = 0; i <= 8; ++i) {
            lo = std::min(lo, mesh->GetVertexHeight(i, j));
            hi = std::max(hi, mesh->GetVertexHeight(i, j));
        }
    EXPECT_EQ(b.min.z, lo);
    EXPECT_EQ(b.max.z, hi);
    EXPECT_FLOAT_EQ(mesh->GetPatch(1, 0)->GetCentre().z, (lo + hi) / 2);
    // A vertex normal leans away from the rise, with z = cell size before normalising.
    auto slope = MakeMesh(16, SlopeX, kP);
    const Vector3 n = slope->GetVertexNormal(5, 5);
    EXPECT_NEAR(n.x / n.z, -10.0f / 4.0f, 1e-5f);
    EXPECT_NEAR(n.y, 0.0f, 1e-6f);
}

}  // namespace

#include "tests/platform/gfx/GfxTestUtil.h"

namespace {

class PatchBuffers : public gfxtest::GfxTest {};

// Every vertex of every patch as the height field gives it.
void ExpectPatchVertices(const CTerrainMesh& mesh, int32_t p) {
    for (int32_t k = 0; k < mesh.GetPatchCount(); ++k) {
        CTerrainPatch* patch = mesh.GetPatchByIndex(k);
        ASSERT_NE(patch->mVertexBuffer, nullptr);
        void* data = nullptr;
        ASSERT_EQ(patch->mVertexBuffer->Lock(0, 0, &data, D3DLOCK_READONLY), S_OK);
        const auto* v = static_cast<const TerrainPatchVertex*>(data);
        for (int32_t r = 0; r <= p; ++r)
            for (int32_t c = 0; c <= p; ++c, ++v) {
                const int32_t x = patch->mColumn * p + c, y = patch->mRow * p + r;
                ASSERT_EQ(v->height, mesh.GetVertexHeight(x, y)) << x << "," << y;
                ASSERT_EQ(v->normal, mesh.GetVertexNormal(x, y)) << x << "," << y;
            }
        patch->mVertexBuffer->Unlock();
    }
}

TEST_F(PatchBuffers, AMeshBuiltIntoTheBuffersOfAnotherShowsOnlyItsOwnGround) {
    auto first = MakeMesh(16, Bumpy, kP, 4.0f, 3276.75f, device);
    auto coarse = MakeMesh(16, Flat, kP / 2, 4.0f, 3276.75f, device);
    ASSERT_TRUE(first && coarse);
    std::vector<GfxVertexBuffer*> given = first->TakeVertexBuffers();
    ASSERT_EQ(given.size(), size_t(first->GetPatchCount()));
    const std::set<GfxVertexBuffer*> mine(given.begin(), given.end());
    // Buffers of another patch size are no use to it and are let go.
    const std::vector<GfxVertexBuffer*> odd = coarse->TakeVertexBuffers();
    given.insert(given.begin(), odd.begin(), odd.end());
    first.reset();
    coarse.reset();

    CTerrainMesh second;
    ASSERT_TRUE(second.AllocSamples(16));
    for (int32_t j = 0; j <= 16; ++j)
        for (int32_t i = 0; i <= 16; ++i)
            second.GetSamples()[i + j * 17] = Bowl(i, j);
    second.GiveVertexBuffers(std::move(given));
    ASSERT_TRUE(second.Init(device, 16, kP, 4.0f, 3276.75f));
    ExpectPatchVertices(second, kP);
    std::set<GfxVertexBuffer*> used;
    for (int32_t k = 0; k < second.GetPatchCount(); ++k)
        used.insert(second.GetPatchByIndex(k)->mVertexBuffer);
    EXPECT_EQ(used, mine);
}

TEST_F(PatchBuffers, PatchesAndIndexTableLiveInDeviceBuffers) {
    auto mesh = MakeMesh(16, Bumpy, kP, 4.0f, 3276.75f, device);
    ASSERT_TRUE(mesh);
    for (int32_t k = 0; k < mesh->GetPatchCount(); ++k) {
        CTerrainPatch* patch = mesh->GetPatchByIndex(k);
        ASSERT_NE(patch->mVertexBuffer, nullptr);
        void* data = nullptr;
        ASSERT_EQ(patch->mVertexBuffer->Lock(0, 0, &data, 0), S_OK);
        const auto* v = static_cast<const TerrainPatchVertex*>(data);
        for (int32_t r = 0; r <= kP; ++r)
            for (int32_t c = 0; c <= kP; ++c, ++v) {
                const int32_t x = patch->mColumn * kP + c, y = patch->mRow * kP + r;
                EXPECT_EQ(v->height, mesh->GetVertexHeight(x, y));
                EXPECT_EQ(v->normal, mesh->GetVertexNormal(x, y));
            }
        patch->mVertexBuffer->Unlock();
    }
    for (int32_t level = 0; level <= kL; ++level)
        for (uint32_t code : {0u, 0x11u, 0x44u, 0x55u, 0xAAu}) {
            const std::vector<uint16_t> strip = BuildTerrainStrip(kL, level, code);
            GfxIndexBuffer* ib = mesh->GetIndexBuffer(level, code);
            ASSERT_EQ(ib != nullptr, !strip.empty()) << level << " " << code;
            EXPECT_EQ(mesh->GetIndexCount(level, code), int32_t(strip.size()));
            if (!ib)
                continue;
            void* data = nullptr;
            ASSERT_EQ(ib->Lock(0, 0, &data, 0), S_OK);
            EXPECT_EQ(std::vector<uint16_t>(static_cast<uint16_t*>(data), static_cast<uint16_t*>(data) + strip.size()),
                      strip);
            ib->Unlock();
        }
    mesh->Release();
    EXPECT_FALSE(mesh->IsBuilt());
    EXPECT_EQ(mesh->GetSampleCount(), 0u);
}

}  // namespace

namespace {

// Patches of the editor's size over samples of both signs and the full
// range: each vertex as the height field gives it, edges included.
TEST_F(PatchBuffers, LargePatchesOverTheWholeSampleRange) {
    auto wide = [](int32_t i, int32_t j) { return int16_t(((i * 7919 + j * 104729) % 65536) - 32768); };
    auto mesh = MakeMesh(128, wide, 64, 4.0f, 3276.75f, device);
    ASSERT_TRUE(mesh);
    ExpectPatchVertices(*mesh, 64);
}

}  // namespace
