// Reading the executable's own read-only data from its file.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "runtime/platform/executable_bytes.h"

namespace qor {
namespace {

// Read-only data of this executable, spanning several pages.
constexpr auto table = [] {
    std::array<uint8_t, 3 * 4096 + 77> bytes{};
    for (size_t i = 0; i < bytes.size(); i++) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
    return bytes;
}();

TEST(ExecutableBytes, ReadFromTheFileAsMapped) {
    // The whole table, and a piece of it that starts and ends inside pages.
    for (const auto& [from, size] : {std::pair<size_t, size_t>{0, table.size()}, {4000, 5000}, {table.size() - 1, 1}}) {
        std::vector<uint8_t> read(size, 0xEE);
        ASSERT_TRUE(platform::read_executable_bytes(table.data() + from, size, read.data())) << from;
        EXPECT_TRUE(std::equal(read.begin(), read.end(), table.begin() + static_cast<ptrdiff_t>(from))) << from;
    }
}

TEST(ExecutableBytes, MemoryOutsideTheExecutableIsRefused) {
    std::vector<uint8_t> heap(100, 1);
    uint8_t into[100] = {};
    EXPECT_FALSE(platform::read_executable_bytes(heap.data(), heap.size(), into));
    uint8_t stack[16] = {};
    EXPECT_FALSE(platform::read_executable_bytes(stack, sizeof stack, into));
}

}  // namespace
}  // namespace qor
