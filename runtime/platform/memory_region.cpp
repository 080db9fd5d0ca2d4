// Virtual-memory regions on mmap/munmap.
#include "runtime/platform/memory_region.h"

#include <pthread.h>
#include <sys/mman.h>

#include <cstdint>

#include "runtime/core/throw.h"

namespace qor::platform {

namespace {

// The masks below work only for a power of two, and mprotect and madvise refuse a start that is
// not on a page boundary.
constexpr uintptr_t page_size = 4096;

uintptr_t page_down(uintptr_t a) { return a & ~(page_size - 1); }
// Address 0x1234 goes up to 0x2000, where page_down gives 0x1000; an exact multiple stays put in
// both.
uintptr_t page_up(uintptr_t a) { return (a + page_size - 1) & ~(page_size - 1); }

}  // namespace

void* os_alloc(size_t size, bool executable) {
    int protection = PROT_READ | PROT_WRITE | (executable ? PROT_EXEC : 0);
    // mmap refuses a length of zero, so an empty request takes the failure path directly and
    // throws.
    void* p = size == 0 ? MAP_FAILED
                        : mmap(nullptr, size, protection, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) rt::throw_code(rt::throw_region_alloc_failed);
    return p;
}

void* os_alloc_prefaulted(size_t size) {
    void* p = size == 0 ? MAP_FAILED
                        : mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (p == MAP_FAILED) rt::throw_code(rt::throw_region_alloc_failed);
    return p;
}

void os_free(void* address, size_t size) {
    if (munmap(address, size) != 0) rt::throw_code(rt::throw_region_free_failed);
}

void* os_reserve(size_t size) {
    void* p = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

bool os_commit(void* address, size_t size) {
    // Rounds outward so that partly covered pages are included: 0x1000 bytes at 0x1800 open 0x1000
    // up to 0x3000.
    uintptr_t start = page_down(reinterpret_cast<uintptr_t>(address));
    uintptr_t end = page_up(reinterpret_cast<uintptr_t>(address) + size);
    return mprotect(reinterpret_cast<void*>(start), end - start, PROT_READ | PROT_WRITE) == 0;
}

bool os_commit_prefaulted(void* address, size_t size) {
    // The commit must come first, since populating for write needs pages that are already
    // writable.
    if (!os_commit(address, size)) return false;
    uintptr_t start = page_down(reinterpret_cast<uintptr_t>(address));
    uintptr_t end = page_up(reinterpret_cast<uintptr_t>(address) + size);
    // Only advice: a kernel without it leaves the pages to fault in one by one.
    madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
    return true;
}

void os_map_in_readable(const void* address, size_t size) {
    uintptr_t start = page_down(reinterpret_cast<uintptr_t>(address));
    uintptr_t end = page_up(reinterpret_cast<uintptr_t>(address) + size);
    if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_READ);
}

void os_prefer_large_pages(void* address, size_t size) { madvise(address, size, MADV_HUGEPAGE); }

void os_decommit(void* address, size_t size) {
    // Rounds inward, the reverse of os_commit, because an edge page may hold a neighbour's live
    // data: 0x1000 bytes at 0x1800 give 0x2000 for both ends, so nothing is released.
    uintptr_t start = page_up(reinterpret_cast<uintptr_t>(address));
    uintptr_t end = page_down(reinterpret_cast<uintptr_t>(address) + size);
    if (end <= start) return;
    auto* p = reinterpret_cast<void*>(start);
    // Dropping the pages is what frees the memory and makes them zero later; PROT_NONE alone would
    // keep their contents.
    madvise(p, end - start, MADV_DONTNEED);
    mprotect(p, end - start, PROT_NONE);
}

// A thread's stack never moves, and asking the system costs a system call
// (the main thread's answer even reads /proc/self/maps), while the call
// stack asks at every top-level run: each thread asks once.
StackRange thread_stack() {
    thread_local const StackRange range = [] {
        StackRange found;
        pthread_attr_t attributes;
        // The attributes are set up only on success, so they are destroyed only in this branch.
        // After a failure the null address and zero size are kept for the thread's whole life,
        // without another try.
        if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
            void* low = nullptr;
            pthread_attr_getstack(&attributes, &low, &found.size);
            pthread_attr_destroy(&attributes);
            found.low = static_cast<char*>(low);
        }
        return found;
    }();
    return range;
}

}  // namespace qor::platform
