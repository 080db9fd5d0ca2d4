// Effect-free runs of function calls. A function's body whose form holds
// only instructions that change nothing outside the body's own frame
// (words read, constants, integer operators, calls of functions, datatype
// tests, actions that only read their arguments, if, unless and either
// over tested conditions, parens, sets of the body's own locals, return
// and exit) runs here, and so does every call it makes of another such
// function, with none of the bookkeeping a run on the dispatch loop keeps
// for code that may change things: no call frame is pushed, no function
// context is pointed at its frame, no segment saves the one it runs
// within, and no current-code cell follows the run. So does a body whose
// instructions are such up to a return or exit (a library function's
// path for integers ahead of its general code): a run that gets past
// them declines where the first other instruction stands.
//
// A run that meets anything it does not take (a word holding a function, a
// value other than an integer where an operator needs one, a sum leaving
// the integer range, a refused argument, a callee's body changed since it
// was compiled, a callee that is not effect-free, a halt asked for, the stack
// near its end) declines: it has changed nothing but cells above the
// caller's frame and the locals of the body it started with, so the
// caller puts the locals back and runs the same call on the dispatch loop,
// where everything (errors, halts, tracing) happens as it always does.
#include "runtime/eval/compiled_call.h"

#include "runtime/datatypes/unset.h"
#include "runtime/eval/compiled_cells.h"
#include "runtime/eval/compiled_reads.h"
#include "runtime/eval/fast_paths.h"
#include "runtime/eval/interrupt.h"
#include "runtime/memory/call_stack.h"
#include "runtime/memory/data_stack.h"
#include "runtime/words/word.h"

namespace qor::interpreter::compiled {

namespace {

using internal::is_data;

// The most calls a statement of an effect-free form has open at once, and
// the most blocks it lays out inline within one another: a run keeps
// their places on the native stack, whose every level of recursion pays
// for them.
constexpr uint32_t max_calls_open = 8;
constexpr uint32_t max_blocks_open = 6;

// The times a form's effect-free run may decline before its calls run on
// the dispatch loop alone (until it is compiled again).
constexpr uint32_t max_declines = 4;

// Each run started from the dispatch loop has an epoch of its own, begun at
// its first call of a function (a run that calls none notes nothing). Nothing
// a run does changes what a guard of a global word checks (the word's
// value, its cell, which no series moving can displace while nothing is
// allocated) or a form's being current, so a guard that held once in an
// epoch holds for the rest of it: the instruction notes the epoch in
// `verified` and is not checked again. The epochs run out after 2^32
// runs: from then on `stamp` stays behind `epoch`, so what a run notes
// never matches and every guard is checked.
constexpr uint32_t spent = ~0u;
uint32_t epoch = 0;
uint32_t stamp = 0;

// How a run of a segment ended: at its end (a leave, a paren_leave or the
// form's done), by a return or exit of the body, or declined.
enum class End : uint8_t { segment, exit, decline };

// One function body's run: its form, its function's context (whose words
// read the frame from `base`) and the index in the frame of its first
// local word (the only cells a set may write); each call's place by its
// depth, as the dispatch loop keeps them; the value of a return or exit.
// `Nested`: the run is a call's within another run. The run the dispatch
// loop starts meets each of its instructions once (an effect-free form
// has no loop), so it checks each guard as it meets it and notes none;
// the runs of its calls note theirs in the epoch, so a form called again
// in it (a recursion, a helper called at each level) checks each guard once.
// It is the reader of compiled_reads.h for the values it tells at once.
template <bool Nested>
struct Body {
    static constexpr bool nested = Nested;
    static constexpr bool only_reads = true;
    Body(Form& f, NodeId function_context, Cell* frame, uint32_t local, const stack::Frame* calls)
        : form(f), ins(f.code.data()), context(function_context), base(frame), first_local(local), frames(calls) {}
    Form& form;
    Ins* const ins;
    const NodeId context;
    Cell* const base;
    const uint32_t first_local;
    // The top the call stack would have beneath the body's frame on the
    // dispatch loop: a run goes no deeper than the loop's calls may.
    const stack::Frame* const frames;
    Cell* places[max_calls_open];  // written as each call opens
    Cell exit_value;
    bool epoch_begun = false;  // the run the dispatch loop started began its epoch

    // The value cell of an instruction's word that passes `check`: the
    // frame's cell for a word of the body's function, the kept cell of a
    // global word or an object's field (checked once in an epoch by the
    // runs of calls, each time by the run the dispatch loop starts);
    // nullptr when the cell fails the check, and for any other word (a word
    // of another function's context, whose frame this run has not pointed
    // the context at).
    template <class Check>
    [[gnu::always_inline]] Cell* guarded(Ins& i, Check check) const {
        if (word::context_of(i.word) == context) {
            const int32_t index = word::index_of(i.word);
            if (index < 0) return nullptr;
            Cell* const cell = base + index;
            return check(*cell) ? cell : nullptr;
        }
        if (Nested && i.verified == epoch) [[likely]] return i.held.slot;
        // A cell found again is checked but not noted: a series that moved
        // may have left it out of the instruction's keeping.
        if (i.held.links != node::link_count()) [[unlikely]] {
            Cell* const slot = find_held(i);
            return slot && check(*slot) ? slot : nullptr;
        }
        if (!check(*i.held.slot)) return nullptr;
        if constexpr (Nested) i.verified = stamp;
        return i.held.slot;
    }
    // The value cell of a word, whatever it holds.
    [[gnu::always_inline]] Cell* value(Ins& i) const {
        return guarded(i, [](const Cell&) { return true; });
    }
    // The data a word holds, or nullptr.
    [[gnu::always_inline]] const Cell* data(Ins& i) const {
        return guarded(i, [](const Cell& v) { return is_data(type_of(v)); });
    }
    // Whether the word an instruction guards (a call's, an operator's)
    // still holds the value it was compiled with.
    [[gnu::always_inline]] bool holds(Ins& i) const {
        return guarded(i, [&i](const Cell& v) { return same(v, i.value); }) != nullptr;
    }
    // Whether the word after an expression may hold an operator now (a
    // word whose cell this run cannot read counts as one).
    [[gnu::always_inline]] bool operator_after(Ins& i) const {
        return guarded(i, [](const Cell& v) { return type_of(v) != TypeId::op; }) == nullptr;
    }
};

// The cell a set-word of the body writes: one of its own locals.
template <class B>
[[gnu::always_inline]] inline Cell* local_of(const B& b, const Ins& set) {
    const int32_t index = word::index_of(set.word);
    if (word::context_of(set.word) != b.context || index < static_cast<int32_t>(b.first_local)) return nullptr;
    return b.base + index;
}

// An operator over two integers or two chars (a comparison of chars
// compares their numbers) into `out`; false for any other values, a sum
// leaving the range or an operator word holding another value.
template <class B>
[[gnu::always_inline]] inline bool operate(const B& b, Ins& op, const Cell& left, const Cell& right, Cell& out) {
    const TypeId t = type_of(left);
    if (t != type_of(right) || (t != TypeId::integer && (t != TypeId::char_ || op.fast < 8))) return false;
    return op.fast != no_fast && b.holds(op) && fast::int_op(op.fast, get_int(left), get_int(right), out);
}

// A word's operand (a constant alone, or a word holding data) as the word
// instruction's or operator's `index` tells.
template <class B>
[[gnu::always_inline]] inline const Cell* operand_of(const B& b, Ins& op, Ins& operand) {
    return op.index == 2 ? b.data(operand) : &operand.value;
}

template <class B>
[[nodiscard]] inline bool run_call(B& b, Ins& i, Cell* place, Cell& value);

// An action's fast path on the arguments at `a` (out of line: its many
// paths would crowd the run's loop).
[[gnu::noinline]] bool take_path(fast::ActionPath path, Cell* a) { return fast::take_action_path(path, a); }

// Whether an invoke_path's action reads its arguments and changes nothing.
bool reads_only(const Ins& i) { return fast::only_reads(static_cast<fast::ActionPath>(i.index)); }

// A tested if, unless or either (its call `call`): the index of the
// enter of the block it runs, 0 when it runs none (an if's or unless's
// block declined), -1 when the run declines. Its condition is told as
// the dispatch loop tells it at once (compiled_reads.h); a condition of
// any other shape (an item's path, picks, cases) declines.
template <class B>
int64_t taken(const B& b, Ins& call) {
    if (!b.holds(call)) return -1;
    Cell value;
    const int tested = condition_now(b, b.ins, call, value);
    if (tested < 0 || tested > 1) return -1;
    // A word after the last block must not hold an operator now.
    if (call.test == 2 && b.operator_after(b.ins[call.index - 2])) return -1;
    const Ins& head = b.ins[call.index];
    const auto shape = static_cast<control::Shape>(head.fast);
    const bool yes = tested != 0;
    if (shape == control::Shape::either) return yes ? call.index + 1 : head.aux;
    return yes != (shape == control::Shape::unless) ? call.index + 1 : 0;
}

// A segment laid out inline that runs within another: where the stack
// stood when it started (its statements' values are cut back to it) and
// the instruction the one it runs within goes on at.
struct Outer {
    Cell* floor;
    Ins* resume;
};

// Runs a function's body: the value of its last statement in `value`
// (unset for none), or a return's or exit's in the body's `exit_value`.
// The blocks laid out inline (a branch's, a paren) run within it, each
// with its value pushed at its end for the expression it is in. A
// statement's value stays where it was pushed, the first cell of its
// block's stretch of the stack (its `floor`), until the next statement
// pushes over it: a block's value is there at its end, with no copy (a
// value read back whole just after it was written in parts stalls the
// processor).
template <class B>
End run(B& b, Cell& value) {
    Ins* const ins = b.ins;
    Ins* p = ins;
    // The stack's top, kept here and given to the stack for each call.
    Cell* top = stack::data.top;
    Cell* floor = top;
    Outer outer[max_blocks_open];
    uint32_t depth = 0;
    *floor = unset::value;
    // Each handler ends by dispatching the next instruction, by its code
    // (in the order of Code); a code no handler takes declines.
    static const void* const labels[] = {
        // constant, word, get_word, call, literal_arg, check_arg, refine, place
        &&L_constant, &&L_word, &&L_get_word, &&L_call, &&decline, &&L_check_arg, &&decline, &&decline,
        // invoke, operator_, apply, chain_end, set_word, field, set_field, path_read
        &&L_invoke, &&L_operator, &&L_apply, &&L_chain_end, &&L_set_word, &&decline, &&decline, &&decline,
        // path_set, paren, generic, end_expr, branch, loop_open, enter, leave
        &&decline, &&decline, &&decline, &&L_end_expr, &&decline, &&decline, &&decline, &&ended,
        // jump, while_test, until_test, loop_next, repeat_set, loop_close, control_end, exit_body
        &&decline, &&decline, &&decline, &&decline, &&decline, &&decline, &&decline, &&L_exit_body,
        // jump_loop, paren_enter, paren_leave, while_fast, pick_open, pick, pick_leave, assign_op
        &&decline, &&L_paren_enter, &&ended, &&decline, &&decline, &&decline, &&decline, &&L_assign_op,
        // statement_op, case_enter, case_leave, infix_call, type_test, invoke_path, path_open, path_close
        &&L_statement_op, &&decline, &&decline, &&decline, &&L_type_test, &&L_invoke_path, &&decline, &&decline,
        // done
        &&ended};
    static_assert(sizeof labels / sizeof *labels == static_cast<size_t>(Code::done) + 1);
#define QOR_NEXT() goto* labels[static_cast<uint8_t>(p->code)]
    // The segment whose enter is `e` starts, its value for the expression
    // that goes on at `after`. Its block is as compiled: a write to it
    // would have marked the form stale, and a run starts only in a form
    // that is not, and writes nothing.
#define QOR_ENTER(e, after)                                                                     \
    do {                                                                                       \
        outer[depth++] = Outer{floor, (after)};                                                \
        floor = top;                                                                           \
        *floor = unset::value;                                                                 \
        p = (e) + 1;                                                                           \
    } while (0)
    QOR_NEXT();
L_constant:
    *top++ = p->value;
    p += 1 + p->kind;
    QOR_NEXT();
L_word: {
    const Cell* v = b.data(*p);
    if (!v) return End::decline;
    Cell c = *v;
    clear_new_line(c);
    if (p->index != 0) {
        // The operator and its operand that follow, at once.
        const Cell* right = operand_of(b, *p, p[2]);
        if (!right || !operate(b, p[1], c, *right, *top)) return End::decline;
        top++;
        p += 4;
        QOR_NEXT();
    }
    *top++ = c;
    p++;
    QOR_NEXT();
}
L_get_word: {
    const Cell* v = b.value(*p);
    if (!v) return End::decline;
    *top++ = *v;
    p++;
    QOR_NEXT();
}
L_call:
    if (p->test != 0) {
        const int64_t at = taken(b, *p);
        Ins* const past = ins + ins[p->index].skip;
        if (at < 0) return End::decline;
        if (at == 0) {
            *top++ = none::value;
            p = past;
            QOR_NEXT();
        }
        QOR_ENTER(ins + at, past);
        QOR_NEXT();
    }
    // A function's call, or a return's or exit's.
    if (!b.holds(*p)) return End::decline;
    b.places[p->aux] = top;
    *top++ = p->value;
    p++;
    QOR_NEXT();
L_check_arg:
    if (!(p->admits >> to_int(type_of(top[-1])) & 1)) return End::decline;
    p++;
    QOR_NEXT();
L_invoke: {
    // A function's call (a native's or action's keeps no form of a body,
    // so its call declines in run_call).
    Cell* const place = b.places[ins[p->aux].aux];
    Cell out;
    stack::data.top = top;
    if (!run_call(b, *p, place, out)) return End::decline;
    *place = out;
    top = place + 1;
    p++;
    QOR_NEXT();
}
L_type_test: {
    // A datatype test over a word holding data, answered at once.
    const int tested = type_test_now(b, p);
    if (tested < 0) return End::decline;
    fast::put_logic(*top++, tested != 0);
    p = ins + p->locals + 1;
    QOR_NEXT();
}
L_invoke_path: {
    // An action that reads its arguments and changes nothing, done at
    // once by its fast path when that takes them.
    Cell* const place = b.places[ins[p->aux].aux];
    if (!reads_only(*p) || !take_path(static_cast<fast::ActionPath>(p->index), place + 1)) return End::decline;
    *place = place[1];
    top = place + 1;
    p++;
    QOR_NEXT();
}
L_operator: {
    Cell& left = top[-1];
    if (p->index == 0) {
        // Its operand runs first; its apply applies it.
        if (type_of(left) != TypeId::integer || p->fast == no_fast || !b.holds(*p)) return End::decline;
        p++;
        QOR_NEXT();
    }
    const Cell* right = operand_of(b, *p, p[1]);
    if (!right || !operate(b, *p, left, *right, left)) return End::decline;
    p += 3;
    QOR_NEXT();
}
L_apply: {
    Cell* const a = top - 2;
    if (type_of(a[0]) != TypeId::integer || type_of(a[1]) != TypeId::integer ||
        !fast::int_op(p->fast, get_int(a[0]), get_int(a[1]), a[0]))
        return End::decline;
    top = a + 1;
    p++;
    QOR_NEXT();
}
L_chain_end:
    // The word after the expression: no operator now.
    if (b.operator_after(*p)) return End::decline;
    p++;
    QOR_NEXT();
L_set_word: {
    Cell* const target = local_of(b, *p);
    if (!target || type_of(top[-1]) == TypeId::unset) return End::decline;
    *target = top[-1];
    p++;
    QOR_NEXT();
}
L_assign_op:
L_statement_op: {
    // word op operand, the check of a word after it, then its set (an
    // assign_op) and its end.
    const Cell* left = b.data(*p);
    const Cell* right = left ? operand_of(b, *p, p[2]) : nullptr;
    Cell out;
    if (!right || !operate(b, p[1], *left, *right, out)) return End::decline;
    const uint32_t chained = p->test;
    if (chained != 0 && b.operator_after(p[4])) return End::decline;
    if (p->code == Code::assign_op) {
        Cell* const target = local_of(b, p[4 + chained]);
        if (!target) return End::decline;
        *target = out;
        p++;
    }
    *floor = out;
    top = floor;
    p += 5 + chained;
    QOR_NEXT();
}
L_end_expr:
    // The statement's value is its one cell above the floor.
    if (top != floor + 1) [[unlikely]] *floor = top[-1];
    top = floor;
    p++;
    QOR_NEXT();
L_paren_enter:
    QOR_ENTER(p, ins + p->locals);
    QOR_NEXT();
L_exit_body:
    b.exit_value = static_cast<control::Shape>(p->fast) == control::Shape::return_ ? top[-1]
                                                                                   : unset::value;
    return End::exit;
ended:
    // A leave, paren_leave or done: the body ends, or the segment, whose
    // value the expression it is in takes.
    if (depth == 0) {
        value = *floor;
        return End::segment;
    }
    {
        const Outer& o = outer[--depth];
        top = floor + 1;
        floor = o.floor;
        p = o.resume;
    }
    QOR_NEXT();
decline:
    return End::decline;
#undef QOR_ENTER
#undef QOR_NEXT
}

// A body's run ended: its value is its last statement's, or a return's;
// false when it declined.
template <class B>
[[gnu::always_inline]] inline bool finish(const B& b, End end, Cell& value) {
    if (end == End::exit) value = b.exit_value;
    return end != End::decline;
}

// Whether there is room for a body's run on the data stack: as many cells
// as the form has instructions (none pushes more than one) and the
// frame's cells.
[[gnu::always_inline]] inline bool data_room(const Form& f, uint32_t cells) {
    return static_cast<size_t>(stack::data.limit - stack::data.top) > f.code.size() + cells + 8;
}

// The same for a call's run within a run, and the native stack above its
// floor. (The run the dispatch loop starts is one frame more on a stack
// that evaluation keeps above its floor, with room for reporting an
// overflow below it: only the runs of calls, which nest, test it.)
[[gnu::always_inline]] inline bool room(const Form& f, uint32_t cells) {
    const char* here = static_cast<const char*>(__builtin_frame_address(0));
    return here > stack::detail::native_floor + 64 * 1024 && data_room(f, cells);
}

// The form a call's invoke keeps of its function's body (the call's
// guard held, so the function is the one compiled) when it serves and
// is effect-free: checked once in an epoch.
[[gnu::always_inline]] inline Form* callee_form(Ins& i, const Cell& fn) {
    if (i.verified == epoch) return i.callee.form;
    Form* const f = kept_form(i, fn);
    if (!f || !f->effect_free) return nullptr;
    i.verified = stamp;
    return f;
}

// The body of the function at `place` (its call `i` in the body `b`, its
// mandatory arguments pushed) run effect-free, its value in `value`.
template <class B>
[[gnu::always_inline]] inline bool run_call(B& b, Ins& i, Cell* place, Cell& value) {
    if constexpr (!B::nested) {
        if (!b.epoch_begun) {
            if (epoch != spent) stamp = ++epoch == spent ? 0 : epoch;
            b.epoch_begun = true;
        }
    }
    Form* const f = callee_form(i, *place);
    if (!f || b.frames + 1 >= stack::calls.limit || interrupt::requested()) return false;
    // Refinement cells whose pattern the call keeps (not yet learnt or
    // too many to keep: the dispatch loop lays them out).
    const uint32_t tail = i.locals ? i.callee.tail_cells : 0;
    if (tail > 64 || !room(*f, tail + i.count)) return false;
    if (i.locals) push_refinement_cells(i, *place);
    Cell* const base = place + 1;
    const uint32_t first_local = static_cast<uint32_t>(stack::data.top - base) + 1;
    push_locals(i);
    f->runs++;
    Body<true> body(*f, place->w1, base, first_local, b.frames + 1);
    return finish(body, run(body, value), value);
}

}  // namespace

bool effect_free(const Form& f) {
    const Ins* const ins = f.code.data();
    const auto n = static_cast<uint32_t>(f.code.size());
    // The calls the run takes whole: those that open a return or exit
    // (their invoke is an exit_body) and an action's that reads its
    // arguments alone (its invoke an invoke_path that appends nothing).
    std::vector<bool> taken(n, false);
    for (uint32_t k = 0; k < n; k++)
        if (ins[k].code == Code::exit_body || (ins[k].code == Code::invoke_path && reads_only(ins[k])))
            taken[ins[k].aux] = true;
    // Whether an instruction the run does not take came before, and
    // whether a return or exit came before any.
    bool impure = false;
    bool pure_exit = false;
    uint32_t open = 0;
    for (uint32_t k = 0; k < n; k++) {
        const Ins& i = ins[k];
        // What the run keeps of each call and block it opens is bounded,
        // in any part of the form.
        if (i.code == Code::call && i.aux >= max_calls_open) return false;
        switch (i.code) {
            case Code::enter:
            case Code::paren_enter:
                if (++open > max_blocks_open) return false;
                break;
            case Code::leave:
            case Code::paren_leave: open--; break;
            case Code::constant:
            case Code::word:
            case Code::get_word:
            case Code::check_arg:
            case Code::apply:
            case Code::chain_end:
            case Code::set_word:
            case Code::end_expr:
            case Code::jump:
            case Code::control_end:
            case Code::assign_op:
            case Code::statement_op:
            case Code::done: break;
            case Code::exit_body: pure_exit = pure_exit || !impure; break;
            case Code::operator_: impure = impure || i.fast == no_fast; break;
            case Code::invoke: impure = impure || i.kind != 1; break;
            case Code::invoke_path: impure = impure || !reads_only(i); break;
            // A datatype test over a word: answered at once, its argument
            // and invoke passed over.
            case Code::type_test: k = i.locals; break;
            case Code::call: {
                if (i.refs != Ins::no_refs || i.kind == 2) {
                    impure = true;
                    break;
                }
                if (i.kind == 1 || taken[k]) break;
                // A tested if, unless or either: its condition is read at
                // once, so the run goes on at its head.
                const auto shape = static_cast<control::Shape>(ins[i.index].fast);
                if (i.test == 0 || i.condition == Condition::item || i.condition == Condition::picks ||
                    (shape != control::Shape::if_ && shape != control::Shape::unless && shape != control::Shape::either)) {
                    impure = true;
                    break;
                }
                k = i.index;
                break;
            }
            default: impure = true; break;
        }
    }
    // A form that holds more than the run takes is worth its try when a
    // return or exit comes before all of it (a library function's path for
    // integers, ahead of its general code): a run that reaches the rest
    // declines.
    return !impure || pure_exit;
}

bool call_effect_free(Ins& i, Form& body, Cell* place, Cell& value) {
    if (interrupt::requested() || !data_room(body, 0)) return false;
    Cell* const base = place + 1;
    Cell* const top = stack::data.top;
    const uint32_t first_local = static_cast<uint32_t>(top - base) - i.count + 1;
    Body<false> b(body, place->w1, base, first_local, stack::calls.top);
    if (finish(b, run(b, value), value)) return true;
    // Declined: the frame as it was laid out, its locals laid out again.
    stack::data.top = top - i.count;
    push_locals(i);
    if (++body.declines > max_declines) body.effect_free = false;
    return false;
}

}  // namespace qor::interpreter::compiled
