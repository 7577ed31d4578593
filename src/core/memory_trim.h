#pragma once

// Hands the memory that the allocator keeps after a large answer or list has been freed back
// to the system: glibc keeps the pages of millions of small freed strings otherwise, and a
// client that once showed a district's grades would hold them until it ends.
void trimFreedMemory();
