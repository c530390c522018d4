#pragma once
// Reader of DirectX .x files, text ("txt ") and uncompressed binary ("bin ")
// forms, 32- or 64-bit floats. It keeps what the engine's meshes use: the
// frame hierarchy with names and local matrices exactly as stored (row
// vectors, translation in the fourth row), and per mesh its positions,
// polygons, normals, texture coordinates, material list (per-face material
// ids and the materials with their texture file names) and skin weights.
// Templates, animations and unknown objects are skipped.
//
// The reader is our own rather than a general importer's: the engine needs
// each mesh as one container with its per-face material ids and skin
// weights against its own vertex numbers, and frame names untouched.
//
// Every count and index is checked against the input; damaged or hostile
// data gives false and a message, never a crash. Nesting is bounded.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/GfxDefs.h"

struct XMaterialData {
    float diffuse[4] = {1, 1, 1, 1};
    float power = 0;
    float specular[3] = {0, 0, 0};
    float emissive[3] = {0, 0, 0};
    std::string textureFile;  // empty when the material names none
};

struct XSkinWeightsData {
    std::string boneName;
    std::vector<uint32_t> vertices;
    std::vector<float> weights;
    GfxMatrix offset{};
};

struct XMeshData {
    std::string name;
    std::vector<float> positions;               // 3 per vertex
    std::vector<std::vector<uint32_t>> faces;   // polygons, vertex indices
    std::vector<float> normals;                 // 3 per normal
    std::vector<std::vector<uint32_t>> normalFaces;  // same shape as faces, or empty
    std::vector<float> texcoords;               // 2 per vertex, or empty
    std::vector<uint32_t> faceMaterials;        // one per face, or empty
    std::vector<XMaterialData> materials;
    bool hasSkin = false;                       // a skin header or weights were given
    uint32_t maxWeightsPerVertex = 0;
    std::vector<XSkinWeightsData> skin;

    uint32_t VertexCount() const { return uint32_t(positions.size() / 3); }
};

struct XFrameData {
    std::string name;
    GfxMatrix transform = kGfxIdentityMatrix;
    std::vector<std::unique_ptr<XFrameData>> children;
    std::vector<XMeshData> meshes;
};

struct XFileData {
    // Top-level frames in file order.
    std::vector<std::unique_ptr<XFrameData>> frames;
    // Meshes that stand outside any frame.
    std::vector<XMeshData> meshes;
};

// Parses a whole .x file held in memory. On failure error holds a one-line
// reason and out is left in an unspecified but destructible state.
bool XFileParse(const void* data, size_t size, XFileData& out, std::string& error);

// Limits that bound the work hostile input can ask for.
constexpr int kXMaxDepth = 64;
constexpr uint32_t kXMaxPolygonCorners = 64;
