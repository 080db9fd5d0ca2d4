// How the dispatch loop applies an operator: whether its fast path takes the values it meets, and
// that fast path on the values on top of the data stack. Internal to the compiled engine.
#pragma once

#include <cstdint>

#include "runtime/core/cell.h"
#include "runtime/eval/compiled_cells.h"
#include "runtime/eval/compiled_form.h"
#include "runtime/eval/fast_paths.h"
#include "runtime/eval/interpreter_internal.h"
#include "runtime/eval/trace.h"
#include "runtime/memory/data_stack.h"

namespace qor::interpreter::compiled {

// Whether an operator's fast path takes the left value: a number, date or time, as the walker's
// look-ahead takes it; an integer for and, or, xor.
[[gnu::always_inline]] inline bool takes_fast(uint8_t fast, TypeId left) {
    return fast::bitwise(fast) ? left == TypeId::integer : internal::fast_operand(left);
}

// Whether the fast path takes the left value when the operand runs nothing (a constant, a word
// holding data): a comparison takes any value, as the walker's look-ahead does; and, or, xor also
// take a logic, which their call hands to the action as the fast path does. Over an operand that
// runs code their call's frame is open meanwhile, as an error's stack shows, so a logic is not taken.
[[gnu::always_inline]] inline bool takes_standing(uint8_t fast, TypeId left) {
    return fast >= 8 || takes_fast(fast, left) || (fast::bitwise(fast) && left == TypeId::logic);
}

// The operator instruction `op` on `left` and the integer `right`, its result pushed, when its guard
// holds; false, nothing done, otherwise.
[[gnu::always_inline]] inline bool operate_now(const Cell& left, Ins& op, const Cell& right) {
    if (type_of(left) != TypeId::integer || trace::state.on) return false;
    const Cell* v = held_value(op);
    // The top cell is always there to write (the stack keeps top below its limit).
    if (!v || !same(*v, op.value) || !fast::int_op(op.fast, get_int(left), get_int(right), *stack::data.top))
        return false;
    stack::push_slot();
    return true;
}

// The fast path of the operator `op` (or of its apply) on two values, its result pushed. The values
// may be cells at the stack's top: each is read before the result is pushed.
[[gnu::always_inline]] inline void take_fast_path(const Ins& op, const Cell& left, const Cell& right) {
    if (op.fast >= 8) fast::compare(op.fast - 8, op.word, left, right);
    else fast::arith(static_cast<fast::Arith>(op.fast), op.word, left, right);
}

// The operator instruction `op` (which has a fast path) on `left` and a non-integer constant or a
// word's data, its result pushed as its apply would push it, when its guard holds and its fast path
// takes `left`; false, nothing done, otherwise.
[[gnu::always_inline]] inline bool apply_now(const Cell& left, Ins& op, const Cell& right) {
    if (trace::state.on || !takes_standing(op.fast, type_of(left))) return false;
    const Cell* v = held_value(op);
    if (!v || !same(*v, op.value)) return false;
    take_fast_path(op, left, right);
    return true;
}

}  // namespace qor::interpreter::compiled
