#include "Engine/core/Config.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <map>
#include <memory>
#include <new>
#include <string_view>
#include <utility>

#include "Engine/core/ByteOrder.h"
#include "Engine/core/Logger.h"
#include "Engine/core/Store.h"
#include "Engine/core/Xml.h"

namespace {

constexpr int kMaxDepth = XmlDocument::kMaxDepth;
constexpr uint8_t kBinaryMagic[4] = {'C', 'F', 'G', 'B'};

std::u16string_view View(const String& s) { return std::u16string_view(s.str()); }

void SplitFirst(std::u16string_view path, std::u16string_view& first, std::u16string_view& rest) {
    const size_t slash = path.find(u'/');
    first = path.substr(0, slash);
    rest = slash == std::u16string_view::npos ? std::u16string_view() : path.substr(slash + 1);
}

// A narrow copy of a number's text (numbers are ASCII).
std::string Narrow(const String& value) {
    std::string out;
    out.reserve(value.Length());
    for (char16_t c : value.str()) out.push_back(c < 0x80 ? char(c) : '?');
    return out;
}

bool IsCSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The leading decimal number of text after white space, as scanf's %f
// takes it; `end` gets the index after it. False when there is none.
template <class T>
bool LeadingNumber(const std::string& text, size_t from, T& value, size_t& end) {
    size_t i = from;
    while (i < text.size() && IsCSpace(text[i])) ++i;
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
    end = size_t(r.ptr - text.data());
    return true;
}

// ---------------------------------------------------------------- binary form

struct ByteWriter {
    std::vector<uint8_t>& out;
    void u32(uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
    }
    void str(const String& s) {
        u32(uint32_t(s.Length()));
        for (char16_t c : s.str()) {
            out.push_back(uint8_t(c & 0xFF));
            out.push_back(uint8_t(c >> 8));
        }
    }
};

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
        return n >= 0 && size_t(n) <= remaining() / minBytes;
    }
    bool str(String& s) {
        int32_t n;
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

class BinaryLoader {
public:
    BinaryLoader(const uint8_t* data, size_t size) : mIn{data, size} {}

    bool run(ConfigNode& root) {
        uint32_t magic;
        mIn.u32(magic);
        int32_t n;
        if (!mIn.count(n, 4)) return failed(u"bad string table count");
        mTable.reserve(size_t(n));
        for (int32_t i = 0; i < n; ++i) {
            String s;
            if (!mIn.str(s)) return failed(u"string table entry runs past the end");
            // The writer keeps each hash once, in ascending order.
            if (!mTable.empty() && mTable.back().GetHash() >= s.GetHash()) return failed(u"string table out of order");
            mTable.push_back(std::move(s));
        }
        if (!node(root, 1)) return false;
        if (mIn.remaining() != 0) return failed(u"bytes after the root record");
        return true;
    }

    const char16_t* message() const { return mMessage; }

private:
    bool failed(const char16_t* message) {
        mMessage = message;
        return false;
    }

    const String* lookup(uint32_t hash) const {
        auto it = std::lower_bound(mTable.begin(), mTable.end(), hash,
                                   [](const String& s, uint32_t h) { return s.GetHash() < h; });
        return it != mTable.end() && it->GetHash() == hash ? &*it : nullptr;
    }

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
            out.children.emplace_back();
            if (!node(out.children.back(), depth + 1)) return false;
        }
        out.currentIndex = int32_t(out.children.size()) - 1;
        return true;
    }

    ByteReader mIn;
    std::vector<String> mTable;
    const char16_t* mMessage = u"";
};

bool CollectNames(const ConfigNode& node, std::map<uint32_t, const String*>& table, int depth) {
    if (depth > kMaxDepth) {
        LOG_ERROR(kLogMain, String(u"Key tree nested too deep to save\n"));
        return false;
    }
    auto add = [&](const String& s) {
        auto [it, added] = table.emplace(s.GetHash(), &s);
        if (!added && it->second->str() != s.str()) {
            LOG_ERROR(kLogMain, String(Format(u"Key names \"%s\" and \"%s\" share a hash\n", it->second->c_str(), s.c_str())));
            return false;
        }
        return true;
    };
    if (!add(node.name)) return false;
    for (const auto& [k, v] : node.attributes)
        if (!add(k)) return false;
    for (const ConfigNode& c : node.children)
        if (!CollectNames(c, table, depth + 1)) return false;
    return true;
}

void WriteNode(ByteWriter& w, const ConfigNode& node) {
    w.u32(node.name.GetHash());
    w.str(node.data);
    w.u32(uint32_t(node.attributes.size()));
    for (const auto& [k, v] : node.attributes) {
        w.u32(k.GetHash());
        w.str(v);
    }
    w.u32(uint32_t(node.children.size()));
    for (const ConfigNode& c : node.children) WriteNode(w, c);
}

// ---------------------------------------------------------------- text form

// Element and attribute names repeat throughout a file: each distinct raw
// name is turned into a String (decoded and hashed) once per load.
class NameCache {
public:
    String get(std::u16string_view raw) {
        if (raw.find(u'&') != std::u16string_view::npos) return XmlDocument::unescape(raw);
        uint32_t h = 2166136261u;
        for (char16_t c : raw) h = (h ^ c) * 16777619u;
        for (uint32_t probe = 0; probe < kProbes; ++probe) {
            Entry& e = mEntries[(h + probe) & (kSize - 1)];
            if (e.raw.data() == nullptr) {
                e.raw = raw;
                e.name = String(raw);
                return e.name;
            }
            if (e.raw == raw) return e.name;
        }
        return String(raw);
    }

private:
    static constexpr uint32_t kSize = 256;
    static constexpr uint32_t kProbes = 8;
    struct Entry {
        std::u16string_view raw;  // into the document's text
        String name;
    };
    Entry mEntries[kSize];
};

// Reads an element into a node.
void ReadElement(const XmlDocument& doc, int32_t index, ConfigNode& node, NameCache& names) {
    std::vector<AttributeMap::value_type> pairs;
    pairs.reserve(doc.attributeCountHint(index));
    doc.forEachAttribute(index, [&](std::u16string_view k, std::u16string_view v) {
        pairs.emplace_back(names.get(k), XmlDocument::unescape(v));
    });
    if (!pairs.empty()) node.attributes.assign(std::move(pairs));
    const int32_t first = doc.firstChildOf(index);
    if (!first) {
        node.data = doc.elementText(index);
        return;
    }
    // Sized once: growing moves every node read so far.
    size_t count = 0;
    for (int32_t c = first; c; c = doc.nextSiblingOf(c)) ++count;
    node.children.reserve(count);
    for (int32_t c = first; c; c = doc.nextSiblingOf(c)) {
        node.children.emplace_back(names.get(doc.rawTagName(c)));
        ReadElement(doc, c, node.children.back(), names);
    }
    node.currentIndex = int32_t(node.children.size()) - 1;
}

bool WriteAttributes(XmlDocument& doc, const ConfigNode& node) {
    for (const auto& [k, v] : node.attributes) {
        if (!doc.addAttribute(View(k), View(v))) {
            LOG_ERROR(kLogMain, String(Format(u"Cannot write attribute \"%s\" of key \"%s\"\n", k.c_str(), node.name.c_str())));
            return false;
        }
    }
    return true;
}

bool WriteChildren(XmlDocument& doc, const ConfigNode& node, int depth) {
    if (node.children.empty()) return true;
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
    for (const value_type& item : items) (*this)[item.first] = item.second;
}

size_t AttributeMap::lowerBound(const String& name) const {
    return size_t(std::lower_bound(mItems.begin(), mItems.end(), name,
                                   [](const value_type& item, const String& n) { return item.first < n; }) -
                  mItems.begin());
}

AttributeMap::iterator AttributeMap::find(const String& name) {
    const size_t at = lowerBound(name);
    return at < mItems.size() && mItems[at].first == name ? mItems.begin() + ptrdiff_t(at) : mItems.end();
}

AttributeMap::const_iterator AttributeMap::find(const String& name) const {
    const size_t at = lowerBound(name);
    return at < mItems.size() && mItems[at].first == name ? mItems.begin() + ptrdiff_t(at) : mItems.end();
}

String& AttributeMap::operator[](const String& name) { return emplace(name, String()).first->second; }

std::pair<AttributeMap::iterator, bool> AttributeMap::emplace(String name, String value) {
    const size_t at = lowerBound(name);
    if (at < mItems.size() && mItems[at].first == name) return {mItems.begin() + ptrdiff_t(at), false};
    return {mItems.emplace(mItems.begin() + ptrdiff_t(at), std::move(name), std::move(value)), true};
}

size_t AttributeMap::erase(const String& name) {
    const auto it = find(name);
    if (it == end()) return 0;
    mItems.erase(it);
    return 1;
}

void AttributeMap::assign(std::vector<value_type>&& items) {
    // Insertion sort, stable, so that of equal names the last read stays
    // last: a key holds a handful of attributes.
    for (size_t i = 1; i < items.size(); ++i) {
        for (size_t j = i; j > 0 && items[j].first < items[j - 1].first; --j) std::swap(items[j], items[j - 1]);
    }
    size_t kept = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        if (kept > 0 && items[kept - 1].first == items[i].first) items[kept - 1].second = std::move(items[i].second);
        else if (kept++ != i) items[kept - 1] = std::move(items[i]);
    }
    items.resize(kept);
    mItems = std::move(items);
    items.clear();
}

// ---------------------------------------------------------------- ConfigNode

bool ConfigNode::select(const String& path) {
    currentIndex = -1;
    std::u16string_view p = View(path);
    if (p.empty()) return false;
    if (p.front() == u'/') p.remove_prefix(1);
    std::u16string_view first, rest;
    SplitFirst(p, first, rest);
    if (first != View(name)) return false;
    return rest.empty() || selectChildPath(String(rest));
}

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

bool ConfigNode::selectChildPath(const String& path) {
    currentIndex = -1;
    const std::u16string_view p = View(path);
    if (p.empty() || p.front() == u'/') return false;
    std::u16string_view first, rest;
    SplitFirst(p, first, rest);
    if (!findChild(String(first))) return false;
    ConfigNode& child = children[size_t(currentIndex)];
    child.currentIndex = -1;
    if (!rest.empty() && !child.selectChildPath(String(rest))) {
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
    ConfigNode created(firstName);
    if (!rest.empty() && !created.createPath(String(rest))) return false;
    addChild(std::move(created));
    return true;
}

ConfigNode& ConfigNode::currentKey() {
    ConfigNode* node = this;
    while (node->currentIndex >= 0 && size_t(node->currentIndex) < node->children.size())
        node = &node->children[size_t(node->currentIndex)];
    return *node;
}

ConfigNode& ConfigNode::currentChild() {
    if (currentIndex >= 0 && size_t(currentIndex) < children.size()) return children[size_t(currentIndex)];
    CLogger::Instance().Writef(kLogMain, u"No child selected in key - %s\n", name.c_str());
    // Callers only come here by mistake; they get a fresh empty node.
    thread_local ConfigNode scratch;
    scratch = ConfigNode();
    return scratch;
}

bool ConfigNode::nextChild() {
    if (currentIndex < int32_t(children.size()) - 1) {
        ++currentIndex;
        return true;
    }
    clampChild();
    return false;
}

int32_t ConfigNode::clampChild() {
    if (children.empty()) currentIndex = -1;
    else if (currentIndex >= int32_t(children.size())) currentIndex = int32_t(children.size()) - 1;
    else if (currentIndex < -1) currentIndex = -1;
    return currentIndex;
}

const String* ConfigNode::findAttribute(const String& attrName) const {
    auto it = attributes.find(attrName);
    return it == attributes.end() ? nullptr : &it->second;
}

bool ConfigNode::childMatches(const ConfigNode& child, const String& childName, const String& attrName,
                              const String& attrValue) const {
    if (child.name != childName) return false;
    if (attrName.IsEmpty()) return true;
    // A missing attribute reads as empty; nothing is inserted.
    const String* value = child.findAttribute(attrName);
    return value ? *value == attrValue : attrValue.IsEmpty();
}

bool ConfigNode::findChild(const String& childName, const String& attrName, const String& attrValue) {
    for (size_t i = 0; i < children.size(); ++i) {
        if (childMatches(children[i], childName, attrName, attrValue)) {
            currentIndex = int32_t(i);
            return true;
        }
    }
    return false;
}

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

String ConfigNode::getAttribute(const String& attrName) const {
    if (const String* v = findAttribute(attrName)) return *v;
    CLogger::Instance().Writef(kLogMain, u"Cannot find attribute - \"%s\" in key - \"%s\"\n", attrName.c_str(),
                               name.c_str());
    return String();
}

String ConfigNode::getAttributeOr(const String& attrName, const String& fallback) const {
    const String* v = findAttribute(attrName);
    return v ? *v : fallback;
}

namespace {
// strtol, then, when characters follow, strtoul with the base of the prefix.
int32_t ParseInt(const String& value) {
    const std::string s = Narrow(value);
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 10);
    if (*end != '\0') return int32_t(uint32_t(std::strtoul(s.c_str(), nullptr, 0)));
    return int32_t(v);
}

double ParseDouble(const String& value) {
    double v = 0;
    size_t end = 0;
    return LeadingNumber(Narrow(value), 0, v, end) ? v : 0.0;
}
}  // namespace

int32_t ConfigNode::getAttributeInt(const String& attrName, int32_t fallback) const {
    const String* v = findAttribute(attrName);
    return v ? ParseInt(*v) : fallback;
}

float ConfigNode::getAttributeFloat(const String& attrName, float fallback) const {
    const String* v = findAttribute(attrName);
    if (!v) return fallback;
    float f = 0;
    size_t end = 0;
    return LeadingNumber(Narrow(*v), 0, f, end) ? f : 0.0f;
}

int32_t ConfigNode::getAttributeAsInt(const String& attrName) const {
    const String text = getAttribute(attrName);
    const std::string s = Narrow(text);
    return int32_t(std::strtol(s.c_str(), nullptr, 10));
}

double ConfigNode::getAttributeAsFloat(const String& attrName) const { return ParseDouble(getAttribute(attrName)); }

bool ConfigNode::readVec3(const String& attrName, float xyz[3], bool logMissing) const {
    xyz[0] = xyz[1] = xyz[2] = 0;
    const String* v = findAttribute(attrName);
    bool ok = v != nullptr;
    if (ok) {
        // "%f;%f;%f;": three numbers, each of the first two followed directly by ';'.
        const std::string s = Narrow(*v);
        size_t at = 0;
        float f[3];
        for (int i = 0; ok && i < 3; ++i) {
            size_t end = 0;
            ok = LeadingNumber(s, at, f[i], end);
            if (ok && i < 2) ok = end < s.size() && s[end] == ';';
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
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    if (r.ec != std::errc() || r.ptr - buf > 24) r = std::to_chars(buf, buf + sizeof buf, value);
    attributes[attrName] = String(std::string(buf, r.ptr).c_str());
}

// ---------------------------------------------------------------- ConfigKey

ConfigKey::ConfigKey(const String& rootName, const String& keyPath) : root(rootName), path(keyPath.str()) {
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
    if (auto* mem = dynamic_cast<MemFile*>(&file)) return loadFromBytes(mem->GetData(), mem->GetSize(), file.GetName());
    file.Rewind();
    const uint32_t size = file.GetSize();
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[size_t(size) + 1]);
    if (!buffer) return fail(u"Out of memory");
    const uint32_t got = file.Read(buffer.get(), size);
    if (got != size) return fail(u"Read error");
    return loadFromBytes(buffer.get(), got, file.GetName());
}

bool ConfigKey::loadFromBytes(const uint8_t* data, size_t size, const String& fileName) {
    if (!data && size) return fail(u"No data");
    binary = size >= 4 && std::equal(kBinaryMagic, kBinaryMagic + 4, data);
    return binary ? loadBinary(data, size) : loadText(data, size, fileName);
}

bool ConfigKey::loadBinary(const uint8_t* data, size_t size) {
    ConfigNode fresh;
    BinaryLoader loader(data, size);
    if (!loader.run(fresh)) {
        error = Format(u"Corrupt binary key file: %s", loader.message());
        LOG_ERROR(kLogMain, String(Format(u"[ConfigKey::load] %s\n", error.c_str())));
        return false;
    }
    root = std::move(fresh);
    return true;
}

bool ConfigKey::loadText(const uint8_t* data, size_t size, const String& fileName) {
    XmlDocument doc;
    if (!doc.loadFromBytes(data, size)) {
        error = doc.errorText().str();
        return false;
    }
    if (!doc.findElement()) {
        error = doc.errorText().str();
        return false;
    }
    if (doc.tagName(doc.current()) != root.name) {
        error = doc.errorText().str();
        return false;
    }
    ConfigNode fresh(root.name);
    auto names = std::make_unique<NameCache>();
    ReadElement(doc, doc.current(), fresh, *names);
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
    if (!WriteAttributes(doc, root) || !WriteChildren(doc, root, 1)) return false;
    out = doc.text();
    return true;
}

bool ConfigKey::writeBinary(std::vector<uint8_t>& out) const {
    std::map<uint32_t, const String*> table;
    if (!CollectNames(root, table, 1)) return false;
    out.clear();
    ByteWriter w{out};
    for (uint8_t b : kBinaryMagic) out.push_back(b);
    w.u32(uint32_t(table.size()));
    for (const auto& [hash, s] : table) w.str(*s);
    WriteNode(w, root);
    return true;
}

bool ConfigKey::save(const String& diskPath, bool asBinary) const {
    if (diskPath.IsEmpty()) return false;
    if (asBinary) {
        std::vector<uint8_t> bytes;
        return writeBinary(bytes) && WriteFileReplacing(diskPath, bytes.data(), bytes.size());
    }
    WString text;
    return writeText(text) && WriteTextReplacing(diskPath, text);
}
