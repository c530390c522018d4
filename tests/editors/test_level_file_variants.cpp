// The sweep of legitimate variants beside the damage sweep: every file
// kind of the sample level in the forms its reading rules and its grammar
// allow (a byte-order mark, CR LF and CR line ends, comments, attribute
// order, quotes, blanks around '=', numbers in every form the reader
// takes, list orders, older record versions, unused bytes, element names).
// Each goes through the load's own check of all the level's files: none
// is refused, and what it writes back is what the form it stands for
// writes back (it means the same). A few go through the whole load and
// save.

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "EditorsTestEnv.h"
#include "Engine/core/Config.h"
#include "Engine/core/Store.h"
#include "Engine/interface/EditorManager.h"
#include "Engine/interface/LevelFileList.h"
#include "tests/support/LevelFileSample.h"
#include "tests/support/LevelFiles.h"

// A namespace of its own: the sanitizer builds compile test files together.
namespace level_file_variants {
namespace {

using namespace edtest;
using testsupport::Int32;
using testsupport::Int32At;

constexpr char16_t kLevel[] = u"Fenwick";

// ---- forms of an XML text

std::string ReplacedAll(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Each start or empty-element tag of a text given to f (its bytes, '<' to '>').
std::string EachTag(const std::string& text, const std::function<std::string(const std::string&)>& f) {
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        const size_t open = text.find('<', at);
        if (open == std::string::npos || open + 1 >= text.size()) {
            out += text.substr(at);
            break;
        }
        const size_t close = text.find('>', open);
        out += text.substr(at, open - at);
        if (close == std::string::npos) {
            out += text.substr(open);
            break;
        }
        const std::string tag = text.substr(open, close - open + 1);
        out += std::isalpha(uint8_t(text[open + 1])) ? f(tag) : tag;
        at = close + 1;
    }
    return out;
}

struct Attribute {
    std::string name, value;
};

// A tag's name, attributes and what follows the last ("/>" or ">", with
// the blanks before it).
bool SplitTag(const std::string& tag, std::string& name, std::vector<Attribute>& attributes, std::string& end) {
    size_t at = 1;
    while (at < tag.size() && !std::isspace(uint8_t(tag[at])) && tag[at] != '/' && tag[at] != '>')
        ++at;
    name = tag.substr(1, at - 1);
    for (;;) {
        size_t start = at;
        while (at < tag.size() && std::isspace(uint8_t(tag[at])))
            ++at;
        if (at >= tag.size() || tag[at] == '/' || tag[at] == '>') {
            end = tag.substr(start);
            return true;
        }
        const size_t eq = tag.find('=', at);
        if (eq == std::string::npos)
            return false;
        Attribute a;
        a.name = tag.substr(at, eq - at);
        size_t q = eq + 1;
        while (q < tag.size() && std::isspace(uint8_t(tag[q])))
            ++q;
        const char quote = tag[q];
        const size_t closeQuote = tag.find(quote, q + 1);
        if (closeQuote == std::string::npos)
            return false;
        a.value = tag.substr(q + 1, closeQuote - q - 1);
        attributes.push_back(a);
        at = closeQuote + 1;
    }
}

std::string JoinTag(const std::string& name, const std::vector<Attribute>& attributes, const std::string& end,
                    const std::string& eq = "=", char quote = '"') {
    std::string tag = "<" + name;
    for (const Attribute& a : attributes)
        tag += " " + a.name + eq + quote + a.value + quote;
    return tag + end;
}

std::string EachTagSplit(const std::string& text,
                         const std::function<std::string(const std::string&, std::vector<Attribute>&,
                                                         const std::string&)>& f) {
    return EachTag(text, [&f](const std::string& tag) {
        std::string name, end;
        std::vector<Attribute> attributes;
        return SplitTag(tag, name, attributes, end) ? f(name, attributes, end) : tag;
    });
}

// A number written as a plain decimal: [-]digits[.digits].
bool PlainNumber(const std::string& v) {
    size_t at = v.empty() || v[0] != '-' ? 0 : 1;
    size_t digits = 0, points = 0;
    for (; at < v.size(); ++at)
        if (std::isdigit(uint8_t(v[at])))
            ++digits;
        else if (v[at] == '.' && ++points == 1)
            continue;
        else
            return false;
    return digits > 0;
}

// Where two trees differ, each value compared as text or as a number.
std::string TreeDifference(const ConfigNode& a, const ConfigNode& b) {
    if (!(a.name == b.name))
        return WideToUtf8(a.name.str()) + " against " + WideToUtf8(b.name.str());
    if (a.attributes.size() != b.attributes.size() || a.children.size() != b.children.size())
        return WideToUtf8(a.name.str()) + ": another count of attributes or children";
    for (size_t i = 0; i < a.attributes.size(); ++i) {
        const String name{WString(a.attributes.nameAt(i))};
        const size_t at = b.attributes.indexOf(name);
        if (at >= b.attributes.size())
            return WideToUtf8(name.str()) + " missing";
        if (a.attributes.valueAt(i) == b.attributes.valueAt(at))
            continue;
        double x = 0, y = 0;
        if (a.readNumber(name, x) != ConfigNumber::kRead || b.readNumber(name, y) != ConfigNumber::kRead || x != y)
            return WideToUtf8(name.str()) + "=\"" + WideToUtf8(WString(a.attributes.valueAt(i))) + "\"";
    }
    for (size_t i = 0; i < a.children.size(); ++i)
        if (std::string d = TreeDifference(a.children[i], b.children[i]); !d.empty())
            return d;
    return std::string();
}

// UTF-16LE text (as some of the sample's files are) as 8-bit and back; the
// forms are made on the 8-bit text.
bool IsUtf16(const std::string& t) { return t.size() >= 2 && t[0] != 0 && t[1] == 0; }
std::string Narrowed(const std::string& t) {
    std::string out;
    for (size_t i = 0; i + 1 < t.size(); i += 2)
        out += t[i];
    return out;
}
std::string Widened(const std::string& t) {
    std::string out;
    for (char c : t)
        out += std::string{c, '\0'};
    return out;
}

// The forms every XML kind's grammar allows, each a text meaning the same.
struct Form {
    const char* what;
    std::function<std::string(const std::string&)> make;
};

const std::vector<Form>& XmlForms() {
    static const std::vector<Form> forms = {
        {"a byte-order mark", [](const std::string& t) { return "\xEF\xBB\xBF" + t; }},
        {"an XML declaration", [](const std::string& t) { return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + t; }},
        {"CR LF line ends", [](const std::string& t) { return ReplacedAll(ReplacedAll(t, "\r\n", "\n"), "\n", "\r\n"); }},
        {"CR line ends", [](const std::string& t) { return ReplacedAll(ReplacedAll(t, "\r\n", "\n"), "\n", "\r"); }},
        {"comments",
         [](const std::string& t) {
             const size_t first = t.find('>');
             return "<!-- before -->\n" + t.substr(0, first + 1) + "<!-- inside -->" + t.substr(first + 1) +
                    "\n<!-- after -->\n";
         }},
        {"attributes in reverse order",
         [](const std::string& t) {
             return EachTagSplit(t, [](const std::string& n, std::vector<Attribute>& a, const std::string& e) {
                 std::reverse(a.begin(), a.end());
                 return JoinTag(n, a, e);
             });
         }},
        {"single quotes",
         [](const std::string& t) {
             return EachTagSplit(t, [](const std::string& n, std::vector<Attribute>& a, const std::string& e) {
                 return JoinTag(n, a, e, "=", '\'');
             });
         }},
        {"blanks around '='",
         [](const std::string& t) {
             return EachTagSplit(t, [](const std::string& n, std::vector<Attribute>& a, const std::string& e) {
                 return JoinTag(n, a, e, " = ");
             });
         }},
        {"attributes on lines of their own",
         [](const std::string& t) {
             return EachTagSplit(t, [](const std::string& n, std::vector<Attribute>& a, const std::string& e) {
                 return JoinTag(n, a, "\n\t" + e, "=");
             });
         }},
        {"numbers with a sign and leading zeros",
         [](const std::string& t) {
             return EachTagSplit(t, [](const std::string& n, std::vector<Attribute>& a, const std::string& e) {
                 for (Attribute& at : a)
                     if (PlainNumber(at.value) && at.value[0] != '-')
                         at.value = "+0" + at.value;
                 return JoinTag(n, a, e);
             });
         }},
        {"numbers with an exponent",
         [](const std::string& t) {
             return EachTagSplit(t, [](const std::string& n, std::vector<Attribute>& a, const std::string& e) {
                 for (Attribute& at : a)
                     if (PlainNumber(at.value) && at.value.find('.') != std::string::npos)
                         at.value += "e0";
                 return JoinTag(n, a, e);
             });
         }},
        {"numbers with blanks around them",
         [](const std::string& t) {
             return EachTagSplit(t, [](const std::string& n, std::vector<Attribute>& a, const std::string& e) {
                 for (Attribute& at : a)
                     if (PlainNumber(at.value))
                         at.value = " " + at.value + " ";
                 return JoinTag(n, a, e);
             });
         }},
    };
    return forms;
}

// One variant of one file: its bytes, and the bytes of the form it means
// (empty: the sample's own).
struct Variant {
    LevelFile id;
    std::string what;
    std::string bytes;
    std::string means;
};

// The lists of an Actions.bin as (start, end) byte ranges, found by their
// names' places: each list starts with its trigger's name.
std::vector<std::pair<size_t, size_t>> ActionLists(const std::string& file, const std::vector<std::u16string>& names) {
    std::vector<size_t> starts;
    for (const std::u16string& n : names)
        starts.push_back(file.find(testsupport::CountedText(n), 4));
    std::sort(starts.begin(), starts.end());
    std::vector<std::pair<size_t, size_t>> lists;
    for (size_t i = 0; i < starts.size(); ++i)
        lists.emplace_back(starts[i], i + 1 < starts.size() ? starts[i + 1] : file.size());
    return lists;
}

class LevelFileVariants : public EditorsEngineTest, protected testsupport::LevelFileSample {
protected:
    void SetUp() override {
        withUnitSet = true;
        EditorsEngineTest::SetUp();
        if (HasFatalFailure())
            return;
        world = assets / "World";
        ASSERT_TRUE(RunTask(false, kLevel).Succeeded());
        LevelFileCheck first;
        ReadSample(kLevel, first);
        if (HasFatalFailure())
            return;
        written = first.writtenBack;
    }

    // Every variant: taken, and written back as the form it means is.
    void Expect(const std::vector<Variant>& variants) {
        for (const Variant& v : variants) {
            SCOPED_TRACE(WideToUtf8(PathOf(v.id)) + ": " + v.what);
            const Outcome o = Check(v.id, v.bytes);
            // Each row on its own: one refused does not hide the next.
            if (!o.refused.empty()) {
                ADD_FAILURE() << "refused: " << WideToUtf8(o.refused) << " " << WideToUtf8(o.why);
                continue;
            }
            std::string expected;
            if (v.means.empty()) {
                ASSERT_TRUE(written.count(v.id));
                expected = written.at(v.id);
            } else {
                const Outcome m = Check(v.id, v.means);
                ASSERT_EQ(m.refused, WString()) << "the form it means: " << WideToUtf8(m.why);
                expected = m.check.writtenBack.at(v.id);
            }
            ASSERT_TRUE(o.check.writtenBack.count(v.id));
            const std::string& got = o.check.writtenBack.at(v.id);
            const char16_t* root = list[size_t(v.id)].back.root;
            if (!root || got == expected) {
                EXPECT_EQ(got, expected);
                continue;
            }
            // A writer that keeps a text as read (the unit set's placed
            // units): the same tree, each value the same text or number.
            ConfigKey a{String(root)}, b{String(root)};
            ASSERT_TRUE(a.loadFromBytes(reinterpret_cast<const uint8_t*>(got.data()), got.size(), String(root)));
            ASSERT_TRUE(b.loadFromBytes(reinterpret_cast<const uint8_t*>(expected.data()), expected.size(), String(root)));
            EXPECT_EQ(TreeDifference(a.root, b.root), "") << got;
        }
    }

    // The XML forms of one kind.
    std::vector<Variant> FormsOf(LevelFile id) const {
        std::vector<Variant> out;
        const std::string text = SampleBytes(id);
        if (IsUtf16(text)) {
            // The same text in UTF-8, and every form in UTF-16 (its mark FF FE).
            out.push_back({id, "in UTF-8", Narrowed(text), std::string()});
            out.push_back({id, "a UTF-16 byte-order mark", "\xFF\xFE" + text, std::string()});
            for (const Form& f : XmlForms())
                if (std::string(f.what) != "a byte-order mark" && std::string(f.what) != "an XML declaration")
                    out.push_back({id, f.what, Widened(f.make(Narrowed(text))), std::string()});
            return out;
        }
        for (const Form& f : XmlForms())
            out.push_back({id, f.what, f.make(text), std::string()});
        return out;
    }

    fs::path world;
    std::map<LevelFile, std::string> written;
};

}  // namespace

TEST_F(LevelFileVariants, EveryXmlKindInEveryFormItsGrammarAllows) {
    for (LevelFile id : {LevelFile::kDescription, LevelFile::kEditorFile, LevelFile::kDecals, LevelFile::kSoundMap,
                         LevelFile::kSoldierSet, LevelFile::kStrategicPoints, LevelFile::kRoads, LevelFile::kParticles})
        Expect(FormsOf(id));
}

// What each kind's reading rules say means the same.
TEST_F(LevelFileVariants, TheReadingRulesOfEachXmlKind) {
    const std::string sounds = SampleBytes(LevelFile::kSoundMap);
    const std::string decals = SampleBytes(LevelFile::kDecals);
    const std::string level = SampleBytes(LevelFile::kDescription);
    const auto replaced = [](std::string text, const std::string& from, const std::string& to) {
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    const std::string firstSound = "Position=\"530.02;640.00;10.00;\" Period=\"60\" Delta=\"10\"";
    const std::string firstPoint = "<PNT x=\"   300.045\" y=\"   760.051\" w=\" 15.876\" />";
    Expect({
        {LevelFile::kSoundMap, "Period 0, read as 10", replaced(sounds, firstSound, "Position=\"530.02;640.00;10.00;\" Period=\"0\" Delta=\"10\""),
         replaced(sounds, firstSound, "Position=\"530.02;640.00;10.00;\" Period=\"10\" Delta=\"10\"")},
        {LevelFile::kSoundMap, "Delta 0, read as 10", replaced(sounds, firstSound, "Position=\"530.02;640.00;10.00;\" Period=\"60\" Delta=\"0\""),
         std::string()},
        {LevelFile::kSoundMap, "a sound element of another name", ReplacedAll(sounds, "<SOUND ", "<NOISE "), std::string()},
        {LevelFile::kSoundMap, "a Position without its last ';'",
         replaced(sounds, "530.02;640.00;10.00;\"", "530.02;640.00;10.00\""), std::string()},
        {LevelFile::kDecals, "a point without w, width 0", replaced(decals, firstPoint, "<PNT x=\"   300.045\" y=\"   760.051\" />"),
         replaced(decals, firstPoint, "<PNT x=\"   300.045\" y=\"   760.051\" w=\"  0.000\" />")},
        {LevelFile::kDecals, "a river without TextureOpacity", replaced(decals, "\t\tTextureOpacity=\"water\"\n", ""),
         replaced(decals, "\t\tTextureOpacity=\"water\"\n", "\t\tTextureOpacity=\"\"\n")},
        {LevelFile::kDecals, "points of another element name", ReplacedAll(decals, "<PNT ", "<POINT "), std::string()},
    });
    // The LIMITS section overrides border_limit: read, and written back to
    // the same limits.
    const Outcome o = Check(LevelFile::kDescription,
                            replaced(level, "<LIMITS xmin=\"200\" xmax=\"824\" ymin=\"200\" ymax=\"824\" />",
                                     "<LIMITS xmin=\"150\" xmax=\"874\" ymin=\"120\" ymax=\"900\" />"));
    ASSERT_EQ(o.refused, WString()) << WideToUtf8(o.why);
    EXPECT_EQ(o.check.desc.xMin, 150.0f);
    EXPECT_EQ(o.check.desc.xMax, 874.0f);
    EXPECT_EQ(o.check.desc.yMin, 120.0f);
    EXPECT_EQ(o.check.desc.yMax, 900.0f);
    const Outcome again = Check(LevelFile::kDescription, o.check.writtenBack.at(LevelFile::kDescription));
    ASSERT_EQ(again.refused, WString()) << WideToUtf8(again.why);
    EXPECT_EQ(again.check.desc.xMin, 150.0f);
    EXPECT_EQ(again.check.desc.yMax, 900.0f);
}

// The binary kinds: list orders, older record versions, unused bytes.
TEST_F(LevelFileVariants, TheBinaryKindsInEveryFormTheirReadersTake) {
    const std::string triggers = SampleBytes(LevelFile::kTriggers);
    const std::string actions = SampleBytes(LevelFile::kActions);
    // The first trigger's root part at version 0: its 8 skipped bytes after
    // the name (byte 5 is the entry's type code, byte 9 the root's version).
    ASSERT_EQ(triggers[9], '\x01');
    const int32_t nameUnits = Int32At(triggers, 18);
    std::string older = triggers;
    older[9] = '\0';
    older.insert(22 + size_t(nameUnits) * 2, std::string("\x11\x22\x33\x44\x55\x66\x77\x88", 8));
    // The lists of Actions.bin in reverse order; and only those with actions.
    const std::vector<std::u16string> names = {u"bridge", u"hamlet", u"hamlet_held"};
    std::vector<std::pair<size_t, size_t>> lists = ActionLists(actions, names);
    ASSERT_EQ(lists.size(), 3u);
    ASSERT_EQ(lists.front().first, 4u);
    std::string reversed = actions.substr(0, 4);
    for (auto it = lists.rbegin(); it != lists.rend(); ++it)
        reversed += actions.substr(it->first, it->second - it->first);
    std::string withActions;
    int32_t kept = 0;
    for (const auto& [from, to] : lists) {
        const size_t units = size_t(Int32At(actions, from));
        if (Int32At(actions, from + 4 + units * 2) == 0)
            continue;
        withActions += actions.substr(from, to - from);
        ++kept;
    }
    ASSERT_LT(kept, 3);
    withActions = Int32(kept) + withActions;
    std::vector<Variant> variants = {
        {LevelFile::kTriggers, "a record of version 0 with its skipped bytes", older, std::string()},
        {LevelFile::kActions, "the lists in reverse order", reversed, std::string()},
        {LevelFile::kActions, "only the triggers with actions", withActions, std::string()},
    };
    // The unused bytes of the first trigger, an oriented rectangle: after
    // the root (flags), the region part and the centre and heading.
    ASSERT_EQ(triggers[5], '\x08');
    const size_t unused = 22 + size_t(nameUnits) * 2 + 2 + 17 + 1 + 16 + 4;
    ASSERT_EQ(unused, 74u);
    std::string b = triggers;
    b.replace(unused, 4, "\x5a\x5a\x5a\x5a");
    variants.push_back({LevelFile::kTriggers, "an oriented rectangle's unused bytes", b, std::string()});
    Expect(variants);
}

// Fenwick's Actions.bin with the "hamlet" list before the "bridge" list, or
// listing only the triggers with actions: read whole, every trigger with
// its actions; a renamed trigger and a save keep the spawn action.
TEST_F(LevelFileVariants, AnActionsFileInAnotherOrderIsReadAndSaved) {
    const std::string actions = SampleBytes(LevelFile::kActions);
    ASSERT_TRUE(RunTask(false, kLevel).Succeeded());
    std::vector<size_t> counts;
    for (int32_t id = 0; id < Triggers().Triggers().GetCount(); ++id)
        counts.push_back(Triggers().FindActions(Triggers().Triggers().Get(id))->size());
    ASSERT_GT(counts.at(0), 0u);
    const std::vector<std::pair<size_t, size_t>> lists = ActionLists(actions, {u"bridge", u"hamlet", u"hamlet_held"});
    std::string reversed = actions.substr(0, 4);
    for (auto it = lists.rbegin(); it != lists.rend(); ++it)
        reversed += actions.substr(it->first, it->second - it->first);
    testsupport::WriteFileBytes(world / "Fenwick" / "Actions.bin", reversed);
    const EngineTaskResult loaded = RunTask(false, kLevel);
    ASSERT_EQ(loaded.result, S_OK) << WideToUtf8(loaded.detail);
    for (int32_t id = 0; id < Triggers().Triggers().GetCount(); ++id)
        EXPECT_EQ(Triggers().FindActions(Triggers().Triggers().Get(id))->size(), counts[size_t(id)]) << id;
    Triggers().Select(Triggers().Triggers().Get(0));
    ASSERT_TRUE(Triggers().RenameCurrent(u"the bridge"));
    ASSERT_TRUE(RunTask(true, kLevel).Succeeded());
    ASSERT_EQ(RunTask(false, kLevel).result, S_OK);
    EXPECT_EQ(Triggers().Triggers().Get(0)->mName, u"the bridge");
    EXPECT_EQ(Triggers().FindActions(Triggers().Triggers().Get(0))->size(), counts[0]);
}

// A valid areas.editor with one vehicle zone fewer than Areas: the zones
// are areas.editor's, the load says the two differ, and the next save,
// nothing edited, writes both from the zones.
TEST_F(LevelFileVariants, AreasEditorBesideAreasIsToldAndBothAreSaved) {
    const std::string areas = SampleBytes(LevelFile::kAreas);
    ASSERT_GE(Int32At(areas, 0), 1);
    // The last vehicle zone left out.
    size_t at = 16;
    for (int32_t i = 0; i + 1 < Int32At(areas, 0); ++i)
        at += 4 + size_t(Int32At(areas, at)) * 16;
    const size_t end = at + 4 + size_t(Int32At(areas, at)) * 16;
    std::string fewer = Int32(Int32At(areas, 0) - 1) + areas.substr(4, at - 4) + areas.substr(end);
    const fs::path terrain = world / "Fenwick" / "Terrain";
    testsupport::WriteFileBytes(terrain / "areas.editor", fewer);
    const EngineTaskResult loaded = RunTask(false, kLevel);
    ASSERT_TRUE(loaded.Succeeded()) << WideToUtf8(loaded.detail);
    EXPECT_EQ(loaded.result, S_FALSE);
    const std::u16string detail = loaded.detail;
    EXPECT_NE(detail.find(u"Areas"), std::u16string::npos) << WideToUtf8(detail);
    EXPECT_NE(detail.find(u"areas.editor"), std::u16string::npos) << WideToUtf8(detail);
    ASSERT_TRUE(RunTask(true, kLevel).Succeeded());
    EXPECT_EQ(testsupport::FileBytes(terrain / "areas.editor"), fewer);
    EXPECT_EQ(testsupport::FileBytes(terrain / "Areas"), fewer);
    EXPECT_EQ(RunTask(false, kLevel).result, S_OK);
}

// Levels on disk whose names the rule for new names refuses, but whose
// files the file system holds: listed, loaded and saved. A level that
// cannot be loaded gives its reason in the result.
TEST_F(LevelFileVariants, LevelsOnDiskAreListedLoadedAndSavedWhateverTheirNames) {
    const std::string longName(244, 'L');
    const std::string names[] = {"Fen.wick", "D'Arcy", std::string(221, 'M'), longName};
    for (const std::string& name : names) {
        SCOPED_TRACE(name.size() > 20 ? std::to_string(name.size()) + " bytes" : name);
        ASSERT_FALSE(CheckLevelName(Utf8ToWide(name)).empty()) << "the rule for new names refuses it";
        testsupport::CopyLevel(world, "Fenwick", name);
        engine->ListLevels();
        bool listed = false;
        for (const LevelListNode* n = engine->GetLevelList(); n; n = n->next)
            listed = listed || n->info->name == Utf8ToWide(name);
        EXPECT_TRUE(listed);
        const std::u16string level = Utf8ToWide(name);
        const EngineTaskResult loaded = RunTask(false, level.c_str());
        ASSERT_EQ(loaded.result, S_OK) << WideToUtf8(loaded.detail);
        ASSERT_EQ(engine->SetSubEditor(3, 1), 1);
        PlaceCircleTrigger(200, 200);
        engine->SetSubEditor(3, 0);
        const EngineTaskResult saved = RunTask(true, level.c_str());
        ASSERT_TRUE(saved.Succeeded()) << WideToUtf8(saved.detail);
        ASSERT_EQ(RunTask(false, level.c_str()).result, S_OK);
        EXPECT_EQ(Triggers().Triggers().GetCount(), 4);
        // Nothing left beside it by the save.
        for (const auto& e : fs::directory_iterator(world))
            EXPECT_EQ(e.path().filename().string().find(".~"), std::string::npos) << e.path();
    }
    // Not loadable: the reason reaches the result.
    const EngineTaskResult missing = RunTask(false, u"NoSuchLevel");
    EXPECT_FALSE(missing.Succeeded());
    EXPECT_NE(WideToUtf8(missing.detail).find("NoSuchLevel.xml"), std::string::npos) << WideToUtf8(missing.detail);
    EXPECT_FALSE(std::u16string(missing.reason).empty());
}

}  // namespace level_file_variants
