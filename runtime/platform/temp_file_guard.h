// The temporary file a whole-file write is filling, removed when a signal
// ends the process before the write renames it into place: the handlers
// that end the process (interrupt, termination, fatal faults) call
// remove_guarded_temp_file first.
#pragma once

#include <string>

namespace qor::platform {

// Marks the file at `path` for removal should the process end on a signal;
// one file at a time. A path too long for the guard's buffer is not marked.
void guard_temp_file(const std::string& path) noexcept;

// The file is renamed or removed by its writer: nothing to remove any more.
void release_temp_file() noexcept;

// Removes the marked file, if any. Async-signal-safe.
void remove_guarded_temp_file() noexcept;

}  // namespace qor::platform
