/*
 * Builds expected byte strings by hand and takes the actual ones from a save buffer, so a test can
 * compare the two as plain vectors. ByteImage is chained: each call appends to the same vector and
 * returns the object, so the order of the calls is the layout of the record. Nothing is aligned
 * for the caller, who has to write padding out as zeros. EveryOrderKind supplies sample objects
 * for checks that must hold across the order classes.
 */
#pragma once
// Shared by the unit tests and the records fuzz target: byte images of
// records written the way the record tables read, and one order of each of
// the 24 kinds with a payload of its own.

#include <bit>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Engine/core/SaveBuffer.h"
#include "Engine/units/Target.h"

using Bytes = std::vector<uint8_t>;

// Little-endian values appended in the order given.
struct ByteImage {
    Bytes bytes;

    ByteImage& u8(uint8_t v) {
        bytes.push_back(v);
        return *this;
    }
    ByteImage& i32(int32_t v) {
        // The cast to unsigned comes first so that negative values shift in zero bits and keep
        // their two's complement bytes: -19 is 0xFFFFFFED and is appended as ED FF FF FF.
        for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(uint32_t(v) >> (8 * i)));
        return *this;
    }
    ByteImage& f32(float v) { return i32(std::bit_cast<int32_t>(v)); }
    ByteImage& f64(double v) {
        const uint64_t bits = std::bit_cast<uint64_t>(v);
        for (int i = 0; i < 8; ++i) bytes.push_back(uint8_t(bits >> (8 * i)));
        return *this;
    }
    ByteImage& point(double x, double y) { return f64(x).f64(y); }
    // The count must not be negative: converted to size_t it would become a huge length.
    ByteImage& zeros(int n) {
        bytes.insert(bytes.end(), size_t(n), 0);
        return *this;
    }
    // A 32-bit count of UTF-16 units, not of bytes, then each unit low byte first with no
    // terminator: u"ab" gives 02 00 00 00 61 00 62 00.
    ByteImage& text(const std::u16string& s) {
        i32(int32_t(s.size()));
        for (char16_t c : s) u8(uint8_t(c)).u8(uint8_t(c >> 8));
        return *this;
    }
};

// Returns a copy, so the result stays valid when the buffer is later reset or destroyed.
inline Bytes Contents(const CSaveBuffer& buffer) {
    return Bytes(buffer.GetData(), buffer.GetData() + buffer.GetSize());
}

// What the object saves; empty when the save fails.
inline Bytes SavedBytes(CSaveable& object) {
    CSaveBuffer buffer;
    return object.Save(&buffer) ? Contents(buffer) : Bytes();
}

inline void AssignBytes(CSaveBuffer& buffer, const Bytes& bytes) { buffer.Assign(bytes.data(), uint32_t(bytes.size())); }

// One order of every kind with a class, in type order.
inline std::vector<std::unique_ptr<CTarget>> EveryOrderKind() {
    // Payload numbers differ within an order, so that two swapped fields change the result. The
    // fractions, such as -0.75 and 1.25, are exact in binary and survive a trip through float
    // unchanged.
    std::vector<std::unique_ptr<CTarget>> orders;
    auto path = std::make_unique<CPolygon>();
    path->AddPoint({1, 2});
    path->AddPoint({3, 4});
    OrientedRect outline;
    outline.Set({10, 20}, 0.5f, 6.0, 3.0);
    orders.push_back(std::make_unique<CTargetEmpty>());
    orders.push_back(std::make_unique<CTargetPath>(Point2d{1, 2}, 3.5));
    orders.push_back(std::make_unique<CTargetWave>(Point2d{4, 5}, true, 2.0));
    orders.push_back(std::make_unique<CTargetWedge>(Point2d{6, 7}, false, 1.5));
    orders.push_back(std::make_unique<CTargetDeploy>(Point2d{8, 9}, 1.25f, 4.0));
    orders.push_back(std::make_unique<CTargetEscape>(Point2d{10, 11}));
    // Ownership of the polygon passes to this order; path is null from here on.
    orders.push_back(std::make_unique<CTargetDefPath>(std::move(path), 2.5));
    orders.push_back(std::make_unique<CTargetRotate>(-0.75f));
    orders.push_back(std::make_unique<CTargetRotateToPnt>(Point2d{12, 13}, 0.25f));
    orders.push_back(std::make_unique<CTargetPathToLine>(Point2d{14, 15}, Point2d{16, 17}, 18, -19));
    orders.push_back(std::make_unique<CTargetLoadInVeh>(300, true, u"crew", 6.5));
    orders.push_back(std::make_unique<CTargetUnloadInVeh>(301, false));
    orders.push_back(std::make_unique<CTargetUnloadPlane>(302, Point2d{20, 21}));
    orders.push_back(std::make_unique<CTargetCover>(Point2d{22, 23}));
    orders.push_back(std::make_unique<CTargetRepair>(303, Point2d{24, 25}));
    orders.push_back(std::make_unique<CTargetMiningField>(7u, 26));
    orders.push_back(std::make_unique<CTargetMiningFieldClean>(8u, 27));
    orders.push_back(std::make_unique<CTargetFireState>(true));
    orders.push_back(std::make_unique<CTargetDyking>());
    orders.push_back(std::make_unique<CTargetTempBarrier>());
    orders.push_back(std::make_unique<CTargetMoveToVictim>(outline, Point2d{28, 29}));
    orders.push_back(std::make_unique<CTargetApproachPnt>(Point2d{30, 31}));
    orders.push_back(std::make_unique<CTargetAttackUnit>(304));
    orders.push_back(std::make_unique<CTargetAttackPnt>(Point2d{32, 33}));
    return orders;
}
