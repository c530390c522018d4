/*
 * Converts covers to and from a little-endian list: a count, then 16-byte records of value, state,
 * x and y. ReadCoverRecords does the decoding and hands each usable record to a callback;
 * ReadCoversFile uses it to build cover objects. Reading is lenient, skipping bad records and
 * delivering what a short file still holds, whereas CoversFileIsWhole refuses both.
 * CoverStatesAsRead rewrites states in raw bytes by the same rule that reading applies.
 */
#include "ailib/CoversFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Engine/core/ByteOrder.h"
#include "Engine/core/Logger.h"
#include "ailib/CoverPoint.h"

namespace {

constexpr size_t kRecordBytes = 16;

void PutU32(std::string& out, uint32_t v) {
    uint8_t b[4];
    StoreLE32(b, v);
    out.append(reinterpret_cast<const char*>(b), 4);
}

// Copies the bits, not the number, so a value is written exactly as it is held.
uint32_t FloatBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

float BitsFloat(uint32_t u) {
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

}  // namespace

std::string CoversFileBytes(const std::vector<std::unique_ptr<CCoverPoint>>& covers) {
    // One test serves both the count and the loop below, so the count written matches the records
    // that follow.
    auto written = [](const std::unique_ptr<CCoverPoint>& c) { return c && !c->IsDoor() && c->mSaved; };
    std::string out;
    const auto count = std::count_if(covers.begin(), covers.end(), written);
    out.reserve(4 + size_t(count) * kRecordBytes);
    PutU32(out, uint32_t(count));
    for (const auto& c : covers) {
        if (!written(c))
            continue;
        PutU32(out, FloatBits(c->mValue));
        PutU32(out, uint32_t(c->mState));
        PutU32(out, FloatBits(float(c->mPoint.x)));
        PutU32(out, FloatBits(float(c->mPoint.y)));
    }
    return out;
}

bool ReadCoverRecords(const uint8_t* data, size_t size, const CoverRecordTaker& take,
                      const CoversReadObserver& observer) {
    if (!data || size < 4)
        return false;
    const int32_t count = int32_t(LoadLE32(data));
    // In 40 bytes there is room for 2 whole records. A count of 3 then passes as a file cut short,
    // giving 2 records and false at the end; a count of 2 is refused, since it needs exactly 36
    // bytes.
    const size_t whole = (size - 4) / kRecordBytes;
    // Nothing follows the last record: a file that holds more (or a count
    // below 0) is no covers file of this layout.
    if (count < 0 || (size_t(count) <= whole && size != 4 + size_t(count) * kRecordBytes)) {
        if (!observer.quiet)
            CLogger::Instance().Write(
                String(u"\"covers\" is not a list of covers (its count and its size disagree)\n"), kLogAI);
        return false;
    }
    if (observer.counted)
        observer.counted(count);
    const uint8_t* p = data + 4;
    for (int32_t i = 0; i < count; ++i, p += kRecordBytes) {
        if (size_t(i) >= whole)
            return false;
        const float x = BitsFloat(LoadLE32(p + 8)), y = BitsFloat(LoadLE32(p + 12));
        if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(BitsFloat(LoadLE32(p)))) {
            if (!observer.quiet)
                CLogger::Instance().Writef(kLogAI,
                                           u"Cover %d in \"covers\" is not at a place or has no bonus; skipped\n", i);
            // Skipped records are reported too, so progress still reaches the count.
            if (observer.read)
                observer.read(i);
            continue;
        }
        // Only the lowest byte of the state counts: a stored 258 reads as 2, a stored 7 becomes 0.
        int32_t state = p[4];
        if (state > 2) {
            if (!observer.quiet)
                CLogger::Instance().Write(String(u"Invalid cover state in\"covers\"!\nSet default - lie.\n"), kLogAI);
            state = 0;
        }
        take(Point2d{double(x), double(y)}, BitsFloat(LoadLE32(p)), state);
        if (observer.read)
            observer.read(i);
    }
    return true;
}

size_t CoverRecordRoom(const uint8_t* data, size_t size) {
    if (!data || size < 4)
        return 0;
    // A count of 1000000 in 100 bytes gives room for 6; a negative count gives 0.
    return std::min((size - 4) / kRecordBytes, size_t(std::max(int32_t(LoadLE32(data)), 0)));
}

void CoverStatesAsRead(std::string& bytes) {
    // The first state lies behind the count and the first value, at byte 8, and the next at 24.
    // The bytes' length sets the end, not the count.
    for (size_t at = 4 + 4; at + 4 <= bytes.size(); at += kRecordBytes) {
        auto* p = reinterpret_cast<uint8_t*>(bytes.data() + at);
        StoreLE32(p, p[0] > 2 ? 0u : uint32_t(p[0]));
    }
}

// States are not examined, as reading replaces an unknown one instead of dropping the cover.
bool CoversFileIsWhole(const uint8_t* data, size_t size, WString& why) {
    if (!data || size < 4) {
        why = u"has no count";
        return false;
    }
    const int32_t count = int32_t(LoadLE32(data));
    if (count < 0 || size != 4 + size_t(count) * kRecordBytes) {
        why = Format(u"counts %d covers in %d bytes", count, int32_t(std::min<size_t>(size, INT32_MAX)));
        return false;
    }
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* p = data + 4 + size_t(i) * kRecordBytes;
        if (!std::isfinite(BitsFloat(LoadLE32(p))) || !std::isfinite(BitsFloat(LoadLE32(p + 8))) ||
            !std::isfinite(BitsFloat(LoadLE32(p + 12)))) {
            why = Format(u"holds cover %d with a place or bonus that is not a number", i);
            return false;
        }
    }
    return true;
}

bool ReadCoversFile(const uint8_t* data, size_t size, std::vector<std::unique_ptr<CCoverPoint>>& out,
                    const CoversReadObserver& observer) {
    // The count is the file's word: room only for what the bytes can hold.
    out.reserve(out.size() + CoverRecordRoom(data, size));
    int32_t appended = 0;
    return ReadCoverRecords(
        data, size,
        [&](const Point2d& point, float value, int32_t state) {
            auto cover = std::make_unique<CCoverPoint>(point, value, state);
            // Numbers only the covers kept: if the second of three records is skipped, the others
            // get 0 and 1. Numbering starts at 0 whatever out already holds, so the index equals
            // the place in out only if out was empty.
            cover->mIndex = appended++;
            out.push_back(std::move(cover));
        },
        observer);
}
