/*
 * Tests an XML document that parses UTF-8, UTF-16 and declared 8-bit encodings, is walked with a
 * cursor or by element index, and can be edited and saved. Many tests turn a document into one
 * string with Describe and compare it with that of a second document reached another way: decoded
 * first, copied, or parsed afresh from the edited text. Malformed input is expected to leave no
 * root and usually an error text, not a failed load. Editing calls act at the cursor, which keeps
 * a current element and a current child, so the order of calls in those tests matters.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "Engine/core/Xml.h"
#include "FileSizeLimit.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> Utf8(const std::string& s) { return {s.begin(), s.end()}; }

// Writes the low byte of each unit first, so the bytes are UTF-16LE on any host. Without the mark
// the loader has to recognise the encoding from the content.
std::vector<uint8_t> Utf16(const std::u16string& s, bool bom) {
    std::vector<uint8_t> out;
    if (bom) out = {0xFF, 0xFE};
    for (char16_t c : s) {
        out.push_back(uint8_t(c & 0xFF));
        out.push_back(uint8_t(c >> 8));
    }
    return out;
}

std::string Narrow(const String& s) { return s.ToUtf8(); }

XmlDocument Parse(const std::u16string& text) {
    XmlDocument doc;
    doc.setText(String(text));
    return doc;
}

int32_t Root(const XmlDocument& doc) { return doc.rootElement(); }

std::string Attr(const XmlDocument& doc, int32_t index, const char16_t* name) {
    StringMap map;
    doc.readAttributes(index, map);
    auto it = map.find(String(name));
    // The marker keeps an absent attribute apart from one with an empty value.
    return it == map.end() ? std::string("<missing>") : Narrow(it->second);
}

// Everything a reader can see of an element and its subtree, as text.
void Describe(const XmlDocument& doc, int32_t index, std::string& out) {
    out += "[" + Narrow(doc.tagName(index));
    StringMap map;
    doc.readAttributes(index, map);
    // Attributes come out in the map's order and with one value per name, so their order in the
    // source does not count in a comparison.
    for (const auto& [k, v] : map) out += " " + Narrow(k) + "=" + Narrow(v);
    out += "|" + Narrow(doc.elementText(index));
    // Index 0 means that there is no such element and ends the chain of siblings.
    for (int32_t c = doc.firstChildOf(index); c; c = doc.nextSiblingOf(c)) Describe(doc, c, out);
    out += "]";
}

std::string Describe(const XmlDocument& doc) {
    std::string out;
    // A document without a root is described as an empty string, so two refused documents look
    // alike here and their error texts need a check of their own.
    if (doc.hasRootElement()) Describe(doc, doc.rootElement(), out);
    return out;
}

}  // namespace

TEST(XmlDocument, ParsesOrRefusesEachKindOfDocument) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* root;   // null: no root expected
        const char* error;  // expected error text
        const char* text;   // expected root text, when not null
    };
    // In the mostly non-ASCII case 7 of the 614 bytes are zero, so zero bytes cannot be expected
    // to be frequent in UTF-16. References that cannot be resolved, "&#;" and "&bogus;", stay in
    // the text as written. Text before any start tag, a lone end tag and empty input all give no
    // root, but the last two give no error text either.
    const Case cases[] = {
        {"utf-8", Utf8("<root a=\"1\">x</root>"), "root", "", "x"},
        {"utf-8 with bom", Utf8("\xEF\xBB\xBF<root>\xC3\xA9</root>"), "root", "", "\xC3\xA9"},
        {"utf-16le with bom", Utf16(u"<root>\u00e9\u4e2d</root>", true), "root", "", "\xC3\xA9\xE4\xB8\xAD"},
        {"utf-16le without bom", Utf16(u"<root>abc</root>", false), "root", "", "abc"},
        {"utf-16le without bom, mostly not ascii", Utf16(u"<r>" + std::u16string(300, u'\u4e2d') + u"</r>", false), "r",
         "", nullptr},
        {"entities", Utf8("<r>&lt;&amp;&gt;&apos;&quot;</r>"), "r", "", "<&>'\""},
        {"character references", Utf8("<r>&#10;&#x41;&#65;&#;&bogus;</r>"), "r", "", "\nAA&#;&bogus;"},
        {"prolog skipped", Utf8("<?xml version=\"1.0\"?>\n<!-- c > -->\n<!DOCTYPE r>\n<r/>"), "r", "", ""},
        {"empty element", Utf8("<r/>"), "r", "", ""},
        {"white space text", Utf8("<r> \t </r>"), "r", "", " \t "},
        {"cdata", Utf8("<r><![CDATA[a<b&amp;]]></r>"), "r", "", "a<b&amp;"},
        {"second top-level element ignored", Utf8("<a/><b>"), "a", "", ""},
        {"no tag", Utf8("hello"), nullptr, "Element tag not found", nullptr},
        {"empty", Utf8(""), nullptr, "", nullptr},
        {"abrupt end", Utf8("<"), nullptr, "Abrupt end within tag", nullptr},
        {"quoted tag", Utf8("<'r'/>"), nullptr, "Tag starts with quote", nullptr},
        {"unterminated start tag", Utf8("<r a=\"1\""), nullptr, "End of tag not found", nullptr},
        {"unterminated comment", Utf8("<!-- x <r/>"), nullptr, "End of tag not found", nullptr},
        // The search for a child runs out of text before the end tag is sought.
        {"no end tag", Utf8("<r>text"), nullptr, "Element tag not found", nullptr},
        {"mismatched end tag", Utf8("<a><b></a>"), nullptr, "End tag does not correspond to b", nullptr},
        {"truncated end tag", Utf8("<r></r"), nullptr, "End tag not completed for element r", nullptr},
        {"cut after end tag slash", Utf8("<r></"), nullptr, "Abrupt end within tag", nullptr},
        {"end tag first", Utf8("</r>"), nullptr, "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        XmlDocument doc;
        // Loading succeeds even for malformed markup; a parse failure shows in the missing root
        // and the error text.
        ASSERT_TRUE(doc.loadFromBytes(c.bytes.data(), c.bytes.size()));
        EXPECT_EQ(Narrow(doc.errorText()), c.error);
        if (!c.root) {
            EXPECT_FALSE(doc.hasRootElement());
            // One span remains after a refusal, so elements parsed before the error, such as <a>
            // in "<a><b></a>", are not kept.
            EXPECT_EQ(doc.spanCount(), 1);
            continue;
        }
        ASSERT_TRUE(doc.hasRootElement());
        EXPECT_EQ(Narrow(doc.tagName(Root(doc))), c.root);
        if (c.text) {
            EXPECT_EQ(Narrow(doc.elementText(Root(doc))), c.text);
        }
    }
}

// UTF-8 bytes are parsed as they are; a reader must see exactly what it
// sees in the same text decoded first: elements, names, attributes, texts,
// errors, also around non-ASCII and malformed bytes.
TEST(XmlDocument, Utf8IsReadAsItsDecodedText) {
    // Beside plain markup the cases put multi-byte characters into names, cut sequences short just
    // before a tag or a quote, and use bytes that are invalid in UTF-8. Several are malformed as
    // XML as well, so the error texts are compared too.
    const std::string cases[] = {
        "<r a=\"1\" b='2'>x<c d=\"&lt;&#x4e2d;\"/>tail</r>",
        "\xEF\xBB\xBF<?xml version=\"1.0\"?><!-- \xC3\xA9 --><r>\xE4\xB8\xAD\xF0\x9F\x98\x80</r>",
        "<\xC3\xA9l\xC3\xA9ment \xC3\xA0=\"\xC3\xA7\" b=\"\xFF\xC3\"><x>\xE4\xB8</x></\xC3\xA9l\xC3\xA9ment>",
        "<r a = \"1\"\tb=\"2\" \"stray\" c=\"3\"b2=\"4\"\v d=\"5\"><e\n\tf='&amp;'\r\n/></r>",
        "<r><![CDATA[\xC3\xA9<&amp;]]></r>",
        "<r k=\"x>y\">t</r>",
        "<r><a/><b></b ><c></c junk></r>",
        "<r>\x80\xBF\xC0\xAF\xED\xA0\x80\xF4\x90\x80\x80</r>",
        "<r>before zero\0<after/></r>",
        "<\xC3\xA9><\xC3\xA8></\xC3\xA9>",
        "<\xC3\xA9 a=\"1\"",
        "<r><!-- unterminated",
        "<'q'/>",
        "<r>text",
        "<a><b></a>",
    };
    for (const std::string& c : cases) {
        SCOPED_TRACE(c);
        const std::vector<uint8_t> bytes = Utf8(c);
        XmlDocument utf8;
        ASSERT_TRUE(utf8.loadFromBytes(bytes.data(), bytes.size()));
        const WString decoded = XmlDocument::decodeBytes(bytes.data(), bytes.size());
        // text() gives the decoded UTF-16 even though the document was parsed from UTF-8 bytes.
        EXPECT_EQ(utf8.text(), decoded);
        XmlDocument wide = Parse(decoded);
        EXPECT_EQ(Describe(utf8), Describe(wide));
        EXPECT_EQ(Narrow(utf8.errorText()), Narrow(wide.errorText()));
        EXPECT_EQ(utf8.spanCount(), wide.spanCount());
        // Parsed where the bytes lie, and read through a copy, it is the same document.
        XmlDocument inPlace;
        // The bytes are read where they lie, so they must outlive the document; the vector is
        // declared before it and is destroyed after it.
        ASSERT_TRUE(inPlace.loadFromBytesInPlace(bytes.data(), bytes.size()));
        const XmlDocument copy = inPlace;
        EXPECT_EQ(Describe(copy), Describe(utf8));
        EXPECT_EQ(Narrow(copy.errorText()), Narrow(utf8.errorText()));
        // Editing turns the document into UTF-16 with its reading state.
        if (utf8.hasRootElement() && utf8.findChildElement() && wide.findChildElement()) {
            // On a fresh document findChildElement makes the root current and moves to its first
            // child. Calling it on both documents puts their cursors in the same place, so the
            // attribute goes to the root and the new element after that child.
            ASSERT_TRUE(utf8.addAttribute(u"n\u00e9w", u"v\u4e2d"));
            ASSERT_TRUE(wide.addAttribute(u"n\u00e9w", u"v\u4e2d"));
            ASSERT_TRUE(utf8.appendChildElement(u"added", u"t"));
            ASSERT_TRUE(wide.appendChildElement(u"added", u"t"));
            // The inserted name and value are not ASCII, so the edited text has to agree in
            // content and not just in length.
            EXPECT_EQ(utf8.text(), wide.text());
            EXPECT_EQ(Describe(utf8), Describe(wide));
        }
    }
}

TEST(XmlDocument, NestingDepthIsBounded) {
    auto nested = [](int depth) {
        std::u16string s;
        for (int i = 0; i < depth; ++i) s += u"<e>";
        for (int i = 0; i < depth; ++i) s += u"</e>";
        return s;
    };
    // The limit is inclusive: kMaxDepth nested elements still parse, and one more is refused with
    // an error.
    XmlDocument ok = Parse(nested(XmlDocument::kMaxDepth));
    EXPECT_TRUE(ok.hasRootElement());
    XmlDocument deep = Parse(nested(XmlDocument::kMaxDepth + 1));
    EXPECT_FALSE(deep.hasRootElement());
    EXPECT_NE(Narrow(deep.errorText()).find("nested deeper"), std::string::npos);
    // Far deeper than any stack would take unbounded.
    std::u16string hostileText;
    // There are no end tags, so the parser meets nothing but ever deeper start tags and has to
    // give up on depth by itself.
    for (int i = 0; i < 200000; ++i) hostileText += u"<e>";
    XmlDocument hostile = Parse(hostileText);
    EXPECT_FALSE(hostile.hasRootElement());
}

TEST(XmlDocument, AttributesFollowTheTokenRules) {
    struct Case {
        const char16_t* text;
        const char16_t* name;
        const char* value;
    };
    // With no blank after the closing quote, as in a="1"b="2", the first attribute is read and the
    // second is not recognised. When a name is repeated the last value wins, so a="1" a="2" reads
    // as 2.
    const Case cases[] = {
        {u"<r a=\"1\" b='2'/>", u"a", "1"},
        {u"<r a=\"1\" b='2'/>", u"b", "2"},
        {u"<r a=\"it's\" b='say \"hi\"'/>", u"b", "say \"hi\""},
        // XML allows blanks around the '='.
        {u"<r a = \"1\"/>", u"a", "1"},
        {u"<r a\t=\n'1'/>", u"a", "1"},
        {u"<r a=\"1\"b=\"2\"/>", u"a", "1"},
        {u"<r a=\"1\"b=\"2\"/>", u"b", "<missing>"},
        {u"<r a=\"&lt;&amp;&gt;&apos;&quot;&#9;\"/>", u"a", "<&>'\"\t"},
        {u"<r a=\"1\" a=\"2\"/>", u"a", "2"},
        {u"<r\n\ta=\"x\"\r\n/>", u"a", "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(String(c.text)));
        XmlDocument doc = Parse(c.text);
        ASSERT_TRUE(doc.hasRootElement());
        EXPECT_EQ(Attr(doc, Root(doc), c.name), c.value);
    }
    // A '>' inside a quoted value ends the start tag there.
    XmlDocument doc = Parse(u"<r a=\"x>y\">t</r>");
    ASSERT_TRUE(doc.hasRootElement());
    // The start tag stops after a="x, and the rest up to </r> becomes the text: y">t.
    EXPECT_EQ(Narrow(doc.elementText(Root(doc))), "y\">t");
}

TEST(XmlDocument, Navigation) {
    XmlDocument doc = Parse(u"<r><a/>text<b>1</b><!-- c --><a k=\"v\"><c/></a></r>");
    ASSERT_TRUE(doc.hasRootElement());
    // Nothing is current right after parsing, so there is no element to leave.
    EXPECT_FALSE(doc.leaveElement());
    EXPECT_TRUE(doc.findChildElement(u"a"));  // finds the root first
    EXPECT_EQ(doc.current(), Root(doc));
    // The call before this made the root current and also stopped at its first <a>. This one goes
    // on from there, past <b> and the comment, to the <a> that has the attribute k.
    EXPECT_TRUE(doc.findChildElement(u"a"));
    EXPECT_EQ(Attr(doc, doc.currentChild(), u"k"), "v");
    // There is no third <a>. The failed search leaves the current child where it was, which is why
    // enterElement below still enters the second one.
    EXPECT_FALSE(doc.findChildElement(u"a"));
    EXPECT_TRUE(doc.enterElement());
    EXPECT_EQ(Narrow(doc.tagName(doc.current())), "a");
    // Without a search beforehand, enterElement goes into the first child.
    EXPECT_TRUE(doc.enterElement());  // into <c/>
    EXPECT_FALSE(doc.findChildElement());  // empty-element tag
    // The two calls climb from <c/> to <a> and from there to the root; at the root a further call
    // fails and leaves the root current.
    EXPECT_TRUE(doc.leaveElement());
    EXPECT_TRUE(doc.leaveElement());
    EXPECT_EQ(doc.current(), Root(doc));
    EXPECT_FALSE(doc.leaveElement());
    EXPECT_FALSE(doc.findElement());  // the root has no siblings
    // Text between children is passed over; an element with children has none.
    EXPECT_EQ(Narrow(doc.elementText(Root(doc))), "");
}

TEST(XmlDocument, BuiltDocumentLayout) {
    XmlDocument doc;
    // In an empty document appendElement makes the root and sets it as the current element, so the
    // attribute that follows goes there.
    ASSERT_TRUE(doc.appendElement(u"root"));
    ASSERT_TRUE(doc.addAttribute(u"a", u"1"));
    EXPECT_FALSE(doc.appendElement(u"second"));  // one root only
    ASSERT_TRUE(doc.appendChildElement(u"leaf", u"text"));
    ASSERT_TRUE(doc.appendChildElement(u"group"));
    // An appended child becomes the current child, so this enters "group" and the next calls work
    // inside it.
    ASSERT_TRUE(doc.enterElement());
    ASSERT_TRUE(doc.addAttribute(u"q", u"it's \"x\""));
    ASSERT_TRUE(doc.appendChildElement(u"inner", u"a<b"));
    ASSERT_TRUE(doc.leaveElement());
    // Leaving "group" makes it the current child again, so "last" is placed after it.
    ASSERT_TRUE(doc.appendChildElement(u"last"));
    // Elements end with \r\n, and an element that holds text stays on one line so that no white
    // space gets into the text. An element without content is written as an empty tag, as "last"
    // is; "group" became a pair when "inner" was added. Both kinds of quote are escaped in
    // attribute values.
    EXPECT_EQ(doc.text(),
              u"<root a=\"1\">\r\n"
              u"<leaf>text</leaf>\r\n"
              u"<group q=\"it&apos;s &quot;x&quot;\">\r\n"
              u"<inner>a&lt;b</inner>\r\n"
              u"</group>\r\n"
              u"<last/>\r\n"
              u"</root>\r\n");
    XmlDocument back = Parse(doc.text());
    // A second parse proves that the positions kept during building match the text that was built.
    EXPECT_EQ(Describe(back), Describe(doc));
    EXPECT_EQ(Describe(back), "[root a=1|[leaf|text][group q=it's \"x\"|[inner|a<b]][last|]]");
}

TEST(XmlDocument, EditsKeepPositionsOfAParsedDocument) {
    XmlDocument doc = Parse(u"<r x='1'>\n  <a/>\n  <b>t</b> tail <!-- c -->\n</r>");
    ASSERT_TRUE(doc.findElement(u"r"));
    // The insertion lies ahead of the children, so the positions stored for all of them have to
    // move by its length, or the searches below would read from the wrong places.
    ASSERT_TRUE(doc.addAttribute(u"y", u"2"));
    ASSERT_TRUE(doc.findChildElement(u"a"));
    ASSERT_TRUE(doc.enterElement());
    ASSERT_TRUE(doc.addAttribute(u"k", u"v"));
    ASSERT_TRUE(doc.appendChildElement(u"inside", u"z"));  // <a/> becomes a pair
    // <a> is still current, so this adds a sibling after it, and the new element becomes current.
    ASSERT_TRUE(doc.appendElement(u"after_a"));
    ASSERT_TRUE(doc.leaveElement());
    // The former current element is now the current child: "end" follows it.
    ASSERT_TRUE(doc.appendChildElement(u"end", u"e"));
    const std::string seen = Describe(doc);
    EXPECT_EQ(seen, Describe(Parse(doc.text())));
    // "end" stands before <b>, because it was added after the current child and not at the end of
    // the parent. The text " tail " does not appear, since an element with children reports no
    // text of its own.
    EXPECT_EQ(seen, "[r x=1 y=2|[a k=v|[inside|z]][after_a|][end|e][b|t]]");
}

// Random edits: after each, what the document reads must equal what a fresh
// parse of its text reads.
TEST(XmlDocument, RandomEditsMatchAFreshParse) {
    // The fixed seed gives the same edits in each run, so the round and step printed on a failure
    // are enough to find it again.
    std::mt19937 rng(7);
    // Blanks, "&" and angle brackets are not legal in XML names. They have to be written escaped
    // and come back unchanged when read.
    const char16_t* names[] = {u"a", u"bb", u"c d", u"e&f", u"g<h>"};
    const char16_t* texts[] = {u"", u"t", u"x & y", u"<\"'>", u"line\r\nnext\t\x01"};
    for (int round = 0; round < 20; ++round) {
        XmlDocument doc;
        ASSERT_TRUE(doc.appendElement(u"root", texts[round % 5]));
        for (int step = 0; step < 60; ++step) {
            const int op = int(rng() % 5);
            const char16_t* name = names[rng() % 5];
            const char16_t* text = texts[rng() % 5];
            switch (op) {
            // Return values are ignored because some edits are refused, such as a second root or
            // leaving the root. A refused edit must leave the document consistent too, and the
            // check below runs after it all the same.
            case 0: doc.appendElement(name, text); break;
            case 1: doc.appendChildElement(name, text); break;
            case 2: doc.addAttribute(name, text); break;
            case 3: doc.enterElement(); break;
            case 4: doc.leaveElement(); break;
            }
            ASSERT_EQ(Describe(doc), Describe(Parse(doc.text()))) << "round " << round << " step " << step;
        }
    }
}

// UTF-8 text is unescaped and decoded in one pass, eight bytes at a time
// while they are plain ASCII: every piece at every place around those
// eight-byte steps reads as the decoded text unescaped.
TEST(XmlDocument, Utf8UnescapesAsItsDecodedText) {
    const std::string pieces[] = {
        "&amp;", "&#x4e2d;", "&#65;", "&bogus;", "&", "&#", "&lt", "\xC3\xA9", "\xE4\xB8", "\xFF",
        "\xF0\x9F\x98\x80", "\xE4&amp;", "&amp;\xC3\xA9&gt;", "plain text run",
    };
    for (const std::string& piece : pieces) {
        // Offsets 0 to 17 let the piece start at each place within an eight-byte step and across
        // the next boundaries. The tails of 0, 3 and 9 bytes end the text at the piece, short of a
        // full step, or beyond one.
        for (size_t before = 0; before <= 17; ++before) {
            for (size_t after : {size_t(0), size_t(3), size_t(9)}) {
                const std::string text = std::string(before, 'a') + piece + std::string(after, 'z');
                SCOPED_TRACE(text);
                const WString decoded =
                    XmlDocument::decodeBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
                // The reference result takes the longer way: decode to UTF-16 first, then
                // unescape.
                const WString expected = XmlDocument::unescape(std::u16string_view(decoded)).str();
                EXPECT_EQ(XmlDocument::unescape(std::string_view(text)).str(), expected);
                // One unit per input byte is enough room, as the output has no more UTF-16 units
                // than the input has bytes: the four bytes of U+1F600 become two units, and a bad
                // byte becomes one.
                WString out(text.size(), u'#');
                // unescapeTo returns the end of what it wrote, so the distance from the start is
                // the length to keep.
                out.resize(size_t(XmlDocument::unescapeTo(out.data(), std::string_view(text)) - out.data()));
                EXPECT_EQ(out, expected);
            }
        }
    }
}

TEST(XmlDocument, EscapedTextRoundTrips) {
    std::u16string all;
    // Starts at 0, so U+0000, the control characters and all ASCII punctuation go through the
    // escaping.
    for (char16_t c = 0; c < 0x80; ++c) all.push_back(c);
    // The literal "&amp;&#10;" has to come back as these very characters, which works if the
    // writer escapes the "&" itself.
    all += u"\u00e9\u4e2d\U0001F600&amp;&#10;";
    XmlDocument doc;
    ASSERT_TRUE(doc.appendElement(u"r"));
    ASSERT_TRUE(doc.appendChildElement(all, all));
    // Enters the new child, so that the attribute is added to it and not to the root.
    ASSERT_TRUE(doc.enterElement());
    ASSERT_TRUE(doc.addAttribute(all, all));
    XmlDocument back = Parse(doc.text());
    ASSERT_TRUE(back.hasRootElement());
    const int32_t child = back.firstChildOf(back.rootElement());
    EXPECT_EQ(back.tagName(child).str(), all);
    EXPECT_EQ(back.elementText(child).str(), all);
    StringMap map;
    back.readAttributes(child, map);
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map.begin()->first.str(), all);
    EXPECT_EQ(map.begin()->second.str(), all);
    // Empty names cannot be written.
    EXPECT_FALSE(doc.appendElement(u""));
    EXPECT_FALSE(doc.addAttribute(u"", u"v"));
}

// 8-bit text in the encoding its declaration names: legacy code pages are
// read as such, UTF-8 and undeclared text as UTF-8, and an encoding nobody
// knows is refused rather than misread.
TEST(XmlDocument, DeclaredEncodingsAreHonouredOrRefused) {
    // The windows-1252 bytes C4 80 would also be valid UTF-8, for the single character U+0100.
    // Reading them as two characters, U+00C4 and U+20AC, shows that the declaration was followed.
    const struct {
        const char* what;
        // Literals split as in "\xDF" "e" stop the hex escape before a letter that would otherwise
        // count as another hex digit.
        std::string bytes;
        bool loads;
        std::string described;  // as UTF-8
    } cases[] = {
        {"windows-1252", "<?xml version=\"1.0\" encoding=\"windows-1252\"?><r a=\"\xC4\x80\">\x9C</r>", true,
         "[r a=\xC3\x84\xE2\x82\xAC|\xC5\x93]"},
        {"ISO-8859-1, single quotes", "<?xml version='1.0' encoding='ISO-8859-1'?><r>Stra\xDF" "e</r>", true,
         "[r|Stra\xC3\x9F" "e]"},
        {"windows-1251", "<?xml version=\"1.0\" encoding=\"Windows-1251\"?><r>\xD2\xE0\xED\xEA</r>", true,
         "[r|\xD0\xA2\xD0\xB0\xD0\xBD\xD0\xBA]"},
        {"a byte the code page lacks", "<?xml version=\"1.0\" encoding=\"windows-1252\"?><r>a\x81" "b</r>", true,
         "[r|a\xEF\xBF\xBD" "b]"},
        {"UTF-8 declared", "<?xml version=\"1.0\" encoding=\"utf-8\"?><r>\xC3\x84</r>", true, "[r|\xC3\x84]"},
        {"nothing declared", "<?xml version=\"1.0\"?><r>\xC3\x84</r>", true, "[r|\xC3\x84]"},
        {"no declaration", "<r>\xC3\x84</r>", true, "[r|\xC3\x84]"},
        {"a byte-order mark wins", "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"latin1\"?><r>\xC3\x84</r>", true,
         "[r|\xC3\x84]"},
        {"unknown", "<?xml version=\"1.0\" encoding=\"x-no-such-thing\"?><r>a</r>", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        XmlDocument doc;
        // An unknown encoding is refused by the return value, unlike malformed markup, which still
        // counts as loaded.
        EXPECT_EQ(doc.loadFromBytes(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()), c.loads);
        EXPECT_EQ(Describe(doc), c.described);
        if (!c.loads) {
            // The error text has to name the encoding that was not recognised.
            EXPECT_NE(Narrow(doc.errorText()).find("x-no-such-thing"), std::string::npos);
        }
    }
}

TEST(XmlDocument, SaveAndLoadFile) {
    TempDir dir;
    XmlDocument doc;
    ASSERT_TRUE(doc.appendElement(u"root"));
    ASSERT_TRUE(doc.appendChildElement(u"x", u"\u00e9"));
    const String path = dir.File("doc.xml");
    ASSERT_TRUE(doc.saveToFile(path));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);  // no temporary left
    // UTF-16LE, no byte-order mark.
    std::ifstream in(dir.Native("doc.xml"), std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    ASSERT_GE(bytes.size(), 2u);
    // With a byte-order mark the first byte would be 0xFF; here the first unit is '<' itself, low
    // byte first.
    EXPECT_EQ(bytes[0], '<');
    EXPECT_EQ(bytes[1], 0);
    // Two bytes per unit and nothing more: the file holds the text without a mark or a terminator.
    EXPECT_EQ(bytes.size(), doc.text().size() * 2);

    DiskFile file;
    ASSERT_TRUE(file.Open(path, kFileRead | kFileShareRead));
    XmlDocument back;
    // The saved file has no mark, so loading it back also relies on recognising UTF-16LE from the
    // content.
    ASSERT_TRUE(back.loadFromFile(file));
    EXPECT_EQ(Describe(back), "[root|[x|\xC3\xA9]]");

    EXPECT_FALSE(doc.saveToFile(String()));
    // A missing directory makes the save fail; it is not created.
    EXPECT_FALSE(doc.saveToFile(dir.File("missing/doc.xml")));
}

TEST(XmlDocument, FailedSaveLeavesTheOldFileWhole) {
    TempDir dir;
    const String path = dir.File("keep.xml");
    { std::ofstream(dir.Native("keep.xml"), std::ios::binary) << "old contents"; }
    XmlDocument doc;
    ASSERT_TRUE(doc.appendElement(u"root"));
    // 5000 characters take 10000 bytes in UTF-16, well over the 4096 the limit below allows, so
    // the write is bound to fail partway.
    ASSERT_TRUE(doc.appendChildElement(u"x", WString(5000, u'y')));
    {
        // The disk fills up under the save.
        ScopedFileSizeLimit limit(4096);
        // Without a working limit the save would succeed, and the test would say nothing about
        // failure.
        ASSERT_TRUE(limit.ok());
        EXPECT_FALSE(doc.saveToFile(path));
    }
    // Read after the block has closed, when the size limit is lifted again.
    std::ifstream in(dir.Native("keep.xml"), std::ios::binary);
    std::string contents((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(contents, "old contents");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);  // no temporary left
}
