/*
 * Holds one process-wide ground height query and answers height requests through it.
 */
#include "ailib/AIGround.h"

#include <atomic>

namespace {

std::atomic<AIGroundHeightFn> gGroundHeight{nullptr};

}  // namespace

void SetAIGroundHeight(AIGroundHeightFn query) { gGroundHeight.store(query); }

float AIGroundHeight(float x, float y) {
    // Loaded once, so the null test and the call use the same pointer even if another thread
    // replaces it.
    const AIGroundHeightFn query = gGroundHeight.load();
    return query ? query(x, y) : 0.0f;
}
