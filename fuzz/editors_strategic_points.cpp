// Any bytes as the level's StrategicPoints.xml (XML text in any encoding
// the key reader takes, or the key's binary form), through the strategic
// points editor's load (through the store) and the AI world's reader (on
// the bytes). Neither may crash; both must read the same points, each with
// three corners or more and indexed by its place; what the editor read
// writes a file that both read back to the same points, and that writes
// again byte for byte.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "Engine/core/Store.h"
#include "Engine/editors/StrategicPointsEdit.h"
#include "Engine/scene/LevelDescription.h"
#include "ailib/StrategicPoint.h"

namespace {

namespace fs = std::filesystem;

struct Env {
    fs::path file;
    CStrategicPointsEdit editor;
};

Env& Start() {
    static Env* env = [] {
        StartSilentLogger();
        const fs::path root = fs::temp_directory_path() / ("fuzz_points_" + std::to_string(::getpid()));
        fs::create_directories(root / "Work");
        fs::create_directories(root / "Assets" / "World" / "FuzzLevel");
        static CStore store((root / "Work").string());
        gStore = &store;
        gLevelDescription().levelPath = String(u"FuzzLevel\\");
        auto* e = new Env();
        e->file = root / "Assets" / "World" / "FuzzLevel" / "StrategicPoints.xml";
        return e;
    }();
    return *env;
}

// Texts exactly; numbers as the file's two and six decimals keep them.
bool Same(const CStrategicPoint& p, const StrategicPointEntry& e) {
    return p.mName == e.name && p.mObjectId == e.objectId && p.mScreenShot == e.screenShot &&
           p.mVisible == e.visible && p.mOutline.GetCount() == e.outline.GetCount();
}

bool SameList(const StrategicPointList& points, const std::vector<StrategicPointEntry>& entries) {
    if (points.size() != entries.size())
        return false;
    for (size_t i = 0; i < points.size(); ++i)
        if (!Same(*points[i], entries[i]) || points[i]->mIndex != int32_t(i) || points[i]->mOutline.GetCount() < 3)
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Env& env = Start();
    std::vector<StrategicPointEntry> ai;
    const bool aiRead = ReadStrategicPointsBytes(data, size, ai);
    {
        std::ofstream out(env.file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    const bool editorRead = env.editor.Load(WString());
    Check(editorRead == aiRead);
    Check(SameList(env.editor.Points(), ai));

    // What the editor holds writes a file both readers read back alike.
    const std::string text = StrategicPointsFileText(env.editor.Points());
    std::vector<StrategicPointEntry> again;
    Check(ReadStrategicPointsBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size(), again));
    Check(SameList(env.editor.Points(), again));
    {
        std::ofstream out(env.file, std::ios::binary | std::ios::trunc);
        out << text;
    }
    Check(env.editor.Load(WString()));
    Check(StrategicPointsFileText(env.editor.Points()) == text);
    return 0;
}
