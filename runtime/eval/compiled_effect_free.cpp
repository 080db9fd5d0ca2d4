// Effect-free runs of function calls. A function's body whose instructions change nothing outside
// its own frame that a run cannot put back (reads, constants, integer operators, function calls and
// ops made of functions, datatype tests, actions that only read, tested ifs, unlesses and eithers,
// parens, sets of words, return, exit) runs here with every call it makes of another such function,
// free of the dispatch loop's bookkeeping for code that may change things: no call frame, no
// function context pointed at its frame, no segment saving the outer one, no current-code cell. So
// does a body that is such up to a return or exit (a library function's integer path ahead of its
// general code); a run past it declines there. A set of a word outside the body's locals (an
// argument, a global word, an object's field) is taken while it puts a plain value in place of a
// plain value (a number, money, a char, a logic value, none, a pair, a tuple, a date, a time), its
// cell's old value noted in the journal.
// A run declines at anything it does not take (a word holding a function, an operand an operator
// does not take, a sum out of range, a refused argument, a callee's body changed since compiled or
// not effect-free, a halt asked for, the stack near its end), having changed only cells above the
// caller's frame, the starting body's locals and the cells its journal puts back: the caller puts
// the locals back and runs the call on the dispatch loop, where errors, halts and tracing happen as
// always.
#include "runtime/eval/compiled_call.h"

#include "runtime/datatypes/native.h"
#include "runtime/datatypes/unset.h"
#include "runtime/eval/compiled_cells.h"
#include "runtime/eval/compiled_conditions.h"
#include "runtime/eval/compiled_reads.h"
#include "runtime/eval/fast_paths.h"
#include "runtime/eval/interrupt.h"
#include "runtime/memory/call_stack.h"
#include "runtime/memory/data_stack.h"
#include "runtime/words/word.h"

namespace qor::interpreter::compiled {

namespace {

using internal::is_data;

// The most calls open at once in a statement of an effect-free form, and the most blocks nested
// inline: a run keeps their places on the native stack, at every level of recursion.
constexpr uint32_t max_calls_open = 8;
constexpr uint32_t max_blocks_open = 6;

// The declines after which a form's calls run on the dispatch loop alone, until compiled again.
constexpr uint32_t max_declines = 4;

// Each run started from the dispatch loop begins an epoch of its own at its first function call.
// Nothing a run does changes what a guard of a global word checks (the word's value; its cell,
// which no series can move while nothing allocates) or whether a form is current, so a guard that
// held once holds for the rest of the epoch: the instruction notes it in `verified` and is not
// checked again. After 2^32 runs the epochs are spent: `stamp` then stays behind `epoch`, so no
// note matches and every guard is checked.
constexpr uint32_t spent = ~0u;
uint32_t epoch = 0;
uint32_t stamp = 0;

// How a run of a segment ended: at its end (a leave, a paren_leave or the form's done), by the
// body's return or exit, or declined.
enum class End : uint8_t { segment, exit, decline };

// One function body's run, and the reader compiled_reads.h tells values at once with. The words of
// its function's context read the frame at `base`; a set writes only the frame's cells from
// `first_local` on, its local words. `Nested`: a call's run within another run. The run the
// dispatch loop starts meets each instruction once (an effect-free form has no loop), so it checks
// each guard and notes none; nested runs note theirs in the epoch, so a form called again in it (a
// recursion, a helper at each level) checks each guard once.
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
    // The call stack's top beneath the body's frame as the dispatch loop would have it: a run goes
    // no deeper than the loop's calls may.
    const stack::Frame* const frames;
    Cell* places[max_calls_open];  // each open call's place by its depth, written as it opens
    Cell exit_value;               // a return's or exit's value
    bool epoch_begun = false;  // the run the dispatch loop started began its epoch

    // The value cell of an instruction's word if it passes `check`: the frame's cell for a word of
    // the body's function, else the kept cell of a global word or an object's field (checked once
    // an epoch by nested runs, each time by the outer one). nullptr when the check fails, and for a
    // word of another function's context, whose frame this run has not pointed the context at.
    template <class Check>
    [[gnu::always_inline]] Cell* guarded(Ins& i, Check check) const {
        if (word::context_of(i.word) == context) {
            const int32_t index = word::index_of(i.word);
            if (index < 0) return nullptr;
            Cell* const cell = base + index;
            return check(*cell) ? cell : nullptr;
        }
        if (Nested && i.verified == epoch) [[likely]] return i.held.slot;
        // A cell found again is checked but not noted: a series that moved may have left it out
        // of the instruction's keeping.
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
    // Whether the word after an expression may hold an operator now (a word whose cell this run
    // cannot read counts as one).
    [[gnu::always_inline]] bool operator_after(Ins& i) const {
        return guarded(i, [](const Cell& v) { return type_of(v) != TypeId::op; }) == nullptr;
    }
};

// A value whole in its cell (is_cell_whole): replacing one by another leaves every cache keyed by a
// value (an object's field found through the word holding the object, a series a loop walks) as it
// was.
[[gnu::always_inline]] inline bool plain(const Cell& v) { return is_cell_whole(type_of(v)); }

// The cells outside a run's own locals that it set (the outer body's arguments, global words,
// objects' fields), each with the value it held before the run first set it: a run that declines
// puts them back, so the dispatch loop runs the call from the state it started in. Only a plain
// value replaces a plain value, so every guard a run noted (a word's data, its function, no
// operator) still holds, and so does all that the dispatch loop around the run keeps of a value.
// One journal serves every run: a run calls nothing that starts another.
struct Journal {
    static constexpr uint32_t capacity = 8;
    Cell* cells[capacity];
    Cell before[capacity];
    uint32_t count = 0;

    // Notes the cell before its first set; false when the journal is full.
    bool note(Cell* cell) {
        for (uint32_t k = 0; k < count; k++)
            if (cells[k] == cell) return true;
        if (count == capacity) return false;
        cells[count] = cell;
        before[count++] = *cell;
        return true;
    }
    void undo() {
        while (count > 0) {
            count--;
            *cells[count] = before[count];
        }
    }
};
Journal journal;

// The cell of a global word or an object's field that a set-word of the body stores `value` into,
// noted in the journal, while the set is the store alone (held_to_set) of a plain value over a
// plain value, into values that are not the body's own block; nullptr otherwise.
template <class B>
Cell* outer_cell(const B& b, Ins& set, const Cell& value) {
    if (!plain(value) || set.held.values == b.form.node) return nullptr;
    Cell* const cell = held_to_set(set);
    return cell && plain(*cell) && journal.note(cell) ? cell : nullptr;
}

// Stores `value` by a set-word of the body that is not one of its own locals: into one of its
// arguments (noted in the journal in the outer run, whose frame the dispatch loop gets back on a
// decline), or into outer_cell's. False when the run does not take the set.
template <class B>
[[gnu::noinline]] bool set_outside_locals(const B& b, Ins& set, Cell value) {
    Cell* cell = nullptr;
    if (word::context_of(set.word) != b.context) {
        cell = outer_cell(b, set, value);
    } else if (const int32_t index = word::index_of(set.word); index >= 0) {
        cell = b.base + index;
        if (!B::nested && !journal.note(cell)) cell = nullptr;
    }
    if (!cell) return false;
    // An object's field takes the value as it is, as the context layer stores it.
    if (set.kind == 0) clear_new_line(value);
    *cell = value;
    return true;
}

// Stores `value` by a set-word of the body: into one of its own locals at once, else by
// set_outside_locals. False when the run does not take the set.
template <class B>
[[gnu::always_inline]] inline bool store_set(const B& b, Ins& set, Cell value) {
    const int32_t index = word::index_of(set.word);
    if (word::context_of(set.word) == b.context && index >= static_cast<int32_t>(b.first_local)) [[likely]] {
        clear_new_line(value);
        b.base[index] = value;
        return true;
    }
    return set_outside_locals(b, set, value);
}

// An operator over two integers, or a comparison of two chars by their numbers, into `out`; false
// for other values, a sum out of range or an operator word holding another value.
template <class B>
[[gnu::always_inline]] inline bool operate(const B& b, Ins& op, const Cell& left, const Cell& right, Cell& out) {
    const TypeId t = type_of(left);
    if (t != type_of(right) || (t != TypeId::integer && (t != TypeId::char_ || op.fast < 8))) return false;
    return op.fast != no_fast && b.holds(op) && fast::int_op(op.fast, get_int(left), get_int(right), out);
}

// The operand after a word instruction's operator or after an operator: a constant alone or a
// word's data, as the instruction's `index` tells.
template <class B>
[[gnu::always_inline]] inline const Cell* operand_of(const B& b, Ins& op, Ins& operand) {
    return op.index == 2 ? b.data(operand) : &operand.value;
}

template <class B>
[[nodiscard]] inline bool run_call(B& b, Ins& i, Cell* place, Cell& value);

// An action's fast path on the arguments at `a`; out of line, as its many paths would crowd the loop.
[[gnu::noinline]] bool take_path(fast::ActionPath path, Cell* a) { return fast::take_action_path(path, a); }

// Whether an invoke_path's action reads its arguments and changes nothing.
bool reads_only(const Ins& i) { return fast::only_reads(static_cast<fast::ActionPath>(i.index)); }

// The block a tested if, unless or either (its call `call`) runs: the index of its enter, 0 for
// none, -1 when the run declines. The condition is told at once as the dispatch loop tells it
// (compiled_reads.h); other shapes (an item's path, picks, cases) decline.
template <class B>
int64_t taken(const B& b, Ins& call) {
    if (!b.holds(call)) return -1;
    Cell value;
    const int tested = condition_now(b, b.ins, call, value);
    if (tested < 0 || tested > 1) return -1;
    // A word after the last block must not hold an operator now.
    if (call.test == 2 && b.operator_after(b.ins[call.index - 2])) return -1;
    return taken_block(call, b.ins[call.index], tested != 0);
}

// A block laid out inline running within another: where the stack stood at its start (its
// statements' values are cut back to it) and the instruction the outer one resumes at.
struct Outer {
    Cell* floor;
    Ins* resume;
};

// Runs a function's body: its last statement's value in `value` (unset for none), or a return's or
// exit's in `exit_value`. Blocks laid out inline (a branch's, a paren) run within it, each leaving
// its value pushed for the expression it is in. A statement's value stays where it was pushed, at
// its block's `floor`, until the next statement pushes over it, so a block's value is there at its
// end with no copy (a value read back whole just after being written in parts stalls the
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
    // Handlers by code, in the order of Code; each ends by dispatching the next instruction, and a
    // code no handler takes declines.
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
        &&L_statement_op, &&decline, &&decline, &&L_infix_call, &&L_type_test, &&L_invoke_path, &&decline, &&decline,
        // walk_next, done
        &&decline, &&ended};
    static_assert(sizeof labels / sizeof *labels == static_cast<size_t>(Code::done) + 1);
#define QOR_NEXT() goto* labels[static_cast<uint8_t>(p->code)]
    // Starts the block whose enter is `e`, its value for the expression that goes on at `after`.
    // The block is as compiled: a write would have marked the form stale, a run starts only in a
    // form that is not, and it writes nothing.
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
        // A block whose one statement only reads gives its value at once; one that is a return or
        // exit ends the run with its value.
        if (const auto shape = static_cast<OneStatement>(ins[at].fast); shape != OneStatement::none) {
            Cell value;
            if (shape == OneStatement::exit) {
                if (exit_value(b, ins + at + 1, value)) {
                    b.exit_value = value;
                    return End::exit;
                }
            } else if (read_value(b, ins + at + 1, shape, value)) {
                *top++ = value;
                p = past;
                QOR_NEXT();
            }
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
L_infix_call: {
    // An op made of a function: its call opens over the left value, which moves up a cell to be the
    // first argument, as the dispatch loop opens it.
    if (p->kind != 1 || !b.holds(*p)) return End::decline;
    Cell* const place = top - 1;
    place[1] = place[0];
    place[0] = native::unwrap_op(p->value);
    b.places[p->aux] = place;
    top++;
    p++;
    QOR_NEXT();
}
L_check_arg:
    if (!(p->admits >> to_int(type_of(top[-1])) & 1)) return End::decline;
    p++;
    QOR_NEXT();
L_invoke: {
    // A function's call (a native's or action's has no body's form: run_call declines it).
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
    // An action that only reads, done at once by its fast path when that takes the arguments.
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
    if (type_of(top[-1]) == TypeId::unset || !store_set(b, *p, top[-1])) return End::decline;
    p++;
    QOR_NEXT();
}
L_assign_op:
L_statement_op: {
    // `word op operand`, the check of a word after it, its set (an assign_op's) and its end.
    const Cell* left = b.data(*p);
    const Cell* right = left ? operand_of(b, *p, p[2]) : nullptr;
    Cell out;
    if (!right || !operate(b, p[1], *left, *right, out)) return End::decline;
    const uint32_t chained = p->test;
    if (chained != 0 && b.operator_after(p[4])) return End::decline;
    if (p->code == Code::assign_op) {
        if (!store_set(b, p[4 + chained], out)) return End::decline;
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
    // A leave, paren_leave or done: the body ends, or an inline block whose value its expression takes.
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

// A body's run ended: its last statement's value, or a return's or exit's; false when declined.
template <class B>
[[gnu::always_inline]] inline bool finish(const B& b, End end, Cell& value) {
    if (end == End::exit) value = b.exit_value;
    return end != End::decline;
}

// Whether the data stack has room for a body's run: as many cells as the form has instructions
// (none pushes more than one) and the frame's cells.
[[gnu::always_inline]] inline bool data_room(const Form& f, uint32_t cells) {
    return static_cast<size_t>(stack::data.limit - stack::data.top) > f.code.size() + cells + 8;
}

// The same for a nested call's run, and room on the native stack above its floor. Only nested runs
// test the native stack: the outer run is one frame more on a stack that evaluation keeps above
// its floor, with room below it for reporting an overflow.
[[gnu::always_inline]] inline bool room(const Form& f, uint32_t cells) {
    const char* here = static_cast<const char*>(__builtin_frame_address(0));
    return here > stack::detail::native_floor + 64 * 1024 && data_room(f, cells);
}

// The form the invoke `i` keeps of its function's body when it serves and is effect-free, checked
// once an epoch; the call's guard held, so the function is the one compiled.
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
    // Refinement cells whose pattern the call keeps (not learnt yet or too many: the dispatch loop
    // lays them out).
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
    // The calls the run takes whole: a return's or exit's (its invoke an exit_body) and an
    // action's that only reads its arguments (its invoke an invoke_path).
    std::vector<bool> taken(n, false);
    for (uint32_t k = 0; k < n; k++)
        if (ins[k].code == Code::exit_body || (ins[k].code == Code::invoke_path && reads_only(ins[k])))
            taken[ins[k].aux] = true;
    // Whether an instruction the run does not take came before, and whether a return or exit came
    // before any.
    bool impure = false;
    bool pure_exit = false;
    uint32_t open = 0;
    for (uint32_t k = 0; k < n; k++) {
        const Ins& i = ins[k];
        // The calls and blocks a run keeps open are bounded in any part of the form.
        if ((i.code == Code::call || i.code == Code::infix_call) && i.aux >= max_calls_open) return false;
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
            case Code::invoke:
            case Code::infix_call: impure = impure || i.kind != 1; break;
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
                // A tested if, unless or either: its condition is read at once, so the run goes
                // on at its head.
                const auto shape = static_cast<control::Shape>(ins[i.index].fast);
                if (i.test == 0 || i.condition == Condition::item || i.condition == Condition::picks ||
                    i.condition == Condition::valued ||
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
    // A form holding more than the run takes is worth its try when a return or exit comes before
    // all of it: a run that reaches the rest declines.
    return !impure || pure_exit;
}

bool call_effect_free(Ins& i, Form& body, Cell* place, Cell& value) {
    if (interrupt::requested() || !data_room(body, 0)) return false;
    Cell* const base = place + 1;
    Cell* const top = stack::data.top;
    const uint32_t first_local = static_cast<uint32_t>(top - base) - i.count + 1;
    Body<false> b(body, place->w1, base, first_local, stack::calls.top);
    journal.count = 0;
    if (finish(b, run(b, value), value)) return true;
    // Declined: the cells set outside the frame's locals put back, the frame as it was laid out, its
    // locals laid out again.
    journal.undo();
    stack::data.top = top - i.count;
    push_locals(i);
    if (++body.declines > max_declines) body.effect_free = false;
    return false;
}

}  // namespace qor::interpreter::compiled
