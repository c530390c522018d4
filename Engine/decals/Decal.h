#pragma once
// Decals: textures laid on the ground along a few control points. Roads and
// rivers are strips along a Catmull-Rom spline through their points, spots
// rectangular grids over the ground, temporary spots the vehicle track marks
// the decal manager lays from its pool. Every decal is a placed world object
// of its own class; the decal manager owns the level's list of them and is
// the only one that edits them.
//
// A decal has no geometry until Build has run; after every change of points,
// widths, step or stretch the owner calls Build(0) and then UpdateTransform
// (or attaches a new decal to the map quadtree). Textures belong to the
// resource manager: a decal never releases them.
//
// Binary decal record (little-endian), not used by the level files: the
// world-object record, then for roads and spots the texture name (int32
// length and UTF-16 units), stretch and step (float64 each), for roads and
// rivers the point count (int32), then the points (a spot exactly three),
// x, y, w as float64 each.

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "Engine/core/File.h"
#include "Engine/core/String.h"
#include "Engine/decals/DecalBuffer.h"
#include "Engine/objects/WorldObject.h"

class CD3dDevice;
class CTerrainMesh;
class CTexture;

// One control point: ground position and half width, metres.
struct DecalPoint {
    double x = 0.0;
    double y = 0.0;
    double w = 0.0;
};

class CDecal : public CWorldObject {
public:
    // A strip stops adding vertices once its counter passes this.
    static constexpr int32_t kMaxStripCounter = 10240;
    // Coordinates, widths and settings beyond this many metres (or not
    // finite) give no geometry: nothing on a level lies that far out.
    static constexpr double kMaxValue = 1.0e7;

    CDecal();
    ~CDecal() override;

    // ---- world object slots
    // Decals have no matrix; their bounds change with every build.
    bool UpdateMatrix() override { return true; }
    // The list order, by which the map manager sorts roads and spots.
    float GetDrawOrder() const override { return mListOrder; }

    // ---- the decal's own operations
    // Roads and rivers: fill 0 measures and, when it found vertices, fills;
    // fill 1 writes the buffer. Spots always fill.
    virtual void Build(int32_t fill) = 0;
    // The centre line and point discs; 0 or the first device failure.
    virtual HRESULT RenderSelected() = 0;
    // The body inside the road pass; rivers draw nothing there.
    virtual HRESULT Draw() = 0;
    // The body inside the edit overlay's highlight pass.
    virtual HRESULT DrawGeometry() = 0;
    // A road cut at its selected point: the new road (the caller's, not yet
    // built), or null.
    virtual CDecal* CutAtSelectedPoint() = 0;
    // Selects the first point whose disc strictly contains (x, y); the
    // point minus the cursor goes to dx, dy.
    virtual bool PickPoint(float x, float y, float z, float* dx, float* dy);
    virtual bool MoveSelectedPoint(float x, float y, float z);
    // The selected point's half width := its distance to (x, y), at most 20.
    virtual bool SetSelectedWidth(float x, float y, float z);
    virtual bool DeleteSelectedPoint();
    // Whether (x, y) lies on the decal; roads and rivers give the spline
    // parameter of the first sample that takes it.
    virtual bool HitTest(double x, double y, double* t);
    // A point on the spline at t, between the two points it passes there.
    virtual int32_t InsertPointAt(double t);
    // The decal's element of decals.xml, appended to out.
    virtual void WriteXml(std::string& out) const = 0;
    // The binary record; SaveBinary returns the world-object save's failure,
    // else 0. LoadBinary reads and checks the whole record before it changes
    // anything: a short or corrupt record fails and leaves the decal as it was.
    virtual int32_t SaveBinary(AFile& file) = 0;
    virtual HRESULT LoadBinary(CD3dDevice* device, AFile& file) = 0;

    void SetAllWidths(double w);
    // The spline through the points at t in [0, n − 3] for component 0 (x),
    // 1 (y) or 2 (w); t = n − 3 gives p(n−2). 0 with fewer than four points.
    double EvalSpline(double t, int32_t component) const;

    // ---- data
    CTexture* GetTexture() const { return mTexture; }
    const String& GetTextureName() const { return mTextureName; }
    CTexture* GetOpacityTexture() const { return mOpacity; }
    const String& GetOpacityName() const { return mOpacityName; }
    void SetTexture(CTexture* texture, const String& name) {
        mTexture = texture;
        mTextureName = name;
    }
    void SetOpacityTexture(CTexture* texture, const String& name) {
        mOpacity = texture;
        mOpacityName = name;
    }
    // Drawn through the opacity texture: one of the decal's own (the
    // fallback texture that stands in for a missing one is no mask).
    bool IsMasked() const { return mOpacity != nullptr && !mOpacityName.IsEmpty(); }

    int32_t GetSelectedPoint() const { return mSelectedPoint; }
    void SetSelectedPoint(int32_t index) { mSelectedPoint = index; }
    bool HasSelectedPoint() const { return mSelectedPoint >= 0 && size_t(mSelectedPoint) < mPoints.size(); }
    double GetStep() const { return mStep; }
    void SetStep(double v) { mStep = v; }
    double GetStretch() const { return mStretch; }
    void SetStretch(double v) { mStretch = v; }
    double GetUScale() const { return mUScale; }
    void SetUScale(double v) { mUScale = v; }
    double GetVScale() const { return mVScale; }
    void SetVScale(double v) { mVScale = v; }
    float GetListOrder() const { return mListOrder; }
    void SetListOrder(float v) { mListOrder = v; }
    std::vector<DecalPoint>& Points() { return mPoints; }
    const std::vector<DecalPoint>& Points() const { return mPoints; }
    void SetBox(const Box3& box) { mBox = box; }

    // The engine's device wrapper this decal builds and draws on: its own
    // once created, else the engine's.
    CD3dDevice* GetDeviceWrapper() const;
    // The texture resource of a name (the resource manager answers its error
    // texture for an unknown one); null without a resource manager. The
    // lookup's result goes to hr when asked.
    static CTexture* LookUpTexture(const String& name, HRESULT* hr = nullptr);
    // The loaded level's ground; null before a terrain exists.
    static const CTerrainMesh* Ground();
    static float GroundHeight(float x, float y);
    // The ground normal under a 0.1 m square centred on (x, y); up without ground.
    static Vector3 GroundNormal(float x, float y);
    // The highest the ground is drawn at (x, y): the terrain draws each cell
    // as two triangles, split along one diagonal or the other (its strips
    // turn row by row), which lie above its bilinear height on a mound.
    static float DrawnGroundHeight(float x, float y);

protected:
    // A sample of the spline: position, half width and forward tangent.
    struct StripSample {
        double x, y, w, dx, dy;
    };
    // What one walk over a strip's samples found.
    struct StripWalk {
        int32_t counter = 0;
        double run = 0.0;      // metres of centre line walked
        bool natural = false;  // ended at the end of the spline, not at the cap
    };

    StripSample SampleAt(double t) const;
    // Whether the points, widths and step can make a strip: at least four
    // points, every value finite and within kMaxValue, a step above 0.
    bool CanBuildStrip() const;
    // The samples of a road's or river's strip, both passes alike: counter
    // starts at firstCount and grows by 2 per step. In the fill pass `put`
    // (x, y, ox, oy, run) gets each pair's centre, its offset (the unit
    // tangent times the half width) and the run length so far.
    template <class Emit>
    StripWalk WalkStrip(int32_t firstCount, bool fill, Emit&& put) const;

    // The shared road and spot selection display; rivers lie at the water
    // level and write no log line.
    HRESULT RenderSelectedMarks(bool onWater);
    // The element of decals.xml under the given name.
    void WriteXmlElement(std::string& out, const char* element) const;
    // The binary record's shared reader and writer.
    int32_t SaveRecord(AFile& file, bool withTexture, bool withCount);
    HRESULT LoadRecord(CD3dDevice* device, AFile& file, bool withTexture, bool withCount);
    // What every kind does after its record loaded: build, join the decal
    // manager's list and the world's objects, file in the quadtree.
    HRESULT FinishLoad();
    // Logs a build refused for bad values, once per decal.
    void LogRefusedBuild(const char16_t* what);
    // The bounds over the vertices written: the first sets both corners.
    void GrowBounds(float x, float y, float z, bool& first) {
        const Vector3 p(x, y, z);
        if (first)
            mBox = Box3(p, p);
        else
            mBox.Union(p);
        first = false;
    }

    CTexture* mTexture = nullptr;  // the resource manager's
    String mTextureName;
    CTexture* mOpacity = nullptr;  // the resource manager's; may be null
    String mOpacityName;
    int32_t mSelectedPoint = -1;
    double mStep = 2.5;
    double mStretch = 10.0;
    double mUScale = 1.0;
    double mVScale = 1.0;
    std::vector<DecalPoint> mPoints;
    float mListOrder = 0.0f;
    bool mRefusalLogged = false;
};

template <class Emit>
CDecal::StripWalk CDecal::WalkStrip(int32_t firstCount, bool fill, Emit&& put) const {
    const double end = double(mPoints.size()) - 3.0;
    StripWalk walk;
    walk.counter = firstCount;
    double t = 0.0;
    StripSample current = SampleAt(0.0);
    bool last = false;
    bool first = true;
    // Every step adds to the counter, so the cap ends any walk; a step that
    // is not a finite number ends the strip at once.
    for (;;) {
        const StripSample previous = current;
        double dt = mStep / std::sqrt(previous.dx * previous.dx + previous.dy * previous.dy);
        if (t + 0.001 >= end || last) {
            walk.natural = true;
            break;
        }
        if (t + dt < end - 0.01) {
            const double cx = EvalSpline(t + dt, 0) - previous.x, cy = EvalSpline(t + dt, 1) - previous.y;
            dt = mStep / std::fabs(std::sqrt(cx * cx + cy * cy)) * dt;
        }
        if (!(t + dt <= end - 0.01)) {
            dt = end - t - 0.01;
            last = true;
        }
        t += dt;
        current = SampleAt(t);
        if (fill && first) {
            const double l = std::sqrt(previous.dx * previous.dx + previous.dy * previous.dy);
            const double ox = l > 0.0 ? previous.dx / l * previous.w : 0.0;
            const double oy = l > 0.0 ? previous.dy / l * previous.w : 0.0;
            put(previous.x, previous.y, ox, oy, walk.run);
        }
        first = false;
        const double sx = current.x - previous.x, sy = current.y - previous.y;
        walk.run += std::sqrt(sx * sx + sy * sy);
        if (fill) {
            const double l = std::sqrt(current.dx * current.dx + current.dy * current.dy);
            const double ox = l > 0.0 ? current.dx / l * current.w : 0.0;
            const double oy = l > 0.0 ? current.dy / l * current.w : 0.0;
            put(current.x, current.y, ox, oy, walk.run);
        }
        walk.counter += 2;
        if (walk.counter > kMaxStripCounter)
            break;
    }
    return walk;
}
