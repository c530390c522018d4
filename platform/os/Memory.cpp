/*
 * Maps zeroed anonymous memory on 2 MB boundaries and hints to Linux that huge pages should back
 * it. A block from MapLargePages goes back through UnmapLargePages with the same size;
 * AdviseLargePages only hints for a range the caller already has.
 */
#include "platform/os/Memory.h"

#include <sys/mman.h>
#include <sys/prctl.h>

#include <cstdint>
#include <fstream>
#include <string>

namespace os {

void* MapLargePages(size_t bytes) {
    // One large page more than asked, so that an aligned run lies inside;
    // the ends outside it go back at once.
    const size_t mapped = bytes + kLargePage;
    void* raw = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    // Rounds up to a 2 MB boundary: a start at 5 MB gives 6 MB, so 1 MB is cut from the front and
    // 1 MB from the end.
    const uintptr_t aligned = (start + kLargePage - 1) & ~uintptr_t(kLargePage - 1);
    if (aligned > start)
        ::munmap(raw, aligned - start);
    if (const size_t tail = start + mapped - (aligned + bytes); tail > 0)
        ::munmap(reinterpret_cast<void*>(aligned + bytes), tail);
    void* pages = reinterpret_cast<void*>(aligned);
    ::madvise(pages, bytes, MADV_HUGEPAGE);
    return pages;
}

void UnmapLargePages(void* pages, size_t bytes) {
    if (pages)
        ::munmap(pages, bytes);
}

bool LargePagesOffered() {
    // Worked out once per process, so a later mode change goes unnoticed; an unreadable file
    // leaves text empty and gives false.
    static const bool offered = [] {
        if (::prctl(PR_GET_THP_DISABLE, 0, 0, 0, 0) > 0)
            return false;
        // "always [madvise] never": the word in brackets is the mode.
        std::ifstream mode("/sys/kernel/mm/transparent_hugepage/enabled");
        std::string text;
        std::getline(mode, text);
        return text.find("[always]") != std::string::npos || text.find("[madvise]") != std::string::npos;
    }();
    return offered;
}

void AdviseLargePages(void* data, size_t bytes) {
    const uintptr_t start = reinterpret_cast<uintptr_t>(data);
    const uintptr_t first = (start + kLargePage - 1) & ~uintptr_t(kLargePage - 1);
    // Rounded down while first is rounded up: 6 MB starting at 1 MB advises only 2 MB to 6 MB.
    const uintptr_t end = (start + bytes) & ~uintptr_t(kLargePage - 1);
    if (end > first)
        ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

}  // namespace os
