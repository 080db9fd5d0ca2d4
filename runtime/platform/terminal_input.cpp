// Reads with poll, so that a reader can wait for input for a while: a lone
// Esc is told from the start of a key sequence by the silence after it.
#include "runtime/platform/terminal_input.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

namespace qor::platform {

int64_t read_input_within(int fd, std::span<uint8_t> into, int timeout_ms) {
    pollfd wait{fd, POLLIN, 0};
    const int ready = poll(&wait, 1, timeout_ms);
    if (ready < 0) return errno == EINTR ? input_interrupted : input_end;
    if (ready == 0) return input_timeout;
    const ssize_t n = ::read(fd, into.data(), into.size());
    if (n > 0) return n;
    if (n < 0 && errno == EINTR) return input_interrupted;
    return input_end;
}

}  // namespace qor::platform
