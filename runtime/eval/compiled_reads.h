// Values and conditions told at once from the words a compiled form's instructions read, shared by
// the dispatch loop and the effect-free runs of function bodies. Each passes its own reader `r`:
//   r.value(i)           the value cell of the word of `i`, whatever it holds; nullptr for none
//   r.data(i)            the same while it holds data
//   r.holds(i)           the word of `i` (a call's, an operator's) still holds `i.value`
//   r.operator_after(i)  the word after an expression (a chain_end's) holds an operator
//   R::only_reads        an action's call is told only when it changes nothing
// The dispatch loop's reader is OwnWords. Every routine here answers -1 (or false, or nullptr),
// nothing done, when it cannot tell the value at once; the instructions then run as laid out.
#pragma once

#include "runtime/eval/compiled_cells.h"
#include "runtime/eval/compiled_conditions.h"
#include "runtime/eval/fast_paths.h"
#include "runtime/words/word.h"

namespace qor::interpreter::compiled {

// The dispatch loop's reader: the words of a running function body's context from the cells of its
// frame at `base`, every other word through the cell its instruction keeps. No context node has
// the id `none`: a run outside a body has no own words.
struct OwnWords {
    static constexpr NodeId none = ~NodeId{0};
    static constexpr bool only_reads = false;
    NodeId context = none;
    Cell* base = nullptr;

    // The frame's cell of a word of the context; nullptr for any other word.
    [[nodiscard, gnu::always_inline]] Cell* cell(const Cell& w) const {
        return word::context_of(w) == context && word::index_of(w) >= 0 ? base + word::index_of(w) : nullptr;
    }
    // The value cell of an instruction's word.
    [[nodiscard, gnu::always_inline]] Cell* value(Ins& i) const {
        if (Cell* const own = cell(i.word)) [[likely]] return own;
        return held_value(i);
    }
    [[nodiscard, gnu::always_inline]] const Cell* data(Ins& i) const {
        const Cell* v = value(i);
        return v && internal::is_data(type_of(*v)) ? v : nullptr;
    }
    [[nodiscard, gnu::always_inline]] bool holds(Ins& i) const {
        const Cell* v = held_value(i);
        return v && same(*v, i.value);
    }
    [[nodiscard, gnu::always_inline]] bool operator_after(Ins& i) const {
        const Cell* v = value(i);
        return v && type_of(*v) == TypeId::op;
    }
};

// The dispatch loop's reader with the form it runs: an argument that is an if's, unless's or either's
// call is read (nested_value) from the blocks the form lays out.
struct FormWords : OwnWords {
    Form* form = nullptr;
};

// The data a word alone holds into `out`, as its word instruction pushes it.
template <class R>
[[gnu::always_inline]] inline bool data_now(const R& r, Ins& i, Cell& out) {
    const Cell* v = r.data(i);
    if (!v) return false;
    out = *v;
    clear_new_line(out);
    return true;
}

// `word op operand` laid out at `x` (the operand a word when `operand` is 2, else a constant) on the
// left value `left`, into `out`: for two integers, while nothing traces, the operator's word holds
// the operator and a word after the statement (x[4], when x[0].test) holds no operator.
template <class R>
[[gnu::always_inline]] inline bool operate_on(const R& r, const Cell* left, uint32_t operand, Ins* x, Cell& out) {
    if (!left || type_of(*left) != TypeId::integer || trace::state.on) [[unlikely]] return false;
    const Cell* right = operand == 2 ? r.value(x[2]) : &x[2].value;
    if (!right || type_of(*right) != TypeId::integer) [[unlikely]] return false;
    if (!r.holds(x[1])) [[unlikely]] return false;
    if (x[0].test != 0 && r.operator_after(x[4])) [[unlikely]] return false;
    return fast::int_op(x[1].fast, get_int(*left), get_int(*right), out);
}

// The same from the word at x[0] (a fused statement's, a chain's first).
template <class R>
[[gnu::always_inline]] inline bool operate_pair(const R& r, Ins* x, Cell& out) {
    return operate_on(r, r.value(x[0]), x[0].index, x, out);
}

// The same from a whole constant (`3 * x + 1`; out of line: a word's is the commonest).
template <class R>
[[gnu::noinline]] bool constant_pair(const R& r, Ins* x, Cell& out) {
    return operate_on(r, &x[0].value, x[1].index, x, out);
}

// The operator at `op` (then its operand, a constant or a word alone, and its apply) on the integer
// `out`, into `out`; false, `out` as it was, for other values, a sum out of range or an operator
// with no fast path (int_op fails it).
template <class R>
[[gnu::always_inline]] inline bool operate_next(const R& r, Ins* op, Cell& out) {
    const Cell* right = op[1].code == Code::constant ? &op[1].value : r.value(op[1]);
    return right && op[2].code == Code::apply && type_of(*right) == TypeId::integer &&
           type_of(out) == TypeId::integer && r.holds(*op) &&
           fast::int_op(op->fast, get_int(out), get_int(*right), out);
}

// Operators on integers from a word or a whole constant at `x`, each further one over a constant or
// a word alone (operate_next): the instruction after the last, the value in `out`.
template <class R>
[[gnu::always_inline]] inline Ins* operation_value(const R& r, Ins* x, Cell& out) {
    if (x[0].code == Code::constant ? !constant_pair(r, x, out) : !operate_pair(r, x, out)) return nullptr;
    Ins* op = x + 4;
    for (; op->code == Code::operator_; op += 3)
        if (!operate_next(r, op, out)) return nullptr;
    return op;
}

// An =, <> or == of two words or of data with none, as the fast path answers it (out of line:
// integers are the commonest).
template <class R>
[[gnu::noinline]] int compared_otherwise(const R& r, Ins* x, const Cell& left, const Cell& right) {
    if (!r.holds(x[1])) return -1;
    const int code = x[1].fast - 8;
    if (const int holds = fast::word_compare(code, left, right); holds >= 0) return holds;
    if (!internal::is_data(type_of(left)) || !internal::is_data(type_of(right))) return -1;
    return fast::none_compare(code, type_of(left), type_of(right));
}

// The comparison laid out at `x` (left, operator, operand: a word when the operator's `index` is 2,
// else a constant) over its left value read: 1 true, 0 false. Reading data runs nothing, so the
// walker's order of evaluation holds. An answer, not an out-parameter, so a loop keeps it in a register.
template <class R>
[[gnu::always_inline]] inline int compared(const R& r, Ins* x, const Cell* left) {
    if (!left) [[unlikely]] return -1;
    const Cell* right = &x[2].value;  // (a constant operand is the commonest)
    if (x[1].index == 2) [[unlikely]] {
        right = r.value(x[2]);
        if (!right) [[unlikely]] return -1;
    }
    // Two integers or two chars compare by their numbers.
    if (type_of(*left) != type_of(*right) ||
        (type_of(*left) != TypeId::integer && type_of(*left) != TypeId::char_)) [[unlikely]]
        return compared_otherwise(r, x, *left, *right);
    if (!r.holds(x[1])) [[unlikely]] return -1;
    return fast::int_compare(x[1].fast - 8, get_int(*left), get_int(*right)) ? 1 : 0;
}

// A datatype test over a word (x[0] the test, x[1] its word): 1 when the word's data is of the
// test's type, else 0. The test runs no other code and cannot fail, so no frame opens for it.
template <class R>
[[gnu::always_inline]] inline int type_test_now(const R& r, Ins* x) {
    if (!r.holds(x[0])) [[unlikely]] return -1;
    const Cell* v = r.data(x[1]);
    if (!v) [[unlikely]] return -1;
    return to_int(type_of(*v)) == x[0].index ? 1 : 0;
}

// The condition that is a word alone (x[0], its check x[1]) while it holds data the check admits:
// its truth, its value in `value`.
template <class R>
[[gnu::always_inline]] inline int held_now(const R& r, Ins* x, Cell& value) {
    const Cell* v = r.data(x[0]);
    if (!v || !(x[1].admits >> to_int(type_of(*v)) & 1)) [[unlikely]] return -1;
    value = *v;
    return interpreter::truthy(*v) ? 1 : 0;
}

// The condition of operators from a word or a whole constant (x, then its check): its truth as
// operation_value values it, its value in `value`.
template <class R>
[[gnu::always_inline]] inline int chain_now(const R& r, Ins* x, Cell& value) {
    const Ins* const check = operation_value(r, x, value);
    if (!check || !(check->admits >> to_int(type_of(value)) & 1)) [[unlikely]] return -1;
    return interpreter::truthy(value) ? 1 : 0;
}

template <class R>
Ins* nested_value(const R& r, Ins& call, Cell& out);
Ins* branch_arg(const FormWords& r, Ins& call, Cell& out);

// standing_values with this reader's reads: the invoke, or nullptr. `Nested` false only for a call
// known to have no call and no operator among its arguments (a quiet round's step_action), in a
// loop that keeps its registers by calling nothing out of line.
template <Code Invoke, class R, bool Nested = true>
[[gnu::always_inline]] inline Ins* standing_args(const R& r, Ins* x, Cell* args, uint32_t& n) {
    return standing_values<Invoke, Nested>(
        x, args, n, [&r](Ins& i, Cell& a) { return data_now(r, i, a); },
        [&r](Ins& i, Cell& a) { return nested_value(r, i, a); }, [&r](Ins& i) { return r.operator_after(i); });
}

// An argument laid out by the compiler's nested_read: operators from a word on integers, as
// operation_value values them, a call of an action whose fast path only reads, while its word
// holds the action, by the fast path, or (for the dispatch loop's reader) an if's, unless's or
// either's call by branch_arg. Its value into `out`, its last instruction answered; nullptr,
// nothing changed, when it cannot be had so. Reading changes nothing, so a caller that cannot be
// valued at once runs its instructions as laid out, this argument again among them. Out of line:
// most arguments are words and constants.
template <class R>
[[gnu::noinline]] Ins* nested_value(const R& r, Ins& call, Cell& out) {
    if (call.test != 0) {
        if constexpr (std::is_same_v<R, FormWords>) return branch_arg(r, call, out);
        return nullptr;
    }
    if (call.code == Code::word) {
        Ins* const past = operation_value(r, &call, out);
        return past ? past - 1 : nullptr;
    }
    if (call.kind != 0 || call.index == 0 || !r.holds(call)) return nullptr;
    Cell args[max_standing];
    uint32_t n = 0;
    Ins* const run = standing_args<Code::invoke_path>(r, &call, args, n);
    if (!run) return nullptr;
    const auto path = static_cast<fast::ActionPath>(run->index);
    if (!fast::only_reads(path) || !fast::take_action_path(path, args)) return nullptr;
    out = args[0];
    return run;
}

// A call of an action over words alone and constants at `x`, its word known to hold the action:
// its fast path on the arguments, into `out`; for a reader that only reads, only if it changes nothing.
// `MayAllocate` for the dispatch loop, which keeps no cell pointer across the call: the arguments,
// copied from words and code, stay reachable by those while a collection runs.
template <class R, bool MayAllocate = false, bool Nested = true>
[[gnu::always_inline]] inline bool action_args_value(const R& r, Ins* x, Cell& out) {
    Cell args[max_standing];
    uint32_t n = 0;
    const Ins* const run = standing_args<Code::invoke_path, R, Nested>(r, x, args, n);
    if (!run) return false;
    const auto path = static_cast<fast::ActionPath>(run->index);
    if (R::only_reads && !fast::only_reads(path)) return false;
    if (!(MayAllocate ? fast::take_allocating_path(path, args) : fast::take_action_path(path, args))) return false;
    out = args[0];
    return true;
}

// The same while the call's word holds the action.
template <class R, bool Nested = true>
[[gnu::always_inline]] inline bool action_value(const R& r, Ins* x, Cell& out) {
    return r.holds(x[0]) && action_args_value<R, false, Nested>(r, x, out);
}

// The value of one statement that only reads (OneStatement at `x`): a constant, a word alone,
// operators over words alone and constants, or an action's call over them. False, nothing done,
// for any other shape or when the value cannot be had at once.
template <class R>
[[gnu::always_inline]] inline bool read_value(const R& r, Ins* x, OneStatement shape, Cell& out) {
    switch (shape) {
        case OneStatement::constant: out = x[0].value; return true;
        case OneStatement::word: return data_now(r, x[0], out);
        case OneStatement::operation: return operation_value(r, x, out) != nullptr;
        case OneStatement::action: return action_value(r, x, out);
        default: return false;
    }
}

// The value of one return or exit (call at `x`) that runs no code: unset for an exit; for a return
// its constant, its word's data or `word op operand`'s integers applied, if it passes the return's
// check. False, nothing done, if the exit's word holds another value or no such value can be had.
template <class R>
[[gnu::always_inline]] inline bool exit_value(const R& r, Ins* x, Cell& value) {
    if (!r.holds(x[0])) return false;
    value = unset::value;
    if (Ins* const v = x + 1; v->code != Code::exit_body) {
        const bool operated = v->code == Code::word && v->index != 0;
        if (v->code == Code::constant) value = v->value;
        else if (!(operated ? operate_pair(r, v, value) : data_now(r, *v, value))) return false;
        const Ins& check = operated ? x[5] : x[2];
        if (!(check.admits >> to_int(type_of(value)) & 1)) return false;
    }
    return true;
}

// The condition that is an action's call (x, its invoke_path at x[0].index, `check` after it) done
// by the fast path: its truth, its value in `value`; 2, the call done, when the value is unset or
// the check refuses it (the check then runs as laid out).
template <class R>
[[gnu::always_inline]] inline int action_condition(const R& r, Ins* x, const Ins& check, Cell& value) {
    if (!action_value(r, x, value)) [[unlikely]] return -1;
    const TypeId t = type_of(value);
    if (t == TypeId::unset || !(check.admits >> to_int(t) & 1)) [[unlikely]] return 2;
    return interpreter::truthy(value) ? 1 : 0;
}

// The condition of an if's, unless's or either's call (`call`, the condition's instructions after
// it) of a shape told here, its value in `value` for a word's, an action's or a chain's.
template <class R>
inline int condition_now(const R& r, Ins* ins, Ins& call, Cell& value) {
    Ins* const x = &call + 1;
    const Condition c = call.condition;
    // Tests in turn, the commonest first: cheaper than a jump through a table.
    return c == Condition::comparison  ? compared(r, x, r.value(x[0]))
           : c == Condition::type_test ? type_test_now(r, x)
           : c == Condition::action    ? action_condition(r, x, ins[x[0].index + 1], value)
           : c == Condition::word      ? held_now(r, x, value)
           : c == Condition::chain     ? chain_now(r, x, value)
                                       : -1;
}

// An argument that is an if's, unless's or either's call (the compiler's nested_read) told at once:
// its condition tested as its call tests it, then the block taken read, which is a constant, a word
// alone or operators over words alone and constants, or none for no block. The call's last
// instruction, or nullptr, nothing changed, when it cannot be had so.
inline Ins* branch_arg(const FormWords& r, Ins& call, Cell& out) {
    Form& f = *r.form;
    Ins* const ins = f.code.data();
    Cell value;
    const int tested = r.holds(call) ? condition_now(r, ins, call, value) : -1;
    if (tested < 0 || tested > 1) return nullptr;
    const Ins& head = ins[call.index];
    Cell v = none::value;
    if (const uint32_t at = taken_block(call, head, tested != 0); at != 0) {
        const auto shape = static_cast<OneStatement>(ins[at].fast);
        if (!laid_out(f.segment(ins[at].aux)) || !read_value(r, ins + at + 1, shape, v)) return nullptr;
    }
    out = v;
    return ins + head.skip - 1;
}

}  // namespace qor::interpreter::compiled
