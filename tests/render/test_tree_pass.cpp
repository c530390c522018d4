// The tree pass: the order of its calls (recorded), what it leaves out in
// the shadow pass, and a kit tree drawn through the tree effect, near and
// as its far billboard.

#include <algorithm>
#include <string>

#include "platform/tree/TreeKit.h"
#include "tests/render/RenderTestEnv.h"

namespace {

using namespace rendertest;

// Records the calls the tree pass makes, by tree name and place.
class RecordingOps : public ATreePassOps {
public:
    std::vector<std::string> log;
    std::string Name(CTreeObject* t) const {
        return WideToUtf8(t->GetName().str()) + "@" + std::to_string(int(t->GetPosition().x));
    }
    void SetKitCamera(const float* eye, const float* direction) override {
        look[0] = direction[0], look[1] = direction[1], look[2] = direction[2];
        (void)eye;
        log.push_back("camera");
    }
    void BeginBranches(CTreeObject* t, bool shadow) override {
        log.push_back(std::string("branches ") + (shadow ? "shadow " : "") + Name(t));
    }
    void DrawBranches(CTreeObject* t) override { log.push_back("branch " + Name(t)); }
    void BeginLeaves(CTreeObject* t, bool shadow) override {
        log.push_back(std::string("leaves ") + (shadow ? "shadow " : "") + Name(t));
    }
    void DrawLeaves(CTreeObject* t) override { log.push_back("leaf " + Name(t)); }
    void DrawBillboard(CTreeObject* t) override { log.push_back("billboard " + Name(t)); }
    void UpdateFall(CTreeObject* t) override { log.push_back("fall " + Name(t)); }
    void ComputeLod(CTreeObject* t) override { log.push_back("lod " + Name(t)); }
    void BeginEffect() override { log.push_back("begin"); }
    void EndEffect() override { log.push_back("end"); }
    void BeginBillboards() override { log.push_back("begin billboards"); }
    void EndBillboards() override { log.push_back("end billboards"); }
    void FlushBillboards() override { log.push_back("flush"); }
    float look[3] = {};
};

class TreePass : public RenderTest {};

TEST_F(TreePass, CallOrderShadowSkipAndFelledTrees) {
    RecordingOps ops;
    renderer->SetTreePassOps(&ops);
    // One model: three oaks about 100, 200 and 320 m from the eye, on flat
    // meadow east of it.
    const Vector3 eye(100, 420, 200);
    Place<CTreeObject>(u"oak", Ground(200, 420));
    Place<CTreeObject>(u"oak", Ground(300, 420));
    Place<CTreeObject>(u"oak", Ground(400, 420));  // beyond 250 m
    Look(eye, Vector3(300, 420, 100));
    ASSERT_EQ(map->GetTreeBins().size(), 1u);
    ASSERT_EQ(map->GetTreeBins()[0].size(), 3u);
    renderer->PrepareFrame();
    std::memcpy(renderer->CameraParams().campos, &eye.x, 12);

    // Main pass: branches in list order, leaves in reverse, one billboard run.
    FXScene().worldTime = 10.0;
    renderer->RenderTrees(false);
    const std::vector<std::string> main = {
        "camera", "branches oak@200", "begin", "fall oak@200", "lod oak@200", "branch oak@200",
        "fall oak@300", "lod oak@300", "branch oak@300", "fall oak@400", "lod oak@400", "branch oak@400", "end",
        "leaves oak@200", "begin", "leaf oak@400", "leaf oak@300", "leaf oak@200", "end", "begin billboards",
        "billboard oak@400", "billboard oak@300", "billboard oak@200", "flush", "end billboards"};
    EXPECT_EQ(ops.log, main);
    // The kit looks along the negated view direction.
    EXPECT_NEAR(ops.look[0], -camera.mDirection.x, 1e-6f);
    EXPECT_NEAR(ops.look[2], -camera.mDirection.z, 1e-6f);

    // Shadow pass: the tree 300 m away casts nothing, and no billboards;
    // the kit looks along the negated light direction.
    ops.log.clear();
    renderer->RenderTrees(true);
    const std::vector<std::string> shadow = {
        "camera", "branches shadow oak@200", "begin", "fall oak@200", "lod oak@200", "branch oak@200",
        "fall oak@300", "lod oak@300", "branch oak@300", "end", "leaves shadow oak@200", "begin", "leaf oak@300",
        "leaf oak@200", "end"};
    EXPECT_EQ(ops.log, shadow);
    EXPECT_NEAR(ops.look[0], -renderer->GetLightDirection()[0], 1e-6f);

    // A tree exactly 250 m away still casts.
    for (auto& o : objects)
        if (o->GetPosition().x == 400.0f)
            o->MoveTo(Vector3(350, 420, 200));
    ops.log.clear();
    renderer->RenderTrees(true);
    EXPECT_EQ(std::count(ops.log.begin(), ops.log.end(), "branch oak@350"), 1);

    // A felled tree (fall time not later than the world time) keeps its
    // branches and leaves but shows no billboard.
    auto* felled = static_cast<CTreeObject*>(objects[0].get());
    felled->OnHit(Point2d{190.0, 420.0});
    EXPECT_LE(felled->GetFallStart(), FXScene().worldTime);
    ops.log.clear();
    renderer->RenderTrees(false);
    EXPECT_EQ(std::count(ops.log.begin(), ops.log.end(), "branch oak@200"), 1);
    EXPECT_EQ(std::count(ops.log.begin(), ops.log.end(), "leaf oak@200"), 1);
    EXPECT_EQ(std::count(ops.log.begin(), ops.log.end(), "billboard oak@200"), 0);
    EXPECT_EQ(std::count(ops.log.begin(), ops.log.end(), "billboard oak@300"), 1);
    renderer->SetTreePassOps(nullptr);
}

TEST_F(TreePass, AnEmptyBinBeginsNoBillboardPass) {
    RecordingOps ops;
    renderer->SetTreePassOps(&ops);
    Look(Vector3(100, 420, 200), Vector3(300, 420, 100));
    ASSERT_TRUE(map->GetTreeBins().empty());
    renderer->RenderTrees(false);
    EXPECT_EQ(ops.log, std::vector<std::string>{"camera"});
    renderer->SetTreePassOps(nullptr);
}

class TreePixels : public RenderTest {
protected:
    TreePixels() { width = 160, height = 160; }

    // The tree pass alone over a plain clear; the pixels that differ from it.
    int DrawAndCount(const char* name, int* trunk, int* crown, int box[4]) {
        renderer->PrepareFrame();
        device->BeginScene();
        renderer->RenderShadowPass();
        device->GetDevice()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClear, 1.0f, 0);
        renderer->RenderTrees(false);
        device->EndScene();
        Save(name);
        const std::vector<uint32_t> px = Pixels();
        int covered = 0;
        *trunk = *crown = 0;
        box[0] = box[1] = 1 << 20, box[2] = box[3] = -1;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const uint32_t c = At(px, x, y);
                if (c == kClear)
                    continue;
                ++covered;
                box[0] = std::min(box[0], x), box[1] = std::min(box[1], y);
                box[2] = std::max(box[2], x), box[3] = std::max(box[3], y);
                const bool brown = R(c) > B(c) + 10 && R(c) >= G(c) && R(c) > 30;
                const bool green = G(c) > R(c) && G(c) > B(c) && G(c) > 40;
                if (y > height * 2 / 3 && brown)
                    ++*trunk;
                if (y < height / 2 && green)
                    ++*crown;
            }
        return covered;
    }
    static constexpr uint32_t kClear = 0xFF3050C0u;
};

TEST_F(TreePixels, TrunkUnderACrownAndAFarBillboardOfTheSameSize) {
    const Vector3 foot = Ground(120, 420);
    CTreeObject* tree = Place<CTreeObject>(u"oak", foot);
    ASSERT_NE(tree->GetModel(), nullptr);
    const float top = tree->GetModel()->GetBoundingBox().max.z;
    // From the side, the whole tree in view.
    Look(foot + Vector3(-2.2f * top, 0, 0.5f * top), foot + Vector3(0, 0, 0.5f * top));
    ASSERT_EQ(map->GetTreeBins().size(), 1u);
    int trunk = 0, crown = 0, box[4];
    const int full = DrawAndCount("tree_near", &trunk, &crown, box);
    EXPECT_GT(trunk, 5) << "no brown trunk below the crown";
    EXPECT_GT(crown, width * height / 40) << "no green crown";
    // The same tree at the same place as its far billboard.
    ASSERT_NE(tree->GetInstance(), nullptr);
    tree->GetInstance()->SetLodLimits(1.0f, 2.0f);
    int bTrunk = 0, bCrown = 0, bBox[4];
    const int billboard = DrawAndCount("tree_billboard", &bTrunk, &bCrown, bBox);
    EXPECT_GT(bCrown, width * height / 60) << "no green billboard";
    // About the same outline (the billboard's crown is solid, the cards'
    // is not, so it covers somewhat more).
    EXPECT_GT(billboard, full * 6 / 10);
    EXPECT_LT(billboard, full * 2);
    const int w = box[2] - box[0], h = box[3] - box[1], bw = bBox[2] - bBox[0], bh = bBox[3] - bBox[1];
    EXPECT_NEAR(bw, w, w / 4 + 2);
    EXPECT_NEAR(bh, h, h / 4 + 2);
    EXPECT_NEAR(bBox[3], box[3], h / 8 + 2) << "the billboard stands where the tree stands";
}

}  // namespace
