// Any bytes as the world's part of a saved game or as a saved game's name.
// The first byte selects the reader:
//   0: the world save stream, loaded into a world without objects; what
//      loads saves, and that save loads and saves again to the same bytes;
//   1: the rich saved-game header with its thumbnail: a cut header moves
//      nothing, else it passes over both exactly or fails at the end;
//   2: a saved-game file name (UTF-8): a name that reads gives a kind of
//      0 to 2 and a title that starts with its kind's label;
//   3: a whole saved-game file (the rich header, then the stream) read by
//      LoadGameFile; what loads saves, loads and saves again alike.
// Set FUZZ_WRITE_SEEDS=<folder> to write one seed of each mode there.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "Engine/core/SaveBuffer.h"
#include "Engine/world/SaveGames.h"
#include "Engine/world/World.h"
#include "fuzz/FuzzSupport.h"

namespace {

std::vector<uint8_t> Saved(CWorld& world) {
    CSaveBuffer out;
    out.Reset(true);
    Check(world.Save(&out) == 1);
    return std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetSize());
}

void WriteSeeds(CWorld& world, const char* folder) {
    auto write = [&](const char* name, uint8_t mode, const std::vector<uint8_t>& body) {
        std::ofstream out(std::string(folder) + "/" + name, std::ios::binary);
        out.put(char(mode));
        out.write(reinterpret_cast<const char*>(body.data()), std::streamsize(body.size()));
    };
    write("stream", 0, Saved(world));
    CSaveBuffer header;
    header.Reset(true);
    world.saveVistaRichSaveHeader(&header, u"seed");
    write("header", 1, std::vector<uint8_t>(header.GetData(), header.GetData() + header.GetSize()));
    const std::string name = "usave_Big_Town_2008_06_22_10_00_15_007";
    write("name", 2, std::vector<uint8_t>(name.begin(), name.end()));
    std::vector<uint8_t> file(header.GetData(), header.GetData() + header.GetSize());
    const std::vector<uint8_t> stream = Saved(world);
    file.insert(file.end(), stream.begin(), stream.end());
    write("file", 3, file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CWorld* world = [] {
        StartSilentLogger();
        auto* w = new CWorld();
        if (const char* seeds = std::getenv("FUZZ_WRITE_SEEDS"))
            WriteSeeds(*w, seeds);
        return w;
    }();
    if (size < 1 || size > (1 << 16))
        return 0;
    const uint8_t mode = data[0] % 4;
    const uint8_t* body = data + 1;
    const uint32_t n = uint32_t(size - 1);
    if (mode == 0) {
        CSaveBuffer in;
        Check(in.Assign(body, n));
        if (world->Load(&in) != 1)
            return 0;
        const std::vector<uint8_t> once = Saved(*world);
        CSaveBuffer again;
        Check(again.Assign(once.data(), uint32_t(once.size())));
        Check(world->Load(&again) == 1);
        Check(again.Remaining() == 0);
        Check(Saved(*world) == once);
    } else if (mode == 1) {
        CSaveBuffer in;
        Check(in.Assign(body, n));
        const int ok = world->loadVistaRichSaveHeader(&in);
        // A cut header moves nothing; a cut thumbnail runs to the end.
        if (n < 8232)
            Check(ok == 0 && in.Remaining() == n);
        else
            Check(ok == 1 || in.Remaining() == 0);
    } else if (mode == 3) {
        static const std::string path =
            (std::filesystem::temp_directory_path() / ("fuzz_world_savegame_" + std::to_string(getpid()))).string();
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(body), std::streamsize(n));
        if (!world->LoadGameFile(Utf8ToWide(path)))
            return 0;
        const std::vector<uint8_t> once = Saved(*world);
        CSaveBuffer again;
        Check(again.Assign(once.data(), uint32_t(once.size())));
        Check(world->Load(&again) == 1);
        Check(Saved(*world) == once);
    } else {
        const CSaveGameInfo info(Utf8ToWide(std::string_view(reinterpret_cast<const char*>(body), n)));
        if (info.mValid) {
            Check(info.mKind >= 0 && info.mKind <= 2);
            static const char16_t* const kLabels[3] = {u"[Auto] ", u"[Quick]", u"[User] "};
            Check(info.mTitle.rfind(kLabels[info.mKind], 0) == 0);
        }
    }
    return 0;
}
