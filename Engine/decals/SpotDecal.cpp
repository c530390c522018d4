/*
 * Lays a textured rectangle over the ground as an indexed grid of vertices. Three points shape it:
 * point 0 is the centre, points 1 and 2 are the ends of its two half axes. Build turns them into
 * vertex and index buffers, HitTest into a rectangle to test against, and MoveSelectedPoint keeps
 * the axes at right angles while one point is dragged. Moving a point changes only the points, so
 * the buffers follow at the next Build.
 */
#include "Engine/decals/SpotDecal.h"

#include <algorithm>
#include <cmath>

#include "Engine/core/Logger.h"
#include "Engine/graphics/D3dDevice.h"
#include "Engine/math/Ground2d.h"

namespace {

// Cells along a half axis of length len: max(1, trunc(len / step + 1)),
// with what no division can give (NaN, below 1) taken as 1 and the rest
// held below the grid budget, which the caller then meets.
int64_t Cells(double len, double step) {
    // A length of 5 with a step of 2 gives 3.5, so 3 cells. A step of 0 gives infinity, which ends
    // at the cap below, or NaN when the length is 0 too.
    const double q = len / step + 1.0;
    if (!(q >= 1.0))
        return 1;
    return q > 1.0e9 ? int64_t(1000000000) : std::max<int64_t>(1, int64_t(q));
}

// Both counts can be 1e9 here; their product, about 1e18, still fits in 64 bits.
bool Fits(int64_t nu, int64_t nv) { return (nu + 1) * (nv + 1) <= CSpotDecal::kMaxGridVertices; }

}  // namespace

CSpotDecal::CSpotDecal() {
    mEditable = 0;
    mFrozen = 0;
    mStep = 1.0;
    mStretch = 1.0;
    mTypeId = kObjectSpot;
}

CSpotDecal::~CSpotDecal() {
    mTexture = nullptr;
    mIndexBuffer.Release();
}

HRESULT CSpotDecal::OnDestroy() {
    mIndexBuffer.Release();
    mVertexBuffer.Release();
    return 0;
}

// Needs no measuring pass, since the grid's size follows from the points and the step; the
// argument is therefore ignored.
void CSpotDecal::Build(int32_t) {
    if (mPoints.size() < 3) {
        mIndexBuffer.Release();
        mVertexBuffer.Release();
        mColumns = mRows = 0;
        return;
    }
    // Half axes in float32, as the grid is laid out.
    const float cx = float(mPoints[0].x), cy = float(mPoints[0].y);
    const float ax = float(mPoints[1].x) - cx, ay = float(mPoints[1].y) - cy;
    const float bx = float(mPoints[2].x) - cx, by = float(mPoints[2].y) - cy;
    const float la = std::sqrt(ax * ax + ay * ay), lb = std::sqrt(bx * bx + by * by);
    bool sane = true;
    // The lengths are tested as well as the axes, because squaring a large finite float can
    // overflow to infinity.
    for (double v : {double(cx), double(cy), double(ax), double(ay), double(bx), double(by), double(la),
                     double(lb), mStretch, mStep})
        sane = sane && std::isfinite(v) && std::fabs(v) <= kMaxValue;
    if (!sane) {
        LogRefusedBuild(u"a spot point or setting is not a usable number");
        mIndexBuffer.Release();
        mVertexBuffer.Release();
        mColumns = mRows = 0;
        return;
    }

    int64_t nu = Cells(la, mStep), nv = Cells(lb, mStep);
    if (!Fits(nu, nv)) {
        // The finest step that keeps the grid within its budget.
        double step = std::max({mStep, double(la) / kMaxGridVertices, double(lb) / kMaxGridVertices, 1.0e-6});
        while (!Fits(nu, nv)) {
            step *= 1.1;
            nu = Cells(la, step);
            nv = Cells(lb, step);
        }
        if (!mRefusalLogged) {
            mRefusalLogged = true;
            CLogger::Instance().Writef(kLogMain, u"Decal: a spot's step of %f m is too fine for its size; "
                                       u"it is built with %f m\n", mStep, step);
        }
    }
    mColumns = int32_t(nu);
    mRows = int32_t(nv);

    mBox.Clear();
    mVertexBuffer.Release();
    mIndexBuffer.Release();
    CD3dDevice* wrapper = GetDeviceWrapper();
    GfxDevice* device = wrapper ? wrapper->GetDevice() : nullptr;
    const int32_t vertices = (mColumns + 1) * (mRows + 1);
    if (FAILED(mVertexBuffer.CreateRoadVertices(device, vertices + 2)) || FAILED(mVertexBuffer.Lock())) {
        mVertexBuffer.Release();
        return;
    }
    if (FAILED(mIndexBuffer.CreateIndices(device, vertices * 6 + 2))) {
        mVertexBuffer.Release();
        mIndexBuffer.Release();
        return;
    }
    // The counts come from the half axes but are spread over the full sides. A half axis of 5 m
    // with 3 cells gives cells of 10 / 3 m, and fi runs from -1.5 to 1.5, which reaches exactly
    // from one edge to the other.
    const float ux = 2.0f * ax / float(nu), uy = 2.0f * ay / float(nu);
    const float vx = 2.0f * bx / float(nv), vy = 2.0f * by / float(nv);
    const float halfU = float(nu) * 0.5f, halfV = float(nv) * 0.5f;
    const float stretch = float(mStretch);
    bool first = true;
    // Vertex (i, j) lands at index i * (mRows + 1) + j; the index strip made below has to number
    // the grid the same way.
    for (int32_t i = 0; i <= mColumns; ++i)
        for (int32_t j = 0; j <= mRows; ++j) {
            const float fi = float(i) - halfU, fj = float(j) - halfV;
            RoadVertex r;
            r.x = cx + ux * fi + vx * fj;
            r.y = cy + uy * fi + vy * fj;
            r.z = GroundHeight(r.x, r.y);
            const Vector3 n = GroundNormal(r.x, r.y);
            r.nx = n.x;
            r.ny = n.y;
            r.nz = n.z;
            // Stretch scales the texture coordinates about the middle of the spot: 1 spans 0 to 1,
            // 2 spans -0.5 to 1.5. U is then mirrored.
            const float u = (float(i) / float(nu) - 0.5f) * stretch + 0.5f;
            const float v = (float(j) / float(nv) - 0.5f) * stretch + 0.5f;
            r.u = 1.0f - u;
            r.v = v;
            mVertexBuffer.Append(r);
            GrowBounds(r.x, r.y, r.z, first);
        }
    mVertexBuffer.Unlock();
    // Without indices the finished vertices are given up too, so the two buffers stand or fall
    // together.
    if (FAILED(mIndexBuffer.Lock())) {
        mVertexBuffer.Release();
        mIndexBuffer.Release();
        return;
    }
    mIndexBuffer.AppendGridStripIndices(mColumns, mRows);
    mIndexBuffer.Unlock();
    mPosition = mBox.GetCenter();
}

// With fewer than three points there are no axes to keep, and a selected point simply moves. The
// result is false on every path.
bool CSpotDecal::MoveSelectedPoint(float x, float y, float) {
    if (!HasSelectedPoint() || mPoints.size() < 3) {
        if (HasSelectedPoint()) {
            mPoints[size_t(mSelectedPoint)].x = x;
            mPoints[size_t(mSelectedPoint)].y = y;
        }
        return false;
    }
    DecalPoint& p0 = mPoints[0];
    DecalPoint& p1 = mPoints[1];
    DecalPoint& p2 = mPoints[2];
    // The unit direction from the centre to the cursor; none when the
    // cursor sits on the centre, and the axis then keeps its direction.
    auto toward = [&](double& ux, double& uy) {
        const double dx = x - p0.x, dy = y - p0.y, l = std::sqrt(dx * dx + dy * dy);
        if (!(l > 0.0))
            return false;
        ux = dx / l;
        uy = dy / l;
        return true;
    };
    double ux = 0.0, uy = 0.0;
    switch (mSelectedPoint) {
    case 0:
        // The axis ends shift by the centre's move, measured from its old place, so this must come
        // before the centre is overwritten at the end.
        p1.x += x - p0.x;
        p1.y += y - p0.y;
        p2.x += x - p0.x;
        p2.y += y - p0.y;
        break;
    case 1:
        if (toward(ux, uy)) {
            const double r = std::sqrt((p2.x - p0.x) * (p2.x - p0.x) + (p2.y - p0.y) * (p2.y - p0.y));
            // The other axis keeps its length r and is turned square to the dragged one. With the
            // centre at (0, 0), the cursor at (3, 4) and r 2, point 2 goes to (1.6, -1.2).
            p2.x = p0.x + r * uy;
            p2.y = p0.y - r * ux;
        }
        break;
    case 2:
        if (toward(ux, uy)) {
            const double r = std::sqrt((p1.x - p0.x) * (p1.x - p0.x) + (p1.y - p0.y) * (p1.y - p0.y));
            // The quarter turn goes the opposite way from case 1, so the axes keep the same
            // handedness whichever end is dragged.
            p1.x = p0.x - r * uy;
            p1.y = p0.y + r * ux;
        }
        break;
    default: break;
    }
    DecalPoint& s = mPoints[size_t(mSelectedPoint)];
    s.x = x;
    s.y = y;
    return false;
}

bool CSpotDecal::HitTest(double x, double y, double*) {
    if (mPoints.size() < 3)
        return false;
    const DecalPoint& p0 = mPoints[0];
    const double ax = mPoints[1].x - p0.x, ay = mPoints[1].y - p0.y;
    const double bx = mPoints[2].x - p0.x, by = mPoints[2].y - p0.y;
    OrientedRect rect;
    // Half axes of 3 and 2 make a rectangle of 6 by 4. Only the first axis gives the heading; the
    // second counts by its length alone.
    rect.Set(Point2d{p0.x, p0.y}, float(std::atan2(ay, ax)), 2.0 * std::sqrt(ax * ax + ay * ay),
             2.0 * std::sqrt(bx * bx + by * by));
    return rect.Contains(Point2d{x, y});
}

void CSpotDecal::WriteXml(std::string& out) const { WriteXmlElement(out, "SPOT"); }

// LoadBinary passes the same two flags, so a record is read in the form it was written.
int32_t CSpotDecal::SaveBinary(AFile& file) { return SaveRecord(file, true, false); }

HRESULT CSpotDecal::LoadBinary(CD3dDevice* device, AFile& file) {
    const HRESULT hr = LoadRecord(device, file, true, false);
    return FAILED(hr) ? hr : FinishLoad();
}

CTempSpotDecal::CTempSpotDecal() { mTypeId = kObjectTempSpot; }
