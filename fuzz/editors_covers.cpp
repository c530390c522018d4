// The level's covers file from hostile bytes, through both readers: the
// reader the AI world takes (on the bytes) and the covers editor's reload
// (the same bytes as the level's file on disk, through the store). Neither
// may crash, reserve room for records that are not there, or read past the
// bytes; both must read the same covers; what they read writes back to
// bytes that read and write again unchanged. The level load's judgement of
// the file passes it only when every record reads.
#include <algorithm>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "Engine/core/Assert.h"
#include "Engine/core/Store.h"
#include "Engine/editors/CoversEdit.h"
#include "Engine/scene/LevelDescription.h"
#include "ailib/CoverPoint.h"
#include "ailib/CoversFile.h"

namespace {

namespace fs = std::filesystem;

struct Env {
    fs::path file;
    CCoversEdit editor;
};

Env& Start() {
    static Env* env = [] {
        StartSilentLogger();
        gAssertEnabled.store(0);  // every short file reports; the reports would flood the run
        const fs::path root = fs::temp_directory_path() / ("fuzz_covers_" + std::to_string(::getpid()));
        fs::create_directories(root / "Work");
        fs::create_directories(root / "Assets" / "World" / "FuzzLevel" / "Terrain");
        static CStore store((root / "Work").string());
        gStore = &store;
        gLevelDescription().levelPath = String(u"FuzzLevel\\");
        auto* e = new Env();
        e->file = root / "Assets" / "World" / "FuzzLevel" / "Terrain" / "Covers";
        return e;
    }();
    return *env;
}

uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

bool SameCovers(const std::vector<std::unique_ptr<CCoverPoint>>& a,
                const std::vector<std::unique_ptr<CCoverPoint>>& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Bits(a[i]->mValue) != Bits(b[i]->mValue) || a[i]->mState != b[i]->mState ||
            Bits(float(a[i]->mPoint.x)) != Bits(float(b[i]->mPoint.x)) ||
            Bits(float(a[i]->mPoint.y)) != Bits(float(b[i]->mPoint.y)) || a[i]->mIndex != b[i]->mIndex)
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
    std::vector<std::unique_ptr<CCoverPoint>> covers;
    const bool whole = ReadCoversFile(data, size, covers);
    const size_t records = size < 4 ? 0 : (size - 4) / 16;
    Check(covers.size() <= records);
    Check(covers.capacity() <= records);
    for (const auto& c : covers)
        Check(c->mState >= 0 && c->mState <= 2 && c->mSaved);
    if (size >= 4) {
        int32_t count;
        std::memcpy(&count, data, 4);
        // Whole: the count and exactly its records. Cut short: the whole
        // records before the end are read. Anything else (a negative
        // count, bytes after the last record) reads nothing.
        const bool exact = count >= 0 && size == 4 + 16 * size_t(count);
        const bool cut = count > 0 && size_t(count) > records;
        Check(whole == exact);
        // Records not at a finite place or of no finite bonus are skipped.
        size_t placed = 0;
        for (size_t i = 0; (exact || cut) && i < std::min(size_t(count), records); ++i) {
            float record[4];
            std::memcpy(record, data + 4 + 16 * i, 16);
            if (std::isfinite(record[0]) && std::isfinite(record[2]) && std::isfinite(record[3])) ++placed;
        }
        Check(covers.size() == placed);
        // The level load's judgement: sound when every record reads.
        WString why;
        const bool sound = CoversFileIsWhole(data, size, why);
        Check(sound == (exact && placed == size_t(count)) && why.empty() == sound);
    } else {
        Check(!whole && covers.empty());
    }

    {
        std::ofstream out(env.file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    env.editor.OnReload(WString());
    Check(SameCovers(env.editor.Covers(), covers));

    const std::string first = CoversFileBytes(covers);
    std::vector<std::unique_ptr<CCoverPoint>> again;
    Check(ReadCoversFile(reinterpret_cast<const uint8_t*>(first.data()), first.size(), again));
    Check(CoversFileBytes(again) == first);
    return 0;
}
