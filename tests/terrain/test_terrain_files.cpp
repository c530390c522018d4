/*
 * Checks how a level's heightmap, masks, material textures and description become the manager's
 * mesh, tiles, patch buffers and grass map, and how the editor writes heights and masks back. A
 * typical test calls UseLevel, writes its files into the level's directory, calls LoadTerrain and
 * compares the result with data worked out on the side through ResampleMask, DecodeMaskImage or
 * BuildGrassMap. The fixture's level and terrain are shared by the steps of a test, so the files
 * have to be in place before the load that reads them. ExpectTilesShow does the texel comparison
 * for the mask tests, EncodeAs produces the BMP variants, and FileOf feeds the band reader from
 * memory without a level. Pictures come from formulas and random data from fixed seeds.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>

#include "Engine/core/Logger.h"
#include "Engine/graphics/Texture.h"
#include "Engine/scene/WaterLevel.h"
#include "Engine/terrain/TerrainManager.h"
#include "tests/core/FileSizeLimit.h"
#include "tests/terrain/TerrainFixture.h"

namespace {

using namespace terraintest;
namespace fs = std::filesystem;

// Cells along one side of the usual test level. Heights sit on cell corners, so there are 257 ×
// 257 = 66049 samples, while a mask at the level's own size has 256 × 256 texels.
constexpr int32_t kN = 256;
constexpr size_t kSamples = size_t(kN + 1) * size_t(kN + 1);

// Covers the whole int16_t range, both ends included, so sign and byte order errors show up. A
// seed gives the same samples on each call, and tests pick different seeds to tell their data
// apart.
std::vector<int16_t> RandomSamples(size_t count, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> d(-32768, 32767);
    std::vector<int16_t> s(count);
    for (int16_t& v : s)
        v = int16_t(d(rng));
    return s;
}

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class TerrainFiles : public TerrainGfxTest {};

// Follows random samples from disk to the mesh and back to disk, comparing raw bytes both times so
// that no scaling or rounding can hide in between.
TEST_F(TerrainFiles, HeightmapRoundTripIsExact) {
    UseLevel();
    const std::vector<int16_t> samples = RandomSamples(kSamples, 5);
    level->WriteHeightmap(samples);
    ASSERT_TRUE(LoadTerrain());
    const CTerrainMesh* mesh = terrain->GetMesh();
    // The count is checked before memcmp, which would otherwise read past a smaller sample array.
    ASSERT_EQ(mesh->GetSampleCount(), kSamples);
    EXPECT_EQ(std::memcmp(mesh->GetSamples(), samples.data(), kSamples * 2), 0);
    // Saved again: the same bytes, exactly 2 × (N+1)².
    fs::remove(level->AssetTerrain() / "heightmap.raw");
    // With the loaded file removed just above, the bytes read back can only come from this save.
    ASSERT_TRUE(terrain->GetEditor().SaveHeightmap(level->desc));
    const std::vector<uint8_t> saved = ReadBytes(level->AssetTerrain() / "heightmap.raw");
    ASSERT_EQ(saved.size(), kSamples * 2);
    EXPECT_EQ(std::memcmp(saved.data(), samples.data(), saved.size()), 0);
}

// The load succeeds in all four cases; what differs is what fills the samples the file doesn't
// provide. A short file leaves zeroes behind its last whole sample, a missing one puts 1542
// everywhere.
TEST_F(TerrainFiles, ShortLongAndMissingHeightmaps) {
    UseLevel();
    // A hundred samples more than the mesh holds, so the long case has real data to write past the
    // end.
    const std::vector<int16_t> samples = RandomSamples(kSamples + 100, 9);
    struct Case {
        const char* name;
        size_t bytes;  // of the file; SIZE_MAX: no file
        // Samples that must match the file's beginning: 1001 bytes hold 1001 / 2 = 500 whole ones,
        // and a long file counts only up to kSamples.
        size_t expectRead;
    } cases[] = {
        {"short", 1001, 500},  // the odd byte is no sample
        {"long", (kSamples + 100) * 2, kSamples},
        {"exact", kSamples * 2, kSamples},
        {"missing", SIZE_MAX, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one level directory, so the previous case's file has to go first or
        // "missing" would find the exact one. Removing a file that isn't there is no error.
        fs::remove(level->AssetTerrain() / "heightmap.raw");
        if (c.bytes != SIZE_MAX)
            WriteBytes(level->AssetTerrain() / "heightmap.raw", samples.data(), c.bytes);
        ASSERT_TRUE(LoadTerrain());
        const int16_t* s = terrain->GetMesh()->GetSamples();
        // Without a file the stored value and the height in metres are both checked: 1542 × 0.05 =
        // 77.1.
        if (c.bytes == SIZE_MAX) {
            for (size_t k = 0; k < kSamples; ++k)
                ASSERT_EQ(s[k], 1542) << k;
            EXPECT_NEAR(terrain->GetMesh()->GetHeight(100, 100), 77.1f, 1e-4f);
            continue;
        }
        EXPECT_EQ(std::memcmp(s, samples.data(), c.expectRead * 2), 0);
        // For the short case this runs from sample 500 to the end; for the long and exact cases it
        // has nothing to do.
        for (size_t k = c.expectRead; k < kSamples; ++k)
            ASSERT_EQ(s[k], 0) << k;
    }
}

// Every tile texel that lies on the image equals the image's texel; the rest
// keep the slot's default.
void ExpectTilesShow(const CTerrainManager& t, int32_t slot, const MaskImage* image) {
    const MaskTileLayout& layout = t.GetTileLayout();
    // What a texel holds where no image covers it. Slot 0 falls back to zero and slot 1 to the
    // manager's own default, so a missing mask looks different in the two slots.
    const uint32_t fill = slot == 0 ? 0u : CTerrainManager::kSlot1Default;
    for (int32_t i = 0; i < layout.perSide; ++i)
        for (int32_t j = 0; j < layout.perSide; ++j) {
            // Tiles are numbered row by row: with two tiles a side, row 1 column 0 is tile 2.
            GfxTexture* tex = t.GetTile(i * layout.perSide + j)->slot[slot];
            // A fatal check in a helper leaves only the helper; the calling test goes on with its
            // next statement.
            ASSERT_NE(tex, nullptr);
            GfxLockedRect lr{};
            ASSERT_EQ(tex->LockRect(0, &lr, nullptr, D3DLOCK_READONLY), S_OK);
            // Both texel loops stop at three mismatches, so a wholly wrong tile gives a short
            // report instead of one line per texel. The count starts again for each tile.
            int bad = 0;
            for (int32_t v = 0; v < layout.tileSize && bad < 3; ++v)
                for (int32_t u = 0; u < layout.tileSize && bad < 3; ++u) {
                    // Picture coordinates of this texel. A tile can reach beyond the picture's
                    // edges, which is why x and y are tested against 0 and layout.n before the
                    // image is read.
                    const int32_t x = layout.OriginX(j) + u, y = layout.OriginY(i) + v;
                    uint32_t want = fill;
                    if (image && x >= 0 && y >= 0 && x < layout.n && y < layout.n)
                        std::memcpy(&want, image->Texel(x, y), 4);
                    uint32_t got;
                    // Rows are stepped by the locked pitch, which may be wider than tileSize × 4
                    // bytes. The copy avoids reading a uint32_t through a byte pointer.
                    std::memcpy(&got, static_cast<const uint8_t*>(lr.pBits) + size_t(v) * size_t(lr.Pitch) + size_t(u) * 4,
                                4);
                    if (got != want) {
                        ++bad;
                        ADD_FAILURE() << "slot " << slot << " tile " << i << "," << j << " texel " << u << "," << v
                                      << ": " << std::hex << got << " != " << want;
                    }
                }
            // A mismatch is only recorded and doesn't leave the loops early, so each successful
            // lock is matched by this unlock.
            tex->UnlockRect(0);
        }
}

// Loads masks of several sizes and layouts and compares the tiles with pictures rescaled here in
// the test. Missing files are part of the table, and the slot they would fill must then hold its
// default.
TEST_F(TerrainFiles, MaskImagesCutIntoTiles) {
    struct Case {
        const char* name;
        int32_t size1, size2;  // picture sizes; 0: no file
        bool newFormat;
    } cases[] = {
        {"exact size, two masks", kN, kN, false},
        {"another size", kN / 2, kN * 2, false},
        {"one-mask layout", kN, kN, true},
        {"missing mask2.bmp", kN, 0, false},
        {"no masks", 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set up again for each case. No mask is deleted in this loop, so the cases with missing
        // files depend on starting without the masks of the case before.
        UseLevel();
        const MaskImage p1 = MakePicture(c.size1, c.size1, Pattern);
        // Swapped coordinates and reversed channels make the second picture differ from the first,
        // so masks landing in each other's slots are noticed.
        const MaskImage p2 = MakePicture(c.size2, c.size2, [](int32_t x, int32_t y, int32_t ch) { return Pattern(y, x, 3 - ch); });
        if (c.size1)
            level->WriteMask("mask.bmp", p1);
        if (c.size2)
            level->WriteMask("mask2.bmp", p2);
        ASSERT_TRUE(LoadTerrain(c.newFormat));
        ASSERT_EQ(terrain->GetTileCount(), 4);  // 4 patches a side, 3 to a tile: 2 × 2
        // What the loader makes of each picture: N × N, rescaled channel by channel.
        MaskImage e1, e2;
        e1.size = e2.size = kN;
        if (c.size1) {
            e1.bgra.resize(size_t(kN) * kN * 4);
            ResampleMask(p1.bgra.data(), c.size1, c.size1, e1.bgra.data(), kN, kN);
        }
        if (c.size2) {
            e2.bgra.resize(size_t(kN) * kN * 4);
            ResampleMask(p2.bgra.data(), c.size2, c.size2, e2.bgra.data(), kN, kN);
        }
        // A null image makes the helper expect the default in every texel of the slot.
        ExpectTilesShow(*terrain, 0, c.size1 ? &e1 : nullptr);
        // This case did write mask2.bmp, so the empty slot shows that the one-mask layout ignores
        // the file even when it exists.
        if (c.newFormat) {
            for (int32_t t = 0; t < terrain->GetTileCount(); ++t)
                EXPECT_EQ(terrain->GetTile(t)->slot[1], nullptr);
        } else {
            ExpectTilesShow(*terrain, 1, c.size2 ? &e2 : nullptr);
        }
        // The grass map comes from the last picture read.
        const MaskImage* last = c.newFormat ? (c.size1 ? &e1 : nullptr) : (c.size2 ? &e2 : nullptr);
        std::vector<uint8_t> grass;
        // Runs on the rescaled picture, or on null when that file is missing; the loader has to
        // arrive at the same bytes by its own route.
        BuildGrassMap(last, kN, grass);
        EXPECT_EQ(terrain->GrassMap(), grass);
        // Each patch knows its tile and its place in it.
        const CTerrainPatch* p = terrain->GetMesh()->GetPatch(3, 1);
        // Patch row 3, column 1, with three patches to a tile: 3 / 3 = 1 and 1 / 3 = 0 give tile 1
        // × 2 + 0 = 2, and the remainders 0 and 1 are the row and column inside it.
        EXPECT_EQ(p->mTile, 1 * 2 + 0);
        EXPECT_EQ(p->mTileRow, 0);
        EXPECT_EQ(p->mTileColumn, 1);
        terrain.reset();
    }
}

// A picture's BMP in one of the layouts a mask file may come in.
enum class BmpKind { kAlphaMasks, kTopDown, kPlain32, kPlain32NoAlpha, k24Bit };
// Encodes the picture once and then edits header fields and pixel bytes in place to get the other
// layouts. The 24-bit kind is the one made by the encoder itself, through its flag.
std::vector<uint8_t> EncodeAs(const MaskImage& m, BmpKind kind) {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(GfxEncodeBmp(m.bgra.data(), uint32_t(m.size), uint32_t(m.size), kind != BmpKind::k24Bit, bytes));
    // Start of the pixel data, from the BMP file header. The low two of its four bytes are enough,
    // as the headers take far less than 64 KB.
    const size_t offset = size_t(bytes[10]) | size_t(bytes[11]) << 8;
    // Valid for the 32-bit kinds only, whose rows need no padding; the 24-bit kind doesn't use it.
    const size_t row = size_t(m.size) * 4;
    // A negative height in the info header marks rows stored from the top. The rows have to be
    // turned over along with the sign, or the file would show the picture upside down. Swapping
    // runs from the outside in, and with an odd size the middle row stays where it is.
    if (kind == BmpKind::kTopDown) {
        const int32_t h = -m.size;
        std::memcpy(&bytes[22], &h, 4);
        for (int32_t y = 0; y < m.size / 2; ++y)
            std::swap_ranges(bytes.begin() + ptrdiff_t(offset + size_t(y) * row),
                             bytes.begin() + ptrdiff_t(offset + size_t(y + 1) * row),
                             bytes.begin() + ptrdiff_t(offset + size_t(m.size - 1 - y) * row));
    }
    // Byte 30 is the low byte of the header's compression field; zero means plain uncompressed
    // pixels.
    if (kind == BmpKind::kPlain32 || kind == BmpKind::kPlain32NoAlpha)
        bytes[30] = 0;  // no channel masks: alpha counts when any texel sets it
    // Alpha is the fourth byte of each BGRA texel. Clearing it everywhere leaves no texel that
    // could make the alpha channel count.
    if (kind == BmpKind::kPlain32NoAlpha)
        for (size_t i = offset + 3; i < bytes.size(); i += 4)
            bytes[i] = 0;
    return bytes;
}

TEST_F(TerrainFiles, EveryMaskLayoutLoadsAsItDecodes) {
    // Files that hold the level's picture as it is are read from their own
    // rows; the rest are decoded. Either way the tiles show what the decoder
    // makes of the file, and the picture where the file holds it unchanged.
    const MaskImage picture = MakePicture(kN, kN, Pattern);
    // Half the level's side, and with x and y swapped, so that it can't be mistaken for the large
    // picture scaled down.
    const MaskImage small = MakePicture(kN / 2, kN / 2, [](int32_t x, int32_t y, int32_t c) { return Pattern(y, x, c); });
    struct Case {
        const char* name;
        // Refers to the pictures above, which outlive the table.
        const MaskImage& image;
        BmpKind kind;
        bool asIs;  // decodes to the picture's own texels
    } cases[] = {
        {"32-bit with channel masks", picture, BmpKind::kAlphaMasks, true},
        {"top down", picture, BmpKind::kTopDown, true},
        {"32-bit without masks", picture, BmpKind::kPlain32, true},
        {"32-bit without alpha", picture, BmpKind::kPlain32NoAlpha, false},
        {"24-bit", picture, BmpKind::k24Bit, false},
        {"smaller, with channel masks", small, BmpKind::kAlphaMasks, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UseLevel();
        const std::vector<uint8_t> bytes = EncodeAs(c.image, c.kind);
        WriteBytes(level->AssetTerrain() / "mask.bmp", bytes.data(), bytes.size());
        // The same bytes go into both files, so a single decoded image serves as the expectation
        // for both slots.
        WriteBytes(level->AssetTerrain() / "mask2.bmp", bytes.data(), bytes.size());
        std::string error;
        // The check and the full decode are separate calls and have to agree that the file is
        // usable.
        EXPECT_TRUE(CheckMaskImage(bytes.data(), bytes.size(), kN, &error)) << error;
        MaskImage decoded;
        // Decodes to the level's size, so even the half-size file gives kN × kN texels to compare
        // with the tiles.
        ASSERT_TRUE(DecodeMaskImage(bytes.data(), bytes.size(), kN, decoded, &error)) << error;
        if (c.asIs) {
            // The tiles are compared with the decoder's output, so a mistake shared by the decoder
            // and the loader would pass unnoticed. Comparing with the source picture closes that
            // gap wherever the layout keeps the texels.
            ASSERT_TRUE(decoded.bgra == picture.bgra);
        }
        ASSERT_TRUE(LoadTerrain());
        ExpectTilesShow(*terrain, 0, &decoded);
        ExpectTilesShow(*terrain, 1, &decoded);
        std::vector<uint8_t> grass;
        BuildGrassMap(&decoded, kN, grass);
        EXPECT_EQ(terrain->GrassMap(), grass);
        terrain.reset();
    }
}

// Fills the caller's file with the bytes and rewinds it, so reading begins at the header and not
// behind the last byte written. It returns the same object, which lets the call stand directly as
// an argument.
MemFile& FileOf(MemFile& file, const std::vector<uint8_t>& bytes) {
    EXPECT_TRUE(file.Open(String(u"mem"), kFileReadWrite));
    EXPECT_EQ(file.Write(bytes.data(), uint32_t(bytes.size())), int32_t(bytes.size()));
    file.Rewind();
    return file;
}

// Needs neither level nor device: the band reader works on a file in memory, and the callback
// rebuilds the picture from the rows it is handed.
TEST(MaskBands, EveryRowOnceInTheFilesOrderWhateverTheBandsCut) {
    // Sizes whose rows fill one band, several, and several with a short last
    // one; stored bottom up and top down.
    for (const int32_t n : {64, 512, 700}) {
        for (const BmpKind kind : {BmpKind::kAlphaMasks, BmpKind::kTopDown}) {
            SCOPED_TRACE(testing::Message() << n << (kind == BmpKind::kTopDown ? " top down" : " bottom up"));
            const MaskImage picture = MakePicture(n, n, Pattern);
            const std::vector<uint8_t> bytes = EncodeAs(picture, kind);
            MemFile file;
            GfxBmpInfo info;
            ASSERT_TRUE(OpenMaskRows(FileOf(file, bytes), n, info));
            // Filled with a marker byte, so rows that are never delivered stand out in the final
            // comparison.
            std::vector<uint8_t> rows(picture.bgra.size(), 0xEE);
            // How often each row arrived. The rebuilt picture alone wouldn't reveal a row
            // delivered twice with the same content.
            std::vector<int32_t> seen(size_t(n), 0);
            // The edge at which the next band has to join on. Top down it climbs from 0 to n;
            // bottom up it falls from n to 0.
            int32_t next = kind == BmpKind::kTopDown ? 0 : n;  // the file's order
            ASSERT_TRUE(ReadMaskBands(file, info, n, [&](const uint8_t* first, ptrdiff_t pitch, int32_t y0, int32_t y1) {
                // An empty band is refused. The fatal check returns from the callback only, so the
                // reader continues with its next band.
                ASSERT_LT(y0, y1);
                // Bands must join without gap or overlap. Bottom up with n = 64, the first band
                // has to end at y1 = 64, and its y0 becomes the y1 required of the next.
                EXPECT_EQ(kind == BmpKind::kTopDown ? y0 : y1, next);
                next = kind == BmpKind::kTopDown ? y1 : y0;
                for (int32_t y = y0; y < y1; ++y) {
                    ++seen[size_t(y)];
                    // The pointer belongs to row y0 in either storage order. The pitch is signed,
                    // so the rows of a bottom-up file can be walked in picture order without being
                    // turned over first.
                    std::memcpy(&rows[size_t(y) * size_t(n) * 4], first + ptrdiff_t(y - y0) * pitch, size_t(n) * 4);
                }
            }));
            // The last band has to reach the far edge, so a reader that stops early is caught even
            // though each band it gave was right.
            EXPECT_EQ(next, kind == BmpKind::kTopDown ? n : 0);
            // Counting entries that equal exactly 1 rules out both skipped and repeated rows.
            EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), n);
            EXPECT_TRUE(rows == picture.bgra);
            // The same file cut short once judged: the last band is not there.
            MemFile cut;
            // Seven bytes less leave the last stored row incomplete. The info still describes the
            // whole file, so here it is the reading that has to notice.
            const std::vector<uint8_t> shorter(bytes.begin(), bytes.end() - 7);
            int bands = 0;
            EXPECT_FALSE(ReadMaskBands(FileOf(cut, shorter), info, n, [&](const uint8_t*, ptrdiff_t, int32_t, int32_t) {
                ++bands;
            }));
            // and judged again, refused at once.
            GfxBmpInfo again;
            EXPECT_FALSE(OpenMaskRows(cut, n, again));
            // Another size, or a picture to decode, is not read as rows.
            EXPECT_FALSE(OpenMaskRows(file, n + 64, again));
            MemFile other;
            // A valid BMP of the right size is still turned down, because its three-byte texels
            // can't be handed out as BGRA rows.
            EXPECT_FALSE(OpenMaskRows(FileOf(other, EncodeAs(picture, BmpKind::k24Bit)), n, again));
        }
    }
}

TEST_F(TerrainFiles, LargeMasksReachEveryTileBandByBand) {
    // A level whose mask rows take several bands, each cutting through the
    // tiles' overlapping margins.
    UseLevel();
    constexpr int32_t n = 1024;
    // 1024 cells make 16 patches a side; at three patches to a tile that is 6 tiles a side, the
    // last one only partly covered, hence the 36 below.
    level->desc.sizeVerts = n;
    level->desc.sizeMetres = 4096.0f;
    const MaskImage first = MakePicture(n, n, Pattern);
    const MaskImage second = MakePicture(n, n, [](int32_t x, int32_t y, int32_t c) { return Pattern(y * 3, x, 3 - c); });
    // The first mask is stored top down and, like the second, already has the level's size, so the
    // tiles are compared with the source pictures directly.
    const std::vector<uint8_t> topDown = EncodeAs(first, BmpKind::kTopDown);
    WriteBytes(level->AssetTerrain() / "mask.bmp", topDown.data(), topDown.size());
    level->WriteMask("mask2.bmp", second);
    ASSERT_TRUE(LoadTerrain());
    ASSERT_EQ(terrain->GetTileCount(), 36);
    ExpectTilesShow(*terrain, 0, &first);
    ExpectTilesShow(*terrain, 1, &second);
    std::vector<uint8_t> grass;
    BuildGrassMap(&second, n, grass);
    EXPECT_EQ(terrain->GrassMap(), grass);
}

TEST_F(TerrainFiles, ALevelLoadedOverAnotherShowsOnlyItsOwnMasks) {
    // One manager loads level after level, as the editor does: the tiles and
    // patch buffers of the level before are written over, never left
    // showing through.
    UseLevel();
    const MaskImage a1 = MakePicture(kN, kN, Pattern);
    const MaskImage a2 = MakePicture(kN, kN, [](int32_t x, int32_t y, int32_t c) { return Pattern(y, x, 3 - c); });
    const MaskImage b1 = MakePicture(kN, kN, [](int32_t x, int32_t y, int32_t c) { return Pattern(x + 5, y * 3, c); });
    const MaskImage b2 = MakePicture(kN / 2, kN / 2, [](int32_t x, int32_t y, int32_t c) { return Pattern(x, y + 9, c); });
    // Brings a picture to the level's size by the same resampling the loader is expected to use.
    // Only b2, at half the side, really changes size.
    auto resized = [](const MaskImage& m) {
        MaskImage e;
        e.size = kN;
        e.bgra.resize(size_t(kN) * kN * 4);
        ResampleMask(m.bgra.data(), m.size, m.size, e.bgra.data(), kN, kN);
        return e;
    };
    struct Step {
        const char* name;
        const MaskImage* first;  // null: no file
        const MaskImage* second;
        bool newFormat;
    } steps[] = {
        {"two masks", &a1, &a2, false},
        {"two other masks", &b1, &b2, false},
        {"mask2.bmp missing", &a1, nullptr, false},
        {"one-mask layout", &b1, &b2, true},
        {"no masks", nullptr, nullptr, false},
        {"two masks again", &a2, &a1, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // The level is set up once for all steps, so both masks are deleted here before the step
        // writes those it has.
        fs::remove(level->AssetTerrain() / "mask.bmp");
        fs::remove(level->AssetTerrain() / "mask2.bmp");
        if (step.first)
            level->WriteMask("mask.bmp", *step.first);
        if (step.second)
            level->WriteMask("mask2.bmp", *step.second);
        // Seeded with the step's index, 0 to 5, so each level has its own heights and a patch
        // buffer left from the step before can't match.
        level->WriteHeightmap(RandomSamples(kSamples, uint32_t(&step - steps)));
        ASSERT_TRUE(LoadTerrain(step.newFormat));
        ASSERT_EQ(terrain->GetTileCount(), 4);
        // The patches are this level's ground too.
        const CTerrainMesh* mesh = terrain->GetMesh();
        for (int32_t k = 0; k < mesh->GetPatchCount(); ++k) {
            CTerrainPatch* patch = mesh->GetPatchByIndex(k);
            void* data = nullptr;
            // Reads the vertex buffer itself and not the samples, as it is the buffer that could
            // keep the heights of the previous level.
            ASSERT_EQ(patch->mVertexBuffer->Lock(0, 0, &data, D3DLOCK_READONLY), S_OK);
            const auto* v = static_cast<const TerrainPatchVertex*>(data);
            const int32_t p = mesh->GetPatchCells();
            // A patch of p cells has p + 1 vertices a side, stored row by row. Neighbours repeat
            // their common edge: with p = 64, vertex 0 of patch column 1 is mesh column 64, which
            // is also the last vertex of patch column 0.
            for (int32_t r = 0; r <= p; ++r)
                for (int32_t c = 0; c <= p; ++c, ++v)
                    ASSERT_EQ(v->height, mesh->GetVertexHeight(patch->mColumn * p + c, patch->mRow * p + r));
            patch->mVertexBuffer->Unlock();
        }
        const MaskImage e1 = step.first ? resized(*step.first) : MaskImage();
        const MaskImage e2 = step.second ? resized(*step.second) : MaskImage();
        ExpectTilesShow(*terrain, 0, step.first ? &e1 : nullptr);
        for (int32_t t = 0; t < terrain->GetTileCount(); ++t) {
            EXPECT_EQ(terrain->GetTile(t)->slot[2], nullptr);
            // The step before had a texture in this slot, so loading the one-mask layout over it
            // has to drop that texture.
            if (step.newFormat) {
                EXPECT_EQ(terrain->GetTile(t)->slot[1], nullptr);
            }
        }
        if (!step.newFormat)
            ExpectTilesShow(*terrain, 1, step.second ? &e2 : nullptr);
        // The grass follows the last picture the layout reads, so a missing mask2.bmp means no
        // picture at all, even though mask.bmp is there.
        const MaskImage* last = step.newFormat ? (step.first ? &e1 : nullptr) : (step.second ? &e2 : nullptr);
        std::vector<uint8_t> grass;
        BuildGrassMap(last, kN, grass);
        EXPECT_EQ(terrain->GrassMap(), grass);
    }
    // A level of another size gets tiles of its own layout.
    level->desc.sizeVerts = 2 * kN;
    // Twice the cells on 2048 m. Eight patches a side at three to a tile need three tiles a side,
    // so the count grows from 4 to 9.
    level->desc.sizeMetres = 2048.0f;
    level->WriteMask("mask.bmp", MakePicture(2 * kN, 2 * kN, Pattern));
    ASSERT_TRUE(LoadTerrain());
    EXPECT_EQ(terrain->GetTileCount(), 9);
    const MaskImage big1 = level->ReadMask(level->AssetTerrain() / "mask.bmp");
    // This file still holds a1 from the last step, half as wide as the level is now, so the second
    // slot also covers a mask that has to be scaled up.
    const MaskImage big2 = level->ReadMask(level->AssetTerrain() / "mask2.bmp");
    ExpectTilesShow(*terrain, 0, &big1);
    ExpectTilesShow(*terrain, 1, &big2);
}

// Cuts two pictures into tiles by loading them and has the editor join the tiles again. Tiles
// overlap at their margins, so the saved image also shows that each texel was taken from the right
// place.
TEST_F(TerrainFiles, SavedMasksReassembleTheImages) {
    UseLevel();
    const MaskImage p1 = MakePicture(kN, kN, Pattern);
    const MaskImage p2 = MakePicture(kN, kN, [](int32_t x, int32_t y, int32_t c) { return Pattern(x + 3, y * 2, c); });
    level->WriteMask("mask.bmp", p1);
    level->WriteMask("mask2.bmp", p2);
    ASSERT_TRUE(LoadTerrain());
    fs::remove(level->AssetTerrain() / "mask.bmp");
    fs::remove(level->AssetTerrain() / "mask2.bmp");
    // Both files were deleted after the load, so the images read back below are the ones put
    // together from the tiles.
    ASSERT_TRUE(terrain->GetEditor().SaveMasks(level->desc));
    for (int k = 0; k < 2; ++k) {
        const MaskImage& original = k ? p2 : p1;
        const MaskImage saved = level->ReadMask(level->AssetTerrain() / (k ? "mask2.bmp" : "mask.bmp"));
        ASSERT_EQ(saved.bgra.size(), original.bgra.size());
        EXPECT_EQ(saved.bgra[3], 255);  // the used-alpha marker at texel (0, 0)
        // Apart from the marker in the alpha of the first texel, the saved picture has to equal
        // the source byte for byte.
        MaskImage expected = original;
        expected.bgra[3] = 255;
        EXPECT_TRUE(saved.bgra == expected.bgra);
    }
    // The one-mask layout still writes mask2.bmp, with nothing painted in it.
    ASSERT_TRUE(LoadTerrain(true));
    // Deleted again so that the file found afterwards was made by the save in the one-mask layout,
    // where slot 1 has no texture to read from.
    fs::remove(level->AssetTerrain() / "mask2.bmp");
    ASSERT_TRUE(terrain->GetEditor().SaveMasks(level->desc));
    EXPECT_TRUE(fs::exists(level->AssetTerrain() / "mask2.bmp"));
}

TEST(GrassRows, RunsOfOneTexelAndTheirEndsFollowTheFormula) {
    // Runs of one texel of every length, some across a row's end, some
    // starting on the all-zero texel; each byte as its own texel gives it.
    constexpr int32_t n = 37;
    // Where run is a multiple of 4 all four channels are zero. Otherwise they are spread from the
    // one value: run 1 gives B 29, G 100, R 171 and A 242.
    const MaskImage m = MakePicture(n, n, [](int32_t x, int32_t y, int32_t ch) {
        const int32_t run = (x + y * n) / (1 + (x + y * n) % 5 + y % 3);
        return run % 4 == 0 ? 0 : (run * 29 + ch * 71) & 255;
    });
    std::vector<uint8_t> grass;
    BuildGrassMap(&m, n, grass);
    // The map has n + 1 entries a side but the picture only n texels, so the extra column and row
    // hold 0 and the stride is n + 1.
    for (int32_t y = 0; y <= n; ++y)
        for (int32_t x = 0; x <= n; ++x)
            ASSERT_EQ(grass[size_t(x) + size_t(y) * (n + 1)], x == n || y == n ? 0 : GrassFromTexel(m.Texel(x, y)))
                << x << "," << y;
}

TEST(GrassRows, EveryKindOfTexelFollowsTheFormula) {
    // Texels whose (255 - B)(255 - G)(255 - R)(255 - A) is a whole multiple
    // of 255³ (the formula's double products may land just below the whole
    // number there), texels with a channel at 255 and random ones, shuffled;
    // an odd side leaves a part group at each row's end.
    std::vector<uint32_t> texels;
    for (int32_t ch = 0; ch < 4; ++ch)
        for (uint32_t v = 0; v < 256; ++v) {
            // With the other channels at zero the product is (255 - v) × 255³, so the grass value
            // is 255 - v across the whole byte range, for each channel in turn.
            texels.push_back(v << (8 * ch));           // three factors of 255
            // A channel at 255 makes the whole product zero. The next one is set to 7 so that the
            // texel isn't simply a single full channel.
            texels.push_back(0xFFu << (8 * ch) | 7u << (8 * ((ch + 1) % 4)));  // a factor of 0
        }
    // Worked for 0x0000FCAA: B is 170 and leaves 85, G is 252 and leaves 3, and 85 × 3 = 255. With
    // 255 each from R and A the product is exactly 255³, which makes a grass value of 1.
    for (uint32_t t : {0x0000FCAAu, 0x0000EEF0u, 0x0000FACCu, 0xAAFC0000u, 0xF0EE0000u, 0x00EEF000u, 0x00FACC00u,
                       0xCC0000FAu})  // 85 × 3, 17 × 15 and 51 × 5 make 255 too
        texels.push_back(t);
    std::mt19937 random(7);
    // The 2048 + 8 chosen texels are topped up to 61 × 61 = 3721, one for each texel of the
    // picture below.
    while (texels.size() < 61 * 61)
        texels.push_back(uint32_t(random()));
    // Shuffled with the seeded generator, so the kinds meet as neighbours and land in different
    // places within a row.
    std::shuffle(texels.begin(), texels.end(), random);
    constexpr int32_t n = 61;
    const MaskImage m = MakePicture(n, n, [&](int32_t x, int32_t y, int32_t ch) {
        return int32_t(texels[size_t(x + y * n)] >> (8 * ch) & 255);
    });
    std::vector<uint8_t> grass;
    BuildGrassMap(&m, n, grass);
    for (int32_t y = 0; y <= n; ++y)
        for (int32_t x = 0; x <= n; ++x)
            ASSERT_EQ(grass[size_t(x) + size_t(y) * (n + 1)], x == n || y == n ? 0 : GrassFromTexel(m.Texel(x, y)))
                << x << "," << y;
}

TEST_F(TerrainFiles, GrassMap) {
    struct Case {
        uint32_t texel;  // 0xAARRGGBB everywhere
        // Follows from (255 - B)(255 - G)(255 - R)(255 - A) / 255³: blue 0x80 alone leaves 255 -
        // 128 = 127, while a full red or alpha channel leaves 0.
        uint8_t grass;
    } cases[] = {{0x00000000u, 255}, {0x00FF0000u, 0}, {0xFF000000u, 0}, {0x00000080u, 127}, {0x00008000u, 127}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.texel);
        UseLevel();
        const MaskImage m = MakePicture(kN, kN, [&](int32_t, int32_t, int32_t ch) { return (c.texel >> (8 * ch)) & 255; });
        level->WriteMask("mask.bmp", m);
        // Loaded in the one-mask layout, where mask.bmp is the last picture read; with two masks
        // the grass would come from mask2.bmp.
        ASSERT_TRUE(LoadTerrain(true));
        const std::vector<uint8_t>& g = terrain->GrassMap();
        ASSERT_EQ(g.size(), kSamples);
        for (int32_t y = 0; y <= kN; ++y)
            for (int32_t x = 0; x <= kN; ++x)
                ASSERT_EQ(g[size_t(x) + size_t(y) * (kN + 1)], (x == kN || y == kN) ? 0 : c.grass) << x << "," << y;
        terrain.reset();
    }
    // Queries: a fixed offset of 2 m before the division by the 4 m cell.
    UseLevel();
    // Blue alone varies, in steps of 3 along x and 5 along y, so neighbouring entries differ and a
    // query that is one cell off gives another density.
    level->WriteMask("mask.bmp", MakePicture(kN, kN, [](int32_t x, int32_t y, int32_t ch) {
                         return ch == 0 ? (x * 3 + y * 5) % 200 : 0;
                     }));
    ASSERT_TRUE(LoadTerrain(true));
    auto at = [&](int32_t x, int32_t y) { return terrain->GrassMap()[size_t(x) + size_t(y) * (kN + 1)]; };
    // (-5 + 2) / 4 is below zero and is held at the first entry.
    EXPECT_EQ(terrain->GetGrassDensity(-5, -5), at(0, 0));
    // (1.9 + 2) / 4 = 0.975 is still cell 0, while 2.0 in the next check gives exactly 1.
    EXPECT_EQ(terrain->GetGrassDensity(1.9f, 1.9f), at(0, 0));
    EXPECT_EQ(terrain->GetGrassDensity(2.0f, 0.0f), at(1, 0));
    // (50 + 2) / 4 = 13 and (101 + 2) / 4 = 25.75, which is cut to 25.
    EXPECT_EQ(terrain->GetGrassDensity(50.0f, 101.0f), at(13, 25));
    // A coordinate far outside is held at the last column, which is part of the zero border, and
    // NaN counts as index 0.
    EXPECT_EQ(terrain->GetGrassDensity(1e9f, std::nanf("")), at(kN, 0));
    terrain->Unload();
    // The same point had blue 13 × 3 + 25 × 5 = 164 and thus some grass, so the 0 comes from the
    // terrain being gone.
    EXPECT_EQ(terrain->GetGrassDensity(50.0f, 101.0f), 0);
}

// Checks the figures derived from the description: 8192 / 1024 = 8 m a cell, 1024 / 64 = 16
// patches a side, 64 × 8 = 512 m a patch and, as 64 is 2 to the 6th, a finest level of 6.
TEST_F(TerrainFiles, SizesFromTheLevelDescription) {
    UseLevel();
    level->desc.sizeVerts = 1024;
    level->desc.sizeMetres = 8192.0f;
    // The limits narrow GetBounds in x and y, while GetMeshBounds keeps the full 8192 m; both have
    // the same top height.
    level->desc.xMin = 100;
    level->desc.xMax = 8000;
    level->desc.yMin = 200;
    level->desc.yMax = 7000;
    level->desc.waterLevel = 12.5f;
    ASSERT_TRUE(LoadTerrain());
    EXPECT_EQ(terrain->GetCellSize(), 8.0f);
    EXPECT_EQ(terrain->GetPatchesPerSide(), 16);
    EXPECT_EQ(terrain->GetPatchCount(), 256);
    EXPECT_EQ(terrain->GetTileLayout().perSide, 6);
    EXPECT_EQ(terrain->GetTileCount(), 36);
    EXPECT_EQ(terrain->GetPatchSize(), 512.0f);
    EXPECT_EQ(terrain->GetFinestLevel(), 6);
    EXPECT_EQ(terrain->GetVerticesPerPatch(), 65 * 65);
    // Read through a free function, not the manager: loading a terrain passes the level's water
    // height on to shared state.
    EXPECT_EQ(GetWaterLevel(), 12.5f);
    EXPECT_EQ(terrain->GetMeshBounds().max, Vector3(8192, 8192, 3276.75f));
    EXPECT_EQ(terrain->GetBounds().min, Vector3(100, 200, 0));
    EXPECT_EQ(terrain->GetBounds().max, Vector3(8000, 7000, 3276.75f));
    // Eight material slots, all empty: the level names no texture.
    EXPECT_EQ(terrain->GetMaterialCount(), 8);
    for (int32_t i = 0; i < 8; ++i)
        EXPECT_EQ(terrain->GetMaterial(i), nullptr);
    // The shared grid: vertex (c, r) at (c × cell, r × cell).
    void* data = nullptr;
    ASSERT_EQ(terrain->GetGridBuffer()->Lock(0, 0, &data, D3DLOCK_READONLY), S_OK);
    // Two floats a vertex and 65 vertices a row, so this is column 3, row 5: 3 × 8 = 24 and 5 × 8
    // = 40.
    const float* v = static_cast<const float*>(data) + 2 * (3 + 5 * 65);
    EXPECT_EQ(v[0], 24.0f);
    EXPECT_EQ(v[1], 40.0f);
    terrain->GetGridBuffer()->Unlock();
    // The water level outlives this terrain, so it is set away from 12.5 before other tests run.
    SetWaterLevel(65.0f);
}

TEST_F(TerrainFiles, UnsupportedLevelsLeaveTheManagerEmpty) {
    UseLevel();
    ASSERT_TRUE(LoadTerrain());  // something to lose
    struct Case {
        const char* name;
        // 100 leaves a remainder of 36 when divided by 64, whereas 8192 is 128 × 64 and fails by
        // its size alone.
        int32_t n;
        float metres, maxHeight;
        const char16_t* path;
    } cases[] = {
        {"N not a multiple of 64", 100, 1024, 1000, u"TestLevel\\"},
        {"N zero", 0, 1024, 1000, u"TestLevel\\"},
        {"N negative", -256, 1024, 1000, u"TestLevel\\"},
        {"N beyond the bound", 8192, 8192, 1000, u"TestLevel\\"},
        {"no metres", 256, 0, 1000, u"TestLevel\\"},
        {"NaN max height", 256, 1024, std::nanf(""), u"TestLevel\\"},
        {"level path climbing out", 256, 1024, 1000, u"..\\..\\Elsewhere\\"},
        {"absolute level path", 256, 1024, 1000, u"/etc/"},
        {"drive letter", 256, 1024, 1000, u"C:\\Levels\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, so fields changed for one case don't carry over to the next.
        LevelDescription d = level->desc;
        d.sizeVerts = c.n;
        d.sizeMetres = c.metres;
        d.maxHeight = c.maxHeight;
        d.levelPath = String(c.path);
        // The first refusal has to drop the terrain loaded above; the later ones start from an
        // empty manager and have to leave it that way.
        EXPECT_FALSE(terrain->Load(device, d, false));
        EXPECT_FALSE(terrain->IsLoaded());
        EXPECT_EQ(terrain->GetMesh(), nullptr);
        // Accepts either no tiles at all or tile entries that hold nothing.
        EXPECT_EQ(terrain->GetTileCount() > 0 ? terrain->GetTile(0) : nullptr, nullptr);
        EXPECT_FALSE(terrain->GetEditor().IsBound());
    }
    // No device: nothing loads either.
    EXPECT_FALSE(terrain->Load(nullptr, level->desc, false));
}

TEST_F(TerrainFiles, UnloadAndReload) {
    UseLevel();
    // Never loaded: unloading it, even twice, has to do nothing, and so does destroying it
    // afterwards.
    CTerrainManager empty;
    empty.Unload();
    empty.Unload();
    ASSERT_TRUE(LoadTerrain());
    // Loading again releases the first terrain (the device counts every object at teardown).
    ASSERT_TRUE(LoadTerrain());
    EXPECT_TRUE(terrain->GetEditor().IsBound());
    terrain->Unload();
    // The second call finds nothing left and must not release anything again.
    terrain->Unload();
    EXPECT_FALSE(terrain->IsLoaded());
    EXPECT_EQ(terrain->GetMesh(), nullptr);
    EXPECT_FALSE(terrain->GetEditor().IsBound());
}

// A small picture as a material texture file.
void WriteTexture(const fs::path& path, int32_t size) {
    const MaskImage m = MakePicture(size, size, Pattern);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(GfxEncodeBmp(m.bgra.data(), uint32_t(size), uint32_t(size), true, bytes));
    WriteBytes(path, bytes.data(), bytes.size());
}

TEST_F(TerrainFiles, MaterialsReloadOnTextureQuality) {
    UseLevel();
    WriteTexture(level->dir.path() / "Assets" / "Textures" / "dirt.bmp", 16);
    // Slot 2 names a texture that exists below Assets, slot 5 one that doesn't, and slot 6 a path
    // leading out of the root. The last two leave their slots empty without failing the load.
    level->desc.terrainTextures[2] = String(u"Textures\\dirt.bmp");
    level->desc.terrainTextures[5] = String(u"Textures\\missing.bmp");
    level->desc.terrainTextures[6] = String(u"..\\..\\outside.bmp");
    ASSERT_TRUE(LoadTerrain());
    EXPECT_EQ(terrain->GetMaterialCount(), 8);
    for (int32_t i = 0; i < 8; ++i)
        EXPECT_EQ(terrain->GetMaterial(i) != nullptr, i == 2) << i;
    GfxSurfaceDesc d{};
    ASSERT_EQ(terrain->GetMaterial(2)->GetTexture()->GetLevelDesc(0, &d), S_OK);
    // The width tells the two versions of the file apart: 16 now, 32 after the reload.
    EXPECT_EQ(d.Width, 16u);
    // The file changes; signal 26 reloads from the path the terrain was loaded with.
    WriteTexture(level->dir.path() / "Assets" / "Textures" / "dirt.bmp", 32);
    // Handled before Raise returns, since the new texture is looked at straight away. It is
    // fetched through the material again because the old texture pointer need not survive the
    // reload.
    ASSERT_TRUE(CSignalManager::Instance()->Raise(sigTextureQuality));
    ASSERT_NE(terrain->GetMaterial(2)->GetTexture(), nullptr);
    ASSERT_EQ(terrain->GetMaterial(2)->GetTexture()->GetLevelDesc(0, &d), S_OK);
    EXPECT_EQ(d.Width, 32u);
}

TEST_F(TerrainFiles, SaveAndLoadThroughAnotherRoot) {
    // resource.ini names Other\ as the root, and only Other\ holds the level.
    UseLevel("..\\Other\\");
    // Leaves Other as the one place holding the level, so a load that gets the samples right must
    // have looked there.
    fs::remove_all(level->dir.path() / "Assets" / "World");
    fs::create_directories(level->Terrain("Other"));
    const std::vector<int16_t> samples = RandomSamples(kSamples, 77);
    WriteBytes(level->Terrain("Other") / "heightmap.raw", samples.data(), samples.size() * 2);
    ASSERT_TRUE(LoadTerrain());
    ASSERT_EQ(std::memcmp(terrain->GetMesh()->GetSamples(), samples.data(), kSamples * 2), 0);
    // Changed directly in the mesh; one sample is enough to tell the edited heights from the
    // file's.
    terrain->GetMesh()->GetSamples()[1234] = 4321;
    ASSERT_TRUE(terrain->GetEditor().SaveHeightmap(level->desc));
    ASSERT_TRUE(terrain->GetEditor().SaveMasks(level->desc));
    EXPECT_TRUE(fs::exists(level->Terrain("Other") / "mask.bmp"));
    // Saving has to go to the root the level was found in and must not create the directory under
    // Assets.
    EXPECT_FALSE(fs::exists(level->AssetTerrain()));
    ASSERT_TRUE(LoadTerrain());
    EXPECT_EQ(terrain->GetMesh()->GetSamples()[1234], 4321);
    // With the level in both roots, reads prefer ..\Assets\ and so do saves.
    fs::create_directories(level->AssetTerrain());
    // Assets gets the unedited samples while Other still has 4321 at index 1234, so that one value
    // tells which root was read.
    WriteBytes(level->AssetTerrain() / "heightmap.raw", samples.data(), samples.size() * 2);
    ASSERT_TRUE(LoadTerrain());
    EXPECT_EQ(terrain->GetMesh()->GetSamples()[1234], samples[1234]);
    terrain->GetMesh()->GetSamples()[1234] = 999;
    // Had this gone to Other, the next load would still find the old value in Assets and not 999.
    ASSERT_TRUE(terrain->GetEditor().SaveHeightmap(level->desc));
    ASSERT_TRUE(LoadTerrain());
    EXPECT_EQ(terrain->GetMesh()->GetSamples()[1234], 999);
}

TEST_F(TerrainFiles, FailedSaveKeepsTheOldFiles) {
    UseLevel();
    const std::vector<int16_t> samples = RandomSamples(kSamples, 3);
    level->WriteHeightmap(samples);
    level->WriteMask("mask.bmp", MakePicture(kN, kN, Pattern));
    ASSERT_TRUE(LoadTerrain());
    const std::vector<uint8_t> oldHeights = ReadBytes(level->AssetTerrain() / "heightmap.raw");
    const std::vector<uint8_t> oldMask = ReadBytes(level->AssetTerrain() / "mask.bmp");
    // Makes the heights in memory differ from the file, so a save that did get through would
    // change the bytes compared below.
    terrain->GetMesh()->GetSamples()[0] = 1;
    {
        // Both files need far more than 1000 bytes, the heightmap alone 66049 × 2 = 132098, so
        // each save fails partway through writing. The braces end the limit before the files are
        // read back.
        ScopedFileSizeLimit limit(1000);
        ASSERT_TRUE(limit.ok());
        EXPECT_FALSE(terrain->GetEditor().SaveHeightmap(level->desc));
        EXPECT_FALSE(terrain->GetEditor().SaveMasks(level->desc));
    }
    EXPECT_EQ(ReadBytes(level->AssetTerrain() / "heightmap.raw"), oldHeights);
    EXPECT_EQ(ReadBytes(level->AssetTerrain() / "mask.bmp"), oldMask);
    // No temporary file is left behind.
    int files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(level->AssetTerrain()))
        ++files;
    // The heightmap and mask.bmp written at the start. mask2.bmp was never there, so the failed
    // save must not leave one either.
    EXPECT_EQ(files, 2);
}

}  // namespace

#include "Engine/graphics/ResourceManager.h"

namespace {

// The bundled sample level's terrain, through the store and resource map of
// the sample asset tree.
TEST_F(TerrainFiles, SampleLevelLoads) {
    // Takes the place of UseLevel: the store points at the sample tree, and the description is
    // filled in by hand to match that level.
    store = std::make_unique<CStore>(std::string(TEST_DATA_DIR) + "/Work");
    gStore = store.get();
    // Built on the same store and device, and before the load, so the terrain's textures can be
    // found through it.
    auto resources = std::make_unique<CResourceManager>(store.get(), device);
    LevelDescription d;
    d.sizeVerts = 256;
    d.sizeMetres = 1024.0f;
    d.levelPath = String(u"Millbrook\\");
    d.terrainTextures[0] = String(u"Textures\\grass.bmp");
    d.terrainTextures[1] = String(u"Textures\\sand.bmp");
    d.terrainTextures[2] = String(u"Textures\\rock.bmp");
    terrain = std::make_unique<CTerrainManager>();
    ASSERT_TRUE(terrain->Load(device, d, false));
    const CTerrainMesh* mesh = terrain->GetMesh();
    // Start beyond any possible height, so the first vertex replaces both. The loops run to 256
    // inclusive because there is one vertex more than cells on a side.
    float lo = 1e9f, hi = -1e9f;
    for (int32_t j = 0; j <= 256; ++j)
        for (int32_t i = 0; i <= 256; ++i) {
            lo = std::min(lo, mesh->GetVertexHeight(i, j));
            hi = std::max(hi, mesh->GetVertexHeight(i, j));
        }
    EXPECT_LT(lo, 60.0f);  // a valley below the water
    EXPECT_GT(hi, 150.0f);
    EXPECT_NE(terrain->GetMixTexture(), nullptr);
    EXPECT_NE(terrain->GetGrass()->GetTexture(), nullptr);
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_NE(terrain->GetMaterial(i), nullptr);
    // Grass on the meadows, none on the sand under the water line.
    int meadow = 0, bare = 0;
    for (uint8_t g : terrain->GrassMap()) {
        meadow += g == 128;
        bare += g == 0;
    }
    EXPECT_GT(meadow, 20000);
    // The border column and row alone give 257 + 256 = 513 zeroes, so 5000 needs bare ground
    // inside the level as well.
    EXPECT_GT(bare, 5000);
    // The x works out to about 612.2, so the query lands in cell (153, 100), where no grass is
    // expected.
    EXPECT_EQ(terrain->GetGrassDensity(520.0f + 130.0f * std::sin(400.0f / 170.0f), 400.0f), 0);
    // The terrain belongs to the fixture and would outlive the local resource manager, so it is
    // released by hand first, while the manager of its textures still exists.
    terrain.reset();
    resources.reset();
}

}  // namespace
