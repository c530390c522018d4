/*
 * Tests a table of texts looked up by id and read from SpreadsheetML workbooks, with a base set
 * and an extra set that is asked first. An id found in neither set is returned as its own text, so
 * a missing entry stays visible. Most tests build a workbook as a string, put it into a memory
 * file and load it from there. The last one goes through real files and the global store, which it
 * must swap in and put back.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Engine/core/Store.h"
#include "Engine/core/TxtSet.h"

namespace fs = std::filesystem;

namespace {

// The strings go into the XML unescaped, so a row can carry entities, character references or
// CDATA. idAttrs follows "<Cell" directly and needs a leading blank.
struct Row {
    std::string id;    // empty: no id cell data
    std::string text;  // "-": no text cell
    std::string idAttrs = "";
};

// A SpreadsheetML workbook with one table, the rows given; UTF-8.
std::string Workbook(const std::vector<Row>& rows, bool emptyFirstSheet = true) {
    std::string x =
        "<?xml version=\"1.0\"?>\n"
        "<?mso-application progid=\"Excel.Sheet\"?>\n"
        "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\"\n"
        " xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\">\n"
        " <Styles><Style ss:ID=\"Default\"/></Styles>\n";
    // A worksheet without a table comes first by default, so the reader has to go on to the next
    // one.
    if (emptyFirstSheet) x += " <Worksheet ss:Name=\"empty\"/>\n";
    x += " <Worksheet ss:Name=\"texts\">\n  <Table>\n   <Column ss:Width=\"100\"/>\n";
    for (const Row& r : rows) {
        x += "   <Row>\n    <Cell" + r.idAttrs + ">";
        if (!r.id.empty()) x += "<Data ss:Type=\"String\">" + r.id + "</Data>";
        x += "</Cell>\n";
        if (r.text != "-") x += "    <Cell><Data ss:Type=\"String\">" + r.text + "</Data></Cell>\n";
        x += "   </Row>\n";
    }
    x += "  </Table>\n </Worksheet>\n</Workbook>\n";
    return x;
}

// Returns void because the ASSERT macros need it. A failed Open therefore leaves this helper but
// not the test that called it.
void Fill(MemFile& f, const std::string& bytes) {
    ASSERT_TRUE(f.Open(String(u"sheet"), 0));
    f.Write(bytes.data(), uint32_t(bytes.size()));
}

std::string T(const CTxtSet& set, const char16_t* id) { return String(set.GetText(id)).ToUtf8(); }

}  // namespace

TEST(CTxtSet, LookupsAcrossBothSets) {
    CTxtSet set;
    EXPECT_EQ(CTxtSet::Instance(), &set);
    MemFile base, extra;
    // A later row with the same id replaces the earlier one. An id cell with ss:Index="2" drops
    // its row, so "skipped" is answered with the id itself, while ss:Index="3" leaves the row in
    // place.
    Fill(base, Workbook({{"hello", "Hello"},
                         {"both", "from base"},
                         {"lines", "one&#10;two&#10;three"},
                         {"amp", "a &amp; b"},
                         {"noText", "-"},
                         {"skipped", "x", " ss:Index=\"2\""},
                         {"third", "kept", " ss:Index=\"3\""},
                         {"", "no id"},
                         {"dup", "first"},
                         {"dup", "second"},
                         {"A&#65;B&#10;C&#9;D", "A&#65;B&#10;C&#9;D"},
                         {"escaped", "&amp;#65;"},
                         {"cdata", "<![CDATA[&#65;&#10;]]>"}}));
    Fill(extra, Workbook({{"both", "from extra"}, {"\xC3\xA9t\xC3\xA9", "summer"}}, false));
    ASSERT_TRUE(set.LoadBaseFrom(base, u"BaseTxtSet.xml"));
    ASSERT_TRUE(set.LoadExtraFrom(extra, u"extra.xml"));

    struct Case {
        const char16_t* id;
        const char* text;
    };
    // "noText" is a known id with an empty text, unlike "missing id", which comes back as itself;
    // "HELLO" shows that ids are case-sensitive. In "cdata" the "&#10;" becomes a line break
    // although XML does not expand references there, so that replacement is separate from the XML
    // decoding.
    const Case cases[] = {
        {u"hello", "Hello"},       {u"both", "from extra"},      {u"lines", "one\ntwo\nthree"},
        {u"amp", "a & b"},         {u"noText", ""},               {u"skipped", "skipped"},
        {u"third", "kept"},        {u"dup", "second"},            {u"\u00e9t\u00e9", "summer"},
        {u"missing id", "missing id"}, {u"HELLO", "HELLO"},       {u"", ""},
        // Character references stay as written, but for "&#10;" in a text.
        {u"A&#65;B&#10;C&#9;D", "A&#65;B\nC&#9;D"}, {u"AAB\nC\tD", "AAB\nC\tD"},
        {u"escaped", "&#65;"}, {u"cdata", "&#65;\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(T(set, c.id), c.text) << String(c.id).ToUtf8();
}

TEST(CTxtSet, TemporaryTexts) {
    CTxtSet set;
    set.SetTempText(1, u"first");
    set.SetTempText(2, u"second");
    // Slots 1 and 2 exist; a text for any other number, here 3, must leave both as they are.
    set.SetTempText(3, u"ignored");
    EXPECT_EQ(T(set, u"##1##"), "first");
    EXPECT_EQ(T(set, u"##2##"), "second");
    // Any table read empties both.
    MemFile f;
    Fill(f, Workbook({{"a", "b"}}));
    ASSERT_TRUE(set.LoadExtraFrom(f, u"x.xml"));
    // An emptied slot gives an empty text, not its id as an unknown id would.
    EXPECT_EQ(T(set, u"##1##"), "");
    EXPECT_EQ(T(set, u"##2##"), "");
}

TEST(CTxtSet, BadWorkbooks) {
    struct Case {
        const char* what;
        std::string bytes;
        bool ok;
        const char16_t* keptId;  // read before the failure, or null
    };
    // In "empty row" the bare <Row/> ends the read with a failure after "a" has been stored.
    const Case cases[] = {
        {"not xml", "no markup here", false, nullptr},
        {"other root", "<Book><Worksheet><Table/></Worksheet></Book>", false, nullptr},
        {"no worksheet with a table", "<Workbook><Worksheet/><Styles/></Workbook>", false, nullptr},
        {"empty row", "<Workbook><Worksheet><Table><Row><Cell><Data>a</Data></Cell><Cell><Data>A</Data></Cell></Row>"
                      "<Row/><Row><Cell><Data>b</Data></Cell></Row></Table></Worksheet></Workbook>",
         false, u"a"},
        {"rows and other children", "<Workbook><Worksheet><Table><Column/><Row><Cell><Data>a</Data></Cell>"
                                    "<Cell><Data>A</Data></Cell></Row></Table></Worksheet></Workbook>",
         true, u"a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CTxtSet set;
        MemFile f;
        Fill(f, c.bytes);
        CTxtSet::TextMap map;
        // The map can hold entries even when the result is false, so callers must go by the return
        // value and not by whether the map is empty.
        EXPECT_EQ(set.ReadSheetFrom(f, u"bad.xml", map), c.ok);
        if (c.keptId) {
            EXPECT_EQ(map.count(c.keptId), 1u);
        } else {
            EXPECT_TRUE(map.empty());
        }
    }
    CTxtSet set;
    CTxtSet::TextMap map;
    EXPECT_FALSE(set.ReadSheet(u"no\\such\\sheet.xml", map));
}

TEST(CTxtSet, LoadsBothSetsThroughTheStore) {
    // The process id keeps test runs at the same time out of each other's directories.
    const fs::path top = fs::temp_directory_path() / ("engine_txtset_test_" + std::to_string(::getpid()));
    fs::create_directories(top / "work");
    fs::create_directories(top / "Assets" / "Localizable");
    std::ofstream(top / "Assets" / "Localizable" / "BaseTxtSet.xml", std::ios::binary)
        << Workbook({{"a", "base a"}, {"b", "base b"}});
    std::ofstream(top / "Assets" / "Localizable" / "Level1.xml", std::ios::binary) << Workbook({{"b", "level b"}});
    {
        // The store is given "work", while the workbooks lie in the sibling Assets/Localizable,
        // where loading by bare file name must find them.
        CStore store((top / "work").string());
        CStore* previous = gStore;
        // gStore points at a local object from here on. The checks below are EXPECT and not
        // ASSERT, because an early return would skip the restore and leave later tests with a
        // dangling pointer.
        gStore = &store;
        CTxtSet set;
        EXPECT_TRUE(set.LoadBase());
        EXPECT_TRUE(set.LoadExtra(u"Level1.xml"));
        EXPECT_EQ(T(set, u"a"), "base a");
        EXPECT_EQ(T(set, u"b"), "level b");
        // A missing extra set leaves the base set answering.
        EXPECT_FALSE(set.LoadExtra(u"Missing.xml"));
        // The failed load has also dropped Level1.xml's texts, or this would still be "level b".
        EXPECT_EQ(T(set, u"b"), "base b");
        gStore = previous;
    }
    fs::remove_all(top);
}
