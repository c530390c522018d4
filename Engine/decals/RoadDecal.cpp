#include "Engine/decals/RoadDecal.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Engine/graphics/D3dDevice.h"
#include "Engine/terrain/TerrainMesh.h"

CRoadDecal::CRoadDecal() {
    mEditable = 0;
    mFrozen = 0;
    mTypeId = kObjectRoad;
}

CRoadDecal::~CRoadDecal() { mVertexBuffer.Release(); }

HRESULT CRoadDecal::OnCreate() { return 0; }

HRESULT CRoadDecal::OnDestroy() {
    mVertexBuffer.Release();
    return 0;
}

namespace {

// The ground is drawn as two triangles per cell: a road whose vertices lie
// farther apart than half a cell cuts through its curve where it bends, and
// on a steep mound the ground shows through the middle of the road. Across
// and along, the road's vertices lie at most this far apart.
double RoadSpan() {
    const CTerrainMesh* mesh = CDecal::Ground();
    return mesh ? std::max(0.25, double(mesh->GetCellSize()) * 0.5) : 1.0e9;
}

// Columns of cells across a road (a road up to 32 cells wide follows its
// ground at full detail) and rows between two steps of the walk (steps up
// to 8 half cells long).
constexpr int32_t kMaxColumns = 16;
constexpr int32_t kMaxRowsPerStep = 8;

// A row across the road: its centre, the offset to its left edge (the unit
// tangent times the half width, turned) and the metres walked to it.
struct Row {
    double x, y, ox, oy, run;
};

Row Between(const Row& a, const Row& b, double t) {
    return Row{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.ox + (b.ox - a.ox) * t, a.oy + (b.oy - a.oy) * t,
               a.run + (b.run - a.run) * t};
}

// Where the ground bends between a road's vertices (the creases of its
// cells), a road triangle can pass under it. Each triangle is tested at the
// points of a barycentric lattice of this many parts an edge (2: the
// middles of its edges; its corners lie on the ground), and its corners are
// lifted by the most the ground stands above it there. Lifting only raises
// the triangles around, so no test is undone.
constexpr int32_t kLiftSamples = 2;

void LiftOverTheGround(std::vector<RoadVertex>& grid, size_t rows, int32_t columns) {
    const size_t stride = size_t(columns) + 1;
    std::vector<float> lift(grid.size(), 0.0f);
    const auto excess = [&](size_t a, size_t b, size_t c) {
        const RoadVertex &p = grid[a], &q = grid[b], &r = grid[c];
        float most = 0.0f;
        for (int32_t i = 0; i <= kLiftSamples; ++i)
            for (int32_t j = 0; i + j <= kLiftSamples; ++j) {
                const int32_t k = kLiftSamples - i - j;
                if (i == kLiftSamples || j == kLiftSamples || k == kLiftSamples)
                    continue;
                const float bp = float(i) / kLiftSamples, bq = float(j) / kLiftSamples, br = float(k) / kLiftSamples;
                const float x = p.x * bp + q.x * bq + r.x * br, y = p.y * bp + q.y * bq + r.y * br;
                const float z = p.z * bp + q.z * bq + r.z * br;
                most = std::max(most, CDecal::DrawnGroundHeight(x, y) - z);
            }
        for (size_t v : {a, b, c})
            lift[v] = std::max(lift[v], most);
    };
    // The strip's two triangles of each cell: (i, j) (i, j+1) (i+1, j) and
    // (i, j+1) (i+1, j) (i+1, j+1).
    for (size_t i = 0; i + 1 < rows; ++i)
        for (size_t j = 0; j < size_t(columns); ++j) {
            const size_t a = i * stride + j, b = a + 1, c = a + stride, d = c + 1;
            excess(a, b, c);
            excess(b, c, d);
        }
    for (size_t v = 0; v < grid.size(); ++v)
        grid[v].z += lift[v];
}

}  // namespace

void CRoadDecal::Build(int32_t fill) {
    if (!CanBuildStrip()) {
        mVertexBuffer.Release();
        mVertexCount = 0;
        return;
    }
    if (fill == 0) {
        mTotalLength = 1.0f;
        const StripWalk walk = WalkStrip(2, false, [](double, double, double, double, double) {});
        if (walk.natural)
            mTotalLength = float(walk.run);
        mVertexCount = walk.counter;
        if (mVertexCount > 0)
            Build(1);
        return;
    }

    mBox.Clear();
    mVertexBuffer.Release();
    if (mVertexCount == 0)
        return;
    // The walk's steps, then rows between them and columns across them as
    // the ground's cells ask.
    std::vector<Row> steps;
    steps.reserve(size_t(mVertexCount / 2) + 1);
    const StripWalk walk = WalkStrip(2, true, [&](double x, double y, double ox, double oy, double run) {
        steps.push_back(Row{x, y, oy, -ox, run});
    });
    mVertexCount = walk.counter;
    if (steps.size() < 2)
        return;
    const double span = RoadSpan();
    double widest = 0.0;
    for (const Row& r : steps)
        widest = std::max(widest, std::hypot(r.ox, r.oy));
    const int32_t columns = std::clamp(int32_t(std::ceil(2.0 * widest / span)), 1, kMaxColumns);
    std::vector<Row> rows{steps.front()};
    for (size_t i = 1; i < steps.size(); ++i) {
        const Row &a = steps[i - 1], &b = steps[i];
        const int32_t n = std::clamp(int32_t(std::ceil(std::hypot(b.x - a.x, b.y - a.y) / span)), 1, kMaxRowsPerStep);
        for (int32_t k = 1; k <= n; ++k)
            rows.push_back(k == n ? b : Between(a, b, double(k) / double(n)));
    }

    // The grid of vertices, row by row, u 0 at the left edge to 1 at the
    // right; v the share of the road's length.
    const float total = mTotalLength;
    std::vector<RoadVertex> grid;
    grid.reserve(rows.size() * size_t(columns + 1));
    bool first = true;
    for (const Row& r : rows) {
        // A road of no length keeps v at 0 rather than dividing by it.
        const float v = total > 0.0f ? float(r.run / double(total)) : 0.0f;
        for (int32_t j = 0; j <= columns; ++j) {
            const double across = 1.0 - 2.0 * double(j) / double(columns);
            RoadVertex vertex;
            vertex.x = float(r.x + r.ox * across);
            vertex.y = float(r.y + r.oy * across);
            vertex.z = DrawnGroundHeight(vertex.x, vertex.y);
            const Vector3 n = GroundNormal(vertex.x, vertex.y);
            vertex.nx = n.x;
            vertex.ny = n.y;
            vertex.nz = n.z;
            vertex.u = float(j) / float(columns);
            vertex.v = v;
            grid.push_back(vertex);
        }
    }
    LiftOverTheGround(grid, rows.size(), columns);
    for (const RoadVertex& vertex : grid)
        GrowBounds(vertex.x, vertex.y, vertex.z, first);

    // One triangle strip: a column of cells after another, joined by two
    // repeated vertices (triangles of no area).
    const int32_t count = columns * 2 * int32_t(rows.size()) + 2 * (columns - 1);
    CD3dDevice* wrapper = GetDeviceWrapper();
    if (FAILED(mVertexBuffer.CreateRoadVertices(wrapper ? wrapper->GetDevice() : nullptr, count)) ||
        FAILED(mVertexBuffer.Lock())) {
        mVertexBuffer.Release();
        return;
    }
    const auto at = [&](size_t row, int32_t column) { return grid[row * size_t(columns + 1) + size_t(column)]; };
    for (int32_t j = 0; j < columns; ++j) {
        if (j > 0)
            mVertexBuffer.Append(at(0, j));
        for (size_t i = 0; i < rows.size(); ++i) {
            mVertexBuffer.Append(at(i, j));
            mVertexBuffer.Append(at(i, j + 1));
        }
        if (j + 1 < columns)
            mVertexBuffer.Append(at(rows.size() - 1, j + 1));
    }
    mVertexBuffer.Unlock();
    mPosition = mBox.GetCenter();
}

CDecal* CRoadDecal::CutAtSelectedPoint() {
    const int32_t s = mSelectedPoint;
    const int32_t n = int32_t(mPoints.size());
    if (s < 2 || s > n - 3)
        return nullptr;
    const DecalPoint& a = mPoints[size_t(s)];
    const DecalPoint& b = mPoints[size_t(s) + 1];
    const float x = float((a.x + b.x) * 0.5), y = float((a.y + b.y) * 0.5);
    const float z = (GroundHeight(float(a.x), float(a.y)) + GroundHeight(float(b.x), float(b.y))) * 0.5f;
    const Vector3 at(x, y, z);
    auto* road = new CRoadDecal();
    road->Create(CD3dDevice::Instance(), String(u"Road"), at, Quaternion(0, 0, 0, 0));
    road->SetBox(Box3(at - Vector3(0.001f, 0.001f, 0.001f), at + Vector3(0.001f, 0.001f, 0.001f)));
    road->SetTexture(mTexture, mTextureName);
    road->SetOpacityTexture(mOpacity, mOpacityName);
    road->SetStep(mStep);
    road->SetStretch(mStretch);
    road->SetUScale(mUScale);
    road->SetVScale(mVScale);
    road->Points().assign(mPoints.begin() + (s - 1), mPoints.end());
    mPoints.erase(mPoints.begin() + (s + 1), mPoints.end());
    return road;
}

void CRoadDecal::WriteXml(std::string& out) const { WriteXmlElement(out, "ROAD"); }

int32_t CRoadDecal::SaveBinary(AFile& file) { return SaveRecord(file, true, true); }

HRESULT CRoadDecal::LoadBinary(CD3dDevice* device, AFile& file) {
    const HRESULT hr = LoadRecord(device, file, true, true);
    if (FAILED(hr))
        return hr;
    mUScale = 0.1;
    return FinishLoad();
}
