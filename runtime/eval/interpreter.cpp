// The interpreter (the reference walker, interpreter.h): argument fetching and calls, the operator
// look-ahead, blocks and expressions, and the general path walk behind the direct routes of
// path_routes.h and the object field route here.
#include "runtime/eval/interpreter.h"

#include <algorithm>

#include "runtime/datatypes/block.h"
#include "runtime/datatypes/evaluation.h"
#include "runtime/datatypes/function.h"
#include "runtime/datatypes/logic.h"
#include "runtime/datatypes/routine.h"
#include "runtime/datatypes/none.h"
#include "runtime/datatypes/unset.h"
#include "runtime/core/error_fire.h"
#include "runtime/datatypes/actions.h"
#include "runtime/datatypes/arg_cache.h"
#include "runtime/datatypes/registry.h"
#include "runtime/eval/error_raiser.h"
#include "runtime/eval/eval_roots.h"
#include "runtime/memory/call_stack.h"
#include "runtime/eval/fast_paths.h"
#include "runtime/eval/interrupt.h"
#include "runtime/eval/interpreter_internal.h"
#include "runtime/eval/compiled.h"
#include "runtime/natives/natives.h"
#include "runtime/eval/path_cache.h"
#include "runtime/eval/path_routes.h"
#include "runtime/eval/trace.h"
#include "runtime/memory/series.h"
#include "runtime/platform/env_vars.h"
#include "runtime/words/context.h"
#include "runtime/words/symbol.h"
#include "runtime/words/word.h"

namespace qor::interpreter {

namespace {

Cell current = unset_cell;

// Code access through the node, so a moved or changed block stays safe.
inline uint32_t length(NodeId node) { return series::buffer(node)->cell_count(); }
inline Cell cell_at(NodeId node, uint32_t i) { return series::buffer(node)->cells()[i]; }

inline Cell as_block(const Cell& v) { return Cell{to_int(TypeId::block), v.w1, v.w2, 0}; }

inline Cell retyped(const Cell& v, TypeId t) {
    Cell c = v;
    rewrite_header(c, ~(cell_flag::type_mask | cell_flag::new_line), to_int(t));
    return c;
}

using datatype::Evaluation;
using internal::bound_value;
using internal::is_callable;
using internal::is_data;
using internal::fast_operand;
using internal::is_number;

// The value of a word for evaluation.
inline Cell word_value(const Cell& word) {
    const Cell* slot = bound_value(word);
    return slot ? *slot : *context::value_cell(word);
}

// The word an error names a call by.
Cell call_word(const Cell& name) {
    if (type_of(name) == TypeId::word) return name;
    return word::make_cell(TypeId::word, 0, to_int(Sym::tag_anon), word::no_index);
}
Cell arg_word(const Cell& entry) { return word::make_cell(TypeId::word, 0, entry.w3, word::no_index); }

// Checks the value just fetched for an argument against its typeset.
using internal::check_arg;

// Fetches one argument of the entry's kind from the code and pushes it.
uint32_t fetch_one(const Cell& entry, const Cell& name, NodeId code, uint32_t pos, uint32_t flags,
                   uint32_t mode = 0) {
    const arg_cache::Kind kind = arg_cache::kind_of(entry);
    if (pos >= length(code)) {
        if (mode & call_mode::fill_missing) {
            stack::push(none::value);
            return pos;
        }
        if (kind == arg_cache::Kind::literal && arg_cache::admits(entry, TypeId::unset)) {
            stack::push(unset::value);
            return pos;
        }
        error::fire(error::Id::no_arg, {call_word(name), arg_word(entry)});
    }
    if (mode & call_mode::values) [[unlikely]] {
        stack::push(cell_at(code, pos));
        return pos + 1;
    }
    if (kind == arg_cache::Kind::evaluated) return eval_expression(code, pos, flags);
    const Cell v = cell_at(code, pos);
    if (kind == arg_cache::Kind::literal) {
        switch (datatype::evaluation(type_of(v))) {
            case Evaluation::paren: eval_block(as_block(v), false); return pos + 1;
            case Evaluation::get_word: stack::push(word_value(v)); return pos + 1;
            case Evaluation::get_path: eval_path(v, code, pos + 1, PathMode::get); return pos + 1;
            default: break;
        }
    }
    Cell copy = v;
    clear_new_line(copy);
    stack::push(copy);
    return pos + 1;
}

bool run_traced_body(const Cell& fn, const Cell& body);

// Restores the trace switch a function's trace flags changed.
struct TraceSwitch {
    bool saved = trace::state.on;
    ~TraceSwitch() { trace::state.on = saved; }
};

// Runs an interpreted function body in the call frame; false when an exit other than return or exit passes.
bool run_body(const Cell& fn) {
    internal::enter_body(fn);
    const Cell body = *function::part(fn, function::Part::body);
    if (type_of(body) != TypeId::block) {
        *stack::data.base = none::value;
        return true;
    }
    if (fn.header & (function::flag_trace | function::flag_no_trace)) [[unlikely]] {
        TraceSwitch restore;
        trace::state.on = (fn.header & function::flag_no_trace) ? false : trace::state.saved_on;
        return run_traced_body(fn, body);
    }
    if (trace::state.on) [[unlikely]] return run_traced_body(fn, body);
    eval_block(body, true);
    return internal::end_body();
}

// A function body run while tracing: prolog before, epilog after (a pending exit kept across the callback).
bool run_traced_body(const Cell& fn, const Cell& body) {
    trace::fire(trace::prolog, body.w2, body.w1, &fn, nullptr);
    if (stack::exiting()) return false;
    eval_block(body, true);
    const uint32_t pending = stack::take_exit();
    const Cell result = *stack::data.base;
    if (pending == stack::exit_none || pending == stack::exit_return || pending == stack::exit_exit) {
        trace::fire(trace::epilog, body.w2, -1, &fn, &result);
        if (stack::exiting()) return false;
        return true;
    }
    stack::pending = pending;
    return false;
}

// Runs a routine whose arguments are in the frame: its code leaves the result in the first argument
// cell, which starts unset when there are no arguments.
void call_routine(const Cell& r) {
    const routine::RoutineFn code = routine::code(routine::code_number(r));
    if (!code) error::fire(error::Id::not_done);
    if (stack::data.top == stack::data.base) stack::push(unset::value);
    code();
}

// See internal::find_refinement.
bool find_refinement(NodeId cache, uint32_t from, uint32_t sym, uint32_t& entry, uint32_t& ordinal) {
    const uint32_t canonical = symbol::resolve_alias(sym);
    uint32_t r = 0;
    for (uint32_t j = from; j < length(cache); j++) {
        const Cell e = cell_at(cache, j);
        if (type_of(e) != TypeId::refinement) continue;
        if (symbol::resolve_alias(e.w2) == canonical) {
            entry = j;
            ordinal = r;
            return true;
        }
        r++;
    }
    return false;
}

// Collects the arguments of a call whose frame is open, calls it, and
// closes the frame. `left` is an operator's left operand.
uint32_t fetch_and_call(const Cell& fn, const Cell& name, NodeId code, uint32_t pos, const PathRefinements& path,
                        const Cell* left, uint32_t mode) {
    const NodeId cache = arg_cache::of(fn);
    const bool is_function = type_of(fn) == TypeId::function;
    // Functions and routines keep all refinements in the frame; natives and actions get slots for those given.
    const bool framed = is_function || type_of(fn) == TypeId::routine;
    const uint32_t n = length(cache);
    const uint32_t arg_flags = left ? eval_flag::no_infix : 0;
    Cell* const base = stack::data.base;

    // Mandatory arguments.
    uint32_t i = 0;
    for (; i < n; i++) {
        const Cell e = cell_at(cache, i);
        if (type_of(e) != TypeId::typeset) break;
        if (i == 0 && left) {
            stack::push(*left);
        } else {
            pos = fetch_one(e, name, code, pos, arg_flags, mode);
            if (stack::exiting()) [[unlikely]] return pos;
        }
        if (!(mode & call_mode::fill_missing) || type_of(stack::data.top[-1]) != TypeId::none) check_arg(e, name);
    }
    const Cell last = n > 0 ? cell_at(cache, n - 1) : unset_cell;
    const uint32_t count = type_of(last) == TypeId::integer ? last.w2 : 0;

    // Refinements: functions and routines get each as false with none arguments. A native's slots are the
    // shared row of absent ones until the code or the path gives one, so a call naming none fills none.
    int32_t refinements[internal::max_refinements];
    const int32_t* slots = internal::absent_refinements.data();
    const uint32_t refinement_count = framed ? 0 : std::min(count, internal::max_refinements);
    const auto give = [&](uint32_t ordinal) {
        if (slots != refinements) {
            std::fill_n(refinements, refinement_count, -1);
            slots = refinements;
        }
        refinements[ordinal] = static_cast<int32_t>(stack::data.top - base);
    };
    if (framed) {
        for (uint32_t j = i; j < n; j++) {
            const TypeId t = type_of(cell_at(cache, j));
            if (t == TypeId::refinement) stack::push(logic::false_value);
            else if (t == TypeId::typeset) stack::push(none::value);
        }
    }

    // Each refinement from the code in interface order: a value turning it on or off, then its arguments.
    if (mode & call_mode::all) {
        uint32_t ordinal = 0;
        for (uint32_t j = i; j < n; j++) {
            if (type_of(cell_at(cache, j)) != TypeId::refinement) continue;
            bool on = false;
            if (pos < length(code)) {
                pos = eval_expression(code, pos, 0);
                if (stack::exiting()) [[unlikely]] return pos;
                on = truthy(*--stack::data.top);
            }
            if (framed) base[j] = on ? logic::true_value : logic::false_value;
            else if (ordinal < refinement_count && on) give(ordinal);
            for (uint32_t k = j + 1; k < n; k++) {
                const Cell e = cell_at(cache, k);
                if (type_of(e) != TypeId::typeset) break;
                if (!on && (mode & call_mode::safer)) {
                    if (pos < length(code)) pos++;
                    continue;
                }
                pos = fetch_one(e, name, code, pos, 0, call_mode::fill_missing);
                if (stack::exiting()) [[unlikely]] return pos;
                if (framed) {
                    base[k] = stack::data.top[-1];
                    stack::pop();
                } else if (!on) {
                    stack::pop();
                }
            }
            ordinal++;
        }
    }

    // Refinements given in the path, in path order.
    uint32_t given = 0;
    if (path.path) {
        for (uint32_t k = path.from; k < length(path.path); k++) {
            const Cell element = cell_at(path.path, k);
            bool on = true;
            Cell flag = logic::true_value;  // what a function's refinement cell receives
            if (type_of(element) == TypeId::get_word) {
                flag = word_value(element);
                on = truthy(flag);
            } else if (type_of(element) != TypeId::word && type_of(element) != TypeId::refinement) {
                error::fire(error::Id::bad_refine, {element});
            }
            uint32_t entry = 0, ordinal = 0;
            if (!find_refinement(cache, i, element.w2, entry, ordinal))
                error::fire(error::Id::no_refine, {call_word(name), element});
            if (ordinal < 32 && (given >> ordinal & 1))
                error::fire(error::Id::dup_refine, {Cell{to_int(TypeId::path), path.from - 1, path.path, 0}});
            if (ordinal < 32) given |= 1u << ordinal;
            if (framed) {
                base[entry] = flag;
            } else if (ordinal < refinement_count && on) {
                give(ordinal);
            }
            for (uint32_t j = entry + 1; j < n; j++) {
                const Cell e = cell_at(cache, j);
                if (type_of(e) != TypeId::typeset) break;
                pos = fetch_one(e, name, code, pos, 0);
                if (stack::exiting()) [[unlikely]] return pos;
                check_arg(e, name);
                if (framed) {
                    base[j] = stack::data.top[-1];
                    stack::pop();
                }
            }
        }
    }

    // The call.
    if (trace::wanted(trace::call)) [[unlikely]] {
        trace::fire(trace::call, code, pos, &name, &fn);
        if (stack::exiting()) return pos;
    }
    if (framed && count > 0) {
        stack::push(logic::false_value);
        for (uint32_t l = 1; l < count; l++) stack::push(none::value);
    }
    if (is_function) {
        if (!run_body(fn)) return pos;
        stack::unwind_last();
        return pos;
    }
    internal::run_routine(fn, std::span<const int32_t>(slots, refinement_count));
    if (stack::exiting()) [[unlikely]] return pos;
    stack::unwind();
    return pos;
}

uint32_t call(const Cell& fn, const Cell& name, NodeId code, uint32_t pos, const PathRefinements& path,
              bool infix, uint32_t mode = 0) {
    const bool named = type_of(name) == TypeId::word;
    const uint32_t sym = named ? name.w2 : to_int(Sym::tag_anon);
    const NodeId ctx = named ? name.w1 : 0;
    if (trace::wanted(trace::open)) [[unlikely]] {
        // An operator opens its sub-expression as the op! its word holds,
        // so that a tracer can give it the left operand.
        Cell shown = fn;
        if (const Cell* op = infix ? bound_value(name) : nullptr; op && type_of(*op) == TypeId::op) shown = *op;
        trace::fire(trace::open, code, pos, nullptr, &shown);
        if (stack::exiting()) return pos;
    }
    Cell left;
    if (infix) {
        // The left operand leaves the stack for the frame to open under it. The argument cache is built
        // first: building it allocates, and the operand is out of the collector's sight until pushed again.
        (void)arg_cache::of(fn);
        left = *--stack::data.top;
    }
    // The function value holds the result's place below the frame, so the function (its body, its
    // interface block) stays referenced while it runs even when its word is set meanwhile.
    Cell* const place = stack::push(fn);
    switch (type_of(fn)) {
        case TypeId::function: stack::mark_interp_function(sym, ctx, fn.w1); break;
        case TypeId::native:
        case TypeId::action:
        case TypeId::routine: stack::mark_interp_native(sym, ctx); break;
        default: error::unreachable();
    }
    pos = fetch_and_call(*place, name, code, pos, path, infix ? &left : nullptr, mode);
    if (stack::exiting()) [[unlikely]] return pos;
    *place = place[1];
    stack::data.top = place + 1;
    if (trace::wanted(trace::return_)) [[unlikely]] trace::fire(trace::return_, code, pos, &name, place);
    return pos;
}

// An operator's fast path code: 0-7 the arithmetic codes (fast::Arith), 8 + the comparison code; -1 for none.
int fast_code(const Cell& fn) {
    if (type_of(fn) == TypeId::action) {
        switch (static_cast<Action>(fn.w1)) {
            case Action::add: return 0;
            case Action::subtract: return 1;
            case Action::multiply: return 2;
            case Action::divide: return 3;
            case Action::remainder: return 4;
            case Action::or_t: return 5;
            case Action::and_t: return 6;
            case Action::xor_t: return 7;
            default: return -1;
        }
    }
    if (type_of(fn) == TypeId::native) {
        switch (static_cast<Native>(fn.w1)) {
            case Native::equal_q: return 8 + to_int(CompareOp::equal);
            case Native::not_equal_q: return 8 + to_int(CompareOp::not_equal);
            case Native::strict_equal_q: return 8 + to_int(CompareOp::strict_equal);
            case Native::lesser_q: return 8 + to_int(CompareOp::lesser);
            case Native::greater_q: return 8 + to_int(CompareOp::greater);
            case Native::lesser_or_equal_q: return 8 + to_int(CompareOp::lesser_or_equal);
            case Native::greater_or_equal_q: return 8 + to_int(CompareOp::greater_or_equal);
            default: return -1;
        }
    }
    return -1;
}

// Pushes an operator's right operand when evaluating it runs nothing: with `numbers` (arithmetic), an
// integer or float or a word holding one; else (a comparison's) a value that stands for itself, a
// lit-word as its word, or a word holding data. False, nothing pushed, for anything else.
inline bool standing_operand(const Cell& v, bool numbers) {
    const auto accepted = [numbers](TypeId t) {
        return numbers ? t == TypeId::integer || t == TypeId::float_
                       : t != TypeId::unset && t != TypeId::op && !is_callable(t);
    };
    const TypeId t = type_of(v);
    Cell value;
    if (numbers ? accepted(t) : type_has(t, type_flag::literal)) {
        value = v;
    } else if (t == TypeId::lit_word && !numbers) {
        value = retyped(v, TypeId::word);
    } else if (t == TypeId::word) {
        const Cell* slot = bound_value(v);
        if (!slot || !accepted(type_of(*slot))) return false;
        value = *slot;
    } else {
        return false;
    }
    clear_new_line(value);
    stack::push(value);
    return true;
}

// After an expression: while an operator word follows, it takes the value just computed as its left
// operand and one operand from the code. The fast paths (fast_paths.h) take arithmetic and comparison
// with a number, date or time on the left, and a comparison of any value with an operand that needs
// no evaluation, since the comparison natives take any value.
uint32_t infix_look_ahead(NodeId code, uint32_t pos) {
    while (pos < length(code)) {
        const Cell w = cell_at(code, pos);
        if (type_of(w) != TypeId::word) break;
        const Cell* value = bound_value(w);
        if (!value || type_of(*value) != TypeId::op) break;
        const Cell fn = native::unwrap_op(*value);
        if (trace::wanted(trace::fetch)) [[unlikely]] {
            trace::fire(trace::fetch, code, pos, nullptr, &w);
            if (stack::exiting()) break;
        }
        const int fast = trace::state.on ? -1 : fast_code(fn);
        const TypeId left = type_of(stack::data.top[-1]);
        if (fast >= 0 && pos + 1 < length(code) && fast_operand(left) &&
            (!fast::bitwise(fast) || left == TypeId::integer)) {
            if (!standing_operand(cell_at(code, pos + 1), true)) {
                pos = eval_expression(code, pos + 1, eval_flag::no_infix);
                if (stack::exiting()) [[unlikely]] break;
            } else {
                pos += 2;
            }
            // The operands are read in place: the result then takes the left one's cell.
            stack::data.top -= 2;
            if (fast < 8) fast::arith(static_cast<fast::Arith>(fast), w, stack::data.top[0], stack::data.top[1]);
            else fast::compare(fast - 8, w, stack::data.top[0], stack::data.top[1]);
            continue;
        }
        if (fast >= 8 && pos + 1 < length(code) && standing_operand(cell_at(code, pos + 1), false)) {
            pos += 2;
            stack::data.top -= 2;
            fast::compare(fast - 8, w, stack::data.top[0], stack::data.top[1]);
            continue;
        }
        pos = call(fn, w, code, pos + 1, {}, true);
        if (stack::exiting()) [[unlikely]] break;
    }
    return pos;
}

// Sets the word of a set-word to the value on top of the stack. An object's word goes through the
// context layer, which marks the field and runs the object's change handler.
void set_from_top(const Cell& set_word) {
    const Cell& value = stack::data.top[-1];
    if (type_of(value) == TypeId::unset) [[unlikely]] error::fire(error::Id::need_value, {set_word});
    if (trace::wanted(trace::set)) [[unlikely]] {
        trace::fire(trace::set, 0, -1, &set_word, &value);
        if (stack::exiting()) return;
    }
    const Cell* h = nullptr;
    Cell* slot = bound_value(set_word, &h);
    if (slot && context::kind_of(*h) != context::Kind::object) [[likely]] {
        Cell copy = value;
        clear_new_line(copy);
        *slot = copy;
        return;
    }
    Cell word = set_word;
    context::set(word, value);
}

}  // namespace

bool run_function_body(const Cell& fn) { return run_body(fn); }

namespace {

// A sort comparator's call: its answer, or none once an exit is pending (the comparator is not run
// again, and the exit ends the sort's caller).
Cell call_comparator(const Cell& fn, const Cell& first, const Cell& second) {
    if (stack::exiting()) return none::value;
    const Cell args[] = {first, second};
    call_with(fn, args);
    stack::leave_routine_if_exiting();
    if (stack::exiting()) return none::value;
    return *--stack::data.top;
}

}  // namespace

Engine engine = Engine::compiled;

void init() {
    current = unset_cell;
    const auto chosen = platform::get_env("QOR_ENGINE");
    engine = chosen == "walker" ? Engine::walker : Engine::compiled;
    compiled::init();
    install_roots();
    block::install_comparator_call(call_comparator);
    evaluation::install({eval_block, call_with, current_code});
    error::install_raiser(raise_at_code);
}

const Cell& current_code() { return current; }
Cell& current_code_cell() { return current; }
Cell& trace_callback_cell() { return trace::state.callback; }
Cell& throw_code_cell() {
    static Cell code = unset_cell;
    return code;
}

namespace {

// Where Ctrl-C halts: every loop iteration, function body and expression of a block passes here.
using internal::halt_requested;

// The expressions of a block from `pos`, each value kept in the result slot, then the exit event when
// tracing wants it. False when an exit is pending. Inlined into both block evaluations, framed and lean.
[[gnu::always_inline]] inline bool run_expressions(NodeId code, uint32_t pos, Cell* result) {
    while (pos < length(code)) {
        current.w1 = pos;
        pos = eval_expression(code, pos, 0);
        if (stack::exiting()) [[unlikely]] return false;
        // The expression event also when an expression of this block switched tracing on.
        if (!internal::statement_done(code, pos, result)) [[unlikely]] return false;
    }
    if (trace::wanted(trace::exit)) [[unlikely]] {
        trace::fire(trace::exit, code, length(code), nullptr, result);
        if (stack::exiting()) return false;
    }
    return true;
}

// A block evaluated while nothing traces, with no frame of its own: the enclosing frame's base stays
// the base, the result slot is pushed on top, and an exit unwinds past the block as past a frame.
// Blocks nest on the native stack, whose depth is checked.
void eval_block_lean(const Cell& block, bool into_result) {
    const NodeId code = block.w2;
    const uint32_t pos = block.w1;
    stack::check_native_depth();
    internal::KeepCurrent restore(current);
    stack::RoutineScope evaluating(false);
    Cell* const result = stack::push(unset::value);
    current = Cell{to_int(TypeId::block), pos, code, 0};
    if (halt_requested()) [[unlikely]] return;
    // Only a function's body runs into its frame's result with the body mark on the frame.
    const bool ran = engine == Engine::compiled
                         ? compiled::run(code, pos, result, current,
                                         into_result && stack::calls.top[-1].has(stack::frame_flag::body))
                         : run_expressions(code, pos, result);
    if (!ran) return;
    if (into_result) *stack::data.base = *result;
}

}  // namespace

void eval_block(const Cell& block, bool into_result) {
    if (!trace::state.on) [[likely]] return eval_block_lean(block, into_result);
    const NodeId code = block.w2;
    const uint32_t pos = block.w1;
    internal::KeepCurrent restore(current);
    stack::RoutineScope evaluating(false);
    stack::mark_eval_block(to_int(Sym::tag_body));
    Cell* const result = stack::push(unset::value);
    current = Cell{to_int(TypeId::block), pos, code, 0};
    if (halt_requested()) [[unlikely]] return;
    trace::fire(trace::enter, code, pos, nullptr, nullptr);
    if (stack::exiting()) return;
    if (!run_expressions(code, pos, result)) return;
    if (into_result) stack::unwind_set_result();
    else stack::unwind();
}

namespace {

// The value of the expression at `pos` when evaluating it runs nothing (a value that stands for itself,
// a lit-word's word, a word holding data; no operator after it). False otherwise, and while tracing,
// which sees each value fetched and pushed.
bool plain_value(NodeId code, uint32_t pos, Cell& out) {
    if (trace::state.on) [[unlikely]] return false;
    const Cell v = cell_at(code, pos);
    switch (datatype::evaluation(type_of(v))) {
        case Evaluation::itself: out = v; break;
        case Evaluation::lit_word: out = retyped(v, TypeId::word); break;
        case Evaluation::word: {
            const Cell* slot = bound_value(v);
            if (!slot || !is_data(type_of(*slot))) return false;
            out = *slot;
            break;
        }
        default: return false;
    }
    if (internal::operator_at(code, pos + 1)) return false;
    clear_new_line(out);
    return true;
}

}  // namespace

uint32_t eval_next(NodeId code, uint32_t pos, bool push) {
    if (Cell value; plain_value(code, pos, value)) {
        if (push) stack::push(value);
        else *stack::data.base = value;
        return pos + 1;
    }
    Cell* const old_top = stack::data.top;
    stack::mark_interp_native(to_int(Sym::tag_body));
    pos = eval_expression(code, pos, 0);
    if (stack::exiting()) [[unlikely]] return pos;
    const Cell value = stack::data.top[-1];
    stack::unwind();
    if (push) {
        *old_top = value;
    } else {
        stack::data.top = old_top;
        *stack::data.base = value;
    }
    return pos;
}

uint32_t eval_function(const Cell& fn, const Cell& name, NodeId code, uint32_t pos, const PathRefinements& path,
                       uint32_t mode) {
    return call(fn, name, code, pos, path, false, mode);
}

namespace {

// A function! called with values: its frame is laid out directly, allocating nothing but its argument
// cache the first time; arguments beyond those given are none.
void call_function_with(const Cell& fn, std::span<const Cell> args, const Cell& name) {
    const bool named = type_of(name) == TypeId::word;
    Cell* const place = stack::push(fn);
    const NodeId cache = arg_cache::of(*place);
    stack::mark_interp_function(named ? name.w2 : to_int(Sym::tag_anon), named ? name.w1 : 0, place->w1);
    const uint32_t n = length(cache);
    size_t given = 0;
    bool in_refinements = false;
    for (uint32_t j = 0; j < n; j++) {
        const Cell e = cell_at(cache, j);
        switch (type_of(e)) {
            case TypeId::typeset:
                stack::push(!in_refinements && given < args.size() ? args[given++] : none::value);
                break;
            case TypeId::refinement:
                in_refinements = true;
                stack::push(logic::false_value);
                break;
            case TypeId::integer:
                // The locals: the /local flag off, then none for each word.
                if (e.w2 > 0) {
                    stack::push(logic::false_value);
                    for (uint32_t l = 1; l < e.w2; l++) stack::push(none::value);
                }
                break;
            default: break;
        }
    }
    if (!run_body(*place)) return;
    stack::unwind_last();
    *place = place[1];
    stack::data.top = place + 1;
}

}  // namespace

// The arguments must not point into a series buffer: making the code block may move buffers.
void call_with(const Cell& fn, std::span<const Cell> args, const Cell& name) {
    const Cell callee = type_of(fn) == TypeId::op ? native::unwrap_op(fn) : fn;
    if (type_of(callee) == TypeId::function) return call_function_with(callee, args, name);
    const NodeId code = series::alloc_cells(args.size());
    Cell* const code_cell = stack::push(Cell{to_int(TypeId::block), 0, code, 0});
    series::Buffer* b = series::buffer(code);
    std::copy(args.begin(), args.end(), b->cells());
    b->set_tail_units(b->head_units() + static_cast<uint32_t>(args.size()));
    (void)call(callee, name, code, 0, {}, false, call_mode::values);
    if (stack::exiting()) return;
    *code_cell = stack::data.top[-1];  // the result takes the code block's place
    stack::data.top = code_cell + 1;
}

uint32_t eval_expression(NodeId code, uint32_t pos, uint32_t flags) {
    const Cell v = cell_at(code, pos++);
    bool called = false;
    switch (datatype::evaluation(type_of(v))) {
        case Evaluation::paren: eval_block(as_block(v), false); break;
        case Evaluation::word: {
            const Cell value = word_value(v);
            const TypeId t = type_of(value);
            if (is_callable(t)) {
                called = true;
                pos = call(value, v, code, pos, {}, false);
            } else if (t == TypeId::unset) {
                error::fire(error::Id::no_value, {v});
            } else if (t == TypeId::op) {
                error::fire(error::Id::no_op_arg, {v});
            } else {
                Cell copy = value;
                clear_new_line(copy);
                stack::push(copy);
            }
            break;
        }
        case Evaluation::set_word:
            if (pos >= length(code)) error::fire(error::Id::need_value, {v});
            pos = eval_expression(code, pos, 0);
            if (stack::exiting()) [[unlikely]] return pos;
            set_from_top(v);
            return pos;
        case Evaluation::lit_word: stack::push(retyped(v, TypeId::word)); break;
        case Evaluation::get_word: stack::push(word_value(v)); break;
        case Evaluation::issue: {
            const uint32_t canonical = symbol::resolve_alias(v.w2);
            if (pos < length(code) && type_of(cell_at(code, pos)) == TypeId::block &&
                (canonical == symbol::resolve_alias(to_int(Sym::system)) ||
                 canonical == symbol::resolve_alias(to_int(Sym::system_global))))
                error::fire(error::Id::qor_system);
            stack::push(retyped(v, TypeId::issue));
            break;
        }
        case Evaluation::function:
            if (flags & eval_flag::literal_functions) {
                stack::push(v);
            } else {
                pos = call(v, unset_cell, code, pos, {}, false);
            }
            break;
        case Evaluation::op: error::fire(error::Id::not_done);
        case Evaluation::path: pos = eval_path(v, code, pos, PathMode::call); break;
        case Evaluation::lit_path: stack::push(retyped(v, TypeId::path)); break;
        case Evaluation::get_path: pos = eval_path(v, code, pos, PathMode::get); break;
        case Evaluation::set_path: {
            if (pos >= length(code)) error::fire(error::Id::need_value, {v});
            pos = eval_expression(code, pos, 0);
            if (stack::exiting()) [[unlikely]] return pos;
            Cell* const at = stack::data.top - 1;
            const Cell value = *at;
            if (type_of(value) == TypeId::unset) error::fire(error::Id::need_value, {v});
            eval_path(v, code, pos, PathMode::set, &value);
            if (stack::exiting()) [[unlikely]] return pos;
            // The expression's value is the value set, one cell in the value's place.
            *at = value;
            stack::data.top = at + 1;
            return pos;
        }
        case Evaluation::itself: {
            Cell copy = v;
            clear_new_line(copy);
            stack::push(copy);
            break;
        }
    }
    if (stack::exiting()) [[unlikely]] return pos;
    if (trace::wanted(trace::push) && !called && !is_callable(type_of(v)) && type_of(v) != TypeId::path)
        [[unlikely]] {
        trace::fire(trace::push, code, pos, nullptr, &stack::data.top[-1]);
        if (stack::exiting()) return pos;
    }
    if (!(flags & eval_flag::no_infix)) pos = infix_look_ahead(code, pos);
    return pos;
}

namespace {

// What the route of `o/x` did with a path.
enum class FieldRoute { done, method, walk };

// `o/x` and `o/x: v` for an object word and a field whose index the path cache holds: the field is read
// or set in place (done). With `methods`, a field to call is answered in `callee` (method), refinements
// after it in the path or not. The walk takes the rest: other paths, an unset field, a field to call
// without `methods`, and a set in an object with change handlers. The engines' own paths, which call no
// field, take the route without `methods`, compiled apart so that they test nothing more.
template <bool methods>
FieldRoute field_route(const Cell& path, PathMode mode, const Cell* value, Cell* callee) {
    const NodeId p = path.w2;
    const uint32_t head = path.w1;
    const uint32_t n = length(p);
    if constexpr (methods) {
        if (head + 2 > n || (head + 2 != n && mode != PathMode::call)) return FieldRoute::walk;
    } else {
        if (head + 2 != n) return FieldRoute::walk;
    }
    const Cell first = cell_at(p, head);
    if (type_of(first) != TypeId::word) return FieldRoute::walk;
    const Cell* holder = bound_value(first);
    if (!holder || type_of(*holder) != TypeId::object) return FieldRoute::walk;
    const Cell object = *holder;
    Cell element = cell_at(p, head + 1);
    if (type_of(element) != TypeId::word || !path_cache::bind(p, head + 1, object.w1, object.w2, element))
        return FieldRoute::walk;
    if (mode == PathMode::set) {
        if (object.w3 != 0) return FieldRoute::walk;
        const Cell v = *value;
        context::set_word_value(element, v, object.w1, false);
        stack::push(v);
        return FieldRoute::done;
    }
    const Cell field = *context::value_cell_at(object.w1, element.w3);
    const TypeId t = type_of(field);
    if (mode == PathMode::call && is_callable(t)) {
        if constexpr (!methods) return FieldRoute::walk;
        *callee = field;
        return FieldRoute::method;
    }
    if (t == TypeId::unset || (methods && head + 2 != n)) return FieldRoute::walk;
    stack::push(field);
    return FieldRoute::done;
}

bool object_field_path(const Cell& path, PathMode mode, const Cell* value) {
    return field_route<false>(path, mode, value, nullptr) == FieldRoute::done;
}

}  // namespace

uint32_t eval_path(const Cell& path_value, NodeId code, uint32_t pos, PathMode mode, const Cell* value) {
    if (path_routes::take(path_value, mode, value)) return pos;
    if (mode != PathMode::call) {
        if (object_field_path(path_value, mode, value)) return pos;
    } else {
        // A method is called as the walk would call it: no name, refinements from the element after it.
        Cell callee;
        const FieldRoute route = field_route<true>(path_value, mode, value, &callee);
        if (route == FieldRoute::done) return pos;
        if (route == FieldRoute::method)
            return call(callee, unset_cell, code, pos, {path_value.w2, path_value.w1 + 2}, false);
    }
    Cell path = path_value;
    clear_new_line(path);
    const NodeId p = path.w2;
    const uint32_t head = path.w1;
    if (head >= length(p)) error::fire(error::Id::empty_path);
    const Cell first = cell_at(p, head);
    if (type_of(first) != TypeId::word) error::fire(error::Id::word_first, {path});
    const Cell current_value = *context::value_cell(first);
    if (type_of(current_value) == TypeId::unset) error::fire(error::Id::unset_path, {path, first});
    if (is_callable(type_of(current_value)) && head + 1 <= length(p)) {
        if (mode == PathMode::set) error::fire(error::Id::invalid_path_set, {path});
        if (mode == PathMode::get) error::fire(error::Id::invalid_path_get, {path});
        return call(current_value, first, code, pos, {p, head + 1}, false);
    }
    return eval_path_from(path, code, pos, mode, value, current_value, nullptr);
}

uint32_t eval_path_from(const Cell& path_value, NodeId code, uint32_t pos, PathMode mode, const Cell* value,
                        const Cell& current_value, const Cell* given) {
    Cell path = path_value;
    clear_new_line(path);
    const NodeId p = path.w2;
    const uint32_t head = path.w1;
    const Cell first = cell_at(p, head);
    Cell* const old_top = stack::data.top;
    // The walk keeps its values on the stack: parent, then the current value. A set-path keeps every
    // level instead, with each step's element (see path_routes::store_back).
    Cell* parent = stack::push(none::value);
    Cell* cur = stack::push(current_value);
    Cell* const levels = cur;
    Cell previous = first;
    for (uint32_t k = head + 1; k < length(p); k++) {
        Cell element = cell_at(p, k);
        if (given && k == head + 1) {
            // The value stays on the stack while the step runs, as a paren's does.
            element = *stack::push(*given);
        } else if (type_of(element) == TypeId::get_word) {
            element = *context::value_cell(element);
        } else if (type_of(element) == TypeId::paren) {
            // The value stays on the stack, above the walk's cells, while the step runs.
            eval_block(as_block(element), false);
            if (stack::exiting()) [[unlikely]] return pos;
            element = stack::data.top[-1];
        }
        const bool last = k + 1 == length(p);
        // A field of an object: its index comes from the cache when it can.
        const bool field = type_of(*cur) == TypeId::object && type_of(element) == TypeId::word;
        const NodeId field_ctx = field ? cur->w1 : 0;
        const uint32_t field_class = field ? cur->w2 : 0;
        const bool cached = field && element.w1 != field_ctx && path_cache::bind(p, k, field_ctx, field_class, element);
        Cell grand_parent = *parent;
        actions::EvalPathArgs args{};
        Cell set_value = value ? *value : unset_cell;
        args.parent = cur;
        args.element = &element;
        args.value = mode == PathMode::set && last ? &set_value : nullptr;
        args.path = &path;
        args.grand_parent = type_of(grand_parent) == TypeId::none ? nullptr : &grand_parent;
        args.previous = &previous;
        args.index = static_cast<int32_t>(k - head - 1);
        args.case_sensitive = false;
        args.get_mode = mode == PathMode::get;
        args.last = last;
        args.event = true;
        const Cell next = *actions::call_eval_path(args);
        if (field && !cached) path_cache::remember(p, k, field_ctx, field_class, element);
        stack::data.top = cur + 1;
        if (mode == PathMode::set && !last) {
            stack::push(element);
            parent = cur;
            cur = stack::push(next);
        } else if (mode == PathMode::set) {
            path_routes::store_back(levels, static_cast<uint32_t>(k - head - 1), first, path);
            if (stack::exiting()) [[unlikely]] return pos;
        } else {
            *parent = *cur;
            *cur = next;
        }
        previous = element;
        if (mode == PathMode::call && is_callable(type_of(next))) {
            stack::data.top = old_top;
            return call(next, unset_cell, code, pos, {p, k + 1}, false);
        }
    }
    const Cell result = *cur;
    stack::data.top = old_top;
    stack::push(result);
    return pos;
}

namespace internal {

uint32_t fetch_one(const Cell& entry, const Cell& name, NodeId code, uint32_t pos, uint32_t flags, uint32_t mode) {
    return interpreter::fetch_one(entry, name, code, pos, flags, mode);
}
void refuse_arg(const Cell& entry, const Cell& name) {
    error::expect_arg(call_word(name), type_of(stack::data.top[-1]), arg_word(entry));
}
uint32_t infix_look_ahead(NodeId code, uint32_t pos) { return interpreter::infix_look_ahead(code, pos); }
bool find_refinement(NodeId cache, uint32_t from, uint32_t sym, uint32_t& entry, uint32_t& ordinal) {
    return interpreter::find_refinement(cache, from, sym, entry, ordinal);
}
void set_from_top(const Cell& set_word) { interpreter::set_from_top(set_word); }
int fast_code(const Cell& fn) { return interpreter::fast_code(fn); }
bool run_expressions(NodeId code, uint32_t pos, Cell* result) {
    return interpreter::run_expressions(code, pos, result);
}

void run_routine(const Cell& fn, std::span<const int32_t> refinements) {
    try {
        stack::RoutineScope in_routine(true);
        if (type_of(fn) == TypeId::native) {
            const natives::NativeFn routine = natives::code(fn.w1);
            if (!routine) error::fire(error::Id::not_done);
            routine(false, refinements);
        } else if (type_of(fn) == TypeId::routine) {
            call_routine(fn);
        } else {
            actions::dispatcher(static_cast<Action>(fn.w1))(refinements);
        }
    } catch (const stack::ExitUnderway&) {
        // A call back into the language inside the routine started an exit.
    }
}

}  // namespace internal

}  // namespace qor::interpreter
