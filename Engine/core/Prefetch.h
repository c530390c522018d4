#pragma once

#include <cstddef>

// Asks the cache for an object's lines ahead of its use. A step walks
// hundreds of units, each its own allocation: without this every unit's
// first touch waits on memory.
inline void PrefetchBytes(const void* object, std::size_t bytes) {
    const char* p = static_cast<const char*>(object);
    for (std::size_t offset = 0; offset < bytes; offset += 64) __builtin_prefetch(p + offset);
}

template <class T>
inline void PrefetchObject(const T* object) {
    PrefetchBytes(object, sizeof(T));
}
