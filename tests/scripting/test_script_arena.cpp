// The memory of a script state: blocks of every size from chunks, their own
// pages or the C heap, their bytes kept through every resize, and a closed
// state's chunks taken again by the next.

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "Engine/scripting/ScriptArena.h"

namespace {

struct Live {
    uint8_t* block;
    size_t size;
    uint8_t seed;
};

void Fill(const Live& b) {
    for (size_t i = 0; i < b.size; i += 97) b.block[i] = uint8_t(b.seed + i);
    if (b.size) b.block[b.size - 1] = b.seed;
}

// The bytes Fill wrote, up to `size`.
bool Holds(const Live& b, size_t size) {
    for (size_t i = 0; i < size; i += 97)
        if (i != b.size - 1 && b.block[i] != uint8_t(b.seed + i)) return false;
    return size < b.size || b.block[b.size - 1] == b.seed;
}

}  // namespace

// Sizes about every class edge, grown, shrunk and freed in a random order,
// with a cap low enough that the C heap serves some: no block loses a byte
// or overlaps another, and after a reset the same chunks serve again.
TEST(ScriptArena, EveryBlockKeepsItsBytesThroughEveryResize) {
    const size_t sizes[] = {1, 8, 16, 17, 200, 512, 513, 1000, 1024, 1025, 4000, 65536,
                            ScriptArena::kLargest, ScriptArena::kLargest + 1};
    std::mt19937 random(7);
    auto size = [&] { return sizes[random() % std::size(sizes)] + (random() % 3 == 0 ? random() % 64 : 0); };
    ScriptArena arena;
    arena.SetCap(2 * ScriptArena::kChunk);
    size_t chunks = 0;
    for (int round = 0; round < 2; ++round) {
        std::vector<Live> live;
        uint8_t seed = 0;
        for (int step = 0; step < 1500; ++step) {
            const unsigned what = live.size() > 40 ? 3 : random() % 4;
            if (what < 2 || live.empty()) {
                Live b{nullptr, size(), ++seed};
                b.block = static_cast<uint8_t*>(arena.Allocate(b.size));
                ASSERT_NE(b.block, nullptr);
                Fill(b);
                live.push_back(b);
            } else {
                const size_t at = random() % live.size();
                Live& b = live[at];
                ASSERT_TRUE(Holds(b, b.size)) << "step " << step;
                if (what == 2) {
                    const size_t to = size();
                    auto* moved = static_cast<uint8_t*>(arena.Resize(b.block, b.size, to));
                    ASSERT_NE(moved, nullptr);
                    b.block = moved;
                    ASSERT_TRUE(Holds(b, std::min(b.size, to))) << "step " << step;
                    b.size = to;
                    b.seed = ++seed;
                    Fill(b);
                } else {
                    arena.Free(b.block, b.size);
                    live[at] = live.back();
                    live.pop_back();
                }
            }
        }
        for (const Live& b : live) {
            ASSERT_TRUE(Holds(b, b.size));
            arena.Free(b.block, b.size);
        }
        arena.Reset();
        if (round == 0) chunks = arena.ChunkCount();
    }
    EXPECT_GT(chunks, 0u);
    EXPECT_LE(arena.ChunkCount(), 2u);
    EXPECT_EQ(arena.ChunkCount(), chunks) << "the second round takes the chunks of the first";
}

namespace {

// Whether the page at `at` is mapped in this process.
bool Mapped(const void* at) {
    unsigned char resident = 0;
    void* page = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(at) & ~uintptr_t(4095));
    return ::mincore(page, 1, &resident) == 0;
}

}  // namespace

// A shrink gives back what the block no longer needs: a block of a chunk
// keeps its new class's bytes and the rest serves blocks of smaller classes
// (no new chunk is taken for them); a block of its own gives its pages past
// the new size back to the system, and moves to a chunk once it is 1 MB or
// less. What a block counts follows: its bytes, or its whole pages.
TEST(ScriptArena, AShrinkGivesBackWhatTheBlockNoLongerNeeds) {
    ScriptArena arena;
    arena.SetCap(4 * ScriptArena::kChunk);
    auto* whole = static_cast<uint8_t*>(arena.Allocate(ScriptArena::kLargest));
    ASSERT_NE(whole, nullptr);
    const size_t chunks = arena.ChunkCount();
    ASSERT_EQ(arena.Resize(whole, ScriptArena::kLargest, 20), whole);
    // 32 bytes kept; the rest is 1 MB - 32, served as blocks without a new chunk.
    size_t left = ScriptArena::kLargest - 32;
    std::vector<std::pair<void*, size_t>> pieces;
    for (size_t size = ScriptArena::kLargest / 2; size >= 1024; size /= 2) {
        pieces.emplace_back(arena.Allocate(size), size);
        left -= size;
    }
    pieces.emplace_back(arena.Allocate(512), 512);
    left -= 512;
    pieces.emplace_back(arena.Allocate(left), left);
    for (const auto& [block, size] : pieces) {
        ASSERT_NE(block, nullptr);
        EXPECT_GE(static_cast<uint8_t*>(block), whole + 32) << size;
        EXPECT_LE(static_cast<uint8_t*>(block) + size, whole + ScriptArena::kLargest) << size;
    }
    EXPECT_EQ(arena.ChunkCount(), chunks);
    for (const auto& [block, size] : pieces) arena.Free(block, size);
    arena.Free(whole, 20);

    const size_t big = 4 * ScriptArena::kChunk;
    auto* own = static_cast<uint8_t*>(arena.Allocate(big));
    ASSERT_NE(own, nullptr);
    std::memset(own, 7, big);
    EXPECT_EQ(ScriptArena::Counted(big), big);
    ASSERT_EQ(arena.Resize(own, big, ScriptArena::kChunk + 1), own);
    EXPECT_EQ(ScriptArena::Counted(ScriptArena::kChunk + 1), 2 * ScriptArena::kChunk);
    EXPECT_TRUE(Mapped(own + 2 * ScriptArena::kChunk - 1));
    EXPECT_FALSE(Mapped(own + 2 * ScriptArena::kChunk)) << "the pages past the block are the system's again";
    auto* small = static_cast<uint8_t*>(arena.Resize(own, ScriptArena::kChunk + 1, 1000));
    ASSERT_NE(small, own);
    EXPECT_FALSE(Mapped(own)) << "a block of 1 MB or less leaves its pages";
    for (size_t i = 0; i < 1000; ++i) ASSERT_EQ(small[i], 7) << i;
    EXPECT_EQ(ScriptArena::Counted(1000), 1000u);
    arena.Free(small, 1000);
}
