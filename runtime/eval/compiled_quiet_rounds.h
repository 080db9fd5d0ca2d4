// Quiet rounds of loops laid out inline: a loop's body made only of
// statements `word op operand` or `path op operand` over integers (a
// word's value, an object's field), or of more operators over constants,
// words, parens of one statement and calls valued at once (of actions
// that only read, of functions, as ops too), each setting a word or a
// field or nothing (`n: n + 1`, `o/x: o/x + 1`, `t: i * 3 + 1`,
// `s: s + (i // 7)`), of one such operand set into a word or a field
// (`p: next p`), of calls of actions over words
// and constants that their fast paths take (`append b 1`), and of ifs,
// unlesses and eithers whose condition their call tests at once (a
// comparison, a chain of operators, a word alone, a datatype test, an
// action that only reads) and whose block taken
// does not run or is one statement that runs no code (`if i = n [break]`,
// `if even? i [n: n + 1]`, `either even? x [x: x / 2] [x: 3 * x + 1]`),
// runs its rounds here, straight from the cells
// its statements found when the rounds began. Such a body runs no code and
// allocates nothing, so the guards its statements checked (the words'
// cells, the operators' and the ifs' words) hold from one round to the
// next; only the values are tested, each round (an action's call, a
// condition and a block's statement check their own guards). A round whose
// values are not integers, whose sum leaves the integer range, whose
// action's fast path does not take its arguments or whose if's block
// cannot be run so goes back to the dispatch loop at that statement, in the
// state the dispatch loop would have reached it in. Included by
// compiled_run.cpp after compiled_loop.h.
#pragma once

#include <algorithm>

#include "runtime/eval/compiled_loop.h"

namespace qor::interpreter::compiled::detail {

// A statement of a quiet body as its rounds run it: the cells of its word
// or field and operand (a constant's own), its operator's fast code, the
// cell it sets (none when it sets nothing), or the call of an action; its
// first instruction and the code position past it.
struct QuietStep {
    const Cell* left;
    const Cell* right;
    Cell* target;
    // A call, whose value gives the statement's: an action's (`fast`
    // step_action), by action_value, or an if's, unless's or either's (`fast`
    // step_branch), by branch_value; or the first instruction of a
    // statement of operators (`fast` step_chain), by chain_value over its
    // `links`; else none.
    Ins* call;
    const ChainLink* links;
    uint8_t fast;
    uint8_t count;  // a chain's links
    uint32_t at;
    uint32_t end;
};

// An operand of a quiet chain of operators and the operator before it
// (none for the first): the cell of a constant or of a word, or a paren
// laid out inline or a call valued at once each round; or, in place of
// both, an op made of a function (its infix_call), valued so.
struct ChainLink {
    const Cell* operand;
    Ins* valued;
    uint8_t fast;
};

// The most operands the quiet chains of a body have in all.
inline constexpr uint32_t max_chain_links = 16;

// A quiet step's `fast` when its statement is a call or a chain of operators.
inline constexpr uint8_t step_action = 0, step_branch = 1, step_chain = 2;

// The fewest rounds a loop has left for its body to run them quietly:
// finding the steps and their cells costs more than fewer rounds save. A
// loop with fewer left counts as a try that stopped at a statement; a try
// that ran as many whole before it stopped does not.
inline constexpr int64_t min_quiet_rounds = 4;

// The most statements a quiet body has.
inline constexpr uint32_t max_quiet = 8;

// What a loop's leave keeps in its `kind` of the body before it: whether
// its statements are all of those shapes (found at its first quiet round).
inline constexpr uint8_t body_unknown = 0, body_quiet = 1, body_busy = 2;

// The tries of a quiet body's rounds that may stop at a statement that
// cannot run at once (its values are no integers: chars compared, floats
// summed, an if's block that runs code) before the body counts as busy: a
// body whose values are never integers would find its steps again at
// every round, for nothing. The leave counts them in its `count`; a try
// that ends otherwise (the loop's end, a halt, a moved series) takes one
// off, so a body laid out once for loops of both kinds (a function's, at
// each level of a recursion: its if's block taken at some, never at
// others) counts as busy once its tries have stopped four times more than
// they ran on.
inline constexpr uint32_t max_quiet_misses = 4;

// A try of a quiet body's rounds (its leave `leave`) stopped at a statement.
[[gnu::cold, gnu::noinline]] inline void missed_rounds(Ins& leave) {
    if (++leave.count >= max_quiet_misses) leave.kind = body_busy;
}

// The cell of the field a field or set_field instruction names, of the
// object its word holds now; nullptr when there is none, or, to set, when
// the set would run code or leave a changed mark not made yet (the
// rounds' first, run on the dispatch loop, made it).
inline Cell* Loop::quiet_field(Ins& i, bool to_set) {
    const Cell* holder = value_of(i);
    if (!holder || type_of(*holder) != TypeId::object) return nullptr;
    const NodeId ctx = holder->w1;
    const Cell& h = *context::header(ctx);
    if (to_set && (holder->w3 != 0 || context::values_on_stack(h))) return nullptr;
    Cell* const slot = field_of(i, ctx, i.aux);
    if (to_set && slot && !(h.header & cell_flag::fields_unmarked) && !context::changed(ctx, i.index)) return nullptr;
    return slot;
}

// The statement at `x` as a quiet step, its guards checked now: `word op
// operand` or `path op operand` (a field of an object), then a set of a
// word or a field or nothing; a call of an action over words alone and
// constants (whose guards its value checks each round); or a chain of
// operators over operands of these kinds and parens, or one such operand
// set into a word or a field (quiet_chain). Its instructions' count, or 0
// when it is of another shape (`busy` then set) or fails a guard now.
inline uint32_t Loop::quiet_step(Ins* x, QuietStep& q, bool& busy, ChainLink* links, uint32_t& used) {
    q.at = static_cast<uint32_t>(x - f_.code.data());
    q.call = nullptr;
    q.target = nullptr;
    if (x->code == Code::call && x->test != 0) return quiet_branch(x, q, busy);
    if (x->code == Code::call && x->kind == 0 && x->index != 0 && x->test == 0 &&
        f_.code[x->index + 1].code == Code::end_expr) {
        // An action over words alone and constants, alone in its statement.
        q.call = x;
        q.fast = step_action;
        q.end = f_.code[x->index + 1].pos;
        return x->index + 2 - q.at;
    }
    const bool fused = x->code == Code::assign_op || x->code == Code::statement_op;
    if (x->code == Code::word || x->code == Code::constant || x->code == Code::paren_enter || x->code == Code::call)
        return quiet_chain(x, q, busy, links, used);
    const uint32_t operand = fused ? x[0].index : x[1].index;
    if ((!fused && x->code != Code::field) || x[1].code != Code::operator_ || x[1].fast == no_fast ||
        x[3].code != Code::apply || (operand != 1 && operand != 2)) {
        busy = true;
        return 0;
    }
    // A word after the statement (its chain_end) holds no operator now.
    const uint32_t chained = x[4].code == Code::chain_end ? 1 : 0;
    if (chained != 0 && operator_now(x[4])) return 0;
    Ins* const last = x + 4 + chained;
    const Code end = last->code;
    if (end != Code::set_word && end != Code::set_field && end != Code::end_expr) {
        busy = true;
        return 0;
    }
    q.left = fused ? value_of(x[0]) : quiet_field(x[0], false);
    q.right = operand == 1 ? &x[2].value : value_of(x[2]);
    q.target = end == Code::set_word ? set_slot(*last) : end == Code::set_field ? quiet_field(*last, true) : nullptr;
    const Cell* op = held_value(x[1]);
    if (!q.left || !q.right || !op || !same(*op, x[1].value) || (end != Code::end_expr && !q.target)) return 0;
    const uint32_t width = (end == Code::end_expr ? 5 : 6) + chained;
    q.fast = x[1].fast;
    q.end = x[width - 1].pos;
    return width;
}

// The statement at `x`, operators (and ops made of functions) over
// operands chain_link takes (`i * 3 + 1`, `s + (i * i)`, `n + length? b`,
// `i // 7`), then a set of a word or a field or nothing, or one such
// operand set into a word or a field (`p: next p`, `x: y`), as a quiet
// step valued by chain_value over the links it adds to `links` (`used`
// of them used), the words' cells and the operators' words checked now.
// Its instructions' count, or 0 when it is of another shape (`busy` then
// set) or fails a guard now.
inline uint32_t Loop::quiet_chain(Ins* x, QuietStep& q, bool& busy, ChainLink* links, uint32_t& used) {
    q.links = links + used;
    q.count = 0;
    Ins* last = chain_link(*x, no_fast, links, used);
    while (last && ((last->code == Code::operator_ && last->fast != no_fast) ||
                    (last->code == Code::infix_call && last->kind == 1 && last->index != 0))) {
        const Cell* op = held_value(*last);
        if (!op || !same(*op, last->value)) return 0;
        if (last->code == Code::infix_call) {
            // A function's operator over a constant or a word alone, the
            // operand read by its call.
            if (used == max_chain_links) return 0;
            links[used++] = ChainLink{nullptr, last, no_fast};
            last += 5;
            continue;
        }
        Ins* const apply = chain_link(last[1], last->fast, links, used);
        last = apply && apply->code == Code::apply ? apply + 1 : nullptr;
    }
    q.count = static_cast<uint8_t>(links + used - q.links);
    if (!last) {
        busy = true;
        return 0;
    }
    // A word with no value cell now.
    for (uint32_t k = 0; k < q.count; k++)
        if (!q.links[k].operand && !q.links[k].valued) return 0;
    if (last->code == Code::chain_end) {
        if (operator_now(*last)) return 0;
        last++;
    }
    const Code end = last->code;
    if ((end != Code::set_word && end != Code::set_field && end != Code::end_expr) ||
        (q.count == 1 && end == Code::end_expr)) {
        busy = true;
        return 0;
    }
    q.target = end == Code::set_word ? set_slot(*last) : end == Code::set_field ? quiet_field(*last, true) : nullptr;
    if (end != Code::end_expr && !q.target) return 0;
    if (end != Code::end_expr) last++;
    if (last->code != Code::end_expr) {
        busy = true;
        return 0;
    }
    q.call = x;
    q.fast = step_chain;
    q.end = last->pos;
    return static_cast<uint32_t>(last + 1 - x);
}

// An operand of a quiet chain at `x` (after an operator of fast path
// `fast`) as the next of `links`: a constant, a word alone (its cell now,
// none when it has none), a paren laid out inline whose one statement is
// valued at once by block_value_now (a constant, a word, operators from a
// word over these, a function's call or op over them), or a call over
// words alone and constants, no refinement named, of an action that only
// reads its arguments or of a function valued at once. The instruction
// after it; nullptr when it is of another kind or the links are spent.
inline Ins* Loop::chain_link(Ins& x, uint8_t fast, ChainLink* links, uint32_t& used) {
    if (used == max_chain_links) return nullptr;
    ChainLink& link = links[used];
    link = ChainLink{nullptr, nullptr, fast};
    Ins* after = &x + 1;
    const auto shape = static_cast<OneStatement>(x.fast);
    if (x.code == Code::constant) link.operand = &x.value;
    else if (x.code == Code::word) link.operand = value_of(x);
    else if (x.code == Code::paren_enter && (shape == OneStatement::constant || shape == OneStatement::word ||
                                             shape == OneStatement::operation || shape == OneStatement::call ||
                                             shape == OneStatement::infix)) {
        link.valued = &x;
        after = &f_.code[x.locals];
    } else if (x.code == Code::call && x.test == 0 && x.index != 0 && x.refs == Ins::no_refs &&
               ((x.kind == 0 && f_.code[x.index].code == Code::invoke_path &&
                 fast::only_reads(static_cast<fast::ActionPath>(f_.code[x.index].index))) ||
                (x.kind == 1 && f_.code[x.index].code == Code::invoke))) {
        link.valued = &x;
        after = &f_.code[x.index + 1];
    } else {
        return nullptr;
    }
    used++;
    return after;
}

// The value of a quiet step's statement over its links (a word's cell
// holds the word's value while the rounds run): its first operand's,
// data, then each operator's on integers. False, nothing done and `out`
// as it was, when an operand has no such value at once or a result
// leaves the range.
[[gnu::noinline]] inline bool Loop::chain_value(const QuietStep& q, Cell& out) {
    Cell acc;
    for (uint32_t k = 0; k < q.count; k++) {
        const ChainLink& link = q.links[k];
        Cell valued;
        const Cell* right = link.operand;
        if (link.valued) {
            Ins* const v = link.valued;
            if (v->code == Code::infix_call) {
                // A function's operator: its value is the left one's next.
                const Cell* op = held_value(*v);
                if (!op || !same(*op, v->value) || trace::state.on || !infix_value(*v, acc, own(), valued))
                    return false;
                acc = valued;
                continue;
            }
            const bool now = v->code != Code::call ? !trace::state.on && block_value_now(v, valued)
                             : v->kind == 0        ? action_value(own(), v, valued)
                                                   : call_value(v, own(), valued);
            if (!now) return false;
            right = &valued;
        }
        if (k == 0) {
            if (!is_data(type_of(*right))) return false;
            acc = *right;
            clear_new_line(acc);
        } else if (type_of(acc) != TypeId::integer || type_of(*right) != TypeId::integer ||
                   !fast::int_op(link.fast, get_int(acc), get_int(*right), acc))
            return false;
    }
    // A function's value last (an operator's) is set or kept only when data.
    if (!is_data(type_of(acc))) return false;
    out = acc;
    return true;
}

// The statement at `x`, a call that tests its condition at once, as a
// quiet step: an if's, unless's or either's, alone in its statement, over a
// comparison, a chain of operators, a word alone, a datatype test or an
// action that only reads,
// its word holding the native now and no word after either of its block
// or its statement holding an operator (nothing the rounds run can change
// these). Its instructions' count, or 0 when it is of another shape
// (`busy` then set) or fails a guard now.
inline uint32_t Loop::quiet_branch(Ins* x, QuietStep& q, bool& busy) {
    Ins* const ins = f_.code.data();
    const Ins& head = ins[x->index];
    const auto shape = static_cast<control::Shape>(head.fast);
    const Condition c = x->condition;
    const bool reads = c == Condition::action && fast::only_reads(static_cast<fast::ActionPath>(ins[x[1].index].index));
    uint32_t end = head.skip;
    if (ins[end].code == Code::chain_end) end++;
    if ((shape != control::Shape::if_ && shape != control::Shape::unless && shape != control::Shape::either) ||
        x->refs != Ins::no_refs ||
        (c != Condition::comparison && c != Condition::word && c != Condition::type_test && c != Condition::chain &&
         !reads) ||
        ins[end].code != Code::end_expr) {
        busy = true;
        return 0;
    }
    const Cell* fn = held_value(*x);
    if (!fn || !same(*fn, x->value) || (x->test == 2 && operator_now(ins[x->index - 2])) ||
        (end != head.skip && operator_now(ins[head.skip])))
        return 0;
    q.call = x;
    q.fast = step_branch;
    q.end = ins[end].pos;
    return end + 1 - q.at;
}

// The value of the statement of an if, unless or either whose call
// (`call`) tests its condition at once, had now by the values its words
// hold: none when an if's or unless's block does not run; when a block
// runs, the value of its one
// statement that runs no code and calls no function (block_value_now),
// made. False, nothing done and `out` as it was, otherwise.
[[gnu::noinline]] inline bool Loop::branch_value(Ins& call, Cell& out) {
    Cell value;
    const int tested = condition_now(own(), f_.code.data(), call, value);
    if (tested < 0 || tested > 1) return false;
    Ins* const head = &f_.code[call.index];
    const auto shape = static_cast<control::Shape>(head->fast);
    // The block taken: the one after the head, or an either's second.
    Ins* taken = head + 1;
    if ((tested != 0) == (shape == control::Shape::unless)) {
        if (shape != control::Shape::either) {
            out = none::value;
            return true;
        }
        taken = &f_.code[head->aux];
    }
    const auto one = static_cast<OneStatement>(taken->fast);
    if (one == OneStatement::call || one == OneStatement::infix || !block_value_now(taken, value)) return false;
    out = value;
    return true;
}

// The body's statements from `ip` to its leave at `at` found as quiet
// steps into `steps` (their chains' operands into `links`); their count,
// or 0 when one is of another shape (the leave then remembers the body
// busy) or fails its guard now.
inline uint32_t Loop::quiet_steps(uint32_t ip, uint32_t at, QuietStep* steps, ChainLink* links) {
    Ins* const ins = f_.code.data();
    uint32_t n = 0;
    uint32_t used = 0;  // of the links
    uint32_t k = ip;
    for (; k < at; n++) {
        bool busy = n == max_quiet;
        const uint32_t width = busy ? 0 : quiet_step(ins + k, steps[n], busy, links, used);
        if (busy) ins[at].kind = body_busy;
        if (width == 0) return 0;
        k += width;
    }
    if (k != at) return 0;
    ins[at].kind = body_quiet;
    return n;
}

// The next round of a quiet body's loop (its loop_next `next`, the
// round's first instruction `head`, the loop's frame `a`, the loop's
// word's cell `word` for a repeat or foreach) started in place when all
// it takes is the loop's count, number or position stepped, its word set
// or its condition tested, as next_round takes them. The round's result
// slot and current-code cell are left as the last round left them (the
// rounds keep them). False, nothing changed, when the loop ends there or
// anything else is due (a halt asked for): next_round then takes it.
inline bool Loop::quiet_next(const Ins& next, Ins& head, Cell* a, Cell* word) {
    const auto shape = static_cast<control::Shape>(next.fast);
    if (interrupt::requested() || !goes_on(shape, a)) [[unlikely]] return false;
    switch (shape) {
        case control::Shape::loop: break;
        case control::Shape::repeat:
        case control::Shape::foreach_:
            if (!word) return false;
            step_round(shape, a);
            *word = loop_value(head, a);
            return true;
        case control::Shape::while_: return while_holds(head);
        default: return false;
    }
    step_round(shape, a);
    return true;
}

// The rounds of a quiet body (its leave at `at`) whose round has just
// started in place (`ip` its first statement), run by quiet_loop while
// each round's values are integers and the loop goes on in place. Leaves
// `ip` at the instruction the dispatch loop goes on at: a statement that
// could not run at once, or where the loop's next round or end took it.
// (What it counts stays out of quiet_loop, whose loop it would cost at
// every round; out of line, as the dispatch loop would otherwise carry it.)
[[gnu::noinline]] inline void Loop::quiet_rounds(uint32_t& ip, uint32_t at) {
    Ins& leave = f_.code[at];
    // A loop with few rounds left counts as a try that stopped: a body
    // whose loops are mostly short stops trying.
    const auto shape = static_cast<control::Shape>(f_.code[at + 1].fast);
    const int64_t left = rounds_left(shape, loop_frame());
    QuietStep steps[max_quiet];
    ChainLink links[max_chain_links];
    const uint32_t n = left < min_quiet_rounds ? 0 : quiet_steps(ip, at, steps, links);
    bool missed = n == 0;
    if (!missed) {
        counts.quiet_tries++;
        const bool out_of_line =
            std::any_of(steps, steps + n, [](const QuietStep& q) { return q.call && q.fast != step_action; });
        missed = out_of_line ? quiet_loop<true>(ip, at, steps, n) : quiet_loop<false>(ip, at, steps, n);
        // A try that stopped after many rounds run whole is no miss: it
        // paid for finding its steps, and what stopped it comes seldom (an
        // if's block taken, `if x > limit [return x]`; an append that
        // grows its block, `append b i`). A while's rounds are not counted.
        if (missed) missed = left - rounds_left(shape, loop_frame()) < min_quiet_rounds;
    }
    if (missed) missed_rounds(leave);
    else if (leave.count > 0) leave.count--;
}

// The rounds themselves over the body's `n` steps: true when they stopped
// at a statement that could not run at once. (`OutOfLine`: some step is an
// if's, unless's or either's or a chain of operators, whose value is had by a call
// out of line; a body of none runs a loop with no such call, whose
// registers it keeps.)
template <bool OutOfLine>
[[gnu::noinline]] bool Loop::quiet_loop(uint32_t& ip, uint32_t at, const QuietStep* steps, uint32_t n) {
    const uint32_t first = ip;
    Ins* const ins = f_.code.data();
    const Ins& next = ins[at + 1];
    Ins& head = ins[next.aux];
    Cell* const a = loop_frame();
    Cell* const word = head.code == Code::repeat_set ? loop_word(head, a) : nullptr;
    const Cell start = ins[first - 1].value;  // the current-code cell at the body's head
    // Nothing here allocates; a series moved by anything else ends the rounds.
    const uint64_t links = node::link_count();
    const auto call_value = [this](const QuietStep& q, Cell& out) {
        if (!OutOfLine || q.fast == step_action) return action_value(own(), q.call, out);
        if (q.fast == step_chain) [[unlikely]] return chain_value(q, out);
        return branch_value(*q.call, out);
    };
    for (;;) {
        Cell out = unset::value;
        for (uint32_t s = 0; s < n; s++) {
            const QuietStep& q = steps[s];
            if (q.call ? !call_value(q, out)
                       : type_of(*q.left) != TypeId::integer || type_of(*q.right) != TypeId::integer ||
                             !fast::int_op(q.fast, get_int(*q.left), get_int(*q.right), out)) [[unlikely]] {
                // This statement runs as laid out, after the ones before it.
                current_ = start;
                end_at_once(s > 0 ? out : unset::value, s > 0 ? steps[s - 1].end : start.w1);
                ip = q.at;
                return true;
            }
            if (q.target) *q.target = out;
        }
        if (quiet_next(next, head, a, word) && node::link_count() == links) [[likely]] continue;
        // The round ends as the dispatch loop ends it.
        current_ = start;
        end_at_once(out, steps[n - 1].end);
        ip = at;
        if (!next_round(ip) || ip != first) return false;
    }
}

}  // namespace qor::interpreter::compiled::detail
