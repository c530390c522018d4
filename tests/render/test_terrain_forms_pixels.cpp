// A level whose eight material slots hold eight different pictures, in the
// two-mask layout, with each material painted in view (partly over each
// other): the editor's frame drawn with the terrain's per-patch forms is the
// frame drawn with the general techniques, and the forms did draw it, with
// both masks and with many materials in one patch, and in bands of a
// patch that read fewer.

#include "Engine/terrain/TerrainEditor.h"
#include "tests/render/RenderTestEnv.h"
#include "tests/support/PictureCompare.h"

namespace {

using namespace rendertest;

class TerrainFormsPixels : public RenderTest {
protected:
    TerrainFormsPixels() { width = 192, height = 128; }
    void SetUp() override {
        RenderTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        LevelDescription d = Millbrook();
        const char16_t* pictures[8] = {u"grass", u"sand", u"rock", u"road", u"snow", u"crate", u"error", u"terrain_mix"};
        for (int i = 0; i < 8; ++i)
            d.terrainTextures[i] = String(u"Textures\\" + std::u16string(pictures[i]) + u".bmp");
        ASSERT_TRUE(terrain->Load(device->GetDevice(), d, false));
        for (int i = 0; i < 8; ++i)
            ASSERT_NE(terrain->GetMaterial(i), nullptr) << i;
    }
    std::vector<uint32_t> Frame(bool forms) {
        terrain->SetPatchForms(forms);
        RenderTest::Frame();
        terrain->SetPatchForms(true);
        return Pixels();
    }
};

TEST_F(TerrainFormsPixels, EightPicturesPaintedLookTheSameWithTheForms) {
    // Materials 1 to 8 along a line, each stroke reaching into the next;
    // the line where the ground stays highest above the water.
    auto spot = [&](const Vector3& centre, int m) {
        return Ground(centre.x - 140.0f + 35.0f * float(m), centre.y + 10.0f * float(m % 3));
    };
    Vector3 centre;
    float best = -1e9f;
    for (float y = 200.0f; y <= 800.0f; y += 50.0f)
        for (float x = 300.0f; x <= 700.0f; x += 50.0f) {
            float low = 1e9f;
            for (int m = 1; m <= 8; ++m)
                low = std::min(low, spot(Ground(x, y), m).z);
            if (low > best) {
                best = low;
                centre = Ground(x, y);
            }
        }
    ASSERT_GT(best, 70.0f) << "no dry ground for the strokes";
    Look(centre + Vector3(0, -170, 150), centre);
    const std::vector<uint32_t> unpainted = Frame(true);
    CTerrainEditor& editor = terrain->GetEditor();
    editor.SetMode(CTerrainEditor::kModePaint);
    editor.mPaintBrush.mRadius = 30.0f;
    editor.mPaintBrush.mPower = 3.0f;  // full weight under the centre
    for (int m = 1; m <= 8; ++m) {
        editor.SelectMaterial(m);
        editor.StrokeRay(true, spot(centre, m) + Vector3(0, 0, 500), Vector3(0, 0, -1));
    }
    editor.SetMode(CTerrainEditor::kModeNone);
    const std::vector<uint32_t> general = Frame(false);
    const std::vector<uint32_t> forms = Frame(true);
    Save("terrain_forms");
    EXPECT_TRUE(picture::SamePicture(forms, general));
    EXPECT_GT(picture::Compare(forms, unpainted).over, width * height / 10) << "the strokes do not show";
    EXPECT_GT(terrain->GetPassStats().formPatches, 0);
    int most = 0;
    bool both = false, fewer = false;
    for (const CTerrainPatch* patch : terrain->GetMesh()->GetVisiblePatches()) {
        const PatchMaterialPlan& plan = terrain->GetPatchPlan(*patch);
        most = std::max<int>(most, plan.stages);
        both = both || plan.form == PatchMaterialPlan::kBothMasks;
        // The bands cover the strip in order, and some read fewer materials
        // than their patch.
        const uint32_t code = patch->mLevel != 0 ? patch->mCode : 0u;
        int32_t next = 0;
        for (const CTerrainManager::PlanBand& band : terrain->GetPatchBands(*patch, patch->mLevel, code)) {
            EXPECT_EQ(band.first, next);
            EXPECT_EQ(band.first % 2, 0) << "a band's triangles would turn";
            next = band.first + band.count;
            fewer = fewer || band.plan.stages < plan.stages;
        }
        EXPECT_EQ(next + 2, terrain->GetMesh()->GetIndexCount(patch->mLevel, code));
    }
    EXPECT_GE(most, 5) << "no patch showed many materials";
    EXPECT_TRUE(both) << "no patch read the second mask";
    EXPECT_TRUE(fewer) << "no band read fewer materials than its patch";
}

}  // namespace
