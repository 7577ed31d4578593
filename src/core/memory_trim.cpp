/*
 * Wraps allocator and kernel calls that exist only on some platforms; elsewhere these functions do
 * nothing.
 */
#include "memory_trim.h"

#include <cstdint>
#include <cstdlib> // defines __GLIBC__ on glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

void trimFreedMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

void keepLargeBlocksApart() {
#if defined(__GLIBC__)
    static const bool once = mallopt(M_MMAP_THRESHOLD, int(largeBlockBytes)) != 0;
    (void)once;
#endif
}

void adviseHugePages([[maybe_unused]] void* start, [[maybe_unused]] std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    // madvise needs a page-aligned start, and only whole pages inside the buffer may be touched:
    // with 4096-byte pages, 5000 to 13000 becomes 8192 to 12288.
    const std::uintptr_t from = (std::uintptr_t(start) + page - 1) & ~(page - 1);
    const std::uintptr_t to = (std::uintptr_t(start) + bytes) & ~(page - 1);
    if (to > from)
        madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#endif
}
