// The memory manager's record, its set-up and release, and the OS regions
// that every frame is made of.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "runtime/core/error_fire.h"
#include "runtime/memory/memory_record.h"
#include "runtime/memory/node.h"
#include "runtime/memory/series.h"
#include "runtime/platform/memory_region.h"
#include "runtime/core/throw.h"

namespace qor::memory {

namespace detail {
Memory the_record;
}

using detail::the_record;

namespace {

constexpr uint64_t page_size = 4096;
// No region is ever this large; beyond it the page rounding could wrap.
constexpr uint64_t largest_region = uint64_t{1} << 40;

uint64_t page_round(uint64_t size) { return (size + page_size - 1) & ~(page_size - 1); }

// Address space for a region that starts on a large-page boundary, so that
// the large pages it asks for cover it from its first byte: a reservation
// one large page longer, less the ends outside the aligned range.
void* reserve_large_page_aligned(uint64_t size) {
    constexpr uint64_t large = platform::large_page_size;
    auto* raw = static_cast<uint8_t*>(platform::os_reserve(size + large));
    if (raw == nullptr) return nullptr;
    const auto start = reinterpret_cast<uintptr_t>(raw);
    auto* aligned = reinterpret_cast<uint8_t*>((start + large - 1) & ~uintptr_t{large - 1});
    const uint64_t before = static_cast<uint64_t>(aligned - raw);
    if (before != 0) platform::os_free(raw, before);
    if (large - before != 0) platform::os_free(aligned + size, large - before);
    return aligned;
}

// Prefaulted regions smaller than a large page, carved one after another
// from the front of a large page mapped in at once: the first series frame
// takes one fault and one page-table entry for its megabyte instead of 257,
// where each entry costs the kernel far more than the zeroing does. A
// carved region goes back on its own (munmap splits the large page); the
// part of the page never carved goes back with release_all.
struct LargePageRest {
    uint8_t* next = nullptr;
    uint64_t left = 0;
};
LargePageRest large_page_rest;

void release_large_page_rest() {
    if (large_page_rest.left != 0) platform::os_free(large_page_rest.next, large_page_rest.left);
    large_page_rest = {};
}

}  // namespace

void init() {
    release_all();
    node::reserve_slots();
}

void release_all() {
    Memory& m = the_record;
    while (m.node_head) node::free_frame(m.node_head);
    for (SeriesFrame* f = m.series_head; f;) {
        SeriesFrame* next = f->next;
        os_free_region(f, f->region_bytes);
        f = next;
    }
    for (BigRegion* r = m.big_head; r;) {
        BigRegion* next = r->next;
        os_free_growable_region(r, r->region_bytes, r->span_bytes);
        r = next;
    }
    for (series::Buffer* b : m.heap_buffers) ::operator delete(series::footprint_start(b));
    release_large_page_rest();
    m = Memory{};
}

namespace {

// Whole pages starting on a large-page boundary with large pages asked
// for, readable and writable, and mapped in at once when `prefault` asks.
// Where the system gives no large pages, the pages are small as for any
// region; nullptr when the address space is refused.
void* map_on_large_pages(uint64_t rounded, bool prefault) {
    void* p = reserve_large_page_aligned(rounded);
    if (p == nullptr) return nullptr;
    platform::os_prefer_large_pages(p, rounded);
    if (!(prefault ? platform::os_commit_prefaulted(p, rounded) : platform::os_commit(p, rounded))) {
        platform::os_free(p, rounded);
        return nullptr;
    }
    return p;
}

// A region of whole pages that is mapped in at once and spans a large page
// or more: the series frames the boot fills and every later frame of 2 MB
// take one fault, and one TLB entry, per 2 MB instead of 512 of each.
void* alloc_on_large_pages(uint64_t rounded) { return map_on_large_pages(rounded, true); }

// A prefaulted region below a large page, from the rest of the current
// large page or the front of a new one. The whole large page is made
// readable and writable at once (a large page needs one mapping across it),
// and only the carved pages are mapped in: where the system gives no large
// pages, the rest costs nothing until it is carved. nullptr when the OS
// refuses (the caller maps the region on its own).
void* carve_from_large_page(uint64_t rounded) {
    constexpr uint64_t large = platform::large_page_size;
    LargePageRest& rest = large_page_rest;
    if (rest.left < rounded) {
        void* page = map_on_large_pages(large, false);
        if (page == nullptr) return nullptr;
        release_large_page_rest();
        rest = {static_cast<uint8_t*>(page), large};
    }
    if (!platform::os_commit_prefaulted(rest.next, rounded)) return nullptr;
    void* p = rest.next;
    rest.next += rounded;
    rest.left -= rounded;
    return p;
}

// The mapping behind os_alloc_region and os_alloc_table_region.
void* map_region(uint64_t size, uint64_t& reserved, bool prefault) {
    if (size == 0 || size > largest_region) error::fire(error::Id::no_memory);
    const uint64_t rounded = page_round(size);
    void* p = nullptr;
    try {
        if (prefault) p = rounded >= platform::large_page_size ? alloc_on_large_pages(rounded) : carve_from_large_page(rounded);
        if (p == nullptr) p = prefault ? platform::os_alloc_prefaulted(rounded) : platform::os_alloc(rounded);
    } catch (const rt::Throw&) {
        error::fire(error::Id::no_memory);
    }
    reserved = rounded;
    return p;
}

void unmap_region(void* address, uint64_t reserved) {
    try {
        platform::os_free(address, reserved);
    } catch (const rt::Throw&) {
        error::fire(error::Id::wrong_mem);
    }
}

}  // namespace

void* os_alloc_region(uint64_t size, uint64_t& reserved, bool prefault) {
    void* p = map_region(size, reserved, prefault);
    the_record.os_total += reserved;
    return p;
}

void os_free_region(void* address, uint64_t reserved) {
    the_record.os_total -= reserved;
    unmap_region(address, reserved);
}

void* os_alloc_table_region(uint64_t size, uint64_t& reserved) { return map_region(size, reserved, true); }

void os_free_table_region(void* address, uint64_t reserved) { unmap_region(address, reserved); }

void* os_alloc_growable_region(uint64_t size, uint64_t span, uint64_t& committed, uint64_t& reserved) {
    if (size == 0 || size > largest_region) error::fire(error::Id::no_memory);
    const uint64_t rounded = page_round(size);
    uint64_t whole = std::max(rounded, page_round(std::min(span, largest_region)));
    void* p = reserve_large_page_aligned(whole);
    // Where address space is limited, a region without room to grow.
    if (p == nullptr) p = platform::os_reserve(whole = rounded);
    if (p == nullptr) error::fire(error::Id::no_memory);
    if (!platform::os_commit(p, rounded)) {
        platform::os_free(p, whole);
        error::fire(error::Id::no_memory);
    }
    the_record.os_total += rounded;
    committed = rounded;
    reserved = whole;
    return p;
}

bool os_grow_region(void* address, uint64_t size, uint64_t& committed, uint64_t span) {
    const uint64_t rounded = page_round(size);
    if (rounded <= committed) return true;
    if (rounded > span || !platform::os_commit(static_cast<uint8_t*>(address) + committed, rounded - committed))
        return false;
    the_record.os_total += rounded - committed;
    committed = rounded;
    return true;
}

void os_free_growable_region(void* address, uint64_t committed, uint64_t span) {
    the_record.os_total -= committed;
    try {
        platform::os_free(address, span);
    } catch (const rt::Throw&) {
        error::fire(error::Id::wrong_mem);
    }
}

}  // namespace qor::memory
