#pragma once
// The level's covers file (docs/formats/covers.md), little-endian, no
// header: int32 count, then count records of 16 bytes: the defence bonus
// (float32, its 4 bytes kept as they are), int32 state (only its low byte
// counts), float32 x, float32 y. The covers editor writes it; the editor and
// the AI world read it through ReadCoversFile.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Engine/core/String.h"
#include "Engine/math/Ground2d.h"

class CCoverPoint;

// The file's bytes: the plain covers (not doors) with the saved flag, in
// list order.
std::string CoversFileBytes(const std::vector<std::unique_ptr<CCoverPoint>>& covers);
// What a reader hears while it reads: the count once it is read, then each
// record's index once the record is taken (or skipped).
struct CoversReadObserver {
    std::function<void(int32_t count)> counted;
    std::function<void(int32_t record)> read;
    // No line in the AI log: a second reading of bytes already read.
    bool quiet = false;
};

// Appends a cover for every whole record, with the number of covers this
// read appended before it as its index (the record's index while none was
// skipped) and its bounds computed; a state byte other than 0, 1, 2 gives
// state 0 and a line in the AI log; a record whose x, y or bonus is not a
// finite number is skipped with a line in the AI log. Room is reserved only
// for the records the bytes can hold. False when the count or a record is
// cut short (the covers before it stay appended), and, reading nothing,
// for a negative count or bytes after the last record.
bool ReadCoversFile(const uint8_t* data, size_t size, std::vector<std::unique_ptr<CCoverPoint>>& out,
                    const CoversReadObserver& observer = {});

// The same records without making covers: take(point, value, state) for
// each whole record at a place, in file order, with the same checks, logs
// and answer.
using CoverRecordTaker = std::function<void(const Point2d& point, float value, int32_t state)>;
bool ReadCoverRecords(const uint8_t* data, size_t size, const CoverRecordTaker& take,
                      const CoversReadObserver& observer = {});
// How many records the file can hand over: its count, bounded by its bytes.
size_t CoverRecordRoom(const uint8_t* data, size_t size);
// Each whole record's state word as the readers take it: its low byte, 0
// for one above 2 (the differences a write-back allows the file).
void CoverStatesAsRead(std::string& bytes);
// Whether every record of the file reads as it is: a count of 0 or more,
// exactly that many records and nothing after them, every place and bonus
// a finite number. Why not, when it is not. Logs nothing.
bool CoversFileIsWhole(const uint8_t* data, size_t size, WString& why);
