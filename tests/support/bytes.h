// Tests: the bytes of a text, for the byte-level interfaces (checksums,
// digests, file writes) that take spans.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace qor::test {

inline std::span<const uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

}  // namespace qor::test
