// Any bytes as a saved area (first byte even) or mine-field record (odd):
// reading never reads past the bytes; a record that loads saves, and that
// save loads again to its last byte and saves to the same bytes. A mine
// field that loads is of kind 9.
//
// Set FUZZ_WRITE_SEEDS=<folder> to write one record of each kind there.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "ailib/MineField.h"
#include "fuzz/RecordRoundTrip.h"

namespace {

// The loading form of an area: kind -1, filed nowhere.
class LoadedArea : public CAreaPolygon {
public:
    LoadedArea() : CAreaPolygon(-1, false) {}
};

void WriteSeed(const std::string& path, uint8_t mode, const Bytes& body) {
    std::ofstream out(path, std::ios::binary);
    out.put(char(mode));
    out.write(reinterpret_cast<const char*>(body.data()), std::streamsize(body.size()));
}

void WriteSeeds(const std::string& folder) {
    CAreaPolygon area(kAreaOpaque, false);
    for (Point2d p : {Point2d{0, 0}, Point2d{5, 0}, Point2d{0, 5}}) area.AddPoint(p);
    WriteSeed(folder + "/area_record", 0, SavedBytes(area));
    CMineField field(CShellInfo(String(u"ps"), String(u"w"), u"mine", true, 10.0, 4.0), 1, false);
    for (Point2d p : {Point2d{0, 0}, Point2d{10, 0}, Point2d{10, 10}}) field.AddPoint(p);
    field.mCounter = 3;
    field.mID = 2;
    field.ComputeCapacity(7.0);
    WriteSeed(folder + "/minefield_record", 1, SavedBytes(field));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartSilentLogger();
    if (const char* folder = std::getenv("FUZZ_WRITE_SEEDS")) WriteSeeds(folder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 16)) return 0;
    const auto none = [](auto&) {};
    if (data[0] % 2 == 0)
        CheckRecordRoundTrip<LoadedArea>(data + 1, uint32_t(size - 1), none, none);
    else
        CheckRecordRoundTrip<CMineField>(data + 1, uint32_t(size - 1), none,
                                         [](CMineField& field) { Check(field.GetKind() == kAreaMineField); });
    return 0;
}
