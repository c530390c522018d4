/*
 * Tests the config tree, its cursor and attribute readers, and its two file forms, XML text and a
 * binary form that starts with CFGB. As a rule a test loads bytes into a ConfigKey or builds
 * ConfigNodes by hand, then compares the tree through the string Dump makes of it, often after
 * writing and loading it again. Refused loads are also checked for leaving the old tree in place.
 * Strict keys refuse text and tags that other keys take, so the same input is given to both kinds.
 * Trees share the text they were loaded from, which is why several tests copy, move, edit and
 * reload them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Engine/core/Config.h"
#include "Engine/core/Xml.h"
#include "FileSizeLimit.h"
#include "support/LogFaults.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// Starts at -1 so that a component the reader never wrote differs from the 0 it stores on failure.
struct Vec {
    float x = -1, y = -1, z = -1;
};

std::string N(const String& s) { return s.ToUtf8(); }

// The name given here becomes the key's path and is what the log shows for a refused load; tests
// look for mem.xml in both.
bool LoadText(ConfigKey& key, const std::string& utf8) {
    return key.loadFromBytes(reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size(), String(u"mem.xml"));
}

// Names, data, attributes and children of a subtree, as text.
void Dump(const ConfigNode& n, std::string& out) {
    // Writes a node as [name key=value|data children], so a UNIT with id deep becomes [UNIT
    // id=deep]. Attributes come in the map's own order, which is why expected strings list speed
    // before id although the source has id first. Nothing is escaped, so the result is good for
    // comparing, not for reading back.
    out += "[" + N(n.name);
    for (const auto& [k, v] : n.attributes) out += " " + N(k) + "=" + N(v);
    if (!n.data.IsEmpty()) out += "|" + N(n.data);
    for (const ConfigNode& c : n.children) Dump(c, out);
    out += "]";
}

std::string Dump(const ConfigNode& n) {
    std::string out;
    Dump(n, out);
    return out;
}

// Shared by many tests, which depend on its shape: children 0, 1 and 2 are the tank, the truck and
// GROUP; the tank has no side, the truck has one and a PART, and GROUP has no id. A change here
// alters expected strings and indexes further down.
const char* kUnits =
    "<UNITS version=\"2\">\n"
    "  <UNIT id=\"tank\" speed=\"12.5\" pos=\"1;2;3\"/>\n"
    "  <UNIT id=\"truck\" side=\"ger\"><PART name=\"wheel\">four</PART></UNIT>\n"
    "  <GROUP><UNIT id=\"deep\"/></GROUP>\n"
    "</UNITS>";

// Collects content that is hard to write: markup characters, quotes, a tab and a line break in
// data, a control character, an empty value, names with blanks or quotes, and two children both
// called A. Data stands only on a leaf, as the text form does not bring back data beside children.
ConfigNode SampleTree() {
    ConfigNode root(String(u"ROOT"));
    root.attributes[String(u"version")] = String(u"3");
    root.setAttributeFloat(String(u"scale"), 0.0004f);
    ConfigNode a(String(u"A"));
    a.data = String(u"text with <&> and \"quotes\" and\ttabs\r\n");
    a.attributes[String(u"empty")] = String();
    ConfigNode b(String(u"B"));
    ConfigNode c(String(u"C weird name"));
    c.attributes[String(u"k=\"v\"")] = String(u"'\x01'");
    b.addChild(c);
    b.addChild(ConfigNode(String(u"D")));
    root.addChild(a);
    root.addChild(b);
    root.addChild(ConfigNode(String(u"A")));
    return root;
}

}  // namespace

TEST(ConfigKey, ReadingLoop) {
    ConfigKey key(String(u"UNITS"));
    ASSERT_TRUE(LoadText(key, kUnits));
    EXPECT_FALSE(key.binary);
    EXPECT_EQ(key.path, u"mem.xml");
    // The first part of a path names the root itself, not one of its children; a leading slash
    // makes no difference, as the later select shows.
    ASSERT_TRUE(key.select(String(u"UNITS")));
    ConfigNode& units = key.currentKey();
    EXPECT_EQ(units.getAttributeInt(String(u"version"), 0), 2);
    units.resetChild();
    std::vector<std::string> ids;
    while (units.nextChild()) ids.push_back(N(units.currentChild().getAttributeOr(String(u"id"), String(u"-"))));
    // GROUP has no id and gives the default, so the loop is seen to visit all three children.
    EXPECT_EQ(ids, (std::vector<std::string>{"tank", "truck", "-"}));
    // After the last child it stays current.
    EXPECT_EQ(units.currentIndex, 2);
    EXPECT_FALSE(units.nextChild());
    EXPECT_EQ(units.currentIndex, 2);

    ASSERT_TRUE(key.select(String(u"/UNITS/GROUP/UNIT")));
    EXPECT_EQ(N(key.currentKey().getAttribute(String(u"id"))), "deep");
    EXPECT_EQ(key.currentKey().currentIndex, -1);
    // Each part takes the first child of its name: the first UNIT has no PART.
    EXPECT_FALSE(key.select(String(u"UNITS/UNIT/PART")));
    ASSERT_TRUE(key.root.findChild(String(u"UNIT"), String(u"id"), String(u"truck")));
    // Selects relative to the truck. The key's currentKey then follows the current child of each
    // node down from the root, through the truck to PART.
    ASSERT_TRUE(key.root.currentChild().selectChildPath(String(u"PART")));
    EXPECT_EQ(N(key.currentKey().data), "four");
}

TEST(ConfigKey, SelectEdgeCases) {
    ConfigKey key(String(u"UNITS"));
    ASSERT_TRUE(LoadText(key, kUnits));
    struct Case {
        const char16_t* path;
        bool ok;
    };
    // One slash at either end is allowed, but an empty part between two slashes matches nothing,
    // and neither does an empty path. Names are compared with their case.
    const Case cases[] = {
        {u"UNITS", true},        {u"/UNITS", true},       {u"UNITS/", true},        {u"units", false},
        {u"", false},            {u"UNITS//GROUP", false}, {u"UNITS/GROUP/", true}, {u"UNITS/NONE", false},
        {u"UNITS/GROUP/UNIT/X", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(N(String(c.path)));
        EXPECT_EQ(key.select(String(c.path)), c.ok);
        if (!c.ok) {
            // A failed select leaves no child current, even when its first parts matched, as in
            // UNITS/GROUP/UNIT/X, or when an earlier case had selected GROUP.
            EXPECT_EQ(key.root.currentIndex, -1);
        }
    }
    ConfigNode leaf(String(u"L"));
    EXPECT_FALSE(leaf.nextChild());
    EXPECT_EQ(leaf.currentIndex, -1);
}

TEST(ConfigKey, CreatePaths) {
    ConfigNode root(String(u"R"));
    // Starts from a bare root, so both A and B have to be made on the way; the root's own name
    // must come first.
    ASSERT_TRUE(root.selectOrCreate(String(u"R/A/B")));
    EXPECT_EQ(N(root.currentKey().name), "B");
    root.currentKey().setAttributeInt(String(u"n"), -7);
    ASSERT_TRUE(root.selectOrCreate(String(u"R/A/C")));
    // The second path reused the existing A and added only C, next to B.
    EXPECT_EQ(Dump(root), "[R[A[B n=-7][C]]]");
    EXPECT_FALSE(root.createPath(String(u"/X")));
    // Fails because the first part is not this root's name; a path cannot create a second root.
    EXPECT_FALSE(root.selectOrCreate(String(u"Q/A")));
}

TEST(ConfigNode, FindChildMatchesMissingAttributeAsEmptyWithoutChangingTheTree) {
    ConfigKey key(String(u"UNITS"));
    ASSERT_TRUE(LoadText(key, kUnits));
    ConfigNode& units = key.root;
    WString before;
    // Text of the whole tree before the searches, compared again at the end, so that a lookup
    // which inserted an attribute would show.
    ASSERT_TRUE(key.writeText(before));

    EXPECT_TRUE(units.findChild(String(u"UNIT"), String(u"side"), String(u"ger")));
    EXPECT_EQ(units.currentIndex, 1);
    EXPECT_TRUE(units.findChild(String(u"UNIT"), String(u"side"), String()));  // tank lacks "side"
    EXPECT_EQ(units.currentIndex, 0);
    // Searches after the current child: the truck has side=ger, and GROUP has another name.
    // Nothing fits, so the cursor stays on the tank.
    EXPECT_FALSE(units.findNextChild(String(u"UNIT"), String(u"side"), String()));  // truck has a side
    EXPECT_EQ(units.currentIndex, 0);
    EXPECT_TRUE(units.findNextChild(String(u"UNIT")));
    EXPECT_EQ(units.currentIndex, 1);
    EXPECT_FALSE(units.findChild(String(u"UNIT"), String(u"side"), String(u"usa")));
    EXPECT_EQ(units.currentIndex, 1);
    // Set to the last child by hand. GROUP itself would match, but the search begins after it and
    // does not wrap round.
    units.currentIndex = 2;
    EXPECT_FALSE(units.findNextChild(String(u"GROUP")));  // current is the last

    // Reads with defaults leave every node as it was.
    EXPECT_EQ(units.children[0].getAttributeInt(String(u"missing"), 5), 5);
    EXPECT_EQ(N(units.children[0].getAttribute(String(u"missing"))), "");
    WString after;
    ASSERT_TRUE(key.writeText(after));
    EXPECT_EQ(before, after);
    // Still id, speed and pos. Asking for a missing attribute with a default must not store that
    // default.
    EXPECT_EQ(units.children[0].attributes.size(), 3u);
}

TEST(ConfigNode, AttributeNumbers) {
    ConfigNode n(String(u"N"));
    struct IntCase {
        const char16_t* text;
        int32_t value;
    };
    // The lenient rules: skip leading blanks, read as far as the digits go and ignore the rest. A
    // leading 0 does not mean octal, so 010 is 10, while 0x means hexadecimal, and 0xFFFFFFFF
    // wraps to -1. Text without any number gives 0, not the default.
    const IntCase ints[] = {
        {u"10", 10}, {u"010", 10}, {u"0x10", 16}, {u"12abc", 12}, {u"-5", -5},
        {u"abc", 0}, {u"", 0},     {u" 7", 7},    {u"0xFFFFFFFF", -1},
    };
    for (const IntCase& c : ints) {
        n.attributes[String(u"i")] = String(c.text);
        EXPECT_EQ(n.getAttributeInt(String(u"i"), 99), c.value) << N(String(c.text));
    }
    // The default of 99 is for an attribute that does not exist; one that exists with bad text
    // gave 0 above.
    EXPECT_EQ(n.getAttributeInt(String(u"none"), 99), 99);
    n.attributes[String(u"i")] = String(u"42xyz");
    EXPECT_EQ(n.getAttributeAsInt(String(u"i")), 42);
    EXPECT_EQ(n.getAttributeAsInt(String(u"none")), 0);

    struct FloatCase {
        const char16_t* text;
        float value;
    };
    // Read like the ints: for " -2e3x" the blank is skipped, -2e3 is taken and the x ends the
    // number.
    const FloatCase floats[] = {{u"1.5", 1.5f}, {u" -2e3x", -2000.f}, {u"+.25", 0.25f}, {u"x", 0.f}, {u"", 0.f}};
    for (const FloatCase& c : floats) {
        n.attributes[String(u"f")] = String(c.text);
        EXPECT_EQ(n.getAttributeFloat(String(u"f"), 9.f), c.value) << N(String(c.text));
        EXPECT_DOUBLE_EQ(n.getAttributeAsFloat(String(u"f")), double(c.value)) << N(String(c.text));
    }
    EXPECT_EQ(n.getAttributeFloat(String(u"none"), 9.f), 9.f);

    // The shortest text that reads back to the same float.
    const float values[] = {0.0004f, 1e-10f, 3.14159265f, -0.f, 1e30f, 123456.789f, 1.f / 3.f};
    // Compared for equality, not nearness, since the written text must lead back to the very same
    // float.
    for (float v : values) {
        n.setAttributeFloat(String(u"f"), v);
        EXPECT_EQ(n.getAttributeFloat(String(u"f"), 9.f), v) << N(n.getAttribute(String(u"f")));
    }
    n.setAttributeFloat(String(u"f"), 0.0004f);
    // The digits are those the float needs, not the longer expansion of its value as a double.
    EXPECT_EQ(N(n.getAttribute(String(u"f"))), "0.0004");
    n.setAttributeInt(String(u"i"), -123);
    EXPECT_EQ(N(n.getAttribute(String(u"i"))), "-123");
}

TEST(ConfigNode, StrictNumbersTakeTheWholeTextOrNothing) {
    ConfigNode n(String(u"N"));
    struct Case {
        const char16_t* text;
        // One text may suit one type and not another, so the expected outcome is given for each of
        // the three overloads.
        ConfigNumber asDouble, asFloat, asInt;
        double value;  // when read
    };
    constexpr ConfigNumber R = ConfigNumber::kRead, M = ConfigNumber::kMalformed;
    // Some rows sit at the edge of a type. 1e39 fits a double but is beyond a float's range, and
    // 1e400 is beyond both. 2147483648 is one more than the largest int32_t, so the int refuses
    // it, while -2147483648 is the smallest and is read. Unlike the lenient readers, these take no
    // hexadecimal and no trailing letters.
    const Case cases[] = {
        {u"12", R, R, R, 12},          {u" -7 ", R, R, R, -7},        {u"+3", R, R, R, 3},
        {u"1.5", R, R, M, 1.5},        {u"-2e3", R, R, M, -2000},     {u".25", R, R, M, 0.25},
        {u"12abc", M, M, M, 0},        {u"300,5", M, M, M, 0},        {u"abc", M, M, M, 0},
        {u"", M, M, M, 0},             {u"  ", M, M, M, 0},           {u"nan", M, M, M, 0},
        {u"inf", M, M, M, 0},          {u"-infinity", M, M, M, 0},    {u"+-1", M, M, M, 0},
        {u"++1", M, M, M, 0},          {u"1 2", M, M, M, 0},          {u"0x10", M, M, M, 0},
        {u"1e39", R, M, M, 1e39},      {u"1e400", M, M, M, 0},        {u"2147483648", R, R, M, 2147483648.0},
        {u"-2147483648", R, R, R, -2147483648.0}, {u"\u0661", M, M, M, 0},  // an Arabic-Indic one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(N(String(c.text)));
        n.attributes[String(u"v")] = String(c.text);
        // No row has the value -1, so finding it afterwards proves the reader left its output
        // alone.
        double d = -1;
        float f = -1;
        int32_t i = -1;
        EXPECT_EQ(n.readNumber(String(u"v"), d), c.asDouble);
        EXPECT_EQ(n.readNumber(String(u"v"), f), c.asFloat);
        EXPECT_EQ(n.readNumber(String(u"v"), i), c.asInt);
        EXPECT_EQ(d, c.asDouble == R ? c.value : -1.0) << "untouched unless read";
        EXPECT_EQ(f, c.asFloat == R ? float(c.value) : -1.0f);
        EXPECT_EQ(i, c.asInt == R ? int32_t(c.value) : -1);
    }
    double d = 5;
    // A missing attribute is told apart from a malformed one, and it too leaves the output
    // untouched.
    EXPECT_EQ(n.readNumber(String(u"none"), d), ConfigNumber::kMissing);
    EXPECT_EQ(d, 5.0);
}

TEST(ConfigNode, Vector3Attributes) {
    ConfigNode n(String(u"N"));
    struct Case {
        const char16_t* text;
        bool ok;
        float x, y, z;
    };
    // A trailing semicolon and blanks before a number are allowed, a blank before a semicolon is
    // not. A text that fails gives 0 in all three components, even when, as in 1;2, the first ones
    // could be read.
    const Case cases[] = {
        {u"1;2;3", true, 1, 2, 3},       {u"1;2;3;", true, 1, 2, 3}, {u" 1.5; -2;3e1", true, 1.5f, -2, 30},
        {u"1;2", false, 0, 0, 0},        {u"1 ;2;3", false, 0, 0, 0}, {u"a;b;c", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(N(String(c.text)));
        n.attributes[String(u"v")] = String(c.text);
        Vec v;
        EXPECT_EQ(n.getAttributeVec3(String(u"v"), v), c.ok);
        EXPECT_EQ(v.x, c.x);
        EXPECT_EQ(v.y, c.y);
        EXPECT_EQ(v.z, c.z);
        Vec w;
        const Vec fallback{7, 8, 9};
        // Returns false when the fallback is used, so a caller can still tell that the attribute
        // was not read; x is then 7.
        EXPECT_EQ(n.getAttributeVec3Or(String(u"v"), w, fallback), c.ok);
        EXPECT_EQ(w.x, c.ok ? c.x : 7.f);
    }
    // A missing attribute acts like a malformed one: false, and x overwritten with 0.
    Vec v;
    EXPECT_FALSE(n.getAttributeVec3(String(u"none"), v));
    EXPECT_EQ(v.x, 0.f);
}

TEST(ConfigKey, TextRoundTrip) {
    ConfigKey key(String(u"ROOT"));
    key.root = SampleTree();
    WString text;
    ASSERT_TRUE(key.writeText(text));
    // Attributes in hash order, one element per line, no indentation.
    EXPECT_EQ(text.rfind(u"<ROOT ", 0), 0u);
    // Lines end in CR LF, the last one included.
    EXPECT_NE(text.find(u"\r\n</ROOT>\r\n"), WString::npos);

    TempDir dir;
    const String path = dir.File("tree.xml");
    // The flag picks the form, false for text and true for binary. Loading takes no such flag: the
    // key finds out from the bytes and says so in its binary member.
    ASSERT_TRUE(key.save(path, false));
    DiskFile file;
    ASSERT_TRUE(file.Open(path, kFileRead));
    ConfigKey back(String(u"ROOT"));
    ASSERT_TRUE(back.loadFrom(file));
    EXPECT_FALSE(back.binary);
    EXPECT_EQ(Dump(back.root), Dump(key.root));
    EXPECT_EQ(back.root.getAttributeFloat(String(u"scale"), 0), 0.0004f);
}

// A key reads an element's attributes as the document does, in StringMap's
// order, whatever the file does.
// Texts beyond what a load keeps in one block or knows by name: a value
// longer than a text block, more distinct names than the load remembers.
std::string LargeKey() {
    // Mixes plain letters, a raw two-byte character and both kinds of reference, so that decoding
    // has work to do along the whole value and not just at its start.
    std::string value;
    while (value.size() < 700000) value += "plain \xC3\xA9 &amp; &#x4e2d; ";
    std::string out = "<R long=\"" + value + "\"";
    for (int i = 0; i < 3000; ++i) out += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
    out += ">";
    // Names run from E0 to E699 and then start again: 3000 elements make four full rounds and 200
    // more, so later elements carry names seen long before.
    for (int i = 0; i < 3000; ++i) out += "<E" + std::to_string(i % 700) + " k=\"" + std::to_string(i) + "\">t</E" + std::to_string(i % 700) + ">";
    return out + "</R>";
}

// Elements of one name whose attributes repeat, change order, shrink, grow
// or are written another way, and sets too long to remember.
std::string RepeatedAttributes() {
    // U keeps changing between the order b, a, c and other orders or sets, and goes back to it, so
    // anything remembered from the last U must be checked before it is reused. The reference &#97;
    // is the letter a: the same set, spelt differently.
    std::string out =
        "<R><U b=\"1\" a=\"2\" c=\"3\"/><U b=\"4\" a=\"5\" c=\"6\"/><U a=\"7\" b=\"8\" c=\"9\"/>"
        "<U b=\"x\" a=\"y\"/><U b=\"p\" a=\"q\" c=\"r\"/><U b=\"s\" a=\"t\" c=\"u\"/><U b=\"1\" a=\"2\" c=\"3\"/>"
        "<U b=\"1\" &#97;=\"2\" c=\"3\"/><U b=\"1\" a=\"2\" c=\"3\" d=\"4\"/><U b=\"1\" a=\"2\" c=\"3\"/>"
        "<V b=\"1\" a=\"2\" c=\"3\"><U c=\"0\" b=\"1\" a=\"2\"/></V>";
    for (int e = 0; e < 3; ++e) {
        out += "<W";
        // 7 and 40 share no factor, so the 40 steps hit n0 to n39 once each and no name is given
        // twice, which a load would refuse. Adding e shifts the order: n0, n7, n14 in the first W,
        // then n1, n8, n15.
        for (int i = 0; i < 40; ++i) out += " n" + std::to_string((i * 7 + e) % 40) + "=\"" + std::to_string(e) + "\"";
        out += "/>";
    }
    return out + "</R>";
}

TEST(ConfigKey, AttributesAreReadAsTheDocumentReadsThem) {
    // Holds both odd and damaged markup. The expected result is not written down: whatever
    // XmlDocument makes of a text is what the key must make of it.
    const std::string cases[] = {
        "<R b=\"2\" a=\"1\" c='3' d=\"again\"/>",
        "<R><C b=\">\" d=\"&lt;&#65;\">x</C><C/></R>",  // a quoted '>' ends the tag early
        "<R a = \"1\"\tb=\"2\" \"stray\" c=\"3\"><E f=\"&amp;\"/></R>",
        "<R k=\"\" &amp;n=\"v\"/>",
        "<R><=a x=\"1\"/><E\"q\" y=\"2\"/></R>",
        "<R &#97;=\"1\" b=\"3\" &#99;=\"4\"/>",  // names written with references
        LargeKey(),
        RepeatedAttributes(),
    };
    for (const std::string& text : cases) {
        // Cut short because LargeKey alone runs to more than 700000 bytes.
        SCOPED_TRACE(text.substr(0, 200));
        ConfigKey key(String(u"R"));
        ASSERT_TRUE(LoadText(key, text));
        XmlDocument doc;
        ASSERT_TRUE(doc.loadFromBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
        // Every element of the document, in order, against the tree.
        std::vector<const ConfigNode*> nodes{&key.root};
        // Walks the tree level by level, using the list as its own queue. It goes by index because
        // push_back may move the list's storage; the nodes pointed to do not move, as the tree
        // itself is not changed.
        for (size_t i = 0; i < nodes.size(); ++i)
            for (const ConfigNode& c : nodes[i]->children) nodes.push_back(&c);
        std::vector<int32_t> elements{doc.rootElement()};
        // The same walk over the document, where an index of 0 ends a list of siblings. Both walks
        // take children in order, so equal positions mean the same element.
        for (size_t i = 0; i < elements.size(); ++i)
            for (int32_t c = doc.firstChildOf(elements[i]); c; c = doc.nextSiblingOf(c)) elements.push_back(c);
        // Must hold before the loop below, which indexes both lists with one counter.
        ASSERT_EQ(nodes.size(), elements.size());
        for (size_t i = 0; i < nodes.size(); ++i) {
            EXPECT_EQ(nodes[i]->name, doc.tagName(elements[i]));
            // Data is compared for leaves alone, since a key drops text that stands beside
            // children.
            if (nodes[i]->children.empty()) {
                EXPECT_EQ(nodes[i]->data, doc.elementText(elements[i]));
            }
            StringMap want;
            doc.readAttributes(elements[i], want);
            using Pairs = std::vector<std::pair<String, String>>;
            const Pairs got(nodes[i]->attributes.begin(), nodes[i]->attributes.end());
            // Compared as lists of pairs, so the order has to match as well as the content.
            EXPECT_EQ(got, Pairs(want.begin(), want.end()));
        }
    }
}

// A tag that gives one attribute twice is no well-formed XML: every key,
// strict or not, UTF-8 or UTF-16, refuses it, naming the attribute, the tag
// and its line, and the log names the file. Whatever way the name is
// written, wherever the tag is, and after tags of the same names whose
// order the load remembers.
TEST(ConfigKey, AnAttributeGivenTwiceInATagIsRefused) {
    std::string many = "<W";
    for (int i = 0; i < 40; ++i) many += " n" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
    // The forty names n0 to n39 with n7 once more at the end, too many for the load to rely on
    // what it remembers.
    const std::string manyTwice = many + " n7=\"x\"/>";
    many += "/>";
    struct Row {
        const char* what;
        std::string text;
        const char16_t* name;
        int line;
    } rows[] = {
        {"in the root", "<R a=\"1\" a=\"2\"/>", u"a", 1},
        {"with one value", "<R>\n<U a='1' a=\"1\"/></R>", u"a", 2},
        {"written two ways", "<R>\n<U a=\"1\" &#97;=\"2\"/></R>", u"a", 2},
        {"both with references", "<R>\n\n<U &#97;=\"1\" &#x61;=\"2\"/></R>", u"a", 3},
        {"after tags of the same names", "<R><U b=\"1\" a=\"2\"/><U b=\"1\" a=\"2\"/>\n<U b=\"1\" b=\"2\"/></R>",
         u"b", 2},
        {"last of three", "<R><U b=\"1\" a=\"2\" c=\"3\"/>\n<U b=\"1\" a=\"2\" c=\"3\" a=\"4\"/></R>", u"a", 2},
        {"beyond what the load remembers", "<R>" + many + "\n" + many + "\n" + manyTwice + "</R>", u"n7", 3},
        {"deep inside", "<R><A><B><C x=\"1\">\n<D y=\"1\" z=\"2\" y=\"3\"/></C></B></A></R>", u"y", 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::u16string wide = Utf8ToWide(row.text);
        // Each row runs four times, as UTF-8 and as UTF-16, strict and not, because the refusal
        // must not depend on either.
        for (const bool utf16 : {false, true})
            for (const bool strict : {false, true}) {
                ConfigKey key(String(u"R"));
                key.strict = strict;
                // Marks the old tree; a load that fails must leave it as it was.
                key.root.data = String(u"kept");
                // Taken before the load, so that the lines read afterwards start where the log
                // ended and the message of an earlier run cannot pass for this one.
                const testsupport::LogMarks marks = testsupport::MarkLogs(".");
                // The size counts 16-bit units, hence the doubling to bytes. This text has no
                // byte-order mark, so the load has to tell UTF-16 from the bytes themselves.
                const bool loaded =
                    utf16 ? key.loadFromBytes(reinterpret_cast<const uint8_t*>(wide.data()), wide.size() * 2,
                                              String(u"twice.xml"))
                          : LoadText(key, row.text);
                EXPECT_FALSE(loaded);
                EXPECT_EQ(Dump(key.root), "[R|kept]");
                const std::u16string quoted = u"\"" + std::u16string(row.name) + u"\" is given twice";
                EXPECT_NE(key.error.find(quoted), std::u16string::npos) << WideToUtf8(key.error);
                EXPECT_NE(key.error.find(u"at line " + Utf8ToWide(std::to_string(row.line))), std::u16string::npos)
                    << WideToUtf8(key.error);
                const std::vector<std::string> logged = testsupport::ReadLogLines("marvolen.log", marks.at("marvolen.log"));
                const std::string file = utf16 ? "\"twice.xml\"" : "\"mem.xml\"";
                // The file's name and the reason must stand in the same log line; two separate
                // lines would not satisfy this.
                EXPECT_TRUE(std::any_of(logged.begin(), logged.end(), [&](const std::string& l) {
                    return l.find(file) != std::string::npos && l.find("given twice") != std::string::npos;
                })) << file;
            }
    }
}

// A loaded tree keeps its text itself: it reads the same after the file's
// bytes are gone, after its nodes move as their parent grows, after other
// nodes are edited, and when it is moved or copied and the key reloaded.
TEST(ConfigKey, LoadedTextOutlivesItsBytesMovesAndEdits) {
    std::vector<uint8_t> bytes(kUnits, kUnits + strlen(kUnits));
    ConfigKey key(String(u"UNITS"));
    ASSERT_TRUE(key.loadFromBytes(bytes.data(), bytes.size(), String(u"mem.xml")));
    // Overwritten first and then released, so that a tree still pointing into the buffer would
    // show x characters or touch freed memory.
    std::fill(bytes.begin(), bytes.end(), uint8_t('x'));
    bytes = std::vector<uint8_t>();

    const AttributeMap& truck = key.root.children[1].attributes;
    // A view into the truck's text, not a copy. It must stay valid through the edit of its sibling
    // and the growth of the list.
    const std::u16string_view side = truck.valueAt(truck.indexOf(String(u"side")));
    key.root.children[0].setAttributeInt(String(u"speed"), 3);
    // Enough additions to make the list move its nodes. The reference truck may not be used after
    // this; the view side still is, as the characters are not stored in the node.
    for (int i = 0; i < 100; ++i) key.root.addChild(ConfigNode(String(u"MORE")));
    EXPECT_EQ(side, u"ger");

    const std::string loaded =
        "[UNITS version=2[UNIT speed=3 id=tank pos=1;2;3][UNIT id=truck side=ger[PART name=wheel|four]]"
        "[GROUP[UNIT id=deep]]]";
    // Cuts the added nodes off again, which leaves the three loaded children.
    key.root.children.resize(3);
    ConfigKey moved = std::move(key);
    ConfigNode copy = moved.root;
    // Reloading replaces the tree the copy was made from, so the copy must hold on to the shared
    // text itself.
    ASSERT_TRUE(LoadText(moved, "<UNITS version=\"9\"/>"));
    EXPECT_EQ(Dump(moved.root), "[UNITS version=9]");
    EXPECT_EQ(Dump(copy), loaded);
    ConfigNode movedAgain = std::move(copy);
    EXPECT_EQ(Dump(movedAgain), loaded);
}

// Edits of a loaded tree's node lists, each on a fresh load: the tree reads
// as expected, writes and reloads the same, and reads the same in a copy
// and in nodes moved out of it once the key is gone.
TEST(ConfigKey, NodeListEditsOfALoadedTree) {
    const std::string kTank = "[UNIT speed=12.5 id=tank pos=1;2;3]";
    const std::string kTruck = "[UNIT id=truck side=ger[PART name=wheel|four]]";
    const std::string kGroup = "[GROUP[UNIT id=deep]]";
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas below cannot capture; what they need has to
        // come through root.
        void (*edit)(ConfigNode& root);
        std::string want;  // the root's children
    };
    const Case cases[] = {
        {"nothing", [](ConfigNode&) {}, kTank + kTruck + kGroup},
        {"erase the middle child", [](ConfigNode& r) { r.children.erase(r.children.begin() + 1); }, kTank + kGroup},
        {"erase all but the first",
         [](ConfigNode& r) { r.children.erase(r.children.begin() + 1, r.children.end()); }, kTank},
        {"insert before the first",
         [](ConfigNode& r) { r.children.insert(r.children.begin(), ConfigNode(String(u"NEW"))); },
         "[NEW]" + kTank + kTruck + kGroup},
        {"copy a child into its own list", [](ConfigNode& r) { r.children.push_back(r.children[1]); },
         kTank + kTruck + kGroup + kTruck},
        {"move a grandchild up",
         [](ConfigNode& r) {
             // Moved out into a local first, because clearing the list destroys the node it came
             // from. The added node then lands behind GROUP, at the top level.
             ConfigNode deep = std::move(r.children[2].children[0]);
             r.children[2].children.clear();
             r.addChild(std::move(deep));
         },
         kTank + kTruck + "[GROUP][UNIT id=deep]"},
        {"add below a loaded leaf",
         [](ConfigNode& r) {
             // A loaded node that had no children and got its attributes from the file must take
             // new ones of both kinds.
             r.children[2].children[0].addChild(ConfigNode(String(u"BOLT")));
             r.children[2].children[0].setAttributeInt(String(u"n"), 4);
         },
         kTank + kTruck + "[GROUP[UNIT id=deep n=4[BOLT]]]"},
        {"replace the list by a copy of one below",
         [](ConfigNode& r) { r.children = r.children[2].children; }, "[UNIT id=deep]"},
        {"replace the list by one moved from below",
         [](ConfigNode& r) { r.children = std::move(r.children[1].children); }, "[PART name=wheel|four]"},
        {"clear and add",
         [](ConfigNode& r) {
             r.children.clear();
             r.addChild(ConfigNode(String(u"ONLY")));
         },
         "[ONLY]"},
        {"grow a nested list", [](ConfigNode& r) { r.children[2].children.resize(2); }, kTank + kTruck + "[GROUP[UNIT id=deep][]]"},
        {"path created below loaded nodes",
         [](ConfigNode& r) { ASSERT_TRUE(r.selectOrCreate(String(u"UNITS/GROUP/UNIT/WAY"))); },
         kTank + kTruck + "[GROUP[UNIT id=deep[WAY]]]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string want = "[UNITS version=2" + c.want + "]";
        // Both live outside the inner block and are compared after the key, the moved key and
        // their trees have been destroyed.
        ConfigNode copy, shell(String(u"UNITS"));
        {
            ConfigKey key(String(u"UNITS"));
            ASSERT_TRUE(LoadText(key, kUnits));
            c.edit(key.root);
            EXPECT_EQ(Dump(key.root), want);
            // A node without a name, shown as [], cannot be written as text. The case that grows a
            // list by resize makes one, so it skips the reload.
            if (c.want.find("[]") == std::string::npos) {
                WString text;
                ASSERT_TRUE(key.writeText(text));
                ConfigKey reloaded(String(u"UNITS"));
                const std::u16string_view units(text);
                // FF FE is the UTF-16 byte-order mark for low byte first, and the loop splits each
                // unit in that order.
                std::vector<uint8_t> bytes{0xFF, 0xFE};
                for (char16_t u : units) {
                    bytes.push_back(uint8_t(u & 0xFF));
                    bytes.push_back(uint8_t(u >> 8));
                }
                ASSERT_TRUE(reloaded.loadFromBytes(bytes.data(), bytes.size(), String(u"mem.xml")));
                EXPECT_EQ(Dump(reloaded.root), want);
            }
            copy = key.root;
            ConfigKey moved = std::move(key);
            EXPECT_EQ(Dump(moved.root), want);
            shell.attributes = moved.root.attributes;
            // Takes the children out one by one, so each moved node has to keep the loaded text
            // alive without its old root.
            for (ConfigNode& child : moved.root.children) shell.addChild(std::move(child));
        }
        EXPECT_EQ(Dump(copy), want);
        EXPECT_EQ(Dump(shell), want);
    }
}

// A key file in UTF-8 and the same text in UTF-16 make the same tree.
TEST(ConfigKey, Utf8AndUtf16FilesMakeOneTree) {
    // Puts characters beyond ASCII in names, values and text, adds references, and has one byte,
    // FF, that is not valid UTF-8 anywhere.
    const std::string text =
        "<UNITS v=\"\xC3\xA9\" n=\"&amp;&#x4e2d;\">\n"
        "  <UNIT id=\"b\" \xC3\xA9t\xC3\xA9=\"\xE4\xB8\xAD\"><W name=\"g\">t\xC3\xA9xt &lt;</W><P/></UNIT>\n"
        "  <UNIT hp=\"\xFF\" id=\"c\"/>\n"
        "</UNITS>";
    ConfigKey fromUtf8(String(u"UNITS"));
    ASSERT_TRUE(LoadText(fromUtf8, text));
    // The UTF-16 file is made from the decoded text, so the stray byte has already become a
    // replacement character there; the UTF-8 load must arrive at the same one.
    const WString wide = XmlDocument::decodeBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    std::vector<uint8_t> bytes{0xFF, 0xFE};
    for (char16_t c : wide) {
        bytes.push_back(uint8_t(c & 0xFF));
        bytes.push_back(uint8_t(c >> 8));
    }
    ConfigKey fromUtf16(String(u"UNITS"));
    ASSERT_TRUE(fromUtf16.loadFromBytes(bytes.data(), bytes.size(), String(u"mem.xml")));
    EXPECT_EQ(Dump(fromUtf8.root), Dump(fromUtf16.root));
    // Checked against a literal too, since two loads could agree on a wrong result. The bytes EF
    // BF BD are U+FFFD, which stands in place of the stray byte.
    EXPECT_EQ(Dump(fromUtf8.root),
              "[UNITS v=\xC3\xA9 n=&\xE4\xB8\xAD[UNIT id=b \xC3\xA9t\xC3\xA9=\xE4\xB8\xAD[W name=g|t\xC3\xA9xt <][P]]"
              "[UNIT id=c hp=\xEF\xBF\xBD]]");
}

// Attributes read from text are views into the tree's shared text: copies
// of nodes outlive the key, and changing one node leaves the others alone.
TEST(ConfigKey, LoadedAttributesOutliveTheKeyAndChangeAlone) {
    ConfigNode copy;
    {
        ConfigKey key(String(u"UNITS"));
        ASSERT_TRUE(LoadText(key, kUnits));
        // Copied before the tank is edited; it must keep speed 12.5 while the original goes to 99.
        copy = key.root.children[0];
        ConfigNode& tank = key.root.children[0];
        tank.attributes[String(u"speed")] = String(u"99");
        tank.setAttributeInt(String(u"new"), 7);
        EXPECT_EQ(tank.getAttribute(String(u"speed")), String(u"99"));
        EXPECT_EQ(tank.getAttributeInt(String(u"new"), 0), 7);
        // The three loaded attributes and new; setting speed replaced its value and added nothing.
        EXPECT_EQ(tank.attributes.size(), 4u);
        EXPECT_EQ(key.root.children[1].getAttribute(String(u"side")), String(u"ger"));
    }
    EXPECT_EQ(Dump(copy), "[UNIT speed=12.5 id=tank pos=1;2;3]");
    EXPECT_EQ(copy.getAttributeFloat(String(u"speed"), 0), 12.5f);
    EXPECT_TRUE(copy.attributes.count(String(u"pos")));
    EXPECT_EQ(copy.attributes.find(String(u"id"))->second, String(u"tank"));
    EXPECT_EQ(copy.attributes.erase(String(u"id")), 1u);
    // The second erase finds nothing and says so with 0; it is no error.
    EXPECT_EQ(copy.attributes.erase(String(u"id")), 0u);
    EXPECT_EQ(Dump(copy), "[UNIT speed=12.5 pos=1;2;3]");
    EXPECT_TRUE(copy.attributes == (AttributeMap{{String(u"speed"), String(u"12.5")}, {String(u"pos"), String(u"1;2;3")}}));
}

TEST(ConfigNode, AttributeMapKeepsHashOrder) {
    AttributeMap m;
    const char16_t* names[] = {u"zeta", u"alpha", u"mid", u"b", u"version"};
    for (const char16_t* n : names) m[String(n)] = String(n);
    // emplace leaves an existing name alone and returns false, so mid keeps its first value.
    EXPECT_FALSE(m.emplace(String(u"mid"), String(u"other")).second);
    EXPECT_EQ(m.find(String(u"mid"))->second, String(u"mid"));
    EXPECT_EQ(m.count(String(u"none")), 0u);
    EXPECT_EQ(m.erase(String(u"b")), 1u);
    EXPECT_EQ(m.size(), 4u);
    // Gets the same insertions and the same erase, to serve as the measure for the order; equal
    // content in another order would fail.
    StringMap want;
    for (const char16_t* n : names) want[String(n)] = String(n);
    want.erase(String(u"b"));
    EXPECT_TRUE(std::equal(m.begin(), m.end(), want.begin(), want.end(), [](const auto& a, const auto& b) {
        return a.first == b.first && a.second == b.second;
    }));

    // Pairs in any order; of one name, the last.
    std::vector<AttributeMap::value_type> pairs{{String(u"x"), String(u"1")}, {String(u"a"), String(u"2")},
                                                {String(u"x"), String(u"3")}};
    // Here the later of two equal names wins, so x becomes 3, the opposite of what emplace does.
    m.assign(std::move(pairs));
    EXPECT_EQ(m.size(), 2u);
    EXPECT_EQ(m.find(String(u"x"))->second, String(u"3"));
    EXPECT_TRUE(m == (AttributeMap{{String(u"a"), String(u"2")}, {String(u"x"), String(u"3")}}));
}

TEST(ConfigKey, DataBesideChildrenIsNotReadBackFromText) {
    ConfigKey key(String(u"R"));
    key.root.data = String(u"lost");
    key.root.addChild(ConfigNode(String(u"C")));
    WString text;
    // Writing succeeds although the text form loses this data; the binary form keeps it, as
    // BinaryRoundTrip shows.
    ASSERT_TRUE(key.writeText(text));
    ConfigKey back(String(u"R"));
    const std::string utf8 = String(text).ToUtf8();
    ASSERT_TRUE(LoadText(back, utf8));
    EXPECT_EQ(Dump(back.root), "[R[C]]");
}

TEST(ConfigKey, TextLoadFailures) {
    ConfigKey key(String(u"ROOT"));
    key.root.data = String(u"kept");
    EXPECT_FALSE(LoadText(key, "<OTHER/>"));
    // A root of another name fails without an error text, unlike malformed XML, which gives one.
    // Callers cannot take an empty error for success.
    EXPECT_EQ(key.error, u"");
    EXPECT_FALSE(LoadText(key, "<ROOT><A></ROOT>"));
    EXPECT_EQ(N(key.getError()), "End tag does not correspond to A");
    // Neither failed load touched the tree, though the second text began with the right root.
    EXPECT_EQ(Dump(key.root), "[ROOT|kept]");
    EXPECT_FALSE(key.load(String()));
    EXPECT_FALSE(key.load(String(u"no/such/file.xml")));
}

TEST(ConfigKey, BinaryRoundTrip) {
    ConfigKey key(String(u"ROOT"));
    key.root = SampleTree();
    // Child 1 is B, which has children of its own, so this is data the text form would drop.
    key.root.children[1].data = String(u"data beside children survives");
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(key.writeBinary(bytes));
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "CFGB");

    // Named differently on purpose: a binary load takes the root's name from the file, where a
    // text load would refuse the mismatch.
    ConfigKey back(String(u"OTHER"));
    ASSERT_TRUE(back.loadFromBytes(bytes.data(), bytes.size(), String(u"b")));
    EXPECT_TRUE(back.binary);
    EXPECT_EQ(Dump(back.root), Dump(key.root));
    // The root has three children and the last one, index 2, is current after the load.
    EXPECT_EQ(back.root.currentIndex, 2);

    TempDir dir;
    ASSERT_TRUE(key.save(dir.File("tree.bin"), true));
    MemFile mem;
    ASSERT_TRUE(mem.Open(String(u"m"), 0));
    // No seek follows the write, so loadFrom is given the file just as the write left it and must
    // still read all of it.
    mem.Write(bytes.data(), uint32_t(bytes.size()));
    ConfigKey fromMem(String(u"ROOT"));
    ASSERT_TRUE(fromMem.loadFrom(mem));
    DiskFile disk;
    ASSERT_TRUE(disk.Open(dir.File("tree.bin"), kFileRead));
    ConfigKey fromDisk(String(u"ROOT"));
    ASSERT_TRUE(fromDisk.loadFrom(disk));
    EXPECT_EQ(Dump(fromDisk.root), Dump(key.root));
}

TEST(ConfigKey, CorruptBinaryIsRefused) {
    ConfigKey key(String(u"ROOT"));
    key.root = SampleTree();
    std::vector<uint8_t> good;
    ASSERT_TRUE(key.writeBinary(good));

    // Overwrites four bytes, low byte first as the format stores numbers; at + 3 must lie inside
    // the buffer.
    auto put32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    // What a refusal means here: the load returns false, the old tree stays, and the error speaks
    // of corruption, which shows the bytes were taken as binary and not tried as XML.
    auto refused = [&](const std::vector<uint8_t>& bytes, const char* what) {
        ConfigKey k(String(u"ROOT"));
        k.root.data = String(u"old");
        EXPECT_FALSE(k.loadFromBytes(bytes.data(), bytes.size(), String(u"b"))) << what;
        EXPECT_EQ(Dump(k.root), "[ROOT|old]") << what;
        EXPECT_NE(N(k.getError()).find("Corrupt"), std::string::npos) << what;
    };

    // Every truncation.
    for (size_t n = 4; n < good.size(); ++n) {
        std::vector<uint8_t> cut(good.begin(), good.begin() + long(n));
        refused(cut, ("truncated at " + std::to_string(n)).c_str());
    }
    std::vector<uint8_t> b = good;
    b.push_back(0);
    refused(b, "trailing byte");
    b = good;
    // Offset 4 holds the number of strings. A count this large must be refused by comparing it
    // with the bytes there are, not by trying to reserve room for it.
    put32(b, 4, 0x7FFFFFFF);
    refused(b, "huge string count");
    b = good;
    put32(b, 4, 0xFFFFFFFF);
    refused(b, "negative string count");
    b = good;
    // Offset 8 holds the length of the first string, counted in 16-bit units.
    put32(b, 8, 0x40000000);
    refused(b, "huge string length");

    // Hand-made files: one string "R", then a root record.
    auto file = [&](uint32_t nameHash, int32_t attrs, int32_t kids, std::vector<uint8_t> tail) {
        // The mark, a count of 1, a length of 1 and the unit R make 14 bytes. The root record
        // follows: name hash, data hash, attribute count, the attributes themselves, child count.
        // The tail supplies the attributes, eight bytes for each.
        std::vector<uint8_t> f = {'C', 'F', 'G', 'B', 1, 0, 0, 0, 1, 0, 0, 0, 'R', 0};
        auto u32 = [&](uint32_t v) {
            for (int i = 0; i < 4; ++i) f.push_back(uint8_t(v >> (8 * i)));
        };
        u32(nameHash);
        u32(0);  // empty data
        u32(uint32_t(attrs));
        f.insert(f.end(), tail.begin(), tail.end());
        u32(uint32_t(kids));
        return f;
    };
    const uint32_t r = String(u"R").GetHash();
    {
        // The unaltered file has to load. This proves the layout above, so the refusals below come
        // from the one field each of them changes.
        ConfigKey k(String(u"R"));
        const auto ok = file(r, 0, 0, {});
        EXPECT_TRUE(k.loadFromBytes(ok.data(), ok.size(), String(u"b")));
        EXPECT_EQ(Dump(k.root), "[R]");
    }
    // Nodes refer to their names by hash, and r + 1 belongs to no string in the table.
    refused(file(r + 1, 0, 0, {}), "unknown node hash");
    refused(file(r, -1, 0, {}), "negative attribute count");
    // Claims 1000 attributes where just the four bytes of the child count remain.
    refused(file(r, 1000, 0, {}), "attribute count past the end");
    refused(file(r, 0, 1000000, {}), "child count past the end");
    refused(file(r, 0, -2, {}), "negative child count");
    // One attribute whose name hash, written low byte first, is not in the table; the four zero
    // bytes after it are the value's hash.
    refused(file(r, 1, 0, {uint8_t(r + 1), uint8_t((r + 1) >> 8), uint8_t((r + 1) >> 16), uint8_t((r + 1) >> 24), 0, 0, 0, 0}),
            "unknown attribute hash");
    // Two table strings out of hash order.
    {
        ConfigKey two(String(u"R"));
        two.root.name = String(u"R");
        two.root.addChild(ConfigNode(String(u"S")));
        std::vector<uint8_t> t;
        ASSERT_TRUE(two.writeBinary(t));
        // Swap the two one-unit strings of the table.
        std::swap(t[12], t[18]);
        refused(t, "table out of order");
    }
    // Nested deeper than any reader accepts, each level a single child.
    {
        std::vector<uint8_t> deep = {'C', 'F', 'G', 'B', 1, 0, 0, 0, 1, 0, 0, 0, 'R', 0};
        const int levels = 100000;
        // Each level is a 16-byte record: the name hash, eight zero bytes for no data and no
        // attributes, and a child count of 1, or 0 at the last. A reader that called itself for
        // each level without a limit could run out of stack on 100000 of them.
        for (int i = 0; i < levels; ++i) {
            for (int k = 0; k < 4; ++k) deep.push_back(uint8_t(r >> (8 * k)));
            for (int k = 0; k < 8; ++k) deep.push_back(0);
            deep.push_back(i + 1 < levels ? 1 : 0);
            deep.push_back(0);
            deep.push_back(0);
            deep.push_back(0);
        }
        refused(deep, "deep nesting");
    }
}

TEST(ConfigKey, SaveRefusesTreesItCannotWriteFaithfully) {
    ConfigKey key(String(u"R"));
    // A node without a name has no tag that could be written for it.
    key.root.addChild(ConfigNode(String()));
    WString text;
    EXPECT_FALSE(key.writeText(text));
    TempDir dir;
    EXPECT_FALSE(key.save(dir.File("x.xml"), false));
    // The refusal must come before a file appears under the final name.
    EXPECT_FALSE(fs::exists(dir.Native("x.xml")));
    EXPECT_FALSE(key.save(String(), true));

    ConfigKey deep(String(u"R"));
    ConfigNode* n = &deep.root;
    // The root is one level already, so this loop makes the tree one level deeper than kMaxDepth.
    for (int i = 0; i < XmlDocument::kMaxDepth; ++i) {
        n->addChild(ConfigNode(String(u"N")));
        // Stays valid in the next round, which adds to this node's own list and not to the list
        // that holds it.
        n = &n->children.back();
    }
    std::vector<uint8_t> bytes;
    // Both writers refuse the depth, so a key cannot produce a file that would then be refused on
    // loading.
    EXPECT_FALSE(deep.writeBinary(bytes));
    EXPECT_FALSE(deep.writeText(text));
}

TEST(ConfigKey, FailedSaveLeavesTheOldFileWhole) {
    TempDir dir;
    { std::ofstream(dir.Native("k.xml"), std::ios::binary) << "old"; }
    ConfigKey key(String(u"R"));
    // 5000 characters take at least 5000 bytes as text and two bytes each in binary, so both saves
    // run over the limit of 4096.
    key.root.attributes[String(u"big")] = String(WString(5000, u'x'));
    {
        // The disk fills up under the save.
        ScopedFileSizeLimit limit(4096);
        // Without the limit in force the saves would succeed and the test would prove nothing. The
        // block ends before the last save, which needs the limit lifted.
        ASSERT_TRUE(limit.ok());
        EXPECT_FALSE(key.save(dir.File("k.xml"), false));
        EXPECT_FALSE(key.save(dir.File("k.xml"), true));
    }
    std::ifstream in(dir.Native("k.xml"), std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "old");
    // A single entry, the old file, is left in the directory.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);  // no temporary left
    key.root.attributes.clear();
    EXPECT_TRUE(key.save(dir.File("k.xml"), true));
    // 4 for the mark, 4 for the string count, 6 for the string R (a 4-byte length and one 2-byte
    // unit) and 16 for the root record: 30 bytes. The attribute big is gone, so R is the one
    // string left.
    EXPECT_EQ(fs::file_size(dir.Native("k.xml")), 4u + 4u + 6u + 16u);
}

// The level's files are elements and attributes alone: a strict key refuses
// any text outside the tags (a damaged tag reads as such text) and says
// where, while white space, comments, declarations and a byte-order mark
// pass; a key that is not strict takes them all as before.
TEST(ConfigKey, StrictKeysRefuseTextOutsideTheTags) {
    struct Row {
        const char* what;
        std::string text;
        bool strictTakes;
    } rows[] = {
        {"elements alone", "<A>\r\n\t<B x=\"1\"/>\n\t<B x=\"2\"></B>\n</A>\n", true},
        {"comments and declarations", "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- c --><A><!-- d --><B/></A>", true},
        {"a damaged tag between elements", "<A>\n\t<B/>\n\t=B x=\"1\"/>\n\t<B/>\n</A>", false},
        {"a damaged last tag", "<A>\n\t<B/>\n\t=B/>\n</A>", false},
        {"the text of a leaf", "<A><B>text</B></A>", false},
        {"text before the first child", "<A>x<B/></A>", false},
        {"text after the root", "<A/>trailing", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const auto* bytes = reinterpret_cast<const uint8_t*>(row.text.data());
        // The same bytes must load here in every row, which shows that the refusal comes from the
        // strict flag and not from broken XML.
        ConfigKey loose(String(u"A"));
        EXPECT_TRUE(loose.loadFromBytes(bytes, row.text.size(), String(u"a.xml")));
        ConfigKey strict(String(u"A"));
        strict.strict = true;
        EXPECT_EQ(strict.loadFromBytes(bytes, row.text.size(), String(u"a.xml")), row.strictTakes);
        if (!row.strictTakes) {
            EXPECT_NE(strict.error.find(u"outside the tags at line"), std::u16string::npos) << WideToUtf8(strict.error);
        }
    }
    // UTF-16 text alike.
    const std::u16string wide = u"\xFEFF<A>\n<B/>\n=B/>\n</A>";
    ConfigKey strict(String(u"A"));
    strict.strict = true;
    EXPECT_FALSE(strict.loadFromBytes(reinterpret_cast<const uint8_t*>(wide.data()), wide.size() * 2, String()));
    // The quoted piece comes without the line breaks around it, and its line is counted from 1:
    // <A> on the first, <B/> on the second.
    EXPECT_NE(strict.error.find(u"\"=B/>\" outside the tags at line 3"), std::u16string::npos)
        << WideToUtf8(strict.error);
}

// A strict key takes a start tag only when its attribute text reads whole
// as the attribute reader takes it (blanks around '=' allowed, as XML has
// them); otherwise the reader would stop early or
// take another value, and a file's next save would write defaults. The error
// shows the tag and its line.
TEST(ConfigKey, StrictKeysRefuseTagsWhoseAttributesDoNotReadWhole) {
    struct Row {
        const char* what;
        const char* tag;
        bool whole;
    } rows[] = {
        {"plain", "<B x=\"1\" y='2'/>", true},
        {"lines and tabs between attributes", "<B\r\n\tx=\"1\"\r\n\ty=\"2\"\r\n\t/>", true},
        {"white space before the end", "<B x=\"1\"   ></B>", true},
        {"no attributes", "<B></B>", true},
        {"blank before '='", "<B x =\"1\"/>", true},
        {"blank after '='", "<B x= \"1\"/>", true},
        {"blanks around '='", "<B x = \"1\" y\t=\r\n'2'/>", true},
        {"no '='", "<B x\"1\"/>", false},
        {"no opening quote", "<B x=1\"/>", false},
        {"no closing quote", "<B x=\"1 y=\"2\"/>", false},
        {"no closing quote at the end", "<B x=\"1/>", false},
        {"two attributes without white space", "<B x=\"1\"y=\"2\"/>", false},
        {"a name without value", "<B x=\"1\" y/>", false},
        {"a quote in a name", "<B x\"y=\"1\"/>", false},
        {"a slash inside", "<B x=\"1\" / y=\"2\"/>", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Puts the tag on the second line, which the error is expected to name.
        const std::string text = std::string("<A>\n") + row.tag + "\n</A>\n";
        const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
        ConfigKey strict(String(u"A"));
        strict.strict = true;
        EXPECT_EQ(strict.loadFromBytes(bytes, text.size(), String(u"a.xml")), row.whole) << WideToUtf8(strict.error);
        // Read whole, x is read as written.
        if (row.whole && std::string(row.tag).find("x") != std::string::npos) {
            // Exactly one child, so a tag cannot have been split or swallowed. The row without
            // attributes has no x and is left out.
            ASSERT_EQ(strict.root.children.size(), 1u);
            EXPECT_EQ(strict.root.children[0].getAttributeOr(String(u"x"), String()).str(), u"1");
        }
        if (!row.whole) {
            EXPECT_NE(strict.error.find(u"do not read whole"), std::u16string::npos) << WideToUtf8(strict.error);
            EXPECT_NE(strict.error.find(u"at line 2"), std::u16string::npos) << WideToUtf8(strict.error);
        }
        // UTF-16 alike.
        const std::u16string wide = Utf8ToWide(text);
        ConfigKey strictWide(String(u"A"));
        strictWide.strict = true;
        EXPECT_EQ(strictWide.loadFromBytes(reinterpret_cast<const uint8_t*>(wide.data()), wide.size() * 2, String()),
                  row.whole);
        // A key that is not strict takes each of these tags, damaged or not.
        ConfigKey loose(String(u"A"));
        EXPECT_TRUE(loose.loadFromBytes(bytes, text.size(), String(u"a.xml")));
    }
}

namespace {

// Two trees alike: names, leaf texts, attributes and children.
void ExpectSameTree(const ConfigNode& a, const ConfigNode& b, const std::string& at = "") {
    // Grows into a path such as /SOLDIER_SET/SQUADS/SQUAD, so a failure deep in the tree says
    // where it is.
    const std::string here = at + "/" + WideToUtf8(a.name.str());
    EXPECT_EQ(a.name, b.name) << here;
    EXPECT_EQ(a.data, b.data) << here;
    EXPECT_TRUE(a.attributes == b.attributes) << here;
    // Stops this call before the loop reads past the end of the shorter list; the callers above it
    // go on with their next child.
    ASSERT_EQ(a.children.size(), b.children.size()) << here;
    for (size_t i = 0; i < a.children.size(); ++i)
        ExpectSameTree(a.children[i], b.children[i], here);
}

}  // namespace

// What a strict key reads, writeText writes and a strict key reads again to
// the same tree: what lies in a leaf (white space, comments, processing
// instructions, declarations, CDATA) is no text of the leaf, as the check
// that passes it says, so a writer never turns it into escaped text the
// check then refuses.
TEST(ConfigKey, StrictKeysWriteBackWhatTheyRead) {
    const struct {
        const char* what;
        const char* leaf;
    } rows[] = {
        {"CR LF TAB", "\r\n\t"},
        {"a space", " "},
        {"a comment", "<!-- default -->"},
        {"a processing instruction", "<?editor keep?>"},
        {"a declaration", "<!ENTITY x>"},
        {"CDATA", "<![CDATA[ ]]>"},
        {"all of them", "\r\n\t<!-- a -->\r\n\t<?b c?><![CDATA[]]> "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Places the row's content inside SQUAD, two levels down. The white space between the
        // other tags is layout that a strict key passes over.
        const std::string text = std::string("<SOLDIER_SET players=\"2\">\r\n\t<SQUADS>\r\n\t\t<SQUAD type=\"a\" x=\"1\">") +
                                 row.leaf + "</SQUAD>\r\n\t</SQUADS>\r\n</SOLDIER_SET>\r\n";
        ConfigKey first(String(u"SOLDIER_SET"));
        first.strict = true;
        ASSERT_TRUE(first.loadFromBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size(), String()))
            << WideToUtf8(first.error);
        // The first child is SQUADS and its first child is the SQUAD that holds the content; for a
        // strict key it counts as empty.
        EXPECT_TRUE(first.root.children[0].children[0].data.IsEmpty());
        WString written;
        ASSERT_TRUE(first.writeText(written));
        ConfigKey second(String(u"SOLDIER_SET"));
        second.strict = true;
        // The written text is UTF-16 in memory, so its byte count is twice its length.
        ASSERT_TRUE(second.loadFromBytes(reinterpret_cast<const uint8_t*>(written.data()), written.size() * 2, String()))
            << WideToUtf8(second.error) << "\n" << WideToUtf8(written);
        ExpectSameTree(first.root, second.root);
        // A key that is not strict keeps the leaf's text and reads its own writing back alike.
        ConfigKey loose(String(u"SOLDIER_SET"));
        ASSERT_TRUE(loose.loadFromBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size(), String()));
        ASSERT_TRUE(loose.writeText(written));
        ConfigKey looseAgain(String(u"SOLDIER_SET"));
        ASSERT_TRUE(looseAgain.loadFromBytes(reinterpret_cast<const uint8_t*>(written.data()), written.size() * 2, String()));
        ExpectSameTree(loose.root, looseAgain.root);
    }
}

// The judges' rules: a damaged name, a missing value the reader needs, and a
// number the reader would not take as written are refused by name.
TEST(ConfigNode, AttributesReadAsTheirReadersTakeThem) {
    using K = ConfigField;
    // The third value marks an attribute as required; Period and Scale leave it out and are
    // optional.
    static constexpr ConfigFieldRule kRules[] = {
        {u"Id", K::kText, true}, {u"Position", K::kTriple, true}, {u"Period", K::kInt}, {u"Scale", K::kFloat}};
    const struct {
        const char* what;
        AttributeMap attributes;
        // A part of the expected message is enough, so some rows give just its end.
        const char16_t* why;  // null: read
    } rows[] = {
        {"all", {{String(u"Id"), String(u"a")}, {String(u"Position"), String(u"1;2;3;")}, {String(u"Period"), String(u" 60 ")}, {String(u"Scale"), String(u"1e3")}}, nullptr},
        {"the optional ones left out", {{String(u"Id"), String(u"a")}, {String(u"Position"), String(u"1; 2; 3")}}, nullptr},
        {"a misspelt name", {{String(u"Id"), String(u"a")}, {String(u"Position"), String(u"1;2;3;")}, {String(u"Periox"), String(u"60")}}, u"has Periox=\"60\" in SOUND, an attribute its reader does not take"},
        {"a required one missing", {{String(u"Id"), String(u"a")}}, u"has SOUND without Position"},
        {"a double in an int", {{String(u"Id"), String(u"a")}, {String(u"Position"), String(u"1;2;3;")}, {String(u"Period"), String(u"6.0e1")}}, u"has Period=\"6.0e1\" in SOUND, which is no whole number"},
        {"hexadecimal in an int", {{String(u"Id"), String(u"a")}, {String(u"Position"), String(u"1;2;3;")}, {String(u"Period"), String(u"0x10")}}, u"which is no whole number"},
        {"a float out of range", {{String(u"Id"), String(u"a")}, {String(u"Position"), String(u"1;2;3;")}, {String(u"Scale"), String(u"1e39")}}, u"which is no number"},
        {"a triple with blanks before ';'", {{String(u"Id"), String(u"a")}, {String(u"Position"), String(u"530.02 ;640.00 ;10.00 ;")}}, u"not three numbers"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ConfigNode node{String(u"SOUND")};
        node.attributes = row.attributes;
        WString why;
        // An empty expectation stands for success. Note that 6.0e1 equals 60 and is still refused
        // for Period: the way a number is written decides, not its value.
        EXPECT_EQ(AttributesRead(node, kRules, why), row.why == nullptr) << WideToUtf8(why);
        if (row.why) {
            EXPECT_NE(why.find(row.why), std::u16string::npos) << WideToUtf8(why);
        }
    }
}

// The strict readers and the lenient ones agree wherever the strict ones
// read: an int with blanks after it, a triple as readVec3 takes it.
TEST(ConfigNode, StrictAndLenientReadersAgree) {
    ConfigNode node{String(u"N")};
    // All of these must be read strictly as well, so 010 with a trailing blank is 10 to both kinds
    // of reader, and the largest int32_t goes through unchanged.
    for (const char16_t* text : {u"10", u" 10 ", u"010 ", u"+7", u"-3\t", u"2147483647"}) {
        node.attributes[String(u"n")] = String(text);
        int32_t strict = 0;
        ASSERT_EQ(node.readNumber(String(u"n"), strict), ConfigNumber::kRead) << WideToUtf8(text);
        EXPECT_EQ(node.getAttributeInt(String(u"n"), -1), strict) << WideToUtf8(text);
        EXPECT_EQ(node.getAttributeAsInt(String(u"n")), strict) << WideToUtf8(text);
    }
    // Mixes triples the strict reader takes with ones it refuses, such as two numbers, four
    // numbers or an empty middle part.
    for (const char16_t* text : {u"530.02;640.00;10.00;", u"1;2;3", u" 1; +2;\t3;", u"1e2;2;3;", u"530.02 ;640.00 ;10.00 ;",
                                 u"1;2;3; ", u"1;2;3;4", u"1;2", u"1;;3;"}) {
        node.attributes[String(u"v")] = String(text);
        float strict[3], lenient[3];
        const bool read = node.readNumberTriple(String(u"v"), strict) == ConfigNumber::kRead;
        const bool lenientRead = node.readVec3(String(u"v"), lenient, false);
        // The agreement goes one way. Where the strict reader succeeds, the lenient one must too,
        // with equal values; where it refuses, nothing is asked of the lenient one. The arrays
        // start without values and are compared only after both reads succeeded.
        if (read) {
            ASSERT_TRUE(lenientRead) << WideToUtf8(text);
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(strict[i], lenient[i]) << WideToUtf8(text);
        }
    }
    node.attributes[String(u"v")] = String(u"530.02 ;640.00 ;10.00 ;");
    float xyz[3];
    // Blanks before the semicolons are refused, though the three numbers themselves are plain.
    EXPECT_EQ(node.readNumberTriple(String(u"v"), xyz), ConfigNumber::kMalformed);
}

TEST(ConfigNode, NumberTriplesAndMalformedNumbers) {
    ConfigNode node{String(u"SOUND")};
    node.attributes[String(u"good")] = String(u"530.02;640.00;10.00;");
    node.attributes[String(u"bare")] = String(u"1;2;3");
    node.attributes[String(u"short")] = String(u"1;2");
    node.attributes[String(u"bad")] = String(u"5u0.02;640.00;10.00;");
    node.attributes[String(u"more")] = String(u"1;2;3;4");
    node.attributes[String(u"n")] = String(u"   397.739");
    node.attributes[String(u"m")] = String(u"39x.739");
    float xyz[3] = {};
    // The trailing semicolon is optional, as the next triple without one shows.
    EXPECT_EQ(node.readNumberTriple(String(u"good"), xyz), ConfigNumber::kRead);
    EXPECT_FLOAT_EQ(xyz[1], 640.0f);
    EXPECT_EQ(node.readNumberTriple(String(u"bare"), xyz), ConfigNumber::kRead);
    EXPECT_EQ(node.readNumberTriple(String(u"gone"), xyz), ConfigNumber::kMissing);
    // These are attribute names: short has two numbers, bad has a letter inside its first, more
    // has a fourth.
    for (const char16_t* bad : {u"short", u"bad", u"more"})
        EXPECT_EQ(node.readNumberTriple(String(bad), xyz), ConfigNumber::kMalformed) << WideToUtf8(bad);
    // Leading blanks do not spoil n, and a missing attribute does not count as malformed, so there
    // is nothing to report.
    EXPECT_EQ(FirstMalformedNumber(node, {u"n", u"gone"}), nullptr);
    // The result is the name of the attribute at fault, not its text, and n is passed over because
    // it reads well.
    EXPECT_EQ(WString(FirstMalformedNumber(node, {u"n", u"m"})), u"m");
}
