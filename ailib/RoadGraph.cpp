#include "ailib/RoadGraph.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "Engine/core/Config.h"
#include "Engine/math/Polygon.h"

void CRoadGraph::Clear() {
    CGraph::Clear();
    mNodes.clear();
}

void CRoadGraph::AddNode(const Point2d& p) {
    mNodes.emplace_back(p, GetRoadNodeCount());
    CGraph::AddNode();
}

void CRoadGraph::RemoveNode(int32_t i) {
    if (!IsRoadNode(i))
        return;
    mNodes.erase(mNodes.begin() + i);
    CGraph::RemoveNode(i);
}

void CRoadGraph::MoveNode(int32_t i, const Point2d& p) {
    if (!IsRoadNode(i))
        return;
    mNodes[size_t(i)].point = p;
    // Lengths changed under the weights: the search's estimate is made again.
    mScaleRevision = ~uint64_t(0);
}

int32_t CRoadGraph::Weight(int32_t a, int32_t b) const {
    // Whole metres, truncated toward zero. A length the search cannot add
    // (a node read from a file far off, or at no place) is no road.
    const double d = Distance(mNodes[size_t(a)].point, mNodes[size_t(b)].point);
    if (!(d < double(kInfinity)))
        return kInfinity;
    return static_cast<int32_t>(d);
}

void CRoadGraph::LinkNodes(int32_t a, int32_t b) {
    if (a == b || !IsRoadNode(a) || !IsRoadNode(b))
        return;
    CGraph::AddLink(a, b, Weight(a, b));
}

void CRoadGraph::AddLink(int32_t a, int32_t b) {
    if (a == b || !IsRoadNode(a) || !IsRoadNode(b))
        return;
    CGraph::SetEdge(a, b, Weight(a, b));
}

void CRoadGraph::GetLinkedPoints(std::vector<Point2d>& out, int32_t i) const {
    if (!IsRoadNode(i))
        return;
    for (const Edge& e : GetEdges(i))
        out.push_back(mNodes[size_t(e.target)].point);
}

double CRoadGraph::EstimateScale() {
    if (mScaleRevision == GetRevision())
        return mScale;
    double scale = 1.0;
    for (int32_t i = 0; i < GetNodeCount(); ++i) {
        for (const Edge& e : GetEdges(i)) {
            if (e.weight >= kInfinity)
                continue;
            const double length = Distance(mNodes[size_t(i)].point, mNodes[size_t(e.target)].point);
            if (length == 0.0)
                continue;  // coincident nodes bound nothing
            // A usable edge at a node of no place (or off any scale) leaves
            // the straight line nothing to promise: no estimate at all.
            scale = std::isfinite(length) ? std::min(scale, double(e.weight) / length) : 0.0;
        }
    }
    // A margin for rounding in the distances; the lengths summed are whole
    // numbers, so an estimate a hair too high could not change the answer
    // anyway, and nodes reached again on a shorter way are searched again.
    mScale = scale * (1.0 - 1e-9);
    mScaleRevision = GetRevision();
    return mScale;
}

bool CRoadGraph::SearchPath(int32_t a, int32_t b) {
    mPath.clear();
    if (!IsRoadNode(a) || !IsRoadNode(b))
        return false;
    const size_t n = mNodes.size();
    if (mStamp.size() != n) {
        mLength.assign(n, 0);
        mFrom.assign(n, -1);
        mStamp.assign(n, 0);
        mSearch = 0;
    }
    if (++mSearch == 0) {  // the stamps wrapped: start them afresh
        std::fill(mStamp.begin(), mStamp.end(), 0u);
        mSearch = 1;
    }
    const double scale = EstimateScale();
    const Point2d goal = mNodes[size_t(b)].point;
    const auto estimate = [&](int32_t i) {
        const double h = scale * Distance(mNodes[size_t(i)].point, goal);
        return h >= 0.0 && h < double(kInfinity) ? h : 0.0;  // no place: no estimate
    };
    // Lowest f first; of equal ones the longest way so far (nearest the
    // goal), then the lowest index, so every search runs one way.
    const auto later = [](const Open& x, const Open& y) {
        if (x.f != y.f)
            return x.f > y.f;
        if (x.g != y.g)
            return x.g < y.g;
        return x.node > y.node;
    };

    mOpen.clear();
    mStamp[size_t(a)] = mSearch;
    mLength[size_t(a)] = 0;
    mFrom[size_t(a)] = -1;
    mOpen.push_back({estimate(a), 0, a});
    bool found = false;
    while (!mOpen.empty()) {
        std::pop_heap(mOpen.begin(), mOpen.end(), later);
        const Open top = mOpen.back();
        mOpen.pop_back();
        if (top.g != mLength[size_t(top.node)])
            continue;  // reached again on a shorter way since
        if (top.node == b) {
            found = true;
            break;
        }
        for (const Edge& e : GetEdges(top.node)) {
            if (e.weight >= kInfinity)
                continue;
            // A sum that reaches kInfinity counts as no road, as in CGraph.
            const int64_t g = top.g + e.weight;
            if (g >= kInfinity)
                continue;
            const size_t t = size_t(e.target);
            if (mStamp[t] == mSearch && mLength[t] <= g)
                continue;
            mStamp[t] = mSearch;
            mLength[t] = g;
            mFrom[t] = top.node;
            mOpen.push_back({double(g) + estimate(e.target), g, e.target});
            std::push_heap(mOpen.begin(), mOpen.end(), later);
        }
    }
    if (!found)
        return false;
    for (int32_t i = b; i >= 0; i = mFrom[size_t(i)])
        mPath.push_back(i);
    std::reverse(mPath.begin(), mPath.end());
    return true;
}

int64_t CRoadGraph::GetPathLength(int32_t a, int32_t b) {
    return SearchPath(a, b) ? mLength[size_t(b)] : -1;
}

void CRoadGraph::GetPath(CPolygon& out, int32_t a, int32_t b) {
    if (!SearchPath(a, b))
        return;
    for (const int32_t n : mPath)
        out.AddPoint(mNodes[size_t(n)].point);
}

int32_t CRoadGraph::FindNearestNode(const Point2d& p) const {
    int32_t best = -1;
    double bestD = std::numeric_limits<double>::max();
    for (int32_t i = 0; i < GetRoadNodeCount(); ++i) {
        const Point2d& q = mNodes[size_t(i)].point;
        const double d = (p.y - q.y) * (p.y - q.y) + (p.x - q.x) * (p.x - q.x);
        // A node at no place is nearest to nothing: kept first, it would
        // win every route.
        if (!std::isfinite(d))
            continue;
        if (best < 0 || d < bestD) {
            best = i;
            bestD = d;
        }
    }
    return best;
}

Point2d CRoadGraph::NearestRoadPoint(const Point2d& p, int32_t i) const {
    Point2d best = mNodes[size_t(i)].point;
    double bestD = std::numeric_limits<double>::max();
    for (const Edge& e : GetEdges(i)) {
        const Segment2d s{mNodes[size_t(i)].point, mNodes[size_t(e.target)].point};
        double t = s.ProjectParam(p);
        t = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
        const Point2d q = s.PointAt(t);
        const Point2d d = q - p;
        if (d.Dot(d) < bestD) {
            bestD = d.Dot(d);
            best = q;
        }
    }
    return best;
}

bool CRoadGraph::FindRoute(CPolygon& route, const Point2d& from, const Point2d& to) {
    // Points left from an earlier plan would end up before the route, and
    // the road's entry and exit would replace the wrong points.
    route.Clear();
    const int32_t a = FindNearestNode(from);
    if (a < 0)
        return false;
    const int32_t b = FindNearestNode(to);
    route.AddPoint(from);
    GetPath(route, a, b);
    route.AddPoint(to);
    // Three points or fewer: both ends share a node, or no road joins them.
    if (route.GetCount() <= 3) {
        route.Clear();
        return false;
    }
    route.SetPoint(1, NearestRoadPoint(from, a));
    route.SetPoint(route.GetCount() - 2, NearestRoadPoint(to, b));
    return true;
}

namespace {

// "%.5f" with a '.' under any locale.
void AppendFixed(std::string& out, double v) {
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 5);
    if (r.ec == std::errc())
        out.append(buf, r.ptr);
    else
        out += "0.00000";
}

}  // namespace

std::string CRoadGraph::RoadsXmlText() const {
    std::string out = "<ROADGRAPH>\n\t<NODES>\n";
    for (const CRoadNode& n : mNodes) {
        out += "\t\t<PNT x=\"";
        AppendFixed(out, n.point.x);
        out += "\" y=\"";
        AppendFixed(out, n.point.y);
        out += "\" />\n";
    }
    out += "\t</NODES>\n\t<VERTICES>\n";
    for (int32_t i = 0; i < GetNodeCount(); ++i) {
        out += "\t\t<VERTEX>\n";
        for (const Edge& e : GetEdges(i))
            out += "\t\t\t\t<LINK node=\"" + std::to_string(e.target) + "\" />\n";
        out += "\t\t</VERTEX>\n";
    }
    out += "\t</VERTICES>\n</ROADGRAPH>";
    return out;
}

bool CRoadGraph::ReadRoadsXml(ConfigNode& root, WString* why) {
    Clear();
    const auto refuse = [this, why](const WString& what) {
        Clear();
        if (why)
            *why = what;
        return false;
    };
    if (!(root.name == String(u"ROADGRAPH")))
        return refuse(u"its root is not ROADGRAPH");
    const String x(u"x"), y(u"y"), node(u"node");
    if (root.select(String(u"ROADGRAPH/NODES"))) {
        const ConfigNodeList& points = root.currentKey().children;
        mNodes.reserve(points.size());
        ReserveNodes(points.size());
        for (const ConfigNode& pnt : points) {
            // Held in single precision, as the file's "%.5f" was meant.
            double px = 0.0, py = 0.0;
            if (pnt.readNumber(x, px) != ConfigNumber::kRead || pnt.readNumber(y, py) != ConfigNumber::kRead ||
                !std::isfinite(float(px)) || !std::isfinite(float(py)))
                return refuse(Format(u"node %d is at no place (x or y is not a number)", GetRoadNodeCount()));
            AddNode({double(float(px)), double(float(py))});
        }
    }
    if (root.select(String(u"ROADGRAPH/VERTICES"))) {
        const ConfigNodeList& vertices = root.currentKey().children;
        for (size_t i = 0; i < vertices.size() && i < mNodes.size(); ++i) {
            ReserveEdges(int32_t(i), vertices[i].children.size());
            for (const ConfigNode& link : vertices[i].children) {
                int32_t target = 0;
                if (link.readNumber(node, target) != ConfigNumber::kRead)
                    return refuse(Format(u"a link of node %d names no node (not a whole number)", int32_t(i)));
                AddLink(int32_t(i), target);  // one to no node of the list is skipped
            }
        }
    }
    return true;
}

bool CRoadGraph::RoadsXmlReadWhole(const uint8_t* data, size_t size, WString& why) {
    // Numbers and presence are the reader's; here, the names it takes.
    using K = ConfigField;
    static constexpr ConfigFieldRule kNode[] = {{u"x", K::kText}, {u"y", K::kText}};
    static constexpr ConfigFieldRule kLink[] = {{u"node", K::kText}};
    ConfigKey key{String(u"ROADGRAPH")};
    key.strict = true;
    if (!key.loadFromBytes(data, size, String(u"roads.xml"))) {
        why = u"is no XML key (" + key.error + u")";
        return false;
    }
    const ConfigNode& root = key.root;
    if (!AttributesRead(root, {}, why)) return false;
    for (const ConfigNode& list : root.children) {
        const bool nodes = list.name == String(u"NODES");
        if (!nodes && !(list.name == String(u"VERTICES"))) {
            why = Format(u"has %s, which is neither NODES nor VERTICES", list.name.c_str());
            return false;
        }
        if (!AttributesRead(list, {}, why)) return false;
        for (const ConfigNode& item : list.children) {
            if (!AttributesRead(item, nodes ? std::span<const ConfigFieldRule>(kNode) : std::span<const ConfigFieldRule>(), why))
                return false;
            if (nodes && !item.children.empty()) {
                why = Format(u"has elements inside node %s", item.name.c_str());
                return false;
            }
            for (const ConfigNode& link : item.children) {
                if (!link.children.empty()) {
                    why = u"has elements inside a link";
                    return false;
                }
                if (!AttributesRead(link, kLink, why)) return false;
            }
        }
    }
    return true;
}

void CRoadGraph::RoadsXmlAsRead(ConfigNode& root) {
    const String nodesName(u"NODES"), verticesName(u"VERTICES");
    const ConfigNode* nodes = nullptr;
    const ConfigNode* vertices = nullptr;
    // A list twice, or another: differences the reader does not allow.
    for (const ConfigNode& list : root.children) {
        const bool isNodes = list.name == nodesName;
        if (!isNodes && !(list.name == verticesName))
            return;
        const ConfigNode*& slot = isNodes ? nodes : vertices;
        if (slot)
            return;
        slot = &list;
    }
    ConfigNodeList lists;
    lists.push_back(nodes ? *nodes : ConfigNode(nodesName));
    lists.push_back(vertices ? *vertices : ConfigNode(verticesName));
    for (ConfigNode& pnt : lists[0].children)
        pnt.name = String(u"PNT");
    for (ConfigNode& vertex : lists[1].children) {
        vertex.name = String(u"VERTEX");
        for (ConfigNode& link : vertex.children)
            link.name = String(u"LINK");
    }
    while (lists[1].children.size() < lists[0].children.size())
        lists[1].children.push_back(ConfigNode(String(u"VERTEX")));
    root.children = std::move(lists);
}

bool CRoadGraph::ReadRoadsXmlBytes(const uint8_t* data, size_t size, WString* why) {
    ConfigKey key{String(u"ROADGRAPH")};
    key.strict = true;
    if (!key.loadFromBytes(data, size, String(u"roads.xml"))) {
        Clear();
        if (why)
            *why = u"is no XML key (" + key.error + u")";
        return false;
    }
    return ReadRoadsXml(key.root, why);
}
