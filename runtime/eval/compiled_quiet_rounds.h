// Quiet rounds of loops laid out inline: a loop's body made only of
// statements `word: word op operand` and `word op operand` over integers
// (assign_op and statement_op) runs its rounds here, straight from the
// cells its statements found when the rounds began. Such a body runs no
// code and allocates nothing, so the guards its statements checked (the
// words' cells, the operators' words) hold from one round to the next;
// only the values are tested, each round. A round whose values are not
// integers, or whose sum leaves the integer range, goes back to the
// dispatch loop at that statement, in the state the dispatch loop would
// have reached it in. Included by compiled_run.cpp after compiled_loop.h.
#pragma once

#include "runtime/eval/compiled_loop.h"

namespace qor::interpreter::compiled::detail {

// A statement of a quiet body as its rounds run it: the cells of its word
// and operand (a constant's own), its operator's fast code, the cell it
// sets (none for a statement_op), its first instruction and the code
// position past it.
struct QuietStep {
    const Cell* left;
    const Cell* right;
    Cell* target;
    uint8_t fast;
    uint32_t at;
    uint32_t end;
};

// The most statements a quiet body has.
inline constexpr uint32_t max_quiet = 8;

// What a loop's leave keeps in its `kind` of the body before it: whether
// its statements are all of those shapes (found at its first quiet round).
inline constexpr uint8_t body_unknown = 0, body_quiet = 1, body_busy = 2;

// The body's statements from `ip` to its leave at `at` found as quiet
// steps, their guards checked now, into `steps`; their count, or 0 when
// one is of another shape (the leave then remembers the body busy) or
// fails its guard now.
inline uint32_t Loop::quiet_steps(uint32_t ip, uint32_t at, QuietStep* steps) {
    Ins* const ins = f_.code.data();
    uint32_t n = 0;
    uint32_t k = ip;
    for (; ins[k].code != Code::leave; n++) {
        Ins* const x = ins + k;
        const bool assign = x->code == Code::assign_op;
        if ((!assign && x->code != Code::statement_op) || n == max_quiet) {
            ins[at].kind = body_busy;
            return 0;
        }
        const Cell* left = value_of(x[0]);
        const Cell* right = x[0].index == 1 ? &x[2].value : value_of(x[2]);
        const Cell* op = held_value(x[1]);
        Cell* const target = assign ? set_slot(x[4]) : nullptr;
        if (!left || !right || !op || !same(*op, x[1].value) || (assign && !target)) return 0;
        const uint32_t width = assign ? 6 : 5;
        steps[n] = QuietStep{left, right, target, x[1].fast, k, x[width - 1].pos};
        k += width;
    }
    if (k != at) return 0;
    ins[at].kind = body_quiet;
    return n;
}

// The rounds of a quiet body (its leave at `at`) whose round has just
// started in place (`ip` its first statement), run here while each
// round's values are integers and the loop goes on in place. Leaves `ip`
// at the instruction the dispatch loop goes on at: a statement that could
// not run at once, or where the loop's next round or end took it.
inline void Loop::quiet_rounds(uint32_t& ip, uint32_t at) {
    QuietStep steps[max_quiet];
    const uint32_t first = ip;
    const uint32_t n = quiet_steps(first, at, steps);
    if (n == 0) return;
    // Nothing here allocates; a series moved by anything else ends the rounds.
    const uint64_t links = node::link_count();
    for (;;) {
        Cell out;
        for (uint32_t s = 0; s < n; s++) {
            const QuietStep& q = steps[s];
            if (type_of(*q.left) != TypeId::integer || type_of(*q.right) != TypeId::integer ||
                !fast::int_op(q.fast, get_int(*q.left), get_int(*q.right), out)) [[unlikely]] {
                // This statement runs as laid out, after the ones before it.
                if (s > 0) end_at_once(*result_, steps[s - 1].end);
                ip = q.at;
                return;
            }
            if (q.target) *q.target = out;
            *result_ = out;
        }
        end_at_once(out, steps[n - 1].end);
        ip = at;
        if (!next_round(ip) || ip != first || node::link_count() != links) return;
    }
}

}  // namespace qor::interpreter::compiled::detail
