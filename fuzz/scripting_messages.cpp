// The in-game messages' saved record and the marker types file
// (docs/formats/messages.md). The first byte picks the form: even, the rest
// is a message record - one that loads saves, and that save loads to its
// last byte and saves to the same bytes; odd, the rest is a types file - it
// reads (or not) the same way twice, and every type keeps a radius and a
// duration of zero or more.
//
// Set FUZZ_WRITE_SEEDS=<folder> to write seeds there: a record with orders,
// reports, textures, points and markers, and a types file.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "Engine/scripting/IngameMessages.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/RecordRoundTrip.h"

namespace {

void WriteSeeds(const std::string& folder) {
    IngameMessageManager m;
    m.AddMessage(IngameMessageManager::kOrder, u"Bridge", u"Hold|the bridge", 3);
    m.AddMessage(IngameMessageManager::kOrder, u"Hill", u"", 1);
    m.AddMessageEx(IngameMessageManager::kReport, u"Lost", u"", 0, 1, 1, 2, 12.5);
    m.AppendTexture(IngameMessageManager::kOrder, 0, u"arrow", 0.5f, 1.0f, 2.0f, {10, 20});
    m.AppendStategicPoint(IngameMessageManager::kOrder, 1, 4);
    m.mMarkers.mMarkers.push_back({30.0, {5, 6}, 6});
    CSaveBuffer b;
    Check(m.Save(&b) != 0);
    std::ofstream record(folder + "/record", std::ios::binary);
    record.put('\0');
    record.write(reinterpret_cast<const char*>(b.GetData()), std::streamsize(b.GetSize()));
    std::ofstream(folder + "/types", std::ios::binary)
        << '\1' << "<MAP_EVENTS><EVENT type=\"6\" radius=\"10\" duration=\"5\" USA_sound=\"a;b\"/>"
        << "<EVENT type=\"30\"/><EVENT type=\"5\" radius=\"-1\" duration=\"nan\"/></MAP_EVENTS>";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = [] {
        StartSilentLogger();
        if (const char* folder = std::getenv("FUZZ_WRITE_SEEDS")) WriteSeeds(folder);
        return true;
    }();
    (void)started;
    if (size == 0) return 0;
    const uint8_t* body = data + 1;
    const uint32_t n = uint32_t(size - 1);
    if (data[0] % 2 == 0) {
        CheckRecordRoundTrip<IngameMessageManager>(
            body, n, [](IngameMessageManager&) {},
            [](IngameMessageManager& m) {
                Check(m.OrdersBySortOrder().size() == m.Orders().size());
                Check(m.ActiveReports().size() <= m.Reports().size());
                for (const MapEventMarker& marker : m.mMarkers.mMarkers)
                    Check(marker.type >= 0 && marker.type < MapEventMarkers::kTypes);
            });
        return 0;
    }
    MapEventMarkers first, second;
    const bool read = first.ReadTypes(body, n);
    Check(second.ReadTypes(body, n) == read);
    Check(first.DescribeTypes() == second.DescribeTypes());
    for (const MapEventMarkerType& type : first.mTypes)
        Check(type.radius >= 0.0 && type.duration >= 0.0 && std::isfinite(type.radius) &&
              std::isfinite(type.duration));
    return 0;
}
