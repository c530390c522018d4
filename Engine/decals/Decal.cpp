/*
 * Keeps a decal's control points and turns them into a spline that can be sampled, edited,
 * hit-tested and saved. Points are the shared state: EvalSpline reads them afresh on each call, so
 * nothing cached goes stale when one moves, but built geometry does. PickPoint chooses the
 * selected index that the move, width and delete calls then work on, and HitTest yields a
 * parameter that InsertPointAt accepts. SaveRecord and LoadRecord mirror each other field by
 * field, and FinishLoad then builds the loaded decal and registers it. Ground and texture lookups
 * go through managers that may be absent, and each lookup has a fallback for that.
 */
#include "Engine/decals/Decal.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>

#include "Engine/core/ByteOrder.h"
#include "Engine/core/Logger.h"
#include "Engine/core/Xml.h"
#include "Engine/graphics/D3dDevice.h"
#include "Engine/graphics/ResourceManager.h"
#include "Engine/graphics/Texture.h"
#include "Engine/math/Ground2d.h"
#include "Engine/scene/WorldServices.h"
#include "Engine/terrain/TerrainManager.h"
#include "Engine/decals/DecalMan.h"

namespace {

bool Sane(double v) { return std::isfinite(v) && std::fabs(v) <= CDecal::kMaxValue; }

// printf's "%*.*f" in the C locale whatever the process locale.
void AppendFixed(std::string& out, double value, int precision, size_t width) {
    // The longest finite double has 309 digits before the point; with a sign, the point and the 3
    // or 6 decimals used here it still fits. If the conversion fails, only the padding is written.
    char text[400];
    const auto r = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, precision);
    const size_t n = r.ec == std::errc() ? size_t(r.ptr - text) : 0;
    // Width is a minimum and never cuts: 12.5 with precision 3 and width 10 becomes four spaces
    // and "12.500", while a longer number is written whole.
    if (n < width)
        out.append(width - n, ' ');
    out.append(text, n);
}

// A name as an attribute value: entities for what would end or break it,
// UTF-8 for everything else, so any name reads back as it was.
void AppendName(std::string& out, const String& name) {
    WString escaped;
    XmlDocument::appendEscaped(escaped, name.str(), XmlDocument::Escape::Attribute);
    out += WideToUtf8(escaped);
}

// The bit pattern is stored, not a rounded text, so a value read back by GetF64 is exactly the one
// saved, whatever the byte order of the machine.
void PutF64(uint8_t* p, double v) { StoreLE64(p, std::bit_cast<uint64_t>(v)); }
double GetF64(const uint8_t* p) { return std::bit_cast<double>(LoadLE64(p)); }

}  // namespace

CDecal::CDecal() {
    mEditable = 0;
    mFrozen = 0;
}

// Textures are the resource manager's; the points and names go with the object.
CDecal::~CDecal() = default;

CD3dDevice* CDecal::GetDeviceWrapper() const { return mpDevice ? mpDevice : CD3dDevice::Instance(); }

CTexture* CDecal::LookUpTexture(const String& name, HRESULT* hr) {
    CResourceManager* resources = CResourceManager::Instance();
    CResource* r = nullptr;
    const HRESULT result = resources ? resources->GetResource(rtTexture, name, &r) : E_FAIL;
    if (hr)
        *hr = result;
    // The type is checked before the cast. A resource of another type gives null even though hr
    // may report success, so callers must test the pointer and not hr alone.
    return r && r->GetType() == rtTexture ? static_cast<CTexture*>(r) : nullptr;
}

const CTerrainMesh* CDecal::Ground() {
    CTerrainManager* terrain = CTerrainManager::Instance();
    return terrain && terrain->IsLoaded() ? terrain->GetMesh() : nullptr;
}

float CDecal::GroundHeight(float x, float y) {
    const CTerrainMesh* mesh = Ground();
    return mesh ? mesh->GetHeight(x, y) : 0.0f;
}

float CDecal::DrawnGroundHeight(float x, float y) {
    const CTerrainMesh* mesh = Ground();
    if (!mesh)
        return 0.0f;
    const float cell = mesh->GetCellSize();
    const float u = x / cell, v = y / cell;
    const int32_t n = mesh->GetSize();
    // Off the grid (or no number) the bilinear height's own rules hold.
    if (!(u >= 0.0f && v >= 0.0f && u < float(n) && v < float(n)))
        return mesh->GetHeight(x, y);
    // Truncation picks the cell and the remainders place the point inside it. With u just below n
    // the far corners have index n, the last row or column of vertices.
    const int32_t i = int32_t(u), j = int32_t(v);
    const float fu = u - float(i), fv = v - float(j);
    const float h00 = mesh->GetVertexHeight(i, j), h10 = mesh->GetVertexHeight(i + 1, j);
    const float h01 = mesh->GetVertexHeight(i, j + 1), h11 = mesh->GetVertexHeight(i + 1, j + 1);
    // Split from (0, 0) to (1, 1), and from (1, 0) to (0, 1); the bilinear
    // height lies between the two.
    const float rising =
        fu > fv ? h00 + (h10 - h00) * fu + (h11 - h10) * fv : h00 + (h11 - h01) * fu + (h01 - h00) * fv;
    const float falling = fu + fv < 1.0f ? h00 + (h10 - h00) * fu + (h01 - h00) * fv
                                         : h11 + (h01 - h11) * (1.0f - fu) + (h10 - h11) * (1.0f - fv);
    // Taking the higher split covers both ways the cell may be drawn. With h11 = 1, the other
    // corners 0 and the point at the cell's middle, rising gives 0.5 and falling 0, while the
    // bilinear height is 0.25.
    return std::max(rising, falling);
}

Vector3 CDecal::GroundNormal(float x, float y) {
    const CTerrainMesh* mesh = Ground();
    if (!mesh)
        return Vector3(0.0f, 0.0f, 1.0f);
    // The 0.1 m square with heading 0 of GetNormalUnderRect, without its turns.
    return mesh->GetNormalUnderSquare(x, y, 0.1 / 2);
}

void CDecal::LogRefusedBuild(const char16_t* what) {
    if (mRefusalLogged)
        return;
    // The flag is set before writing and not cleared here, so a decal rebuilt again and again with
    // bad values logs only its first refusal.
    mRefusalLogged = true;
    CLogger::Instance().Writef(kLogMain, u"Decal: %s, so it has no geometry\n", what);
}

// ---- the spline ---------------------------------------------------------------------------------

double CDecal::EvalSpline(double t, int32_t component) const {
    // Each segment needs four neighbouring points, so n points give n − 3 segments. With n = 6 and
    // t = 2.25, a is 2 and s is 0.25, which lies a quarter of the way in parameter from point 3 to
    // point 4.
    const size_t n = mPoints.size();
    if (n < 4 || component < 0 || component > 2)
        return 0.0;
    // The segment is t truncated toward zero, kept on the spline: t = n − 3
    // takes the last segment with s = 1.
    const double lastSegment = double(n - 4);
    size_t a = 0;
    if (t > 0.0)
        a = t >= lastSegment ? n - 4 : size_t(t);
    const double s = t - double(a);
    auto value = [&](size_t i) {
        const DecalPoint& p = mPoints[a + i];
        return component == 0 ? p.x : component == 1 ? p.y : p.w;
    };
    const double p0 = value(0), p1 = value(1), p2 = value(2), p3 = value(3);
    // At s = 0 this reduces to p1 and at s = 1 to p2, so the curve passes through the inner points
    // and neighbouring segments meet. The first and last points of the list only bend the ends.
    return 0.5 * (2.0 * p1 + (p2 - p0) * s + (2.0 * p0 - 5.0 * p1 + 4.0 * p2 - p3) * s * s +
                  (-p0 + 3.0 * p1 - 3.0 * p2 + p3) * s * s * s);
}

CDecal::StripSample CDecal::SampleAt(double t) const {
    StripSample s;
    s.x = EvalSpline(t, 0);
    s.y = EvalSpline(t, 1);
    s.w = EvalSpline(t, 2);
    // The tangent is a forward difference in metres per unit of t: evenly spaced points 10 m apart
    // on a straight line give a length of 10. WalkStrip divides the step by that length, so a step
    // of 2.5 m starts as 0.25 in t. At the very end EvalSpline simply continues the last cubic, so
    // the difference still works there.
    s.dx = (EvalSpline(t + 0.0001, 0) - s.x) / 0.0001;
    s.dy = (EvalSpline(t + 0.0001, 1) - s.y) / 0.0001;
    return s;
}

bool CDecal::CanBuildStrip() const {
    // Too few points is an ordinary state while a decal is being edited, so it returns without a
    // log line; only unusable numbers are logged.
    if (mPoints.size() < 4)
        return false;
    for (const DecalPoint& p : mPoints)
        if (!Sane(p.x) || !Sane(p.y) || !Sane(p.w)) {
            // The cast lets this const test set the flag that keeps the refusal from being logged
            // twice.
            const_cast<CDecal*>(this)->LogRefusedBuild(u"a point is not a usable number");
            return false;
        }
    if (!Sane(mStep) || !(mStep > 0.0)) {
        const_cast<CDecal*>(this)->LogRefusedBuild(u"its step is not a positive number");
        return false;
    }
    return true;
}

// ---- point editing ------------------------------------------------------------------------------

bool CDecal::PickPoint(float x, float y, float, float* dx, float* dy) {
    // The selection is cleared first, so a miss deselects and leaves dx and dy untouched. Where
    // discs overlap the lowest index wins, and a point of width 0 can't be picked.
    mSelectedPoint = -1;
    for (size_t i = 0; i < mPoints.size(); ++i) {
        const DecalPoint& p = mPoints[i];
        if (std::sqrt((p.y - y) * (p.y - y) + (p.x - x) * (p.x - x)) < p.w) {
            if (dx)
                *dx = float(p.x - x);
            if (dy)
                *dy = float(p.y - y);
            mSelectedPoint = int32_t(i);
            return true;
        }
    }
    return false;
}

bool CDecal::MoveSelectedPoint(float x, float y, float) {
    if (!HasSelectedPoint())
        return false;
    const size_t s = size_t(mSelectedPoint), n = mPoints.size();
    // The outer control points only shape the ends: they follow the first
    // and last visible points, so the strip's ends keep their direction.
    if (s == 1) {
        // The outer point moves by the same amount as its neighbour, which must still hold its old
        // position here. Moving point 1 from x = 10 to 12 takes point 0 from 4 to 6; if point 1
        // were assigned first, the difference would be 0.
        mPoints[0].x += x - mPoints[1].x;
        mPoints[0].y += y - mPoints[1].y;
    }
    // The size test comes first because n − 2 is unsigned and would wrap for a single point. With
    // three points the middle one is both first and last visible, so it carries both ends along.
    if (n >= 2 && s == n - 2) {
        mPoints[n - 1].x += x - mPoints[n - 2].x;
        mPoints[n - 1].y += y - mPoints[n - 2].y;
    }
    mPoints[s].x = x;
    mPoints[s].y = y;
    return true;
}

bool CDecal::SetSelectedWidth(float x, float y, float) {
    if (!HasSelectedPoint())
        return false;
    DecalPoint& p = mPoints[size_t(mSelectedPoint)];
    const double d = std::sqrt((p.x - x) * (p.x - x) + (p.y - y) * (p.y - y));
    // NaN is refused here because std::min would pass it through as the width; an infinite
    // distance just becomes 20.
    if (std::isnan(d))
        return false;
    p.w = std::min(d, 20.0);
    return true;
}

bool CDecal::DeleteSelectedPoint() {
    if (!HasSelectedPoint())
        return false;
    mPoints.erase(mPoints.begin() + mSelectedPoint);
    // The old index would now name the following point, or none, so the next edit must pick again.
    mSelectedPoint = -1;
    return true;
}

bool CDecal::HitTest(double x, double y, double* t) {
    if (mPoints.size() < 4)
        return false;
    // Each segment is tested at 250 steps, both ends included: five points give 501 samples, with
    // t running from 0 to 2.
    const int64_t samples = int64_t(mPoints.size() - 3) * 250;
    for (int64_t i = 0; i <= samples; ++i) {
        const double ti = double(i) / 250.0;
        const double sx = EvalSpline(ti, 0), sy = EvalSpline(ti, 1), sw = EvalSpline(ti, 2);
        // The reach is a diamond, not a disc, since the two axis distances are added. A half width
        // of 4 m reaches 6 m along an axis but about 4.2 m on a diagonal.
        if (1.5 * sw > std::fabs(sx - x) + std::fabs(sy - y)) {
            if (t)
                *t = ti;
            return true;
        }
    }
    return false;
}

int32_t CDecal::InsertPointAt(double t) {
    const size_t n = mPoints.size();
    // Only where the spline runs: between p1 and p(n−2).
    if (n < 4 || !(t >= 0.0) || !(t <= double(n - 3)))
        return 0;
    const size_t k = size_t(t);
    const DecalPoint p{EvalSpline(t, 0), EvalSpline(t, 1), EvalSpline(t, 2)};
    // Segment k runs from point k + 1 to point k + 2, so the new point goes before the latter.
    // With four points, t = 0.5 inserts at index 2; t = 1 inserts at index 3, right after the
    // point it coincides with.
    mPoints.insert(mPoints.begin() + ptrdiff_t(k + 2), p);
    return 0;
}

void CDecal::SetAllWidths(double w) {
    for (DecalPoint& p : mPoints)
        p.w = w;
}

// ---- decals.xml ---------------------------------------------------------------------------------

void CDecal::WriteXmlElement(std::string& out, const char* element) const {
    out += "\t<";
    out += element;
    out += "\n\t\tTexture=\"";
    AppendName(out, mTextureName);
    out += "\"\n\t\tTextureOpacity=\"";
    AppendName(out, mOpacityName);
    out += "\"\n\t\tSTEP=\"";
    AppendFixed(out, mStep, 6, 0);
    out += "\"\n\t\tStretch=\"";
    AppendFixed(out, mStretch, 6, 0);
    out += "\"\n\t\tUScale=\"";
    AppendFixed(out, mUScale, 6, 0);
    out += "\"\n\t\tVScale=\"";
    AppendFixed(out, mVScale, 6, 0);
    out += "\"\n\t>\n";
    // Points are kept to the millimetre, so text is coarser than the binary record: 1.23456 is
    // written as 1.235, padded on the left to line up the columns.
    for (const DecalPoint& p : mPoints) {
        out += "\t\t<PNT x=\"";
        AppendFixed(out, p.x, 3, 10);
        out += "\" y=\"";
        AppendFixed(out, p.y, 3, 10);
        out += "\" w=\"";
        AppendFixed(out, p.w, 3, 7);
        out += "\" />\n";
    }
    out += "\t</";
    out += element;
    out += ">\n";
}

// ---- the binary record --------------------------------------------------------------------------

int32_t CDecal::SaveRecord(AFile& file, bool withTexture, bool withCount) {
    const int32_t saved = CWorldObject::Save(file, 1);
    if (saved < 0)
        return saved;
    if (withTexture)
        file.WriteString(mTextureName);
    uint8_t values[16];
    // Stretch goes before step, and LoadRecord reads them in that order.
    PutF64(values, mStretch);
    PutF64(values + 8, mStep);
    file.Write(values, sizeof values);
    // A spot's record holds exactly three points.
    const size_t count = withCount ? mPoints.size() : 3;
    if (withCount) {
        uint8_t n[4];
        StoreLE32(n, uint32_t(count));
        file.Write(n, sizeof n);
    }
    // The buffer starts as zeros, so with a fixed count of three a missing point is saved as zeros
    // and points beyond the third are left out.
    std::vector<uint8_t> bytes(count * 24);
    for (size_t i = 0; i < count && i < mPoints.size(); ++i) {
        PutF64(&bytes[i * 24], mPoints[i].x);
        PutF64(&bytes[i * 24 + 8], mPoints[i].y);
        PutF64(&bytes[i * 24 + 16], mPoints[i].w);
    }
    if (!bytes.empty())
        file.Write(bytes.data(), uint32_t(bytes.size()));
    return 0;
}

HRESULT CDecal::LoadRecord(CD3dDevice* device, AFile& file, bool withTexture, bool withCount) {
    // Everything is read and checked first; the decal changes only after.
    String name;
    if (file.ReadString(name) < 0)
        return E_FAIL;
    uint8_t base[28];
    if (file.Read(base, sizeof base) != sizeof base)
        return E_FAIL;
    float placement[7];
    // Three position floats are followed by the four of the rotation; a single NaN or infinity
    // rejects the record while the decal is still untouched.
    for (int i = 0; i < 7; ++i) {
        placement[i] = std::bit_cast<float>(LoadLE32(base + 4 * i));
        if (!std::isfinite(placement[i]))
            return E_FAIL;
    }
    String textureName;
    if (withTexture && file.ReadString(textureName) < 0)
        return E_FAIL;
    uint8_t values[16];
    if (file.Read(values, sizeof values) != sizeof values)
        return E_FAIL;
    const double stretch = GetF64(values), step = GetF64(values + 8);
    int64_t count = 3;
    if (withCount) {
        uint8_t n[4];
        if (file.Read(n, sizeof n) != sizeof n)
            return E_FAIL;
        // The count is read as signed and widened, so a set top bit shows up as a negative number
        // and is refused below.
        count = int32_t(LoadLE32(n));
    }
    const uint32_t size = file.GetSize(), at = file.Tell();
    // The count must fit in what is left of the file before memory is reserved for it: 72
    // remaining bytes allow three points, while a count of four needs 96 and fails. Testing at
    // against size first keeps the subtraction from wrapping.
    if (count < 0 || at > size || uint64_t(count) * 24 > uint64_t(size - at))
        return E_FAIL;
    std::vector<uint8_t> bytes(size_t(count) * 24);
    if (!bytes.empty() && file.Read(bytes.data(), uint32_t(bytes.size())) != bytes.size())
        return E_FAIL;

    // From here on the decal is changed, so a failure of Destroy or Create no longer leaves it as
    // it was.
    HRESULT hr = Destroy();
    if (FAILED(hr))
        return hr;
    hr = Create(device, name, Vector3(placement[0], placement[1], placement[2]),
                Quaternion(placement[3], placement[4], placement[5], placement[6]));
    RefreshHeading();
    if (FAILED(hr))
        return hr;
    if (withTexture)
        SetTexture(LookUpTexture(textureName), textureName);
    mStretch = stretch;
    mStep = step;
    mPoints.reserve(mPoints.size() + size_t(count));
    for (size_t i = 0; i < size_t(count); ++i)
        mPoints.push_back(DecalPoint{GetF64(&bytes[i * 24]), GetF64(&bytes[i * 24 + 8]), GetF64(&bytes[i * 24 + 16])});
    return S_OK;
}

HRESULT CDecal::FinishLoad() {
    // Building comes first because it sets the bounds, which UpdateTransform needs when it files
    // the decal in the quadtree. The manager and the world hook are optional, and without them the
    // decal is still built.
    Build(0);
    if (CDecalMan* manager = CDecalMan::Instance())
        manager->AddDecal(this);
    const WorldServiceHooks& world = WorldServices();
    if (world.addObject)
        world.addObject(this);
    UpdateTransform();
    return S_OK;
}
