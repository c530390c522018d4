#pragma once
// The saved-record check shared by the record fuzz targets: a record that
// loads saves; that save loads again to its last byte and saves to the same
// bytes.

#include <cstdint>

#include "fuzz/FuzzSupport.h"
#include "tests/units/UnitTestUtil.h"

// prepare(T&) readies a fresh object before each load (a source list, ...);
// loaded(T&) checks one that loaded.
template <class T, class Prepare, class Loaded>
void CheckRecordRoundTrip(const uint8_t* data, uint32_t n, Prepare prepare, Loaded loaded) {
    const auto loadOnce = [&](const uint8_t* bytes, uint32_t size, Bytes& saved, uint32_t& consumed) {
        CSaveBuffer in;
        Check(in.Assign(bytes, size));
        T object;
        prepare(object);
        if (!object.Load(&in)) return false;
        loaded(object);
        consumed = in.GetReadPos();
        saved = SavedBytes(object);
        Check(!saved.empty());
        return true;
    };
    Bytes first, second;
    uint32_t consumed = 0, again = 0;
    if (!loadOnce(data, n, first, consumed)) return;
    Check(first.size() <= consumed);
    Check(loadOnce(first.data(), uint32_t(first.size()), second, again));
    Check(again == first.size());
    Check(second == first);
}
