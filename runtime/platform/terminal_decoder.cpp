// The terminal input decoder.
//
// Key sequences understood (xterm, the Linux console, tmux, rxvt):
//   ESC [ A-D, ESC O A-D       arrows        ESC [ Z           Shift-Tab
//   ESC [ H, ESC O H, ESC [ 1~, ESC [ 7~    Home
//   ESC [ F, ESC O F, ESC [ 4~, ESC [ 8~    End
//   ESC [ 2~ Insert, ESC [ 3~ Delete, ESC [ 5~ Page Up, ESC [ 6~ Page Down
//   ESC O P-S, ESC [ 11~-15~, 17~-21~, 23~, 24~                  F1-F12
//   ESC [ [ A-E (the Linux console)                              F1-F5
// each with an optional modifier number (ESC [ 1 ; 5 A is Ctrl-Up). Esc
// followed at once by another key (a key pressed with Alt) names no key;
// it is read whole, so nothing of it arrives as typed text.
#include "runtime/platform/terminal_decoder.h"

namespace qor::platform {

namespace {

constexpr uint8_t esc = 0x1B;
constexpr uint8_t bel = 0x07;

// Keys are numbered from 1 in items; 0 names no key.
constexpr int32_t no_key = 0;
constexpr int32_t item_of(TerminalKey k) { return static_cast<int32_t>(k) + 1; }

int32_t saturated(int32_t value, uint8_t digit) {
    const int64_t next = int64_t{value} * 10 + (digit - '0');
    return next > TerminalDecoder::max_number ? TerminalDecoder::max_number : static_cast<int32_t>(next);
}

// The key of ESC [ (parameters) letter, or of ESC O letter.
int32_t letter_key(uint8_t letter, bool ss3) {
    switch (letter) {
        case 'A': return item_of(TerminalKey::up);
        case 'B': return item_of(TerminalKey::down);
        case 'C': return item_of(TerminalKey::right);
        case 'D': return item_of(TerminalKey::left);
        case 'H': return item_of(TerminalKey::home);
        case 'F': return item_of(TerminalKey::end);
        case 'Z': return ss3 ? no_key : item_of(TerminalKey::back_tab);
        case 'P': return ss3 ? item_of(TerminalKey::f1) : no_key;
        case 'Q': return ss3 ? item_of(TerminalKey::f2) : no_key;
        case 'R': return ss3 ? item_of(TerminalKey::f3) : no_key;
        case 'S': return ss3 ? item_of(TerminalKey::f4) : no_key;
        default: return no_key;
    }
}

// The key of ESC [ number (; modifier) ~.
int32_t tilde_key(int32_t number) {
    switch (number) {
        case 1: case 7: return item_of(TerminalKey::home);
        case 4: case 8: return item_of(TerminalKey::end);
        case 2: return item_of(TerminalKey::insert);
        case 3: return item_of(TerminalKey::del);
        case 5: return item_of(TerminalKey::page_up);
        case 6: return item_of(TerminalKey::page_down);
        case 11: case 12: case 13: case 14: case 15:
            return item_of(TerminalKey::f1) + (number - 11);
        case 17: case 18: case 19: case 20: case 21:
            return item_of(TerminalKey::f6) + (number - 17);
        case 23: return item_of(TerminalKey::f11);
        case 24: return item_of(TerminalKey::f12);
        default: return no_key;
    }
}

}  // namespace

void TerminalDecoder::append(const uint8_t* bytes, size_t count) {
    // What was decoded is dropped once it is most of the buffer.
    if (head_ > 0 && head_ >= bytes_.size() / 2) {
        bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(head_));
        head_ = 0;
    }
    bytes_.insert(bytes_.end(), bytes, bytes + count);
}

void TerminalDecoder::clear() {
    bytes_.clear();
    head_ = 0;
    cut_since_ = -1;
}

int64_t TerminalDecoder::deadline() const { return cut_since_ < 0 ? -1 : cut_since_ + wait_ms; }

void TerminalDecoder::deliver(const Item& item, TerminalInputSink& sink) {
    switch (item.kind) {
        case Item::Kind::character: sink.character(item.a); break;
        case Item::Kind::key: sink.key(static_cast<TerminalKey>(item.a - 1), item.b); break;
        case Item::Kind::mouse: sink.mouse(item.a, item.b, item.c, item.released); break;
        case Item::Kind::cursor: sink.cursor_position(item.a, item.b); break;
        case Item::Kind::nothing: break;
    }
}

void TerminalDecoder::decode(TerminalInputSink& sink, int64_t now_ms) {
    while (head_ < bytes_.size()) {
        size_t at = head_;
        Item item;
        if (next_item(at, item) == Step::done) {
            head_ = at;
            cut_since_ = -1;
            deliver(item, sink);
            continue;
        }
        // A cut character waits for its bytes, however late.
        if (bytes_[head_] != esc) return;
        // A cut escape sequence waits for a while, from the first pass
        // that found it.
        if (cut_since_ < 0) cut_since_ = now_ms;
        if (now_ms - cut_since_ < wait_ms) return;
        // Waited too long: a lone Esc is the Esc key; a sequence cut short
        // is dropped (it runs to the end of what has arrived), and what
        // comes next is decoded afresh.
        const bool lone = head_ + 1 == bytes_.size();
        cut_since_ = -1;
        bytes_.clear();
        head_ = 0;
        if (lone) sink.character(esc);
        return;
    }
    bytes_.clear();
    head_ = 0;
}

TerminalDecoder::Step TerminalDecoder::next_item(size_t& at, Item& item) const {
    const uint8_t ch = bytes_[at];
    if (ch == esc) return escape(at, item);
    if (ch < 0x20 || ch == 0x7F) {
        int32_t code = ch;
        if (code == 8) code = 0x7F;
        if (code == 10) code = 13;
        item = Item{Item::Kind::character, code};
        at++;
        return Step::done;
    }
    return utf8_char(at, item);
}

// At an Esc: a control sequence, a command or control string, an SS3 key,
// a second Esc (the first is the Esc key), or another key pressed with Alt.
TerminalDecoder::Step TerminalDecoder::escape(size_t& at, Item& item) const {
    if (at + 1 >= bytes_.size()) return Step::cut;
    const uint8_t b = bytes_[at + 1];
    switch (b) {
        case '[': return control_sequence(at, item);
        case ']':
        case 'P': return command_string(at);
        case 'O': {
            if (at + 2 >= bytes_.size()) return Step::cut;
            const uint8_t c = bytes_[at + 2];
            if (c < 0x20 || c > 0x7E) {
                at += 2;  // not a key: the byte after starts what comes next
                return Step::done;
            }
            if (const int32_t k = letter_key(c, true)) item = Item{Item::Kind::key, k};
            at += 3;
            return Step::done;
        }
        case esc:
            item = Item{Item::Kind::character, esc};
            at += 1;
            return Step::done;
        default: {
            // Alt and a key: read over, a whole UTF-8 character included.
            size_t next = at + 1;
            Item alt;
            if (b >= 0x80 && utf8_char(next, alt) == Step::cut) return Step::cut;
            at = b >= 0x80 ? next : at + 2;
            return Step::done;
        }
    }
}

// ESC [ parameters final. Up to four numbers are kept; a byte that cannot
// be part of a control sequence ends it unfinished and is decoded itself.
// However long, the parameters are read over, so none of them arrives as
// typed text.
TerminalDecoder::Step TerminalDecoder::control_sequence(size_t& at, Item& item) const {
    int32_t slot[5] = {0, 0, 0, 0, 0};
    int32_t count = 1;
    int32_t value = 0;
    // ESC [ [ A-E: the Linux console's F1-F5.
    const bool linux_function_key = at + 2 < bytes_.size() && bytes_[at + 2] == '[';
    for (size_t p = at + 2;; p++) {
        if (p >= bytes_.size()) return Step::cut;
        const uint8_t c = bytes_[p];
        if (c >= '0' && c <= '9') {
            value = saturated(value, c);
        } else if (c == ';') {
            if (count <= 4) slot[count] = value;
            value = 0;
            if (count < 99) count++;
        } else if (c >= 0x40 && c <= 0x7E && c != '[') {
            if (count <= 4) slot[count] = value;
            at = p + 1;
            const int32_t modifiers = count >= 2 ? slot[2] : 0;
            if ((c == 'M' || c == 'm') && count == 3) {
                item = Item{Item::Kind::mouse, slot[1], slot[2], slot[3], c == 'm'};
            } else if (c == 'R' && count == 2) {
                item = Item{Item::Kind::cursor, slot[1], slot[2]};
            } else if (linux_function_key) {
                if (c >= 'A' && c <= 'E') item = Item{Item::Kind::key, item_of(TerminalKey::f1) + (c - 'A')};
            } else if (const int32_t k = c == '~' ? tilde_key(slot[1]) : letter_key(c, false)) {
                item = Item{Item::Kind::key, k, modifiers};
            }
            return Step::done;
        } else if (c < 0x20 || c > 0x7E) {
            at = p;
            return Step::done;
        }
        // '<' (the SGR mouse form), '[', '?' and the intermediates are read over.
    }
}

// ESC ] or ESC P: skipped up to BEL or ST (ESC \). Any other Esc ends the
// string and starts the next sequence; a string longer than max_string is
// given up and what follows is decoded as input.
TerminalDecoder::Step TerminalDecoder::command_string(size_t& at) const {
    for (size_t p = at + 2;; p++) {
        if (p >= bytes_.size()) return Step::cut;
        if (p - at >= max_string) {
            at = p;
            return Step::done;
        }
        const uint8_t c = bytes_[p];
        if (c == bel) {
            at = p + 1;
            return Step::done;
        }
        if (c == esc) {
            if (p + 1 >= bytes_.size()) return Step::cut;
            at = bytes_[p + 1] == '\\' ? p + 2 : p;
            return Step::done;
        }
    }
}

// One UTF-8 character; a byte that cannot start or continue one is dropped.
TerminalDecoder::Step TerminalDecoder::utf8_char(size_t& at, Item& item) const {
    const uint8_t lead = bytes_[at];
    int length = 0;
    uint32_t cp = 0;
    if (lead < 0x80) {
        length = 1;
        cp = lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        cp = lead & 0x07;
    } else {
        at++;
        return Step::done;
    }
    for (int i = 1; i < length; i++) {
        if (at + static_cast<size_t>(i) >= bytes_.size()) return Step::cut;
        const uint8_t c = bytes_[at + static_cast<size_t>(i)];
        if ((c & 0xC0) != 0x80) {
            at++;
            return Step::done;
        }
        cp = cp << 6 | (c & 0x3F);
    }
    const bool overlong = (length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000);
    const bool valid = !overlong && !(cp >= 0xD800 && cp <= 0xDFFF) && cp <= 0x10FFFF;
    at += valid ? static_cast<size_t>(length) : 1;
    if (valid) item = Item{Item::Kind::character, static_cast<int32_t>(cp)};
    return Step::done;
}

}  // namespace qor::platform
