/*
 * Checks the height and paint brushes in two layers. The first sets a brush's fields by hand and
 * runs it over a bare sample array or a single mask tile, so expected values can be worked out on
 * paper. The second loads a 256 x 256 level from files and strokes through the editor, then
 * compares patches, mask tiles, grass map and saved files with what the terrain should hold. In
 * both, the order is settings first, then the window around the centre, then the change to the
 * data. The editor tests share one terrain per test and reach it through a borrowed editor
 * pointer.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "Engine/core/CmdManager.h"
#include "Engine/scene/WorldServices.h"
#include "Engine/terrain/TerrainBrush.h"
#include "Engine/terrain/TerrainEditor.h"
#include "Engine/terrain/TerrainManager.h"
#include "tests/core/FileSizeLimit.h"
#include "tests/terrain/TerrainFixture.h"
#include "tests/terrain/TerrainTestUtil.h"

namespace {

using namespace terraintest;
namespace fs = std::filesystem;

// ---- the brushes on their own ------------------------------------------------------------

// A height brush over a sample array of its own (cell 4 m, 0.05 m a sample).
struct HeightBed {
    // 64 cells a side need 65 vertices a side, so the array holds 65 x 65 samples and a row step
    // is kN + 1.
    static constexpr int32_t kN = 64;
    std::vector<int16_t> samples = std::vector<int16_t>(size_t(kN + 1) * (kN + 1), 2000);  // 100 m
    CHeightBrush brush;

    // The brush keeps a raw pointer into the samples vector, so the vector must not be resized
    // while the bed is in use. The scale comes to 0.05 m a sample, which makes the initial 2000
    // samples 100 m.
    HeightBed() {
        brush.mN = kN;
        brush.mCellSize = 4.0f;
        brush.mSamples = samples.data();
        brush.mHeightScale = 3276.75f / 65535.0f;
    }
    int16_t& At(int32_t i, int32_t j) { return samples[size_t(i) + size_t(j) * (kN + 1)]; }
    // UpdateWindow has to follow the new centre and radius and come before Apply; otherwise the
    // brush would work in the window of the previous stroke.
    void Stroke(float x, float y, float radius, float power, int32_t type) {
        brush.mCenter = Vector3(x, y, 0);
        brush.mRadius = radius;
        brush.mPower = power;
        brush.mType = type;
        brush.UpdateWindow();
        brush.Apply();
    }
};

// The window is a half-open range of vertices, cut to the grid. For centre 100 and radius 10 the
// circle runs from 90 to 110 m, or 22.5 to 27.5 cells; widened outwards that is vertices 22 to 28,
// stored as 22 and 29.
TEST(TerrainBrush, WindowAroundTheCentre) {
    CTerrainBrush b;
    b.mN = 256;
    b.mCellSize = 4.0f;
    b.mRadius = 10.0f;
    b.mCenter = Vector3(100, 100, 0);
    b.UpdateWindow();
    EXPECT_EQ(b.mX0, 22);
    EXPECT_EQ(b.mY0, 22);
    EXPECT_EQ(b.mX1, 29);  // vertices 22 … 28
    EXPECT_EQ(b.mY1, 29);
    // Both ends are clamped: (2 - 10) / 4 = -2 becomes 0, and (1020 + 10) / 4 = 257.5 becomes 256.
    b.mCenter = Vector3(2, 1020, 0);
    b.UpdateWindow();
    EXPECT_EQ(b.mX0, 0);
    EXPECT_EQ(b.mY1, 256);
    // Converting a NaN or a huge float to an integer is undefined in C++, so such centres must be
    // caught before the conversion. The exact window does not matter here, only that it stays
    // ordered and inside the grid, since it later indexes the samples.
    b.mCenter = Vector3(-1e30f, std::nanf(""), 0);
    b.mRadius = 1e30f;
    b.UpdateWindow();
    EXPECT_LE(b.mX0, b.mX1);
    EXPECT_GE(b.mX0, 0);
    EXPECT_LE(b.mX1, 256);
}

// The rise is sqrt(radius² - distance²) x power / 100 metres, rounded to the nearest sample. At 2
// m that is 0.49 m, or 9.8 samples, stored as 10; at 6 m it is sqrt(64) x 0.05 = 0.4 m, exactly 8
// samples.
TEST(TerrainBrush, RaiseAddsByDistance) {
    HeightBed bed;
    bed.Stroke(98, 100, 10, 5, CHeightBrush::kRaise);
    EXPECT_EQ(bed.At(25, 25) - 2000, 10 - 0);  // 2 m from the centre: sqrt(96) × 5 / 100 = 0.49 m
    EXPECT_EQ(bed.At(26, 25) - 2000, 8);       // 6 m away: 0.4 m
    EXPECT_EQ(bed.At(27, 25) - 2000, 0);       // at the radius: nothing
    HeightBed centred;
    centred.Stroke(100, 100, 10, 5, CHeightBrush::kRaise);
    EXPECT_EQ(centred.At(25, 25) - 2000, 10);  // under the centre: 0.5 m
    // Lowering is a raise with negative power.
    centred.Stroke(100, 100, 10, -5, CHeightBrush::kRaise);
    // The second stroke takes off the same 10 samples the first one added, so rounding leaves no
    // drift between a raise and its opposite.
    EXPECT_EQ(centred.At(25, 25), 2000);
}

// Flattening copies the height of the window's middle vertex to vertices strictly inside the
// circle. The tilted ground gives each nearby vertex a height of its own: the middle is 1500 + 250
// + 75 = 1825, while (26, 26) starts at 1838 and must end at 1825.
TEST(TerrainBrush, FlattenKeepsTheRim) {
    HeightBed bed;
    for (int32_t j = 0; j <= HeightBed::kN; ++j)
        for (int32_t i = 0; i <= HeightBed::kN; ++i)
            bed.At(i, j) = int16_t(1500 + 10 * i + 3 * j);
    const int16_t centre = bed.At(25, 25);
    // Vertex (25, 27) lies at y = 108, exactly on the radius of 8 m, as (27, 25) does in x. Both
    // must keep their own heights.
    const int16_t rim = bed.At(25, 27);  // 8 m from (100, 100)
    bed.Stroke(100, 100, 8, 1, CHeightBrush::kFlatten);
    EXPECT_EQ(bed.At(25, 27), rim);
    EXPECT_EQ(bed.At(27, 25), int16_t(1500 + 10 * 27 + 3 * 25));
    EXPECT_EQ(bed.At(26, 26), centre);  // inside: the window's middle vertex (25, 25)
    EXPECT_EQ(bed.At(24, 25), centre);
}

// The mean is taken over the 3 x 3 block including the vertex itself. Vertex (25, 23) starts at
// 1700 and its block averages about 1904.4, so a tenth of the difference lifts it by about 20
// samples to 1720.
TEST(TerrainBrush, SmoothingMovesATenthTowardsTheMean) {
    HeightBed bed;
    for (int32_t j = 0; j <= HeightBed::kN; ++j)
        for (int32_t i = 0; i <= HeightBed::kN; ++i)
            bed.At(i, j) = int16_t(1500 + ((i * 37 + j * 11) % 23) * 40);
    // The circle's first vertex (25, 23): its left and upper neighbours lie
    // outside the circle, so it is smoothed from unchanged values.
    const float scale = bed.brush.mHeightScale;
    // The expected value is worked out before the stroke, because the brush smooths the samples in
    // place and would overwrite the neighbours being averaged.
    float sum = 0;
    for (int32_t b = -1; b <= 1; ++b)
        for (int32_t a = -1; a <= 1; ++a)
            sum += float(bed.At(25 + a, 23 + b)) * scale;
    const float h = float(bed.At(25, 23)) * scale;
    const float expected = h + 0.1f * (sum / 9.0f - h);
    bed.Stroke(100, 100, 8, 1.0f, CHeightBrush::kSmooth);
    EXPECT_EQ(bed.At(25, 23), bed.brush.ToSample(expected));
    // Guards the check above: if the step rounded to nothing, a brush that did no work would pass
    // too.
    EXPECT_NE(bed.At(25, 23), bed.brush.ToSample(h));
}

// Conversion rounds to the nearest sample, on both sides of zero: 77.13 / 0.05 = 1542.6 gives
// 1543, 77.12 gives 1542.4 and so 1542, and -0.03 gives -0.6 and so -1. NaN becomes 0.
TEST(TerrainBrush, HeightsToSamples) {
    CHeightBrush b;
    b.mHeightScale = 3276.75f / 65535.0f;
    EXPECT_EQ(b.ToSample(77.13f), 1543);
    EXPECT_EQ(b.ToSample(77.12f), 1542);
    EXPECT_EQ(b.ToSample(-0.03f), -1);
    EXPECT_EQ(b.ToSample(5000.0f), 32767);  // beyond the samples' range: saturated
    EXPECT_EQ(b.ToSample(-5000.0f), -32768);
    EXPECT_EQ(b.ToSample(std::nanf("")), 0);
}

// Limits are applied per vertex the circle covers, not over the whole window. The raise alone
// would bring 10 m to 10.5 m, and the floor then lifts it to 50 m, or 1000 samples. Vertex (22,
// 22) is about 17 m from the centre and (28, 25) is 12 m away, so both stay at 200.
TEST(TerrainBrush, LimitsHoldOnlyWhereTheBrushWorks) {
    HeightBed bed;
    std::fill(bed.samples.begin(), bed.samples.end(), int16_t(200));  // 10 m: below the 50 m floor
    bed.Stroke(100, 100, 10, 5, CHeightBrush::kRaise);
    EXPECT_EQ(bed.At(25, 25), 1000);  // raised into the limits: 50 m
    EXPECT_EQ(bed.At(22, 22), 200);   // in the window, outside the circle: untouched
    EXPECT_EQ(bed.At(28, 25), 200);
    // A max height beyond the samples' range saturates.
    bed.brush.mMaxHeight = 10000.0f;
    // The height limit of 10000 m equals 200000 samples, far past what an int16_t holds, so the
    // conversion must saturate and not wrap round to a negative height.
    bed.Stroke(100, 100, 10, 1e7f, CHeightBrush::kRaise);
    EXPECT_EQ(bed.At(25, 25), 32767);
    EXPECT_EQ(bed.At(22, 22), 200);
}

// A 256 × 256 tile whose texels all hold one value.
struct TileBed : gfxtest::GfxTest {
    // Owned by the fixture: a test that makes several tiles releases the old one first, and
    // TearDown releases the last.
    GfxTexture* tile = nullptr;
    void MakeTile(uint32_t value) {
        ASSERT_EQ(device->CreateTexture(256, 256, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tile, nullptr), S_OK);
        GfxLockedRect lr{};
        ASSERT_EQ(tile->LockRect(0, &lr, nullptr, 0), S_OK);
        FillMaskRect(static_cast<uint8_t*>(lr.pBits), lr.Pitch, {0, 0, 256, 256}, value);
        tile->UnlockRect(0);
    }
    // Reads byte b of texel (u, v), where 0 to 3 are B, G, R and A as the format lies in memory.
    // Rows are stepped by the locked pitch, which may be wider than 256 x 4 bytes.
    uint8_t Byte(int32_t u, int32_t v, int32_t b) {
        GfxLockedRect lr{};
        EXPECT_EQ(tile->LockRect(0, &lr, nullptr, D3DLOCK_READONLY), S_OK);
        const uint8_t value = static_cast<const uint8_t*>(lr.pBits)[size_t(v) * size_t(lr.Pitch) + size_t(u) * 4 + size_t(b)];
        tile->UnlockRect(0);
        return value;
    }
    // The tile goes before the base fixture's teardown, so that it does not outlive the fixture's
    // device.
    void TearDown() override {
        if (tile)
            tile->Release();
        gfxtest::GfxTest::TearDown();
    }
};

// At the centre the strength is power x 10 / radius, which with a radius of 10 is the power
// itself. Results are truncated: 100 / 255 + 0.025 gives 106.4 and so 106. Erasing channel 7 moves
// it towards 0.5 from either side, so 0.2 rises to 0.3 and 0.55 stops at 0.5, stored as 127;
// channel 0 goes down to 0.
TEST_F(TileBed, PaintAddsAndErases) {
    struct Case {
        const char* name;
        int32_t channel;
        uint8_t before;
        float power;
        bool add;
        uint8_t after;
    } cases[] = {
        {"channel 2 adds 0.025", 2, 100, 0.025f, true, 106},
        {"channel 2 near full", 2, 250, 0.025f, true, 255},
        {"channel 0 erases", 0, 100, 0.025f, false, 93},
        {"channel 0 stops at 0", 0, 3, 0.025f, false, 0},
        {"channel 7 erases 0.8 to 0.7", 7, 204, 0.1f, false, 178},
        {"channel 7 erases 0.55 to 0.5", 7, 140, 0.1f, false, 127},
        {"channel 7 erases 0.2 up to 0.3", 7, 51, 0.1f, false, 76},
        {"channel 7 adds with negative power", 7, 127, -0.1f, true, 101},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (tile)
            tile->Release();
        // Channels 4 to 7 use the same four bytes in the second mask, so the remainder picks the
        // byte within the texel.
        const uint32_t b = c.channel % 4;
        MakeTile(uint32_t(c.before) << (8 * b));
        CPaintBrush brush;
        brush.mN = 256;
        brush.mCellSize = 4.0f;
        brush.mTileSize = 256;
        brush.mChannel = c.channel;
        brush.mRadius = 10.0f;
        brush.mPower = c.power;
        brush.mCenter = Vector3(100, 100, 0);
        brush.UpdateWindow();
        // The tile's origin is image texel (-32, -32), so the tile coordinate is the image
        // coordinate plus 32.
        ASSERT_TRUE(brush.PaintTile(tile, -32, -32, c.add));
        // Image texel (25, 25) at the centre is tile texel (57, 57).
        EXPECT_EQ(Byte(57, 57, b), c.after);
        // The neighbouring byte must stay 0: a stroke changes its own channel and no other.
        EXPECT_EQ(Byte(57, 57, (b + 1) % 4), 0);
        EXPECT_EQ(Byte(5, 5, b), c.before);  // outside the window
    }
}

// ---- the editor over a loaded terrain ---------------------------------------------------

class Brushes : public TerrainGfxTest {
protected:
    // Heights and masks are written before LoadTerrain, which reads them. The second mask's alpha
    // starts at 127, about half, the value that erasing channel 7 settles on. The early return
    // keeps a skipped or failed base setup from going on without a device.
    void SetUp() override {
        TerrainGfxTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        UseLevel();
        std::vector<int16_t> s(size_t(257) * 257);
        for (int32_t j = 0; j <= 256; ++j)
            for (int32_t i = 0; i <= 256; ++i)
                s[size_t(i) + size_t(j) * 257] = Hills(i, j, 256);
        level->WriteHeightmap(s);
        level->WriteMask("mask.bmp", MakePicture(256, 256, [](int32_t x, int32_t y, int32_t c) {
                             return c == 3 ? 0 : Pattern(x, y, c) / 4;
                         }));
        level->WriteMask("mask2.bmp", MakePicture(256, 256, [](int32_t x, int32_t y, int32_t c) {
                             return c == 3 ? 127 : Pattern(y, x, c) / 8;
                         }));
        ASSERT_TRUE(LoadTerrain());
        editor = &terrain->GetEditor();
    }
    void TearDown() override {
        // The hooks are global, so one installed by a test is cleared here and cannot reach the
        // next test.
        WorldServices() = WorldServiceHooks();
        TerrainGfxTest::TearDown();
    }
    // A stroke straight down onto the ground at (x, y).
    void StrokeAt(float x, float y, bool pressed = true) {
        // A height of 3000 m is above any ground the samples can hold (32767 x 0.05 is about 1638
        // m), so the downward ray starts over the terrain.
        editor->StrokeRay(pressed, Vector3(x, y, 3000), Vector3(0, 0, -1));
    }
    // What a fresh mesh built from the same samples holds.
    void ExpectPatchesAsBuilt() {
        // Editing updates errors, vertices and boxes patch by patch; a mesh built in one go from
        // the same samples gives the reference. The samples must be copied in before Init, which
        // derives all the rest from them, and the sizes must match those of the loaded level.
        CTerrainMesh* mesh = terrain->GetMesh();
        CTerrainMesh fresh;
        ASSERT_TRUE(fresh.AllocSamples(256));
        std::memcpy(fresh.GetSamples(), mesh->GetSamples(), mesh->GetSampleCount() * 2);
        ASSERT_TRUE(fresh.Init(device, 256, 64, 4.0f, 3276.75f));
        for (int32_t k = 0; k < mesh->GetPatchCount(); ++k) {
            CTerrainPatch* a = mesh->GetPatchByIndex(k);
            CTerrainPatch* b = fresh.GetPatchByIndex(k);
            for (int32_t l = 0; l <= mesh->GetFinestLevel(); ++l)
                EXPECT_EQ(a->GetError(l), b->GetError(l)) << "patch " << k << " level " << l;
            void* da = nullptr;
            void* db = nullptr;
            ASSERT_EQ(a->mVertexBuffer->Lock(0, 0, &da, D3DLOCK_READONLY), S_OK);
            ASSERT_EQ(b->mVertexBuffer->Lock(0, 0, &db, D3DLOCK_READONLY), S_OK);
            // A patch of 64 cells has 65 x 65 vertices of 16 bytes each. The comparison is byte
            // for byte, so normals must agree exactly as well as heights.
            EXPECT_EQ(std::memcmp(da, db, size_t(65) * 65 * 16), 0) << "patch " << k;
            a->mVertexBuffer->Unlock();
            b->mVertexBuffer->Unlock();
            // The height range covers the patch's heights.
            EXPECT_LE(a->GetBox().min.z, b->GetBox().min.z);
            EXPECT_GE(a->GetBox().max.z, b->GetBox().max.z);
        }
    }
    uint32_t TileTexel(int32_t tile, int32_t slot, int32_t u, int32_t v) {
        GfxTexture* t = terrain->GetTile(tile)->slot[slot];
        GfxLockedRect lr{};
        EXPECT_EQ(t->LockRect(0, &lr, nullptr, D3DLOCK_READONLY), S_OK);
        uint32_t texel;
        // Copied as one word in memory order B, G, R, A, so on a little-endian machine alpha is
        // the top byte.
        std::memcpy(&texel, static_cast<const uint8_t*>(lr.pBits) + size_t(v) * size_t(lr.Pitch) + size_t(u) * 4, 4);
        t->UnlockRect(0);
        return texel;
    }

    CTerrainEditor* editor = nullptr;
};

TEST_F(Brushes, InitResetsTheEditor) {
    EXPECT_EQ(editor->GetMode(), 0);
    EXPECT_FALSE(editor->IsBrushActive());
    EXPECT_EQ(editor->mHeightBrush.mPower, 0.025f);
    EXPECT_EQ(editor->mPaintBrush.mPower, 0.025f);
    EXPECT_EQ(editor->mPaintBrush.mTileSize, 256);
    EXPECT_EQ(editor->GetDirty(), 0);
    editor->SetMode(2);
    EXPECT_TRUE(editor->IsBrushActive());
    editor->SetMode(7);
    EXPECT_FALSE(editor->IsBrushActive());
}

TEST_F(Brushes, MaterialsPickChannels) {
    // Materials 1 to 4 stand for R, G, B and A of the first mask, whose bytes in memory are 2, 1,
    // 0 and 3. Materials 5 to 8 repeat that order in the second mask with 4 added.
    const int32_t channels[9] = {-1, 2, 1, 0, 3, 6, 5, 4, 7};
    for (int32_t m = 1; m <= 8; ++m) {
        editor->SelectMaterial(m);
        EXPECT_EQ(editor->mPaintBrush.mChannel, channels[m]) << m;
        EXPECT_FALSE(editor->IsErasing());
    }
    // The loop ends on material 8, which leaves channel 7 selected. Material 0 turns erasing on
    // and keeps that channel; 9 is out of range and keeps it too, but turns erasing off.
    editor->SelectMaterial(0);
    EXPECT_TRUE(editor->IsErasing());
    EXPECT_EQ(editor->mPaintBrush.mChannel, 7);
    editor->SelectMaterial(9);
    EXPECT_FALSE(editor->IsErasing());
    EXPECT_EQ(editor->mPaintBrush.mChannel, 7);
}

TEST_F(Brushes, ConsoleEntries) {
    CCmdManager* c = CCmdManager::Instance();
    // The rows run in order on one editor and depend on each other: the minimum height of 2000 is
    // cut to 1000 because the row before set the maximum to that. The last two rows show that
    // terrain.paint and terrain.edit switch the mode even when given 0.
    struct Case {
        const char16_t* name;
        const char16_t* value;
        std::function<float()> read;
        float expected;
    } cases[] = {
        {u"terrain.edit.height_max", u"20000", [&] { return editor->mHeightBrush.mMaxHeight; }, 10000},
        {u"terrain.edit.height_max", u"1000", [&] { return editor->mHeightBrush.mMaxHeight; }, 1000},
        {u"terrain.edit.height_min", u"2000", [&] { return editor->mHeightBrush.mMinHeight; }, 1000},
        {u"terrain.edit.height_min", u"-5", [&] { return editor->mHeightBrush.mMinHeight; }, 0},
        {u"brush.material", u"7", [&] { return float(editor->mPaintBrush.mChannel); }, 7},
        {u"brush.material", u"12", [&] { return float(editor->mPaintBrush.mChannel); }, 7},
        {u"brush.material", u"-3", [&] { return float(editor->mPaintBrush.mChannel); }, 0},
        {u"brush.terr.radius", u"500", [&] { return editor->mHeightBrush.mRadius; }, 100},
        {u"brush.mtrl.radius", u"0.1", [&] { return editor->mPaintBrush.mRadius; }, 1},
        {u"brush.terr.power", u"-3.5", [&] { return editor->mHeightBrush.mPower; }, -3.5f},
        {u"brush.mtrl.power", u"0.07", [&] { return editor->mPaintBrush.mPower; }, 0.07f},
        {u"brush.smooth_power", u"2.5", [&] { return editor->GetSmoothPower(); }, 2.5f},
        {u"brush.clear", u"3", [&] { return float(editor->IsErasing()); }, 1},
        {u"terrain.paint", u"0", [&] { return float(editor->GetMode()); }, 2},
        {u"terrain.edit", u"0", [&] { return float(editor->GetMode()); }, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(WideToUtf8(k.name));
        ASSERT_TRUE(c->SetVariable(String(k.name), WString(k.value)));
        EXPECT_FLOAT_EQ(k.read(), k.expected);
    }
    ASSERT_TRUE(c->Execute(String(u"brush.type"), WString(u"3"), false));
    EXPECT_EQ(editor->mHeightBrush.mType, 3);
    // terrain.paint and terrain.edit answer from the editor's own mode.
    WString help;
    EXPECT_TRUE(c->GetHelp(String(u"brush.material"), help));
    EXPECT_EQ(help, WString(u"Brush material [0..3]"));
    EXPECT_EQ(c->List().size() >= 12, true);
}

TEST_F(Brushes, KeysAndButtons) {
    // The second field is the key code. A handler that answers 1 has taken the event, and 0 leaves
    // it to others.
    InputEvent ctrl{0, kKeyLeftCtrl, 0, 0}, shift{0, kKeyLeftShift, 0, 0}, other{0, 30, 0, 0};
    AInputListener& l = *editor;
    EXPECT_EQ(l.OnKeyDown(ctrl), 0);  // only while height editing
    EXPECT_EQ(l.OnMouseDown(other), 1);
    EXPECT_EQ(l.OnMouseUp(other), 1);
    editor->SetMode(1);
    EXPECT_EQ(l.OnKeyDown(ctrl), 1);
    EXPECT_TRUE(editor->IsOutlineHidden());
    // Left Ctrl hid the outline and right Ctrl brings it back: the two keys are treated alike.
    EXPECT_EQ(l.OnKeyUp(InputEvent{0, kKeyRightCtrl, 0, 0}), 1);
    EXPECT_FALSE(editor->IsOutlineHidden());
    EXPECT_EQ(l.OnKeyDown(other), 0);
    // Left Shift marks the world's picked point, when it has one.
    EXPECT_EQ(l.OnKeyDown(shift), 1);
    EXPECT_TRUE(editor->GetMarkedPoints().empty());
    // Without a hook, Shift is still taken but marks nothing. With one, each press adds a point,
    // even the same point again, and releasing the key drops them all.
    WorldServices().getPickedPoint = [](Vector3* p) {
        *p = Vector3(1, 2, 3);
        return true;
    };
    EXPECT_EQ(l.OnKeyDown(shift), 1);
    EXPECT_EQ(l.OnKeyDown(shift), 1);
    EXPECT_EQ(editor->GetMarkedPoints().size(), 2u);
    EXPECT_EQ(l.OnKeyUp(shift), 1);
    EXPECT_TRUE(editor->GetMarkedPoints().empty());
    EXPECT_EQ(l.OnKeyPress(kKeyDelete), 0);
}

// A patch spans 64 x 4 = 256 m, so the strokes at (512, 256) and (256, 256) sit on corners shared
// by four patches. Each of those patches has its own copy of the shared vertices, and all copies
// must be updated or the ground would crack.
TEST_F(Brushes, HeightStrokesKeepPatchesAsBuilt) {
    editor->SetMode(1);
    struct Stroke {
        float x, y, radius, power;
        int32_t type;
    } strokes[] = {
        {300, 300, 25, 5, 1},   {512, 256, 25, -5, 1}, {256, 256, 20, 1, 2},  // across patch corners
        {700, 800, 15, 1, 3},   {1020, 1020, 25, 5, 1}, {2, 600, 25, 5, 1},    // the grid's edges
    };
    for (const Stroke& s : strokes) {
        editor->mHeightBrush.mRadius = s.radius;
        editor->mHeightBrush.mPower = s.power;
        editor->SetBrushType(s.type);
        StrokeAt(s.x, s.y);
        EXPECT_EQ(editor->GetBrushCenter().x, s.x);
    }
    EXPECT_EQ(editor->GetDirty(), CTerrainEditor::kDirtyHeights);
    ExpectPatchesAsBuilt();
    // A stroke that is not pressed only moves the brush.
    const std::vector<int16_t> before(terrain->GetMesh()->GetSamples(),
                                      terrain->GetMesh()->GetSamples() + terrain->GetMesh()->GetSampleCount());
    StrokeAt(400, 400, false);
    EXPECT_EQ(editor->GetBrushCenter().x, 400.0f);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), terrain->GetMesh()->GetSamples()));
    // A ray that misses keeps the brush where it was.
    editor->StrokeRay(false, Vector3(400, 400, 3000), Vector3(0, 0, 1));
    EXPECT_EQ(editor->GetBrushCenter().x, 400.0f);
}

TEST_F(Brushes, PaintStrokesFollowIntoTheGrassMap) {
    editor->SetMode(2);
    editor->SelectMaterial(8);  // channel 7, slot 1: the slot the grass map comes from
    editor->mPaintBrush.mRadius = 50.0f;
    editor->mPaintBrush.mPower = 0.1f;
    StrokeAt(760, 760);  // texel (190, 190): where all four tiles overlap
    EXPECT_EQ(editor->GetDirty(), CTerrainEditor::kDirtyMasks);
    const CPaintBrush& b = editor->mPaintBrush;
    const MaskTileLayout& layout = terrain->GetTileLayout();
    int checked = 0;
    // The tiles overlap, so one image texel is compared once for every tile that holds it. The
    // grass map has 257 entries a row although the masks are 256 wide.
    for (int32_t t = 0; t < terrain->GetTileCount(); ++t) {
        const int32_t tx0 = layout.OriginX(t % layout.perSide), ty0 = layout.OriginY(t / layout.perSide);
        for (int32_t y = b.mY0; y <= b.mY1 && y < 256; ++y)
            for (int32_t x = b.mX0; x <= b.mX1 && x < 256; ++x) {
                if (x - tx0 < 0 || y - ty0 < 0 || x - tx0 >= 256 || y - ty0 >= 256)
                    continue;
                const uint32_t texel = TileTexel(t, 1, x - tx0, y - ty0);
                uint8_t bytes[4];
                std::memcpy(bytes, &texel, 4);
                ASSERT_EQ(terrain->GrassMap()[size_t(x) + size_t(y) * 257], GrassFromTexel(bytes)) << x << "," << y;
                ++checked;
            }
    }
    // The window covers 28 x 28 = 784 texels in a tile that holds all of it, so passing 1000
    // proves that more than one tile was compared.
    EXPECT_GT(checked, 1000);
    // Under the centre material 8 grew by the full strength, power × 10 /
    // radius = 0.02: trunc((127 / 255 + 0.02) × 255).
    EXPECT_EQ(TileTexel(3, 1, 190 - 160, 190 - 160) >> 24, 132u);
    // Every tile holding the texel painted it alike.
    for (int32_t t : {1, 2, 3})
        EXPECT_EQ(TileTexel(0, 1, 190 + 32, 190 + 32),
                  TileTexel(t, 1, 190 - layout.OriginX(t % 2), 190 - layout.OriginY(t / 2)));
}

// The value 3 is both dirty bits together, heights and masks. Samples and assembled masks are
// copied before saving, because loading again replaces the data they are compared with.
TEST_F(Brushes, StrokeSaveReload) {
    editor->SetMode(1);
    editor->mHeightBrush.mRadius = 25.0f;
    editor->mHeightBrush.mPower = 5.0f;
    StrokeAt(500, 500);
    editor->SetMode(2);
    editor->SelectMaterial(1);
    editor->mPaintBrush.mRadius = 40.0f;
    editor->mPaintBrush.mPower = 0.08f;
    StrokeAt(600, 300);
    EXPECT_EQ(editor->GetDirty(), 3);
    const std::vector<int16_t> samples(terrain->GetMesh()->GetSamples(),
                                       terrain->GetMesh()->GetSamples() + terrain->GetMesh()->GetSampleCount());
    MaskImage m0, m1;
    ASSERT_TRUE(editor->AssembleMask(0, m0));
    ASSERT_TRUE(editor->AssembleMask(1, m1));
    // A save that fails keeps the changed bits and the old files.
    const std::vector<uint8_t> oldHeights = ReadBytes(level->AssetTerrain() / "heightmap.raw");
    {
        // The limit of 1000 bytes is far below the 257 x 257 x 2 = 132098 bytes of the heightmap,
        // so the write must fail part way. The enclosing block lifts the limit before the second
        // save.
        ScopedFileSizeLimit limit(1000);
        ASSERT_TRUE(limit.ok());
        EXPECT_FALSE(editor->SaveChanged(level->desc));
    }
    EXPECT_EQ(editor->GetDirty(), 3);
    EXPECT_EQ(ReadBytes(level->AssetTerrain() / "heightmap.raw"), oldHeights);
    // Then it succeeds and clears them.
    EXPECT_TRUE(editor->SaveChanged(level->desc));
    EXPECT_EQ(editor->GetDirty(), 0);
    ASSERT_TRUE(LoadTerrain());
    EXPECT_TRUE(std::equal(samples.begin(), samples.end(), terrain->GetMesh()->GetSamples()));
    MaskImage r0, r1;
    // The editor is fetched again from the terrain after the reload.
    ASSERT_TRUE(terrain->GetEditor().AssembleMask(0, r0));
    ASSERT_TRUE(terrain->GetEditor().AssembleMask(1, r1));
    EXPECT_TRUE(r0.bgra == m0.bgra);
    EXPECT_TRUE(r1.bgra == m1.bgra);
}

// The editor outlives the terrain's data, so both ways into a stroke must cope with no mesh and
// leave the dirty bits at 0.
TEST_F(Brushes, NoStrokeWithoutATerrain) {
    editor->SetMode(1);
    terrain->Unload();
    StrokeAt(500, 500);  // nothing to touch: no crash, nothing changes
    editor->Stroke(true, 10, 10);
    EXPECT_EQ(editor->GetDirty(), 0);
    // Either answer from SaveChanged is accepted here; what is ruled out is reporting success
    // while changed bits remain set.
    EXPECT_FALSE(editor->SaveChanged(level->desc) && editor->GetDirty() != 0);
}

}  // namespace
