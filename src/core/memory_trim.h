#pragma once

#include <cstddef>

// Hands the memory that the allocator keeps after a large answer or list has been freed back
// to the system: glibc keeps the pages of millions of small freed strings otherwise, and a
// client that once showed a district's grades would hold them until it ends.
void trimFreedMemory();

// Gives every block of largeBlockBytes or more a mapping of its own, for the whole process: freeing
// such a block hands it back to the system at once, and huge-page advice on it ends with it.
// glibc's own threshold rises to the size of the largest block freed (up to 32 MiB), after which a
// large list lands in the heap: advice given there stays on that stretch of the heap, the
// kernel fills it with 2 MiB pages again after a trim, and the client on show held twice its
// list. Called once, before the first large answer; later calls change nothing.
void keepLargeBlocksApart();
inline constexpr std::size_t largeBlockBytes = std::size_t(1) * 1024 * 1024;

// Asks for huge pages under the whole pages of a large buffer not yet written, a block of its
// own (see keepLargeBlocksApart): on a virtual machine, faulting fresh memory in page by page
// can cost more than the work that fills it. Where the system gives huge pages only on request
// (or not at all), this is all it takes.
void adviseHugePages(void* start, std::size_t bytes);
