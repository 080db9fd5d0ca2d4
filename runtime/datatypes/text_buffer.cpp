// The text buffer of form and mold.
#include "runtime/datatypes/text_buffer.h"

#include <algorithm>
#include <cstring>

#include "runtime/memory/series.h"
#include "runtime/datatypes/string_core.h"

namespace qor::text_buffer {

namespace {

// The value is copied out with memcpy because p is a byte pointer, and reading it through a wider
// pointer type would break the aliasing and alignment rules. Any unit other than 1 or 2 is read as
// 4 bytes.
uint32_t read_unit(const uint8_t* p, uint32_t unit) {
    switch (unit) {
        case 1: return *p;
        case 2: {
            uint16_t u;
            std::memcpy(&u, p, 2);
            return u;
        }
        default: {
            uint32_t u;
            std::memcpy(&u, p, 4);
            return u;
        }
    }
}

// Narrow units drop the high bits without a check, so the caller must know that c fits the unit.
void write_unit(uint8_t* p, uint32_t unit, uint32_t c) {
    switch (unit) {
        case 1: *p = static_cast<uint8_t>(c); break;
        case 2: {
            const uint16_t u = static_cast<uint16_t>(c);
            std::memcpy(p, &u, 2);
            break;
        }
        default: std::memcpy(p, &c, 4); break;
    }
}

// The buffer with room for n more units after its tail: grown to twice its
// capacity, or more when that is not enough.
series::Buffer* with_room(uint32_t node, uint32_t n) {
    // Sizes are in bytes and summed in 64 bits so that a large n cannot wrap. With capacity 32, 30
    // bytes used from offset 0 and 5 more wanted, the buffer grows to 64; with 100 more wanted it
    // grows to 130. Callers must go on with the returned buffer, as a pointer fetched earlier may
    // be out of date.
    series::Buffer* b = series::buffer(node);
    const uint64_t needed = uint64_t{b->tail - b->head} + uint64_t{n} * b->unit();
    if (uint64_t{b->tail} + uint64_t{n} * b->unit() <= b->capacity) return b;
    return series::expand_copy(node, std::max<uint64_t>(uint64_t{b->capacity} * 2, needed));
}

}  // namespace

void make(Cell& cell, uint32_t capacity) {
    // A new buffer starts with one byte per character and is widened only when a character calls
    // for it.
    const uint32_t node = series::alloc_units(capacity, 1);
    set_header(cell, TypeId::string);
    cell.w1 = 0;
    cell.w2 = node;
    cell.w3 = 0;
}

void append_ascii(Cell& buffer, std::string_view text) {
    if (text.empty()) return;
    series::Buffer* b = with_room(buffer.w2, static_cast<uint32_t>(text.size()));
    const uint32_t unit = b->unit();
    uint8_t* p = b->tail_ptr();
    if (unit == 1) {
        std::memcpy(p, text.data(), text.size());
    } else {
        // The cast to uint8_t stops sign extension: where char is signed, byte 0xE9 would
        // otherwise be stored as 0xFFE9 in a 2-byte string.
        for (size_t i = 0; i < text.size(); i++) write_unit(p + i * unit, unit, static_cast<uint8_t>(text[i]));
    }
    // The tail is a byte offset, so the character count is scaled by the unit.
    b->tail += static_cast<uint32_t>(text.size()) * unit;
}

// A 1-byte string takes code points up to 127 here, a 2-byte one up to
// 0xFFFF; a wider code point widens the whole string first.
void append_char(Cell& buffer, uint32_t c) { str::append_char(buffer.w2, c); }

int32_t indent(Cell& buffer, int32_t level, int32_t budget) {
    for (int32_t i = 0; i < level; i++) append_ascii(buffer, "    ");
    // Level 2 with a budget of 20 writes 8 spaces and answers 12. A negative level writes nothing,
    // and the test keeps it from raising the budget.
    return level > 0 ? budget - 4 * level : budget;
}

// An index past the tail answers 0, where a plain unsigned subtraction would wrap to a huge
// length.
uint32_t length(const Cell& buffer) {
    const uint32_t n = series::buffer(buffer.w2)->length();
    return buffer.w1 < n ? n - buffer.w1 : 0;
}

void cut(Cell& buffer, uint32_t count) {
    series::Buffer* b = series::buffer(buffer.w2);
    // The new tail is counted in characters from the start of the series data, hence the head and
    // the index are both added. The test means the tail can only move back.
    if (length(buffer) > count) b->set_tail_units(b->head_units() + buffer.w1 + count);
}

// There is no range check: i must be below length(buffer).
uint32_t char_at(const Cell& buffer, uint32_t i) {
    series::Buffer* b = series::buffer(buffer.w2);
    return read_unit(b->at(buffer.w1 + i), b->unit());
}

// The result is an independent copy with one 32-bit element per character, whatever the unit of
// the source.
std::u32string chars(const Cell& string) {
    const uint32_t n = length(string);
    series::Buffer* b = series::buffer(string.w2);
    std::u32string out(n, U'\0');
    for (uint32_t i = 0; i < n; i++) out[i] = read_unit(b->at(string.w1 + i), b->unit());
    return out;
}

// The index is used as a byte offset and n as a byte count, so this holds only for series with a
// unit of 1.
uint32_t bytes(const Cell& binary, uint8_t* out, uint32_t max) {
    const uint32_t n = std::min(length(binary), max);
    std::memcpy(out, series::buffer(binary.w2)->at(binary.w1), n);
    return n;
}

// The text is appended in full even when the budget is too small; the answer then goes negative,
// which tells the caller that it has run over.
int32_t put(Cell& buffer, std::string_view text, int32_t budget) {
    append_ascii(buffer, text);
    return budget - static_cast<int32_t>(text.size());
}

}  // namespace qor::text_buffer
