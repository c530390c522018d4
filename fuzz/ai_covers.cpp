// The level's covers file as the AI world reads it, from any bytes: a
// refused file leaves no cover and a bare cover tree; a read one is its
// count of 0 or more and that many records, nothing after them, and holds
// at most a cover per record, each at a finite place with a finite bonus,
// indexed by its place in the list, with a state of 0 to 2, filed in the
// cover tree.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Engine/ai/UnitSet.h"
#include "Engine/core/Assert.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartSilentLogger();
    gAssertEnabled.store(0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CUnitSet* world = [] {
        auto* w = new CUnitSet();
        Check(w->buildTrees(Box3(Vector3(-8192, -8192, -1000), Vector3(8192, 8192, 1000))));
        return w;
    }();
    if (size > (1u << 16)) return 0;
    const bool read = world->readCoversBinary(data, size);
    if (!read) Check(world->mCovers.empty());
    if (read) {
        int32_t count = 0;
        std::memcpy(&count, data, 4);
        Check(count >= 0 && size == 4 + 16 * size_t(count));
    }
    Check(world->mCovers.size() <= (size < 4 ? 0 : (size - 4) / 16));
    Check(size_t(world->mCoverTree.GetItemCount()) == world->mCovers.size());
    for (size_t i = 0; i < world->mCovers.size(); ++i) {
        const CCoverPoint* c = world->mCovers[i];
        Check(c->mIndex == int32_t(i) && c->mState >= 0 && c->mState <= 2 && !c->IsDoor());
        Check(std::isfinite(c->mPoint.x) && std::isfinite(c->mPoint.y) && c->GetTree() == &world->mCoverTree);
        Check(std::isfinite(c->mValue));
    }
    return 0;
}
