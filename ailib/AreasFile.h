#pragma once
// The binary areas file of a level (docs/formats/areas.md), read from its
// bytes. Little-endian: int32 counts V, S, O, M; V vehicle-bounding, S
// soldier-bounding and O opaque polygons (int32 n, n points of two
// doubles); M mine-field records (int32 byte count k of the shell name's
// UTF-8 form, k bytes, int32 mine count, uint8 side, int32 n, n points).
// The editor manager writes it; the editor manager and the AI world read it
// through this reader, each filing what it reads in its own lists and trees.
//
// The reader never reads past the bytes and allocates nothing a count asks
// for before the bytes for it are there.

#include <cstddef>
#include <cstdint>

#include "Engine/core/String.h"
#include "Engine/math/LevelReach.h"

class CPolygon;

class CAreasFileReader {
public:
    // Counts in file order.
    enum : int32_t { kVehicle, kSoldier, kOpaque, kMines, kCounts };

    CAreasFileReader(const uint8_t* data, size_t size) : mData(data), mSize(data ? size : 0) {}

    size_t Left() const { return mSize - mPos; }
    // Corners beyond the reach refuse the file (ReadPoints false, Why
    // telling where); without one any finite corner is taken.
    void SetReach(const LevelReach& reach) {
        mReach = reach;
        mHasReach = true;
    }
    // Why the last read was refused, for a corner beyond the reach; empty
    // when it was cut short or a count was wrong.
    const WString& Why() const { return mWhy; }
    // The four counts; false when cut short, when one is negative, or when
    // the three polygon lists could not fit in the bytes left (a polygon
    // takes at least 4). The mine-field count is not checked here: a reader
    // that does not read the records need not trust it.
    bool ReadCounts(int32_t counts[kCounts]);
    // One polygon's points, appended (the count is checked against the bytes
    // left first). A point with a coordinate that is not a finite number is
    // skipped, with one line in the AI log for the polygon; false when cut
    // short, the count is negative or a corner lies beyond the reach.
    bool ReadPoints(CPolygon& polygon);
    // One mine-field record's fields; its points go to polygon as above.
    bool ReadMineField(WString& shellName, int32_t& mines, uint8_t& side, CPolygon& polygon);

private:
    bool I32(int32_t& v);

    const uint8_t* mData;
    size_t mSize;
    size_t mPos = 0;
    LevelReach mReach;
    bool mHasReach = false;
    WString mWhy;
};
