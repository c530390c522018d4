// The sweep over every file kind of the sample level: every byte of every
// binary kind (bit 0 and bit 7 flipped, the byte deleted, every cut) and
// every tag of every XML kind (each byte changed, the tag doubled, each
// attribute doubled) put through the load's own check of all the level's
// files together, write-back included, without building the world. Each
// variant is refused naming its file, or written back as the damaged bytes
// read (the kinds' allowed differences aside): what was written back reads
// and writes back to itself again. A sample of each kind goes through the
// whole load and save: a refused one names the file and leaves the open
// level, a kept one saves what the check wrote back.

#include <algorithm>
#include <cmath>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "EditorsTestEnv.h"
#include "Engine/ai/UnitSet.h"
#include "Engine/core/Store.h"
#include "Engine/interface/LevelFileList.h"
#include "platform/gfx/Image.h"
#include "Engine/terrain/TerrainFiles.h"
#include "tests/support/LevelFileSample.h"
#include "tests/support/LevelFiles.h"
#include "tests/support/Sanitizer.h"

namespace {

using namespace edtest;

constexpr char16_t kSweepLevel[] = u"Fenwick";

// The release build walks every byte (CI's soak stage, docs/testing.md).
// Under a sanitizer, where each check of the level costs about ten times
// as much, the sweep takes every 24th byte, starting where the run's seed
// says (GTEST_RANDOM_SEED, printed by CI's test stage), so that runs
// together walk every byte and a failure comes again with the same seed:
// there it looks for what only the sanitizer sees.
constexpr size_t kByteStride = testsupport::kUnderSanitizer ? 24 : 1;

// Where the sweep's bytes start, from the run's seed.
size_t SweepStart() {
    return size_t(uint32_t(::testing::UnitTest::GetInstance()->random_seed())) % kByteStride;
}

// Whether the sweep takes the byte at this place of a file.
bool Swept(size_t at) {
    return kByteStride == 1 || at % kByteStride == SweepStart();
}

// One damaged copy of one file.
struct Variant {
    std::string what;
    std::string bytes;
};

// Bit 0 and bit 7 of every byte flipped, every byte deleted, every cut.
std::vector<Variant> BinaryVariants(const std::string& bytes, size_t upTo = std::string::npos) {
    std::vector<Variant> out;
    const size_t end = std::min(bytes.size(), upTo);
    for (size_t i = 0; i < end; ++i) {
        if (!Swept(i))
            continue;
        for (const uint8_t bit : {uint8_t(0x01), uint8_t(0x80)}) {
            std::string b = bytes;
            b[i] = char(uint8_t(b[i]) ^ bit);
            out.push_back({"byte " + std::to_string(i) + " ^ " + std::to_string(bit), std::move(b)});
        }
        std::string d = bytes;
        d.erase(i, 1);
        out.push_back({"byte " + std::to_string(i) + " deleted", std::move(d)});
        out.push_back({"cut at " + std::to_string(i), bytes.substr(0, i)});
    }
    return out;
}

// The tags of a text: [first, last] of each start tag ('<' and a letter).
std::vector<std::pair<size_t, size_t>> SweepStartTags(const std::string& text) {
    std::vector<std::pair<size_t, size_t>> tags;
    for (size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == '<' && std::isalpha(uint8_t(text[i + 1]))) {
            const size_t end = text.find('>', i);
            if (end == std::string::npos)
                break;
            tags.emplace_back(i, end);
            i = end;
        }
    return tags;
}

// The element a start tag opens, to its end tag (itself when it closes
// itself).
size_t ElementEnd(const std::string& text, size_t first, size_t last) {
    if (text[last - 1] == '/')
        return last;
    size_t nameEnd = first + 1;
    while (nameEnd < text.size() && (std::isalnum(uint8_t(text[nameEnd])) || text[nameEnd] == '_'))
        ++nameEnd;
    const std::string name = text.substr(first + 1, nameEnd - first - 1);
    int depth = 0;
    for (size_t at = first; at < text.size(); ++at) {
        if (text.compare(at, name.size() + 1, "<" + name) == 0 &&
            !(std::isalnum(uint8_t(text[at + name.size() + 1])) || text[at + name.size() + 1] == '_')) {
            const size_t close = text.find('>', at);
            if (text[close - 1] != '/')
                ++depth;
            at = close;
        } else if (text.compare(at, name.size() + 3, "</" + name + ">") == 0 && --depth == 0) {
            return at + name.size() + 2;
        }
    }
    return last;
}

// Every byte of every tag changed (to a letter, a blank or a quote, in
// turn); every tag doubled (its whole element); every attribute doubled
// with another value (a reader that kept the last would take that one).
std::vector<Variant> XmlVariants(const std::string& text) {
    std::vector<Variant> out;
    for (const auto& [first, last] : SweepStartTags(text)) {
        // A letter, a blank and a quote in turn, each byte given another.
        for (size_t at = first; at <= last; ++at) {
            if (!Swept(at))
                continue;
            // Counted over the bytes taken, so that a stride of three's
            // multiple still gives each its turn.
            const size_t step = at / kByteStride;
            const char* turn = "q \"";
            char now = turn[step % 3];
            if (text[at] == now)
                now = turn[(step + 1) % 3];
            std::string b = text;
            b[at] = now;
            out.push_back({"byte " + std::to_string(at) + " = '" + std::string(1, now) + "'", std::move(b)});
        }
        const size_t end = ElementEnd(text, first, last);
        std::string doubled = text;
        doubled.insert(end + 1, text.substr(first, end - first + 1));
        out.push_back({"tag at " + std::to_string(first) + " doubled", std::move(doubled)});
        for (size_t eq = text.find("=\"", first); eq != std::string::npos && eq < last; eq = text.find("=\"", eq + 2)) {
            size_t name = eq;
            while (name > first && !std::isspace(uint8_t(text[name - 1])))
                --name;
            const size_t close = text.find('"', eq + 2);
            std::string b = text;
            b.insert(close + 1, " " + text.substr(name, eq - name) + "=\"7\"");
            out.push_back({"attribute at " + std::to_string(name) + " doubled", std::move(b)});
        }
    }
    return out;
}

class LevelFileSweep : public EditorsEngineTest, protected testsupport::LevelFileSample {
protected:
    LevelFileSweep() { withUnitSet = true; }
    void Started() override {
        if (kByteStride > 1)
            std::printf("every %zuth byte from byte %zu, drawn from the run's seed\n", kByteStride, SweepStart());
        world = assets / "World";
        testsupport::WriteFileBytes(world / "Fenwick" / "particlesys.xml", testsupport::kOneParticleSource);
        ASSERT_TRUE(RunTask(false, kSweepLevel).Succeeded());
        // Every file of the level in memory: the check reads none from disk.
        LevelFileCheck first;
        ReadSample(kSweepLevel, first);
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(first.notes.empty());
    }

    const LevelFileEntry& Entry(LevelFile id) const { return list[size_t(id)]; }

    // Counts of what became of a kind's variants.
    struct Tally {
        size_t refused = 0, kept = 0;
        std::vector<std::pair<Variant, bool>> samples;  // (variant, kept) for the whole load
    };

    // A whole sweep meets both outcomes; a sanitizer's sample of every
    // 24th byte may meet only one, and each variant is judged all the same.
    static void ExpectBothOutcomes(const Tally& t, bool kept = true) {
        if (kByteStride > 1)
            return;
        EXPECT_GT(t.refused, 0u);
        if (kept) {
            EXPECT_GT(t.kept, 0u);
        }
    }

    // Every variant through the check: refused naming the file (or, for a
    // mask, the other mask when it makes the pair incomplete), or kept with
    // what was written back reading back to itself.
    Tally Sweep(LevelFile id, const std::vector<Variant>& variants) {
        Tally tally;
        const WString path = LowerCopy(PathOf(id));
        const LevelFileEntry& entry = Entry(id);
        for (const Variant& v : variants) {
            SCOPED_TRACE(WideToUtf8(PathOf(id)) + ": " + v.what);
            Outcome o = Check(id, v.bytes);
            if (!o.refused.empty()) {
                // Heights whole for another size blame the description's.
                const bool blamed = id == LevelFile::kHeightMap &&
                                    LowerCopy(o.refused) == LowerCopy(PathOf(LevelFile::kDescription));
                EXPECT_TRUE(LowerCopy(o.refused) == path || blamed) << WideToUtf8(o.refused) << " " << WideToUtf8(o.why);
                EXPECT_FALSE(o.why.empty());
                if (tally.refused++ == 0)
                    tally.samples.push_back({v, false});
                continue;
            }
            // The whole load and save takes the first kept and the 50th.
            if (++tally.kept == 1 || tally.kept == 50)
                tally.samples.push_back({v, true});
            if (!entry.back.write)
                continue;
            const auto back = o.check.writtenBack.find(id);
            if (back == o.check.writtenBack.end()) {
                ADD_FAILURE() << "not written back";
                continue;
            }
            if (!entry.back.root) {
                std::string read = v.bytes;
                if (entry.back.allowBytes)
                    entry.back.allowBytes(o.check, read, back->second);
                EXPECT_TRUE(read == back->second) << "written back otherwise";
            }
            // What was written back is itself written back as it is.
            const std::string written = back->second;
            WString why;
            EXPECT_TRUE(LevelFileWritesBack(entry, o.check, reinterpret_cast<const uint8_t*>(written.data()),
                                            written.size(), why))
                << WideToUtf8(why);
            EXPECT_TRUE(o.check.writtenBack[id] == written) << "the writer's own bytes write back otherwise";
        }
        return tally;
    }

    // The samples through the engine's own load and save, each in a copy of
    // the sample level: a refused one names the file and the open level
    // stays; a kept one loads, and its save writes what the check wrote
    // back (a file no save writes stays as it was).
    void LoadAndSave(LevelFile id, const Tally& tally) {
        for (const auto& [variant, kept] : tally.samples) {
            SCOPED_TRACE(WideToUtf8(PathOf(id)) + ": " + variant.what + " through the whole load and save");
            const std::string name = "Sweep" + std::to_string(++copies);
            testsupport::CopyLevel(world, "Fenwick", name);
            const std::u16string level = Utf8ToWide(name);
            std::string bytes = variant.bytes;
            fs::path file = world / (name + ".xml");
            if (id == LevelFile::kDescription) {
                if (const size_t at = bytes.find("\"Fenwick\\\""); at != std::string::npos)
                    bytes.replace(at + 1, 7, name);
            } else if (id == LevelFile::kEditorFile) {
                file = world / (name + ".editor.xml");
            } else {
                std::string below = WideToUtf8(PathOf(id).substr(std::u16string(u"World\\Fenwick\\").size()));
                std::replace(below.begin(), below.end(), '\\', '/');
                file = world / name / below;
            }
            testsupport::WriteFileBytes(file, bytes);
            const Outcome o = Check(id, variant.bytes);
            const EngineTaskResult loaded = RunTask(false, level.c_str());
            if (!kept) {
                EXPECT_FALSE(loaded.Succeeded());
                EXPECT_NE(LowerCopy(loaded.detail).find(LowerCopy(Utf8ToWide(name))), std::u16string::npos)
                    << WideToUtf8(loaded.detail);
                EXPECT_EQ(E().GetLevelName(), kSweepLevel);
                continue;
            }
            ASSERT_TRUE(loaded.Succeeded()) << WideToUtf8(loaded.detail);
            const EngineTaskResult saved = RunTask(true, level.c_str());
            ASSERT_TRUE(saved.Succeeded()) << WideToUtf8(saved.detail);
            const std::string after = testsupport::FileBytes(file);
            const LevelFileEntry& entry = Entry(id);
            ExpectSavedAsWrittenBack(id, entry, o, bytes, after);
            ASSERT_TRUE(RunTask(false, kSweepLevel).Succeeded());
        }
    }

    // What a save made of a kept variant (bytes, as written to the copy).
    void ExpectSavedAsWrittenBack(LevelFile id, const LevelFileEntry& entry, const Outcome& o, const std::string& bytes,
                                  const std::string& after) {
        if (id == LevelFile::kMask || id == LevelFile::kMask2) {
            // Written in the writer's form: the picture the terrain read.
            MaskImage a, b;
            MaskRows ra, rb;
            const int32_t n = desc.sizeVerts;
            ASSERT_TRUE(ReadMaskRows(bytes.data(), bytes.size(), n, a, ra));
            ASSERT_TRUE(ReadMaskRows(after.data(), after.size(), n, b, rb));
            bool same = true;
            for (int32_t y = 0; y < n && same; ++y)
                same = std::memcmp(ra.Row(y), rb.Row(y), size_t(n) * 4) == 0;
            EXPECT_TRUE(same) << "the save writes another picture than the terrain read";
            return;
        }
        // Kept as they were: files copied, the description and editor file
        // (a level's own save keeps them), the heights (written as read) and
        // a file left unread.
        if (entry.writing == LevelFileWriting::kCopied || id == LevelFile::kDescription ||
            id == LevelFile::kEditorFile || id == LevelFile::kHeightMap) {
            EXPECT_TRUE(after == bytes) << "a file no save writes from what was read is kept as it was";
            return;
        }
        // Made anew from the level (the resource maps): nothing to compare.
        if (!entry.back.write)
            return;
        ASSERT_TRUE(o.check.writtenBack.count(id));
        std::string expected = o.check.writtenBack.at(id);
        // The objects file's world state block is the level's, written from
        // its terrain and clock.
        if (id == LevelFile::kObjects && after.size() == expected.size() && expected.size() > 116)
            expected.replace(12, 104, after.substr(12, 104));
        size_t at = 0;
        while (at < after.size() && at < expected.size() && after[at] == expected[at])
            ++at;
        EXPECT_TRUE(after == expected) << "the save writes otherwise than the check wrote back, from byte " << at
                                       << ":\n" << after.substr(at > 80 ? at - 80 : 0, 240) << "\nagainst\n"
                                       << expected.substr(at > 80 ? at - 80 : 0, 240);
    }

    int copies = 0;
    fs::path world;
};

}  // namespace

TEST_F(LevelFileSweep, EveryByteOfTheUnitsFile) {
    const Tally t = Sweep(LevelFile::kUnits, BinaryVariants(SampleBytes(LevelFile::kUnits)));
    ExpectBothOutcomes(t);
    LoadAndSave(LevelFile::kUnits, t);
}

// The objects file in two halves, so the two run side by side.
TEST_F(LevelFileSweep, EveryByteOfTheObjectsFileFirstHalf) {
    const std::string bytes = SampleBytes(LevelFile::kObjects);
    std::vector<Variant> variants = BinaryVariants(bytes, bytes.size() / 2);
    const Tally t = Sweep(LevelFile::kObjects, variants);
    ExpectBothOutcomes(t);
    LoadAndSave(LevelFile::kObjects, t);
}

TEST_F(LevelFileSweep, EveryByteOfTheObjectsFileSecondHalf) {
    const std::string bytes = SampleBytes(LevelFile::kObjects);
    std::vector<Variant> variants = BinaryVariants(bytes);
    variants.erase(variants.begin(), variants.begin() + std::ptrdiff_t(BinaryVariants(bytes, bytes.size() / 2).size()));
    const Tally t = Sweep(LevelFile::kObjects, variants);
    ExpectBothOutcomes(t);
    LoadAndSave(LevelFile::kObjects, t);
}

TEST_F(LevelFileSweep, EveryByteOfTheAreasAndCoversFiles) {
    for (LevelFile id : {LevelFile::kAreas, LevelFile::kCovers}) {
        const Tally t = Sweep(id, BinaryVariants(SampleBytes(id)));
        ExpectBothOutcomes(t);
        LoadAndSave(id, t);
    }
}

// The triggers and their actions, judged together: a trigger renamed
// leaves its actions naming none, kept aside; a damaged Actions.bin is
// refused.
TEST_F(LevelFileSweep, EveryByteOfTheTriggersAndActionsFiles) {
    const Tally triggers = Sweep(LevelFile::kTriggers, BinaryVariants(SampleBytes(LevelFile::kTriggers)));
    ExpectBothOutcomes(triggers);
    LoadAndSave(LevelFile::kTriggers, triggers);
    const Tally actions = Sweep(LevelFile::kActions, BinaryVariants(SampleBytes(LevelFile::kActions)));
    ExpectBothOutcomes(actions);
    LoadAndSave(LevelFile::kActions, actions);
}

// The height map has no header: a size that is not the level's is
// refused, and every height is written back as read. The masks' headers:
// each picture the terrain reads is the one two readers see, and the one
// the terrain's writer writes back.
TEST_F(LevelFileSweep, TheHeightMapAndTheMaskHeaders) {
    const std::string heights = SampleBytes(LevelFile::kHeightMap);
    std::vector<Variant> variants = BinaryVariants(heights, 8);
    for (const size_t at : {heights.size() / 2, heights.size() - 1}) {
        std::string b = heights;
        b[at] = char(uint8_t(b[at]) ^ 0x80);
        variants.push_back({"byte " + std::to_string(at) + " ^ 128", b});
        variants.push_back({"cut at " + std::to_string(at), heights.substr(0, at)});
    }
    const Tally h = Sweep(LevelFile::kHeightMap, variants);
    ExpectBothOutcomes(h);
    LoadAndSave(LevelFile::kHeightMap, h);

    const int32_t n = desc.sizeVerts;
    for (LevelFile id : {LevelFile::kMask, LevelFile::kMask2}) {
        const std::string mask = SampleBytes(id);
        std::vector<Variant> header = BinaryVariants(mask, 122);
        const Tally m = Sweep(id, header);
        ExpectBothOutcomes(m);
        for (const Variant& v : header) {
            if (!Check(id, v.bytes).refused.empty())
                continue;
            SCOPED_TRACE(v.what);
            MaskImage storage;
            MaskRows rows;
            ASSERT_TRUE(ReadMaskRows(v.bytes.data(), v.bytes.size(), n, storage, rows));
            GfxImage decoded;
            ASSERT_TRUE(GfxDecodeImage(v.bytes.data(), v.bytes.size(), decoded));
            std::vector<uint8_t> bgra;
            ASSERT_TRUE(GfxImageLevelToBgra(decoded, 0, bgra));
            ASSERT_EQ(decoded.Width(), uint32_t(n));
            ASSERT_EQ(decoded.Height(), uint32_t(n));
            bool same = true;
            for (int32_t y = 0; y < n && same; ++y)
                same = std::memcmp(rows.Row(y), bgra.data() + size_t(y) * size_t(n) * 4, size_t(n) * 4) == 0;
            EXPECT_TRUE(same) << "the terrain reads another picture than the file holds";
        }
        LoadAndSave(id, m);
    }
}

TEST_F(LevelFileSweep, EveryTagOfTheDescriptionAndTheEditorFile) {
    for (LevelFile id : {LevelFile::kDescription, LevelFile::kEditorFile}) {
        const Tally t = Sweep(id, XmlVariants(SampleBytes(id)));
        ExpectBothOutcomes(t);
        LoadAndSave(id, t);
    }
}

TEST_F(LevelFileSweep, EveryTagOfTheSceneFiles) {
    for (LevelFile id : {LevelFile::kDecals, LevelFile::kSoundMap, LevelFile::kResources, LevelFile::kDynResources,
                         LevelFile::kVoices}) {
        const Tally t = Sweep(id, XmlVariants(SampleBytes(id)));
        // "<VOICES/>" keeps no change of its one tag.
        ExpectBothOutcomes(t, id != LevelFile::kVoices);
        LoadAndSave(id, t);
    }
}

TEST_F(LevelFileSweep, EveryTagOfTheGameFiles) {
    for (LevelFile id : {LevelFile::kSoldierSet, LevelFile::kStrategicPoints, LevelFile::kBonusPoints, LevelFile::kRoads,
                         LevelFile::kParticles}) {
        const Tally t = Sweep(id, XmlVariants(SampleBytes(id)));
        ExpectBothOutcomes(t);
        LoadAndSave(id, t);
    }
}

// A corner of each kind of area (a mine field appended for its own) moved
// far out on either axis, to either side: the check refuses the file by
// its name, saying where the corner lies, however far it is (past what a
// count of samples in 32 bits holds too); one within the level's reach (a
// level side out of its ground) is kept. One refused goes through the
// whole load: the open level stays.
TEST_F(LevelFileSweep, FarCornersOfEveryKindOfAreaAreRefusedByName) {
    using testsupport::Float64;
    using testsupport::Int32;
    using testsupport::Int32At;
    std::string areas = SampleBytes(LevelFile::kAreas);
    ASSERT_GE(areas.size(), 16u);
    ASSERT_EQ(Int32At(areas, 12), 0) << "the sample has no mine field: one is appended";
    // Where each kind's first corner lies: the first record of each list.
    size_t corner[4] = {};
    size_t at = 16;
    for (int kind = 0; kind < 3; ++kind) {
        ASSERT_GT(Int32At(areas, size_t(kind) * 4), 0) << "the sample has areas of every kind";
        corner[kind] = at + 4;
        for (int32_t i = 0; i < Int32At(areas, size_t(kind) * 4); ++i) {
            ASSERT_LE(at + 4, areas.size());
            at += 4 + 16 * size_t(Int32At(areas, at));
        }
    }
    ASSERT_EQ(at, areas.size());
    areas.replace(12, 4, Int32(1));
    corner[3] = areas.size() + 4 + 4 + 4 + 1 + 4;
    areas += Int32(4) + "mine" + Int32(9) + '\1' + Int32(3) + Float64(300) + Float64(300) + Float64(320) + Float64(300) + Float64(300) + Float64(320);
    ASSERT_TRUE(Check(LevelFile::kAreas, areas).refused.empty()) << "the sample with a mine field loads";

    const char* kinds[] = {"vehicle-bounding", "soldier-bounding", "opaque", "mine field"};
    const WString path = LowerCopy(PathOf(LevelFile::kAreas));
    const double side = double(desc.sizeMetres);
    Tally refusedOne;
    for (int kind = 0; kind < 4; ++kind)
        for (const bool onX : {true, false})
            for (const double sign : {1.0, -1.0}) {
                for (const double far : {1e6, 1e7, 1e8, 3e8, 1e9, 1e10, 1e11, 1e12}) {
                    std::string bytes = areas;
                    bytes.replace(corner[kind] + (onX ? 0 : 8), 8, Float64(sign * far));
                    const std::string what = std::string(kinds[kind]) + (onX ? " x " : " y ") + std::to_string(sign * far);
                    SCOPED_TRACE(what);
                    const Outcome o = Check(LevelFile::kAreas, bytes);
                    EXPECT_EQ(LowerCopy(o.refused), path) << WideToUtf8(o.why);
                    EXPECT_NE(o.why.find(u"beyond the level's ground"), WString::npos) << WideToUtf8(o.why);
                    if (refusedOne.samples.empty())
                        refusedOne.samples.push_back({Variant{what, bytes}, false});
                }
                // Within the reach: a level side out, less a metre.
                std::string bytes = areas;
                const double inside = sign > 0 ? 2.0 * side - 1.0 : -side + 1.0;
                bytes.replace(corner[kind] + (onX ? 0 : 8), 8, Float64(inside));
                SCOPED_TRACE(std::string(kinds[kind]) + " within the reach at " + std::to_string(inside));
                EXPECT_TRUE(Check(LevelFile::kAreas, bytes).refused.empty());
            }
    LoadAndSave(LevelFile::kAreas, refusedOne);

    // The narrows of the plain level, found for a tank's width.
    CUnitSet* ai = CUnitSet::Instance();
    ASSERT_NE(ai, nullptr);
    const auto narrowsWork = [ai] {
        ai->narrowsChanged();
        EXPECT_NE(ai->getNarrows(), nullptr);
        return ai->getNarrows()->LastWork();
    };
    const CNarrows::Work plain = narrowsWork();
    ASSERT_GT(plain.samples, 0u) << "the sample level's vehicle areas reach the AI world";

    // A corner at the reach's edge loads, saves and loads again from what
    // the save wrote, in the same run; the narrows' search takes the two
    // edges that reach it no further than the ground and a gap around it.
    std::string edge = areas;
    edge.replace(corner[0], 8, Float64(-side + 1.0));
    testsupport::CopyLevel(world, "Fenwick", "SweepEdge");
    testsupport::WriteFileBytes(world / "SweepEdge" / "Terrain" / "Areas", edge);
    ASSERT_TRUE(RunTask(false, u"SweepEdge").Succeeded());
    ASSERT_TRUE(RunTask(true, u"SweepEdge").Succeeded());
    EXPECT_EQ(testsupport::FileBytes(world / "SweepEdge" / "Terrain" / "Areas"), edge);
    const EngineTaskResult again = RunTask(false, u"SweepEdge");
    EXPECT_TRUE(again.Succeeded()) << WideToUtf8(again.detail);
    EXPECT_EQ(E().GetLevelName(), u"SweepEdge");
    const CNarrows::Work far = narrowsWork();
    EXPECT_LE(far.samples, plain.samples + 2 * size_t(std::ceil((side + 2 * 30.0) * std::sqrt(2.0)) + 1));
    ASSERT_TRUE(RunTask(false, kSweepLevel).Succeeded());
}
