/*
 * Keeps two process-wide settings in relaxed atomics: a read on one thread gets a whole value
 * while another writes, but neither setting orders any other memory between the threads.
 */
#include "Engine/ai/AIServices.h"

#include <atomic>

namespace {

// The console writes it from the editor's thread.
std::atomic<int32_t> gDifficultyLevel{1};
std::atomic<bool> gFullControl{false};

}  // namespace

int32_t GetDifficultyLevel() { return gDifficultyLevel.load(std::memory_order_relaxed); }

int32_t SetDifficultyLevel(int32_t level) {
    const int32_t before = gDifficultyLevel.load(std::memory_order_relaxed);
    if (level >= 1 && level <= 4) gDifficultyLevel.store(level, std::memory_order_relaxed);
    return before;
}

bool GetFullControl() { return gFullControl.load(std::memory_order_relaxed); }

void SetFullControl(bool on) { gFullControl.store(on, std::memory_order_relaxed); }
