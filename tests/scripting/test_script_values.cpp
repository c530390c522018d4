// Script values: the saved form of a script's globals, its reading back into
// a fresh state, and the dump text.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <thread>

#include "Engine/scripting/ScriptHost.h"
#include "Engine/scripting/ScriptValue.h"
#include "Engine/scripting/StringChains.h"
#include "scripting/ScriptTestSupport.h"
#include "scripting/ScriptTreeText.h"

namespace {

// A block written by hand, little-endian.
struct Block {
    std::vector<uint8_t> bytes;
    Block& I(int32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(uint32_t(v) >> (8 * i)));
        return *this;
    }
    Block& D(double d) {
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        for (int i = 0; i < 8; ++i)
            bytes.push_back(uint8_t(bits >> (8 * i)));
        return *this;
    }
    Block& S(const std::string& s) {
        I(int32_t(s.size()));
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
};

class ScriptValuesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(OpenLikeMission(host));
        SinkLog::Take();
    }
    std::vector<uint8_t> Save(ScriptHost& h) {
        std::vector<uint8_t> block;
        const int size = ScriptValue::SaveGlobals(h, block);
        EXPECT_EQ(size, int(block.size()));
        return block;
    }
    std::string CanonGlobals(ScriptHost& h) {
        auto tree = ScriptValue::SnapshotGlobals(h);
        return tree ? Canon(*tree) : "(failed)";
    }
    // The script answers true.
    bool Holds(ScriptHost& h, const std::string& condition) {
        if (h.RunString(("function holds() return " + condition + " end").c_str()) != kScriptOk)
            return false;
        bool result = false;
        return h.Call("holds", ">b", &result) == kScriptOk && result;
    }

    ScriptHost host;
};

}  // namespace

TEST_F(ScriptValuesTest, TheTwentyFiveByteExample) {
    ASSERT_EQ(host.RunString("n = 3"), kScriptOk);
    const std::vector<uint8_t> expected = Block().I(1).I(4).I(3).S("n").D(3.0).bytes;
    ASSERT_EQ(expected.size(), 25u);
    EXPECT_EQ(Save(host), expected);
    // Only what the script defined: the libraries and _G stay out.
    ScriptHost fresh;
    ASSERT_TRUE(OpenLikeMission(fresh));
    EXPECT_EQ(ScriptValue::LoadGlobals(fresh, expected.data(), expected.size()), 25);
    EXPECT_TRUE(Holds(fresh, "n == 3 and rawget(_G, 'n') == nil and __perm.n == 3"));
}

TEST_F(ScriptValuesTest, SavedForms) {
    struct Case {
        const char* script;
        std::vector<uint8_t> block;
    };
    const Case cases[] = {
        {"t = {10, 20}",
         Block().I(1).I(4).I(5).S("t").I(2).I(3).I(3).D(1).D(10).I(3).I(3).D(2).D(20).bytes},
        {"f = false", Block().I(1).I(4).I(1).S("f").I(0).bytes},
        {"yes = true", Block().I(1).I(4).I(1).S("yes").I(1).bytes},
        {"z = 'ab\\0cd'", Block().I(1).I(4).I(4).S("z").S("ab").bytes},  // cut at the zero byte
        {"t = {[true] = 'x'}", Block().I(1).I(4).I(5).S("t").I(1).I(1).I(4).I(1).S("x").bytes},
        {"", Block().I(0).bytes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        ScriptHost h;
        ASSERT_TRUE(OpenLikeMission(h));
        ASSERT_EQ(h.RunString(c.script), kScriptOk);
        EXPECT_EQ(Save(h), c.block);
    }
    // Array keys come back as numbers.
    ScriptHost fresh;
    ASSERT_TRUE(OpenLikeMission(fresh));
    const std::vector<uint8_t>& array = cases[0].block;
    ASSERT_EQ(ScriptValue::LoadGlobals(fresh, array.data(), array.size()), int(array.size()));
    EXPECT_TRUE(Holds(fresh, "#t == 2 and t[1] == 10 and t[2] == 20 and t['1'] == nil"));
}

TEST_F(ScriptValuesTest, FunctionsCoroutinesAndTableKeysAreSkipped) {
    ASSERT_EQ(host.RunString("fn = function() end; co = coroutine.create(fn); "
                             "t = {[{}] = 1, a = 2, f = print, [print] = 3}; n = 1"),
              kScriptOk);
    EXPECT_EQ(CanonGlobals(host), "{'n'=1,'t'={'a'=2,},}");
}

TEST_F(ScriptValuesTest, DamagedBlocksChangeNothing) {
    ASSERT_EQ(host.RunString("keep = 1"), kScriptOk);
    Block deep;
    for (int i = 0; i <= ScriptValue::kMaxDepth; ++i)
        deep.I(1).I(4).I(5).S("d");
    deep.I(0);
    struct Case {
        const char* name;
        std::vector<uint8_t> block;
    };
    const Case cases[] = {
        {"empty", {}},
        {"three bytes", {1, 0, 0}},
        {"count promises more pairs than the bytes hold", Block().I(2).I(4).I(3).S("a").D(1).bytes},
        {"negative count", Block().I(-1).bytes},
        {"huge count", Block().I(0x7FFFFFFF).I(4).I(3).bytes},
        {"table key", Block().I(1).I(5).I(3).I(0).D(1).bytes},
        {"light userdata value", Block().I(1).I(4).I(2).S("a").I(0).bytes},
        {"nil value", Block().I(1).I(4).I(0).S("a").bytes},
        {"function value", Block().I(1).I(4).I(6).S("a").bytes},
        {"NaN key", Block().I(1).I(3).I(3).D(std::nan("")).D(1).bytes},
        {"string longer than the block", Block().I(1).I(4).I(3).I(100).bytes},
        {"negative string length", Block().I(1).I(4).I(3).I(-5).bytes},
        {"nested count too large", Block().I(1).I(4).I(5).S("t").I(1000).bytes},
        {"a good pair, then a cut one", Block().I(2).I(4).I(3).S("a").D(1).I(4).I(3).S("b").bytes},
        {"tables nested past the limit", deep.bytes},
    };
    const std::string before = CanonGlobals(host);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ScriptValue::LoadGlobals(host, c.block.data(), c.block.size()), 0);
        EXPECT_EQ(CanonGlobals(host), before);
    }
    EXPECT_NE(testsupport::ReadLog("LUA.log").find("Script globals not loaded: a count larger than the bytes left"),
              std::string::npos);
    // At the limit it loads, and bytes after the table are ignored.
    Block limit;
    for (int i = 0; i < ScriptValue::kMaxDepth; ++i)
        limit.I(1).I(4).I(5).S("d");
    limit.I(0).I(12345);
    EXPECT_EQ(ScriptValue::LoadGlobals(host, limit.bytes.data(), limit.bytes.size()), int(limit.bytes.size()));
    // The loaded globals are the block's alone.
    EXPECT_TRUE(Holds(host, "type(d.d.d.d) == 'table' and keep == nil"));
}

TEST_F(ScriptValuesTest, RestoringReplacesTablesWithNewOnes) {
    ASSERT_EQ(host.RunString("s = {x = 1}; a = s; b = s; t = {f = print, x = 1, list = {1, 2}}"), kScriptOk);
    const std::vector<uint8_t> block = Save(host);
    ScriptHost fresh;
    ASSERT_TRUE(OpenLikeMission(fresh));
    ASSERT_EQ(fresh.RunString("t = {f = print, old = true}; other = 7; function kept() end"), kScriptOk);
    ASSERT_EQ(ScriptValue::LoadGlobals(fresh, block.data(), block.size()), int(block.size()));
    // Two globals sharing a table get two tables; a restored table holds
    // only what was saved; a global of a kind a save writes that the block
    // does not hold goes, a function stays.
    EXPECT_TRUE(Holds(fresh, "a.x == 1 and b.x == 1 and a ~= b and t.x == 1 and t.f == nil and t.old == nil "
                             "and t.list[2] == 2 and other == nil and type(kept) == 'function'"));
    // What loads saves to the same tree.
    EXPECT_EQ(CanonGlobals(fresh), "{'a'={'x'=1,},'b'={'x'=1,},'s'={'x'=1,},"
                                   "'t'={'list'={1=1,2=2,},'x'=1,},}");
}

TEST_F(ScriptValuesTest, TablesThatContainThemselvesAreCutWhereTheyLoop) {
    ASSERT_EQ(host.RunString("t = {x = 1}; t.self = t; t.inner = {up = t, y = 2}; me = getfenv(0); n = 5"),
              kScriptOk);
    EXPECT_EQ(CanonGlobals(host), "{'n'=5,'t'={'inner'={'y'=2,},'x'=1,},}");
    const std::vector<uint8_t> block = Save(host);
    ASSERT_FALSE(block.empty());
    ScriptHost fresh;
    ASSERT_TRUE(OpenLikeMission(fresh));
    ASSERT_EQ(ScriptValue::LoadGlobals(fresh, block.data(), block.size()), int(block.size()));
    EXPECT_TRUE(Holds(fresh, "t.x == 1 and t.self == nil and t.inner.y == 2 and me == nil"));
    // A global holding _G takes the constants there, never the sandbox's own table.
    ASSERT_EQ(host.RunString("g = _G"), kScriptOk);
    auto tree = ScriptValue::SnapshotGlobals(host);
    ASSERT_TRUE(tree);
    EXPECT_NE(Canon(*tree).find("'_VERSION'='Lua 5.1'"), std::string::npos);
    EXPECT_EQ(Canon(*tree).find("__perm"), std::string::npos);
}

TEST_F(ScriptValuesTest, SharedChainsFailTheSaveQuickly) {
    // Thirty levels of tables each held twice: 2^30 leaves in tree form.
    ASSERT_EQ(host.RunString("local t = {v = 1} for i = 1, 30 do t = {a = t, b = t} end chain = t"), kScriptOk);
    const double start = ThreadSeconds();
    std::vector<uint8_t> block{1, 2, 3};
    std::string why;
    EXPECT_EQ(ScriptValue::SaveGlobals(host, block, &why), 0);
    EXPECT_TRUE(block.empty());
    EXPECT_LT(ThreadSeconds() - start, 1.0 * kWorkScale);
    std::string dump = "before";
    EXPECT_FALSE(ScriptValue::DumpGlobals(host, dump));
    EXPECT_EQ(dump, "before");
    // The count's bound, or on a loaded machine the wall clock's, which
    // races it: either refuses, and one of them must.
    const auto refused = [](const std::string& log, const std::string& what) {
        return log.find(what + "more than 262144 values") != std::string::npos ||
               log.find(what + "longer than 1 s, half the script wall-clock limit of 2 s") != std::string::npos;
    };
    EXPECT_TRUE(refused("Script globals not saved: " + why, "Script globals not saved: ")) << why;
    const std::string log = testsupport::ReadLog("LUA.log");
    EXPECT_TRUE(refused(log, "Script globals not saved: ")) << log;
    EXPECT_TRUE(refused(log, "Script globals not dumped: ")) << log;
    // Nested deeper than a save can load: refused too, not cut.
    ASSERT_EQ(host.RunString("chain = nil local t = {} for i = 1, 150 do t = {t} end deep = t"), kScriptOk);
    EXPECT_EQ(ScriptValue::SaveGlobals(host, block), 0);
    EXPECT_NE(testsupport::ReadLog("LUA.log").find("Script globals not saved: tables nested deeper than 100 levels"),
              std::string::npos);
}

// More values than a tree may hold, tables whose walk gives their keys out
// of order, every key type: the state saves whole, loads, and saves again
// to the same bytes.
TEST_F(ScriptValuesTest, ALargeStateSavesLoadsAndSavesTheSameBlock) {
    // The script time stays the production one; the wall clock, which a
    // loaded machine stretches, is not this test's subject.
    ScriptLimits limits;
    limits.wallSeconds = 60.0;
    host.SetLimits(limits);
    ASSERT_EQ(host.RunString("list = {} for i = 1, 150000 do list[i] = 'text ' .. i end "
                             "byName = {} for i = 1, 2000 do byName['k' .. i] = {i, tostring(i), [i + 0.5] = true} end "
                             "mixed = {1, 2, 3, x = 'x', [0.5] = 'half', [false] = 0, [true] = {}, [-7] = -7}"),
              kScriptOk);
    const std::vector<uint8_t> first = Save(host);
    ASSERT_GT(first.size(), 150000u * 16);
    ScriptHost second;
    second.SetLimits(limits);
    ASSERT_TRUE(OpenLikeMission(second));
    ASSERT_EQ(ScriptValue::LoadGlobals(second, first.data(), first.size()), int(first.size()));
    EXPECT_TRUE(Holds(second, "#list == 150000 and list[150000] == 'text 150000' and byName.k2000[2] == '2000' "
                              "and byName.k7[7.5] and mixed[0.5] == 'half' and mixed[false] == 0 and mixed[-7] == -7"));
    EXPECT_TRUE(Save(second) == first);
}

TEST_F(ScriptValuesTest, DumpText) {
    std::string empty;
    ScriptValue::DumpGlobals(host, empty);
    EXPECT_EQ(empty, "\n{\n}\n");
    ASSERT_EQ(host.RunString("a = 1"), kScriptOk);
    std::string one = "x";
    ScriptValue::DumpGlobals(host, one);
    EXPECT_EQ(one, "x\n{\n\tstring (a)->number (1.000000)\n}\n");
    ScriptHost nested;
    ASSERT_TRUE(OpenLikeMission(nested));
    ASSERT_EQ(nested.RunString("t = {x = true}"), kScriptOk);
    const std::string expected = "\n{\n\tstring (t)->\t\n\t{\n\t\tstring (x)->bool (true)\n\t}\n\n}\n";
    std::string text;
    ScriptValue::DumpGlobals(nested, text);
    EXPECT_EQ(text, expected);
    // The depth is the dump's own: a second dump reads the same.
    text.clear();
    ScriptValue::DumpGlobals(nested, text);
    EXPECT_EQ(text, expected);
}

TEST_F(ScriptValuesTest, ConcurrentDumpsOfTwoHostsKeepTheirIndents) {
    ScriptHost other;
    ASSERT_TRUE(OpenLikeMission(other));
    ASSERT_EQ(host.RunString("a = {b = {c = {d = 1}}}"), kScriptOk);
    ASSERT_EQ(other.RunString("x = {y = 2}"), kScriptOk);
    std::string firstAlone, secondAlone;
    ScriptValue::DumpGlobals(host, firstAlone);
    ScriptValue::DumpGlobals(other, secondAlone);
    auto dumpMany = [](ScriptHost& h, const std::string& expected) {
        for (int i = 0; i < 200; ++i) {
            std::string text;
            ScriptValue::DumpGlobals(h, text);
            EXPECT_EQ(text, expected);
        }
    };
    std::thread a(dumpMany, std::ref(host), firstAlone), b(dumpMany, std::ref(other), secondAlone);
    a.join();
    b.join();
}

// The globals of the kinds a save writes go before a block's values are
// made: a state that holds them at its memory limit takes the saved ones in
// their place. A load that runs out of memory even so leaves them dropped;
// functions stay.
TEST_F(ScriptValuesTest, TheGlobalsALoadNamesGoBeforeItsValuesAreMade) {
    ScriptHost small;
    ScriptLimits limits;
    limits.memoryBytes = size_t(2) << 20;
    small.SetLimits(limits);
    ASSERT_TRUE(OpenLikeMission(small));
    SinkLog::Take();
    // 1.2 MB of texts under `big`, and a block with as many others.
    ASSERT_EQ(small.RunString("big = {} for i = 1, 120 do big[i] = string.rep('a', 10000) .. i end "
                              "keep = 1 function f() end"),
              kScriptOk);
    Block replacing;
    replacing.I(1).I(4).I(5).S("big").I(120);
    for (int i = 1; i <= 120; ++i) replacing.I(3).I(4).D(i).S(std::string(10000, 'b') + std::to_string(i));
    EXPECT_EQ(ScriptValue::LoadGlobals(small, replacing.bytes.data(), replacing.bytes.size()),
              int(replacing.bytes.size()));
    EXPECT_TRUE(Holds(small, "#big == 120 and big[120] == string.rep('b', 10000) .. 120 and keep == nil and f ~= nil"));
    ASSERT_EQ(small.RunString("keep = 1"), kScriptOk);

    const std::vector<uint8_t> block =
        Block().I(2).I(4).I(3).S("a").D(1).I(4).I(4).S("big").S(std::string(size_t(3) << 20, 'x')).bytes;
    EXPECT_EQ(ScriptValue::LoadGlobals(small, block.data(), block.size()), 0);
    EXPECT_EQ(SinkLog::TakeOne(), "script memory limit of 2 MB reached");
    EXPECT_EQ(CanonGlobals(small), "{}");
    EXPECT_TRUE(Holds(small, "type(f) == 'function'"));
}

// Keys that share one hash chain (texts of 64 bytes that differ only in
// bytes Lua's string hash skips) make every step of a walk as long as the
// chain: a save refuses past half the wall-clock ceiling, a load past the
// whole of it.
TEST_F(ScriptValuesTest, KeysOfOneHashChainAreRefusedWithinTheCeiling) {
    ScriptLimits wide;
    wide.seconds = wide.wallSeconds = 60.0;
    ScriptLimits brief;
    brief.wallSeconds = 0.02;
    ScriptHost chained;
    chained.SetLimits(wide);
    ASSERT_TRUE(OpenLikeMission(chained));
    ASSERT_EQ(chained.RunString("keys = {} for i = 0, 7999 do local a, b = i % 100, math.floor(i / 100) "
                                "keys['k' .. string.char(32 + a, 32 + b) .. string.rep('k', 61)] = i end"),
              kScriptOk);
    const std::vector<uint8_t> saved = Save(chained);
    ASSERT_GT(saved.size(), size_t(8000 * 64));
    chained.SetLimits(brief);
    std::vector<uint8_t> refused = {1, 2, 3};
    EXPECT_EQ(ScriptValue::SaveGlobals(chained, refused), 0);
    EXPECT_TRUE(refused.empty());

    ScriptHost fresh;
    fresh.SetLimits(brief);
    ASSERT_TRUE(OpenLikeMission(fresh));
    EXPECT_EQ(ScriptValue::LoadGlobals(fresh, saved.data(), saved.size()), 0);
    EXPECT_TRUE(Holds(fresh, "keys == nil"));
    fresh.SetLimits(wide);
    EXPECT_EQ(ScriptValue::LoadGlobals(fresh, saved.data(), saved.size()), int(saved.size()));
    EXPECT_TRUE(Holds(fresh, "keys['k' .. string.char(32 + 99, 32 + 79) .. string.rep('k', 61)] == 7999"));
}

// Texts that share one chain of Lua's string table (they differ only in
// bytes its hash skips: a text of 64 bytes or more is hashed on every few
// bytes from the end, never on its first two) cost a restore one link per
// text made before, each compared byte by byte: the save counts those links
// and refuses a block whose restore would walk more than its allowance.
// Under the production limits, built by the script, as values and as keys:
// each state is refused at the save, with that reason, or it loads.
TEST_F(ScriptValuesTest, TextsOfSharedStringChainsAreRefusedAtTheSaveOrLoad) {
    constexpr const char* kChained =
        "local function chained(k, length) "
        "return string.char(33 + k % 90, 33 + math.floor(k / 90) % 90) .. string.rep('c', length - 2) end ";
    struct Case {
        const char* name;
        std::string script;
        const char* loaded;  // what holds after a load; null: refused at the save
    };
    const Case cases[] = {
        {"100,000 short texts", "texts = {} for k = 1, 100000 do texts[k] = 'unit ' .. k end",
         "#texts == 100000 and texts[99999] == 'unit 99999'"},
        // A save cuts a text at its first zero byte: these are one text.
        {"100,000 texts after a zero byte", "texts = {} for k = 1, 100000 do texts[k] = '\\0' .. string.rep('z', 63) .. k end",
         "#texts == 100000 and texts[100000] == ''"},
        {"one text of 64 bytes held 100,000 times",
         "texts = {} local s = string.rep('s', 64) for k = 1, 100000 do texts[k] = s end",
         "#texts == 100000 and texts[100000] == string.rep('s', 64)"},
        {"2,000 texts of 4 KB", "texts = {} for k = 1, 2000 do texts[k] = string.rep(k .. ';', 4096):sub(1, 4096) end",
         "#texts == 2000 and texts[2000] == string.rep('2000;', 4096):sub(1, 4096)"},
        {"20 texts of 1 MB", "texts = {} for k = 1, 20 do texts[k] = string.rep(string.char(64 + k), 2^20) end",
         "#texts == 20 and texts[20] == string.rep('T', 2^20)"},
        {"2,000 texts of 64 bytes in one chain",
         std::string(kChained) + "texts = {} for k = 1, 2000 do texts[k] = chained(k, 64) end",
         "#texts == 2000 and texts[2000] == string.char(33 + 2000 % 90, 33 + 22) .. string.rep('c', 62)"},
        {"300 texts of 4 KB in one chain",
         std::string(kChained) + "texts = {} for k = 1, 300 do texts[k] = chained(k, 4096) end", "#texts == 300"},
        {"20 texts of 1 MB in one chain",
         std::string(kChained) + "texts = {} for k = 1, 20 do texts[k] = chained(k, 2^20) end", "#texts == 20"},
        {"6,000 texts of 64 bytes in one chain",
         std::string(kChained) + "texts = {} for k = 1, 6000 do texts[k] = chained(k, 64) end", nullptr},
        {"1,000 texts of 4 KB in one chain",
         std::string(kChained) + "texts = {} for k = 1, 1000 do texts[k] = chained(k, 4096) end", nullptr},
        {"1,000 keys of 4 KB in one chain",
         std::string(kChained) + "keys = {} for k = 1, 1000 do keys[chained(k, 4096)] = k end", nullptr},
        {"200 texts of 4 KB in one chain, each held in two tables",
         std::string(kChained) + "a, b = {}, {} for k = 1, 200 do a[k] = chained(k, 4096) b[k] = a[k] end",
         "#a == 200 and #b == 200 and a[200] == b[200] and a[1] ~= a[2]"},
    };
    const std::string refused = "Script globals not saved: texts that share string-table chains: a load would walk more than ";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptHost h;
        ASSERT_TRUE(OpenLikeMission(h));
        // Making the texts walks their chain too: not what is measured.
        ScriptLimits making;
        making.seconds = making.wallSeconds = 60.0;
        h.SetLimits(making);
        ASSERT_EQ(h.RunString(c.script.c_str()), kScriptOk);
        h.SetLimits(ScriptLimits());
        SinkLog::Take();
        const size_t logged = testsupport::ReadLog("LUA.log").size();
        std::vector<uint8_t> block = {1, 2, 3};
        const int size = ScriptValue::SaveGlobals(h, block);
        const std::string log = testsupport::ReadLog("LUA.log").substr(logged);
        if (!c.loaded) {
            EXPECT_EQ(size, 0);
            EXPECT_TRUE(block.empty());
            EXPECT_EQ(log.find("Script globals not saved: "), log.find(refused)) << log;
            EXPECT_NE(log.find(refused), std::string::npos) << log;
            continue;
        }
        ASSERT_EQ(size, int(block.size())) << log;
        ScriptHost fresh;
        ASSERT_TRUE(OpenLikeMission(fresh));
        // The load within the production processor-time ceiling; the wall
        // clock is the machine's load, not the restore's work.
        ScriptLimits loading;
        loading.wallSeconds = making.wallSeconds;
        fresh.SetLimits(loading);
        EXPECT_EQ(ScriptValue::LoadGlobals(fresh, block.data(), block.size()), size)
            << testsupport::ReadLog("LUA.log").substr(logged);
        // The check after it is not what is measured (a collection of the
        // restored texts may fall into it).
        fresh.SetLimits(making);
        EXPECT_TRUE(Holds(fresh, c.loaded));
    }
}

// The model behind it: n texts of one hash walk n(n - 1)/2 links, each
// weighed one and one per 32 bytes; texts of distinct hashes about one
// each, however many; a text made again its chain; a global's key once
// more at once (the restore drops those globals first); a text told by its
// bytes is one text however many copies are noted.
TEST(StringChainsTest, LinksOfTheModelledStringTable) {
    const auto chained = [](int k, size_t length) {
        std::string text(length, 'c');
        text[0] = char(33 + k % 90);
        text[1] = char(33 + k / 90 % 90);
        return text;
    };
    struct Case {
        const char* name;
        int count;
        size_t length;  // 0: short texts of distinct hashes
        bool globalKeys;
        uint64_t links;  // exact, or at most (short texts)
    };
    const Case cases[] = {
        {"64 bytes", 3000, 64, false, 3ull * 3000 * 2999 / 2},
        {"4 KB", 500, 4096, false, 129ull * 500 * 499 / 2},
        {"global keys of 64 bytes", 1000, 64, true, 3ull * (1000ull * 999 / 2 + 1000ull * 1001 / 2)},
        {"short texts", 200000, 0, false, 200000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> texts;
        for (int k = 0; k < c.count; ++k) texts.push_back(c.length ? chained(k, c.length) : "unit " + std::to_string(k));
        if (c.length) {
            EXPECT_EQ(LuaStringHash(texts.front().data(), c.length), LuaStringHash(texts.back().data(), c.length));
            EXPECT_NE(texts.front(), texts.back());
        }
        const uint64_t weight = 1 + c.length / 32;
        for (const bool byBytes : {false, true}) {
            SCOPED_TRACE(byBytes ? "told by their bytes" : "told by their identities");
            StringChains model;
            for (const std::string& text : texts)
                ASSERT_TRUE(model.Note(byBytes ? nullptr : text.data(), text.data(), text.size(), c.globalKeys));
            const uint64_t all = model.Links();
            if (c.length) {
                EXPECT_EQ(all, c.links);
            } else {
                EXPECT_LE(all, c.links);
            }
            const uint64_t made = uint64_t(c.count) * weight * (c.globalKeys ? 2 : 1);
            EXPECT_EQ(model.Allowance(0.0), StringChains::kLinksPerText * made);
            EXPECT_EQ(model.Allowance(0.5), StringChains::kLinksPerText * made + StringChains::kLinksPerSecond / 2);
            // Each text once more, a copy of it when told by its bytes: it
            // walks its chain and lengthens none.
            std::vector<std::string> copies = texts;
            for (const std::string& text : copies)
                ASSERT_TRUE(model.Note(byBytes ? nullptr : texts[&text - copies.data()].data(), text.data(), text.size(), false));
            if (c.length) {
                EXPECT_EQ(model.Links(), all + weight * uint64_t(c.count) * uint64_t(c.count));
            } else {
                EXPECT_LE(model.Links(), all + 2 * uint64_t(c.count));
            }
        }
    }
}

TEST_F(ScriptValuesTest, AClosedHostSavesAndLoadsNothing) {
    ScriptHost closed;
    std::vector<uint8_t> block;
    EXPECT_EQ(ScriptValue::SaveGlobals(closed, block), 0);
    const std::vector<uint8_t> good = Block().I(0).bytes;
    EXPECT_EQ(ScriptValue::LoadGlobals(closed, good.data(), good.size()), 0);
    std::string dump;
    ScriptValue::DumpGlobals(closed, dump);
    EXPECT_TRUE(dump.empty());
}

TEST_F(ScriptValuesTest, WhatLoadsSavesAndReloadsToTheSameTree) {
    ASSERT_EQ(host.RunString("n = -0.5; s = 'text'; b = false; t = {1, 'two', {three = 3, [4.5] = true}, "
                             "x = {y = {z = 'deep'}}}"),
              kScriptOk);
    const std::vector<uint8_t> first = Save(host);
    ScriptHost second;
    ASSERT_TRUE(OpenLikeMission(second));
    ASSERT_EQ(ScriptValue::LoadGlobals(second, first.data(), first.size()), int(first.size()));
    EXPECT_EQ(CanonGlobals(second), CanonGlobals(host));
    const std::vector<uint8_t> again = Save(second);
    EXPECT_EQ(again.size(), first.size());
}
