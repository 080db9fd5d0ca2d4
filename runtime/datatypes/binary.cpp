// binary!: conversion to bytes, hexadecimal form and mold, comparison,
// insert, append, change, trim and the bitwise actions.
#include "runtime/datatypes/binary.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "runtime/memory/cycle_stack.h"
#include "runtime/datatypes/datatype.h"
#include "runtime/datatypes/image.h"
#include "runtime/datatypes/registry.h"
#include "runtime/hash/murmur3.h"
#include "runtime/datatypes/text_buffer.h"
#include "runtime/datatypes/tuple.h"
#include "runtime/datatypes/word_type.h"
#include "runtime/core/error_fire.h"
#include "runtime/datatypes/actions.h"
#include "runtime/memory/data_stack.h"
#include "runtime/datatypes/series_type.h"
#include "runtime/words/ownership.h"
#include "runtime/memory/series_tail.h"
#include "runtime/datatypes/base_codecs.h"
#include "runtime/datatypes/string_actions.h"
#include "runtime/datatypes/string_core.h"
#include "runtime/unicode/utf8.h"

namespace qor::binary_type {

// ---- byte helpers

uint32_t length_at(const Cell& b) { return str::length_at(b); }

// A binary is laid out as a string buffer with units of one byte, which is why the str helpers
// serve it throughout.
Cell& make_at(Cell& cell, uint32_t n) { return str::make_at(cell, n, 1, TypeId::binary); }

// Makes a new series in the cell rather than writing into the one it may have held, so other
// values on the old series do not change.
Cell& load_at(Cell& cell, std::span<const uint8_t> bytes) {
    make_at(cell, static_cast<uint32_t>(bytes.size()));
    append_memory(cell, bytes.data(), static_cast<uint32_t>(bytes.size()));
    return cell;
}

void append_memory(Cell& b, const uint8_t* bytes, uint32_t n) {
    // Returning early also allows a null `bytes`, which an empty vector may hand over.
    if (n == 0) return;
    // The bytes go to the tail of the series, whatever the cell's index. The tail pointer is taken
    // from the buffer that reserve answers, not from one looked up before.
    series::Buffer* buf = str::reserve(b.w2, n);
    std::memcpy(buf->tail_ptr(), bytes, n);
    buf->tail += n;
}

std::vector<uint8_t> bytes_of(const Cell& b) {
    // Copies the stretch from the cell's index to the tail, so the result stays valid when the
    // series changes or moves afterwards.
    const uint32_t n = length_at(b);
    const uint8_t* p = str::buffer_of(b)->at(b.w1);
    return {p, p + n};
}

// poke stores the low byte of an integer! or char!, whatever its range;
// other values are refused.
void poke_byte(Cell& b, uint32_t at, const Cell& value) {
    // `at` goes to the buffer as it is: the cell's index is not added and the range is not checked
    // here, so both are up to the caller. Of the value only the low byte is kept: 300 stores 44
    // and -1 stores 255.
    const TypeId t = type_of(value);
    if (t != TypeId::integer && t != TypeId::char_) error::fire(error::Id::invalid_arg, {value});
    *str::buffer_of(b)->at(at) = static_cast<uint8_t>(value.w2);
}

namespace {

void append_utf8(const Cell& text, std::vector<uint8_t>& out) {
    const std::string s = str::to_utf8(text);
    out.insert(out.end(), s.begin(), s.end());
}

void append_double(double d, std::vector<uint8_t>& out) {
    const uint64_t u = std::bit_cast<uint64_t>(d);
    // The highest byte goes first whatever the machine's byte order: 1.0 gives 3F F0 and six zero
    // bytes.
    for (int s = 56; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(u >> s));
}

void append_tuple(const Cell& t, std::vector<uint8_t>& out) {
    const tuple::Bytes bytes = tuple::bytes_of(t);
    // The cap keeps the copy inside the fixed array even if the cell states a greater length.
    out.insert(out.end(), bytes.begin(), bytes.begin() + std::min(tuple::length_of(t), tuple::max_length));
}

}  // namespace

// Adds the value's bytes to `out` and keeps what is there, so that a list can gather its items by
// recursion. The mode matters only for types without bytes of their own: insert refuses them,
// change takes the text of their form.
void value_bytes(const Cell& value, std::vector<uint8_t>& out, BytesMode mode) {
    const TypeId t = type_of(value);
    switch (t) {
        case TypeId::char_: {
            uint8_t b[4];
            // A character gives its UTF-8 form, so one character can add several bytes: 233 adds
            // C3 A9.
            const int n = utf8::encode_char(value.w2, b);
            out.insert(out.end(), b, b + n);
            return;
        }
        case TypeId::integer: {
            const int32_t v = get_int(value);
            // Signed and unsigned bytes are both accepted, so -1 and 255 each add FF, while 256 is
            // refused rather than cut.
            if (v < -128 || v > 255) error::fire(error::Id::invalid_arg, {value});
            out.push_back(static_cast<uint8_t>(v));
            return;
        }
        case TypeId::binary: {
            const uint32_t n = length_at(value);
            const uint8_t* p = str::buffer_of(value)->at(value.w1);
            out.insert(out.end(), p, p + n);
            return;
        }
        case TypeId::tuple: append_tuple(value, out); return;
        default: break;
    }
    if (is_any_list(t)) {
        // A block that holds itself has no bytes: refuse it instead of
        // walking it until the native stack ends.
        if (cycle::find(value.w2)) error::fire(error::Id::no_cycle);
        // The node is entered only after the test above, so that a nested call reaching the same
        // list finds it there.
        cycle::Scope scope(value.w2);
        const uint32_t n = series_tail::cell_count(value);
        for (uint32_t i = 0; i < n; i++) {
            const Cell item = *series_tail::cell_at(value, i);  // forming an item may move the block
            value_bytes(item, out, mode);
        }
        return;
    }
    if (is_any_string(t)) {
        append_utf8(value, out);
        return;
    }
    // The mode is handed down to list items too, so one item without bytes makes an insert of the
    // whole list fail.
    if (mode == BytesMode::insert) error::fire(error::Id::bad_to_arg, {datatype::value(TypeId::binary), value});
    // The formed text lives in a cell on the data stack and is popped only after its bytes have
    // been copied to `out`.
    Cell* text = stack::push(unset_cell);
    str::make_at(*text, 16);
    actions::call_form(value, *text, nullptr, INT32_MAX);
    append_utf8(*text, out);
    stack::pop();
}

// ---- to

const Cell* to(Cell* prototype, Cell* spec, TypeId) {
    // The bytes are gathered apart and loaded at the end, so for most types the source is read in
    // full before the prototype is overwritten.
    std::vector<uint8_t> bytes;
    const TypeId t = type_of(*spec);
    switch (t) {
        case TypeId::integer: {
            // An integer by itself gives four bytes, highest first: 1 gives 00 00 00 01. Inside a
            // block value_bytes gives it one byte only.
            const uint32_t u = spec->w2;
            for (int s = 24; s >= 0; s -= 8) bytes.push_back(static_cast<uint8_t>(u >> s));
            break;
        }
        case TypeId::issue: {
            Cell* text = stack::push(unset_cell);
            str::make_at(*text, 16);
            // The spelling is read as hexadecimal digits: FF0 gives the single byte FF, as the
            // decoder drops an unpaired last digit, and a character that is no digit raises
            // invalid-data.
            word_type::append_spelling(*spec, *text);
            const series::Buffer* b = str::buffer_of(*text);
            base::Decoded d = base::decode_base16(b->head_ptr(), b->length(), b->unit());
            // The decoder's result owns its bytes, so the text can go before the result is tested,
            // and the stack is level whether or not the error is raised.
            stack::pop();
            if (!d) error::fire(error::Id::invalid_data, {*spec});
            bytes = std::move(*d);
            break;
        }
        case TypeId::bitset: {
            const series::Buffer* b = series::buffer(spec->w2);
            // Takes the series from head to tail; a bitset's cell is not consulted for an index.
            bytes.assign(b->head_ptr(), b->tail_ptr());
            break;
        }
        case TypeId::image: {
            // The stored pixel words of the whole image, byte for byte.
            const Cell img = *spec;
            // The channel is written straight into the prototype, so this case returns without
            // passing through load_at.
            image_type::extract_channel(img, image_type::Channel::argb, *prototype);
            return prototype;
        }
        case TypeId::char_: case TypeId::binary: case TypeId::tuple:
            value_bytes(*spec, bytes, BytesMode::insert);
            break;
        default:
            // A double of number! gives its eight bytes; a list or a text its items' bytes.
            if (type_has(t, type_flag::number)) {
                // Integers were taken by their own case above, so only the other number types come
                // here.
                append_double(get_double(*spec), bytes);
                break;
            }
            if (!is_any_string(t) && !is_any_list(t))
                error::fire(error::Id::bad_to_arg, {datatype::value(TypeId::binary), *spec});
            // Items follow the rules of insert: a block of 1 and 2 gives the two bytes 01 02, not
            // eight, and an item outside -128 to 255 is refused.
            value_bytes(*spec, bytes, BytesMode::insert);
    }
    load_at(*prototype, bytes);
    return prototype;
}

// ---- form and mold

namespace {

void newline_indent(Cell& buffer, int32_t level) {
    str::append_char(buffer.w2, '\n');
    for (int32_t i = 0; i < level; i++) str::append_literal(buffer, "    ");
}

// "#{...}" in base 16. Up to 30 bytes stay on one line; more go on lines
// of 32 bytes between the braces, the closing brace on its own line at the
// value's level.
int32_t form_hex(const Cell& value, Cell& buffer, bool only, bool flat, const Cell* part, int32_t budget,
                 int32_t level) {
    const uint32_t n = length_at(value);
    // The node and index are kept instead of a pointer, and the buffer is looked up for each byte,
    // because appending to the output may allocate and move the series.
    const NodeId node = value.w2;
    const uint32_t index = value.w1;
    if (!only) {
        str::append_literal(buffer, "#{");
        budget -= 2;
    }
    // The limit of 30 is lower than the row length, so 31 bytes are put between braces on separate
    // lines though they fill only one row.
    const bool lines = n > 30 && !flat;
    if (lines) newline_indent(buffer, level + 1);
    for (uint32_t i = 0; i < n; i++) {
        const auto hex = str::byte_to_hex(*series::buffer(node)->at(index + i));
        str::append_literal(buffer, {hex.data(), 2});
        budget -= 2;
        // The budget is tested after the two digits are written, so the text can pass it by one
        // character: with 5, "#{" leaves 3 and two bytes leave -1, six characters in all. This
        // return skips the closing brace. Line breaks and indents are not counted, and without a
        // part the budget never stops the loop.
        if (part && budget < 1) return budget;
        // The second test keeps a full last row from being followed by an empty one: 64 bytes make
        // exactly two rows.
        if (lines && (i + 1) % 32 == 0 && i + 1 < n) newline_indent(buffer, level + 1);
    }
    if (lines) newline_indent(buffer, level);
    if (!only) {
        str::append_char(buffer.w2, '}');
        budget -= 1;
    }
    return budget;
}

}  // namespace

int32_t form(const Cell* value, Cell* buffer, const Cell* part, int32_t limit) {
    // Form keeps the braces and also breaks long binaries over lines, exactly as mold does at
    // level 0.
    return form_hex(*value, *buffer, false, false, part, limit, 0);
}

int32_t mold(const Cell* value, Cell* buffer, bool only, bool, bool flat, const Cell* part, int32_t limit,
             int32_t indent) {
    return form_hex(*value, *buffer, only, flat, part, limit, indent);
}

// ---- compare

int32_t compare(const Cell* a, const Cell* b, CompareOp op) {
    // Any other datatype answers -2, distinct from the -1, 0 and 1 of two binaries.
    if (type_of(*b) != TypeId::binary) return -2;
    op = fold_equality(op);
    // The same series at the same index is equal without reading a byte. This is also the one way
    // for `same` to hold, as the next line refuses it whatever the bytes are.
    if (a->w2 == b->w2 && a->w1 == b->w1) return 0;
    if (op == CompareOp::same) return -1;
    const uint32_t na = length_at(*a), nb = length_at(*b);
    const bool equality = op == CompareOp::equal || op == CompareOp::not_equal ||
                          op == CompareOp::strict_equal || op == CompareOp::find_key;
    // For the equality operations different lengths settle the matter without reading the bytes;
    // the 1 then means unequal and says nothing about order.
    if (equality && na != nb) return 1;
    const uint32_t n = std::min(na, nb);
    // memcmp compares unsigned bytes, so 80 sorts after 7F. It is not called when either side is
    // empty.
    const int r = n ? std::memcmp(str::buffer_of(*a)->at(a->w1), str::buffer_of(*b)->at(b->w1), n) : 0;
    if (r != 0) return r > 0 ? 1 : -1;
    // When one binary begins with the other, the shorter sorts first: 01 against 01 02 gives -1.
    return (na > nb) - (na < nb);
}

// ---- insert, append, change

namespace {

// The bytes of the value with /part applied: a block counts items (bytes
// with /only), anything else is cut to the part.
std::vector<uint8_t> bytes_with_part(const Cell& value, const Cell* part, bool only, BytesMode mode) {
    std::vector<uint8_t> bytes;
    const TypeId t = type_of(value);
    // -1 stands for no part at all, whereas a negative part counts as 0 and takes nothing.
    const int32_t limit = part ? std::max(0, get_int(*part)) : -1;
    // With a part of 2, a block of "abc", "de" and 1 gives the five bytes of its first two items;
    // with /only it falls through and is cut to the two bytes "ab".
    if ((t == TypeId::block || t == TypeId::paren || t == TypeId::hash) && limit >= 0 && !only) {
        const uint32_t n = std::min<uint32_t>(series_tail::cell_count(value), static_cast<uint32_t>(limit));
        for (uint32_t i = 0; i < n; i++) {
            const Cell item = *series_tail::cell_at(value, i);
            value_bytes(item, bytes, mode);
        }
        return bytes;
    }
    if (t == TypeId::binary && limit >= 0) {
        // Only the bytes taken are read, so a part of a long binary costs
        // its own length.
        const uint32_t n = std::min<uint32_t>(length_at(value), static_cast<uint32_t>(limit));
        const uint8_t* p = str::buffer_of(value)->at(value.w1);
        bytes.assign(p, p + n);
        return bytes;
    }
    value_bytes(value, bytes, mode);
    // The cut counts bytes, not characters, so it can split a character: a part of 1 from
    // character 233 leaves C3 alone. A part longer than the value takes all of it.
    if (limit >= 0 && static_cast<uint32_t>(limit) < bytes.size()) bytes.resize(static_cast<uint32_t>(limit));
    return bytes;
}

uint32_t dup_count(const Cell* dup) {
    // Without /dup the value is written once; a count of zero or less writes nothing.
    if (!dup) return 1;
    const int32_t n = get_int(*dup);
    return n < 0 ? 0 : static_cast<uint32_t>(n);
}

// Room for `total` more bytes, with an overflow check of the new length.
series::Buffer* make_room(NodeId node, uint64_t total) {
    const series::Buffer* b = series::buffer(node);
    // `total` is 64 bits wide because a byte count times a /dup count can exceed 32. It is tested
    // alone first, so the sum that follows cannot wrap. The length counts the whole series,
    // including what lies before the index.
    if (total > series::max_capacity || uint64_t{b->tail - b->head} + total > series::max_capacity)
        error::fire(error::Id::no_memory);
    return str::reserve(node, total);
}

// Writes the bytes at `at`, then doubles them up to `count` copies.
void write_repeated(uint8_t* at, const std::vector<uint8_t>& bytes, uint32_t count) {
    const size_t size = bytes.size();
    if (size == 0 || count == 0) return;
    // The caller must have made room for size * count bytes at `at`.
    std::memcpy(at, bytes.data(), size);
    size_t done = size;
    const size_t total = size * count;
    while (done < total) {
        // Each round copies what is already written, and never more than that, so the two ranges
        // do not overlap. Three bytes five times are written as 3, then 3, 6 and 3 bytes, 15 in
        // all.
        const size_t n = std::min(done, total - done);
        std::memcpy(at + done, at, n);
        done += n;
    }
}

// Shared by insert and append, which differ only in the place, the kind of change announced and
// the index left behind. The order matters: the bytes are copied out first, so a binary can be
// inserted into itself, then the change is announced, room is made, the rest is shifted, and the
// new bytes are written.
const Cell* insert_bytes(Cell* series, Cell* value, const Cell* part, bool only, const Cell* dup, bool appending) {
    const uint32_t count = dup_count(dup);
    // The place and the bytes, planned from the binary and the value as they
    // are: again after a handler told before, which may have changed them.
    uint32_t length = 0, at = 0;
    uint64_t total = 0;
    std::vector<uint8_t> bytes;
    const auto plan = [&] {
        length = str::clamp_index(*series) + series->w1;
        // Append writes at the tail even when the index is in the middle of the binary.
        at = appending ? length : series->w1;
        bytes = bytes_with_part(*value, part, only, BytesMode::insert);
        total = uint64_t{bytes.size()} * count;
    };
    plan();
    const auto change = appending ? ownership::Change::append : ownership::Change::insert;
    series_type::Notice notice(*series, change, value, static_cast<int32_t>(at), static_cast<int32_t>(total));
    if (notice.owned()) plan();
    // Growing may move the series, so the write pointer is taken only from the buffer answered
    // here.
    series::Buffer* b = make_room(series->w2, total);
    uint8_t* p = b->at(at);
    // Opens the gap by moving the bytes from `at` to the tail; the two ranges may overlap, hence
    // memmove. For append there is nothing to move.
    std::memmove(p + total, p, length - at);
    write_repeated(p, bytes, count);
    b->tail += static_cast<uint32_t>(total);
    notice.done(value, static_cast<int32_t>(at), static_cast<int32_t>(total));
    // Append leaves the value at the head, insert just behind the new bytes: two bytes inserted at
    // index 3 leave index 5. The cap uses the length as it stands after `done`.
    series->w1 = appending ? 0 : std::min<uint32_t>(at + static_cast<uint32_t>(total), str::buffer_of(*series)->length());
    return series;
}

}  // namespace

const Cell* insert(Cell* series, Cell* value, const Cell* part, bool only, const Cell* dup) {
    return insert_bytes(series, value, part, only, dup, false);
}

const Cell* append(Cell* series, Cell* value, const Cell* part, bool only, const Cell* dup) {
    return insert_bytes(series, value, part, only, dup, true);
}

const Cell* change(Cell* series, Cell* value, const Cell* part, bool, const Cell* dup) {
    const uint32_t count = dup_count(dup);
    // The stretch replaced and the bytes written, planned from the binary
    // and the value as they are (again after a handler told before).
    uint32_t left = 0, at = 0;
    uint64_t written = 0, replaced = 0;
    std::vector<uint8_t> bytes;
    const auto plan = [&] {
        left = str::clamp_index(*series);
        at = series->w1;
        // Here /part measures the stretch to replace, so the value itself is taken whole. The
        // change mode also lets values without bytes of their own in, as the text of their form.
        bytes = bytes_with_part(*value, nullptr, false, BytesMode::change);
        written = uint64_t{bytes.size()} * count;
        // A result this large is already refused by the first plan, before any change has been
        // announced.
        if (written > series::max_capacity) error::fire(error::Id::no_memory);
        // Without /part as many bytes are replaced as are written, but no more than remain: three
        // bytes written at the last byte replace one and lengthen the binary by two.
        replaced = part ? static_cast<uint64_t>(std::max(0, get_int(*part))) : written;
        replaced = std::min<uint64_t>(replaced, left);
    };
    plan();
    series_type::Notice notice(*series, ownership::Change::change, nullptr, static_cast<int32_t>(at),
                                         static_cast<int32_t>(replaced));
    if (notice.owned()) plan();
    // Room is needed only for the growth; an equal or shorter replacement stays in the buffer as
    // it is.
    series::Buffer* b = written > replaced ? make_room(series->w2, written - replaced) : str::buffer_of(*series);
    uint8_t* p = b->at(at);
    // The remainder has to move before the new bytes are written, which could otherwise overwrite
    // it. With five bytes, index 1, a part of 3 and two new bytes, the last byte moves from offset
    // 4 to 3 and the length becomes 4.
    std::memmove(p + written, p + replaced, left - replaced);
    write_repeated(p, bytes, count);
    b->tail = static_cast<uint32_t>(b->tail + written - replaced);
    notice.done(nullptr, static_cast<int32_t>(at), static_cast<int32_t>(written));
    // The index ends behind the bytes written, so a following change continues from there.
    series->w1 = std::min<uint32_t>(at + static_cast<uint32_t>(written), str::buffer_of(*series)->length());
    return series;
}

// ---- trim

const Cell* trim(Cell* series, const actions::TrimArgs& a) {
    if (a.auto_ || a.lines) error::fire(error::Id::not_done);
    // /with is left to the string version, which reads the binary as text of one-byte units.
    if (a.with) return string_type::trim(series, a);
    str::clamp_index(*series);
    series_type::Notice notice(*series, ownership::Change::trim, nullptr, static_cast<int32_t>(series->w1),
                               static_cast<int32_t>(str::length_at(*series)));
    str::clamp_index(*series);  // a handler told before may have cut the binary
    series::Buffer* b = str::buffer_of(*series);
    uint8_t* start = b->at(series->w1);
    uint8_t* end = b->tail_ptr();
    uint8_t* out;
    if (a.all) {
        // Moves the non-zero bytes down in their order and answers the new end. Bytes before the
        // index are not touched.
        out = std::remove(start, end, uint8_t{0});
    } else {
        uint8_t* from = start;
        uint8_t* to = end;
        // Neither flag or both trim both ends; /head alone trims the front, /tail alone the back.
        // Zeros inside stay: 00 01 00 02 00 becomes 01 00 02. A binary of zeros alone ends up
        // empty, as both loops stop where `from` meets `to`.
        if (!a.tail || a.head)
            while (from < to && *from == 0) from++;
        if (!a.head || a.tail)
            while (to > from && to[-1] == 0) to--;
        std::memmove(start, from, static_cast<size_t>(to - from));
        out = start + (to - from);
    }
    // The tail is stored as an offset from the buffer's data, not as a length from the index.
    b->tail = static_cast<uint32_t>(out - b->data());
    notice.done(nullptr, static_cast<int32_t>(series->w1), static_cast<int32_t>(str::length_at(*series)));
    return series;
}

// ---- bitwise actions

namespace {

enum class Bitwise : uint8_t { and_, or_, xor_ };

// A new binary as long as the longer operand, byte by byte over the common
// length; beyond it zero bytes for and~, the longer operand's bytes else.
Cell* bitwise(Bitwise op) {
    Cell* a = stack::arg(0);
    const Cell* b = stack::arg(1);
    if (type_of(*b) != TypeId::binary) error::fire(error::Id::invalid_arg, {*b});
    // Both operands are copied before load_at puts the result into the cell of the first, so
    // neither operand's series is changed.
    const std::vector<uint8_t> x = bytes_of(*a), y = bytes_of(*b);
    const std::vector<uint8_t>& longer = x.size() >= y.size() ? x : y;
    std::vector<uint8_t> out(longer.size(), 0);
    const size_t common = std::min(x.size(), y.size());
    for (size_t i = 0; i < common; i++)
        out[i] = op == Bitwise::and_ ? x[i] & y[i] : op == Bitwise::or_ ? x[i] | y[i] : x[i] ^ y[i];
    // `out` starts as zeros, which already is the answer of and~ beyond the common length. For 0F
    // F0 with FF, and~ gives 0F 00, or~ gives FF F0 and xor~ gives F0 F0.
    if (op != Bitwise::and_)
        for (size_t i = common; i < longer.size(); i++) out[i] = longer[i];
    load_at(*a, out);
    return a;
}

Cell* and_t() { return bitwise(Bitwise::and_); }
Cell* or_t() { return bitwise(Bitwise::or_); }
Cell* xor_t() { return bitwise(Bitwise::xor_); }

Cell* complement() {
    Cell* a = stack::arg(0);
    const uint32_t n = length_at(*a);
    uint8_t* p = str::buffer_of(*a)->at(a->w1);
    // The bytes are flipped in the series itself from the index on, so other values on it see the
    // change. `~` works on an int; the cast keeps the low byte, and 0F becomes F0.
    for (uint32_t i = 0; i < n; i++) p[i] = static_cast<uint8_t>(~p[i]);
    return a;
}

}  // namespace

namespace {

// A binary keeps its series and hashes by its bytes from its index.
void mark_binary_value(Cell& c) {
    collector::mark_series(&c.w2);
}

uint32_t hash_binary_key(const Cell& key) {
    series::Buffer* b = series::buffer(key.w2);
    const uint32_t length = b->length();
    // Capping the index keeps the length below from wrapping when the binary has been cut since:
    // such a key hashes as empty. Keys with equal bytes hash alike whatever series they are in,
    // which agrees with compare.
    const uint32_t index = std::min(key.w1, length);
    return hash::murmur3(b->at(index), length - index);
}

}  // namespace

void init() {
    datatype::ActionRow row;
    row.own<Action::to>(to).own<Action::form>(form).own<Action::mold>(mold).own<Action::compare>(compare);
    row.own<Action::and_t>(and_t).own<Action::or_t>(or_t).own<Action::xor_t>(xor_t);
    row.own<Action::complement>(complement);
    row.own<Action::append>(append).own<Action::insert>(insert).own<Action::change>(change);
    row.own<Action::trim>(trim);
    // These actions are not written here; the row takes them from string!, named as the parent in
    // the registration below. An action implemented above must be set with `own` instead.
    for (Action inherited : {Action::make, Action::random, Action::reflect, Action::eval_path, Action::at,
                             Action::back, Action::clear, Action::copy, Action::find, Action::head,
                             Action::head_q, Action::index_q, Action::length_q, Action::move, Action::next,
                             Action::pick, Action::poke, Action::remove, Action::reverse, Action::select,
                             Action::sort, Action::skip, Action::swap, Action::tail, Action::tail_q,
                             Action::take, Action::modify})
        row.inherit(inherited);
    row.mark(&mark_binary_value).hash(&hash_binary_key);
    row.traits(type_flag::literal | type_flag::map_key | type_flag::plain_make, qorbin::Record::text);
    datatype::register_type(TypeId::binary, TypeId::string, row);
}

}  // namespace qor::binary_type
