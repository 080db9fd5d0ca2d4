// The executable's own read-only data, read from its file instead of
// through its mapping.
#pragma once

#include <cstddef>

namespace qor::platform {

// Copies [data, data + size), which lies in a read-only segment of the
// running executable, into `into` by reading the executable's file: a copy
// in memory that is already mapped in costs no page-table entry for each
// page of the source, as touching the mapping does. False (into unchanged
// or partly written) when the segment or the file cannot be found or read.
[[nodiscard]] bool read_executable_bytes(const void* data, size_t size, void* into);

}  // namespace qor::platform
