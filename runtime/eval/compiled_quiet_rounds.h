// Quiet rounds: a loop laid out inline whose body runs no code and allocates nothing runs its
// rounds here, from the cells its statements found when the rounds began. Its statements are
// `word op operand` or `path op operand` over integers; chains of operators over constants, words,
// parens of one statement and calls valued at once, or one such operand (`s: s + (i // 7)`,
// `p: next p`), each setting a word, a field or nothing; calls of actions that their fast paths
// take (`append b 1`); and ifs, unlesses and eithers whose call tests the condition at once, alone or
// setting a word or a field.
// The guards checked when the rounds began (the words' cells, the operators' and ifs' words) so hold
// from round to round, and each round tests only values (calls check their own guards). A round
// that cannot go on (a value not an integer, a sum out of range, a fast path refusing, an if's
// block taken that runs code) returns to the dispatch loop at that statement, in the state the
// dispatch loop would have reached it in. Included by compiled_run.cpp after compiled_loop.h.
#pragma once

#include <algorithm>

#include "runtime/eval/compiled_loop.h"

namespace qor::interpreter::compiled::detail {

// A statement of a quiet body as its rounds run it: for `word op operand`, the cells of its word or
// field and operand (a constant's own) and its operator's fast code in `fast`; the cell it sets
// (nullptr for none); its first instruction and the code position past it.
struct QuietStep {
    const Cell* left;
    const Cell* right;
    Cell* target;
    // Else the instruction whose value gives the statement's, as `fast` says: an action's call
    // (step_action, action_value; step_nested when an argument is a call or has operators), an if's,
    // unless's or either's (step_branch, branch_value), or a chain's first instruction (step_chain,
    // chain_value over `links`).
    Ins* call;
    const ChainLink* links;
    uint8_t fast;
    uint8_t count;  // a chain's links
    uint32_t at;
    uint32_t end;
};

// An operand of a quiet chain and the operator before it (`fast`, no_fast for the first): the cell
// of a constant or a word, or a paren or call (over words alone and constants) valued at once each
// round (`valued`); or, in place of both, an op made of a function, its infix_call in `valued`.
struct ChainLink {
    const Cell* operand;
    Ins* valued;
    uint8_t fast;
};

// The most operands of all the quiet chains of a body together.
inline constexpr uint32_t max_chain_links = 16;

// A quiet step's `fast` when its statement is a call or a chain of operators.
inline constexpr uint8_t step_action = 0, step_branch = 1, step_chain = 2, step_nested = 3;

// The fewest rounds left for a loop to run them quietly (finding the steps costs more than fewer
// rounds save). A loop with fewer left counts as a missed try; a try that ran as many whole rounds
// before it stopped does not.
inline constexpr int64_t min_quiet_rounds = 4;

// The most statements a quiet body has.
inline constexpr uint32_t max_quiet = 8;

// What the leave of a loop's body keeps in `kind`: whether its statements are all quiet, as
// quiet_steps found them; body_busy also once its tries missed too often (missed_rounds).
inline constexpr uint8_t body_unknown = 0, body_quiet = 1, body_busy = 2;

// The misses (tries stopped at a statement that could not run at once: chars compared, floats
// summed, an if's block that runs code) after which a body counts as busy and stops finding its
// steps for nothing. The leave counts them in `count`; any other end of a try takes one off, so a
// body serving loops of both kinds (a recursion's levels) turns busy only when misses dominate.
inline constexpr uint32_t max_quiet_misses = 4;

// Counts a missed try of the quiet body whose leave is `leave`.
[[gnu::cold, gnu::noinline]] inline void missed_rounds(Ins& leave) {
    if (++leave.count >= max_quiet_misses) leave.kind = body_busy;
}

// The cell of the field a field or set_field instruction names in the object its word holds now;
// nullptr when there is none or, `to_set`, when the set would run code or owe a changed mark not
// made yet (the first round, run on the dispatch loop, made it).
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

// The statement at `x` as the quiet step `q`, its guards checked now: `word op operand` or
// `path op operand` then a set or nothing, an action's call (whose guards action_value checks each
// round), a chain (quiet_chain) or a branch (quiet_branch). Its instruction count, or 0 when it is
// of another shape (`busy` then set) or fails a guard now.
inline uint32_t Loop::quiet_step(Ins* x, QuietStep& q, bool& busy, ChainLink* links, uint32_t& used) {
    q.at = static_cast<uint32_t>(x - f_.code.data());
    q.call = nullptr;
    q.target = nullptr;
    if (x->code == Code::call && x->test != 0) return quiet_branch(x, q, busy);
    if (x->code == Code::call && x->kind == 0 && x->index != 0 && x->test == 0 &&
        f_.code[x->index + 1].code == Code::end_expr &&
        !fast::allocates(static_cast<fast::ActionPath>(f_.code[x->index].index))) {
        // An action over words alone, constants and calls that only read, alone in its statement.
        q.call = x;
        q.fast = x->fast ? step_nested : step_action;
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

// The statement at `x` as a chain step: operators and ops made of functions over operands
// chain_link takes (`i * 3 + 1`, `n + length? b`), then a set or nothing, or one such operand set
// into a word or a field (`p: next p`). Its links go to `links` from `used` on; the words' cells
// and the operators' words are checked now. Answers as quiet_step.
inline uint32_t Loop::quiet_chain(Ins* x, QuietStep& q, bool& busy, ChainLink* links, uint32_t& used) {
    q.links = links + used;
    q.count = 0;
    Ins* last = chain_link(*x, no_fast, links, used);
    while (last && ((last->code == Code::operator_ && last->fast != no_fast) ||
                    (last->code == Code::infix_call && last->kind == 1 && last->index != 0))) {
        const Cell* op = held_value(*last);
        if (!op || !same(*op, last->value)) return 0;
        if (last->code == Code::infix_call) {
            // An op made of a function over a constant or a word alone, read by its call.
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

// The chain operand at `x`, after an operator of fast code `fast`, added as the next of `links`: a
// constant, a word (its cell now, nullptr when it has none), a paren whose one statement
// block_value_now values, or a call over words and constants, no refinement named, of an action
// that only reads or of a function. The instruction after it; nullptr when it is of another kind
// or the links are spent.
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
                 fast::only_reads(static_cast<fast::ActionPath>(f_.code[x.index].index)) && !x.fast) ||
                (x.kind == 1 && f_.code[x.index].code == Code::invoke))) {
        link.valued = &x;
        after = &f_.code[x.index + 1];
    } else {
        return nullptr;
    }
    used++;
    return after;
}

// The value of an action step an argument of which is a call or has operators (step_nested), as
// action_value gives it. Out of line, so that the rounds of a body without one keep their registers.
[[gnu::noinline]] inline bool Loop::nested_step_value(Ins& call, Cell& out) {
    return action_value(FormWords{own(), &f_}, &call, out);
}

// The value of a chain step over its links: its first operand, which must be data, then each
// operator's on integers (a word's cell holds its value while the rounds run). False, nothing done
// and `out` as it was, when an operand has no such value at once or a result leaves the range.
[[gnu::noinline]] inline bool Loop::chain_value(const QuietStep& q, Cell& out) {
    Cell acc;
    for (uint32_t k = 0; k < q.count; k++) {
        const ChainLink& link = q.links[k];
        Cell valued;
        const Cell* right = link.operand;
        if (link.valued) {
            Ins* const v = link.valued;
            if (v->code == Code::infix_call) {
                // An op made of a function, over the value so far.
                const Cell* op = held_value(*v);
                if (!op || !same(*op, v->value) || trace::state.on || !infix_value(*v, acc, own(), valued))
                    return false;
                acc = valued;
                continue;
            }
            const bool now = v->code != Code::call ? !trace::state.on && block_value_now(v, valued)
                             : v->kind == 0        ? action_value<OwnWords, false>(own(), v, valued)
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
    // Only data is set or kept (a function's op, last, may answer other values).
    if (!is_data(type_of(acc))) return false;
    out = acc;
    return true;
}

// The statement at `x`, an if's, unless's or either's call that tests its condition at once, alone
// in its statement or its value set into a word or a field (`x: either c [1] [2]`), as a quiet
// step. Its guards are checked once for all rounds, as nothing the rounds run can change them: its
// word holds the native, and no word after its block or its statement holds an operator. Answers
// as quiet_step.
inline uint32_t Loop::quiet_branch(Ins* x, QuietStep& q, bool& busy) {
    Ins* const ins = f_.code.data();
    const Ins& head = ins[x->index];
    const auto shape = static_cast<control::Shape>(head.fast);
    const Condition c = x->condition;
    const bool reads = c == Condition::action && fast::only_reads(static_cast<fast::ActionPath>(ins[x[1].index].index));
    uint32_t end = head.skip;
    if (ins[end].code == Code::chain_end) end++;
    const Code set = ins[end].code;
    const uint32_t last = set == Code::set_word || set == Code::set_field ? end + 1 : end;
    if ((shape != control::Shape::if_ && shape != control::Shape::unless && shape != control::Shape::either) ||
        x->refs != Ins::no_refs ||
        (c != Condition::comparison && c != Condition::word && c != Condition::type_test && c != Condition::chain &&
         !reads) ||
        ins[last].code != Code::end_expr) {
        busy = true;
        return 0;
    }
    const Cell* fn = held_value(*x);
    if (!fn || !same(*fn, x->value) || (x->test == 2 && operator_now(ins[x->index - 2])) ||
        (end != head.skip && operator_now(ins[head.skip])))
        return 0;
    if (last != end) {
        q.target = set == Code::set_word ? set_slot(ins[end]) : quiet_field(ins[end], true);
        if (!q.target) return 0;
    }
    q.call = x;
    q.fast = step_branch;
    q.end = ins[last].pos;
    return last + 1 - q.at;
}

// The value of the statement of the if, unless or either `call`, by the values its words hold now:
// none when no block runs, else the value of the block taken, whose one statement must run no code
// and call no function (block_value_now). False, nothing done and `out` as it was, otherwise.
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

// The body's statements from `ip` to its leave at `at` as quiet steps in `steps`, their chains'
// operands in `links`: their count, or 0 when one is of another shape (the leave then marks the
// body busy) or fails its guard now.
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

// Starts the next round of the loop whose loop_next is `next` (`head` its round's first
// instruction, `a` its frame) in place, when all it takes is the frame stepped and the loop's word
// `word` set (a repeat or foreach) or a while's condition tested, as next_round does. The result
// slot and current-code cell stay as the last round left them. False, nothing changed, when the
// loop ends or anything else is due (a halt asked for): next_round then takes it.
inline bool Loop::quiet_next(const Ins& next, Ins& head, Cell* a, Cell* word) {
    const auto shape = static_cast<control::Shape>(next.fast);
    if (interrupt::requested() || !goes_on(shape, a)) [[unlikely]] return false;
    switch (shape) {
        case control::Shape::loop: break;
        case control::Shape::repeat:
        case control::Shape::foreach_:
            if (!word) return next_loop_words(a);
            step_round(shape, a);
            *word = loop_value(head, a);
            return true;
        case control::Shape::while_: return while_holds(head);
        default: return false;
    }
    step_round(shape, a);
    return true;
}

// Finds the steps of a quiet body (its leave at `at`, `ip` its first statement, its round just
// started in place), runs its rounds by quiet_loop while they can, and counts the try. Leaves `ip`
// where the dispatch loop goes on: a statement that could not run at once, or where the loop's
// next round or end took it. The counting stays out of quiet_loop, where it would cost every
// round; out of line so the dispatch loop does not carry it.
[[gnu::noinline]] inline void Loop::quiet_rounds(uint32_t& ip, uint32_t at) {
    Ins& leave = f_.code[at];
    // A loop with few rounds left counts as a miss: a body whose loops are mostly short stops trying.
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
        // A try that stopped after many whole rounds is no miss: it paid for finding its steps, and
        // what stopped it is rare (`if x > limit [return x]`, an `append b i` that grows its
        // block). A while's rounds are not known, so its stopped tries are all misses.
        if (missed) missed = left - rounds_left(shape, loop_frame()) < min_quiet_rounds;
    }
    if (missed) missed_rounds(leave);
    else if (leave.count > 0) leave.count--;
}

// The rounds over the body's `n` steps; true when they stopped at a statement that could not run at
// once. `OutOfLine`: some step is a branch or a chain, valued by a call out of line; a body with
// none runs a loop free of such calls, which keeps its registers.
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
        if (!OutOfLine || q.fast == step_action) return action_value<OwnWords, false>(own(), q.call, out);
        if (q.fast >= step_chain) [[unlikely]]
            return q.fast == step_chain ? chain_value(q, out) : nested_step_value(*q.call, out);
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
