// Reading the executable's own data from its file (/proc/self/exe), at the
// file offset of the loaded segment that holds it.
#include "runtime/platform/executable_bytes.h"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace qor::platform {

namespace {

struct Search {
    uintptr_t address;
    size_t size;
    off_t offset = -1;  // in the file, once found
};

// The first object dl_iterate_phdr reports is the executable itself; its
// loaded segment that holds the whole range gives the range's file offset.
int find_in_executable(dl_phdr_info* info, size_t, void* raw) {
    auto* search = static_cast<Search*>(raw);
    for (int i = 0; i < info->dlpi_phnum; i++) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD) continue;
        const uintptr_t start = info->dlpi_addr + ph.p_vaddr;
        if (search->address >= start && search->address + search->size <= start + ph.p_filesz)
            search->offset = static_cast<off_t>(ph.p_offset + (search->address - start));
    }
    return 1;  // the executable only
}

bool read_all(int fd, uint8_t* into, size_t size, off_t offset) {
    while (size > 0) {
        const ssize_t got = pread(fd, into, size, offset);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        into += got;
        size -= static_cast<size_t>(got);
        offset += got;
    }
    return true;
}

}  // namespace

bool read_executable_bytes(const void* data, size_t size, void* into) {
    Search search{reinterpret_cast<uintptr_t>(data), size};
    dl_iterate_phdr(find_in_executable, &search);
    if (search.offset < 0) return false;
    const int fd = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool read = read_all(fd, static_cast<uint8_t*>(into), size, search.offset);
    close(fd);
    return read;
}

}  // namespace qor::platform
