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
#include <utility>
#include <vector>

#include "Engine/core/File.h"
#include "Engine/core/String.h"

// The attributes of a key, name to value, in StringMap's order (the unsigned
// hash of the name, ties by the text), with the part of std::map's interface
// that readers use. One sorted array: a key holds a handful of attributes,
// and a large data file holds millions of them, which as map nodes cost one
// allocation each. Unlike std::map, adding or erasing an attribute moves the
// others: references and iterators into the map do not survive it.
class AttributeMap {
public:
    using value_type = std::pair<String, String>;
    using iterator = std::vector<value_type>::iterator;
    using const_iterator = std::vector<value_type>::const_iterator;

    AttributeMap() = default;
    AttributeMap(std::initializer_list<value_type> items);

    iterator begin() { return mItems.begin(); }
    iterator end() { return mItems.end(); }
    const_iterator begin() const { return mItems.begin(); }
    const_iterator end() const { return mItems.end(); }
    size_t size() const { return mItems.size(); }
    bool empty() const { return mItems.empty(); }
    void clear() { mItems.clear(); }
    void reserve(size_t n) { mItems.reserve(n); }

    iterator find(const String& name);
    const_iterator find(const String& name) const;
    size_t count(const String& name) const { return find(name) != end() ? 1 : 0; }
    // The value of name, inserted empty when missing.
    String& operator[](const String& name);
    // Inserts when name is missing; true when it did.
    std::pair<iterator, bool> emplace(String name, String value);
    size_t erase(const String& name);
    iterator erase(const_iterator at) { return mItems.erase(at); }
    // Replaces the contents with pairs in any order; of pairs with one name
    // the last stays, as repeated assignment would leave it.
    void assign(std::vector<value_type>&& items);

    bool operator==(const AttributeMap& other) const { return mItems == other.mItems; }

private:
    // The first entry not ordered before name.
    size_t lowerBound(const String& name) const;

    std::vector<value_type> mItems;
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
    const String* findAttribute(const String& attrName) const;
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

