#include "Engine/scripting/StringChains.h"

#include <algorithm>
#include <limits>

uint32_t LuaStringHash(const char* text, size_t size) {
    uint32_t h = uint32_t(size);
    const size_t step = (size >> 5) + 1;
    for (size_t at = size; at >= step; at -= step)
        h = h ^ ((h << 5) + (h >> 2) + uint8_t(text[at - 1]));
    return h;
}

StringChains::StringChains() : mChains(kFirstTableSize, 0) {
    mCachedKey.fill(~uintptr_t(0));
    mCached.fill(nullptr);
}

StringChains::~StringChains() = default;

bool StringChains::Seen(const void* identity) {
    const auto address = reinterpret_cast<uintptr_t>(identity);
    const uintptr_t region = address >> kRegionShift;
    const size_t slot = region % kRegionCache;
    if (mCachedKey[slot] != region) {
        auto found = mRegions.find(region);
        if (found == mRegions.end()) {
            found = mRegions.emplace(region, std::make_unique<Region>()).first;
            found->second->fill(0);
        }
        mCachedKey[slot] = region;
        mCached[slot] = found->second.get();
    }
    const size_t bit = (address & ((uintptr_t(1) << kRegionShift) - 1)) >> 3;
    uint64_t& word = (*mCached[slot])[bit >> 6];
    const uint64_t mask = uint64_t(1) << (bit & 63);
    const bool seen = (word & mask) != 0;
    word |= mask;
    return seen;
}

uint32_t StringChains::Chain(size_t at) const {
    const uint8_t chain = mChains[at];
    return chain < kLong ? chain : mLong.find(at)->second;
}

void StringChains::Lengthen(size_t at) {
    uint8_t& chain = mChains[at];
    if (chain < kLong - 1) {
        ++chain;
    } else if (chain == kLong - 1) {
        mLong[at] = kLong;
        chain = kLong;
    } else {
        ++mLong[at];
    }
}

// The string table as Lua grows it: a text is put at the head of the chain
// its hash falls into, and the table doubles once it holds more texts than
// chains. A text made again walks the chain up to it: taken as the whole
// chain.
void StringChains::Make(uint32_t hash, uint64_t weight, bool fresh) {
    const size_t size = mChains.size();
    const size_t at = hash & (size - 1);
    mLinks = std::min(mLinks + uint64_t(Chain(at)) * weight, std::numeric_limits<uint64_t>::max() / 2);
    mWeights += weight;
    if (!fresh)
        return;
    Lengthen(at);
    mHashes.push_back(hash);
    if (mHashes.size() > size) {
        mChains.assign(2 * size, 0);
        mLong.clear();
        for (const uint32_t h : mHashes)
            Lengthen(h & (2 * size - 1));
    }
}

bool StringChains::Note(const void* identity, const char* text, size_t size, bool globalKey) noexcept {
    try {
        if (mHashes.size() == mHashes.capacity())
            mHashes.reserve(2 * mHashes.size() + 1024);
        if (mHashes.size() == mChains.size())
            mChains.reserve(2 * mChains.size());
        // Nothing below throws once the text is marked seen but a long
        // chain's count (the note fails, and the save with it).
        const bool fresh = identity ? !Seen(identity) : mSeenBytes.insert(std::string_view(text, size)).second;
        const uint64_t weight = 1 + size / kBytesPerLink;
        const uint32_t hash = LuaStringHash(text, size);
        Make(hash, weight, fresh);
        if (globalKey)
            Make(hash, weight, false);
    } catch (...) {
        return false;
    }
    return true;
}

uint64_t StringChains::Allowance(double seconds) const {
    const double timed = std::max(0.0, seconds) * double(kLinksPerSecond);
    const uint64_t forTime = timed < 1e18 ? uint64_t(timed) : uint64_t(1e18);
    return std::min(mWeights, uint64_t(1) << 58) * kLinksPerText + forTime;
}
