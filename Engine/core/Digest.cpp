/*
 * An empty range hashes a literal's address, so data may be null.
 */
#include "Engine/core/Digest.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

uint64_t Digest64(const void* data, size_t size) { return XXH3_64bits(size ? data : "", size); }
