// Reading the executable's own data from its file (/proc/self/exe), at the
// file offset of the loaded segment that holds it.
#include "runtime/platform/executable_bytes.h"

#include <elf.h>
#include <link.h>

#include <cstdint>
#include <span>

#include "runtime/platform/file_handle.h"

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

}  // namespace

bool read_executable_bytes(const void* data, size_t size, void* into) {
    Search search{reinterpret_cast<uintptr_t>(data), size};
    dl_iterate_phdr(find_in_executable, &search);
    if (search.offset < 0) return false;
    File exe = File::open("/proc/self/exe", open_flag::read);
    const std::span<uint8_t> copy{static_cast<uint8_t*>(into), size};
    return exe.valid() && exe.seek_to(search.offset) && exe.read_full(copy) == static_cast<int64_t>(size);
}

}  // namespace qor::platform
