#pragma once
// One XML document held as a single text plus a table of element positions
// into it. Reading parses the text into the table in one pass; UTF-8 bytes
// are parsed as they are, and only the pieces a reader asks for are decoded
// (markup is ASCII, so the structure found in the bytes is the structure of
// the decoded text). Writing builds a UTF-16 document element by element,
// inserting text and shifting the positions that follow; a parsed UTF-8
// document turns into UTF-16 at its first edit. The dialect is small: one root element, start,
// end and empty-element tags, quoted attribute values, the five predefined
// entities and numeric character references; processing instructions,
// comments, CDATA sections and declarations are skipped between elements.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Engine/core/File.h"
#include "Engine/core/String.h"

struct XmlElementSpan {
    int32_t tagStart = 0;    // '<' of the start tag
    int32_t tagEnd = 0;      // '>' of the start tag
    int32_t closeStart = 0;  // '<' of the end tag; the '/' of an empty-element tag
    int32_t closeEnd = 0;    // '>' of the end tag; tagEnd for an empty-element tag
    int32_t nextTag = 0;     // first '<' after the element, or the text length
    int32_t parent = 0;      // 0 for the root element
    int32_t firstChild = 0;  // 0 = none
    int32_t nextSibling = 0; // 0 = none
};

struct XmlToken {
    int32_t start = 0;
    int32_t end = -1;  // inclusive
    int32_t next = 0;
    bool quoted = false;
};

// A piece of the document's text, in its units (bytes of a UTF-8 document).
struct XmlRange {
    int32_t start = 0;
    int32_t length = 0;
};

struct XmlAttributeRange {
    XmlRange name, value;
};

class XmlDocument;

// Told of every element while the document is parsed, for readers that
// build a tree of their own in the same pass instead of walking the
// element table afterwards (each start tag is then read once, while its
// bytes are at hand). Elements start in document order and end after
// their children; the calls stop where a parse fails.
class XmlElementSink {
public:
    virtual ~XmlElementSink() = default;
    // Before the first element: the document's text is in place.
    virtual void begin(const XmlDocument& doc) = 0;
    // The raw name and the attributes (as attributeRanges gives them).
    virtual void elementStart(int32_t index, XmlRange name, const std::vector<XmlAttributeRange>& attributes) = 0;
    // The element's span is complete (elementText reads it).
    virtual void elementEnd(int32_t index) = 0;
};

class XmlDocument {
public:
    // Elements nested deeper than this are refused, so hostile input cannot
    // exhaust the stack of the parser or of the tree readers above it.
    static constexpr int kMaxDepth = 256;

    XmlDocument();

    // Replaces the document and parses it; true when a root element was parsed.
    bool setText(const String& text);
    bool setText(WString&& text);
    // Raw file bytes: UTF-16LE (with or without byte-order mark) or UTF-8.
    // The result is false only when the bytes cannot be had; a parse failure
    // shows as a document without root and in errorText.
    bool loadFromBytes(const uint8_t* data, size_t size);
    // The same, but UTF-8 is parsed where it lies, not copied: the bytes must
    // stay as they are for as long as the document (or a copy) reads them.
    bool loadFromBytesInPlace(const uint8_t* data, size_t size);
    // The same, telling sink of each element as it is parsed.
    bool loadFromBytesInPlace(const uint8_t* data, size_t size, XmlElementSink& sink);
    bool loadFromFile(AFile& file);
    // Writes the text as UTF-16LE, no byte-order mark, through a temporary
    // file in the same folder and a rename.
    bool saveToFile(const String& path) const;

    String errorText() const { return mError; }
    bool hasRootElement() const { return !mSpans.empty() && mSpans[0].firstChild != 0; }
    // The whole text as UTF-16 (a UTF-8 document is decoded).
    WString text() const;
    // File bytes as loadFromBytes reads them: UTF-16LE or UTF-8 (malformed
    // bytes become U+FFFD), up to the first zero unit.
    static WString decodeBytes(const uint8_t* data, size_t size);

    // Navigation; an empty name matches any element.
    bool findElement(std::u16string_view name = {});
    bool findChildElement(std::u16string_view name = {});
    bool enterElement();
    bool leaveElement();
    int32_t current() const { return mCurrent; }
    int32_t currentChild() const { return mCurrentChild; }

    // Reading by span index.
    String tagName(int32_t index) const;
    String elementText(int32_t index) const;
    void readAttributes(int32_t index, StringMap& map) const;

    // The raw text, for readers that decode the pieces they keep themselves
    // (appendUnescaped): UTF-8 bytes when isUtf8, else UTF-16.
    bool isUtf8() const { return mUtf8; }
    std::string_view utf8Text() const { return mBorrowed.data() ? mBorrowed : std::string_view(mBytes); }
    std::u16string_view utf16Text() const { return mText; }
    // The element's name as written (entities not decoded); empty when none.
    XmlRange rawNameRange(int32_t index) const;
    // The raw ranges of an element's attributes in document order
    // (entities not decoded), into out (cleared first).
    void attributeRanges(int32_t index, std::vector<XmlAttributeRange>& out) const;
    // Both of the above from one scan of the start tag: the raw name, and
    // the attributes into out.
    XmlRange elementRanges(int32_t index, std::vector<XmlAttributeRange>& out) const;
    int32_t rootElement() const { return mSpans[0].firstChild; }
    int32_t firstChildOf(int32_t index) const;
    int32_t nextSiblingOf(int32_t index) const;
    bool isEmptyElement(int32_t index) const;
    const XmlElementSpan* span(int32_t index) const;
    int32_t spanCount() const { return mSpanCount; }
    // The first character data of a parsed document that is neither white
    // space nor skipped markup (a comment, a processing instruction, a
    // declaration): the text of a leaf, or text before, between or after
    // elements. False when there is none; at is then untouched.
    bool findStrayText(XmlRange& at) const;
    // The first start tag (from its '<' to its end) whose attribute text the
    // attribute reader does not take whole: after the name, each attribute
    // is white space, a name, '=' and a quoted value, and only white space
    // comes before the tag's end. Anything else ("a = \"1\"", a quote or
    // '=' gone, a name without value, two attributes without white space)
    // would make it stop early or take another value. False when every tag
    // reads whole; at is then untouched.
    bool findUnreadAttributes(XmlRange& at) const;
    // The line (from 1) of a position of the text.
    int32_t lineOf(int32_t position) const;

    // Writing.
    bool appendElement(std::u16string_view name, std::u16string_view text = {});
    bool appendChildElement(std::u16string_view name, std::u16string_view text = {});
    bool addAttribute(std::u16string_view name, std::u16string_view value);

    // Text escaping as written: '<', '&', '>' and control characters always;
    // quotes in attribute values; in names also white space and the
    // characters that end a name token.
    enum class Escape { Text, Attribute, Name };
    static void appendEscaped(WString& out, std::u16string_view text, Escape kind);
    // Decodes entities and numeric character references (and UTF-8).
    static void appendUnescaped(WString& out, std::u16string_view text);
    static void appendUnescaped(WString& out, std::string_view utf8);
    // The same written at out, which has room for text.size() units (the
    // decoded text is never longer); returns the end.
    static char16_t* unescapeTo(char16_t* out, std::u16string_view text);
    static char16_t* unescapeTo(char16_t* out, std::string_view utf8);
    static String unescape(std::u16string_view text);
    static String unescape(std::string_view utf8);

private:
    template <class C> friend struct XmlScan;

    bool loadBytes(const uint8_t* data, size_t size, bool inPlace);
    bool parse();
    int32_t allocate();
    int32_t failParse(const char16_t* format, XmlRange name);
    // The decoded, unescaped text of a range.
    String decoded(XmlRange range) const;
    std::u16string_view rawName(int32_t index) const;
    bool nameMatches(int32_t index, std::u16string_view name) const;
    // A parsed UTF-8 document becomes UTF-16 before it is edited.
    void makeWide();

    int32_t insertElement(int32_t parent, int32_t after, std::u16string_view name, std::u16string_view text);
    void replaceText(int32_t at, int32_t removeCount, std::u16string_view insert);
    void shiftPositions(int32_t from, int32_t delta);

    WString mText;  // no hash: the whole text is never used as a key
    std::string mBytes;  // the text of a document parsed from UTF-8
    std::string_view mBorrowed;  // or the caller's bytes, parsed in place
    bool mUtf8 = false;
    int32_t mDepth = 0;
    String mError;
    std::vector<XmlElementSpan> mSpans;
    int32_t mCurrent = 0;
    int32_t mCurrentChild = 0;
    int32_t mSpanCount = 1;
    XmlElementSink* mSink = nullptr;  // only while a load parses
    std::vector<XmlAttributeRange> mSinkRanges;
};

// The text as UTF-16LE, no byte-order mark, through WriteFileReplacing.
bool WriteTextReplacing(const String& path, std::u16string_view text);
