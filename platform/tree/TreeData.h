#pragma once
// What a computed tree holds, shared by the tree and its instances.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/tree/TreeFile.h"

struct TreeStripData {
    std::vector<float> positions, normals, texCoords, shadowCoords, windWeights;
    std::vector<uint8_t> windBytes;
    std::vector<uint16_t> strip;
    // Strip length of each level of detail; level 0 is the whole strip.
    std::vector<int32_t> levelLengths;
    const uint16_t* stripPointer = nullptr;  // for the geometry record

    int32_t VertexCount() const { return int32_t(positions.size() / 3); }
};

struct TreeLeafLevel {
    std::vector<float> centres, normals, texCoords, windWeights;
    std::vector<uint8_t> clusters, windBytes;
};

struct TreeData {
    TreeDescription desc;
    bool loaded = false;
    bool computed = false;
    float size = 0.0f, variance = 0.0f;
    uint32_t seed = 1;
    TreeStripData branches, fronds;
    std::vector<TreeLeafLevel> leafLevels;
    std::vector<float> leafAdjustments;
    float clusterSize[TreeDescription::kMaxClusters] = {};
    float clusterAngle[TreeDescription::kMaxClusters] = {};
    float box[6] = {};
    int32_t instances = 0;
};

// Builds the geometry of data.desc at data.size and data.variance for a
// seed; false with the reason when the tree is too large to draw.
bool BuildTreeGeometry(TreeData& data, uint32_t seed, const float* transform, bool flip, std::string& error);
