// The JSON encoder's walk in C++: `json-encode` writes a value as JSON text
// at the tail of an output string. to-json runs it once per document; done
// by the interpreter, the walk costs a function call and a type switch per
// value and a parse pass per string.
//
// What each datatype becomes: none null; logic! true or false; integer!
// its formed text; float! the shortest text that reads back to the same
// double (an infinity or NaN is an error); percent! the same of its
// fraction; string! a JSON string; block! an array and map! or object! an object (keys
// formed when words, molded when not strings); any other list its block;
// any other string its formed text as a JSON string; anything else its
// molded text as a JSON string. In a JSON string, the quote, the backslash
// and the control characters are escaped (\" \\ \b \f \n \r \t, else \u
// with four upper-case hex digits), and so is every character above 127 in
// ASCII mode (as \u, or as a surrogate pair of two above 65535).
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/environment/routines.h"
#include "runtime/core/error_fire.h"
#include "runtime/datatypes/actions.h"
#include "runtime/datatypes/integer.h"
#include "runtime/datatypes/none.h"
#include "runtime/datatypes/text_buffer.h"
#include "runtime/memory/call_stack.h"
#include "runtime/memory/cycle_stack.h"
#include "runtime/memory/data_stack.h"
#include "runtime/memory/series.h"
#include "runtime/datatypes/float_text.h"
#include "runtime/datatypes/string_core.h"
#include "runtime/words/context.h"
#include "runtime/words/symbol.h"
#include "runtime/words/word.h"
#include "runtime/datatypes/number_value.h"

namespace qor::environment {
namespace {

// The text gathered so far, in units of 1, 2 or 4 bytes: 1 while every
// character is Latin-1, widened when a wider one comes (as text decoded
// from UTF-8 is stored), so most text costs a byte a character and is
// copied into the output string whole. One is kept from run to run while
// it stays below `kept_room` bytes, so encoding document after document
// writes into memory already mapped.
class Gather {
public:
    Gather() = default;
    Gather(const Gather&) = delete;
    Gather& operator=(const Gather&) = delete;
    ~Gather() { std::free(data_); }

    [[nodiscard]] uint32_t unit() const { return unit_; }
    [[nodiscard]] size_t size() const { return size_; }
    [[nodiscard]] const uint8_t* data() const { return data_; }

    // Room for n more units; answers the first of them as a D.
    uint8_t* room_bytes(size_t n) {
        if (size_ + n > capacity_) grow(size_ + n);
        return data_ + size_ * unit_;
    }
    // The same as D, the gathered unit.
    template <class D>
    D* room(size_t n) {
        return reinterpret_cast<D*>(room_bytes(n));
    }
    void advance(size_t n) { size_ += n; }

    // Empty and 1 unit wide again, keeping the room unless it is larger
    // than `kept_room`.
    void clear() {
        capacity_ *= unit_;
        unit_ = 1;
        size_ = 0;
        if (capacity_ > kept_room) {
            std::free(data_);
            data_ = nullptr;
            capacity_ = 0;
        }
    }

    static constexpr size_t kept_room = size_t{64} << 20;

    // ASCII text.
    void put(std::string_view text) {
        switch (unit_) {
            case 1: put_as<uint8_t>(text); return;
            case 2: put_as<uint16_t>(text); return;
            default: put_as<uint32_t>(text); return;
        }
    }
    void put(char c) { put(std::string_view(&c, 1)); }

    // Characters as they are, widening first when one needs it.
    void put(std::u32string_view text) {
        for (char32_t c : text) widen(str::unit_for_insert(c));
        uint8_t* p = room_bytes(text.size());
        for (char32_t c : text) {
            str::put_char(p, unit_, c);
            p += unit_;
        }
        advance(text.size());
    }

    // Converts what is gathered to the wider unit.
    void widen(uint32_t unit) {
        if (unit <= unit_) return;
        const size_t n = size_;
        auto* wide = static_cast<uint8_t*>(std::malloc(std::max<size_t>(capacity_, 16) * unit));
        if (!wide) error::fire(error::Id::no_memory);
        for (size_t i = 0; i < n; i++) str::put_char(wide + i * unit, unit, str::get_char(data_ + i * unit_, unit_));
        std::free(data_);
        data_ = wide;
        unit_ = unit;
        capacity_ = std::max<size_t>(capacity_, 16);
    }

private:
    template <class D>
    void put_as(std::string_view text) {
        D* p = room<D>(text.size());
        for (char c : text) *p++ = static_cast<unsigned char>(c);
        advance(text.size());
    }

    void grow(size_t need) {
        size_t cap = std::max<size_t>({need, capacity_ * 2, 4096});
        auto* p = static_cast<uint8_t*>(std::realloc(data_, cap * unit_));
        if (!p) error::fire(error::Id::no_memory);
        data_ = p;
        capacity_ = cap;
    }

    uint8_t* data_ = nullptr;
    size_t size_ = 0;      // units gathered
    size_t capacity_ = 0;  // units of room
    uint32_t unit_ = 1;
};

// The settings of one run: the indent of a level (empty for compact
// output), the indent level and ASCII mode. The text is gathered here and
// written into the output string once at the end, so the string grows once.
struct Encoder {
    std::u32string indent;
    bool pretty = false;
    int32_t level = 0;
    bool ascii = false;
    Gather& out;
    Cell* scratch;  // a string on the data stack for formed and molded text

    void put(std::string_view text) { out.put(text); }
    void put(char c) { out.put(c); }
};

// How a character below 256 is written: as it is, escaped, or as it is
// only in a string wider than ASCII.
enum class CharClass : uint8_t { plain, escape, latin };

constexpr std::array<CharClass, 256> char_classes = [] {
    std::array<CharClass, 256> t{};
    for (int c = 0; c < 256; c++)
        t[c] = c < 32 || c == '"' || c == '\\' ? CharClass::escape : c > 127 ? CharClass::latin : CharClass::plain;
    return t;
}();

// Writes the escape of a character at p; answers the units written (at most
// 12, a surrogate pair).
template <class D>
size_t put_escape(D* p, uint32_t c) {
    static constexpr char hex[] = "0123456789ABCDEF";
    char two = 0;
    switch (c) {
        case '"': two = '"'; break;
        case '\\': two = '\\'; break;
        case 8: two = 'b'; break;
        case 12: two = 'f'; break;
        case 10: two = 'n'; break;
        case 13: two = 'r'; break;
        case 9: two = 't'; break;
        default: break;
    }
    if (two) {
        p[0] = '\\';
        p[1] = static_cast<unsigned char>(two);
        return 2;
    }
    const auto unit = [&](D* q, uint32_t n) {
        q[0] = '\\';
        q[1] = 'u';
        for (int k = 0; k < 4; k++) q[2 + k] = static_cast<unsigned char>(hex[(n >> (12 - 4 * k)) & 15]);
    };
    if (c <= 0xFFFF) {
        unit(p, c);
        return 6;
    }
    const uint32_t n = c - 0x10000;
    unit(p, (n >> 10) + 0xD800);
    unit(p + 6, (n & 1023) + 0xDC00);
    return 12;
}

// Characters read and written per step of a string: the room one step
// needs is bounded, the largest escape being 12 units.
constexpr size_t string_step = 4096;

// Writes characters [i, n) of the source units as JSON string content, as
// far as the gathered unit holds each plain character; answers where it
// stopped (n when it wrote them all).
template <class S, class D>
size_t write_chars(Gather& g, const uint8_t* src, size_t i, size_t n, bool ascii) {
    constexpr uint32_t widest = sizeof(D) == 1 ? 255 : sizeof(D) == 2 ? 0xFFFF : 0xFFFFFFFF;
    const S* s = reinterpret_cast<const S*>(src);
    while (i < n) {
        const size_t step = std::min(n - i, string_step);
        D* const start = g.room<D>(step * 12);
        D* p = start;
        const size_t end = i + step;
        for (; i < end; i++) {
            S raw;
            std::memcpy(&raw, s + i, sizeof raw);
            const uint32_t c = raw;
            const CharClass k = c < 256 ? char_classes[c] : CharClass::latin;
            if (k == CharClass::plain) {
                *p++ = static_cast<D>(c);
            } else if (k == CharClass::escape || ascii) {
                p += put_escape(p, c);
            } else if (c <= widest) {
                *p++ = static_cast<D>(c);
            } else {
                g.advance(static_cast<size_t>(p - start));
                return i;
            }
        }
        g.advance(static_cast<size_t>(p - start));
    }
    return n;
}

template <class S>
size_t write_chars_from(Gather& g, const uint8_t* src, size_t i, size_t n, bool ascii) {
    switch (g.unit()) {
        case 1: return write_chars<S, uint8_t>(g, src, i, n, ascii);
        case 2: return write_chars<S, uint16_t>(g, src, i, n, ascii);
        default: return write_chars<S, uint32_t>(g, src, i, n, ascii);
    }
}

// Units as JSON string content, widening what is gathered when a plain
// character needs it. Nothing allocates in the collector's memory here, so
// the source stays where it is.
void write_units(Encoder& e, const uint8_t* src, uint32_t unit, size_t n) {
    size_t i = 0;
    while (i < n) {
        i = unit == 1   ? write_chars_from<uint8_t>(e.out, src, i, n, e.ascii)
            : unit == 2 ? write_chars_from<uint16_t>(e.out, src, i, n, e.ascii)
                        : write_chars_from<uint32_t>(e.out, src, i, n, e.ascii);
        if (i < n) e.out.widen(str::unit_for_insert(str::get_char(src + i * unit, unit)));
    }
}

// The characters of a string (from its index) as a JSON string.
void emit_string(Encoder& e, const Cell& s) {
    e.put('"');
    const series::Buffer* b = str::buffer_of(s);
    write_units(e, b->at(s.w1), b->unit(), str::length_at(s));
    e.put('"');
}

// The formed or molded text of a value, in the scratch string.
const Cell& text_of(Encoder& e, const Cell& value, bool molded) {
    text_buffer::cut(*e.scratch, 0);
    if (molded) actions::call_mold(value, *e.scratch, false, false, false, nullptr, INT32_MAX, 0);
    else actions::call_form(value, *e.scratch, nullptr, INT32_MAX);
    return *e.scratch;
}

// The formed or molded text of a value, as a JSON string.
void emit_text_of(Encoder& e, const Cell& value, bool molded) { emit_string(e, text_of(e, value, molded)); }

// A word's spelling as a JSON string: its formed text. An ASCII spelling is
// copied as it is; any other goes through form.
void emit_word(Encoder& e, const Cell& word) {
    const std::string_view name = symbol::spelling(word::symbol_of(word));
    for (char c : name)
        if (static_cast<unsigned char>(c) > 127) return emit_text_of(e, word, false);
    e.put('"');
    write_units(e, reinterpret_cast<const uint8_t*>(name.data()), 1, name.size());
    e.put('"');
}

// A float as the shortest text that reads back to the same double (its
// molded text: formed text keeps 16 digits and would change the value).
// JSON has no infinity or NaN, so `shown` (the value as given, a float! or
// percent!) is named in an error instead of writing text no reader takes.
void emit_float(Encoder& e, double d, const Cell& shown) {
    if (!std::isfinite(d)) error::fire(error::Id::invalid_arg, {shown});
    e.put(float_text::layout(d, 0, true, -6, 17).view());
}

void emit_indent(Encoder& e) {
    for (int32_t i = 0; i < e.level; i++) e.out.put(std::u32string_view(e.indent));
}

// The separator before an item after the first.
void emit_comma(Encoder& e) {
    e.put(',');
    if (!e.pretty) return;
    e.put('\n');
    emit_indent(e);
}

// The opening bracket, then a new line at the raised level when pretty.
void emit_open(Encoder& e, char32_t bracket) {
    e.put(bracket);
    if (!e.pretty) return;
    e.put('\n');
    e.level++;
    emit_indent(e);
}

void emit_close(Encoder& e, char32_t bracket) {
    if (e.pretty) {
        e.put('\n');
        e.level--;
        emit_indent(e);
    }
    e.put(bracket);
}

void emit_value(Encoder& e, const Cell& value);

// A list from its index as an array. The cells are read one at a time:
// writing may allocate and move the block.
void emit_array(Encoder& e, const Cell& list) {
    const uint32_t n = series::buffer(list.w2)->length();
    if (list.w1 >= n) {
        e.put("[]");
        return;
    }
    if (cycle::find(list.w2)) error::fire(error::Id::no_cycle);
    cycle::Scope scope(list.w2);
    emit_open(e, '[');
    for (uint32_t i = list.w1; i < series::buffer(list.w2)->length(); i++) {
        if (i > list.w1) emit_comma(e);
        const Cell item = series::buffer(list.w2)->cells()[i];
        emit_value(e, item);
    }
    emit_close(e, ']');
}

// One key and its value.
void emit_member(Encoder& e, const Cell& key, const Cell& value, bool first) {
    if (!first) emit_comma(e);
    const TypeId t = type_of(key);
    if (t == TypeId::string) emit_string(e, key);
    else if (t == TypeId::word) emit_word(e, key);
    else emit_text_of(e, key, !is_word_like(t) || t == TypeId::refinement || t == TypeId::issue ? true : false);
    e.put(e.pretty ? ": " : ":");
    emit_value(e, value);
}

// The live pairs of a map, in order, as an object; a set-word key is
// written as its word.
void emit_map(Encoder& e, const Cell& map) {
    const NodeId pairs = map.w2;
    if (cycle::find(pairs)) error::fire(error::Id::no_cycle);
    cycle::Scope scope(pairs);
    bool first = true;
    for (uint32_t i = 0; i + 1 < series::buffer(pairs)->length(); i += 2) {
        const Cell value = series::buffer(pairs)->cells()[i + 1];
        if (value.header == 0) continue;  // a removed pair
        Cell key = series::buffer(pairs)->cells()[i];
        if (type_of(key) == TypeId::set_word) set_header(key, TypeId::word);
        if (first) emit_open(e, '{');
        emit_member(e, key, value, first);
        first = false;
    }
    if (first) e.put("{}");
    else emit_close(e, '}');
}

// The fields of an object (the words reflect gives), as an object.
void emit_object(Encoder& e, const Cell& object) {
    Cell* words = stack::push(none::value);
    {
        stack::mark_native(to_int(Sym::tag_body));
        stack::push(object);
        stack::push(word::of(Sym::words));
        actions::dispatcher(Action::reflect)(std::array<int32_t, 4>{-1, -1, -1, -1});
        *words = *stack::data.base;
        stack::unwind();
        stack::pop();
    }
    if (type_of(*words) != TypeId::block || series::buffer(words->w2)->length() <= words->w1) {
        e.put("{}");
        stack::pop();
        return;
    }
    if (cycle::find(object.w1)) error::fire(error::Id::no_cycle);
    cycle::Scope scope(object.w1);
    emit_open(e, '{');
    for (uint32_t i = words->w1; i < series::buffer(words->w2)->length(); i++) {
        const Cell key = series::buffer(words->w2)->cells()[i];
        const Cell* slot = is_word_like(type_of(key)) ? context::word_value_cell(key, object.w1) : nullptr;
        emit_member(e, key, slot ? *slot : none::value, i == words->w1);
    }
    emit_close(e, '}');
    stack::pop();
}

void emit_value(Encoder& e, const Cell& value) {
    stack::check_native_depth();
    const TypeId t = type_of(value);
    switch (t) {
        case TypeId::none: e.put("null"); return;
        case TypeId::logic: e.put(value.w1 ? "true" : "false"); return;
        case TypeId::string: emit_string(e, value); return;
        case TypeId::map: emit_map(e, value); return;
        case TypeId::object: emit_object(e, value); return;
        default: break;
    }
    // A number of number! is a JSON number; any block, paren or path an array.
    if (type_has(t, type_flag::number)) {
        if (number_value::is_whole(t)) e.put(integer::form_signed(get_int(value)).view());
        else emit_float(e, get_double(value), value);
        return;
    }
    if (is_any_block(t)) return emit_array(e, value);
    emit_text_of(e, value, !is_any_string(t));
}

// Writes the gathered text at the tail of the string, widened first to the
// gathered unit when narrower.
void write_out(const Cell& output, const Gather& text) {
    if (text.size() == 0) return;
    str::ensure_unit(output.w2, text.unit());
    series::Buffer* b = str::reserve(output.w2, text.size());
    const uint32_t unit = b->unit();
    uint8_t* p = b->tail_ptr();
    if (unit == text.unit()) {
        std::memcpy(p, text.data(), text.size() * unit);
    } else {
        for (size_t i = 0; i < text.size(); i++) str::put_char(p + i * unit, unit, str::get_char(text.data() + i * text.unit(), text.unit()));
    }
    b->tail += static_cast<uint32_t>(text.size() * unit);
}

// json-encode output value indent ascii: appends the value's JSON text to
// the output string and answers it.
void json_encode() {
    static Gather gathered;
    gathered.clear();
    Encoder e{.indent = {}, .out = gathered, .scratch = nullptr};
    const Cell indent = *stack::arg(2);
    e.pretty = type_of(indent) == TypeId::string;
    if (e.pretty) e.indent = text_buffer::chars(indent);
    e.ascii = type_of(*stack::arg(3)) == TypeId::logic && stack::arg(3)->w1 != 0;
    e.scratch = stack::push(none::value);
    text_buffer::make(*e.scratch);
    emit_value(e, *stack::arg(1));
    write_out(*stack::arg(0), e.out);
    stack::pop();
}

}  // namespace

void define_json_encode_routine() {
    define_routine("json-encode", R"spec([
        "Appends the JSON text of a value to a string"
        output [string!] value [any-type!] indent [string! none!] ascii [logic! none!]
    ])spec", json_encode);
}

}  // namespace qor::environment
