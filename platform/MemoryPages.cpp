#include "platform/MemoryPages.h"

#include <unistd.h>

void touchPages(void* data, std::size_t bytes) {
    static const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    volatile unsigned char* bytesOf = static_cast<unsigned char*>(data);
    for (std::size_t at = 0; at < bytes; at += page)
        bytesOf[at] = 0;
    // The memory need not start on a page: its last bytes may lie past the
    // last page touched.
    if (bytes > 0)
        bytesOf[bytes - 1] = 0;
}
