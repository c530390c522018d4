// Reading every entry of a 200 MB package through the store, against zlib
// inflating the same raw deflate streams straight from the file. The store
// also checks each entry's CRC-32 and length; the direct reader does not.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Engine/core/PakArchive.h"
#include "Engine/core/Store.h"
#include "tests/support/PakWriter.h"

namespace fs = std::filesystem;

namespace {

// Builds a package of compressed entries in a temporary folder, then reads its directory back to
// learn where each entry's stream lies. Both benchmarks walk that one list, the store opening
// entries by path and the zlib loop reading them by offset. Each adds up the bytes it produced and
// compares them with the directory's total, so a run that read less is reported as an error.
constexpr size_t kTargetPackageSize = 200u << 20;
constexpr size_t kEntrySize = 4u << 20;

struct Stream {
    WString path;
    int32_t offset;  // of the deflate stream
    int32_t length;
    int32_t size;
};

// The package, built once per run in a temporary working folder.
class Fixture {
public:
    // Both benchmarks call this before their loops, so building the package is not timed. The
    // static's destructor removes the folder at exit.
    static Fixture& Get() {
        static Fixture fixture;
        return fixture;
    }
    ~Fixture() { fs::remove_all(mTop); }

    std::string Work() const { return (mTop / "work").string(); }
    std::string Package() const { return (mTop / "Assets" / "big.pak").string(); }
    const std::vector<Stream>& Streams() const { return mStreams; }
    uint64_t ContentBytes() const { return mContent; }

private:
    Fixture() {
        // The process id keeps runs going on at the same time in separate folders.
        mTop = fs::temp_directory_path() / ("bench_pak_" + std::to_string(::getpid()));
        fs::create_directories(mTop / "work");
        fs::create_directories(mTop / "Assets");
        FILE* f = std::fopen(Package().c_str(), "wb");
        pak::PakWriter w(f);
        w.Begin();
        w.BeginFolder(u"");
        // The target is tested before an entry, not within one, so the last entry may carry the
        // package past it.
        for (int folder = 0; w.Written() < kTargetPackageSize; ++folder) {
            w.BeginFolder(u"folder" + Utf8ToWide(std::to_string(folder)));
            for (int i = 0; i < 8 && w.Written() < kTargetPackageSize; ++i) {
                // Each entry gets its own seed: folder 2, entry 3 gives 19.
                const std::vector<uint8_t> content = pak::SampleContent(kEntrySize, uint32_t(folder * 8 + i));
                w.AddFile(u"entry" + Utf8ToWide(std::to_string(i)) + u".bin", content.data(), content.size(),
                          pak::Method::kDeflate, 6);
            }
            w.EndFolder();
        }
        w.EndFolder();
        // Closing flushes what stdio still buffers, which the archive opened next has to find on
        // disk.
        std::fclose(f);

        APakArchive package(String(u"big.pak"), Package());
        package.ForEachFile([&](const WString& path, const APackageEntry& e) {
            // The start moves on nine bytes and the length drops by nine, so the end stays put:
            // offset 100 with 1009 stored bytes becomes 109 with 1000, both ending at 1109.
            mStreams.push_back({path, e.dataOffset + 9, e.storedSize - 9, e.size});
            mContent += uint64_t(e.size);
        });
    }

    fs::path mTop;
    std::vector<Stream> mStreams;
    uint64_t mContent = 0;
};

void BM_StoreReadsEveryEntry(benchmark::State& state) {
    Fixture& fx = Fixture::Get();
    CStore store(fx.Work());
    std::vector<uint8_t> buffer(65536);
    for (auto _ : state) {
        uint64_t total = 0;
        for (const Stream& s : fx.Streams()) {
            std::unique_ptr<AFile> f(store.OpenFile(String(s.path), kFileRead | kFileShareRead));
            if (!f) {
                state.SkipWithError("entry not found");
                return;
            }
            for (;;) {
                const uint32_t n = f->Read(buffer.data(), uint32_t(buffer.size()));
                if (n == 0) break;
                total += n;
            }
        }
        // A read that stops early also ends the loop above with 0, and shows only here.
        if (total != fx.ContentBytes()) state.SkipWithError("short read");
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * fx.ContentBytes()));
}

void BM_ZlibInflatesTheSameStreams(benchmark::State& state) {
    Fixture& fx = Fixture::Get();
    const int fd = ::open(fx.Package().c_str(), O_RDONLY);
    std::vector<uint8_t> in(16384), out(65536);
    for (auto _ : state) {
        uint64_t total = 0;
        for (const Stream& s : fx.Streams()) {
            z_stream z{};
            // Negative window bits select raw deflate, without zlib header or checksum, with a 32
            // KB window.
            inflateInit2(&z, -15);
            off_t at = s.offset;
            int32_t left = s.length;
            int r = Z_OK;
            // Z_STREAM_END ends the loop normally; an error code ends it too and leaves the total
            // short.
            while (r == Z_OK) {
                if (z.avail_in == 0 && left > 0) {
                    // Capped at what is left, so a read never runs into the next entry: 20000
                    // bytes come as 16384, then 3616.
                    const ssize_t got = ::pread(fd, in.data(), size_t(std::min<int32_t>(left, 16384)), at);
                    if (got <= 0) break;
                    at += got;
                    left -= int32_t(got);
                    z.next_in = in.data();
                    z.avail_in = uInt(got);
                }
                z.next_out = out.data();
                z.avail_out = uInt(out.size());
                r = inflate(&z, Z_NO_FLUSH);
                // The output buffer is seldom filled exactly, so only the part inflate used
                // counts.
                total += out.size() - z.avail_out;
            }
            inflateEnd(&z);
        }
        if (total != fx.ContentBytes()) state.SkipWithError("short read");
        benchmark::DoNotOptimize(total);
    }
    ::close(fd);
    state.SetBytesProcessed(int64_t(state.iterations() * fx.ContentBytes()));
}

BENCHMARK(BM_StoreReadsEveryEntry)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_ZlibInflatesTheSameStreams)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace
