#pragma once
// A 64-bit digest of bytes, to tell cheaply whether two contents differ
// (XXH3: not for security, for change detection).

#include <cstddef>
#include <cstdint>

uint64_t Digest64(const void* data, size_t size);
