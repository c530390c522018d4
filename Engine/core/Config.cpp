/*
 * Keeps trees of named nodes, each with text and attributes, that are read from XML or a compact
 * binary form, searched and edited by path, and written back in either form. A load looks at the
 * first bytes to choose the form, builds a separate tree and replaces the old root only once every
 * check has passed. Nodes and attributes from XML point into blocks of one shared store, which the
 * root's child list owns. Such borrowed parts must be turned into owned ones before they are
 * changed or leave the tree, and the attribute map and node list do this themselves. The binary
 * form refers to names by hash, so attribute order, the saved name table and the loader's searches
 * all depend on one hash order.
 */
#include "Engine/core/Config.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <utility>

#include "Engine/core/ByteOrder.h"
#include "Engine/core/Logger.h"
#include "Engine/core/Store.h"
#include "Engine/core/Xml.h"

namespace {

// The root counts as depth 1. Binary reading, name collection and text writing all stop at this
// bound, which also limits how deep their recursion goes.
constexpr int kMaxDepth = XmlDocument::kMaxDepth;
// loadFromBytes compares the first four bytes with these; data that does not start with them is
// parsed as text.
constexpr uint8_t kBinaryMagic[4] = {'C', 'F', 'G', 'B'};

// The view borrows the string's own characters, so it must not outlive s or a change to it.
std::u16string_view View(const String& s) { return std::u16string_view(s.str()); }

// "a/b/c" gives first "a" and rest "b/c". Both "a" and "a/" give an empty rest, so a single
// trailing slash makes no difference to the callers.
void SplitFirst(std::u16string_view path, std::u16string_view& first, std::u16string_view& rest) {
    const size_t slash = path.find(u'/');
    first = path.substr(0, slash);
    rest = slash == std::u16string_view::npos ? std::u16string_view() : path.substr(slash + 1);
}

// A narrow copy of a number's text (numbers are ASCII).
std::string Narrow(std::u16string_view value) {
    std::string out;
    out.reserve(value.size());
    // One char comes out for each unit, so an index into the result is also an index into value.
    // The '?' put in for other characters is part of no number, so parsing stops there.
    for (char16_t c : value) out.push_back(c < 0x80 ? char(c) : '?');
    return out;
}

bool IsCSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The leading decimal number of text after white space, as scanf's %f
// takes it; `end` gets the index after it. False when there is none.
template <class T>
bool LeadingNumber(const std::string& text, size_t from, T& value, size_t& end) {
    size_t i = from;
    while (i < text.size() && IsCSpace(text[i])) ++i;
    // from_chars takes no leading '+', so it is stepped over here. "+-5" has to be refused by
    // hand, because from_chars would see only "-5" and accept it.
    if (i < text.size() && text[i] == '+') {
        ++i;
        if (i < text.size() && text[i] == '-') return false;
    }
    const char* first = text.data() + i;
    const char* last = text.data() + text.size();
    const auto r = std::from_chars(first, last, value, std::chars_format::general);
    if (r.ec == std::errc::invalid_argument) return false;
    // Out of range: from_chars leaves the value alone; take the ends as strtod does.
    if (r.ec == std::errc::result_out_of_range) value = T(0);
    // Counted from the start of text, not from `from`, so readVec3 can look at the separator at
    // this index and go on behind it.
    end = size_t(r.ptr - text.data());
    return true;
}

// ---------------------------------------------------------------- binary form

struct ByteWriter {
    // Numbers go out low byte first on every platform: 0x01020304 becomes 04 03 02 01.
    std::vector<uint8_t>& out;
    void u32(uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
    }
    // The length counts UTF-16 units, not bytes: "ab" becomes 02 00 00 00 61 00 62 00.
    void str(std::u16string_view s) {
        u32(uint32_t(s.size()));
        for (char16_t c : s) {
            out.push_back(uint8_t(c & 0xFF));
            out.push_back(uint8_t(c >> 8));
        }
    }
};

// Every read compares with remaining() before it moves pos, so pos never passes size and the
// subtraction in remaining() cannot wrap.
struct ByteReader {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;

    size_t remaining() const { return size - pos; }
    bool u32(uint32_t& v) {
        if (remaining() < 4) return false;
        v = LoadLE32(data + pos);
        pos += 4;
        return true;
    }
    // A signed count no larger than the bytes left allow at `minBytes` each.
    bool count(int32_t& n, size_t minBytes) {
        uint32_t v;
        if (!u32(v)) return false;
        n = int32_t(v);
        // Dividing the bytes left avoids the overflow that n * minBytes could have. With 10 bytes
        // left and 4 bytes per item, a count of 2 passes and 3 fails. The sign is tested first, as
        // a negative n would turn into a huge size_t.
        return n >= 0 && size_t(n) <= remaining() / minBytes;
    }
    bool str(String& s) {
        int32_t n;
        // Once this passes, all 2 * n bytes are known to be there, so the loop needs no checks and
        // a damaged length cannot ask for more memory than the data justifies.
        if (!count(n, 2)) return false;
        WString text(size_t(n), u'\0');
        for (int32_t i = 0; i < n; ++i) text[size_t(i)] = LoadLE16(data + pos + 2 * size_t(i));
        pos += size_t(n) * 2;
        s = String(std::move(text));
        return true;
    }
};

// Smallest node record: name hash, empty data, no attributes, no children.
constexpr size_t kMinNodeRecord = 16;
// Smallest attribute: name hash and an empty value.
constexpr size_t kMinAttribute = 8;

// Reads the layout that writeBinary produces: the magic, a table of all names in ascending hash
// order, then the root record with its children nested inside it. Records hold only the hash of a
// name, which lookup() turns back into text.
class BinaryLoader {
public:
    BinaryLoader(const uint8_t* data, size_t size) : mIn{data, size} {}

    bool run(ConfigNode& root) {
        uint32_t magic;
        // Only steps over the magic. The result needs no test, since loadFromBytes comes here only
        // after matching these four bytes.
        mIn.u32(magic);
        int32_t n;
        // An empty table entry still takes the 4 bytes of its length, hence the minimum of 4.
        if (!mIn.count(n, 4)) return failed(u"bad string table count");
        mTable.reserve(size_t(n));
        for (int32_t i = 0; i < n; ++i) {
            String s;
            if (!mIn.str(s)) return failed(u"string table entry runs past the end");
            // The writer keeps each hash once, in ascending order.
            if (!mTable.empty() && mTable.back().GetHash() >= s.GetHash()) return failed(u"string table out of order");
            mTable.push_back(std::move(s));
        }
        // The table must be complete by now: lookup() hands out pointers into mTable, and a later
        // push_back could move its strings.
        if (!node(root, 1)) return false;
        if (mIn.remaining() != 0) return failed(u"bytes after the root record");
        return true;
    }

    const char16_t* message() const { return mMessage; }

private:
    // Returns false so that a caller can report and leave in one statement. Only the pointer is
    // kept, so the message has to be a string literal.
    bool failed(const char16_t* message) {
        mMessage = message;
        return false;
    }

    // Binary search, which works because run() refused a table that was not strictly ascending by
    // hash. Null when no name has this hash.
    const String* lookup(uint32_t hash) const {
        auto it = std::lower_bound(mTable.begin(), mTable.end(), hash,
                                   [](const String& s, uint32_t h) { return s.GetHash() < h; });
        return it != mTable.end() && it->GetHash() == hash ? &*it : nullptr;
    }

    // Fills one node from its record and calls itself for the children. The fields come as name
    // hash, text, attributes, children, and this order must stay in step with WriteNode.
    bool node(ConfigNode& out, int depth) {
        if (depth > kMaxDepth) return failed(u"nodes nested too deep");
        uint32_t hash;
        if (!mIn.u32(hash)) return failed(u"node record runs past the end");
        const String* name = lookup(hash);
        if (!name) return failed(u"node name missing from the string table");
        out.name = *name;
        if (!mIn.str(out.data)) return failed(u"node text runs past the end");
        int32_t attrs;
        if (!mIn.count(attrs, kMinAttribute)) return failed(u"bad attribute count");
        uint32_t previous = 0;
        for (int32_t i = 0; i < attrs; ++i) {
            if (!mIn.u32(hash)) return failed(u"attribute runs past the end");
            const String* attrName = lookup(hash);
            if (!attrName) return failed(u"attribute name missing from the string table");
            // The first attribute has nothing to be compared with, and its hash may be 0, so i > 0
            // is tested instead of relying on previous. Equal hashes are refused too, which
            // excludes a name given twice.
            if (i > 0 && hash <= previous) return failed(u"attributes out of order");
            previous = hash;
            String value;
            if (!mIn.str(value)) return failed(u"attribute value runs past the end");
            out.attributes.emplace(*attrName, std::move(value));
        }
        int32_t kids;
        if (!mIn.count(kids, kMinNodeRecord)) return failed(u"bad child count");
        // No reserve from the count: memory follows what the file really holds.
        for (int32_t i = 0; i < kids; ++i) {
            // The child is made in the list first and filled there. The reference from back()
            // stays good during the recursion, because only the child's own list grows in that
            // time.
            out.children.emplace_back();
            // The failing call has already set the message, so the innermost reason is the one
            // reported.
            if (!node(out.children.back(), depth + 1)) return false;
        }
        // Leaves the last child selected, as addChild does, or -1 when there are no children.
        out.currentIndex = int32_t(out.children.size()) - 1;
        return true;
    }

    ByteReader mIn;
    std::vector<String> mTable;
    const char16_t* mMessage = u"";
};

// Gathers each distinct node and attribute name under its hash for writeBinary. The map's
// ascending order is the table order BinaryLoader demands. The views borrow from the tree, so it
// must not change until the table has been written.
bool CollectNames(const ConfigNode& node, std::map<uint32_t, std::u16string_view>& table, int depth) {
    if (depth > kMaxDepth) {
        LOG_ERROR(kLogMain, String(u"Key tree nested too deep to save\n"));
        return false;
    }
    auto add = [&](std::u16string_view s, uint32_t hash) {
        // emplace keeps an entry that is already there. Meeting the same name again is normal;
        // another text under the same hash stops the save, because lookup() could not tell the two
        // apart.
        auto [it, added] = table.emplace(hash, s);
        if (!added && it->second != s) {
            LOG_ERROR(kLogMain, String(Format(u"Key names \"%s\" and \"%s\" share a hash\n", WString(it->second).c_str(),
                                              WString(s).c_str())));
            return false;
        }
        return true;
    };
    if (!add(View(node.name), node.name.GetHash())) return false;
    const AttributeMap& attrs = node.attributes;
    for (size_t i = 0; i < attrs.size(); ++i)
        if (!add(attrs.nameAt(i), attrs.nameHashAt(i))) return false;
    for (const ConfigNode& c : node.children)
        if (!CollectNames(c, table, depth + 1)) return false;
    return true;
}

// Has no depth check of its own: writeBinary runs CollectNames over the same tree first, and that
// fails when the tree is too deep.
void WriteNode(ByteWriter& w, const ConfigNode& node) {
    w.u32(node.name.GetHash());
    w.str(View(node.data));
    const AttributeMap& attrs = node.attributes;
    w.u32(uint32_t(attrs.size()));
    // Goes through the map in its own order, ascending by hash, which is the order
    // BinaryLoader::node checks for.
    for (size_t i = 0; i < attrs.size(); ++i) {
        w.u32(attrs.nameHashAt(i));
        w.str(attrs.valueAt(i));
    }
    w.u32(uint32_t(node.children.size()));
    for (const ConfigNode& c : node.children) WriteNode(w, c);
}

// ---------------------------------------------------------------- text form

void LogMissingAttribute(const String& attrName, const String& nodeName) {
    CLogger::Instance().Writef(kLogMain, u"Cannot find attribute - \"%s\" in key - \"%s\"\n", attrName.c_str(),
                               nodeName.c_str());
}

}  // namespace

// Memory for one tree read from text: runs of nodes, and the names, entries and values their
// attributes point to. A block is never resized or moved. When one is full another is added, so
// pointers into the earlier blocks stay good until the store is deleted.
class ConfigStore {
public:
    ConfigStore() = default;
    ConfigStore(const ConfigStore&) = delete;
    ConfigStore& operator=(const ConfigStore&) = delete;
    ~ConfigStore() {
        // Nodes first: lists of their own may hold nodes that borrow the text.
        for (const NodeBlock& b : mNodeBlocks) {
            // The blocks are raw memory, so nodes are destroyed by hand, and only the `used` ones
            // were ever made. The text, entry and name blocks are members and go after this body
            // has run.
            for (size_t i = 0; i < b.used; ++i) b.nodes[i].~ConfigNode();
            ::operator delete(static_cast<void*>(b.nodes));
        }
    }

    // Room for a run of n nodes, which the caller makes at once.
    ConfigNode* nodeSpace(size_t n) {
        // A run has to lie in one piece. If it does not fit in the current block, the rest of that
        // block stays unused and a new one is begun.
        if (mNodeBlocks.empty() || mNodeBlocks.back().capacity - mNodeBlocks.back().used < n) {
            // Block sizes go 256, 512, 1024 and so on up to 16384 nodes. A longer run gets a block
            // of exactly its own size, so 20000 children take a block of 20000.
            mNodeBlock = std::min(std::max(mNodeBlock * 2, size_t(256)), kMaxBlockNodes);
            const size_t capacity = std::max(n, mNodeBlock);
            mNodeBlocks.push_back({static_cast<ConfigNode*>(::operator new(capacity * sizeof(ConfigNode))), 0, capacity});
        }
        NodeBlock& b = mNodeBlocks.back();
        ConfigNode* run = b.nodes + b.used;
        // Counted before the nodes exist, while the destructor will destroy every counted node.
        // The caller therefore must construct all n of them.
        b.used += n;
        return run;
    }

    std::vector<std::unique_ptr<char16_t[]>> textBlocks;
    std::vector<std::unique_ptr<ConfigAttributeText::Entry[]>> entryBlocks;
    std::vector<std::unique_ptr<ConfigAttributeText::Name[]>> nameBlocks;

private:
    struct NodeBlock {
        ConfigNode* nodes;
        size_t used;
        size_t capacity;
    };
    static constexpr size_t kMaxBlockNodes = size_t(1) << 14;
    std::vector<NodeBlock> mNodeBlocks;
    size_t mNodeBlock = 0;
};

namespace {

// The first element that gives one attribute twice: the name and the
// element's span; a null name when none does.
struct RepeatedAttribute {
    // Points into the reader's store, so it is good only while that store lives. The element index
    // means something only when this is set.
    const ConfigAttributeText::Name* name = nullptr;
    int32_t element = 0;
};

// Builds the tree while the document is parsed: attribute names and values
// are decoded into the tree's shared text blocks, element texts into the
// nodes. An element's children are noted as they come and made into one
// run of the store when it ends, so a node is made once, in place.
template <class C>
class TreeReader {
public:
    using View = std::basic_string_view<C>;
    using Entry = ConfigAttributeText::Entry;

    // Without leaf texts, the tree holds elements and attributes alone.
    TreeReader(const XmlDocument& doc, View text, bool leafTexts)
        : mDoc(doc), mText(text), mLeafTexts(leafTexts) {
        // The document level, whose only child is the root element. With it in place start() can
        // use mOpen.back() without asking whether the list is empty.
        mOpen.push_back({0, 0});
        mStaged.reserve(256);
    }

    // Notes an element on mStaged, which works as a stack: behind the record of an open element
    // lie those of its children so far. No node is made here, since the length of the run is
    // unknown until the parent ends.
    void start(int32_t index, XmlRange rawName, const std::vector<XmlAttributeRange>& ranges) {
        const View raw = view(rawName);
        // Siblings mostly share their name; the last one noted is the previous sibling.
        Name* previous = mStaged.size() > mOpen.back().children ? mStaged.back().name : nullptr;
        Name* n = previous && Same(previous->raw, raw) ? previous : &name(raw);
        // Kept until the parent ends.
        if (n == &mSpare) n = &mOverflow.emplace_back(std::move(mSpare));
        // The new record goes to the current end and its children follow straight behind it: with
        // 5 records noted, the record is 5 and the children begin at 6.
        mOpen.push_back({uint32_t(mStaged.size()), uint32_t(mStaged.size()) + 1});
        Staged& staged = mStaged.emplace_back(Staged{n, nullptr, nullptr, 0, 0, index});
        // The reference into mStaged holds during the call, because readAttributes adds nothing to
        // that vector.
        if (!ranges.empty()) staged.attributeCount = readAttributes(ranges, *n, staged.attributes, index);
    }

    // Turns the noted children of the ending element into one run of nodes. For <a><b/><c/></a>
    // the records are a, b, c; when a ends, b and c become a run of 2 and only a's record is left.
    void end() {
        const Open open = mOpen.back();
        mOpen.pop_back();
        // Counts direct children only, since whatever lay below them was cut off when each of them
        // ended.
        const uint32_t count = uint32_t(mStaged.size()) - open.children;
        if (count == 0) return;
        // Every node of the run is made before anything else takes store space.
        ConfigNode* run = mStore->nodeSpace(count);
        for (uint32_t i = 0; i < count; ++i) {
            const Staged& s = mStaged[open.children + i];
            fill(*::new (static_cast<void*>(run + i)) ConfigNode(s.name->name), s);
        }
        // Removing the children puts this element's record last again, where start() looks for the
        // previous sibling.
        mStaged.resize(open.children);
        mStaged[open.record].children = run;
        mStaged[open.record].childCount = count;
    }

    // After a whole parse: the root element into an empty node, whose child
    // list then owns the store.
    void finish(ConfigNode& node) {
        // The first record is the root element, so at least one element must have been parsed. The
        // root node itself lies outside the store.
        fill(node, mStaged.front());
        // Only nodes inside the store borrow from it: the list owning it may
        // be replaced while the root stays.
        node.attributes.own();
        // Sets the same run once more, now with its owner. After release() the reader has no store
        // left and must not be used again.
        node.children.adoptRun(node.children.data(), uint32_t(node.children.size()), mStore.release());
    }

    RepeatedAttribute repeated() const { return mRepeated; }

private:
    struct Name {
        // The name as written in the document, borrowed from its text. A null data pointer marks a
        // free slot of mNames.
        View raw;
        String name;
        uint32_t hash = 0;
        // Stays null until the name is first used for an attribute; names seen only on elements
        // take no space in the store.
        const ConfigAttributeText::Name* stored = nullptr;  // in the shared text
        // The attribute names of the last element of this name: the next
        // one mostly has the same, in the same order.
        std::vector<Name*> attributes;
        // Where each of them went in map order; empty when not known.
        std::vector<uint8_t> places;
    };

    // An element whose node is not made yet.
    struct Staged {
        Name* name;
        const Entry* attributes;
        ConfigNode* children;  // in the store, made when the element ended
        uint32_t attributeCount;
        uint32_t childCount;
        int32_t index;  // the element's span
    };
    // An element being parsed: where it and its children are in mStaged.
    struct Open {
        uint32_t record;
        uint32_t children;
    };

    void fill(ConfigNode& node, const Staged& s) {
        // The node must be newly made or empty, as nothing it already holds is released.
        if (s.attributeCount) node.attributes.adoptRun(s.attributes, s.attributeCount);
        // An element with child elements keeps no text of its own, whatever mLeafTexts says; only
        // leaves are asked for theirs.
        if (s.childCount) {
            node.children.adoptRun(s.children, s.childCount);
            node.currentIndex = int32_t(s.childCount) - 1;
        } else if (!mLeafTexts) {
            // What lies in a leaf of a strict key is white space or markup
            // skipped like a comment: no text of its own.
        } else if (String text = mDoc.elementText(s.index); !text.IsEmpty()) {
            node.data = std::move(text);
        }
    }

    View view(XmlRange r) const { return mText.substr(size_t(r.start), size_t(r.length)); }

    // Values are mostly short plain ASCII, widened here; anything else is
    // left to the document's decoder.
    static char16_t* Unescape(char16_t* out, View raw) {
        // Writes from `out` on and returns the end of what was written. The caller has set aside
        // raw.size() units for it.
        char16_t* o = out;
        for (const C c : raw) {
            // char may be signed. Without the cast a byte from 0x80 up would count as negative and
            // pass for ASCII.
            const auto u = std::make_unsigned_t<C>(c);
            // The decoder starts over with the whole value and overwrites what was widened so far:
            // for "a&amp;b" the 'a' is simply written twice.
            if (u >= 0x80 || c == C('&')) return XmlDocument::unescapeTo(out, raw);
            *o++ = char16_t(u);
        }
        return o;
    }

    // Names are a few units long, shorter than a library call is worth.
    static bool Same(View a, View b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i] != b[i]) return false;
        return true;
    }

    // Stores one element's attributes as a run of entries in map order and returns how many remain
    // after repeated names are merged. The names and order of the last element with the same name
    // are remembered, so a file full of like elements needs few name lookups and no sorting.
    uint32_t readAttributes(const std::vector<XmlAttributeRange>& ranges, Name& element, const Entry*& out,
                            int32_t index) {
        const size_t n = ranges.size();
        Entry* run = entrySpace(n);
        // Whether every name is the one the last element of this name had
        // at the same place, so that their map order is known too.
        bool same = element.places.size() == n;
        // A place is kept in one byte and the arrays below hold kMaxPlaces items. Elements with
        // more attributes are read as well, but sorted afresh each time.
        bool cacheable = n <= kMaxPlaces;
        for (size_t i = 0; i < n; ++i) {
            const XmlAttributeRange& r = ranges[i];
            const View rawName = view(r.name);
            Name* known = i < element.attributes.size() ? element.attributes[i] : nullptr;
            if (!known || !Same(known->raw, rawName)) {
                same = false;
                known = &attributeName(rawName);
                // mSpare is overwritten by the next lookup that finds no slot, so a pointer to it
                // must not be remembered. What it points to in `stored` lies in the store and can
                // still be used for this entry.
                if (known != &mSpare) {
                    element.attributes.resize(std::max(element.attributes.size(), i + 1));
                    element.attributes[i] = known;
                } else {
                    cacheable = false;
                }
            }
            const View raw = view(r.value);
            // Asked for only after attributeName, which may itself take space from the text block.
            // Two units are kept free in front of the value for its length.
            char16_t* value = textSpace(raw.size() + 2) + 2;
            char16_t* end = Unescape(value, raw);
            const size_t length = size_t(end - value);
            // The entry holds just a pointer to the value, so the length stands before it, low
            // half first. A length of 70000 (0x11170) is stored as 0x1170 and then 1.
            value[-2] = char16_t(length & 0xFFFF);
            value[-1] = char16_t(length >> 16);
            // Claims what was really written, which can be less than was reserved: "&amp;" takes
            // five units in the file and one here.
            mTextUsed += length + 2;
            run[i] = {known->stored, value};
        }
        size_t count = n;
        // Every name stood where it did last time, so the known places replace the sort. If b, a
        // came in that order and the map wants a, b, the places are 1, 0 and held[0] goes to
        // run[1].
        if (same) {
            // Large enough, since places are only recorded for elements with at most kMaxPlaces
            // attributes.
            Entry held[kMaxPlaces];
            std::copy(run, run + n, held);
            for (size_t i = 0; i < n; ++i) run[element.places[i]] = held[i];
        } else {
            // The names in document order, saved because the sort below rearranges the run itself.
            const ConfigAttributeText::Name* names[kMaxPlaces];
            if (cacheable)
                for (size_t i = 0; i < n; ++i) names[i] = run[i].name;
            const ConfigAttributeText::Name* twice = nullptr;
            count = SortAttributes(run, n, twice);
            // Not well-formed XML, and which value was meant is not known.
            if (twice && !mRepeated.name) mRepeated = {twice, index};
            // The names or their positions have changed, so the places known before no longer
            // apply.
            element.places.clear();
            // Where each attribute went, for the next element with these names;
            // not when a name came twice (one entry took two).
            if (cacheable && count == n) {
                // With no name repeated, exactly one entry matches each name. The list therefore
                // gets n places, the number compared with at the top.
                for (size_t i = 0; i < n; ++i)
                    for (size_t j = 0; j < n; ++j)
                        if (run[j].name == names[i]) element.places.push_back(uint8_t(j));
            }
        }
        // Claims only the entries that remain; slots freed by merged names are used by the next
        // element.
        mEntriesUsed += count;
        out = run;
        return uint32_t(count);
    }

    // Room for n units in the current text block, or a new block.
    char16_t* textSpace(size_t n) {
        // Hands out room without claiming it: the caller adds what it used to mTextUsed, and until
        // then a second call would return the same place.
        if (mTextLeft() < n) {
            // Blocks double from 4096 units up to kMaxBlockUnits, while a longer text gets a block
            // of its own length.
            mTextBlock = std::max(mTextBlock * 2, std::max(n, size_t(4096)));
            mTextBlock = std::min(mTextBlock, std::max(n, kMaxBlockUnits));
            mStore->textBlocks.push_back(std::make_unique_for_overwrite<char16_t[]>(mTextBlock));
            mTextUsed = 0;
        }
        // Null is possible only for a request of 0 units before the first block exists, as for an
        // empty attribute name, where nothing is copied to it.
        return mStore->textBlocks.empty() ? nullptr : mStore->textBlocks.back().get() + mTextUsed;
    }
    size_t mTextLeft() const { return mStore->textBlocks.empty() ? 0 : mTextBlock - mTextUsed; }

    Entry* entrySpace(size_t n) {
        // Like textSpace this only makes room; readAttributes claims the entries when it knows how
        // many are left.
        if (mEntryBlock - mEntriesUsed < n || mStore->entryBlocks.empty()) {
            mEntryBlock = std::max(mEntryBlock * 2, std::max(n, size_t(256)));
            mEntryBlock = std::min(mEntryBlock, std::max(n, kMaxBlockEntries));
            mStore->entryBlocks.push_back(std::make_unique_for_overwrite<Entry[]>(mEntryBlock));
            mEntriesUsed = 0;
        }
        return mStore->entryBlocks.back().get() + mEntriesUsed;
    }

    // Element and attribute names repeat throughout a file: each distinct
    // raw name is decoded and hashed once per load.
    Name& name(View raw) {
        // A name written with references is never put in the table, so it is decoded afresh at
        // each lookup.
        if (raw.find(C('&')) == View::npos) {
            // This hash only picks the slot. The one that orders attributes is e.hash, which comes
            // from the decoded String.
            uint32_t h = 2166136261u;
            for (C c : raw) h = (h ^ uint32_t(std::make_unsigned_t<C>(c))) * 16777619u;
            // Tries up to kProbes neighbouring slots and wraps at the end of the table. Slots are
            // never freed, so the first free one proves the name is not there yet and takes it.
            // When all tried slots hold other names, mSpare is used.
            for (uint32_t probe = 0; probe < kProbes; ++probe) {
                Name& e = mNames[(h + probe) & (kSize - 1)];
                if (e.raw.data() == nullptr) {
                    e.raw = raw;
                    e.name = XmlDocument::unescape(raw);
                    e.hash = e.name.GetHash();
                    return e;
                }
                if (Same(e.raw, raw)) return e;
            }
        }
        // Replaced as a whole: a `stored` pointer left from the previous name would make
        // attributeName return that name's text for this one.
        mSpare = Name{};
        mSpare.name = XmlDocument::unescape(raw);
        mSpare.hash = mSpare.name.GetHash();
        return mSpare;
    }

    Name& attributeName(View raw) {
        Name& n = name(raw);
        // The text goes into the store only once per Name, after which all entries using it share
        // the pointer. It needs no length in front, since the stored record has a length field.
        if (!n.stored) {
            const std::u16string_view text = n.name.str();
            char16_t* at = textSpace(text.size());
            std::copy(text.begin(), text.end(), at);
            mTextUsed += text.size();
            if (mNamesUsed == kNameBlock || mStore->nameBlocks.empty()) {
                mStore->nameBlocks.push_back(std::make_unique_for_overwrite<ConfigAttributeText::Name[]>(kNameBlock));
                mNamesUsed = 0;
            }
            ConfigAttributeText::Name* stored = mStore->nameBlocks.back().get() + mNamesUsed++;
            *stored = {at, uint32_t(text.size()), n.hash};
            n.stored = stored;
        }
        return n;
    }

    // Orders a node's attributes as AttributeMap does (hash, then text),
    // keeping for a repeated name its first place and its last value;
    // returns how many remain, and names the first repeated name in twice.
    static size_t SortAttributes(Entry* e, size_t n, const ConfigAttributeText::Name*& twice) {
        auto nameOf = [](const Entry& x) { return std::u16string_view(x.name->text, x.name->length); };
        auto before = [&](const Entry& a, const Entry& b) {
            // Must agree with the search in AttributeMap::indexOf. Comparing hashes first is
            // quick, and the text decides only between different names with one hash.
            return a.name->hash != b.name->hash ? a.name->hash < b.name->hash : nameOf(a) < nameOf(b);
        };
        // Insertion sort, stable: a key holds a handful of attributes.
        for (size_t i = 1; i < n; ++i)
            for (size_t j = i; j > 0 && before(e[j], e[j - 1]); --j) std::swap(e[j], e[j - 1]);
        // Packs the sorted entries in place. If a=1, b=2, a=3 is sorted as a=1, a=3, b=2, the
        // second a only replaces the value, leaving a=3, b=2 and a result of 2.
        size_t kept = 0;
        for (size_t i = 0; i < n; ++i) {
            // One name may be stored twice (written with references, or past what the load remembers).
            if (kept > 0 && (e[kept - 1].name == e[i].name || (e[kept - 1].name->hash == e[i].name->hash &&
                                                               nameOf(e[kept - 1]) == nameOf(e[i])))) {
                e[kept - 1].value = e[i].value;
                if (!twice) twice = e[i].name;
            } else {
                e[kept++] = e[i];
            }
        }
        return kept;
    }

    // Has to stay a power of two, because name() wraps its slot index with kSize - 1.
    static constexpr uint32_t kSize = 256;
    static constexpr uint32_t kProbes = 8;
    static constexpr size_t kMaxBlockUnits = size_t(1) << 18;
    static constexpr size_t kMaxBlockEntries = size_t(1) << 14;
    static constexpr size_t kNameBlock = 64;
    // May not exceed 256, as places are stored in uint8_t.
    static constexpr size_t kMaxPlaces = 32;

    const XmlDocument& mDoc;
    View mText;
    bool mLeafTexts;
    // Given up in finish(). If the load fails earlier, it is freed together with the reader.
    std::unique_ptr<ConfigStore> mStore = std::make_unique<ConfigStore>();
    size_t mTextBlock = 0, mTextUsed = 0;
    size_t mEntryBlock = 0, mEntriesUsed = 0;
    size_t mNamesUsed = 0;
    // Allocated once and never grown, so the Name pointers in staged records and remembered
    // attribute lists stay good.
    std::unique_ptr<Name[]> mNames = std::make_unique<Name[]>(kSize);
    Name mSpare;
    // A deque, because adding at its end does not move the elements that staged records point to.
    std::deque<Name> mOverflow;  // element names not in mNames, while in use
    std::vector<Staged> mStaged;
    std::vector<Open> mOpen;  // the document level first
    RepeatedAttribute mRepeated;
};

// Picks the reader for the document's encoding once its text is in place.
class TreeSink final : public XmlElementSink {
public:
    explicit TreeSink(bool leafTexts) : mLeafTexts(leafTexts) {}
    // Drops both readers before making one, so whatever an earlier start had gathered goes with
    // its store. From here on exactly one of the two exists, which the calls below rely on.
    void begin(const XmlDocument& doc) override {
        mUtf8.reset();
        mUtf16.reset();
        if (doc.isUtf8()) mUtf8.emplace(doc, doc.utf8Text(), mLeafTexts);
        else mUtf16.emplace(doc, doc.utf16Text(), mLeafTexts);
    }
    void elementStart(int32_t index, XmlRange name, const std::vector<XmlAttributeRange>& attributes) override {
        if (mUtf8) mUtf8->start(index, name, attributes);
        else mUtf16->start(index, name, attributes);
    }
    void elementEnd(int32_t) override {
        if (mUtf8) mUtf8->end();
        else mUtf16->end();
    }
    void finish(ConfigNode& root) {
        if (mUtf8) mUtf8->finish(root);
        else mUtf16->finish(root);
    }
    // The first attribute given twice in one tag, as its name; empty when
    // none is, element then untouched.
    WString repeated(int32_t& element) const {
        const RepeatedAttribute r = mUtf8 ? mUtf8->repeated() : mUtf16 ? mUtf16->repeated() : RepeatedAttribute{};
        if (!r.name) return WString();
        element = r.element;
        // A copy, since the name lies in the reader's store and finish() gives that store away.
        return WString(r.name->text, r.name->length);
    }

private:
    bool mLeafTexts;
    std::optional<TreeReader<char>> mUtf8;
    std::optional<TreeReader<char16_t>> mUtf16;
};

// Called right after the node's own element was appended and before its children are written.
bool WriteAttributes(XmlDocument& doc, const ConfigNode& node) {
    const AttributeMap& attrs = node.attributes;
    for (size_t i = 0; i < attrs.size(); ++i) {
        if (!doc.addAttribute(attrs.nameAt(i), attrs.valueAt(i))) {
            LOG_ERROR(kLogMain, String(Format(u"Cannot write attribute \"%s\" of key \"%s\"\n",
                                              WString(attrs.nameAt(i)).c_str(), node.name.c_str())));
            return false;
        }
    }
    return true;
}

// The first child opens a new level below the current element, later ones are appended beside it,
// and leaveElement goes back up. After a failure the document is left half built, so callers must
// drop it, as writeText does.
bool WriteChildren(XmlDocument& doc, const ConfigNode& node, int depth) {
    if (node.children.empty()) return true;
    // depth is that of the node whose children are written. A leaf at kMaxDepth has already
    // returned above, so the deepest level allowed is the same as in the binary form.
    if (depth >= kMaxDepth) {
        LOG_ERROR(kLogMain, String(u"Key tree nested too deep to save\n"));
        return false;
    }
    bool first = true;
    for (const ConfigNode& c : node.children) {
        bool ok;
        if (first) ok = doc.appendChildElement(View(c.name), View(c.data)) && doc.enterElement();
        else ok = doc.appendElement(View(c.name), View(c.data));
        first = false;
        if (!ok) {
            LOG_ERROR(kLogMain, String(Format(u"Cannot write key \"%s\" (empty name?)\n", c.name.c_str())));
            return false;
        }
        if (!WriteAttributes(doc, c) || !WriteChildren(doc, c, depth + 1)) return false;
    }
    doc.leaveElement();
    return true;
}

}  // namespace

// ---------------------------------------------------------------- AttributeMap

AttributeMap::AttributeMap(std::initializer_list<value_type> items) {
    // Through operator[], so of two items with one name the later value wins.
    for (const value_type& item : items) (*this)[item.first] = item.second;
}

// A borrowed run is turned into strings of its own, so the copy does not depend on the store.
AttributeMap::AttributeMap(const AttributeMap& other) : mItems(other.mRun ? other.pairs() : other.mItems) {}

// Even a move copies the texts of a borrowed run, since the new map may outlive the store. Only
// strings the map already owns are really moved.
AttributeMap::AttributeMap(AttributeMap&& other) noexcept
    : mItems(other.mRun ? other.pairs() : std::move(other.mItems)) {
    other.clear();
}

// For nodes that change their address but stay under the same store: the run is passed on as it
// is, and the source is emptied.
AttributeMap::AttributeMap(AttributeMap&& other, ConfigRelocate) noexcept
    : mItems(std::move(other.mItems)), mRun(other.mRun), mCount(other.mCount) {
    other.mRun = nullptr;
    other.mCount = 0;
}

AttributeMap& AttributeMap::operator=(const AttributeMap& other) {
    if (this != &other) {
        mItems = other.mRun ? other.pairs() : other.mItems;
        mRun = nullptr;
        mCount = 0;
    }
    return *this;
}

AttributeMap& AttributeMap::operator=(AttributeMap&& other) noexcept {
    if (this != &other) {
        mItems = other.mRun ? other.pairs() : std::move(other.mItems);
        mRun = nullptr;
        mCount = 0;
        other.clear();
    }
    return *this;
}

// The run must be sorted by hash and then text, without repeated names, and has to stay alive
// until the map is changed, cleared or made to own its strings.
void AttributeMap::adoptRun(const ConfigAttributeText::Entry* run, uint32_t count) {
    mItems.clear();
    mRun = run;
    mCount = count;
}

void AttributeMap::clear() {
    mItems.clear();
    mRun = nullptr;
    mCount = 0;
}

// While a run is borrowed mItems is unused, so room in it makes sense only after own().
void AttributeMap::reserve(size_t n) {
    own();
    mItems.reserve(n);
}

std::vector<AttributeMap::value_type> AttributeMap::pairs() const {
    std::vector<value_type> items;
    items.reserve(size());
    for (size_t i = 0; i < size(); ++i) items.emplace_back(String(nameAt(i)), String(valueAt(i)));
    return items;
}

// Called before anything changes the map. Items keep their order, so an index found in the
// borrowed run points to the same attribute afterwards; both erase functions rely on this.
void AttributeMap::own() {
    if (!mRun) return;
    mItems = pairs();
    mRun = nullptr;
    mCount = 0;
}

std::u16string_view AttributeMap::nameAt(size_t i) const {
    if (!mRun) return View(mItems[i].first);
    const ConfigAttributeText::Name& n = *mRun[i].name;
    return std::u16string_view(n.text, n.length);
}

// The view points into the map's string or the store, so it is good only until the attribute is
// changed or removed.
std::u16string_view AttributeMap::valueAt(size_t i) const {
    if (!mRun) return View(mItems[i].second);
    const char16_t* value = mRun[i].value;
    return std::u16string_view(value, ConfigAttributeText::ValueLength(value));
}

uint32_t AttributeMap::nameHashAt(size_t i) const {
    return mRun ? mRun[i].name->hash : mItems[i].first.GetHash();
}

AttributeMap::value_type AttributeMap::at(size_t i) const {
    if (!mRun) return mItems[i];
    return {String(nameAt(i)), String(valueAt(i))};
}

// Searches mItems alone, so it may be used only when no run is borrowed.
size_t AttributeMap::lowerBound(const String& name) const {
    return size_t(std::lower_bound(mItems.begin(), mItems.end(), name,
                                   [](const value_type& item, const String& n) { return item.first < n; }) -
                  mItems.begin());
}

// Gives size() for a missing name, and callers test for just that.
size_t AttributeMap::indexOf(const String& name) const {
    if (!mRun) {
        const size_t at = lowerBound(name);
        return at < mItems.size() && mItems[at].first == name ? at : mItems.size();
    }
    // Binary search by hash, then text, over the borrowed run. The stored hashes came from the
    // same GetHash when the names were read, so they can be compared directly.
    const uint32_t hash = name.GetHash();
    const std::u16string_view text = View(name);
    size_t lo = 0, hi = mCount;
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        const uint32_t h = nameHashAt(mid);
        if (h < hash || (h == hash && nameAt(mid) < text)) lo = mid + 1;
        else hi = mid;
    }
    return lo < mCount && nameHashAt(lo) == hash && nameAt(lo) == text ? lo : mCount;
}

// A missing name is added with an empty value. The reference is good only until the next insertion
// or removal, which may move the items.
String& AttributeMap::operator[](const String& name) { return mItems[emplace(name, String()).first.index()].second; }

std::pair<AttributeMap::iterator, bool> AttributeMap::emplace(String name, String value) {
    own();
    const size_t at = lowerBound(name);
    // A name already there keeps its old value; the false in the result tells the caller.
    if (at < mItems.size() && mItems[at].first == name) return {iterator(this, at), false};
    mItems.emplace(mItems.begin() + ptrdiff_t(at), std::move(name), std::move(value));
    return {iterator(this, at), true};
}

size_t AttributeMap::erase(const String& name) {
    const size_t at = indexOf(name);
    if (at == size()) return 0;
    erase(const_iterator(this, at));
    return 1;
}

AttributeMap::iterator AttributeMap::erase(const_iterator at) {
    own();
    mItems.erase(mItems.begin() + ptrdiff_t(at.index()));
    return iterator(this, at.index());
}

void AttributeMap::assign(std::vector<value_type>&& items) {
    // Insertion sort, stable, so that of equal names the last read stays
    // last: a key holds a handful of attributes.
    for (size_t i = 1; i < items.size(); ++i) {
        for (size_t j = i; j > 0 && items[j].first < items[j - 1].first; --j) std::swap(items[j], items[j - 1]);
    }
    // Packs in place: of equal names the last value stays, and `kept++ != i` avoids moving an item
    // onto itself. a=1, a=2, b=3 becomes a=2, then b moves from slot 2 to slot 1, and 2 items
    // remain.
    size_t kept = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        if (kept > 0 && items[kept - 1].first == items[i].first) items[kept - 1].second = std::move(items[i].second);
        else if (kept++ != i) items[kept - 1] = std::move(items[i]);
    }
    items.resize(kept);
    mRun = nullptr;
    mCount = 0;
    mItems = std::move(items);
    items.clear();
}

// Compares through the views, so a borrowed map and an owning one with the same content are equal.
// Both are sorted, so comparing by position is enough.
bool AttributeMap::operator==(const AttributeMap& other) const {
    if (size() != other.size()) return false;
    for (size_t i = 0; i < size(); ++i)
        if (nameAt(i) != other.nameAt(i) || valueAt(i) != other.valueAt(i)) return false;
    return true;
}

// ---------------------------------------------------------------- ConfigNodeList

ConfigNodeList::ConfigNodeList(const ConfigNodeList& other) {
    if (other.mSize == 0) return;
    mData = static_cast<ConfigNode*>(::operator new(other.mSize * sizeof(ConfigNode)));
    // Sized to fit and without kBorrows, because copied attributes and child lists hold their own
    // storage.
    mCapacity = other.mSize;
    for (; mSize < other.mSize; ++mSize) ::new (static_cast<void*>(mData + mSize)) ConfigNode(other.mData[mSize]);
}

ConfigNodeList::ConfigNodeList(ConfigNodeList&& other) noexcept {
    // Nodes borrowing from a store this list does not own get their own
    // storage first: the list may outlive the tree.
    if (!other.mStore && other.borrows()) other.detach();
    take(other);
}

// Leaves a run in its store. To be used only where the new list stays under the owner of that
// store, as when a node list shifts its nodes.
ConfigNodeList::ConfigNodeList(ConfigNodeList&& other, ConfigRelocate) noexcept { take(other); }

ConfigNodeList& ConfigNodeList::operator=(const ConfigNodeList& other) {
    if (this != &other) {
        // Copied before anything is destroyed, since other may be a list further down in this one.
        ConfigNodeList copy(other);
        destroy();
        take(copy);
    }
    return *this;
}

ConfigNodeList& ConfigNodeList::operator=(ConfigNodeList&& other) noexcept {
    if (this != &other) {
        // Taken first: other may lie below this list.
        ConfigNodeList taken(std::move(other));
        destroy();
        take(taken);
    }
    return *this;
}

// Overwrites all fields without releasing anything, so this list must be new or just destroyed.
void ConfigNodeList::take(ConfigNodeList& other) {
    mData = std::exchange(other.mData, nullptr);
    mSize = std::exchange(other.mSize, 0);
    mCapacity = std::exchange(other.mCapacity, 0);
    mStore = std::exchange(other.mStore, nullptr);
}

ConfigNodeList::~ConfigNodeList() { destroy(); }

// A capacity of 0 means the nodes lie in a store, whose destructor destroys them; doing it here
// too would do it twice. The fields are reset so that take() can follow.
void ConfigNodeList::destroy() {
    if (capacity() > 0) {
        for (uint32_t i = 0; i < mSize; ++i) mData[i].~ConfigNode();
        ::operator delete(static_cast<void*>(mData));
    }
    // After the nodes, which may borrow from it.
    delete mStore;
    mData = nullptr;
    mSize = 0;
    mCapacity = 0;
    mStore = nullptr;
}

// Frees nothing the list held before, which lets finish() hand the list its own run again together
// with the owner. Capacity 0 marks nodes that are not the list's to free.
void ConfigNodeList::adoptRun(ConfigNode* run, uint32_t count, ConfigStore* owned) {
    mData = count ? run : nullptr;
    mSize = count;
    mCapacity = 0;
    mStore = owned;
}

ConfigNode& ConfigNodeList::at(size_t i) {
    if (i >= mSize) throw std::out_of_range("ConfigNodeList::at");
    return mData[i];
}

const ConfigNode& ConfigNodeList::at(size_t i) const {
    if (i >= mSize) throw std::out_of_range("ConfigNodeList::at");
    return mData[i];
}

// Moves all nodes to a new array for n of them, where n must be at least mSize. For a run in a
// store this is the step that makes the array the list's own.
void ConfigNodeList::grow(size_t n) {
    auto* moved = static_cast<ConfigNode*>(::operator new(n * sizeof(ConfigNode)));
    const bool inStore = capacity() == 0;
    for (uint32_t i = 0; i < mSize; ++i) {
        ::new (static_cast<void*>(moved + i)) ConfigNode(std::move(mData[i]), ConfigRelocate{});
        // Nodes in a store are destroyed with it.
        if (!inStore) mData[i].~ConfigNode();
    }
    // Read before the fields change. The nodes moved just now may still have attributes or
    // children in the store, so the new array must go on counting as borrowing.
    const uint32_t keep = borrows() ? kBorrows : 0;
    if (!inStore) ::operator delete(static_cast<void*>(mData));
    mData = moved;
    mCapacity = uint32_t(n) | keep;
}

void ConfigNodeList::push_back(const ConfigNode& node) { emplace_back(node); }

void ConfigNodeList::push_back(ConfigNode&& node) { emplace_back(std::move(node)); }

// The node comes by value, so it may be a copy of one in this list. The position is turned into an
// index first, because grow() leaves iterators pointing at the old array.
ConfigNodeList::iterator ConfigNodeList::insert(const_iterator at, ConfigNode node) {
    const size_t index = size_t(at - mData);
    // An empty list gets room for 4, a full one of 4 goes to 8, and a store run of 10 nodes, with
    // capacity 0, gets 11.
    if (mSize >= capacity()) grow(std::max<size_t>({size_t(mSize) + 1, size_t(capacity()) * 2, 4}));
    // Goes from the back so that each node is built in an empty slot and then leaves its own slot
    // empty. The last slot emptied is the one at index.
    for (size_t i = mSize; i > index; --i) {
        ::new (static_cast<void*>(mData + i)) ConfigNode(std::move(mData[i - 1]), ConfigRelocate{});
        mData[i - 1].~ConfigNode();
    }
    ::new (static_cast<void*>(mData + index)) ConfigNode(std::move(node), ConfigRelocate{});
    ++mSize;
    return mData + index;
}

ConfigNodeList::iterator ConfigNodeList::erase(const_iterator first, const_iterator last) {
    // Taken before grow() below, which would make both iterators stale.
    const size_t from = size_t(first - mData), to = size_t(last - mData);
    if (from == to) return mData + from;
    // A run in a store is moved out first. The store will destroy each of its nodes itself, so
    // none may be destroyed there earlier.
    if (capacity() == 0) grow(mSize);
    for (size_t i = from; i < to; ++i) mData[i].~ConfigNode();
    // Each node moves to a slot that is already empty. Erasing 1 and 2 from five nodes moves 3 to
    // 1 and 4 to 2.
    for (size_t i = to; i < mSize; ++i) {
        ::new (static_cast<void*>(mData + from + (i - to))) ConfigNode(std::move(mData[i]), ConfigRelocate{});
        mData[i].~ConfigNode();
    }
    mSize -= uint32_t(to - from);
    return mData + from;
}

void ConfigNodeList::reserve(size_t n) {
    // A store run has capacity 0, so n may be above it and still too small for the nodes there;
    // such a request is ignored.
    if (n > capacity() && n >= mSize) grow(n);
}

void ConfigNodeList::resize(size_t n) {
    if (n < mSize) {
        erase(mData + n, mData + mSize);
        return;
    }
    reserve(n);
    while (mSize < n) emplace_back();
}

void ConfigNodeList::clear() {
    if (capacity() > 0) {
        for (uint32_t i = 0; i < mSize; ++i) mData[i].~ConfigNode();
        // Without nodes nothing borrows any more. An owned store is still kept here and is freed
        // only by destroy().
        mCapacity &= ~kBorrows;
    } else {
        // A run in a store: its nodes are destroyed with the store.
        mData = nullptr;
    }
    mSize = 0;
}

// Makes everything below this list independent of the store. The nodes themselves are moved out
// first, then each node takes over its attributes and does the same for its children.
void ConfigNodeList::detach() {
    if (!borrows()) return;
    if (capacity() == 0) grow(mSize);
    for (ConfigNode& node : *this) {
        node.attributes.own();
        node.children.detach();
    }
    mCapacity &= ~kBorrows;
}

// ---------------------------------------------------------------- ConfigNode

bool ConfigNode::select(const String& path) {
    // The path begins with this node's own name, with or without one leading slash. After
    // select("/root/a/b") on root, root points at a and a at b, so currentKey() returns b. With
    // "/root" alone nothing below is selected and currentKey() is the node itself.
    currentIndex = -1;
    std::u16string_view p = View(path);
    if (p.empty()) return false;
    if (p.front() == u'/') p.remove_prefix(1);
    std::u16string_view first, rest;
    SplitFirst(p, first, rest);
    if (first != View(name)) return false;
    return rest.empty() || selectChildPath(String(rest));
}

// Like select(), but createPath adds the levels that are missing below this node.
bool ConfigNode::selectOrCreate(const String& path) {
    currentIndex = -1;
    std::u16string_view p = View(path);
    if (p.empty()) return false;
    if (p.front() == u'/') p.remove_prefix(1);
    std::u16string_view first, rest;
    SplitFirst(p, first, rest);
    if (first != View(name)) return false;
    return rest.empty() || createPath(String(rest));
}

// Each level selects one child and passes the rest of the path on. Only the first child with a
// matching name is tried: if the first "a" has no "b", "a/b" fails even when a second "a" has one.
bool ConfigNode::selectChildPath(const String& path) {
    currentIndex = -1;
    const std::u16string_view p = View(path);
    // Also refuses an empty level: in "a//b" the rest after "a" begins with a slash.
    if (p.empty() || p.front() == u'/') return false;
    std::u16string_view first, rest;
    SplitFirst(p, first, rest);
    if (!findChild(String(first))) return false;
    ConfigNode& child = children[size_t(currentIndex)];
    // Clears an old selection in the child, or currentKey() would run on below the end of the
    // path.
    child.currentIndex = -1;
    if (!rest.empty() && !child.selectChildPath(String(rest))) {
        // Undone at every level on the way back, so a failed search leaves no half of a path
        // selected.
        currentIndex = -1;
        return false;
    }
    return true;
}

bool ConfigNode::createPath(const String& path) {
    currentIndex = -1;
    const std::u16string_view p = View(path);
    if (p.empty() || p.front() == u'/') return false;
    std::u16string_view first, rest;
    SplitFirst(p, first, rest);
    const String firstName(first);
    if (findChild(firstName)) {
        ConfigNode& child = children[size_t(currentIndex)];
        child.currentIndex = -1;
        return rest.empty() || child.createPath(String(rest));
    }
    // The missing branch is built completely before it is added, so a bad path such as "x//y" adds
    // no part of it. If a exists, "a/b/c" makes b with c inside it and adds b to a once.
    ConfigNode created(firstName);
    if (!rest.empty() && !created.createPath(String(rest))) return false;
    addChild(std::move(created));
    return true;
}

ConfigNode& ConfigNode::currentKey() {
    ConfigNode* node = this;
    // Stops at the first node without a usable selection. The upper bound is tested because
    // children may have been removed since the index was set.
    while (node->currentIndex >= 0 && size_t(node->currentIndex) < node->children.size())
        node = &node->children[size_t(node->currentIndex)];
    return *node;
}

ConfigNode& ConfigNode::currentChild() {
    if (currentIndex >= 0 && size_t(currentIndex) < children.size()) return children[size_t(currentIndex)];
    CLogger::Instance().Writef(kLogMain, u"No child selected in key - %s\n", name.c_str());
    // Callers only come here by mistake; they get a fresh empty node.
    thread_local ConfigNode scratch;
    // Emptied at each call, so whatever a caller wrote into it is gone, and a reference from an
    // earlier call sees the same empty node.
    scratch = ConfigNode();
    return scratch;
}

// To visit all children, set currentIndex to -1 first, since a loaded node starts on its last
// child. With 3 children the calls then give 0, 1, 2 and false, and the last child stays selected.
bool ConfigNode::nextChild() {
    if (currentIndex < int32_t(children.size()) - 1) {
        ++currentIndex;
        return true;
    }
    clampChild();
    return false;
}

// Brings the index back into -1 to size - 1, which matters after children were removed.
int32_t ConfigNode::clampChild() {
    if (children.empty()) currentIndex = -1;
    else if (currentIndex >= int32_t(children.size())) currentIndex = int32_t(children.size()) - 1;
    else if (currentIndex < -1) currentIndex = -1;
    return currentIndex;
}

// The view points into the attribute map and is good until that attribute changes. value is
// untouched when the name is missing.
bool ConfigNode::findAttribute(const String& attrName, std::u16string_view& value) const {
    const size_t at = attributes.indexOf(attrName);
    if (at == attributes.size()) return false;
    value = attributes.valueAt(at);
    return true;
}

bool ConfigNode::childMatches(const ConfigNode& child, const String& childName, const String& attrName,
                              const String& attrValue) const {
    if (child.name != childName) return false;
    // Without an attribute name the child's name alone decides, and attrValue is ignored.
    if (attrName.IsEmpty()) return true;
    // A missing attribute reads as empty; nothing is inserted.
    std::u16string_view value;
    return child.findAttribute(attrName, value) ? value == View(attrValue) : attrValue.IsEmpty();
}

// Always starts at the first child. When nothing matches the selection stays as it was, which is
// why the path functions reset it themselves beforehand.
bool ConfigNode::findChild(const String& childName, const String& attrName, const String& attrValue) {
    for (size_t i = 0; i < children.size(); ++i) {
        if (childMatches(children[i], childName, attrName, attrValue)) {
            currentIndex = int32_t(i);
            return true;
        }
    }
    return false;
}

// Goes on behind the current child, so findChild followed by repeated calls visits every match in
// order. The last match stays selected when none follows.
bool ConfigNode::findNextChild(const String& childName, const String& attrName, const String& attrValue) {
    if (children.empty() || currentIndex >= int32_t(children.size()) - 1) return false;
    for (size_t i = size_t(std::max(currentIndex + 1, 0)); i < children.size(); ++i) {
        if (childMatches(children[i], childName, attrName, attrValue)) {
            currentIndex = int32_t(i);
            return true;
        }
    }
    return false;
}

void ConfigNode::addChild(const ConfigNode& child) {
    children.push_back(child);
    currentIndex = int32_t(children.size()) - 1;
}

void ConfigNode::addChild(ConfigNode&& child) {
    children.push_back(std::move(child));
    currentIndex = int32_t(children.size()) - 1;
}

// Logs a missing attribute, which getAttributeOr does not; use that one where absence is normal.
String ConfigNode::getAttribute(const String& attrName) const {
    if (std::u16string_view v; findAttribute(attrName, v)) return String(v);
    LogMissingAttribute(attrName, name);
    return String();
}

String ConfigNode::getAttributeOr(const String& attrName, const String& fallback) const {
    std::u16string_view v;
    return findAttribute(attrName, v) ? String(v) : fallback;
}

namespace {
// strtol, then, when characters follow, strtoul with the base of the prefix.
int32_t ParseInt(std::u16string_view value) {
    const std::string s = Narrow(value);
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 10);
    // Blanks after the number are no prefix: "010 " is ten, as readNumber takes it.
    while (IsCSpace(*end)) ++end;
    // "0x1F" stops the first reading at 'x', so it is read again with the base taken from the
    // prefix and gives 31. "12abc" gives 12 both times. 0xFFFFFFFF passes through uint32_t and
    // becomes -1.
    if (*end != '\0') return int32_t(uint32_t(std::strtoul(s.c_str(), nullptr, 0)));
    return int32_t(v);
}

// Text after the number is ignored, and text without a leading number gives 0.
double ParseDouble(std::u16string_view value) {
    double v = 0;
    size_t end = 0;
    return LeadingNumber(Narrow(value), 0, v, end) ? v : 0.0;
}

// The whole text, blanks around it allowed, as one finite number of T.
template <class T>
bool ParseWhole(std::u16string_view value, T& out) {
    size_t first = 0, last = value.size();
    while (first < last && value[first] < 0x80 && IsCSpace(char(value[first]))) ++first;
    while (last > first && value[last - 1] < 0x80 && IsCSpace(char(value[last - 1]))) --last;
    // A '+' may lead, as scanf takes it, but no second sign.
    if (first < last && value[first] == u'+' && ++first < last && (value[first] == u'+' || value[first] == u'-'))
        return false;
    // Nothing is left for an empty or blank text, or for a lone '+'.
    if (first == last) return false;
    const std::string text = Narrow(value.substr(first, last - first));
    T v{};
    std::from_chars_result r;
    if constexpr (std::is_integral_v<T>)
        r = std::from_chars(text.data(), text.data() + text.size(), v, 10);
    else
        r = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::general);
    // Unlike ParseInt this takes no trailing text and no value outside T's range: "12 " is 12,
    // while "12a" fails, as does "1.5" for an integer.
    if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return false;
    if constexpr (!std::is_integral_v<T>) {
        // from_chars also accepts "inf" and "nan", which must not count as numbers here.
        if (!std::isfinite(v)) return false;
    }
    // Written only on success, so a caller's default survives a missing or malformed value.
    out = v;
    return true;
}

template <class T>
ConfigNumber ReadWhole(bool found, std::u16string_view value, T& out) {
    if (!found) return ConfigNumber::kMissing;
    return ParseWhole(value, out) ? ConfigNumber::kRead : ConfigNumber::kMalformed;
}
}  // namespace

// The type of out decides what is accepted: "1.5" is read by the double and float forms but is
// malformed for int32_t.
ConfigNumber ConfigNode::readNumber(const String& attrName, double& out) const {
    std::u16string_view v;
    const bool found = findAttribute(attrName, v);
    return ReadWhole(found, v, out);
}

ConfigNumber ConfigNode::readNumber(const String& attrName, float& out) const {
    std::u16string_view v;
    const bool found = findAttribute(attrName, v);
    return ReadWhole(found, v, out);
}

ConfigNumber ConfigNode::readNumber(const String& attrName, int32_t& out) const {
    std::u16string_view v;
    const bool found = findAttribute(attrName, v);
    return ReadWhole(found, v, out);
}

// A missing attribute is no fault here; only one that is present and not wholly a number is
// reported. The result is one of the pointers passed in, or null.
const char16_t* FirstMalformedNumber(const ConfigNode& node, std::initializer_list<const char16_t*> names) {
    for (const char16_t* name : names) {
        double value = 0.0;
        if (node.readNumber(String(name), value) == ConfigNumber::kMalformed) return name;
    }
    return nullptr;
}

// Two passes: first every attribute the node has must be named by a rule, then every rule must be
// met. why is set only when the result is false.
bool AttributesRead(const ConfigNode& node, std::span<const ConfigFieldRule> rules, WString& why) {
    for (size_t i = 0; i < node.attributes.size(); ++i) {
        const std::u16string_view name = node.attributes.nameAt(i);
        if (std::none_of(rules.begin(), rules.end(), [name](const ConfigFieldRule& r) { return name == r.name; })) {
            why = Format(u"has %s=\"%s\" in %s, an attribute its reader does not take", WString(name).c_str(),
                         WString(node.attributes.valueAt(i)).c_str(), node.name.c_str());
            return false;
        }
    }
    for (const ConfigFieldRule& rule : rules) {
        const String name(rule.name);
        ConfigNumber read = ConfigNumber::kRead;
        const char16_t* expected = u"";
        switch (rule.kind) {
        // Any text will do, even an empty one; only presence is tested.
        case ConfigField::kText: read = node.attributes.count(name) ? ConfigNumber::kRead : ConfigNumber::kMissing; break;
        case ConfigField::kInt: {
            int32_t v = 0;
            read = node.readNumber(name, v);
            expected = u"no whole number";
            break;
        }
        case ConfigField::kFloat: {
            float v = 0;
            read = node.readNumber(name, v);
            expected = u"no number";
            break;
        }
        case ConfigField::kDouble: {
            double v = 0;
            read = node.readNumber(name, v);
            expected = u"no number";
            break;
        }
        case ConfigField::kTriple:
        case ConfigField::kTripleEnded: {
            float v[3];
            read = node.readNumberTriple(name, v);
            // readNumberTriple lets the last ';' be absent, so the stricter kind asks for it here:
            // "1;2;3" passes as kTriple and fails as kTripleEnded.
            if (read == ConfigNumber::kRead && rule.kind == ConfigField::kTripleEnded &&
                !node.getAttributeOr(name, String()).str().ends_with(u';'))
                read = ConfigNumber::kMalformed;
            expected = u"not three numbers each followed by ';'";
            break;
        }
        }
        // A missing attribute whose rule is not required falls through both tests and is accepted.
        if (read == ConfigNumber::kMissing && rule.required) {
            why = Format(u"has %s without %s", node.name.c_str(), rule.name);
            return false;
        }
        if (read == ConfigNumber::kMalformed) {
            why = Format(u"has %s=\"%s\" in %s, which is %s", rule.name, node.getAttributeOr(name, String()).c_str(),
                         node.name.c_str(), expected);
            return false;
        }
    }
    return true;
}

ConfigNumber ConfigNode::readNumberTriple(const String& attrName, float out[3]) const {
    std::u16string_view v;
    if (!findAttribute(attrName, v)) return ConfigNumber::kMissing;
    // Collected apart from out, which is written only when all three numbers are good.
    float f[3];
    for (int i = 0; i < 3; ++i) {
        const size_t cut = v.find(u';');
        // As readVec3 takes it: each ';' straight after its number.
        const std::u16string_view part = v.substr(0, cut);
        if ((cut == std::u16string_view::npos && i < 2) || part.empty() ||
            (part.back() < 0x80 && IsCSpace(char(part.back()))) || !ParseWhole(part, f[i]))
            return ConfigNumber::kMalformed;
        v = cut == std::u16string_view::npos ? std::u16string_view() : v.substr(cut + 1);
    }
    // Only the end may follow the third number or its ';': "1;2;3" and "1;2;3;" pass, "1;2;3;4"
    // does not.
    if (!v.empty()) return ConfigNumber::kMalformed;
    std::copy(f, f + 3, out);
    return ConfigNumber::kRead;
}

// The fallback stands in only for a missing attribute. One that is present but holds no number,
// such as "abc", reads as 0.
int32_t ConfigNode::getAttributeInt(const String& attrName, int32_t fallback) const {
    std::u16string_view v;
    return findAttribute(attrName, v) ? ParseInt(v) : fallback;
}

float ConfigNode::getAttributeFloat(const String& attrName, float fallback) const {
    std::u16string_view v;
    if (!findAttribute(attrName, v)) return fallback;
    float f = 0;
    size_t end = 0;
    return LeadingNumber(Narrow(v), 0, f, end) ? f : 0.0f;
}

// A present attribute is read where it lies, without a copy of its text; a
// missing one is logged and reads as 0.
int32_t ConfigNode::getAttributeAsInt(const String& attrName) const {
    std::u16string_view v;
    if (!findAttribute(attrName, v)) {
        LogMissingAttribute(attrName, name);
        return 0;
    }
    const std::string s = Narrow(v);
    // Decimal only, unlike getAttributeInt: "0x1F" gives 0 here and 31 there.
    return int32_t(std::strtol(s.c_str(), nullptr, 10));
}

double ConfigNode::getAttributeAsFloat(const String& attrName) const {
    std::u16string_view v;
    if (!findAttribute(attrName, v)) {
        LogMissingAttribute(attrName, name);
        return 0.0;
    }
    return ParseDouble(v);
}

bool ConfigNode::readVec3(const String& attrName, float xyz[3], bool logMissing) const {
    // Set first, so every failure leaves three zeros and never part of a vector.
    xyz[0] = xyz[1] = xyz[2] = 0;
    std::u16string_view v;
    bool ok = findAttribute(attrName, v);
    if (ok) {
        // "%f;%f;%f;": three numbers, each of the first two followed directly by ';'.
        const std::string s = Narrow(v);
        size_t at = 0;
        float f[3];
        for (int i = 0; ok && i < 3; ++i) {
            size_t end = 0;
            ok = LeadingNumber(s, at, f[i], end);
            // The ';' has to stand right behind the number, so "1 ;2;3" fails, while "1; 2;3" is
            // read because blanks before a number are skipped. Whatever follows the third number
            // is ignored.
            if (ok && i < 2) ok = end < s.size() && s[end] == ';';
            // Steps over the ';'. The loop goes on only if one was found at end, so this index is
            // never past the end of the text when it is used.
            at = end + 1;
        }
        if (ok) std::copy(f, f + 3, xyz);
    }
    if (!ok && logMissing) {
        CLogger::Instance().Writef(kLogMain, u"Impossible to load vector3 %s by attribute in key - %s. Set default value.\n",
                                   attrName.c_str(), name.c_str());
    }
    return ok;
}

void ConfigNode::setAttributeInt(const String& attrName, int32_t value) {
    attributes[attrName] = String(Format(u"%d", value));
}

void ConfigNode::setAttributeFloat(const String& attrName, float value) {
    // Plain decimals where they stay short ("0.0004", not "4e-04"), else
    // the shortest form; either reads back as exactly this float.
    char buf[128];
    // The buffer holds even the longest fixed form of a float. Above 24 characters the shorter
    // form is taken, so 1e30f is stored as "1e+30".
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    if (r.ec != std::errc() || r.ptr - buf > 24) r = std::to_chars(buf, buf + sizeof buf, value);
    // to_chars writes no terminating zero, so the text goes through a std::string before it is
    // passed on as a C string.
    attributes[attrName] = String(std::string(buf, r.ptr).c_str());
}

// ---------------------------------------------------------------- ConfigKey

ConfigKey::ConfigKey(const String& rootName, const String& keyPath) : root(rootName), path(keyPath.str()) {
    // A failed load does not throw: the root stays empty under its given name, and `error` holds
    // the reason. The name must be set by now, because loadText compares the file's root element
    // with it.
    if (!keyPath.IsEmpty()) load(keyPath);
}

bool ConfigKey::fail(const char16_t* message) {
    error = message;
    return false;
}

bool ConfigKey::load(const String& storePath) {
    if (storePath.IsEmpty()) return false;
    std::unique_ptr<AFile> file(OpenAssetFile(storePath));
    if (!file) {
        error = Format(GetStore() ? u"File \"%s\" not found" : u"No file store to read \"%s\" from", storePath.c_str());
        return false;
    }
    return loadFrom(*file);
}

bool ConfigKey::loadFrom(AFile& file) {
    if (!file.IsOpen()) return fail(u"File not open");
    // Files that already lie in memory are parsed from their own buffer, without a copy and
    // whatever their read position is.
    if (auto* mem = dynamic_cast<MemFile*>(&file)) return loadFromBytes(mem->GetData(), mem->GetSize(), file.GetName());
    if (auto* view = dynamic_cast<ByteViewFile*>(&file))
        return loadFromBytes(view->GetData(), view->GetSize(), file.GetName());
    file.Rewind();
    const uint32_t size = file.GetSize();
    // The nothrow form makes a size that cannot be allocated a failed load with a message instead
    // of an exception.
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[size_t(size) + 1]);
    if (!buffer) return fail(u"Out of memory");
    const uint32_t got = file.Read(buffer.get(), size);
    if (got != size) return fail(u"Read error");
    return loadFromBytes(buffer.get(), got, file.GetName());
}

bool ConfigKey::loadFromBytes(const uint8_t* data, size_t size, const String& fileName) {
    // A null pointer is accepted with size 0 and goes on as empty text.
    if (!data && size) return fail(u"No data");
    // The size is tested first, so short data is never read past its end. The flag records which
    // form was found, even when the load then fails.
    binary = size >= 4 && std::equal(kBinaryMagic, kBinaryMagic + 4, data);
    return binary ? loadBinary(data, size) : loadText(data, size, fileName);
}

// Takes the root's name from the file without comparing it with the present one, and leaves `path`
// alone; loadText differs in both.
bool ConfigKey::loadBinary(const uint8_t* data, size_t size) {
    ConfigNode fresh;
    BinaryLoader loader(data, size);
    if (!loader.run(fresh)) {
        error = Format(u"Corrupt binary key file: %s", loader.message());
        LOG_ERROR(kLogMain, String(Format(u"[ConfigKey::load] %s\n", error.c_str())));
        return false;
    }
    // The new tree was built apart, so a damaged file leaves the old root as it was.
    root = std::move(fresh);
    return true;
}

bool ConfigKey::loadText(const uint8_t* data, size_t size, const String& fileName) {
    XmlDocument doc;
    // A strict key takes no text from leaves, and the check for stray text further down refuses
    // any that the file does hold.
    TreeSink tree(!strict);
    // The document lives only while the tree is read from it.
    if (!doc.loadFromBytesInPlace(data, size, tree)) {
        error = doc.errorText().str();
        return false;
    }
    if (!doc.findElement()) {
        error = doc.errorText().str();
        return false;
    }
    // The file must be of the kind this key was made for: its root element has to bear the root's
    // name.
    if (doc.tagName(doc.current()) != root.name) {
        error = doc.errorText().str();
        return false;
    }
    if (XmlRange stray; strict && doc.findStrayText(stray)) {
        WString text;
        if (doc.isUtf8())
            XmlDocument::appendUnescaped(text, doc.utf8Text().substr(size_t(stray.start), size_t(stray.length)));
        else
            XmlDocument::appendUnescaped(text, doc.utf16Text().substr(size_t(stray.start), size_t(stray.length)));
        error = Format(u"text \"%s\" outside the tags at line %d", text.c_str(), doc.lineOf(stray.start));
        return false;
    }
    // A start tag as written, cut short, with its line.
    auto tagText = [&doc](XmlRange tag) {
        WString text;
        // At most 60 units of the tag are quoted, and "..." marks a cut.
        const size_t length = size_t(std::min(tag.length, int32_t(60)));
        if (doc.isUtf8())
            XmlDocument::appendUnescaped(text, doc.utf8Text().substr(size_t(tag.start), length));
        else
            XmlDocument::appendUnescaped(text, doc.utf16Text().substr(size_t(tag.start), length));
        // A tag may run over several lines; blanks in place of the breaks keep the message on one.
        for (char16_t& c : text)
            if (c == u'\r' || c == u'\n' || c == u'\t') c = u' ';
        return Format(u"\"%s%s\" at line %d", text.c_str(), length < size_t(tag.length) ? u"..." : u"",
                      doc.lineOf(tag.start));
    };
    if (XmlRange tag; strict && doc.findUnreadAttributes(tag)) {
        error = u"the attributes of " + tagText(tag) + u" do not read whole";
        return false;
    }
    // Not well-formed XML in any key: the reader would keep one of the values
    // and a save would drop the other.
    int32_t element = 0;
    if (const WString twice = tree.repeated(element); !twice.empty()) {
        const XmlElementSpan& s = *doc.span(element);
        // tagEnd is the last unit of the tag, hence the + 1: a tag from 10 to 14 has length 5.
        error = u"the attribute \"" + twice + u"\" is given twice in " +
                tagText(XmlRange{s.tagStart, s.tagEnd + 1 - s.tagStart});
        LOG_ERROR(kLogMain, String(Format(u"XML file \"%s\" is not read: %s\n", fileName.c_str(), error.c_str())));
        return false;
    }
    ConfigNode fresh(root.name);
    tree.finish(fresh);
    // The store goes along with the child list, so the tree stays where it was built and no node
    // below the root is copied.
    root = std::move(fresh);
    path = fileName.str();
    return true;
}

bool ConfigKey::writeText(WString& out) const {
    XmlDocument doc;
    if (!doc.appendElement(View(root.name), View(root.data))) {
        LOG_ERROR(kLogMain, String(u"Cannot write a key without root name\n"));
        return false;
    }
    // On failure the half-built document is dropped here and out keeps its old content.
    if (!WriteAttributes(doc, root) || !WriteChildren(doc, root, 1)) return false;
    out = doc.text();
    return true;
}

bool ConfigKey::writeBinary(std::vector<uint8_t>& out) const {
    std::map<uint32_t, std::u16string_view> table;
    // Runs first, so a tree that is too deep or has clashing names is refused before out is
    // cleared.
    if (!CollectNames(root, table, 1)) return false;
    out.clear();
    ByteWriter w{out};
    for (uint8_t b : kBinaryMagic) out.push_back(b);
    w.u32(uint32_t(table.size()));
    // The map gives the names in ascending hash order, which BinaryLoader requires. Only the texts
    // are written, as the loader gets the hashes from them again.
    for (const auto& [hash, s] : table) w.str(s);
    WriteNode(w, root);
    return true;
}

// The whole content is built in memory first, so a tree that cannot be written never reaches the
// file on disk.
bool ConfigKey::save(const String& diskPath, bool asBinary) const {
    if (diskPath.IsEmpty()) return false;
    if (asBinary) {
        std::vector<uint8_t> bytes;
        return writeBinary(bytes) && WriteFileReplacing(diskPath, bytes.data(), bytes.size());
    }
    WString text;
    return writeText(text) && WriteTextReplacing(diskPath, text);
}
