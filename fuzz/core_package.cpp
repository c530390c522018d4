// libFuzzer target for package files and entry streams. The first input
// byte picks what the rest is: even - a whole package, read and every entry
// streamed; odd - one entry's stored data, streamed. See docs/fuzzing.md.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "Engine/core/APackage.h"
#include "Engine/core/PackageFile.h"
#include "Engine/core/PakArchive.h"
#include "tests/support/PakWriter.h"

namespace {

// Serves one entry's data from the fuzz input.
class InputPackage : public APackage {
public:
    InputPackage(const uint8_t* data, size_t size) : APackage(String(u"input")), mData(data), mSize(size) {}
    bool IsArchive() const override { return true; }
    bool Exists(const String&) override { return false; }
    AFile* Open(const String&, int32_t) override { return nullptr; }
    // The read position is the entry's data offset plus its window position, so the caller must
    // advance the window between calls. The count is cut to what is left: with 10 bytes of input,
    // a position of 8 and a count of 7, it copies 2 and returns 2.
    uint32_t ReadEntry(AFile* entry, void* buffer, uint32_t count) override {
        auto* w = static_cast<APackageFile*>(entry);
        const size_t at = size_t(w->GetDataOffset()) + w->GetWindowPosition();
        // Tested before the subtraction below, which is unsigned and would wrap for a position
        // past the end.
        if (at >= mSize) return 0;
        const size_t n = count < mSize - at ? count : mSize - at;
        std::memcpy(buffer, mData + at, n);
        return uint32_t(n);
    }

private:
    // Borrowed from the caller, so the input must outlive the package.
    const uint8_t* mData;
    size_t mSize;
};

// Reads a stream in pieces of varying size, seeks about, reads again and
// copies it into a memory file: every path that loaders take.
void Exercise(AFile* f, uint8_t salt) {
    std::vector<uint8_t> buffer(70000);
    const uint32_t pieces[] = {1, 7, 4096, 16384, 65536};
    uint32_t total = 0;
    // The cap bounds the work when a small input unpacks to a lot of data. It is tested before
    // each read, so the last piece may run past 8 MiB.
    for (int i = 0; total < (8u << 20); ++i) {
        // The salt shifts where the cycle of sizes starts: salt 3 reads 16384, 65536, 1, 7, 4096
        // and round again.
        const uint32_t n = f->Read(buffer.data(), pieces[(i + salt) % 5]);
        if (n == 0) break;
        total += n;
    }
    f->IsEof();
    // The second seek is relative to the first: salt 2 asks for 26, then 28. On a short entry
    // either may lie past the end.
    f->Seek(int32_t(salt) * 13, kSeekSet);
    f->Seek(int32_t(salt), kSeekCur);
    f->Read(buffer.data(), 100);
    f->Seek(0, kSeekEnd);
    f->Rewind();
    MemFile copy;
    copy.Open(String(u"copy"), 0);
    f->CopyTo(&copy, 0xFFFFFFFFu);
    f->GetSize();
    f->GetCrc();
    f->Tell();
}

void WriteSeeds(const char* folder) {
    // The mode goes in front as the byte the target strips off, so its parity must match the
    // branch the seed is meant for.
    auto save = [&](const std::string& name, uint8_t mode, const std::vector<uint8_t>& bytes) {
        std::vector<uint8_t> seed{mode};
        seed.insert(seed.end(), bytes.begin(), bytes.end());
        if (FILE* f = std::fopen((std::string(folder) + "/" + name).c_str(), "wb")) {
            std::fwrite(seed.data(), 1, seed.size(), f);
            std::fclose(f);
        }
    };
    pak::PakTree tree;
    tree.Add(u"models\\tank.mesh", pak::SampleContent(3000, 1));
    tree.Add(u"models\\buildings\\house.mesh", pak::SampleContent(500, 2), pak::Method::kStored);
    tree.Add(u"empty.bin", {});
    tree.Add(u"short.bin", {1, 2, 3}, pak::Method::kNoHeader);
    save("package", 0, tree.Build());
    const std::vector<uint8_t> content = pak::SampleContent(2000, 3);
    save("deflated", 1, pak::EncodeEntry(content.data(), content.size(), pak::Method::kDeflate));
    save("stored", 1, pak::EncodeEntry(content.data(), 100, pak::Method::kStored));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartSilentLogger();
    if (const char* folder = std::getenv("FUZZ_WRITE_SEEDS")) WriteSeeds(folder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // Beyond choosing the branch, this byte is the salt passed to Exercise.
    const uint8_t mode = data[0];
    ++data;
    --size;
    if (mode % 2 == 0) {
        auto* file = new MemFile;
        file->Open(String(u"fuzz.pak"), 0);
        if (size) file->Write(data, uint32_t(size));
        file->Seek(0, kSeekSet);
        APakArchive package(String(u"fuzz.pak"), file);
        std::vector<WString> paths;
        package.ForEachFile([&](const WString& path, const APackageEntry&) {
            // Paths are collected first and opened after the walk; the limit of 32 bounds the time
            // spent on one input.
            if (paths.size() < 32) paths.push_back(path);
        });
        package.FolderExists(String(u"models"));
        for (const WString& path : paths) {
            std::unique_ptr<AFile> f(package.Open(String(path), kFileRead | kFileShareRead));
            if (f) Exercise(f.get(), mode);
        }
    } else {
        // Declared before the stream, so it is destroyed after the stream that points to it.
        InputPackage package(data, size);
        APackageZFile f;
        f.SetOwner(&package);
        f.Bind(0, int32_t(size), 0, 0);
        if (f.Open(String(u"entry"), kFileRead)) Exercise(&f, mode);
    }
    return 0;
}
