// The line editor's keys: bytes from the terminal through the terminal
// input decoder, given the editor's key codes (key_codes.h). Keys that
// arrive while the editor waits for a cursor-position reply are kept for
// it in order.
#pragma once

#include <cstdint>
#include <deque>
#include <span>

#include "console/key_codes.h"
#include "runtime/platform/terminal_decoder.h"

namespace qor::console {

// Where the reader's bytes come from.
class TerminalBytes {
public:
    virtual ~TerminalBytes() = default;
    // Waits at most `timeout_ms` (for ever when negative) and reads what
    // has come: a count, or one of platform::input_end, input_timeout,
    // input_interrupted.
    virtual int64_t read(std::span<uint8_t> into, int timeout_ms) = 0;
    // A monotonic clock, in milliseconds.
    virtual int64_t now_ms() = 0;
};

class KeyReader final : private platform::TerminalInputSink {
public:
    explicit KeyReader(TerminalBytes& bytes) : bytes_(bytes) {}

    // Blocks for the next key. key::failed when the input has ended;
    // key::resized when a signal (a size change) interrupted the wait.
    [[nodiscard]] int32_t read_key();

    // Reads until a cursor-position reply arrives or `timeout_ms` has
    // passed: the reply's 1-based column, or 0 when none came.
    [[nodiscard]] int32_t await_cursor_column(int timeout_ms);

private:
    enum class Fill : uint8_t { read, timeout, interrupted, ended };
    // Reads once, waiting at most `timeout_ms` (or until a cut escape
    // sequence is due), and decodes what came.
    Fill fill(int timeout_ms);

    void character(int32_t code) override;
    void key(platform::TerminalKey key, int32_t modifiers) override;
    void mouse(int32_t, int32_t, int32_t, bool) override {}
    void cursor_position(int32_t row, int32_t column) override;

    TerminalBytes& bytes_;
    platform::TerminalDecoder decoder_;
    std::deque<int32_t> keys_;
    int32_t reported_column_ = 0;
};

// The editor's code for a key of an escape sequence (key::none for the
// keys it has no use for). Modifiers are read over: Ctrl-Left moves left.
[[nodiscard]] int32_t editor_key(platform::TerminalKey key);

}  // namespace qor::console
