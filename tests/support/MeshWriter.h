#pragma once
// Writers of the engine's MESH, skin-mesh and animation-clip files, for
// tests and for the sample asset tree (tools/mesh/make_samples.cpp). Files
// are written byte by byte, little-endian. Compiled once into the
// test_writers library, which every program that writes these links.

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace meshw {

struct Vec3 {
    float x = 0, y = 0, z = 0;
};

// The 32-byte vertex the engine draws meshes with: position, normal, one
// texture pair.
struct Vertex {
    Vec3 position;
    Vec3 normal;
    float u = 0, v = 0;
};

struct Subset {
    uint32_t firstTriangle = 0;
    uint32_t triangleCount = 0;
    uint32_t minVertex = 0;
    uint32_t vertexCount = 0;
    std::string material;
};

struct Lod {
    bool strip = false;
    uint32_t fvf = 0x112;
    uint16_t vertexSize = 32;
    uint16_t vertexCount = 0;
    std::vector<uint8_t> vertexBytes;  // vertexCount * vertexSize
    std::vector<uint16_t> indices;
    std::vector<Subset> subsets;

    void SetVertices(const std::vector<Vertex>& vertices);
};

struct Dummy {
    std::string name;
    std::array<float, 16> matrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

struct Mesh {
    Vec3 boxMin, boxMax;
    std::vector<Lod> lods;
    std::vector<Dummy> dummies;
};

// Where the writer put each part, so tests can damage a chosen field.
struct MeshLayout {
    uint32_t lodTable = 0;
    std::vector<uint32_t> lodRecords;
    std::vector<uint32_t> vertexData;
    std::vector<uint32_t> indexData;
    std::vector<uint32_t> subsetArrays;
    uint32_t dummyArray = 0;
};

std::vector<uint8_t> WriteMesh(const Mesh& mesh, MeshLayout* layout = nullptr);

// Builds triangle lists with face normals; a triangle is wound so that it
// faces the given outward direction: clockwise as seen from the front, the
// winding the default material's culling ("front", counter-clockwise
// faces culled) keeps.
class Builder {
public:
    void Triangle(Vec3 a, Vec3 b, Vec3 c, Vec3 outward);
    void Quad(Vec3 a, Vec3 b, Vec3 c, Vec3 d, Vec3 outward);
    // An axis-aligned box, faces outward (or inward for a room).
    void Box(Vec3 min, Vec3 max, bool inward = false);
    // Starts a subset for the triangles that follow.
    void BeginSubset(const std::string& material);
    // Finishes into a triangle-list LOD; the box grows over every vertex.
    Lod Finish(Vec3& boxMin, Vec3& boxMax, bool& boxStarted);

private:
    std::vector<Vertex> mVertices;
    std::vector<uint16_t> mIndices;
    std::vector<std::pair<std::string, uint32_t>> mSubsetStarts;  // material, first triangle
};

struct Bone {
    uint32_t id = 0;
    std::array<float, 12> rows{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
};

struct SkinVertex {
    Vec3 position;
    float weights[3] = {1, 0, 0};
    uint8_t indices[4] = {0, 0, 0, 0};
    Vec3 normal;
    float u = 0, v = 0;
};

std::vector<uint8_t> WriteSkin(const std::vector<Bone>& bones, const std::vector<SkinVertex>& vertices,
                               const std::vector<uint16_t>& triangleIndices);

// Keys track-major: keys[t * frames + f], twelve floats each.
std::vector<uint8_t> WriteClip(uint32_t frames, uint32_t tracks, const std::vector<std::array<float, 12>>& keys);

// The meshes of the sample asset tree, by file name (e.g. "crate.mesh").
std::vector<std::pair<std::string, std::vector<uint8_t>>> MakeSampleMeshes();

}  // namespace meshw
