// The guarded temporary file (see temp_file_guard.h). The path lives in a
// fixed buffer and an atomic flag says whether it is valid, so a signal
// handler on any thread reads it without locks or allocation.
#include "runtime/platform/temp_file_guard.h"

#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace qor::platform {

namespace {

char guarded_path[PATH_MAX];
std::atomic<bool> guarded{false};

}  // namespace

void guard_temp_file(const std::string& path) noexcept {
    guarded.store(false, std::memory_order_release);
    if (path.size() >= sizeof guarded_path) return;
    std::memcpy(guarded_path, path.c_str(), path.size() + 1);
    guarded.store(true, std::memory_order_release);
}

void release_temp_file() noexcept { guarded.store(false, std::memory_order_release); }

void remove_guarded_temp_file() noexcept {
    if (guarded.exchange(false, std::memory_order_acq_rel)) (void)unlink(guarded_path);
}

}  // namespace qor::platform
