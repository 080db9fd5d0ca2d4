// Reads from a terminal or pipe with a time limit, for key decoding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace qor::platform {

// Answers of read_input_within besides a count of bytes.
inline constexpr int64_t input_end = -1;          // end of input, or a failed read
inline constexpr int64_t input_timeout = -2;      // nothing arrived in time
inline constexpr int64_t input_interrupted = -3;  // a signal (a size change) came first

// Waits at most `timeout_ms` milliseconds (for ever when negative, not at
// all when 0) for input on `fd`, then reads what is there into `into` and
// answers the count read.
[[nodiscard]] int64_t read_input_within(int fd, std::span<uint8_t> into, int timeout_ms);

}  // namespace qor::platform
