// The JSON decoder's fast path in C++: `json-decode` reads a whole JSON
// text and builds the same values as the decoder's grammar (blocks for
// arrays, maps for objects, strings, integers and floats through the
// lexer, true, false and none). It answers a block holding the value, or
// none when the text is not JSON or holds something it leaves to the
// grammar (a key that is neither a plain name nor plainly text, nesting
// deeper than max_depth); load-json then runs the grammar, which also
// builds the error value with its position. Nesting is followed with a
// stack of open containers, not by recursion, so a deep text costs neither
// native stack nor data stack.
//
// Keys become words when the grammar's test makes them words: a name of
// letters, digits, "-" and "_" led by a letter or "_" is loaded by the lexer
// (once per distinct key of a document); a key that cannot start a word is
// kept as text.
//
// The decoder reads the text in place, in its own unit width, and gathers
// the members of every open array and object on one scratch block: a
// finished array or object gets a block of exactly its length, so a loaded
// document holds no slack and leaves no grown-out buffers behind.
#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/environment/routines.h"
#include "runtime/environment/text_in_place.h"
#include "runtime/datatypes/map.h"
#include "runtime/datatypes/none.h"
#include "runtime/datatypes/logic.h"
#include "runtime/datatypes/text_buffer.h"
#include "runtime/lexer/lexer.h"
#include "runtime/memory/call_stack.h"
#include "runtime/memory/data_stack.h"
#include "runtime/memory/series.h"
#include "runtime/memory/series_tail.h"
#include "runtime/datatypes/string_core.h"
#include "runtime/unicode/utf8.h"

namespace qor::environment {
namespace {

// Nesting the decoder follows before it leaves the text to the grammar.
constexpr size_t max_depth = 100'000;

// Characters that cannot be part of a word, and those that cannot begin one.
[[nodiscard]] constexpr bool not_word_char(char32_t c) {
    switch (c) {
        case '/': case '\\': case '^': case ',': case '[': case ']': case '(': case ')': case '{': case '}':
        case '"': case '#': case '%': case '$': case '@': case ':': case ';': case '\n': case 0xA0: case ' ':
        case '\t': case '\r': case '<': case '>':
            return true;
        default:
            return false;
    }
}
[[nodiscard]] constexpr bool word_first(char32_t c) {
    return !not_word_char(c) && !(c >= '0' && c <= '9') && c != '\'';
}
[[nodiscard]] constexpr bool letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
[[nodiscard]] constexpr bool digit(char32_t c) { return c >= '0' && c <= '9'; }

// How a key is kept.
enum class KeyKind { text, name, other };

[[nodiscard]] KeyKind key_kind(const std::u32string& key) {
    if (key.empty() || !word_first(key[0])) return KeyKind::text;
    for (char32_t c : key)
        if (not_word_char(c)) return KeyKind::text;
    if (!(letter(key[0]) || key[0] == '_')) return KeyKind::other;
    for (char32_t c : key)
        if (!(letter(c) || digit(c) || c == '-' || c == '_')) return KeyKind::other;
    return KeyKind::name;
}

[[nodiscard]] int hex_value(char32_t c) {
    if (digit(c)) return static_cast<int>(c - '0');
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') return static_cast<int>((c | 0x20) - 'a' + 10);
    return -1;
}

template <typename Unit>
class Decoder {
public:
    // Reads the string value's characters from its index; gathers on the
    // scratch block, which the caller keeps on the data stack.
    Decoder(const Cell& text, NodeId scratch)
        : source_(text.w2), pos_(text.w1), end_(text.w1 + str::length_at(text)), scratch_(scratch) {}

    // The value of the whole text, alone in a new block; false when the
    // text is left to the grammar.
    bool document(Cell& out) {
        skip_ws();
        if (!value()) return false;
        skip_ws();
        if (pos_ != end_) return false;
        out = Cell{to_int(TypeId::block), 0, close(0), 0};
        return true;
    }

private:
    TextInPlace<Unit> source_;
    size_t pos_;  // units from the head of the text's buffer
    size_t end_;
    NodeId scratch_;
    // An array or object being read: where its members start on the
    // scratch block, and whether it is an object.
    struct Open {
        uint32_t mark;
        bool object;
    };
    std::vector<Open> open_;
    std::u32string text_;  // the characters of the string being read
    std::unordered_map<std::u32string, Cell> names_;  // key text -> its word (or none: kept as text)

    [[nodiscard]] char32_t in(size_t i) { return source_[i]; }

    // Cells gathered on the scratch block.
    [[nodiscard]] uint32_t gathered() const { return series::buffer(scratch_)->length(); }

    // The cells gathered from `mark` on, as a block of their exact length.
    NodeId close(uint32_t mark) { return take_gathered(scratch_, mark); }

    [[nodiscard]] char32_t peek() { return pos_ < end_ ? in(pos_) : 0; }

    void skip_ws() {
        for (char32_t c = peek(); c == ' ' || c == '\t' || c == '\r' || c == '\n'; c = peek()) pos_++;
    }

    bool literal(std::u32string_view word) {
        if (end_ - pos_ < word.size()) return false;
        for (size_t i = 0; i < word.size(); i++)
            if (in(pos_ + i) != word[i]) return false;
        pos_ += word.size();
        return true;
    }

    // Gathers a value (one held only here: the cell is written before
    // anything else can allocate).
    void append(const Cell& v) {
        const Cell held = v;
        *series_tail::alloc_cell(scratch_) = held;
    }

    // One value with everything nested in it, gathered. A container is
    // entered by pushing it on open_ and left by popping it, so each pass of
    // the loop reads one item of the innermost open container.
    bool value() {
        for (;;) {
            const char32_t c = peek();
            if (c == '[' || c == '{') {
                if (open_.size() >= max_depth) return false;
                pos_++;
                open_.push_back({gathered(), c == '{'});
                skip_ws();
                if (peek() != (c == '{' ? '}' : ']')) {
                    if (!item_start()) return false;
                    continue;
                }
            } else if (!scalar()) {
                return false;
            }
            // After a value: close what ends here, or go on with the next item.
            for (;;) {
                if (open_.empty()) return true;
                skip_ws();
                const Open top = open_.back();
                if (peek() == (top.object ? '}' : ']')) {
                    pos_++;
                    open_.pop_back();
                    leave(top);
                    continue;
                }
                if (peek() != ',') return false;
                pos_++;
                if (!item_start()) return false;
                break;
            }
        }
    }

    // Makes ready to read an item of the innermost container: an object's
    // key and colon are read here.
    bool item_start() {
        skip_ws();
        if (!open_.back().object) return true;
        if (peek() != '"' || !string_text() || !key()) return false;
        skip_ws();
        if (peek() != ':') return false;
        pos_++;
        skip_ws();
        return true;
    }

    // Closes a container: its members gathered since its mark become a
    // block of their exact length, an object's then a map, gathered in turn.
    void leave(const Open& top) {
        const uint32_t cells = gathered() - top.mark;
        Cell* block = stack::push(Cell{to_int(TypeId::block), 0, close(top.mark), 0});
        if (top.object) {
            Cell* map = stack::push(none::value);
            const Cell pairs = *block;
            map::make_at(*map, &pairs, static_cast<int32_t>(cells));
            *series_tail::alloc_cell(scratch_) = *stack::top();
            stack::pop(2);
            return;
        }
        *series_tail::alloc_cell(scratch_) = *stack::top();
        stack::pop();
    }

    // A string, literal or number.
    bool scalar() {
        switch (peek()) {
            case '"': {
                if (!string_text()) return false;
                append_string();
                return true;
            }
            case 't': if (!literal(U"true")) return false; append(logic::true_value); return true;
            case 'f': if (!literal(U"false")) return false; append(logic::false_value); return true;
            case 'n': if (!literal(U"null")) return false; append(none::value); return true;
            default: return number();
        }
    }

    // Reads the four hex digits of a \u escape after the "\u".
    int32_t hex4() {
        if (end_ - pos_ < 4) return -1;
        int32_t v = 0;
        for (int i = 0; i < 4; i++) {
            const int d = hex_value(in(pos_ + i));
            if (d < 0) return -1;
            v = v << 4 | d;
        }
        pos_ += 4;
        return v;
    }

    // One escape after its backslash, into text_; false when malformed.
    bool escape() {
        const char32_t c = peek();
        pos_++;
        switch (c) {
            case '"': case '\\': case '/': text_ += c; return true;
            case 'b': text_ += U'\b'; return true;
            case 'f': text_ += U'\f'; return true;
            case 'n': text_ += U'\n'; return true;
            case 'r': text_ += U'\r'; return true;
            case 't': text_ += U'\t'; return true;
            case 'u': break;
            default: return false;
        }
        const int32_t high = hex4();
        if (high < 0 || (high >= 0xDC00 && high <= 0xDFFF)) return false;
        if (high < 0xD800 || high > 0xDBFF) {
            text_ += static_cast<char32_t>(high);
            return true;
        }
        if (!(peek() == '\\' && pos_ + 1 < end_ && in(pos_ + 1) == 'u')) return false;
        pos_ += 2;
        const int32_t low = hex4();
        if (low < 0xDC00 || low > 0xDFFF) return false;
        text_ += static_cast<char32_t>(0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00));
        return true;
    }

    // A string literal's characters into text_.
    bool string_text() {
        pos_++;  // the opening quote
        text_.clear();
        for (;;) {
            if (pos_ >= end_) return false;
            const char32_t c = in(pos_);
            if (c == '"') {
                pos_++;
                return true;
            }
            if (c < 32) return false;
            if (c == '\\') {
                pos_++;
                if (!escape()) return false;
            } else {
                text_ += c;
                pos_++;
            }
        }
    }

    // A new string! of text_, gathered.
    void append_string() {
        char32_t widest = 0;
        for (char32_t c : text_) widest = c > widest ? c : widest;
        const uint32_t unit = widest < 0x100 ? 1 : widest < 0x10000 ? 2 : 4;
        Cell* s = stack::push(none::value);
        str::make_at(*s, static_cast<uint32_t>(text_.size()), unit);
        str::append_chars(*s, text_);
        *series_tail::alloc_cell(scratch_) = *stack::top();
        stack::pop();
    }

    // The lexer's value of UTF-8 text (one value), on the data stack.
    static Cell* load_one(const std::string& utf8) {
        Cell* slot = stack::push(none::value);
        const uint32_t at = stack::index_of(slot);
        lexer::Options options;
        options.one = true;
        (void)lexer::scan_buffer(slot, reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size(), options);
        return stack::cell_at(at);
    }

    static std::string to_utf8(std::u32string_view text) {
        std::string out;
        for (char32_t c : text) {
            uint8_t b[4];
            const int n = utf8::encode_char(c, b);
            out.append(reinterpret_cast<const char*>(b), static_cast<size_t>(n));
        }
        return out;
    }

    // A number as the grammar matches it; the lexer gives its value, except
    // for short integers, made here.
    bool number() {
        const size_t start = pos_;
        if (peek() == '-') pos_++;
        if (peek() == '0') {
            pos_++;
        } else if (peek() >= '1' && peek() <= '9') {
            while (digit(peek())) pos_++;
        } else {
            return false;
        }
        bool plain = true;
        if (peek() == '.') {
            pos_++;
            if (!digit(peek())) return false;
            while (digit(peek())) pos_++;
            plain = false;
        }
        if (peek() == 'e' || peek() == 'E') {
            pos_++;
            if (peek() == '+' || peek() == '-') pos_++;
            if (!digit(peek())) return false;
            while (digit(peek())) pos_++;
            plain = false;
        }
        const bool negative = in(start) == '-';
        const size_t digits = pos_ - start - (negative ? 1 : 0);
        if (plain && digits <= 9) {
            int32_t v = 0;
            for (size_t i = pos_ - digits; i < pos_; i++) v = v * 10 + static_cast<int32_t>(in(i) - '0');
            if (negative) v = -v;
            append(Cell{to_int(TypeId::integer), 0, static_cast<uint32_t>(v), 0});
            return true;
        }
        std::string text;
        for (size_t i = start; i < pos_; i++) text += static_cast<char>(in(i));
        const Cell* v = load_one(text);
        const bool ok = type_of(*v) == TypeId::integer || type_of(*v) == TypeId::float_;
        if (ok) *series_tail::alloc_cell(scratch_) = *stack::top();
        stack::pop();
        return ok;
    }

    // The key of a member: a word or the text.
    bool key() {
        const KeyKind kind = key_kind(text_);
        if (kind == KeyKind::other) return false;
        if (kind == KeyKind::text) {
            append_string();
            return true;
        }
        auto found = names_.find(text_);
        if (found == names_.end()) {
            const Cell* v = load_one(to_utf8(text_));
            const Cell name = type_of(*v) == TypeId::word ? *v : none::value;
            stack::pop();
            found = names_.emplace(text_, name).first;
        }
        if (type_of(found->second) == TypeId::word) append(found->second);
        else append_string();
        return true;
    }
};

// The decoder for the text's unit width: true when it read the whole text.
template <typename Unit>
bool decode(const Cell& text, NodeId scratch, Cell& out) {
    Decoder<Unit> decoder(text, scratch);
    return decoder.document(out);
}

// json-decode text: a block holding the text's value, or none.
void json_decode() {
    const size_t depth = stack::depth();
    const Cell text = *stack::arg(0);
    const NodeId scratch = stack::push(Cell{to_int(TypeId::block), 0, series::alloc_cells(64), 0})->w2;
    Cell result = none::value;
    bool ok = false;
    switch (series::buffer(text.w2)->unit()) {
        case 1: ok = decode<uint8_t>(text, scratch, result); break;
        case 2: ok = decode<uint16_t>(text, scratch, result); break;
        default: ok = decode<uint32_t>(text, scratch, result); break;
    }
    stack::data.top = stack::data.bottom + depth;
    *stack::arg(0) = ok ? result : none::value;
}

}  // namespace

void define_json_decode_routine() {
    define_routine("json-decode", R"spec([
        "Decodes a whole JSON text: a block holding its value, or none"
        text [string!]
    ])spec", json_decode);
}

}  // namespace qor::environment
