// The matching tests that the PARSE engine applies to string and binary
// input.
#include "runtime/datatypes/bitset.h"
#include "runtime/memory/series.h"
#include "runtime/datatypes/binary.h"
#include "runtime/datatypes/string_actions.h"
#include "runtime/datatypes/string_core.h"

namespace qor {

namespace string_type {

bool char_in_bitset(const Cell& input, const Cell& bitset) {
    // Tested first because char_at checks no bounds; at the tail there is no character to look up,
    // so the answer is false.
    if (str::length_at(input) == 0) return false;
    return bitset::has(bitset, str::char_at(input, 0));
}

// Tests only the brackets: a tag of 3 characters needs 5 left in the input, '<' at offset 0 and
// '>' at offset 4. The text between is left to match_value.
bool enclosed_in_angles(const Cell& input, const Cell& tag) {
    const uint32_t n = str::length_at(tag);
    if (str::length_at(input) < n + 2) return false;
    return str::char_at(input, 0) == '<' && str::char_at(input, n + 1) == '>';
}

bool match_value(const Cell& input, const Cell& value, CompareOp op) {
    const TypeId t = type_of(value);
    if (t == TypeId::char_) {
        if (str::length_at(input) == 0) return false;
        const uint32_t c = str::char_at(input, 0);
        // Only strict_equal compares the code points as they are; under another op 'A' (65) folds
        // to 97 and matches 'a'.
        return op == CompareOp::strict_equal ? c == value.w2 : str::fold(c) == str::fold(value.w2);
    }
    if (t == TypeId::tag) {
        if (!enclosed_in_angles(input, value)) return false;
        // A second cell on the same buffer, one character further, skips '<' without moving the
        // caller's index.
        const Cell after{input.header, input.w1 + 1, input.w2, 0};
        return compare_values(after, value, op, true) == 0;
    }
    if (t == TypeId::string || t == TypeId::file || t == TypeId::url || t == TypeId::email || t == TypeId::ref)
        return compare_values(input, value, op, true) == 0;
    return false;
}

}  // namespace string_type

namespace binary_type {

bool byte_in_bitset(const Cell& b, const Cell& bitset) {
    if (length_at(b) == 0) return false;
    return bitset::has(bitset, *str::buffer_of(b)->at(b.w1));
}

bool match_value(const Cell& b, const Cell& value) {
    const TypeId t = type_of(value);
    const uint32_t n = length_at(b);
    const uint8_t* p = str::buffer_of(b)->at(b.w1);
    // A char! above 255 never matches, since one byte is compared with the whole code point.
    if (t == TypeId::char_) return n > 0 && *p == value.w2;
    if (t != TypeId::binary && !is_any_string(t)) return false;
    std::vector<uint8_t> bytes;
    value_bytes(value, bytes, BytesMode::insert);
    // Read again so that no buffer address from before value_bytes is used.
    p = str::buffer_of(b)->at(b.w1);
    // The size test keeps std::equal within the bytes left; an empty value matches even at the
    // tail.
    return bytes.size() <= n && std::equal(bytes.begin(), bytes.end(), p);
}

}  // namespace binary_type

}  // namespace qor
