// The memory of a script state: blocks of every size from chunks, their own
// pages or the C heap, their bytes kept through every resize, and a closed
// state's chunks taken again by the next.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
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
