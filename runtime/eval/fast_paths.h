// Fast paths for the commonest operations: integer and float arithmetic, comparisons, pick and
// series queries worked out on the operand cells, with no frame or dispatch. `arith`, `compare`
// and `pick` fall back to the action in a native frame named by the given word; the `*_now`
// paths answer false, nothing done, and leave the call to run. Used by the interpreter, the
// compiled engine and some natives.
#pragma once

#include <cstdint>

#include "runtime/core/cell.h"
#include "runtime/datatypes/logic.h"
#include "runtime/datatypes/map.h"
#include "runtime/datatypes/none.h"
#include "runtime/datatypes/series_type.h"
#include "runtime/datatypes/string_actions.h"
#include "runtime/datatypes/word_type.h"
#include "runtime/eval/interpreter_internal.h"
#include "runtime/memory/series.h"
#include "runtime/words/ownership.h"

namespace qor::fast {

enum class Arith : uint8_t { add = 0, subtract = 1, multiply = 2, divide = 3, remainder = 4, or_ = 5, and_ = 6, xor_ = 7 };

// Whether the code is a divide or a remainder, whose integer case holds only for some operands.
[[nodiscard]] constexpr bool divides(int code) { return code == 3 || code == 4; }

// Whether the code is an or, and or xor. Their fast path takes an integer left operand: most other
// values take the operator's call, whose argument check raises the operator's error, not the action's.
[[nodiscard]] constexpr bool bitwise(int code) { return code >= 5 && code <= 7; }

// Comparison codes 0-6: equal?, not-equal?, strict-equal?, lesser?, lesser-or-equal?, greater?,
// greater-or-equal?.
inline constexpr int compare_codes = 7;

enum class Query : uint8_t { length = 1, index = 2, head_q = 3, tail_q = 4, next = 5, back = 6, head = 7, tail = 8 };

// The integer cases of arith and compare, inline for the evaluators' own loops. int_arith answers
// false when the result is no 32-bit integer: an overflow, a zero divisor, INT32_MIN by -1, an
// inexact quotient. int_compare takes a code below compare_codes.
[[nodiscard, gnu::always_inline]] inline bool int_divide(bool quotient, int32_t x, int32_t y, int32_t& r) {
    if (y == 0 || (y == -1 && x == INT32_MIN)) return false;
    r = x % y;
    if (!quotient) return true;
    if (r != 0) return false;
    r = x / y;
    return true;
}
[[nodiscard]] inline bool int_arith(Arith code, int32_t x, int32_t y, int32_t& r) {
    switch (code) {
        case Arith::add: return !__builtin_add_overflow(x, y, &r);
        case Arith::subtract: return !__builtin_sub_overflow(x, y, &r);
        case Arith::multiply: return !__builtin_mul_overflow(x, y, &r);
        case Arith::divide: return int_divide(true, x, y, r);
        case Arith::remainder: return int_divide(false, x, y, r);
        case Arith::or_: r = x | y; return true;
        case Arith::and_: r = x & y; return true;
        case Arith::xor_: r = x ^ y; return true;
    }
    return false;
}
[[nodiscard]] inline bool int_compare(int code, int32_t a, int32_t b) {
    switch (code) {
        case 0:
        case 2: return a == b;
        case 1: return a != b;
        case 3: return a < b;
        case 4: return a <= b;
        case 5: return a > b;
        default: return a >= b;
    }
}

// equal?, not-equal? or strict-equal? (codes below 3) of values of datatypes `a` and `b` when one
// is none, which raises no error: equal only when both are none. 1 true, 0 false, -1 otherwise.
[[nodiscard]] inline int none_compare(int code, TypeId a, TypeId b) {
    if (code > 2 || (a != TypeId::none && b != TypeId::none)) return -1;
    return (a == b) != (code == 1) ? 1 : 0;
}

// equal?, not-equal? or strict-equal? of two words, which raises no error and so needs no frame;
// equal? and not-equal? compare canonical symbols. 1 true, 0 false, -1 otherwise.
[[nodiscard]] int strict_words(const Cell& a, const Cell& b);
[[nodiscard]] inline int word_compare(int code, const Cell& a, const Cell& b) {
    if (type_of(a) != TypeId::word || type_of(b) != TypeId::word || code > to_int(CompareOp::strict_equal)) return -1;
    if (code == to_int(CompareOp::strict_equal)) return strict_words(a, b);
    return word_type::same_canonical(a, b) == (code == to_int(CompareOp::equal)) ? 1 : 0;
}

// Stores an integer or a logic! in one write (write_cell): the next step reads the cell back whole.
inline void put_int(Cell& out, int32_t r) { write_cell(out, to_int(TypeId::integer), 0, static_cast<uint32_t>(r), 0); }
inline void put_logic(Cell& out, bool b) { write_cell(out, to_int(TypeId::logic), b ? 1u : 0u, 0, 0); }

// The integer case of an operator by its fast code (0-7 an Arith code, 8 + a comparison code), one
// switch for the loops that keep each operator's code. False when int_arith would be; the caller
// then takes `arith`.
[[nodiscard, gnu::always_inline]] inline bool int_op(uint8_t fast, int32_t x, int32_t y, Cell& out) {
    int32_t r = 0;
    switch (fast) {
        case 0:
            if (__builtin_add_overflow(x, y, &r)) return false;
            break;
        case 1:
            if (__builtin_sub_overflow(x, y, &r)) return false;
            break;
        case 2:
            if (__builtin_mul_overflow(x, y, &r)) return false;
            break;
        case 3:
        case 4:
            if (!int_divide(fast == 3, x, y, r)) return false;
            break;
        case 5: r = x | y; break;
        case 6: r = x & y; break;
        case 7: r = x ^ y; break;
        case 8 + 0:
        case 8 + 2: put_logic(out, x == y); return true;
        case 8 + 1: put_logic(out, x != y); return true;
        case 8 + 3: put_logic(out, x < y); return true;
        case 8 + 4: put_logic(out, x <= y); return true;
        case 8 + 5: put_logic(out, x > y); return true;
        case 8 + 6: put_logic(out, x >= y); return true;
        default: return false;
    }
    put_int(out, r);
    return true;
}

// `append series value` at `a`, done at once when that is all append would do: a block! (no hash
// index) with no owner to tell, no compiled code holding its cells and room for one more cell
// (nothing moves), and a value that is data and no block (append would splice it). a[0] becomes
// the series at its head. False, nothing done, otherwise.
[[nodiscard]] inline bool append_now(Cell* a) {
    const Cell value = a[1];
    if (type_of(a[0]) != TypeId::block || is_any_block(type_of(value)) || !interpreter::internal::is_data(type_of(value)))
        return false;
    series::Buffer* const b = series::buffer(a[0].w2);
    if ((b->flags & (ownership::owned_series_flag | series::flag::code)) ||
        uint64_t{b->tail} + series::cell_unit > b->capacity)
        return false;
    b->cells()[b->length()] = value;
    b->tail += series::cell_unit;
    a[0].w1 = 0;
    return true;
}

// `pick series index` at `a` for a block! or string! and an integer!: the item (a string's char)
// the index reaches from the series' position, back from it when negative, or none.
[[nodiscard]] inline bool pick_now(Cell* a) {
    if (type_of(a[1]) != TypeId::integer) return false;
    if (type_of(a[0]) == TypeId::block) {
        const int64_t at = series_type::cell_pick_offset(a[0], get_int(a[1]));
        a[0] = at < 0 ? none::value : series::buffer(a[0].w2)->cells()[at];
        return true;
    }
    if (type_of(a[0]) != TypeId::string) return false;
    const Cell text = a[0];
    const int64_t at = series_type::pick_offset(text, get_int(a[1]));
    if (at < 0) a[0] = none::value;
    else series_type::item_value(text, static_cast<uint32_t>(at), a[0]);
    return true;
}

// A block! or a string!: the series whose positions the queries below read and move.
[[nodiscard]] inline bool block_or_string(const Cell& v) {
    return type_of(v) == TypeId::block || type_of(v) == TypeId::string;
}

// `length? series` at `a` for a block! or string!: the items from its position to its tail, 0 past it.
[[nodiscard]] inline bool length_now(Cell* a) {
    if (!block_or_string(a[0])) return false;
    const uint32_t length = series_type::length_of_buffer(a[0]);
    put_int(a[0], a[0].w1 < length ? static_cast<int32_t>(length - a[0].w1) : 0);
    return true;
}

// `next`, `back`, `tail?` and `head?` at `a` for a block! or string!: one item on (not past the
// tail) or back (not before the head), or whether it is at its tail or head.
[[nodiscard]] inline bool next_now(Cell* a) {
    if (!block_or_string(a[0])) return false;
    if (a[0].w1 < series_type::length_of_buffer(a[0])) a[0].w1++;
    return true;
}
[[nodiscard]] inline bool back_now(Cell* a) {
    if (!block_or_string(a[0])) return false;
    if (a[0].w1 > 0) a[0].w1--;
    return true;
}
[[nodiscard]] inline bool tail_now(Cell* a) {
    if (!block_or_string(a[0])) return false;
    put_logic(a[0], series_type::is_tail(a[0]));
    return true;
}
[[nodiscard]] inline bool head_now(Cell* a) {
    if (!block_or_string(a[0])) return false;
    put_logic(a[0], a[0].w1 == 0);
    return true;
}

// `select map key` at `a` for a map! and a `map::plain_key`: the value of its live pair, as a path
// reads it, or none.
[[nodiscard]] inline bool select_now(Cell* a) {
    if (type_of(a[0]) != TypeId::map || !map::plain_key(type_of(a[1]))) return false;
    a[0] = map::value_at(a[0], a[1], false);
    return true;
}

// `find string char` at `a`: the string at the char's first match from its position, ignoring
// case, or none. Inlined whole: split, the call of find_char would be one call more.
[[nodiscard, gnu::always_inline]] inline bool find_now(Cell* a) {
    if (type_of(a[0]) != TypeId::string || type_of(a[1]) != TypeId::char_) return false;
    const int64_t at = string_type::find_char(a[0], a[1].w2);
    if (at < 0) a[0] = none::value;
    else a[0].w1 = static_cast<uint32_t>(at);
    return true;
}

// Actions and natives whose calls with no refinement may be done at once, with no routine run
// (numbered for the instructions that keep them); a call the path cannot take runs as usual.
// Parity, zero and sign tests take an integer; absolute, negate, max and min integers and
// floats; `not` and `type?` any value; put a map! and a plain key.
enum class ActionPath : uint8_t {
    none = 0, append, pick, length, select, find, next, back, tail_q, head_q,
    even_q, odd_q, zero_q, negative_q, positive_q, not_, absolute, negate, max, min, type_q, put
};

// An integer test (even?, odd?, zero? ...) at `a`; false, nothing done, when it is no integer.
template <class Test>
[[nodiscard, gnu::always_inline]] inline bool integer_test_now(Cell* a, Test test) {
    if (type_of(a[0]) != TypeId::integer) return false;
    put_logic(a[0], test(get_int(a[0])));
    return true;
}

// `absolute`/`negate` of a float, or of an integer whose result is one; `max`/`min` of two integers,
// or of integers and finite floats compared as floats, answering one of the two unchanged as the
// natives do: max the second only when the first is less, min only when it is not. Unset
// otherwise: the call then runs, raising the overflow or ordering a NaN or infinity by its rules.
// Out of line, values passed and answered in registers, so the paths beside them stay inlinable.
[[nodiscard]] Cell sign_now(ActionPath path, Cell x);
[[nodiscard]] Cell order_now(ActionPath path, Cell x, Cell y);
// Stores `v` into a[0]; false, nothing done, when it is unset.
[[nodiscard, gnu::always_inline]] inline bool put_unless_unset(Cell* a, const Cell& v) {
    if (type_of(v) == TypeId::unset) return false;
    a[0] = v;
    return true;
}
// The fast path of a native or an action; none when it has none.
[[nodiscard]] ActionPath action_path(const Cell& callable);
// Whether a path's work only reads its arguments (every one's but append's and put's).
[[nodiscard]] constexpr bool only_reads(ActionPath path) {
    return path != ActionPath::none && path != ActionPath::append && path != ActionPath::put;
}
// Whether a path may allocate (put's): only take_allocating_path takes it.
[[nodiscard]] constexpr bool allocates(ActionPath path) { return path == ActionPath::put; }
// The path's work on the arguments at `a`, its value into a[0]; false, nothing done, when the call
// must run.
[[nodiscard, gnu::always_inline]] inline bool take_action_path(ActionPath path, Cell* a) {
    switch (path) {
        case ActionPath::append: return append_now(a);
        case ActionPath::pick: return pick_now(a);
        case ActionPath::length: return length_now(a);
        case ActionPath::select: return select_now(a);
        case ActionPath::find: return find_now(a);
        case ActionPath::next: return next_now(a);
        case ActionPath::back: return back_now(a);
        case ActionPath::tail_q: return tail_now(a);
        case ActionPath::head_q: return head_now(a);
        case ActionPath::even_q: return integer_test_now(a, [](int32_t n) { return (n & 1) == 0; });
        case ActionPath::odd_q: return integer_test_now(a, [](int32_t n) { return (n & 1) != 0; });
        case ActionPath::zero_q: return integer_test_now(a, [](int32_t n) { return n == 0; });
        case ActionPath::negative_q: return integer_test_now(a, [](int32_t n) { return n < 0; });
        case ActionPath::positive_q: return integer_test_now(a, [](int32_t n) { return n > 0; });
        case ActionPath::not_: put_logic(a[0], !interpreter::truthy(a[0])); return true;
        case ActionPath::type_q: write_cell(a[0], to_int(TypeId::datatype), to_int(type_of(a[0])), 0, 0); return true;
        case ActionPath::absolute:
        case ActionPath::negate: return put_unless_unset(a, sign_now(path, a[0]));
        case ActionPath::max:
        case ActionPath::min: return put_unless_unset(a, order_now(path, a[0], a[1]));
        default: return false;
    }
}

// `put map key value` at `a` for a map! and a `map::plain_key`: the pair set as the action sets it
// (a new key copied and appended), and the value as put's. It may allocate, so a collection may run:
// the caller's cells must be reachable by it and no raw cell pointer kept across. Out of line, so
// the loops that inline the paths above keep their code as it is.
[[nodiscard, gnu::noinline]] inline bool put_now(Cell* a) {
    if (type_of(a[0]) != TypeId::map || !map::plain_key(type_of(a[1]))) return false;
    map::set_pair(a[0], a[1], a[2], false, none::value);
    a[0] = a[2];
    return true;
}

// take_action_path for a caller whose cells a collection may move under (the dispatch loop's own),
// which takes the paths that allocate too: put's. The runners beside the dispatch loop, which keep
// cell pointers from round to round, never take these.
[[nodiscard, gnu::always_inline]] inline bool take_allocating_path(ActionPath path, Cell* a) {
    return path == ActionPath::put ? put_now(a) : take_action_path(path, a);
}

// Pushes a op b. Integer results outside the 32-bit range and inexact quotients become floats.
void arith(Arith code, const Cell& word, const Cell& a, const Cell& b);
// Pushes a logic! for the comparison.
void compare(int code, const Cell& word, const Cell& a, const Cell& b);
// Pushes the value at the 1-based index of a block (none outside it).
void pick(const Cell& value, int32_t index, const Cell& word);

}  // namespace qor::fast
