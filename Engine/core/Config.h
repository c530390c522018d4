#pragma once
// The XML key tree every data reader walks: a key file is loaded into a tree
// of ConfigNodes; readers select a '/'-separated path whose first part is the
// root's name, step through the children of the selected node and read
// attributes with defaults. A tree saves as XML text or in the compact
// binary "CFGB" form; loading tells them apart by the first four bytes.
//
// Reading never changes the tree apart from the selection state
// (currentIndex), which lives in the nodes themselves.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "Engine/core/File.h"
#include "Engine/core/String.h"

// What a text load decodes of a whole tree's attributes: every name and
// value decoded into text blocks, each distinct name recorded once, and the
// attributes of all the tree's nodes in entry blocks, each node's run in
// AttributeMap's order. Nothing moves once made; the whole is shared by the
// tree's nodes (and their copies) and never changed after the load.
struct ConfigAttributeText {
    struct Name {
        const char16_t* text;
        uint32_t length;
        uint32_t hash;  // String's hash of the text
    };
    // Plain data, small: a load writes one for every attribute of the file.
    // A value's length is stored in the two units before its text.
    struct Entry {
        const Name* name;
        const char16_t* value;
    };
    static uint32_t ValueLength(const char16_t* value) { return uint32_t(value[-2]) | uint32_t(value[-1]) << 16; }

    std::vector<std::unique_ptr<char16_t[]>> textBlocks;
    std::vector<std::unique_ptr<Entry[]>> entryBlocks;
    std::vector<std::unique_ptr<Name[]>> nameBlocks;
};

// The attributes of a key, name to value, in StringMap's order (the unsigned
// hash of the name, ties by the text), with the part of std::map's interface
// that readers use. Attributes read from a text key file stay views into
// their tree's shared text (no allocation per attribute); the first change
// gives the map its own sorted array of pairs. Iterators read pairs by
// value, and adding or erasing an attribute invalidates them.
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
    // A run of a loaded tree's attributes (sharing the tree's text).
    AttributeMap(std::shared_ptr<const ConfigAttributeText::Entry> run, uint32_t count)
        : mRun(std::move(run)), mCount(count) {}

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
    // Copies shared attributes into a pair array of the map's own.
    void own();

    std::vector<value_type> mItems;
    std::shared_ptr<const ConfigAttributeText::Entry> mRun;  // owns the whole text
    uint32_t mCount = 0;
};

class ConfigNode {
public:
    String name;
    String data;              // text of an element without child elements
    AttributeMap attributes;  // ordered by the unsigned hash of the name
    std::vector<ConfigNode> children;
    int32_t currentIndex = -1;  // current child; -1 = none

    ConfigNode() = default;
    explicit ConfigNode(const String& nodeName) : name(nodeName) {}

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

class ConfigKey {
public:
    ConfigNode root;
    WString path;
    bool binary = false;
    WString error;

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

