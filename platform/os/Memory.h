#pragma once
// Memory for large working sets that fill at once (a script state, a saved
// block of its globals): in whole 2 MB pages where the system offers
// transparent huge pages, so that filling them costs a page fault per 2 MB
// rather than per 4 KB (on a virtual machine each fault is dear).

#include <cstddef>

namespace os {

constexpr size_t kLargePage = size_t(2) << 20;

// `bytes` (a multiple of kLargePage) of zeroed memory aligned to
// kLargePage, huge pages asked for; null on failure.
void* MapLargePages(size_t bytes);
void UnmapLargePages(void* pages, size_t bytes);
// False where the system gives this process no transparent huge pages
// (switched off, or off for the process): chunks of ordinary pages then
// only scatter what the C heap would keep together.
bool LargePagesOffered();
// Asks for huge pages behind the whole large pages inside [data, data +
// bytes); only a hint.
void AdviseLargePages(void* data, size_t bytes);

}  // namespace os
