// Entry streams: the 9-byte header, raw deflate, seeking in content
// positions, and damaged content that is refused rather than handed out.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "Engine/core/APackage.h"
#include "Engine/core/PackageFile.h"
#include "support/PakWriter.h"

namespace {

// One entry's stored data held in memory, standing in for a package file.
class MemPackage : public APackage {
public:
    // The vector is taken by value and moved in, so each test's package owns its bytes and
    // WriteEntry may grow them without touching the caller's copy.
    explicit MemPackage(std::vector<uint8_t> data) : APackage(String(u"mem.pak")), mData(std::move(data)) {}

    bool IsArchive() const override { return true; }
    // Lookup by name finds nothing here. Streams reach the data through SetOwner and Bind instead,
    // so no directory of entries is needed.
    bool Exists(const String&) override { return false; }
    AFile* Open(const String&, int32_t) override { return nullptr; }

    // Turns the stream's position into an index as data offset plus window position, and leaves
    // moving that position to the caller. A read across the end is cut short: with 12 bytes held
    // and the position at 10, a request for 4 copies 2 and returns 2. At or past the end it
    // returns 0, which also keeps the subtraction below from wrapping.
    uint32_t ReadEntry(AFile* entry, void* buffer, uint32_t count) override {
        auto* w = static_cast<APackageFile*>(entry);
        const size_t at = size_t(w->GetDataOffset()) + w->GetWindowPosition();
        if (at >= mData.size()) return 0;
        const size_t n = std::min<size_t>(count, mData.size() - at);
        std::memcpy(buffer, mData.data() + at, n);
        return uint32_t(n);
    }
    void WriteEntry(AFile* entry, const void* data, uint32_t count) override {
        auto* w = static_cast<APackageFile*>(entry);
        const size_t at = size_t(w->GetDataOffset()) + w->GetWindowPosition();
        // Growing fills any gap before the write with zeros. A write inside the present size skips
        // this and overwrites in place, so bytes already stored after it survive.
        if (mData.size() < at + count) mData.resize(at + count);
        std::memcpy(mData.data() + at, data, count);
    }

    // A stream over the whole data (or a window of the given size).
    std::unique_ptr<APackageZFile> Stream(int32_t flags = kFileRead, int32_t window = -1) {
        // The owner and the window must be set before Open, since opening already reads the entry
        // through ReadEntry to learn its size and kind. A refused open gives a null pointer, which
        // the tests use as the sign of rejection.
        auto f = std::make_unique<APackageZFile>();
        f->SetOwner(this);
        // A negative window stands for the whole vector, measured at the time of the call. Data
        // written later does not widen a stream that is already bound.
        f->Bind(0, window < 0 ? int32_t(mData.size()) : window, 0, 0x1234);
        if (!f->Open(String(u"models\\tank.mesh"), flags)) return nullptr;
        checkOpenedFile(f.get(), f->GetName());
        return f;
    }

    std::vector<uint8_t> mData;
};

// Reads until a call returns 0, so a short piece in the middle does not end the loop. Damage ends
// it in the same way as a normal end, which is why callers also look at IsBad.
std::vector<uint8_t> ReadAll(AFile* f, uint32_t piece = 4096) {
    std::vector<uint8_t> out, buffer(piece);
    for (;;) {
        const uint32_t n = f->Read(buffer.data(), piece);
        if (n == 0) break;
        out.insert(out.end(), buffer.begin(), buffer.begin() + n);
    }
    return out;
}

// Lays down size and CRC as four bytes each, lowest byte first, then the method byte, nine in
// total. A size of 5 becomes 5, 0, 0, 0. Nothing is checked against the content, so tests can
// claim whatever they like.
std::vector<uint8_t> Header(uint32_t size, uint32_t crc, uint8_t method) {
    return {uint8_t(size), uint8_t(size >> 8), uint8_t(size >> 16), uint8_t(size >> 24),
            uint8_t(crc),  uint8_t(crc >> 8),  uint8_t(crc >> 16),  uint8_t(crc >> 24), method};
}

// The first vector is a copy, so a header or content passed in by name stays as it was and can be
// reused for the next case.
std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(EntryStream, DecodesADeflatedEntry) {
    const char* five = "abcde";
    MemPackage p(pak::EncodeEntry(five, 5, pak::Method::kDeflate));
    auto f = p.Stream();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->GetSize(), 5u);
    EXPECT_EQ(f->GetCrc(), pak::Crc(five, 5));
    EXPECT_FALSE(f->IsRaw());
    EXPECT_EQ(ReadAll(f.get()), std::vector<uint8_t>(five, five + 5));
    // The end is checked after ReadAll, whose last call has already returned 0 and so has seen the
    // end of the content.
    EXPECT_TRUE(f->IsEof());
    EXPECT_FALSE(f->IsBad());
    // A null buffer is allowed when the count is zero.
    EXPECT_EQ(f->Read(nullptr, 0), 0u);
}

// Methods 0 and 3 both take the raw path, with the header removed from the content. Data of eight
// bytes or fewer cannot hold the nine-byte header, so it is content from its first byte, and an
// empty entry is a valid stream of size 0.
TEST(EntryStream, PassesStoredAndShortDataThrough) {
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        std::vector<uint8_t> content;
    } cases[] = {
        {"method 0", Concat(Header(4, pak::Crc("wxyz", 4), 0), {'w', 'x', 'y', 'z'}), {'w', 'x', 'y', 'z'}},
        {"method 3", Concat(Header(2, pak::Crc("hi", 2), 3), {'h', 'i'}), {'h', 'i'}},
        {"eight bytes, no header", {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"one byte", {42}, {42}},
        {"empty", {}, {}},
    };
    for (const Case& c : cases) {
        MemPackage p(c.data);
        auto f = p.Stream();
        ASSERT_TRUE(f) << c.what;
        EXPECT_TRUE(f->IsRaw()) << c.what;
        EXPECT_EQ(f->GetSize(), c.content.size()) << c.what;
        // Pieces of 3 do not divide most of these lengths: eight bytes arrive as 3, 3 and 2, so
        // the short last piece is covered too.
        EXPECT_EQ(ReadAll(f.get(), 3), c.content) << c.what;
        EXPECT_TRUE(f->IsEof()) << c.what;
        EXPECT_FALSE(f->IsBad()) << c.what;
    }
}

TEST(EntryStream, PiecewiseReadsMatchOneRead) {
    const std::vector<uint8_t> content = pak::SampleContent(50000, 9);
    MemPackage p(pak::EncodeEntry(content.data(), content.size(), pak::Method::kDeflate));
    // The sizes run from single bytes to 100000, twice the content's 50000, so the last case asks
    // for more than there is in one call. Each size gets a fresh stream over the same package.
    for (uint32_t piece : {1u, 7u, 16384u, 100000u}) {
        auto f = p.Stream();
        EXPECT_EQ(ReadAll(f.get(), piece), content) << piece;
        EXPECT_TRUE(f->IsEof());
    }
}

TEST(EntryStream, SeeksInContentPositions) {
    const std::vector<uint8_t> content = pak::SampleContent(40000, 5);
    for (pak::Method method : {pak::Method::kDeflate, pak::Method::kStored}) {
        MemPackage p(pak::EncodeEntry(content.data(), content.size(), method));
        auto f = p.Stream();
        EXPECT_EQ(f->Seek(100, kSeekSet), 100u);
        // Going back from 100 to 50 is the hard case for deflate, which can only be decoded
        // forwards. The bytes read next show that the decoder really stands at 50 and not just the
        // reported position.
        EXPECT_EQ(f->Seek(50, kSeekSet), 50u);
        uint8_t buf[10];
        ASSERT_EQ(f->Read(buf, 10), 10u);
        EXPECT_EQ(std::memcmp(buf, content.data() + 50, 10), 0);
        EXPECT_EQ(f->Tell(), 60u);
        // Relative seeks start from the content position after the last read: 60 + 1000 = 1060.
        EXPECT_EQ(f->Seek(1000, kSeekCur), 1060u);
        ASSERT_EQ(f->Read(buf, 10), 10u);
        EXPECT_EQ(std::memcmp(buf, content.data() + 1060, 10), 0);
        // Seeking relative to the end is refused even with offset 0, as is a negative target. Both
        // return 0xFFFFFFFF, so that value must be tested before a result is used as a position.
        // SeekToEnd below is the way to reach the end.
        EXPECT_EQ(f->Seek(0, kSeekEnd), 0xFFFFFFFFu);
        EXPECT_EQ(f->Seek(-5, kSeekSet), 0xFFFFFFFFu);
        EXPECT_TRUE(f->Rewind());
        EXPECT_EQ(ReadAll(f.get()), content);
        EXPECT_TRUE(f->SeekToEnd());
        // A read from the start after seeking about still checks out.
        EXPECT_FALSE(f->IsBad());
    }
    MemPackage p(pak::EncodeEntry(content.data(), content.size(), pak::Method::kDeflate));
    auto f = p.Stream();
    // One position past the content is refused when reading, whereas a writing stream accepts such
    // a seek and pads.
    EXPECT_EQ(f->Seek(int32_t(content.size()) + 1, kSeekSet), 0xFFFFFFFFu);
}

TEST(EntryStream, RefusesBothAccessBitsAndUnregistersOnClose) {
    MemPackage p(pak::EncodeEntry("abc", 3, pak::Method::kDeflate));
    APackageZFile f;
    f.SetOwner(&p);
    f.Bind(0, int32_t(p.mData.size()), 3, 0);
    EXPECT_FALSE(f.Open(String(u"x"), kFileReadWrite));
    EXPECT_FALSE(f.IsOpen());
    {
        // The inner scope makes the destructor the thing under test: the count is 1 while the
        // stream lives and must be back at 0 without an explicit Close.
        auto s = p.Stream();
        EXPECT_EQ(p.OpenFileCount(), 1u);
    }
    EXPECT_EQ(p.OpenFileCount(), 0u);
    // Opened without the read bit: reads give nothing (never a negative count).
    auto none = p.Stream(0);
    ASSERT_TRUE(none);
    uint8_t buf[4];
    EXPECT_EQ(none->Read(buf, 4), 0u);
}

// The size here is the one the header claims, which in the "wrong size" case is one less than what
// the deflate data really yields.
struct Damage {
    const char* what;
    std::vector<uint8_t> data;
    uint32_t contentSize;
};

std::vector<Damage> DamagedEntries() {
    const std::vector<uint8_t> content = pak::SampleContent(60000, 11);
    const uint32_t n = uint32_t(content.size());
    const uint32_t crc = pak::Crc(content.data(), n);
    const std::vector<uint8_t> z = pak::Deflate(content.data(), n);
    std::vector<uint8_t> garbage(5000);
    // A fixed pattern rather than random bytes keeps a failure repeatable.
    for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = uint8_t(i * 7 + 3);
    std::vector<uint8_t> flipped = z;
    // One bit in the middle changes, leaving the header and the stored length intact, so the
    // damage must be noticed while decoding or by the CRC.
    flipped[z.size() / 2] ^= 0x10;
    return {
        {"wrong CRC", Concat(Header(n, crc ^ 1, 8), z), n},
        {"wrong size", Concat(Header(n - 1, crc, 8), z), n - 1},
        {"deflate garbage", Concat(Header(n, crc, 8), garbage), n},
        {"flipped bit", Concat(Header(n, crc, 8), flipped), n},
        {"truncated stream", Concat(Header(n, crc, 8), std::vector<uint8_t>(z.begin(), z.begin() + long(z.size() / 2))), n},
        {"stored, wrong CRC", Concat(Header(n, crc ^ 1, 0), content), n},
        {"stored, cut short", Concat(Header(n, crc, 0), std::vector<uint8_t>(content.begin(), content.end() - 1)), n},
    };
}

TEST(EntryStream, DamagedContentIsNeverHandedOutWhole) {
    for (const Damage& d : DamagedEntries()) {
        MemPackage p(d.data);
        // One read of everything: refused.
        auto f = p.Stream();
        ASSERT_TRUE(f) << d.what;
        // The extra 100 bytes let a single call reach past the claimed end, so the final check
        // happens before anything is returned.
        std::vector<uint8_t> all(d.contentSize + 100);
        EXPECT_EQ(f->Read(all.data(), uint32_t(all.size())), 0u) << d.what;
        EXPECT_TRUE(f->IsBad()) << d.what;
        EXPECT_TRUE(f->IsEof()) << d.what;
        EXPECT_EQ(f->Read(all.data(), 10), 0u) << d.what;
        // A bad stream stays bad: seeking back to the start does not revive it.
        EXPECT_EQ(f->Seek(0, kSeekSet), 0xFFFFFFFFu) << d.what;

        // Small reads: never the whole content.
        auto g = p.Stream();
        // Pieces returned before the damage is found cannot be recalled, so the promise is weaker
        // here: the total stays below the claimed size, and IsBad tells the caller to drop what it
        // has.
        EXPECT_LT(ReadAll(g.get(), 1000).size(), size_t(d.contentSize)) << d.what;
        EXPECT_TRUE(g->IsBad()) << d.what;

        // Copies into memory files are taken back.
        auto h = p.Stream();
        MemFile m;
        m.Open(String(u"mf"), 0);
        // The count is larger than any of these entries, so it asks for everything. Failure is -1,
        // and the target's size is back to 0 afterwards.
        EXPECT_EQ(h->CopyTo(&m, 0xFFFFFFFFu), -1) << d.what;
        EXPECT_EQ(m.GetSize(), 0u) << d.what;
    }
}

TEST(EntryStream, RefusesAHeaderClaimingImpossibleContent) {
    // The header claims 2147483647 bytes from two bytes of deflate data, far beyond the format's
    // expansion of roughly a thousand to one. Open refuses it before a caller could size a buffer
    // by it, and the failed stream is not left counted as open.
    MemPackage p(Concat(Header(0x7FFFFFFF, 0, 8), {0x03, 0x00}));
    EXPECT_EQ(p.Stream(), nullptr);
    EXPECT_EQ(p.OpenFileCount(), 0u);
}

TEST(EntryStream, WritesAnEntryThatReadsBack) {
    const std::vector<uint8_t> content = pak::SampleContent(100000, 21);
    MemPackage p({});
    {
        APackageZFile f;
        // Parameters are accepted before Open and refused once the stream is open, as the second
        // call shows.
        EXPECT_TRUE(f.SetParams(9, 0));
        f.SetOwner(&p);
        f.Bind(0, 1 << 20, 0, 0);
        ASSERT_TRUE(f.Open(String(u"out.bin"), kFileWrite));
        EXPECT_FALSE(f.SetParams(1, 0));
        f.Write(content.data(), 30000);
        // A flush between two writes must not end the entry: both parts have to decode as one
        // content.
        f.Flush();
        f.Write(content.data() + 30000, uint32_t(content.size()) - 30000);
        EXPECT_EQ(f.Seek(int32_t(content.size()) + 100, kSeekSet), content.size() + 100);  // pads with zeros
        // A writing stream moves forward only. The refused step back leaves the position where the
        // padding ended, at 100100.
        EXPECT_EQ(f.Seek(-1, kSeekCur), 0xFFFFFFFFu);
        EXPECT_EQ(f.Tell(), content.size() + 100);
        EXPECT_FALSE(f.IsEof());
        // The entry is closed before it is read back, and the destructor that follows must cope
        // with a stream already closed.
        f.Close();
        EXPECT_EQ(p.OpenFileCount(), 0u);
    }
    std::vector<uint8_t> expected = content;
    expected.resize(content.size() + 100, 0);
    auto r = p.Stream();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->GetSize(), expected.size());
    EXPECT_EQ(r->GetCrc(), pak::Crc(expected.data(), expected.size()));
    EXPECT_EQ(ReadAll(r.get()), expected);
    EXPECT_FALSE(r->IsBad());
    // A reading stream does not write.
    r->Write("x", 1);
    // Write returns no result that is looked at here, so the refusal shows in the status.
    EXPECT_EQ(r->GetStatus(), Z_STREAM_ERROR);
}

}  // namespace
