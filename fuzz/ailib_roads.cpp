// Any bytes as roads.xml (text or the binary key form), then road routes
// between points the input's last bytes choose: nothing crashes, the graph
// and its node list stay in step, every edge leads to a node, the road
// search finds the lengths the graph's plain search finds, and a route found
// starts and ends at the asked points.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ailib/RoadGraph.h"
#include "Engine/core/Assert.h"
#include "Engine/core/Config.h"
#include "Engine/math/Polygon.h"
#include "fuzz/FuzzSupport.h"

namespace {

constexpr size_t kPointBytes = 16;  // four int32: two points, decimetres

Point2d PointAt(const uint8_t* p) {
    int32_t x, y;
    std::memcpy(&x, p, 4);
    std::memcpy(&y, p + 4, 4);
    return {double(x) / 10.0, double(y) / 10.0};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartSilentLogger();
    gAssertEnabled.store(0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    const size_t fileSize = size >= kPointBytes ? size - kPointBytes : size;
    static CRoadGraph graph;
    ConfigKey key{String(u"ROADGRAPH")};
    graph.Clear();
    if (key.loadFromBytes(data, fileSize, String(u"roads.xml"))) graph.ReadRoadsXml(key.root);
    Check(graph.GetNodeCount() == graph.GetRoadNodeCount());
    for (int32_t i = 0; i < graph.GetNodeCount(); ++i)
        for (const CGraph::Edge& e : graph.GetEdges(i))
            Check(e.target >= 0 && e.target < graph.GetNodeCount() && e.target != i && e.weight >= 0);
    // What was read writes and reads back the same.
    const std::string text = graph.RoadsXmlText();
    CRoadGraph again;
    ConfigKey back{String(u"ROADGRAPH")};
    Check(back.loadFromBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size(), String(u"roads.xml")));
    again.ReadRoadsXml(back.root);
    Check(again.GetRoadNodeCount() == graph.GetRoadNodeCount());
    if (size < kPointBytes) return 0;
    const Point2d from = PointAt(data + fileSize), to = PointAt(data + fileSize + 8);
    // The road search's length against the graph's plain search (quadratic:
    // small nets only).
    if (graph.GetNodeCount() <= 400) {
        const int32_t a = graph.FindNearestNode(from), b = graph.FindNearestNode(to);
        CGraph plain = graph;
        std::vector<int32_t> nodes;
        const bool reached = a >= 0 && plain.FindPath(nodes, a, b);
        const int64_t length = graph.GetPathLength(a, b);
        Check(reached ? length == plain.GetDistance(b) : length == -1);
    }
    for (const auto& [a, b] : {std::pair{from, to}, std::pair{to, from}}) {
        CPolygon route;
        if (graph.FindRoute(route, a, b)) {
            Check(route.GetCount() >= 4);
            Check(route.GetPoint(0) == a && route.GetPoint(route.GetCount() - 1) == b);
        } else {
            Check(route.GetCount() == 0);
        }
    }
    return 0;
}
