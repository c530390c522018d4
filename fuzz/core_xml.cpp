// XML text documents and text key files from hostile bytes: parsing must
// never crash, a key tree read from text must hold what the document's own
// readers read, and it must read back the same after it is written as text
// or in the binary form.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "fuzz/ConfigDump.h"
#include "fuzz/FuzzSupport.h"
#include "Engine/core/Config.h"
#include "Engine/core/Logger.h"
#include "Engine/core/Xml.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartSilentLogger();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    XmlDocument doc;
    if (!doc.loadFromBytes(data, size) || !doc.hasRootElement()) return 0;

    // Every reading operation on every element.
    for (int32_t i = 1; i < doc.spanCount(); ++i) {
        StringMap attrs;
        doc.tagName(i);
        doc.elementText(i);
        doc.readAttributes(i, attrs);
    }
    while (doc.enterElement()) doc.findChildElement();
    while (doc.leaveElement()) {
    }

    // The key tree: text and binary round trips keep what was read.
    const String rootName = doc.tagName(doc.rootElement());
    if (rootName.IsEmpty() || (size >= 4 && std::string(reinterpret_cast<const char*>(data), 4) == "CFGB")) return 0;
    ConfigKey key(rootName);
    if (!key.loadFromBytes(data, size, String(u"fuzz"))) return 0;
    const std::u16string seen = Dump(key.root);

    // The tree holds what the document's own readers read, element by
    // element in document order.
    std::vector<const ConfigNode*> nodes{&key.root};
    std::vector<int32_t> elements{doc.rootElement()};
    for (size_t i = 0; i < nodes.size(); ++i) {
        Check(i < elements.size());
        const ConfigNode& n = *nodes[i];
        Check(n.name == doc.tagName(elements[i]));
        StringMap attrs;
        doc.readAttributes(elements[i], attrs);
        Check(std::equal(n.attributes.begin(), n.attributes.end(), attrs.begin(), attrs.end(),
                         [](const auto& a, const auto& b) { return a.first == b.first && a.second == b.second; }));
        Check(n.children.empty() == !doc.firstChildOf(elements[i]));
        if (n.children.empty()) Check(n.data == doc.elementText(elements[i]));
        for (const ConfigNode& c : n.children) nodes.push_back(&c);
        for (int32_t c = doc.firstChildOf(elements[i]); c; c = doc.nextSiblingOf(c)) elements.push_back(c);
    }
    Check(nodes.size() == elements.size());

    WString text;
    Check(key.writeText(text));
    ConfigKey fromText(rootName);
    std::vector<uint8_t> bytes(text.size() * 2);
    for (size_t i = 0; i < text.size(); ++i) {
        bytes[2 * i] = uint8_t(text[i] & 0xFF);
        bytes[2 * i + 1] = uint8_t(text[i] >> 8);
    }
    Check(fromText.loadFromBytes(bytes.data(), bytes.size(), String(u"fuzz")));
    Check(Dump(fromText.root) == seen);

    std::vector<uint8_t> binary;
    if (key.writeBinary(binary)) {  // refused only for names sharing a hash
        ConfigKey fromBinary(rootName);
        Check(fromBinary.loadFromBytes(binary.data(), binary.size(), String(u"fuzz")));
        Check(Dump(fromBinary.root) == seen);
    }
    return 0;
}
