// OS regions of the memory manager: prefaulted regions smaller than a large
// page share one, each goes back on its own, and a manager set up again
// and again keeps no mapping of the runs before.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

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

}  // namespace
}  // namespace qor::test
