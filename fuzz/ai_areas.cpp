// Any bytes as one of the AI world's area files, chosen by the first byte
// modulo 2: 0 - areas.xml (either key form), 1 - the binary areas file as
// the AI world reads it. A refused file leaves the three lists empty and
// their trees bare; a read keeps only finite points, filed in the world's
// own trees (areas.xml: more than 2 points each). What areas.xml reads
// writes a text that reads back to the same text.
//
// Set FUZZ_WRITE_SEEDS=<folder> to write seeds there.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "Engine/ai/UnitSet.h"
#include "Engine/core/Assert.h"
#include "Engine/core/Config.h"
#include "fuzz/FuzzSupport.h"

namespace {

const char* kXml =
    "<AREAS>\n<BOUNDING_VEHICLE_POLYGONS>\n<POLY><PNT x=\"1\" y=\"1\"/><PNT x=\"9\" y=\"1\"/><PNT x=\"5\" y=\"7\"/>"
    "</POLY>\n<POLY><PNT x=\"1\" y=\"1\"/><PNT x=\"2\" y=\"2\"/></POLY>\n</BOUNDING_VEHICLE_POLYGONS>\n"
    "<BOUNDING_SOLDIER_POLYGONS><Z><A x=\"10\" y=\"10\"/><B x=\"nan\" y=\"1\"/><C x=\"20\" y=\"10\"/>"
    "<D x=\"1e39\" y=\"20\"/><E x=\"15\" y=\"30\"/></Z></BOUNDING_SOLDIER_POLYGONS>\n"
    "<OPAQUE_POLYGONS/><HIDING_POLYGONS/><TANK_MINEFIELDS><MINEFIELD shell=\"m\" num=\"3\" side=\"axis\">"
    "<PNT x=\"0\" y=\"0\"/></MINEFIELD></TANK_MINEFIELDS>\n</AREAS>";

std::string U32(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
std::string F64(double d) { return std::string(reinterpret_cast<const char*>(&d), 8); }

void WriteSeed(const std::string& path, uint8_t mode, const std::string& body) {
    std::ofstream out(path, std::ios::binary);
    out.put(char(mode));
    out << body;
}

void WriteSeeds(const std::string& folder) {
    WriteSeed(folder + "/areas_text", 0, kXml);
    ConfigKey key{String(u"AREAS")};
    std::vector<uint8_t> binary;
    if (key.loadFromBytes(reinterpret_cast<const uint8_t*>(kXml), std::strlen(kXml), String()) &&
        key.writeBinary(binary))
        WriteSeed(folder + "/areas_binary_key", 0, std::string(binary.begin(), binary.end()));
    const std::string square = U32(4) + F64(0) + F64(0) + F64(8) + F64(0) + F64(8) + F64(8) + F64(0) + F64(8);
    WriteSeed(folder + "/areas_file", 1,
              U32(1) + U32(1) + U32(1) + U32(2) + square + U32(1) + F64(3) + F64(4) + square + "mine records");
}

void CheckLists(CUnitSet& world, bool read, size_t minPoints) {
    const std::vector<std::unique_ptr<CAreaPolygon>>* lists[] = {&world.mVehicleAreas, &world.mSoldierAreas,
                                                                 &world.mOpaqueAreas};
    CQuadTree* trees[] = {&world.mVehicleAreaTree, &world.mSoldierAreaTree, &world.mOpaqueAreaTree};
    for (int k = 0; k < 3; ++k) {
        if (!read) Check(lists[k]->empty());
        Check(size_t(trees[k]->GetItemCount()) == lists[k]->size());
        for (const auto& area : *lists[k]) {
            Check(area->GetTree() == trees[k]);
            Check(size_t(area->GetCount()) >= minPoints);
            for (const Point2d& p : area->GetPoints()) Check(std::isfinite(p.x) && std::isfinite(p.y));
        }
    }
}

std::string XmlOf(CUnitSet& world) {
    std::vector<const CPolygon*> lists[4];
    for (const auto& a : world.mVehicleAreas) lists[0].push_back(a.get());
    for (const auto& a : world.mSoldierAreas) lists[1].push_back(a.get());
    for (const auto& a : world.mOpaqueAreas) lists[2].push_back(a.get());
    return CUnitSet::areasXmlText(lists, {});
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartSilentLogger();
    gAssertEnabled.store(0);  // every refused file reports; the reports would flood the run
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CUnitSet* world = [] {
        if (const char* folder = std::getenv("FUZZ_WRITE_SEEDS")) WriteSeeds(folder);
        auto* w = new CUnitSet();
        Check(w->buildTrees(Box3(Vector3(-8192, -8192, -1000), Vector3(8192, 8192, 1000))));
        return w;
    }();
    if (size < 1 || size > (1u << 16)) return 0;
    const uint8_t* body = data + 1;
    const size_t n = size - 1;
    if (data[0] % 2 == 0) {
        const bool read = world->readAreasXml(body, n);
        CheckLists(*world, read, 3);
        if (!read) return 0;
        const std::string first = XmlOf(*world);
        Check(world->readAreasXml(reinterpret_cast<const uint8_t*>(first.data()), first.size()));
        Check(XmlOf(*world) == first);
    } else {
        CheckLists(*world, world->readAreasBinary(body, n), 0);
    }
    return 0;
}
