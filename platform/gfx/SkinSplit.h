#pragma once
// Splits a skinned triangle mesh into bone combinations: runs of faces of
// one material whose vertices together use at most paletteSize bones, so
// each run can be drawn with one bone palette. A vertex used by several
// runs is copied into each with palette indices of that run. Every vertex
// keeps its (at most four) strongest influences; when it had more, the kept
// weights are scaled back to their original sum.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct SkinInfluence {
    uint32_t bone;
    float weight;
};

struct SkinSplitInput {
    uint32_t vertexCount = 0;
    std::vector<uint32_t> indices;          // 3 per face
    std::vector<uint32_t> faceAttributes;   // one per face
    std::vector<std::vector<SkinInfluence>> influences;  // per vertex
    uint32_t paletteSize = 40;
};

struct SkinCombination {
    uint32_t attribId = 0;
    uint32_t faceStart = 0, faceCount = 0;
    uint32_t vertexStart = 0, vertexCount = 0;
    std::vector<uint32_t> bones;  // palette slot -> bone
};

constexpr int kSkinMaxInfluences = 4;

struct SkinSplitResult {
    std::vector<uint32_t> vertexSource;   // new vertex -> input vertex
    std::vector<std::array<uint8_t, kSkinMaxInfluences>> paletteIndices;
    std::vector<std::array<float, kSkinMaxInfluences>> weights;  // unused slots 0
    std::vector<uint32_t> indices;        // 3 per face, faces grouped by combination
    std::vector<uint32_t> faceSource;     // new face -> input face
    std::vector<SkinCombination> combinations;
    uint32_t maxInfluences = 0;           // most influences kept on one vertex
};

// The influences a vertex keeps: strongest first, at most four.
std::vector<SkinInfluence> SkinKeptInfluences(std::vector<SkinInfluence> influences);

// False (with a reason) for inconsistent input or a face that needs more
// bones than the palette holds.
bool SkinSplit(const SkinSplitInput& in, SkinSplitResult& out, std::string& error);
