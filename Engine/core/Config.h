#pragma once
// The XML key tree every data reader walks: a key file is loaded into a tree
// of ConfigNodes; readers select a '/'-separated path whose first part is the
// root's name, step through the children of the selected node and read
// attributes with defaults. A tree saves as XML text or in the compact
// binary "CFGB" form; loading tells them apart by the first four bytes.
//
// Reading never changes the tree apart from the selection state
// (currentIndex), which lives in the nodes themselves.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "Engine/core/File.h"
#include "Engine/core/String.h"

// The entries of a loaded text key's attributes: each distinct name is
// recorded once per tree, each value stored with its length in the two
// units before its text. Both live in the tree's store (ConfigStore).
struct ConfigAttributeText {
    struct Name {
        const char16_t* text;
        uint32_t length;
        uint32_t hash;  // String's hash of the text
    };
    // Plain data, small: a load writes one for every attribute of the file.
    struct Entry {
        const Name* name;
        const char16_t* value;
    };
    static uint32_t ValueLength(const char16_t* value) { return uint32_t(value[-2]) | uint32_t(value[-1]) << 16; }
};

// Everything one text load makes, in blocks that never move: the nodes
// below the root, attribute entries and texts. Owned by the root's child
// list; nodes and maps inside it only borrow from it.
class ConfigStore;

// How an attribute read as a number came out (ConfigNode::readNumber).
enum class ConfigNumber { kRead, kMissing, kMalformed };

// Tag of the moves inside one list that keep borrowed storage borrowed:
// the moved nodes stay in the same tree.
struct ConfigRelocate {};

// The attributes of a key, name to value, in StringMap's order (the unsigned
// hash of the name, ties by the text), with the part of std::map's interface
// that readers use. Attributes read from a text key file stay views into
// their tree's store (no allocation per attribute); the first change, a
// copy, or a move out of the tree gives the map its own sorted array of
// pairs. Iterators read pairs by value, and adding or erasing an attribute
// invalidates them.
class AttributeMap {
public:
    using value_type = std::pair<String, String>;

    class const_iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = AttributeMap::value_type;
        using difference_type = std::ptrdiff_t;
        using reference = value_type;
        struct pointer {
            value_type pair;
            const value_type* operator->() const { return &pair; }
        };

        const_iterator() = default;
        const_iterator(const AttributeMap* map, size_t index) : mMap(map), mIndex(index) {}
        value_type operator*() const { return mMap->at(mIndex); }
        pointer operator->() const { return pointer{mMap->at(mIndex)}; }
        const_iterator& operator++() {
            ++mIndex;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator old = *this;
            ++mIndex;
            return old;
        }
        bool operator==(const const_iterator& other) const { return mIndex == other.mIndex && mMap == other.mMap; }
        size_t index() const { return mIndex; }

    private:
        const AttributeMap* mMap = nullptr;
        size_t mIndex = 0;
    };
    using iterator = const_iterator;

    AttributeMap() = default;
    AttributeMap(std::initializer_list<value_type> items);
    AttributeMap(const AttributeMap& other);
    AttributeMap(AttributeMap&& other) noexcept;
    AttributeMap(AttributeMap&& other, ConfigRelocate) noexcept;
    AttributeMap& operator=(const AttributeMap& other);
    AttributeMap& operator=(AttributeMap&& other) noexcept;
    ~AttributeMap() = default;

    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, size()); }
    size_t size() const { return mRun ? mCount : mItems.size(); }
    bool empty() const { return size() == 0; }
    void clear();
    void reserve(size_t n);

    const_iterator find(const String& name) const { return const_iterator(this, indexOf(name)); }
    size_t count(const String& name) const { return indexOf(name) < size() ? 1 : 0; }
    // The value of name, inserted empty when missing.
    String& operator[](const String& name);
    // Inserts when name is missing; true when it did.
    std::pair<iterator, bool> emplace(String name, String value);
    size_t erase(const String& name);
    iterator erase(const_iterator at);
    // Replaces the contents with pairs in any order; of pairs with one name
    // the last stays, as repeated assignment would leave it.
    void assign(std::vector<value_type>&& items);
    // For loaders: the contents become a run of a tree's attributes,
    // borrowed from its store.
    void adoptRun(const ConfigAttributeText::Entry* run, uint32_t count);

    bool operator==(const AttributeMap& other) const;

    // Reading without copies: the i-th attribute in map order.
    std::u16string_view nameAt(size_t i) const;
    std::u16string_view valueAt(size_t i) const;
    uint32_t nameHashAt(size_t i) const;
    value_type at(size_t i) const;
    // The index of name; size() when it is missing.
    size_t indexOf(const String& name) const;

private:
    // The first entry not ordered before name.
    size_t lowerBound(const String& name) const;
    std::vector<value_type> pairs() const;

public:
    // Copies borrowed attributes into a pair array of the map's own.
    void own();

private:
    std::vector<value_type> mItems;
    const ConfigAttributeText::Entry* mRun = nullptr;  // in the tree's store
    uint32_t mCount = 0;
};

class ConfigNode;

// The children of a key, with the part of std::vector's interface readers
// use. A loaded tree keeps each element's children in one run of its
// store; the first change makes the list an array of its own, and a copy,
// or a move out of the tree, also gives every node below its own storage.
// As with std::vector, adding or erasing moves the nodes of the list.
class ConfigNodeList {
public:
    using value_type = ConfigNode;
    using size_type = size_t;
    using reference = ConfigNode&;
    using const_reference = const ConfigNode&;
    using iterator = ConfigNode*;
    using const_iterator = const ConfigNode*;

    ConfigNodeList() = default;
    ConfigNodeList(const ConfigNodeList& other);
    ConfigNodeList(ConfigNodeList&& other) noexcept;
    ConfigNodeList(ConfigNodeList&& other, ConfigRelocate) noexcept;
    ConfigNodeList& operator=(const ConfigNodeList& other);
    ConfigNodeList& operator=(ConfigNodeList&& other) noexcept;
    ~ConfigNodeList();

    ConfigNode* begin() { return mData; }
    ConfigNode* end();
    const ConfigNode* begin() const { return mData; }
    const ConfigNode* end() const;
    ConfigNode* data() { return mData; }
    const ConfigNode* data() const { return mData; }
    size_t size() const { return mSize; }
    bool empty() const { return mSize == 0; }
    ConfigNode& operator[](size_t i);
    const ConfigNode& operator[](size_t i) const;
    ConfigNode& at(size_t i);
    const ConfigNode& at(size_t i) const;
    ConfigNode& front() { return *mData; }
    const ConfigNode& front() const { return *mData; }
    ConfigNode& back();
    const ConfigNode& back() const;

    void push_back(const ConfigNode& node);
    void push_back(ConfigNode&& node);
    template <class... Args>
    ConfigNode& emplace_back(Args&&... args);
    iterator insert(const_iterator at, ConfigNode node);
    iterator erase(const_iterator at);
    iterator erase(const_iterator first, const_iterator last);
    void reserve(size_t n);
    void resize(size_t n);
    void clear();

    // Gives every node below storage of its own (before it leaves the tree).
    void detach();
    // For loaders, on an empty list: count nodes made in a store, borrowed;
    // a store given is owned (and deleted with the list).
    void adoptRun(ConfigNode* run, uint32_t count, ConfigStore* owned = nullptr);

private:
    static constexpr uint32_t kBorrows = 1u << 31;  // in mCapacity: nodes may borrow
    uint32_t capacity() const { return mCapacity & ~kBorrows; }
    bool borrows() const { return (mCapacity & kBorrows) != 0 || (mSize != 0 && capacity() == 0); }
    // An array of the list's own with room for n, the nodes relocated into it.
    void grow(size_t n);
    void destroy();
    // Moves other's contents in as they are; this list is empty.
    void take(ConfigNodeList& other);

    ConfigNode* mData = nullptr;
    uint32_t mSize = 0;
    uint32_t mCapacity = 0;  // 0 with nodes: a run in a store
    ConfigStore* mStore = nullptr;  // the tree's store, when this list owns it
};

class ConfigNode {
public:
    String name;
    String data;              // text of an element without child elements
    AttributeMap attributes;  // ordered by the unsigned hash of the name
    ConfigNodeList children;
    int32_t currentIndex = -1;  // current child; -1 = none

    ConfigNode() = default;
    explicit ConfigNode(const String& nodeName) : name(nodeName) {}
    ConfigNode(const ConfigNode&) = default;
    ConfigNode(ConfigNode&&) noexcept = default;
    ConfigNode& operator=(const ConfigNode&) = default;
    ConfigNode& operator=(ConfigNode&&) noexcept = default;
    ConfigNode(ConfigNode&& other, ConfigRelocate r) noexcept
        : name(std::move(other.name)),
          data(std::move(other.data)),
          attributes(std::move(other.attributes), r),
          children(std::move(other.children), r),
          currentIndex(other.currentIndex) {}

    // Path of names separated by '/', the first being this node's own name.
    bool select(const String& path);
    bool selectOrCreate(const String& path);
    // Path of child names, relative to this node.
    bool selectChildPath(const String& path);
    bool createPath(const String& path);

    // The end of the chain of current children (this node when none).
    ConfigNode& currentKey();
    // The current child; without one, logs and returns an empty scratch node.
    ConfigNode& currentChild();
    bool nextChild();
    void resetChild() { currentIndex = -1; }
    int32_t clampChild();
    int32_t childCount() const { return int32_t(children.size()); }

    // A child matches by name and, with an attribute name, by that
    // attribute's value; a missing attribute matches an empty value.
    bool findChild(const String& childName, const String& attrName = String(), const String& attrValue = String());
    bool findNextChild(const String& childName, const String& attrName = String(), const String& attrValue = String());
    void addChild(const ConfigNode& child);
    void addChild(ConfigNode&& child);

    String getAttribute(const String& attrName) const;  // "" and a log line when missing
    String getAttributeOr(const String& attrName, const String& fallback) const;
    int32_t getAttributeInt(const String& attrName, int32_t fallback) const;
    float getAttributeFloat(const String& attrName, float fallback) const;
    int32_t getAttributeAsInt(const String& attrName) const;
    double getAttributeAsFloat(const String& attrName) const;
    // The attribute's whole text as one finite number of the type, blanks
    // around it allowed; out is set only when it is kRead. Text the lenient
    // readers above would cut short ("12abc", "300,5", "abc"), "nan",
    // "inf", a value beyond the type's range and, for the int, anything but
    // a whole decimal number are kMalformed. Nothing is logged: the caller
    // names its file.
    ConfigNumber readNumber(const String& attrName, double& out) const;
    ConfigNumber readNumber(const String& attrName, float& out) const;
    ConfigNumber readNumber(const String& attrName, int32_t& out) const;
    // "x;y;z;" as three such numbers (the last ';' may be left out).
    ConfigNumber readNumberTriple(const String& attrName, float out[3]) const;
    // "x;y;z" into any type with float members x, y, z.
    template <class V>
    bool getAttributeVec3(const String& attrName, V& out) const {
        float v[3];
        const bool ok = readVec3(attrName, v, true);
        out.x = v[0];
        out.y = v[1];
        out.z = v[2];
        return ok;
    }
    template <class V>
    bool getAttributeVec3Or(const String& attrName, V& out, const V& fallback) const {
        float v[3];
        if (!readVec3(attrName, v, false)) {
            out = fallback;
            return false;
        }
        out.x = v[0];
        out.y = v[1];
        out.z = v[2];
        return true;
    }
    // Fills xyz; on a missing or malformed value (0, 0, 0), false, and a log line when asked.
    bool readVec3(const String& attrName, float xyz[3], bool logMissing) const;

    void setAttributeInt(const String& attrName, int32_t value);
    // The shortest text that reads back as the same float.
    void setAttributeFloat(const String& attrName, float value);

private:
    // The value of an attribute; false when it is missing.
    bool findAttribute(const String& attrName, std::u16string_view& value) const;
    bool childMatches(const ConfigNode& child, const String& childName, const String& attrName,
                      const String& attrValue) const;
};

inline ConfigNode* ConfigNodeList::end() { return mData + mSize; }
inline const ConfigNode* ConfigNodeList::end() const { return mData + mSize; }
inline ConfigNode& ConfigNodeList::operator[](size_t i) { return mData[i]; }
inline const ConfigNode& ConfigNodeList::operator[](size_t i) const { return mData[i]; }
inline ConfigNode& ConfigNodeList::back() { return mData[mSize - 1]; }
inline const ConfigNode& ConfigNodeList::back() const { return mData[mSize - 1]; }
inline ConfigNodeList::iterator ConfigNodeList::erase(const_iterator at) { return erase(at, at + 1); }

template <class... Args>
ConfigNode& ConfigNodeList::emplace_back(Args&&... args) {
    if (mSize < capacity()) {
        ConfigNode* node = ::new (static_cast<void*>(mData + mSize)) ConfigNode(std::forward<Args>(args)...);
        ++mSize;
        return *node;
    }
    // Made before growing: the arguments may be nodes of this list.
    ConfigNode made(std::forward<Args>(args)...);
    grow(std::max<size_t>({size_t(mSize) + 1, size_t(capacity()) * 2, 4}));
    ConfigNode* node = ::new (static_cast<void*>(mData + mSize)) ConfigNode(std::move(made), ConfigRelocate{});
    ++mSize;
    return *node;
}

// The first of the named attributes that a node holds but that is no
// number readNumber takes (as a double); null when there is none. For the
// judges of files whose readers would take a malformed number as 0.
const char16_t* FirstMalformedNumber(const ConfigNode& node, std::initializer_list<const char16_t*> names);

// How a reader takes an attribute: as text, or with readNumber of the type
// (a whole decimal for the int), or with readNumberTriple (kTripleEnded:
// each of the three numbers followed by ';', the last one too).
enum class ConfigField : uint8_t { kText, kInt, kFloat, kDouble, kTriple, kTripleEnded };
struct ConfigFieldRule {
    const char16_t* name;
    ConfigField kind;
    bool required = false;  // the reader has no default for it
};

// For the judges of the level's files, whose readers would take a default
// for a value they cannot read and the next save would write it: false,
// why told, when node lacks a required attribute, holds one that no rule
// names (a damaged name: its value would reach no reader), or holds one its
// reader does not take whole.
bool AttributesRead(const ConfigNode& node, std::span<const ConfigFieldRule> rules, WString& why);

class ConfigKey {
public:
    ConfigNode root;
    WString path;
    bool binary = false;
    WString error;
    // A text key must hold no text outside its tags (a leaf's text, or text
    // between elements): the level's files are made of elements and
    // attributes alone, so text there is a damaged tag.
    bool strict = false;

    explicit ConfigKey(const String& rootName = String(), const String& keyPath = String());

    // Through the file store; false for an empty or missing path or a failed read.
    bool load(const String& storePath);
    // Either form, from an open file (read whole, from its start).
    bool loadFrom(AFile& file);
    bool loadFromBytes(const uint8_t* data, size_t size, const String& fileName);
    // To a disk path, through a temporary file in the same folder and a rename.
    bool save(const String& diskPath, bool asBinary) const;
    // The file images save writes; false (with a log line) for a tree that
    // cannot be written faithfully: empty names, nesting deeper than the
    // readers accept, or two names of one hash in the binary form.
    bool writeText(WString& out) const;
    bool writeBinary(std::vector<uint8_t>& out) const;

    String getError() const { return String(error); }
    ConfigNode& currentKey() { return root.currentKey(); }
    bool select(const String& keyPath) { return root.select(keyPath); }

private:
    bool loadBinary(const uint8_t* data, size_t size);
    bool loadText(const uint8_t* data, size_t size, const String& fileName);
    bool fail(const char16_t* message);
};

