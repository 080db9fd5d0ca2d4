// The terminal input decoder: the bytes a VT terminal sends (UTF-8 text,
// control characters, the escape sequences of the keys that have no
// character, mouse reports in the SGR and the decimal encodings, cursor-
// position replies) turned into characters, keys, mouse reports and cursor
// positions for a sink. The console's line editor and the view engine both
// read the terminal through it, each giving the keys its own meaning.
//
// Bytes are appended as they are read and decoded when the reader likes. An
// item cut at the end of what has arrived is kept for the next pass, so a
// key split across two reads is still one key. A cut UTF-8 character waits
// for the rest of its bytes however late they come. A cut escape sequence
// waits `wait_ms` at most: a lone Esc is then the Esc key, a longer
// sequence is dropped, and what comes after is decoded afresh.
//
// Nothing can make the decoder swallow later input for good: operating-
// system command and device control strings end at BEL, at ST, at any other
// Esc (which starts the next sequence) or after `max_string` bytes; a
// control sequence ends at its final byte or at any byte that cannot belong
// to it (a typed letter is such a final byte, an Esc such a byte); numbers
// saturate instead of overflowing; a byte that cannot continue a UTF-8
// character ends it (the broken character is dropped).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qor::platform {

// Keys that terminals send as escape sequences.
enum class TerminalKey : uint8_t {
    up, down, right, left, home, end, insert, del, page_up, page_down,
    back_tab,  // Shift-Tab
    f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12,
};

// Where the decoded input goes.
class TerminalInputSink {
public:
    virtual ~TerminalInputSink() = default;
    // A character: a code point, or a control (backspace 8 comes as 127,
    // line feed 10 as 13, the Esc key as 27).
    virtual void character(int32_t code) = 0;
    // A key of an escape sequence, with the modifier number the sequence
    // carries (xterm's: 2 Shift, 3 Alt, 5 Ctrl and their sums plus one), or
    // 0 when it carries none.
    virtual void key(TerminalKey key, int32_t modifiers) = 0;
    // A mouse report: the button byte, column and row (1-based, as the
    // terminal sent them), and whether it reports a release.
    virtual void mouse(int32_t buttons, int32_t column, int32_t row, bool released) = 0;
    // A cursor-position reply, 1-based.
    virtual void cursor_position(int32_t row, int32_t column) = 0;
};

class TerminalDecoder {
public:
    // How long a cut escape sequence waits for the rest of its bytes.
    static constexpr int64_t wait_ms = 50;
    // The longest command or control string kept before it is given up.
    static constexpr size_t max_string = 4096;
    // Numbers in sequences stop growing here.
    static constexpr int32_t max_number = 99999;

    // Appends bytes read from the terminal.
    void append(const uint8_t* bytes, size_t count);

    // Decodes what has arrived, delivering to the sink in order; `now_ms`
    // is a monotonic clock that times out cut escape sequences.
    void decode(TerminalInputSink& sink, int64_t now_ms);

    // Bytes waiting (a cut item, or input not decoded yet).
    [[nodiscard]] size_t pending() const { return bytes_.size() - head_; }

    // The time at which a cut escape sequence is given up by `decode`, or
    // -1 when nothing waits on the clock.
    [[nodiscard]] int64_t deadline() const;

    void clear();

private:
    // One decoded item: what the sink gets, or nothing (a sequence that
    // names no key, a skipped string, a dropped byte).
    struct Item {
        enum class Kind : uint8_t { nothing, character, key, mouse, cursor } kind = Kind::nothing;
        int32_t a = 0, b = 0, c = 0;
        bool released = false;
    };
    enum class Step : uint8_t { done, cut };

    // Each reads the item that starts at `at` and sets `at` past it, or
    // answers cut when the bytes end first.
    Step next_item(size_t& at, Item& item) const;
    Step escape(size_t& at, Item& item) const;
    Step control_sequence(size_t& at, Item& item) const;
    Step command_string(size_t& at) const;
    Step utf8_char(size_t& at, Item& item) const;

    static void deliver(const Item& item, TerminalInputSink& sink);

    // The bytes from head_ on are still to decode. An item is taken off
    // (head_ moves past it) before the sink gets it, so a sink that decodes
    // again (a view handler running a nested loop) takes the input after
    // it, in order.
    std::vector<uint8_t> bytes_;
    size_t head_ = 0;
    // When the cut escape sequence at the head first waited; -1 when none.
    int64_t cut_since_ = -1;
};

}  // namespace qor::platform
