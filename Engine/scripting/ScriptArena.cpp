#include "Engine/scripting/ScriptArena.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/os/Memory.h"

namespace {

constexpr size_t kChunk = ScriptArena::kChunk;
static_assert(kChunk == os::kLargePage);
// Chunks kept for the next arena: twice the default script memory.
constexpr size_t kSpareChunks = 64;
constexpr size_t kSmall = 512;
constexpr size_t kGrain = 16;

struct Spares {
    std::mutex lock;
    std::vector<uint8_t*> chunks;
};

// Never destroyed: arenas of static hosts go after it at exit.
Spares& TheSpares() {
    static Spares* spares = new Spares;
    return *spares;
}

uint8_t* TakeChunk() {
    Spares& spares = TheSpares();
    {
        std::lock_guard<std::mutex> guard(spares.lock);
        if (!spares.chunks.empty()) {
            uint8_t* chunk = spares.chunks.back();
            spares.chunks.pop_back();
            return chunk;
        }
    }
    return static_cast<uint8_t*>(os::MapLargePages(kChunk));
}

void GiveChunk(uint8_t* chunk) {
    Spares& spares = TheSpares();
    {
        std::lock_guard<std::mutex> guard(spares.lock);
        if (spares.chunks.size() < kSpareChunks) {
            try {
                spares.chunks.push_back(chunk);
                return;
            } catch (...) {
            }
        }
    }
    os::UnmapLargePages(chunk, kChunk);
}

// The class of a block of `size` bytes (1 to kLargest) and its bytes.
size_t ClassOf(size_t size) {
    if (size <= kSmall)
        return (size - 1) / kGrain;
    size_t cls = 32, bytes = 1024;
    while (bytes < size) {
        bytes <<= 1;
        ++cls;
    }
    return cls;
}

size_t BytesOf(size_t cls) { return cls < 32 ? (cls + 1) * kGrain : size_t(1024) << (cls - 32); }

// The largest class whose bytes fit in `bytes` (a multiple of kGrain,
// less than kLargest).
size_t LargestWithin(size_t bytes) {
    if (bytes <= kSmall)
        return ClassOf(bytes);
    if (bytes < 2 * kSmall)
        return ClassOf(kSmall);
    size_t cls = 32;
    while (BytesOf(cls + 1) <= bytes)
        ++cls;
    return cls;
}

}  // namespace

ScriptArena::~ScriptArena() {
    for (uint8_t* chunk : mChunks) GiveChunk(chunk);
    for (const auto& [block, bytes] : mMapped) os::UnmapLargePages(const_cast<void*>(block), bytes);
}

size_t ScriptArena::SpareChunks() {
    Spares& spares = TheSpares();
    std::lock_guard<std::mutex> guard(spares.lock);
    return spares.chunks.size();
}

std::map<const void*, size_t>::iterator ScriptArena::Mapped(const void* block) {
    return mMapped.empty() ? mMapped.end() : mMapped.find(block);
}

bool ScriptArena::Owns(const void* block) const {
    const uintptr_t chunk = reinterpret_cast<uintptr_t>(block) & ~uintptr_t(kChunk - 1);
    return std::binary_search(mSorted.begin(), mSorted.end(), chunk);
}

bool ScriptArena::NextChunk(size_t bytes) {
    // A chunk's rest too small for the block is left: it is no more than
    // the block.
    while (mCarved < mChunks.size()) {
        mNext = mChunks[mCarved++];
        mEnd = mNext + kChunk;
        if (size_t(mEnd - mNext) >= bytes)
            return true;
    }
    if ((mChunks.size() + 1) * kChunk > mCap)
        return false;
    uint8_t* chunk = TakeChunk();
    if (!chunk)
        return false;
    try {
        mChunks.reserve(mChunks.size() + 1);
        const uintptr_t at = reinterpret_cast<uintptr_t>(chunk);
        mSorted.insert(std::upper_bound(mSorted.begin(), mSorted.end(), at), at);
    } catch (...) {
        GiveChunk(chunk);
        return false;
    }
    mChunks.push_back(chunk);
    mCarved = mChunks.size();
    mNext = chunk;
    mEnd = chunk + kChunk;
    return true;
}

void* ScriptArena::Map(size_t size) {
    const size_t bytes = PagesFor(size);
    void* block = os::MapLargePages(bytes);
    if (!block)
        return nullptr;
    try {
        mMapped.emplace(block, bytes);
    } catch (...) {
        os::UnmapLargePages(block, bytes);
        return nullptr;
    }
    return block;
}

void* ScriptArena::Allocate(size_t size) {
    if (size > kLargest)
        return Map(size);
    const size_t cls = ClassOf(size ? size : 1);
    if (FreeBlock* block = mFree[cls]) {
        mFree[cls] = block->next;
        return block;
    }
    const size_t bytes = BytesOf(cls);
    if (size_t(mEnd - mNext) < bytes && !NextChunk(bytes))
        return std::malloc(size ? size : 1);
    void* block = mNext;
    mNext += bytes;
    return block;
}

void ScriptArena::Free(void* block, size_t size) {
    if (!block)
        return;
    if (const auto mapped = Mapped(block); mapped != mMapped.end()) {
        os::UnmapLargePages(block, mapped->second);
        mMapped.erase(mapped);
        return;
    }
    if (Owns(block)) {
        // A block shrunk in place holds its class's bytes exactly (Split).
        auto* freed = static_cast<FreeBlock*>(block);
        const size_t cls = ClassOf(size ? size : 1);
        freed->next = mFree[cls];
        mFree[cls] = freed;
        return;
    }
    std::free(block);
}

void ScriptArena::Split(void* block, size_t was, size_t now) {
    auto* rest = static_cast<uint8_t*>(block) + BytesOf(now);
    size_t left = BytesOf(was) - BytesOf(now);
    while (left > 0) {
        const size_t cls = LargestWithin(left);
        auto* piece = reinterpret_cast<FreeBlock*>(rest);
        piece->next = mFree[cls];
        mFree[cls] = piece;
        rest += BytesOf(cls);
        left -= BytesOf(cls);
    }
}

void* ScriptArena::Resize(void* block, size_t oldSize, size_t newSize) {
    if (!block)
        return Allocate(newSize);
    const auto mapped = Mapped(block);
    if (mapped != mMapped.end()) {
        if (newSize > kLargest) {
            const size_t pages = PagesFor(newSize);
            if (pages < mapped->second) {
                // The pages past the block go back to the system.
                os::UnmapLargePages(static_cast<uint8_t*>(block) + pages, mapped->second - pages);
                mapped->second = pages;
            }
            if (pages == mapped->second)
                return block;
        }
        // Larger than its pages, or small enough for a chunk: it moves.
    } else if (Owns(block)) {
        if (newSize <= kLargest) {
            const size_t was = ClassOf(oldSize ? oldSize : 1), now = ClassOf(newSize ? newSize : 1);
            if (now < was)
                Split(block, was, now);
            if (now <= was)
                return block;
        }
    } else if (newSize <= kLargest) {
        // From the C heap (past the cap): it stays there.
        void* moved = std::realloc(block, newSize);
        return moved || newSize > oldSize ? moved : block;
    }
    void* moved = Allocate(newSize);
    if (!moved) {
        if (newSize > oldSize)
            return nullptr;
        // A shrink never fails: the block stays where it is, in its first
        // pages only.
        if (mapped != mMapped.end() && mapped->second > kChunk) {
            os::UnmapLargePages(static_cast<uint8_t*>(block) + kChunk, mapped->second - kChunk);
            mapped->second = kChunk;
        }
        return block;
    }
    std::memcpy(moved, block, std::min(oldSize, newSize));
    Free(block, oldSize);
    return moved;
}

void ScriptArena::Reset() {
    std::fill(std::begin(mFree), std::end(mFree), nullptr);
    mCarved = 0;
    mNext = mEnd = nullptr;
    // A closed state leaves none of its larger blocks; any left go too.
    for (const auto& [block, bytes] : mMapped) os::UnmapLargePages(const_cast<void*>(block), bytes);
    mMapped.clear();
}
