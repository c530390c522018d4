#include "support/MeshWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace meshw {

namespace {

void PutU8(std::vector<uint8_t>& out, uint8_t v) { out.push_back(v); }
void PutU16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}
void PutF32(std::vector<uint8_t>& out, float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    PutU32(out, u);
}
void SetU32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out[at + i] = uint8_t(v >> (8 * i));
}
void PutVec(std::vector<uint8_t>& out, const Vec3& v) {
    PutF32(out, v.x);
    PutF32(out, v.y);
    PutF32(out, v.z);
}
void Align4(std::vector<uint8_t>& out) {
    while (out.size() % 4)
        out.push_back(0);
}

Vec3 Sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 Add(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 Scale(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
Vec3 Cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 Normalize(Vec3 a) {
    const float l = std::sqrt(Dot(a, a));
    return l > 0 ? Scale(a, 1.0f / l) : Vec3{0, 0, 1};
}

}  // namespace

void Lod::SetVertices(const std::vector<Vertex>& vertices) {
    vertexCount = uint16_t(vertices.size());
    vertexSize = 32;
    vertexBytes.clear();
    for (const Vertex& v : vertices) {
        PutVec(vertexBytes, v.position);
        PutVec(vertexBytes, v.normal);
        PutF32(vertexBytes, v.u);
        PutF32(vertexBytes, v.v);
    }
}

std::vector<uint8_t> WriteMesh(const Mesh& mesh, MeshLayout* layout) {
    std::vector<uint8_t> out;
    MeshLayout local;
    MeshLayout& l = layout ? *layout : local;
    l = MeshLayout();
    // Texts go into a pool at the end; their offset fields are patched then.
    std::vector<std::pair<size_t, std::string>> texts;

    out.insert(out.end(), {'M', 'E', 'S', 'H'});
    PutVec(out, mesh.boxMax);
    PutVec(out, mesh.boxMin);
    PutU8(out, uint8_t(mesh.lods.size()));
    PutU8(out, 0);
    PutU16(out, 0);
    const size_t lodTableField = out.size();
    PutU32(out, 0);
    PutU16(out, uint16_t(mesh.dummies.size()));
    PutU16(out, 0);
    const size_t dummyField = out.size();
    PutU32(out, 0);

    l.lodTable = uint32_t(out.size());
    SetU32(out, lodTableField, l.lodTable);
    for (size_t i = 0; i < mesh.lods.size(); ++i)
        PutU32(out, 0);
    for (size_t i = 0; i < mesh.lods.size(); ++i) {
        const Lod& lod = mesh.lods[i];
        l.lodRecords.push_back(uint32_t(out.size()));
        SetU32(out, l.lodTable + 4 * i, uint32_t(out.size()));
        out.insert(out.end(), {'L', 'O', 'D', uint8_t(lod.strip ? '=' : '>')});
        PutU32(out, lod.fvf);
        PutU16(out, lod.vertexCount);
        PutU16(out, lod.vertexSize);
        for (int k = 0; k < 5; ++k)
            PutU32(out, 0);  // patched below
    }
    for (size_t i = 0; i < mesh.lods.size(); ++i) {
        const Lod& lod = mesh.lods[i];
        const size_t rec = l.lodRecords[i];
        l.vertexData.push_back(uint32_t(out.size()));
        SetU32(out, rec + 0x0C, uint32_t(out.size()));
        out.insert(out.end(), lod.vertexBytes.begin(), lod.vertexBytes.end());
        Align4(out);
        l.indexData.push_back(uint32_t(out.size()));
        SetU32(out, rec + 0x10, uint32_t(lod.indices.size() * 2));
        SetU32(out, rec + 0x14, uint32_t(out.size()));
        for (uint16_t x : lod.indices)
            PutU16(out, x);
        Align4(out);
        l.subsetArrays.push_back(uint32_t(out.size()));
        SetU32(out, rec + 0x18, uint32_t(lod.subsets.size()));
        SetU32(out, rec + 0x1C, uint32_t(out.size()));
        for (const Subset& s : lod.subsets) {
            PutU32(out, s.firstTriangle);
            PutU32(out, s.triangleCount);
            PutU32(out, s.minVertex);
            PutU32(out, s.vertexCount);
            texts.emplace_back(out.size(), s.material);
            PutU32(out, 0);
        }
    }
    l.dummyArray = uint32_t(out.size());
    SetU32(out, dummyField, l.dummyArray);
    for (const Dummy& d : mesh.dummies) {
        texts.emplace_back(out.size(), d.name);
        PutU32(out, 0);
        for (float f : d.matrix)
            PutF32(out, f);
    }
    for (const auto& [field, text] : texts) {
        SetU32(out, field, uint32_t(out.size()));
        out.insert(out.end(), text.begin(), text.end());
        out.push_back(0);
    }
    return out;
}

void Builder::BeginSubset(const std::string& material) {
    mSubsetStarts.emplace_back(material, uint32_t(mIndices.size() / 3));
}

void Builder::Triangle(Vec3 a, Vec3 b, Vec3 c, Vec3 outward) {
    // Right-handed: (b - a) x (c - a) points away from the side that sees
    // the triangle clockwise.
    Vec3 n = Cross(Sub(b, a), Sub(c, a));
    if (Dot(n, outward) > 0)
        std::swap(b, c);
    else
        n = Scale(n, -1.0f);
    n = Normalize(n);
    for (const Vec3& p : {a, b, c}) {
        mIndices.push_back(uint16_t(mVertices.size()));
        mVertices.push_back(Vertex{p, n, (p.x + p.y) * 0.5f, p.z * 0.5f});
    }
}

void Builder::Quad(Vec3 a, Vec3 b, Vec3 c, Vec3 d, Vec3 outward) {
    Triangle(a, b, c, outward);
    Triangle(a, c, d, outward);
}

void Builder::Box(Vec3 mn, Vec3 mx, bool inward) {
    const float s = inward ? -1.0f : 1.0f;
    auto P = [&](int x, int y, int z) { return Vec3{x ? mx.x : mn.x, y ? mx.y : mn.y, z ? mx.z : mn.z}; };
    Quad(P(0, 0, 0), P(1, 0, 0), P(1, 1, 0), P(0, 1, 0), {0, 0, -s});
    Quad(P(0, 0, 1), P(1, 0, 1), P(1, 1, 1), P(0, 1, 1), {0, 0, s});
    Quad(P(0, 0, 0), P(1, 0, 0), P(1, 0, 1), P(0, 0, 1), {0, -s, 0});
    Quad(P(0, 1, 0), P(1, 1, 0), P(1, 1, 1), P(0, 1, 1), {0, s, 0});
    Quad(P(0, 0, 0), P(0, 1, 0), P(0, 1, 1), P(0, 0, 1), {-s, 0, 0});
    Quad(P(1, 0, 0), P(1, 1, 0), P(1, 1, 1), P(1, 0, 1), {s, 0, 0});
}

Lod Builder::Finish(Vec3& boxMin, Vec3& boxMax, bool& boxStarted) {
    Lod lod;
    lod.SetVertices(mVertices);
    lod.indices = mIndices;
    const uint32_t triangles = uint32_t(mIndices.size() / 3);
    for (size_t i = 0; i < mSubsetStarts.size(); ++i) {
        Subset s;
        s.material = mSubsetStarts[i].first;
        s.firstTriangle = mSubsetStarts[i].second;
        const uint32_t end = i + 1 < mSubsetStarts.size() ? mSubsetStarts[i + 1].second : triangles;
        s.triangleCount = end - s.firstTriangle;
        uint32_t lo = 0xFFFF, hi = 0;
        for (uint32_t k = s.firstTriangle * 3; k < end * 3; ++k) {
            lo = std::min<uint32_t>(lo, mIndices[k]);
            hi = std::max<uint32_t>(hi, mIndices[k]);
        }
        s.minVertex = s.triangleCount ? lo : 0;
        s.vertexCount = s.triangleCount ? hi - lo + 1 : 0;
        lod.subsets.push_back(s);
    }
    for (const Vertex& v : mVertices) {
        if (!boxStarted) {
            boxMin = boxMax = v.position;
            boxStarted = true;
        }
        boxMin = {std::min(boxMin.x, v.position.x), std::min(boxMin.y, v.position.y), std::min(boxMin.z, v.position.z)};
        boxMax = {std::max(boxMax.x, v.position.x), std::max(boxMax.y, v.position.y), std::max(boxMax.z, v.position.z)};
    }
    *this = Builder();
    return lod;
}

std::vector<uint8_t> WriteSkin(const std::vector<Bone>& bones, const std::vector<SkinVertex>& vertices,
                               const std::vector<uint16_t>& triangleIndices) {
    std::vector<uint8_t> out;
    PutU32(out, 0x534B4D45);
    PutU32(out, 0);
    PutU32(out, 0);
    PutU32(out, uint32_t(bones.size()));
    for (const Bone& b : bones) {
        PutU32(out, b.id);
        for (float f : b.rows)
            PutF32(out, f);
    }
    PutU32(out, uint32_t(vertices.size()));
    for (const SkinVertex& v : vertices) {
        PutVec(out, v.position);
        for (float w : v.weights)
            PutF32(out, w);
        for (uint8_t i : v.indices)
            PutU8(out, i);
        PutVec(out, v.normal);
        PutF32(out, v.u);
        PutF32(out, v.v);
    }
    PutU32(out, uint32_t(triangleIndices.size() / 3));
    for (uint16_t i : triangleIndices)
        PutU16(out, i);
    return out;
}

std::vector<uint8_t> WriteClip(uint32_t frames, uint32_t tracks, const std::vector<std::array<float, 12>>& keys) {
    std::vector<uint8_t> out;
    PutU32(out, 0x414E494D);
    PutU32(out, 0);
    PutU32(out, frames);
    PutU32(out, tracks);
    for (const auto& k : keys)
        for (float f : k)
            PutF32(out, f);
    return out;
}

namespace {

Dummy At(const std::string& name, float x, float y, float z) {
    Dummy d;
    d.name = name;
    d.matrix[12] = x;
    d.matrix[13] = y;
    d.matrix[14] = z;
    return d;
}

// A closed double pyramid around a centre: bombs and markers.
void Octahedron(Builder& b, Vec3 c, float rx, float ry, float rz) {
    const Vec3 pts[6] = {{c.x + rx, c.y, c.z}, {c.x - rx, c.y, c.z}, {c.x, c.y + ry, c.z},
                         {c.x, c.y - ry, c.z}, {c.x, c.y, c.z + rz}, {c.x, c.y, c.z - rz}};
    for (int x : {0, 1})
        for (int y : {2, 3})
            for (int z : {4, 5}) {
                const Vec3 mid = Scale(Add(Add(pts[x], pts[y]), pts[z]), 1.0f / 3.0f);
                b.Triangle(pts[x], pts[y], pts[z], Sub(mid, c));
            }
}

// A four-sided pyramid standing on z = baseZ.
void Pyramid(Builder& b, float half, float baseZ, float apexZ) {
    const Vec3 apex{0, 0, apexZ};
    const Vec3 c[4] = {{-half, -half, baseZ}, {half, -half, baseZ}, {half, half, baseZ}, {-half, half, baseZ}};
    for (int i = 0; i < 4; ++i) {
        const Vec3 mid = Scale(Add(c[i], c[(i + 1) % 4]), 0.5f);
        b.Triangle(c[i], c[(i + 1) % 4], apex, Vec3{mid.x, mid.y, 0});
    }
    b.Quad(c[0], c[1], c[2], c[3], {0, 0, -1});
}

// A flag on a pole, the cloth seen from both sides.
Mesh FlagMesh(const std::string& pole, const std::string& cloth, float height, float width) {
    Mesh m;
    Builder b;
    bool started = false;
    b.BeginSubset(pole);
    b.Box({-0.1f, -0.1f, 0}, {0.1f, 0.1f, height});
    b.BeginSubset(cloth);
    const Vec3 p0{0.1f, 0, height - width * 0.6f}, p1{0.1f + width, 0, height - width * 0.6f},
        p2{0.1f + width, 0, height}, p3{0.1f, 0, height};
    b.Quad(p0, p1, p2, p3, {0, -1, 0});
    b.Quad(p0, p1, p2, p3, {0, 1, 0});
    m.lods.push_back(b.Finish(m.boxMin, m.boxMax, started));
    m.dummies.push_back(At("flag", 0.1f, 0, height));
    return m;
}

// The sample house: walls of 8 x 6 m and 4 m high, a gable roof along x
// with its ridge at 6.5 m, the door on the -y side.
constexpr float kHouseX = 4.0f, kHouseY = 3.0f, kWallTop = 4.0f, kEave = 0.5f, kRidge = 6.5f;

// A dark pane just outside a wall: the wall's outward axis (0 x, 1 y), its
// sign, the middle along the wall, the bottom and the size.
void Pane(Builder& b, int axis, float side, float along, float bottom, float width, float height) {
    const float o = (axis == 0 ? kHouseX : kHouseY) + 0.03f, h = width * 0.5f;
    auto P = [&](float t, float z) { return axis == 0 ? Vec3{side * o, t, z} : Vec3{t, side * o, z}; };
    const Vec3 out = axis == 0 ? Vec3{side, 0, 0} : Vec3{0, side, 0};
    b.Quad(P(along - h, bottom), P(along + h, bottom), P(along + h, bottom + height), P(along - h, bottom + height), out);
}

// Windows on every side and the door; a broken house has some panes
// missing (holes show as dark as panes at this size).
void HouseOpenings(Builder& b) {
    b.BeginSubset("house_window");
    for (float side : {-1.0f, 1.0f}) {
        for (float x : {-2.4f, 2.4f})
            Pane(b, 1, side, x, 1.5f, 1.0f, 1.3f);
        Pane(b, 0, side, 0.0f, 1.5f, 1.0f, 1.3f);
    }
    Pane(b, 1, 1.0f, 0.0f, 1.5f, 1.0f, 1.3f);
    b.BeginSubset("house_door");
    Pane(b, 1, -1.0f, 0.0f, 0.0f, 1.1f, 2.2f);
}

// One slope of the roof from the eave (y = side * (kHouseY + kEave)) to the
// ridge, between x0 and x1; the underside too when the roof is open.
void RoofSlope(Builder& b, float side, float x0, float x1, bool underside) {
    const float ye = side * (kHouseY + kEave);
    const Vec3 e0{x0, ye, kWallTop}, e1{x1, ye, kWallTop}, r0{x0, 0, kRidge}, r1{x1, 0, kRidge};
    b.BeginSubset("house_roof");
    b.Quad(e0, e1, r1, r0, {0, side, 1});
    if (underside) {
        b.BeginSubset("house_inside");
        b.Quad(e0, e1, r1, r0, {0, -side, -1});
    }
}

// The two gables and the eaves' underside.
void RoofEnds(Builder& b) {
    const float x = kHouseX + kEave, y = kHouseY + kEave;
    b.BeginSubset("house_wall");
    for (float side : {-1.0f, 1.0f})
        b.Triangle({side * kHouseX, -y, kWallTop}, {side * kHouseX, y, kWallTop}, {side * kHouseX, 0, kRidge},
                   {side, 0, 0});
    b.BeginSubset("house_roof");
    b.Quad({-x, -y, kWallTop}, {x, -y, kWallTop}, {x, y, kWallTop}, {-x, y, kWallTop}, {0, 0, -1});
}

// The house in one of its three states: 0 whole, 1 with a hole in the
// roof, 2 a roofless ruin with rubble. Near: windows, door and chimney.
Lod House(int state, bool near, Vec3& boxMin, Vec3& boxMax, bool& started) {
    Builder b;
    const float x = kHouseX + kEave;
    if (state < 2) {
        b.BeginSubset("house_wall");
        b.Box({-kHouseX, -kHouseY, 0}, {kHouseX, kHouseY, kWallTop});
        if (near)
            HouseOpenings(b);
        RoofEnds(b);
        RoofSlope(b, 1.0f, -x, x, state == 1);
        if (state == 0) {
            RoofSlope(b, -1.0f, -x, x, false);
        } else {
            // The shell came through the front slope: the attic shows dark.
            RoofSlope(b, -1.0f, -x, -1.2f, true);
            RoofSlope(b, -1.0f, 2.2f, x, true);
            b.BeginSubset("house_inside");
            b.Quad({-1.2f, -kHouseY, kWallTop + 0.02f}, {2.2f, -kHouseY, kWallTop + 0.02f},
                   {2.2f, 0, kWallTop + 0.02f}, {-1.2f, 0, kWallTop + 0.02f}, {0, 0, 1});
        }
        if (near) {
            b.BeginSubset("house_chimney");
            b.Box({2.2f, 0.9f, 5.0f}, {2.9f, 1.6f, 7.4f});
        }
    } else {
        // Walls 0.4 m thick, broken to uneven heights.
        const float t = 0.4f;
        b.BeginSubset("house_wall");
        b.Box({-kHouseX, -kHouseY, 0}, {-1.0f, -kHouseY + t, 2.7f});
        b.Box({-1.0f, -kHouseY, 0}, {1.6f, -kHouseY + t, 0.9f});
        b.Box({1.6f, -kHouseY, 0}, {kHouseX, -kHouseY + t, 3.4f});
        b.Box({-kHouseX, kHouseY - t, 0}, {0.2f, kHouseY, 3.7f});
        b.Box({0.2f, kHouseY - t, 0}, {kHouseX, kHouseY, 1.8f});
        b.Box({-kHouseX, -kHouseY + t, 0}, {-kHouseX + t, 0.4f, 3.1f});
        b.Box({-kHouseX, 0.4f, 0}, {-kHouseX + t, kHouseY - t, 1.3f});
        b.Box({kHouseX - t, -kHouseY + t, 0}, {kHouseX, 1.2f, kWallTop});
        b.Box({kHouseX - t, 1.2f, 0}, {kHouseX, kHouseY - t, 2.2f});
        if (near) {
            b.BeginSubset("house_window");
            Pane(b, 0, 1.0f, -1.0f, 1.5f, 1.0f, 1.3f);
            b.BeginSubset("rubble");
            Pyramid(b, 2.6f, 0.0f, 1.4f);
            b.Box({-3.4f, 0.8f, 0}, {-2.2f, 2.0f, 0.6f});
            b.Box({1.0f, -2.2f, 0}, {2.4f, -1.4f, 0.5f});
            b.BeginSubset("house_roof");
            b.Box({-2.8f, -1.2f, 0}, {-1.0f, 0.2f, 0.35f});
        }
    }
    return b.Finish(boxMin, boxMax, started);
}

// A door or window point at (x, y, z) of the house (z up): cover dummies
// are read in the model files' axes, where the house's (x, y, z) is
// (y, z, -x).
Dummy HouseCoverDummy(const std::string& name, float x, float y, float z) { return At(name, y, z, -x); }

std::vector<Dummy> HouseCoverPoints(int state) {
    struct Point {
        float x, y, z;
    };
    // Whole and holed houses: the two front windows, the two at the back
    // and one in each gable wall, a step inside. The ruin: behind the low
    // stretches of its broken walls, where a man fires over them.
    const float in = kHouseY - 0.6f, sill = 2.0f, crouch = 1.0f;
    const std::vector<Point> windows =
        state < 2 ? std::vector<Point>{{-2.4f, -in, sill}, {2.4f, -in, sill}, {-2.4f, in, sill},
                                       {2.4f, in, sill},   {-kHouseX + 0.6f, 0, sill}, {kHouseX - 0.6f, 0, sill}}
                  : std::vector<Point>{{-0.6f, -in, crouch}, {1.2f, -in, crouch}, {2.0f, in, crouch},
                                       {-kHouseX + 0.6f, 1.8f, crouch}};
    std::vector<Dummy> out{HouseCoverDummy("door0_01", state < 2 ? 0.0f : 0.3f, -kHouseY - 0.5f, 0.0f)};
    char name[16];
    for (size_t i = 0; i < windows.size(); ++i) {
        std::snprintf(name, sizeof name, "win0_%02d", int(i + 1));
        out.push_back(HouseCoverDummy(name, windows[i].x, windows[i].y, windows[i].z));
    }
    return out;
}

Mesh SingleLod(Builder& b) {
    Mesh m;
    bool started = false;
    m.lods.push_back(b.Finish(m.boxMin, m.boxMax, started));
    return m;
}

// ---- the units as the editor places them: one still mesh per vehicle and
// soldier type, named by the type, front towards +x, standing on z = 0.

Mesh TankMesh(float s) {
    Builder b;
    b.BeginSubset("unit_track");
    for (float side : {-1.0f, 1.0f})
        b.Box({-2.1f * s, side < 0 ? -1.5f * s : 1.1f * s, 0}, {2.1f * s, side < 0 ? -1.1f * s : 1.5f * s, 0.7f * s});
    b.BeginSubset("unit_hull");
    b.Box({-2.0f * s, -1.1f * s, 0.35f * s}, {2.0f * s, 1.1f * s, 1.0f * s});
    b.Box({-0.9f * s, -0.75f * s, 1.0f * s}, {0.9f * s, 0.75f * s, 1.6f * s});
    b.BeginSubset("unit_metal");
    b.Box({0.9f * s, -0.08f * s, 1.22f * s}, {3.4f * s, 0.08f * s, 1.38f * s});
    return SingleLod(b);
}

// Chassis, cabin and four wheels; the load goes behind the cabin.
void TruckBody(Builder& b) {
    b.BeginSubset("unit_track");
    for (float x : {-1.7f, 1.7f})
        for (float side : {-1.0f, 1.0f})
            b.Box({x - 0.45f, side < 0 ? -1.1f : 0.8f, 0}, {x + 0.45f, side < 0 ? -0.8f : 1.1f, 0.9f});
    b.BeginSubset("unit_hull");
    b.Box({-2.6f, -0.8f, 0.5f}, {2.6f, 0.8f, 0.8f});
    b.Box({1.2f, -1.0f, 0.8f}, {2.4f, 1.0f, 2.0f});
}

Mesh SupplyTruckMesh() {
    Builder b;
    TruckBody(b);
    b.BeginSubset("unit_canvas");
    b.Box({-2.6f, -1.0f, 0.8f}, {1.1f, 1.0f, 2.3f});
    return SingleLod(b);
}

Mesh RocketTruckMesh() {
    Builder b;
    TruckBody(b);
    b.BeginSubset("unit_metal");
    b.Box({-2.4f, -0.9f, 0.8f}, {0.9f, 0.9f, 1.1f});
    for (int i = 0; i < 4; ++i) {
        const float y = -0.6f + 0.4f * float(i);
        b.Box({-2.2f, y - 0.12f, 1.1f}, {0.8f, y + 0.12f, 1.35f});
    }
    return SingleLod(b);
}

Mesh FieldGunMesh() {
    Builder b;
    b.BeginSubset("unit_track");
    for (float side : {-1.0f, 1.0f})
        b.Box({-0.5f, side < 0 ? -0.9f : 0.7f, 0}, {0.5f, side < 0 ? -0.7f : 0.9f, 1.0f});
    b.BeginSubset("unit_hull");
    b.Box({-0.6f, -0.6f, 0.3f}, {0.6f, 0.6f, 0.7f});
    b.Box({0.5f, -0.8f, 0.4f}, {0.6f, 0.8f, 1.4f});
    b.Box({-2.2f, -0.6f, 0.1f}, {-0.6f, -0.45f, 0.25f});
    b.Box({-2.2f, 0.45f, 0.1f}, {-0.6f, 0.6f, 0.25f});
    b.BeginSubset("unit_metal");
    b.Box({0.6f, -0.07f, 0.85f}, {2.8f, 0.07f, 1.0f});
    return SingleLod(b);
}

Mesh PlaneMesh() {
    Builder b;
    b.BeginSubset("unit_hull");
    b.Box({-4.0f, -0.5f, 1.0f}, {4.0f, 0.5f, 2.0f});
    b.Box({0.0f, -5.0f, 1.35f}, {1.6f, 5.0f, 1.55f});
    b.Box({-4.0f, -1.5f, 1.8f}, {-3.3f, 1.5f, 1.9f});
    b.Box({-4.0f, -0.05f, 2.0f}, {-3.3f, 0.05f, 2.9f});
    b.BeginSubset("unit_metal");
    b.Box({4.0f, -1.2f, 1.4f}, {4.1f, 1.2f, 1.6f});
    b.Box({0.6f, -1.1f, 0}, {0.8f, -0.9f, 1.0f});
    b.Box({0.6f, 0.9f, 0}, {0.8f, 1.1f, 1.0f});
    return SingleLod(b);
}

Mesh PatrolBoatMesh() {
    Builder b;
    b.BeginSubset("unit_hull");
    b.Box({-4.0f, -1.3f, 0}, {3.2f, 1.3f, 0.6f});
    b.Box({3.2f, -0.7f, 0}, {4.2f, 0.7f, 0.6f});
    b.Box({-1.6f, -0.8f, 0.6f}, {0.4f, 0.8f, 1.6f});
    b.BeginSubset("unit_metal");
    b.Box({1.8f, -0.45f, 0.6f}, {2.6f, 0.45f, 0.95f});
    b.Box({2.6f, -0.06f, 0.72f}, {4.0f, 0.06f, 0.84f});
    return SingleLod(b);
}

// A standing soldier holding his weapon forward: weapon length and
// thickness by type.
Mesh SoldierMesh(float weaponLength, float weaponThickness) {
    Builder b;
    b.BeginSubset("unit_uniform");
    b.Box({-0.2f, -0.15f, 0}, {0.2f, 0.15f, 0.9f});
    b.Box({-0.25f, -0.2f, 0.9f}, {0.25f, 0.2f, 1.5f});
    b.BeginSubset("unit_skin");
    b.Box({-0.11f, -0.11f, 1.5f}, {0.11f, 0.11f, 1.72f});
    b.BeginSubset("unit_helmet");
    b.Box({-0.15f, -0.15f, 1.66f}, {0.15f, 0.15f, 1.8f});
    b.BeginSubset("unit_metal");
    const float t = weaponThickness / 2;
    b.Box({0.2f, -0.1f - t, 1.2f - t}, {0.2f + weaponLength, -0.1f + t, 1.2f + t});
    return SingleLod(b);
}

}  // namespace

std::vector<std::pair<std::string, std::vector<uint8_t>>> MakeSampleMeshes() {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    auto add = [&](const std::string& name, const Mesh& m) { files.emplace_back(name, WriteMesh(m)); };

    {  // A crate of 2 m, its lid marked by a dummy.
        Builder b;
        b.BeginSubset("crate");
        b.Box({-1, -1, 0}, {1, 1, 2});
        Mesh m = SingleLod(b);
        m.dummies.push_back(At("Top", 0, 0, 2));
        add("crate.mesh", m);
    }
    // The house and its two damage states (the engine finds them by the
    // names house_d1 and house_d2); the far level of detail has no details.
    // Soldiers take a house through its door ("door0_01", on the ground just
    // outside it) to its windows ("win0_NN", inside the walls at the sill);
    // in the ruin they fire over the broken walls.
    for (int state = 0; state < 3; ++state) {
        Mesh m;
        bool started = false;
        m.lods.push_back(House(state, true, m.boxMin, m.boxMax, started));
        m.lods.push_back(House(state, false, m.boxMin, m.boxMax, started));
        m.dummies.push_back(At("Door", 0, -3, 0));
        for (const Dummy& d : HouseCoverPoints(state))
            m.dummies.push_back(d);
        add(state == 0 ? "house.mesh" : state == 1 ? "house_d1.mesh" : "house_d2.mesh", m);
    }
    {  // A tree stand-in: trunk and a pointed crown; the far LOD is the crown alone.
        Mesh m;
        bool started = false;
        Builder b;
        b.BeginSubset("tree_trunk");
        b.Box({-0.3f, -0.3f, 0}, {0.3f, 0.3f, 3});
        b.BeginSubset("tree_leaves");
        Pyramid(b, 2.0f, 2.0f, 8.0f);
        m.lods.push_back(b.Finish(m.boxMin, m.boxMax, started));
        b.BeginSubset("tree_leaves");
        Pyramid(b, 2.0f, 0.0f, 8.0f);
        m.lods.push_back(b.Finish(m.boxMin, m.boxMax, started));
        add("tree0.mesh", m);
    }
    {  // The sky: a dome seen from inside.
        Builder b;
        b.BeginSubset("sky");
        const int segments = 16, rings = 6;
        const float radius = 1000.0f, pi = 3.14159265f;
        auto point = [&](int s, int r) {
            const float a = 2 * pi * float(s) / segments, e = 0.5f * pi * float(r) / rings;
            return Vec3{radius * std::cos(e) * std::cos(a), radius * std::cos(e) * std::sin(a), radius * std::sin(e)};
        };
        for (int r = 0; r < rings; ++r)
            for (int s = 0; s < segments; ++s) {
                const Vec3 a = point(s, r), c = point(s + 1, r), d = point(s + 1, r + 1), e = point(s, r + 1);
                const Vec3 mid = Scale(Add(a, d), -0.5f);  // towards the centre
                b.Triangle(a, c, d, mid);
                if (r + 1 < rings)
                    b.Triangle(a, d, e, mid);
            }
        add("sky.mesh", SingleLod(b));
    }
    {  // The marker of path nodes and placed points.
        Builder b;
        b.BeginSubset("marker");
        Octahedron(b, {0, 0, 0.5f}, 0.5f, 0.5f, 0.5f);
        add("node.mesh", SingleLod(b));
    }
    add("flag_point.mesh", FlagMesh("flag_pole", "flag_cloth", 12.0f, 4.0f));
    add("flag_mines.mesh", FlagMesh("flag_pole", "mine_flag", 1.5f, 0.6f));
    {
        Builder b;
        b.BeginSubset("bomb");
        Octahedron(b, {0, 0, 0}, 0.25f, 0.25f, 0.8f);
        add("bomb.mesh", SingleLod(b));
    }
    {  // Covers laid over vehicles and guns.
        Builder b;
        b.BeginSubset("cover");
        b.Box({-3, -1.6f, 0}, {3, 1.6f, 0.3f});
        add("tankcover.mesh", SingleLod(b));
        b.BeginSubset("cover");
        b.Box({-1.5f, -1.5f, 0}, {1.5f, 1.5f, 0.2f});
        add("guncover.mesh", SingleLod(b));
    }
    {  // What stands in for a mesh that cannot be had.
        Builder b;
        b.BeginSubset("error");
        b.Box({-0.5f, -0.5f, 0}, {0.5f, 0.5f, 1});
        add("error.mesh", SingleLod(b));
    }
    // The editor places units as still meshes of their type's name.
    add("Units/battle_tank.mesh", TankMesh(1.0f));
    add("Units/scout_tank.mesh", TankMesh(0.8f));
    add("Units/supply_truck.mesh", SupplyTruckMesh());
    add("Units/rocket_truck.mesh", RocketTruckMesh());
    add("Units/field_gun.mesh", FieldGunMesh());
    add("Units/fighter_plane.mesh", PlaneMesh());
    add("Units/patrol_boat.mesh", PatrolBoatMesh());
    add("Units/rifle.mesh", SoldierMesh(1.1f, 0.06f));
    add("Units/tommy_gun.mesh", SoldierMesh(0.7f, 0.09f));
    add("Units/machine_gun.mesh", SoldierMesh(1.3f, 0.1f));
    add("Units/bazooka.mesh", SoldierMesh(1.3f, 0.16f));
    return files;
}

}  // namespace meshw
