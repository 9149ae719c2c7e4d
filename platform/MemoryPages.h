#pragma once
#include <cstddef>

// Writes one byte in every page of [data, data + bytes), so that the kernel
// (and, in a virtual machine, the hypervisor under it) has mapped each page
// before someone waits on it. On the machines we measure on a page's first
// touch costs about 10 µs even after madvise(MADV_POPULATE_WRITE), which
// readies the kernel's side only: a 4K picture's 8,100 pages are then some
// 80 ms. The bytes written are zero; what was there is lost.
void touchPages(void* data, std::size_t bytes);
