// Reading the line editor's keys (see key_reader.h).
#include "console/key_reader.h"

#include <algorithm>

#include "runtime/platform/terminal_input.h"

namespace qor::console {

// Turns raw terminal bytes into the line editor's key codes. One read hands its bytes to the
// decoder, which calls back into the reader; the callbacks queue keys or note a reported cursor
// column. Waiting for a key and waiting for a column share that read and the queue, so keys typed
// during a column wait come out later in order.
int32_t editor_key(platform::TerminalKey k) {
    using platform::TerminalKey;
    switch (k) {
        case TerminalKey::up: return key::up;
        case TerminalKey::down: return key::down;
        case TerminalKey::right: return key::right;
        case TerminalKey::left: return key::left;
        case TerminalKey::home: return key::home;
        case TerminalKey::end: return key::end;
        case TerminalKey::insert: return key::insert;
        case TerminalKey::del: return key::del;
        case TerminalKey::page_up: return key::page_up;
        case TerminalKey::page_down: return key::page_down;
        default: return key::none;
    }
}

void KeyReader::character(int32_t code) { keys_.push_back(code); }

void KeyReader::key(platform::TerminalKey k, int32_t) {
    // key::none is 0, so a key without an editor code fails the test and is never queued.
    if (const int32_t code = editor_key(k)) keys_.push_back(code);
}

void KeyReader::cursor_position(int32_t, int32_t column) { reported_column_ = column; }

KeyReader::Fill KeyReader::fill(int timeout_ms) {
    // A cut escape sequence is given up at its deadline: the wait ends then.
    if (const int64_t due = decoder_.deadline(); due >= 0) {
        // With a deadline at 1050 and the clock at 1030, an endless wait becomes 20 ms; a deadline
        // already past gives 0.
        const int64_t left = std::max<int64_t>(due - bytes_.now_ms(), 0);
        if (timeout_ms < 0 || left < timeout_ms) timeout_ms = static_cast<int>(left);
    }
    uint8_t chunk[256];
    const int64_t n = bytes_.read(chunk, timeout_ms);
    if (n > 0) decoder_.append(chunk, static_cast<size_t>(n));
    // Runs even when nothing was read, so a sequence whose deadline has passed is settled now.
    decoder_.decode(*this, bytes_.now_ms());
    if (n > 0) return Fill::read;
    if (n == platform::input_timeout) return Fill::timeout;
    if (n == platform::input_interrupted) return Fill::interrupted;
    return Fill::ended;
}

int32_t KeyReader::read_key() {
    while (keys_.empty()) {
        switch (fill(-1)) {
            case Fill::read:
            case Fill::timeout: break;
            // A signal in the middle of a key only delays it.
            case Fill::interrupted:
                if (decoder_.pending() == 0 && keys_.empty()) return key::resized;
                break;
            case Fill::ended:
                // Keys decoded before the end are handed out first.
                if (keys_.empty()) return key::failed;
                break;
        }
    }
    const int32_t k = keys_.front();
    keys_.pop_front();
    return k;
}

int32_t KeyReader::await_cursor_column(int timeout_ms) {
    reported_column_ = 0;
    // A fixed end time: with 200 ms allowed, a key arriving after 50 leaves 150, so typing cannot
    // prolong the wait.
    const int64_t until = bytes_.now_ms() + timeout_ms;
    while (reported_column_ == 0) {
        const int64_t left = until - bytes_.now_ms();
        if (left <= 0 || fill(static_cast<int>(left)) == Fill::ended) break;
    }
    return reported_column_;
}

}  // namespace qor::console
