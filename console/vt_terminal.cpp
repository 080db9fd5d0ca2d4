// VT terminal I/O for the line editor.
#include "console/vt_terminal.h"

#include <chrono>

#include "runtime/output/output.h"
#include "runtime/platform/standard_streams.h"
#include "runtime/platform/terminal_input.h"
#include "runtime/platform/terminal_size.h"

namespace qor::console {

namespace {
// How long a terminal may take to answer the cursor-position query before
// the column is taken as 0.
constexpr int cursor_report_timeout_ms = 250;
}  // namespace

int64_t StdinBytes::read(std::span<uint8_t> into, int timeout_ms) {
    return platform::read_input_within(0, into, timeout_ms);
}

int64_t StdinBytes::now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

VtTerminal::VtTerminal(bool escapes) : escapes_(escapes) {
    if (!escapes && !platform::stdout_is_terminal()) drawing_fd_ = 0;
    platform::watch_terminal_size();
    update_width();
}

void VtTerminal::update_width() {
    auto size = platform::terminal_size();
    width_ = size ? size->columns : 80;
}

int32_t VtTerminal::read_key() {
    for (;;) {
        int32_t key = keys_.read_key();
        if (platform::take_size_change()) update_width();
        if (key != key::resized) return key;
    }
}

void VtTerminal::write(std::string_view utf8) {
    output::flush();
    platform::write_fd_raw(drawing_fd_, utf8.data(), utf8.size());
}

void VtTerminal::write_prompt(std::string_view utf8) {
    output::flush();
    platform::write_stdout(utf8);
}

// Asks the terminal where its cursor is (ESC [ 6 n, answered by
// ESC [ row ; column R). Keys typed meanwhile are kept for read_key.
int VtTerminal::cursor_column() {
    if (!escapes_ || !platform::stdout_is_terminal()) return 0;
    write("\x1B[6n");
    const int32_t column = keys_.await_cursor_column(cursor_report_timeout_ms);
    return column > 0 ? column - 1 : 0;
}

}  // namespace qor::console
