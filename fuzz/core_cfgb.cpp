// Binary "CFGB" key files from hostile bytes: a bad file is refused without
// crashing or reading past its end, and a file that loads writes back to a
// file that loads as the same tree.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "fuzz/ConfigDump.h"
#include "fuzz/FuzzSupport.h"
#include "Engine/core/Config.h"
#include "Engine/core/Logger.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartSilentLogger();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Inputs are taken as the body after the magic, so every one is tried in binary form.
    std::vector<uint8_t> file = {'C', 'F', 'G', 'B'};
    file.insert(file.end(), data, data + size);
    ConfigKey key(String(u"ROOT"));
    if (!key.loadFromBytes(file.data(), file.size(), String(u"fuzz"))) return 0;
    Check(key.binary);
    const std::u16string seen = Dump(key.root);

    std::vector<uint8_t> again;
    Check(key.writeBinary(again));
    ConfigKey back(String(u"OTHER"));
    Check(back.loadFromBytes(again.data(), again.size(), String(u"fuzz")));
    Check(Dump(back.root) == seen);
    std::vector<uint8_t> third;
    Check(back.writeBinary(third) && third == again);

    // Reading with defaults, finding and stepping never grow the tree.
    ConfigNode& root = key.root;
    for (const ConfigNode& child : root.children) {
        child.getAttributeOr(String(u"id"), String());
        child.getAttributeInt(String(u"n"), 0);
        root.findChild(child.name, String(u"k"), String());
        root.findNextChild(child.name, String(u"k"), String());
    }
    root.resetChild();
    while (root.nextChild()) root.currentChild().currentKey();
    Check(Dump(key.root) == seen);
    return 0;
}
