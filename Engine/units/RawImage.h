#pragma once
// The records units save as fixed-layout images (delay flags and timers,
// the supply record, skills, place references) go through the save buffer
// in one piece: Record has kImageBytes, ToImage and
// FromImage (which may refuse an image by answering false).

#include <cstdint>
#include <type_traits>

#include "Engine/core/SaveBuffer.h"

template <class Record>
bool SaveRawImage(CSaveBuffer& buffer, const Record& record) {
    uint8_t image[Record::kImageBytes];
    record.ToImage(image);
    return buffer.WriteRaw(image, Record::kImageBytes);
}

// Nothing is read, and the record is untouched, when the bytes are missing.
template <class Record>
bool LoadRawImage(CSaveBuffer& buffer, Record& record) {
    uint8_t image[Record::kImageBytes];
    if (!buffer.ReadRaw(image, Record::kImageBytes)) return false;
    if constexpr (std::is_same_v<decltype(record.FromImage(image)), bool>) {
        return record.FromImage(image);
    } else {
        record.FromImage(image);
        return true;
    }
}
