#pragma once
// The blocks of one script state, in huge pages where the system gives them:
// a state at its memory limit is otherwise some 15,000 pages of 4 KB, each
// a fault on its first touch, and on a virtual machine those faults were
// most of the time a saved game's restore took. Lua names the size of every
// block it frees or grows, so a block carries no header:
// - up to 512 bytes, by size class in 16-byte steps, and up to 1 MB, by
//   power-of-two class, from chunks of 2 MB; a freed block waits on its
//   class's list for the next block of its class, and a block shrunk to a
//   smaller class keeps that class's bytes and gives the rest to the lists;
// - larger ones each in whole 2 MB pages of their own, which a shrink gives
//   back to the system (a block that shrinks to 1 MB or less moves to a
//   chunk).
// A state's count of its memory (Counted) is what it holds: a block of its
// own counts its pages, so a script cannot keep pages its count does not see.
// When the state closes every block is free again and the host's next state
// takes the same chunks; an arena that goes leaves its chunks to the next
// arena of the process. Past the arena's cap, blocks up to 1 MB come from
// the C heap. Not locked: the host's lock serialises a state's allocations.

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

class ScriptArena {
public:
    static constexpr size_t kChunk = size_t(2) << 20;
    // The largest block of a chunk.
    static constexpr size_t kLargest = size_t(1) << 20;

    ScriptArena() = default;
    ~ScriptArena();  // the chunks to the process's spare ones
    ScriptArena(const ScriptArena&) = delete;
    ScriptArena& operator=(const ScriptArena&) = delete;

    // Bytes of chunks the arena takes at most.
    void SetCap(size_t bytes) { mCap = bytes; }
    // Null when no memory is left.
    void* Allocate(size_t size);
    void Free(void* block, size_t size);
    // The block grown or shrunk (realloc's contract; a shrink never fails);
    // null, the block kept, when no memory is left.
    void* Resize(void* block, size_t oldSize, size_t newSize);
    // What a block of `size` bytes counts against a state's memory: its
    // bytes, or the whole pages of one larger than kLargest.
    static size_t Counted(size_t size) { return size <= kLargest ? size : PagesFor(size); }
    static size_t PagesFor(size_t size) { return (size + kChunk - 1) & ~(kChunk - 1); }
    // Every block is free (its state closed): the chunks are carved again
    // from the first.
    void Reset();

    size_t ChunkCount() const { return mChunks.size(); }
    // Chunks the process keeps for the next arena.
    static size_t SpareChunks();

private:
    struct FreeBlock {
        FreeBlock* next;
    };
    // 32 classes of 16-byte steps up to 512 bytes, then 1 KB to 1 MB.
    static constexpr size_t kClasses = 32 + 11;

    bool Owns(const void* block) const;
    // A block of class `was` keeps the bytes of class `now` (a smaller one);
    // the rest goes to the free lists.
    void Split(void* block, size_t was, size_t now);
    std::map<const void*, size_t>::iterator Mapped(const void* block);
    bool NextChunk(size_t bytes);
    void* Map(size_t size);

    FreeBlock* mFree[kClasses] = {};
    std::vector<uint8_t*> mChunks;   // in the order they are carved
    std::vector<uintptr_t> mSorted;  // their addresses, ascending
    size_t mCarved = 0;              // chunks [0, mCarved) are carved
    uint8_t* mNext = nullptr;        // the rest of the chunk carved now
    uint8_t* mEnd = nullptr;
    size_t mCap = 0;
    std::map<const void*, size_t> mMapped;  // the larger blocks: their pages' bytes
};
