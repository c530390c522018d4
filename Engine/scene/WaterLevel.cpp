#include "Engine/scene/WaterLevel.h"

#include <atomic>

namespace {
// Written by the loading thread, read by the drawing thread.
std::atomic<float> gWaterLevel{65.0f};
}  // namespace

float GetWaterLevel() { return gWaterLevel.load(std::memory_order_relaxed); }
void SetWaterLevel(float level) { gWaterLevel.store(level, std::memory_order_relaxed); }
