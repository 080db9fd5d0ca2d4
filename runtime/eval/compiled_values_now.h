// What the dispatch loop tells at once, with no frame opened: the conditions of if, unless, either,
// any, all, case and switch tested in their call instruction, the value of a block whose one
// statement runs no code, and calls of actions and functions over words alone and constants. Each
// answers false (or -1), nothing done, when it cannot; the instructions then run as laid out.
// Members of the dispatch loop's state (compiled_loop.h); included by compiled_run.cpp after it.
#pragma once

#include "runtime/eval/compiled_loop.h"

namespace qor::interpreter::compiled::detail {

// compared_now where the left may be an item's path or a constant before a word (an if's condition
// of that shape, a case's): out of line, to keep the item's read apart from the commonest shapes.
[[gnu::noinline]] inline int Loop::compared_item(Ins* x) const {
    Cell made;
    const Cell* left = x[0].code == Code::path_read ? item_read(x[0], made)
                       : x[0].code == Code::constant ? &x[0].value
                                                     : value_of(x[0]);
    return compared(own(), x, left);
}

// A call that tests its condition at once does so by the condition's shape; a comparison, the
// commonest, with no other test first.
[[gnu::always_inline]] inline bool Loop::tested_now(Ins& call, uint32_t& ip) {
    if (call.condition == Condition::comparison) [[likely]] return test_now<Condition::comparison>(call, ip);
    switch (call.condition) {
        case Condition::word: return test_now<Condition::word>(call, ip);
        case Condition::type_test: return test_now<Condition::type_test>(call, ip);
        case Condition::item: return test_now<Condition::item>(call, ip);
        case Condition::cases: return case_now(call, ip);
        case Condition::switch_: return switch_now(call, ip);
        case Condition::chain: return test_now<Condition::chain>(call, ip);
        case Condition::valued: return test_now<Condition::valued>(call, ip);
        case Condition::picks:
            // An any's or all's own call, or an if's, unless's or either's over one.
            return f_.code[call.index].code == Code::pick_open ? picks_value_now(call, ip)
                                                               : test_now<Condition::picks>(call, ip);
        default: return test_now<Condition::action>(call, ip);
    }
}

// The conditions of an any or all (x: its call, its block's constant and check, its pick_open),
// each tested at once in turn as its pick marks it (see Code::pick), while its word holds it and
// its block is as laid out, until one decides. Nothing runs. 1 when the any or all holds, 0 when
// not; `value` the deciding condition's for an any, the last one's for an all that holds, none
// otherwise. -1 when a condition cannot be tested so or a word after one holds an operator now.
inline int Loop::picks_now(Ins* x, Cell& value) const {
    Ins* const ins = f_.code.data();
    const Cell* fn = held_value(x[0]);
    if (!fn || !same(*fn, x[0].value) || !laid_out(f_.segment(x[4].aux))) return -1;
    const bool all = static_cast<control::Shape>(x[3].fast) == control::Shape::all_;
    uint32_t start = static_cast<uint32_t>(x - ins) + 5;
    for (uint32_t at = x[3].index; at != 0; start = at + 1, at = ins[at].count) {
        Cell v;
        switch (ins[at].index) {
            case 1: {
                const int held = ins[start].code == Code::word ? compared_now(ins + start) : compared_item(ins + start);
                if (held < 0) return -1;
                fast::put_logic(v, held != 0);
                break;
            }
            case 2:
                if (!data_now(own(), ins[start], v)) return -1;
                break;
            case 3: {
                const int held = type_test_now(own(), ins + start);
                if (held < 0) return -1;
                fast::put_logic(v, held != 0);
                break;
            }
            case 5:
                if (picks_now(ins + start, v) < 0) return -1;
                break;
            default:
                if (!action_value(own(), ins + start, v) || type_of(v) == TypeId::unset) return -1;
                break;
        }
        if (ins[at - 1].code == Code::chain_end && operator_now(ins[at - 1])) return -1;
        value = v;
        if (interpreter::truthy(v) != all) {
            if (all) value = none::value;
            return all ? 0 : 1;
        }
    }
    if (!all) value = none::value;
    return all ? 1 : 0;
}

// An any or all whose conditions are all tested at once (its call `call`, whose guard held): its
// value by picks_now, with no frame opened, and on past its end. False, nothing done, otherwise.
[[gnu::noinline]] inline bool Loop::picks_value_now(Ins& call, uint32_t& ip) {
    Cell value;
    if (trace::state.on || picks_now(&call, value) < 0) return false;
    stack::push(value);
    ip = f_.code[call.index].skip;
    return true;
}

// A condition of the shape Condition::valued at `x`: its function's call valued at once (call_value,
// infix_statement), then the operators after an op each applied at once. 1 when it holds, 0 when
// not, its value in `value`, `resume` its check's index. -1, nothing done, when the call cannot be
// valued so. 2 when the call was, but an operator after it or the check cannot be so: the value then
// goes on from `resume` (that operator, or the check) as laid out, the call not made again.
inline int Loop::valued_now(Ins* x, Cell& value, uint32_t& resume) {
    Ins* next;
    if (x[0].code == Code::call) {
        if (!call_value(x, own(), value)) return -1;
        next = f_.code.data() + x[0].index + 1;
    } else {
        if (!infix_statement(x, own(), value)) return -1;
        for (next = x + 6; next->code == Code::operator_ && operate_next(own(), next, value);) next += 3;
    }
    resume = static_cast<uint32_t>(next - f_.code.data());
    const TypeId t = type_of(value);
    if (next->code != Code::check_arg || t == TypeId::unset || !(next->admits >> to_int(t) & 1)) [[unlikely]] return 2;
    return interpreter::truthy(value) ? 1 : 0;
}

// An if, unless or either whose call tests its condition (of the shape `Shape`) at once, its guard
// held, before the call opens. An if's or unless's branch not taken gives none with no frame opened,
// as nothing runs in it; otherwise the call opens with its arguments (open_branch) and goes on at
// the branch's block. False, nothing done, when the condition cannot be tested so.
template <Condition Shape>
[[gnu::noinline]] bool Loop::test_now(Ins& call, uint32_t& ip) {
    if (trace::state.on) [[unlikely]] return false;
    Ins* const x = &call + 1;
    Ins* const ins = f_.code.data();
    // A word after the last block that holds an operator now takes that block as its left operand;
    // its check is the instruction before the block's check. Read before the condition: an
    // action's call, once done, is not done again.
    if (call.test == 2 && operator_now(ins[call.index - 2])) [[unlikely]] return false;
    Cell value;  // the condition's value, for the shapes that give one
    // Where an action's or a valued condition goes on in the call's frame once its value is had but
    // cannot be tested so (see valued_now).
    uint32_t resume = Shape == Condition::action ? x[0].index + 1 : 0;
    const int tested = Shape == Condition::word        ? held_now(own(), x, value)
                       : Shape == Condition::type_test ? type_test_now(own(), x)
                       : Shape == Condition::action    ? action_condition(own(), x, ins[resume], value)
                       : Shape == Condition::item      ? compared_item(x)
                       : Shape == Condition::picks     ? picks_now(x, value)
                       : Shape == Condition::chain     ? chain_now(own(), x, value)
                       : Shape == Condition::valued    ? valued_now(x, value, resume)
                                                       : compared_now(x);
    if (tested < 0) [[unlikely]] return false;
    if constexpr (Shape == Condition::action || Shape == Condition::valued) {
        if (tested > 1) [[unlikely]] {
            // The value goes on to the rest of the condition, in the call's frame.
            open(call);
            stack::push(value);
            ip = resume;
            return true;
        }
    }
    const bool yes = tested != 0;
    // The first block's constant, past the call, its condition and the condition's check.
    const uint32_t first = Shape == Condition::word        ? ip + 3
                           : Shape == Condition::type_test ? x[0].locals + 2
                           : Shape == Condition::action    ? x[0].index + 2
                           : Shape == Condition::picks     ? x[3].skip + 1
                           : Shape == Condition::chain     ? past_chain(ip + 5)
                           : Shape == Condition::valued    ? resume + 1
                                                           : ip + 6;
    const Ins& head = ins[call.index];
    const uint32_t taken = taken_block(call, head, yes);
    if (taken == 0) {
        stack::push(none::value);
        ip = head.skip;
        return true;
    }
    // A block whose one statement runs no code gives its value with no frame opened.
    if (Cell value; block_value_now(ins + taken, value)) {
        stack::push(value);
        ip = head.skip;
        return true;
    }
    // A return at once ends the run: on to the form's done.
    if (ins[taken].fast == static_cast<uint8_t>(OneStatement::exit) && body_ && return_now(ins + taken)) {
        ip = f_.last;
        return true;
    }
    // A block of statements that run no code runs them at once while each can (fused_block).
    if (ins[taken].kind != 0) [[unlikely]] {
        const auto open_call = [this, &call, first, yes, value] { open_branch<Shape>(call, first, yes, value); };
        if (fused_block(call, taken, ip, open_call)) return true;
    }
    open_branch<Shape>(call, first, yes, value);
    ip = taken;
    return true;
}

// The call of an if, unless or either whose condition test_now tested opens (its first block's
// constant at `first`, `value` the condition's value for a word, an action, picks or a chain), with
// its arguments as its native's call holds them: the condition's value, then its one or two literal
// blocks, checked already, with one check of the stack's room.
template <Condition Shape>
[[gnu::always_inline]] inline void Loop::open_branch(Ins& call, uint32_t first, bool yes, const Cell& value) {
    open(call);
    Cell* const at = stack::data.top;
    if (static_cast<size_t>(stack::data.limit - at) <= 3) [[unlikely]] stack::detail::overflow();
    if constexpr (Shape == Condition::word || Shape == Condition::action || Shape == Condition::picks ||
                  Shape == Condition::chain || Shape == Condition::valued) {
        at[0] = value;
        clear_new_line(at[0]);
    } else {
        fast::put_logic(at[0], yes);
    }
    // Each block's constant and check take 2 instructions, the last block's check for an operator one more.
    const uint32_t blocks = (call.index - first - (call.test - 1)) / 2;
    at[1] = f_.code[first].value;
    if (blocks > 1) at[2] = f_.code[first + 2].value;
    stack::data.top = at + blocks + 1;
}

// The block a tested branch or a case takes (its enter at `at`) when its statements all run no code
// (fused_width): they run at once while each can, with no frame opened. When all did, the last one's
// value is the call's; when some did, the call opens (`open_call`) and its block goes on from the
// first that could not. False, nothing done, when none could.
template <class Open>
[[gnu::noinline]] bool Loop::fused_block(Ins& call, uint32_t at, uint32_t& ip, Open&& open_call) {
    const Ins& e = f_.code[at];
    Cell last;
    const uint32_t k = fused_now(e, at + 1, last);
    if (k == at + 1) return false;
    if (k == e.skip - 1) {
        stack::push(last);
        ip = f_.code[call.index].skip;
        return true;
    }
    open_call();
    enter_at(e, k, last, ip);
    return true;
}

// A case's call opens: its frame holds its block, the constant before its check.
[[gnu::always_inline]] inline void Loop::open_case(Ins& call) {
    open(call);
    stack::push(f_.code[call.index - 2].value);
}

// A case's conditions from the one whose pick is `at` (its first instruction `start`), each tested
// at once while its pick marks it so: where to go on, the case_enter of the first that holds, the
// first condition to run as laid out, or what follows the last pick; `last` the last answer (1
// held, 0 not, as it was when none was told). Nothing runs, and no halt check is made between them
// (the next statement of another shape takes a halt).
[[gnu::always_inline]] inline uint32_t Loop::cases_now(uint32_t at, uint32_t start, int& last) const {
    Ins* const ins = f_.code.data();
    for (; at != 0 && ins[at].index != 0; start = ins[at].aux, at = ins[at].count) {
        const Cell* v = ins[at].index == 1 ? nullptr : value_of(ins[start]);
        const int holds = ins[at].index != 1          ? (v && is_data(type_of(*v)) ? interpreter::truthy(*v) : -1)
                          : ins[start].code == Code::word ? compared_now(ins + start)
                                                          : compared_item(ins + start);
        if (holds < 0) break;
        last = holds;
        if (holds) return at + 1;
    }
    return start;
}

// The same in a case's frame (its block's segment running), the last answer left in the result slot
// as case_holds reads it: true for a condition that holds, none for one that does not.
[[gnu::noinline]] inline uint32_t Loop::cases_in_frame(uint32_t at, uint32_t start) {
    if (trace::state.on) [[unlikely]] return start;
    int last = -1;
    const uint32_t to = cases_now(at, start, last);
    if (last >= 0) *result_ = last ? logic::true_value : none::value;
    return to;
}

// A case whose call tests its conditions (Condition::cases, its pick_open at the call's `index`),
// its guard held: cases_now tests them before the call opens. A held condition's block of one
// statement running no code gives the case's value, and none holding gives none, with no frame
// opened. Otherwise the call opens with its block as argument and goes on at that block, or at the
// first condition to run as laid out. False, nothing done, when tracing, with the block changed or
// when no condition could be told so.
[[gnu::noinline]] inline bool Loop::case_now(Ins& call, uint32_t& ip) {
    Ins* const ins = f_.code.data();
    const Ins& head = ins[call.index];
    const Ins& e = ins[call.index + 1];
    if (trace::state.on || !laid_out(f_.segment(e.aux))) [[unlikely]] return false;
    int last = -1;
    const uint32_t to = cases_now(head.index, call.index + 2, last);
    if (last < 0) return false;
    if (Cell value = none::value;
        last > 0 ? block_value_now(ins + to + 1, value) : ins[to].code == Code::pick_leave) {
        stack::push(value);
        ip = head.skip;
        return true;
    }
    // A block of statements that run no code runs them at once while each can (fused_block).
    if (last > 0 && ins[to + 1].kind != 0) [[unlikely]] {
        if (fused_block(call, to + 1, ip, [this, &call] { open_case(call); })) return true;
    }
    open_case(call);
    if (last > 0) {
        ip = to + 1;
        return true;
    }
    start_pick(e);
    *result_ = none::value;
    ip = to;
    return true;
}

// A switch whose call finds its block (Condition::switch_, its branch at the call's `index`), its
// guard held, over a word holding data its check admits: the block found before the call opens, as
// switch_to finds it. That block's value when its one statement runs no code, or none for no block,
// with no frame opened; otherwise the call opens with its arguments and goes on at that block.
// False, nothing done, when tracing, with its cases block changed, or over no such data.
[[gnu::noinline]] inline bool Loop::switch_now(Ins& call, uint32_t& ip) {
    Ins* const x = &call + 1;
    const Ins& head = f_.code[call.index];
    Cell value;
    if (trace::state.on || !data_now(own(), x[0], value) || !(x[1].admits >> to_int(type_of(value)) & 1) ||
        !laid_out(f_.segment(head.index))) [[unlikely]]
        return false;
    const uint32_t to = switch_enter(head, value);
    if (Cell out = none::value; to == head.aux || block_value_now(f_.code.data() + to, out)) {
        stack::push(out);
        ip = head.skip;
        return true;
    }
    open(call);
    stack::push(value);
    stack::push(x[2].value);
    ip = to;
    return true;
}

// The block of a branch whose frame is open (its enter at `ip`, its head `head`) when its one
// statement runs no code: its value into the frame's first cell, as its leave puts it, and on to
// the call's end. Nothing done when it cannot be so now.
[[gnu::noinline]] inline void Loop::value_in_frame(uint32_t& ip, const Ins& head) {
    Cell value;
    if (!block_value_now(f_.code.data() + ip, value)) return;
    *stack::data.base = value;
    ip = head.skip - 1;
}

// The value the block laid out inline from the enter (or paren_enter) `e` would leave, when its one
// statement runs no code (the enter's OneStatement, not an exit: return_now's). No halt check is
// made for it (the next statement of another shape takes a halt). False, nothing done, otherwise,
// and when a writer changed the block since it was compiled.
[[gnu::always_inline]] inline bool Loop::block_value_now(Ins* e, Cell& out) {
    using enum OneStatement;
    const auto shape = static_cast<OneStatement>(e->fast);
    if (shape == none || shape == exit) return false;
    const Segment& s = f_.segment(e->aux);
    if (!laid_out(s)) [[unlikely]] return false;
    if (statement_value(e + 1, shape, s.node, own(), out)) return true;
    // A call whose instruction stopped trying (its body is valued no such way): the block runs as
    // laid out from now on.
    if ((shape == call && e[1].index == 0) || (shape == infix && e[2].index == 0)) e->fast = static_cast<uint8_t>(none);
    return false;
}

// The value of the one statement running no code at `x`, of the shape `shape`, in the block `code`
// whose function's own words are `own`; for an exit, the value it gives back.
[[gnu::always_inline]] inline bool Loop::statement_value(Ins* x, OneStatement shape, NodeId code, const OwnWords& own, Cell& out) {
    using enum OneStatement;
    switch (shape) {
        // (The read-only shapes as read_value values them, in this one switch: a nested one costs a
        // second jump on every block valued at once.)
        case constant: out = x[0].value; return true;
        case word: return data_now(own, x[0], out);
        case operation: return operation_value(own, x, out) != nullptr;
        case action: return action_value(own, x, out);
        case exit: return exit_value(own, x, out);
        case set_constant: out = x[0].value; return store_now(x[1], out, code, own);
        case set_word: return data_now(own, x[0], out) && store_now(x[1], out, code, own);
        case assignment: return operate_pair(own, x, out) && store_now(x[4], out, code, own);
        case set_operation: return set_operation_value(x, code, own, out);
        case call: return call_value(x, own, out);
        case infix: return infix_statement(x, own, out);
        default: return false;
    }
}

// The value of a block a native runs (a remove-each's or forall's body, a do's block; not a
// function's body) whose form is one statement valued at once (`whole`, not an exit), with no run
// of the dispatch loop and so, as for a branch, no trace event or halt check. False, nothing done,
// otherwise.
[[gnu::noinline]] inline bool Loop::whole_value(Form& f, Cell& out) {
    using enum OneStatement;
    if (f.whole == none || f.whole == exit || trace::state.on) return false;
    Pin pin(f);
    if (!statement_value(f.code.data(), f.whole, f.node, own_words(f, false), out)) return false;
    f.runs++;
    return true;
}

// Operators from a word set into a word (OneStatement::set_operation at `x`, in the block `code`),
// valued and set at once by operation_value and store_now. Out of line: the statements' switch is
// inlined where blocks nest, on the native stack. False, nothing set, otherwise.
[[gnu::noinline]] inline bool Loop::set_operation_value(Ins* x, NodeId code, const OwnWords& own, Cell& out) {
    Ins* const set = operation_value(own, x, out);
    return set && store_now(*set, out, code, own);
}

// A function's call over words alone and constants (its word, or a method's path, known to hold the
// function): its arguments read up to its invoke, then valued at once by body_now with no call frame
// opened while the body's kept form runs_now, else the call stops trying (opens_from_now). False,
// nothing done, otherwise.
[[gnu::always_inline]] inline bool Loop::value_now(Ins& call, const OwnWords& own, Cell& out) {
    Cell* const place = frame_above_top();
    uint32_t n = 0;
    Ins* const run = place ? standing_args<Code::invoke, OwnWords, false>(own, &call, place + 1, n) : nullptr;
    if (!run) return false;
    Form* const body = kept_form(*run, call.value);
    if (!body) return false;
    if (!runs_now(*body)) [[unlikely]] {
        opens_from_now(call);
        return false;
    }
    *place = call.value;
    return body_now(*run, *body, place, n, out);
}

// An operator's call of a function (its infix_call `op`, the guard held, its left value on the
// stack's top) over a constant or a word alone: valued at once by infix_value, its value in place of
// the left one, with no call frame opened. False, nothing done, otherwise.
[[gnu::noinline]] inline bool Loop::infix_now(Ins& op) {
    Cell* const left = stack::data.top - 1;
    Cell value;
    if (!infix_value(op, *left, own(), value)) return false;
    *left = value;
    return true;
}

// The value of that call over the left value `left` by body_now, while its body's kept form
// runs_now (`op` then the left value's check, the operand, its check, the invoke). A body of no such
// kind makes the operator's instruction stop trying. False, nothing done, otherwise.
[[gnu::always_inline]] inline bool Loop::infix_value(Ins& op, const Cell& left, const OwnWords& own, Cell& out) {
    Ins* const x = &op;
    const Cell fn = native::unwrap_op(op.value);
    Form* const body = kept_form(x[4], fn);
    if (!body) return false;
    if (!runs_now(*body)) [[unlikely]] {
        op.index = 0;
        return false;
    }
    Cell* const place = frame_above_top();
    if (!place) return false;
    Cell* const args = place + 1;
    args[0] = left;
    if (x[2].code == Code::constant) args[1] = x[2].value;
    else if (!data_now(own, x[2], args[1])) return false;
    if (!(x[1].admits >> to_int(type_of(args[0])) & 1) || !(x[3].admits >> to_int(type_of(args[1])) & 1)) return false;
    *place = fn;
    return body_now(x[4], *body, place, 2, out);
}

// The cells above the stack's top where a call valued at once lays out its function and arguments
// as it reads them; the top stays below them until the frame is whole, so a call that cannot be
// valued leaves nothing. nullptr when the stack has no room for them.
[[gnu::always_inline]] inline Cell* Loop::frame_above_top() {
    Cell* const place = stack::data.top;
    return stack::data.limit - place > static_cast<ptrdiff_t>(max_standing + 2) ? place : nullptr;
}

// The body (kept form `body`, which runs_now) of a function (invoke `run`) whose value and `n`
// arguments frame_above_top laid out at `place`: the frame made whole, valued by body_value, and the
// stack's top put back. False, nothing changed, when it cannot be; the call then opens as any does.
[[gnu::always_inline]] inline bool Loop::body_now(Ins& run, Form& body, Cell* place, uint32_t n, Cell& value) {
    stack::data.top = place + 1 + n;
    if (run.locals) push_refinement_cells(run, *place);
    push_locals(run);
    const bool ran = body_value(run, body, place, value);
    stack::data.top = place;
    return ran;
}

// The body (kept form `body`, which runs_now) of a function whose frame is laid out at `place`, open
// or not: valued as its one statement, reading the function's words from the frame, or run
// effect-free. It enters no body and runs no code, so no trace event, block check or halt check
// follows, as for a branch's one-statement block. False, the frame as laid out, when it cannot be so.
[[gnu::always_inline]] inline bool Loop::body_value(Ins& run, Form& body, Cell* place, Cell& value) {
    bool ran;
    if (body.whole != OneStatement::none) {
        // A field's set may mark its object changed, which may collect (an effect-free run
        // allocates nothing).
        Pin pin(body);
        ran = statement_value(body.code.data(), body.whole, body.node, OwnWords{place->w1, place + 1}, value);
    } else {
        ran = call_effect_free(run, body, place, value);
    }
    if (ran) body.runs++;
    return ran;
}

// A function's call by its word over words alone and constants (OneStatement::call at `x`) while its
// word holds the function: valued at once by value_now. False, nothing done, when the call's
// instruction no longer tries (its body runs no such way) or the body cannot be valued so.
[[gnu::noinline]] inline bool Loop::call_value(Ins* x, const OwnWords& own, Cell& out) {
    const Cell* fn = held_value(x[0]);
    if (x[0].index == 0 || !fn || !same(*fn, x[0].value)) return false;
    return value_now(x[0], own, out);
}

// A constant or a word alone, then an operator's call of a function over a constant or a word alone
// (OneStatement::infix at `x`), while the operator's word holds the operator and nothing traces:
// valued at once by infix_value. False, nothing done, otherwise.
[[gnu::noinline]] inline bool Loop::infix_statement(Ins* x, const OwnWords& own, Cell& out) {
    const Cell* v = held_value(x[1]);
    Cell left = x[0].value;
    return x[1].index != 0 && v && same(*v, x[1].value) && !trace::state.on &&
           (x[0].code == Code::constant || data_now(own, x[0], left)) && infix_value(x[1], left, own, out);
}

// A call value_now met with a body of no kind it values, nor will while the body's form serves: the
// call opens at once from now on (a method's, whatever function its object's field holds next).
[[gnu::cold]] inline void Loop::opens_from_now(Ins& call) {
    if (call.kind == 2) call.fast = 0;
    else call.index = 0;
}

// A function's call by its word (its invoke at its `index`) valued at once by value_now, its value
// pushed; false, nothing done, otherwise.
[[gnu::noinline]] inline bool Loop::call_now(Ins& call) {
    Cell value;
    if (!value_now(call, own(), value)) return false;
    stack::push(value);
    return true;
}

// A set-word of the block `code` takes `value` (data) at once while its cell is known, as set_slot
// finds it; false, nothing done, otherwise.
[[gnu::always_inline]] inline bool Loop::store_now(Ins& set, const Cell& value, NodeId code, const OwnWords& own) {
    Cell* const target = slot_to_set(set, code, own);
    if (!target) [[unlikely]] return false;
    *target = value;
    return true;
}

}  // namespace qor::interpreter::compiled::detail
