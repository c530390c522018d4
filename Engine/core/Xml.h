#pragma once
// One XML document held as a single UTF-16 text plus a table of element
// positions into it. Reading parses the text into the table in one pass;
// writing builds a document element by element, inserting text and shifting
// the positions that follow. The dialect is small: one root element, start,
// end and empty-element tags, quoted attribute values, the five predefined
// entities and numeric character references; processing instructions,
// comments, CDATA sections and declarations are skipped between elements.

#include <cstddef>
#include <cstdint>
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
    bool loadFromFile(AFile& file);
    // Writes the text as UTF-16LE, no byte-order mark, through a temporary
    // file in the same folder and a rename.
    bool saveToFile(const String& path) const;

    String errorText() const { return mError; }
    bool hasRootElement() const { return !mSpans.empty() && mSpans[0].firstChild != 0; }
    const WString& text() const { return mText; }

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
    // The number of attributes an element has, as a rule (half the quotes
    // of its start tag; a quoted '>' can make it fewer).
    size_t attributeCountHint(int32_t index) const;
    // The element's name as written (entities not decoded).
    std::u16string_view rawTagName(int32_t index) const { return rawName(index); }
    // Calls visit(name, value) for each attribute in document order, with
    // the raw texts (entities not decoded; see unescape).
    template <class Visit>
    void forEachAttribute(int32_t index, Visit&& visit) const {
        if (index <= 0 || index >= mSpanCount) return;
        XmlToken token;
        token.next = mSpans[size_t(index)].tagStart + 1;
        std::u16string_view name, value;
        while (nextAttribute(token, name, value)) visit(name, value);
    }
    int32_t rootElement() const { return mSpans[0].firstChild; }
    int32_t firstChildOf(int32_t index) const;
    int32_t nextSiblingOf(int32_t index) const;
    bool isEmptyElement(int32_t index) const;
    const XmlElementSpan* span(int32_t index) const;
    int32_t spanCount() const { return mSpanCount; }

    // Writing.
    bool appendElement(std::u16string_view name, std::u16string_view text = {});
    bool appendChildElement(std::u16string_view name, std::u16string_view text = {});
    bool addAttribute(std::u16string_view name, std::u16string_view value);

    // Text escaping as written: '<', '&', '>' and control characters always;
    // quotes in attribute values; in names also white space and the
    // characters that end a name token.
    enum class Escape { Text, Attribute, Name };
    static void appendEscaped(WString& out, std::u16string_view text, Escape kind);
    // Decodes entities and numeric character references.
    static void appendUnescaped(WString& out, std::u16string_view text);
    static String unescape(std::u16string_view text);

private:
    bool nextToken(XmlToken& token, bool* formed = nullptr) const;
    bool findChar(int32_t& index, char16_t c) const;
    int32_t findText(int32_t from, std::u16string_view what) const;
    int32_t parseElement(int32_t parent, int depth);
    int32_t allocate();
    void release() { --mSpanCount; }
    int32_t failParse(const char16_t* format, std::u16string_view name);
    bool nextAttribute(XmlToken& token, std::u16string_view& name, std::u16string_view& value) const;
    std::u16string_view tokenText(const XmlToken& token) const;
    std::u16string_view rawName(int32_t index) const;
    bool nameMatches(int32_t index, std::u16string_view name) const;
    void resetSpans();

    int32_t insertElement(int32_t parent, int32_t after, std::u16string_view name, std::u16string_view text);
    void replaceText(int32_t at, int32_t removeCount, std::u16string_view insert);
    void shiftPositions(int32_t from, int32_t delta);

    WString mText;  // no hash: the whole text is never used as a key
    int32_t mDepth = 0;
    String mError;
    std::vector<XmlElementSpan> mSpans;
    int32_t mCurrent = 0;
    int32_t mCurrentChild = 0;
    int32_t mSpanCount = 1;
};

// The text as UTF-16LE, no byte-order mark, through WriteFileReplacing.
bool WriteTextReplacing(const String& path, std::u16string_view text);
