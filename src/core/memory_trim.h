#pragma once

#include <cstddef>

// Hands the memory that the allocator keeps after a large answer or list has been freed back
// to the system: glibc keeps the pages of millions of small freed strings otherwise, and a
// client that once showed a district's grades would hold them until it ends.
void trimFreedMemory();

// Asks for huge pages under the whole pages of a large buffer not yet written: on a virtual
// machine, faulting fresh memory in page by page can cost more than the work that fills it.
// Where the system gives huge pages only on request (or not at all), this is all it takes.
void adviseHugePages(void* start, std::size_t bytes);
