// Node frames: ranges of node ids, their free lists and their bookkeeping.
#include "runtime/memory/node.h"

#include "runtime/core/error_fire.h"
#include "runtime/memory/collector_hook.h"
#include "runtime/platform/memory_region.h"

namespace qor::node {

namespace detail {
uintptr_t* slots = nullptr;
uint64_t links = 1;
memory::NodeFrame** by_range = nullptr;
}

using memory::NodeFrame;
using detail::free_link;
using detail::slots;

namespace {

constexpr size_t frame_slot_bytes = size_t{frame_capacity} * sizeof(uintptr_t);

// The frame owning each range of ids, by range number. Static and so zero
// from the start: only the pages of the ranges in use are ever touched.
NodeFrame* frames_by_range[max_frames];

// The ranges the slot array has room for: all of them, or fewer where the
// process's address space is limited.
uint32_t frame_limit = 0;

// The fewest ranges worth starting with: the library alone fills several.
constexpr uint32_t fewest_frames = 16;

[[nodiscard]] constexpr size_t slot_array_bytes(uint32_t frames) {
    return (size_t{frames} * frame_capacity + 1) * sizeof(uintptr_t);
}

[[noreturn]] void no_memory() { error::fire(error::Id::no_memory); }

// The lowest range without a frame.
uint32_t free_range() {
    for (uint32_t r = 0; r < frame_limit; r++)
        if (frames_by_range[r] == nullptr) return r;
    no_memory();
}

// Chains every node of a fresh frame, in ascending id order. The links of
// consecutive ids step by two, so the loop is a plain sequence the compiler
// writes several slots at a time.
void init_free_list(NodeFrame* frame) {
    const uint32_t first = frame->first_id;
    const uint32_t last = first + frame->capacity - 1;
    uintptr_t* const slot = slots + first;
    const uintptr_t link = free_link(first + 1);
    for (uint32_t k = 0; k < last - first; k++) slot[k] = link + 2 * uintptr_t{k};
    slots[last] = free_link(0);
    frame->free_head = first;
}

}  // namespace

void reserve_slots() {
    if (slots != nullptr) return;
    // Address space for every range, or for as many as a limit on the
    // process's address space (ulimit -v) leaves room for, one large page
    // more so that the array can start on a large-page boundary.
    constexpr size_t large = platform::large_page_size;
    void* p = nullptr;
    uint32_t frames = max_frames;
    while ((p = platform::os_reserve(slot_array_bytes(frames) + large)) == nullptr && frames > fewest_frames)
        frames = frames / 2 > fewest_frames ? frames / 2 : fewest_frames;
    if (p == nullptr) no_memory();
    const auto start = reinterpret_cast<uintptr_t>(p);
    slots = reinterpret_cast<uintptr_t*>((start + large - 1) & ~uintptr_t{large - 1});
    platform::os_prefer_large_pages(slots, slot_array_bytes(frames));
    frame_limit = frames;
    detail::by_range = frames_by_range;
}

// The slots of the first ranges share the array's first large page, made
// readable and writable and mapped in at once with the first frame: one
// page-table entry for the library's frames instead of twenty for each.
// Frames there still commit their own slots, as a frame released before
// gave its pages back.
void commit_slots(uint32_t first) {
    constexpr size_t large = platform::large_page_size;
    static uintptr_t* first_page_of = nullptr;  // the array whose first large page is committed
    const bool in_first_page = (size_t{first} + frame_capacity) * sizeof(uintptr_t) <= large;
    if (in_first_page && first_page_of != slots) {
        if (!platform::os_commit_prefaulted(slots, large)) no_memory();
        first_page_of = slots;
    }
    if (!platform::os_commit_prefaulted(slots + first, frame_slot_bytes)) no_memory();
}

NodeFrame* alloc_frame() {
    reserve_slots();
    uint32_t range = free_range();
    uint32_t first = range * frame_capacity + 1;
    // The free list below writes every slot of the frame.
    commit_slots(first);

    auto* frame = new NodeFrame{};
    frame->first_id = first;
    frame->capacity = frame_capacity;
    frame->stamp = collector::cycle_count();
    init_free_list(frame);
    frames_by_range[range] = frame;

    memory::Memory& m = memory::record();
    m.os_total += frame_slot_bytes;
    frame->prev = m.node_tail;
    if (m.node_tail) {
        m.node_tail->next = frame;
    } else {
        m.node_head = m.node_current = frame;
    }
    m.node_tail = frame;
    return frame;
}

NodeFrame* detail::frame_with_free_node() {
    memory::Memory& m = memory::record();
    NodeFrame* frame = nullptr;
    for (NodeFrame* f = m.node_head; f; f = f->next) {
        if (f->free_head != 0 && !f->retired) {
            frame = f;
            break;
        }
    }
    if (frame == nullptr) frame = alloc_frame();
    m.node_current = frame;
    return frame;
}

void free_ids(const NodeId* ids, size_t count) {
    if (count != 0) detail::links++;  // the ids and their buffers' room may be taken again
    for (size_t i = 0; i < count;) {
        NodeFrame* frame = frame_of(ids[i]);
        const uint32_t first = frame->first_id;
        const uint32_t span = frame->capacity;
        uint32_t head = frame->free_head;
        uint32_t freed = 0;
        for (; i < count && ids[i] - first < span; i++, freed++) {
            slots[ids[i]] = free_link(head);
            head = ids[i];
        }
        frame->free_head = head;
        frame->used -= freed;
    }
}

void free_frame(NodeFrame* frame) {
    memory::Memory& m = memory::record();
    (frame->prev ? frame->prev->next : m.node_head) = frame->next;
    (frame->next ? frame->next->prev : m.node_tail) = frame->prev;
    if (m.node_current == frame) m.node_current = m.node_tail;
    frames_by_range[(frame->first_id - 1) / frame_capacity] = nullptr;
    platform::os_decommit(slots + frame->first_id, frame_slot_bytes);
    m.os_total -= frame_slot_bytes;
    delete frame;
}

void note_cycle_start() {
    for (NodeFrame* frame = memory::record().node_head; frame; frame = frame->next)
        frame->touched = frame->used != frame->last_used;
}

void release_empty_frames() {
    memory::Memory& m = memory::record();
    bool current_chosen = false;
    for (NodeFrame* frame = m.node_head; frame;) {
        NodeFrame* next = frame->next;
        frame->idle = frame->used == 0 && !frame->touched ? frame->idle + 1 : 0;
        // The last frame left stays even when empty: releasing it would only
        // make the next allocation build it again.
        bool only = m.node_head == frame && m.node_tail == frame;
        if (frame->retired || (frame->idle >= memory::idle_collections_kept && !only)) {
            free_frame(frame);
        } else {
            if (!current_chosen && frame->used < frame->capacity) {
                m.node_current = frame;
                current_chosen = true;
            }
            frame->history = frame->history << 1 | (frame->used == frame->last_used ? 1u : 0u);
            frame->last_used = frame->used;
        }
        frame = next;
    }
}

}  // namespace qor::node
