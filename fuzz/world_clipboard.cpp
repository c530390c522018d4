// Clipboard files (root OBJECTS) from hostile bytes through the paste of
// obj.pastefromfileto: every element must be read or skipped with its log
// line, the pasted objects grouped, and nothing may crash.
#include <fstream>

#include "fuzz/world_fuzz_env.h"

namespace {
CWorld* gWorld = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    gWorld = worldfuzz::StartWorld();
    if (const char* seeds = std::getenv("FUZZ_WRITE_SEEDS")) {
        std::ofstream(std::string(seeds) + "/stamp")
            << "<OBJECTS>\n\t<SIMPLEOBJECT id=\"box\" x=\"5.000000\" y=\"10.000000\" z=\"2.000000\" "
               "rotation=\"90.000000\" />\n\t<SIMPLEOBJECT id=\"h&quot;x\" x=\"-1\" y=\"1\" z=\"0\" rotation=\"-30\" />\n"
               "\t<TREE id=\"oak\" x=\"1\" y=\"2\" z=\"0\" rotation=\"0\" />\n</OBJECTS>\n";
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        std::ofstream out(worldfuzz::Root() / "Assets" / "Temp" / "Stamp" / "fuzz.xml", std::ios::binary);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    gWorld->PasteObjectsFromFileTo(u"fuzz 10 20");
    const size_t pasted = gWorld->GetObjects().size();
    Check(size_t(gWorld->GetSelection().GetCount()) == pasted);
    Check(gWorld->GetGroups().size() == (pasted >= 2 ? 1u : 0u));
    for (CWorldObject* o : gWorld->GetObjects()) {
        const Vector3& p = o->GetPosition();
        Check(p == p);  // no NaN reaches a placed object
    }
    worldfuzz::Empty(*gWorld);
    return 0;
}
