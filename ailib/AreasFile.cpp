/*
 * Reads a level's areas from bytes in memory through one position that moves forward with each
 * read. Callers must therefore follow the file's order: the counts first, then the points of each
 * polygon, then the mine-field records. Each length is compared with the bytes left before it is
 * used.
 */
#include "ailib/AreasFile.h"

#include <cmath>
#include <cstring>
#include <string>

#include "Engine/core/ByteOrder.h"
#include "Engine/core/Logger.h"
#include "Engine/math/Polygon.h"

namespace {

constexpr size_t kPointBytes = 16;

double F64(const uint8_t* p) {
    const uint64_t bits = LoadLE64(p);
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
}

}  // namespace

bool CAreasFileReader::I32(int32_t& v) {
    if (Left() < 4)
        return false;
    v = int32_t(LoadLE32(mData + mPos));
    mPos += 4;
    return true;
}

bool CAreasFileReader::ReadCounts(int32_t counts[kCounts]) {
    uint64_t polygons = 0;
    for (int32_t k = 0; k < kCounts; ++k) {
        if (!I32(counts[k]) || counts[k] < 0)
            return false;
        // Summed in 64 bits, because three large int32 counts could overflow 32.
        if (k < kMines)
            polygons += uint64_t(counts[k]);
    }
    return polygons <= Left() / 4;
}

bool CAreasFileReader::ReadPoints(CPolygon& polygon) {
    int32_t n = 0;
    // With 40 bytes left at most 2 points fit, so a count of 3 is refused before any point is
    // read.
    if (!I32(n) || n < 0 || size_t(n) > Left() / kPointBytes)
        return false;
    int32_t skipped = 0;
    // The position advances in the loop header, so a skipped point is stepped over as well.
    for (int32_t i = 0; i < n; ++i, mPos += kPointBytes) {
        const Point2d p{F64(mData + mPos), F64(mData + mPos + 8)};
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
            ++skipped;
            continue;
        }
        if (mHasReach && !mReach.Holds(p.x, p.y)) {
            mWhy = Format(u"holds a corner at (%g, %g), beyond the level's ground and its margin "
                          u"(x %g to %g, y %g to %g)",
                          p.x, p.y, mReach.minX, mReach.maxX, mReach.minY, mReach.maxY);
            // Points appended before this corner stay in the polygon, so the caller has to discard
            // it on false.
            return false;
        }
        polygon.AddPoint(p);
    }
    if (skipped)
        CLogger::Instance().Writef(kLogAI, u"Areas: %d of %d points of a polygon are not at a place; skipped\n",
                                   skipped, n);
    return true;
}

bool CAreasFileReader::ReadMineField(WString& shellName, int32_t& mines, uint8_t& side, CPolygon& polygon) {
    int32_t nameBytes = 0;
    if (!I32(nameBytes) || nameBytes < 0 || size_t(nameBytes) > Left())
        return false;
    shellName = Utf8ToWide(std::string_view(reinterpret_cast<const char*>(mData + mPos), size_t(nameBytes)));
    mPos += size_t(nameBytes);
    if (!I32(mines) || Left() < 1)
        return false;
    side = mData[mPos++];
    return ReadPoints(polygon);
}
