// OS regions of the memory manager: prefaulted regions smaller than a large
// page share one, each goes back on its own, and a manager set up again
// and again keeps no mapping of the runs before.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "memory_fixture.h"
#include "runtime/memory/memory_record.h"
#include "runtime/platform/memory_region.h"

namespace qor::test {
namespace {

// Lines of /proc/self/maps: one per mapping of the process.
size_t mapping_count() {
    std::ifstream maps("/proc/self/maps");
    size_t lines = 0;
    for (std::string line; std::getline(maps, line);) lines++;
    return lines;
}

TEST_F(MemoryTest, SmallPrefaultedRegionsAreCarvedFromOneLargePage) {
    memory::Memory& m = memory::record();
    const uint64_t total = m.os_total;
    uint64_t first_bytes = 0, second_bytes = 0;
    auto* first = static_cast<uint8_t*>(memory::os_alloc_region(300000, first_bytes, true));
    auto* second = static_cast<uint8_t*>(memory::os_alloc_region(5000, second_bytes, true));
    // Page-rounded sizes, counted as before: only what was asked for.
    EXPECT_EQ(first_bytes, 303104u);
    EXPECT_EQ(second_bytes, 8192u);
    EXPECT_EQ(m.os_total, total + first_bytes + second_bytes);
    // Back to back from the front of a large page.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % platform::large_page_size, 0u);
    EXPECT_EQ(second, first + first_bytes);
    // Zero-filled, writable to the last byte, and neither overlaps the other.
    for (uint64_t i = 0; i < first_bytes; i += 4093) ASSERT_EQ(first[i], 0) << i;
    for (uint64_t i = 0; i < second_bytes; i++) ASSERT_EQ(second[i], 0) << i;
    std::memset(first, 0xA5, first_bytes);
    std::memset(second, 0x5A, second_bytes);
    EXPECT_EQ(first[first_bytes - 1], 0xA5);
    EXPECT_EQ(second[0], 0x5A);

    // The first goes back alone; the second keeps its bytes.
    memory::os_free_region(first, first_bytes);
    EXPECT_EQ(m.os_total, total + second_bytes);
    EXPECT_EQ(second[second_bytes - 1], 0x5A);

    // A region larger than the rest of the page starts a new large page.
    uint64_t third_bytes = 0;
    auto* third = static_cast<uint8_t*>(memory::os_alloc_region(platform::large_page_size - 4096, third_bytes, true));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(third) % platform::large_page_size, 0u);
    EXPECT_EQ(third[third_bytes - 1], 0);
    third[third_bytes - 1] = 1;
    memory::os_free_region(second, second_bytes);
    memory::os_free_region(third, third_bytes);
    EXPECT_EQ(m.os_total, total);
}

TEST_F(MemoryTest, SettingUpAgainLeavesNoMappingBehind) {
    auto one_run = [] {
        memory::release_all();
        memory::init();
        node::alloc_frame();
        series::alloc_frame();
        uint64_t bytes = 0;
        void* region = memory::os_alloc_region(70000, bytes, true);
        memory::os_free_region(region, bytes);
    };
    one_run();
    const size_t mappings = mapping_count();
    for (int i = 0; i < 40; i++) one_run();
    EXPECT_LE(mapping_count(), mappings);
}

// Frames whose slots share the array's first large page: one released
// (its pages given back) and made again, and one past that page, each
// hand out every id of a complete free list.
TEST_F(MemoryTest, NodeFramesReleasedAndMadeAgainInTheFirstLargePage) {
    memory::Memory& m = memory::record();
    std::vector<memory::NodeFrame*> frames;
    const uint32_t in_first_page = platform::large_page_size / sizeof(uintptr_t) / node::frame_capacity;
    for (uint32_t i = 0; i < in_first_page + 2; i++) frames.push_back(node::alloc_frame());
    const std::vector<uint32_t> released = {frames[1]->first_id, frames[in_first_page + 1]->first_id};
    node::free_frame(frames[1]);
    node::free_frame(frames[in_first_page + 1]);
    for (uint32_t again = 0; again < 2; again++) {
        memory::NodeFrame* frame = node::alloc_frame();
        const uint32_t first = frame->first_id;
        EXPECT_EQ(first, released[again]);
        m.node_current = frame;
        for (uint32_t k = 0; k < node::frame_capacity; k++) {
            const NodeId id = node::alloc();
            ASSERT_EQ(id, first + k);
            ASSERT_EQ(node::resolve(id), nullptr);
        }
        EXPECT_EQ(frame->free_head, 0u);
    }
}

}  // namespace
}  // namespace qor::test
