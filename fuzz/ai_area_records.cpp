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
#include "fuzz/FuzzSupport.h"
#include "tests/units/UnitTestUtil.h"

namespace {

template <class T>
bool LoadOnce(const uint8_t* data, uint32_t n, Bytes& saved, uint32_t& consumed) {
    CSaveBuffer in;
    Check(in.Assign(data, n));
    T object;
    if (!object.Load(&in)) return false;
    if constexpr (std::is_same_v<T, CMineField>) Check(object.GetKind() == kAreaMineField);
    consumed = in.GetReadPos();
    saved = SavedBytes(object);
    Check(!saved.empty());
    return true;
}

template <class T>
void RoundTrip(const uint8_t* data, uint32_t n) {
    Bytes first, second;
    uint32_t consumed = 0, again = 0;
    if (!LoadOnce<T>(data, n, first, consumed)) return;
    Check(first.size() <= consumed);
    Check(LoadOnce<T>(first.data(), uint32_t(first.size()), second, again));
    Check(again == first.size());
    Check(second == first);
}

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
    if (data[0] % 2 == 0)
        RoundTrip<LoadedArea>(data + 1, uint32_t(size - 1));
    else
        RoundTrip<CMineField>(data + 1, uint32_t(size - 1));
    return 0;
}
