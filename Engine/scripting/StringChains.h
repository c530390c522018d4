#pragma once
// What making a saved block's texts costs a restore. Lua interns every text
// it makes: a new one walks the whole chain of the string table that its
// hash falls into, an old one the chain up to it. Lua's hash of a text
// longer than 32 bytes takes only every few bytes, so texts that differ in
// the others share one chain however large the table grows, and making n of
// them walks n * n / 2 links: a block that a save writes in a moment could
// then take a restore minutes. A save notes each text of its block as it
// writes it and counts the links a restore would walk making them in that
// order, the string table modelled as Lua grows it from its smallest; that
// interning cannot be changed, so a block past the allowance is not written.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// Lua 5.1's string hash: the length, then every (length / 32 + 1)th byte
// from the end.
uint32_t LuaStringHash(const char* text, size_t size);

class StringChains {
public:
    // A link costs one and one more per 32 bytes of the text being made:
    // texts of one length are compared byte by byte along a chain.
    static constexpr uint64_t kBytesPerLink = 32;
    // The allowance: this many links per text made (texts of distinct
    // hashes walk one or two), and this many per second of the time given
    // (a link is a few nanoseconds, a few tens on a loaded machine).
    static constexpr uint64_t kLinksPerText = 8;
    static constexpr uint64_t kLinksPerSecond = uint64_t(1) << 24;
    // Lua's smallest string table.
    static constexpr size_t kFirstTableSize = 32;

    StringChains();
    ~StringChains();
    StringChains(const StringChains&) = delete;
    StringChains& operator=(const StringChains&) = delete;

    // The next text the restore makes. `identity` is one address for equal
    // texts and at least 8 bytes from another text's (the state's own copy
    // of the text), or null to tell the text by its bytes, which must stay
    // in place while notes are taken. A global's key is made twice (the
    // restore drops those globals first). A text noted again (a table
    // written again in another order) counts again, as made once more.
    // False when the memory for the note cannot be had.
    bool Note(const void* identity, const char* text, size_t size, bool globalKey) noexcept;

    // The links walked making the noted texts.
    uint64_t Links() const { return mLinks; }
    // The allowance of a restore given `seconds`: kLinksPerText links per
    // text it makes, weighed as a link, and kLinksPerSecond per second.
    uint64_t Allowance(double seconds) const;

private:
    // The texts seen, by identity: a bit for every 8 bytes of addresses, in
    // bitmaps of 64 KB of addresses each (a state's texts lie close).
    static constexpr int kRegionShift = 16;
    static constexpr size_t kRegionWords = (size_t(1) << kRegionShift) / 8 / 64;
    using Region = std::array<uint64_t, kRegionWords>;
    static constexpr size_t kRegionCache = 64;  // regions looked up last, direct-mapped

    // Marks the text seen; whether it was seen before.
    bool Seen(const void* identity);
    // A text made: `fresh` when it is new to the table.
    void Make(uint32_t hash, uint64_t weight, bool fresh);
    void Lengthen(size_t at);

    // The modelled string table: the texts in each chain, a byte a chain
    // (a table of a million chains stays in the cache), those of 255 and
    // more in mLong; and every text's hash for when the table doubles.
    static constexpr uint8_t kLong = 255;
    uint32_t Chain(size_t at) const;
    std::vector<uint8_t> mChains;
    std::unordered_map<size_t, uint32_t> mLong;
    std::vector<uint32_t> mHashes;
    uint64_t mLinks = 0;
    uint64_t mWeights = 0;  // of every text made, as a link's

    std::unordered_map<uintptr_t, std::unique_ptr<Region>> mRegions;
    std::array<uintptr_t, kRegionCache> mCachedKey;
    std::array<Region*, kRegionCache> mCached;
    std::unordered_set<std::string_view> mSeenBytes;  // the texts noted without an identity
};
