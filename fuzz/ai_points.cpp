// Any bytes as one of the AI world's point inputs, chosen by the first byte
// modulo 5: 0 - the strategic points file, 1 - the bonus points file (both
// read by the AI world, either key form), 2 - a strategic point record,
// 3 - a bonus point record, 4 - a player's point set record (resolved in a
// list of three points). A file read leaves only points with at least three
// corners, indexed by their place, at finite places with stocks of 0 or
// more (a file with a number that is none, or a negative stock, is refused
// whole); a record that loads saves, and that save loads again to its last
// byte and saves to the same bytes.
//
// Set FUZZ_WRITE_SEEDS=<folder> to write seeds there: both files in both
// key forms and one record of each kind.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "ailib/StrategicPoint.h"
#include "Engine/ai/UnitSet.h"
#include "Engine/core/Config.h"
#include "fuzz/RecordRoundTrip.h"

namespace {

StrategicPointList& ThreePoints() {
    static StrategicPointList list = [] {
        StrategicPointList points;
        for (int i = 0; i < 3; ++i) {
            points.push_back(std::make_unique<CStrategicPoint>(u"p", Point2d{}, CPolygon(), u"", u"", 0, 0, 0, 0));
            points.back()->mIndex = i;
        }
        return points;
    }();
    return list;
}

template <class T>
void RoundTrip(const uint8_t* data, uint32_t n) {
    CheckRecordRoundTrip<T>(
        data, n,
        [](T& object) {
            if constexpr (std::is_same_v<T, CStrategicPointSet>) object.SetSource(&ThreePoints());
        },
        [](T&) {});
}

void ReadFile(CUnitSet& world, bool strategic, const uint8_t* data, size_t n) {
    if (strategic) {
        if (!world.readStrategicPoints(data, n)) Check(world.mStrategicPoints.empty());
        for (size_t i = 0; i < world.mStrategicPoints.size(); ++i) {
            const CStrategicPoint& point = *world.mStrategicPoints[i];
            Check(point.mIndex == int32_t(i));
            Check(point.mOutline.GetCount() >= 3);
            Check(std::isfinite(point.mPosition.x) && std::isfinite(point.mPosition.y));
            Check(point.mFood >= 0.0 && point.mAmmo >= 0.0 && point.mFuel >= 0.0);
            for (const Point2d& corner : point.mOutline.GetPoints())
                Check(std::isfinite(corner.x) && std::isfinite(corner.y));
        }
    } else {
        if (!world.readBonusPoints(data, n)) Check(world.mBonusPoints.empty());
        for (size_t i = 0; i < world.mBonusPoints.size(); ++i) {
            const CBonusPoint& point = *world.mBonusPoints[i];
            Check(point.mIndex == int32_t(i));
            Check(std::isfinite(point.mPosition.x) && std::isfinite(point.mPosition.y));
        }
    }
}

void WriteSeed(const std::string& path, uint8_t mode, const Bytes& body) {
    std::ofstream out(path, std::ios::binary);
    out.put(char(mode));
    out.write(reinterpret_cast<const char*>(body.data()), std::streamsize(body.size()));
}

void WriteFileSeeds(const std::string& folder, const std::string& name, uint8_t mode, const std::string& root,
                    const std::string& text) {
    WriteSeed(folder + "/" + name + "_text", mode, Bytes(text.begin(), text.end()));
    ConfigKey key{String(std::u16string(root.begin(), root.end()).c_str())};
    std::vector<uint8_t> binary;
    if (key.loadFromBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size(), String()) &&
        key.writeBinary(binary))
        WriteSeed(folder + "/" + name + "_binary", mode, binary);
}

void WriteSeeds(const std::string& folder) {
    WriteFileSeeds(folder, "strategic", 0, "STRATEGIC_POINTS",
                   "<STRATEGIC_POINTS>\n\t<POINT  Name=\"Mill\"\n\t\tObjectID=\"o\" ScreenShot=\"s\"\n"
                   "\t\tx=\"5.00\" y=\"6.00\"\n\t\tVisible=\"1\" \n\t\tFood=\"1000.75\" Ammo=\"0\" Fuel=\"1e30\">\n"
                   "\t\t\t<PNT x=\"0.000000\" y=\"0.000000\"/>\n\t\t\t<PNT x=\"10.000000\" y=\"0.000000\"/>\n"
                   "\t\t\t<PNT x=\"0.000000\" y=\"10.000000\"/>\n\t</POINT>\n"
                   "\t<POINT Name=\"Two\"><PNT x=\"1\" y=\"1\"/><PNT x=\"2\" y=\"2\"/></POINT>\n"
                   "</STRATEGIC_POINTS>\n");
    WriteFileSeeds(folder, "strategic_refused", 0, "STRATEGIC_POINTS",
                   "<STRATEGIC_POINTS>\n\t<POINT x=\"nan\" y=\"12abc\" Food=\"-5\" Ammo=\"inf\" Visible=\"1x\">"
                   "<PNT x=\"300,5\" y=\"1\"/><PNT/><PNT/></POINT>\n</STRATEGIC_POINTS>\n");
    WriteFileSeeds(folder, "bonus", 1, "BONUS_POINTS",
                   "<BONUS_POINTS>\n<B Name=\"Well\" ObjectID=\"o\" ScreenShot=\"s\" Visible=\"1\" "
                   "BonusTextID=\"T\" x=\"1\" y=\"2\"/>\n</BONUS_POINTS>\n");
    CPolygon outline;
    for (Point2d p : {Point2d{0, 0}, Point2d{4, 0}, Point2d{0, 4}}) outline.AddPoint(p);
    CStrategicPoint point(u"Mill", {1, 2}, outline, u"o", u"s", 1, 10, 20, 30);
    point.mDisplayName = u"The mill";
    WriteSeed(folder + "/point_record", 2, SavedBytes(point));
    CBonusPoint bonus(u"Well", u"o", u"s", {3, 4}, 1, u"T");
    WriteSeed(folder + "/bonus_record", 3, SavedBytes(bonus));
    CStrategicPointSet set(&ThreePoints());
    set.Add(ThreePoints()[2].get());
    set.Add(ThreePoints()[0].get());
    WriteSeed(folder + "/set_record", 4, SavedBytes(set));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartSilentLogger();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CUnitSet* world = [] {
        if (const char* folder = std::getenv("FUZZ_WRITE_SEEDS")) WriteSeeds(folder);
        return new CUnitSet();
    }();
    if (size < 1 || size > (1u << 16)) return 0;
    const uint8_t* body = data + 1;
    const uint32_t n = uint32_t(size - 1);
    switch (data[0] % 5) {
    case 0: ReadFile(*world, true, body, n); break;
    case 1: ReadFile(*world, false, body, n); break;
    case 2: RoundTrip<CStrategicPoint>(body, n); break;
    case 3: RoundTrip<CBonusPoint>(body, n); break;
    default: RoundTrip<CStrategicPointSet>(body, n); break;
    }
    return 0;
}
