// Loops laid out inline that walk their series by a rule of their own: remove-each, whose sweep
// (remove_sweep.h) drops or keeps each round's items by the body's value, and forall, whose word
// moves along the series it holds. A walk_next after the body takes each round's end, apart from
// the rounds of the other loops (next_round), whose code it leaves as it is. Included by
// compiled_run.cpp after compiled_loop.h.
#pragma once

#include <new>

#include "runtime/eval/compiled_loop.h"
#include "runtime/eval/series_reach.h"

namespace qor::interpreter::compiled::detail {

// Opens a remove-each's frame as open_loop does a foreach's, with its sweep (remove_sweep.h), or
// runs the native's call (tracing, a hash!, a series or words foreach would not walk inline). A
// series with no item left at its index goes to the control_end with the series as the value.
[[gnu::noinline]] inline bool Loop::open_sweep(const Ins& i, uint32_t& ip) {
    Cell* const a = stack::data.base;
    const uint32_t step = trace::state.on || type_of(a[1]) == TypeId::hash || open_sweep_count == max_open_sweeps
                              ? 0
                              : inline_step(a[0], a[1]);
    if (step == 0) return run_call(i, ip);
    const bool blind =
        natives::impl::sweepable(type_of(a[1])) && interpreter::reach::body_blind(a[2], a[0], a[1].w2);
    OpenSweep& open = open_sweeps[open_sweep_count++];
    open.run = this;
    new (open.cells) Sweep(a[1], blind);
    a[2] = Cell{to_int(TypeId::integer), 0, step, 0};
    if (!sweep_round(a)) return no_rounds(i, ip, end_sweep());
    return start_rounds(i, ip);
}

// Starts a remove-each's round (frame `a`): its sweep checks the items the round takes, and the
// loop's position is where they lie now. False when none is left.
inline bool Loop::sweep_round(Cell* a) {
    sweep().check_items(foreach_step(a));
    a[1].w1 = sweep().next();
    return a[1].w1 < items(a[1].w2);
}

// Opens a forall's frame as its native does, the series its word holds kept in the frame's second
// cell (where its block was), or runs the native's call (tracing, a word of an object's, a value
// that is no series or an image). A series at its tail goes to the control_end with unset.
[[gnu::noinline]] inline bool Loop::open_forall(const Ins& i, uint32_t& ip) {
    Cell* const a = stack::data.base;
    Cell word = a[0];
    set_type_keep_flags(word, TypeId::word);
    const Cell* const slot = trace::state.on ? nullptr : plain_loop_slot(word);
    if (!slot || !is_series(type_of(*slot)) || type_of(*slot) == TypeId::image) return run_call(i, ip);
    a[1] = *slot;
    if (a[1].w1 >= items(a[1].w2)) return no_rounds(i, ip, unset::value);
    return start_rounds(i, ip);
}

// After a round of a loop that walks its series by a rule of its own (its walk_next `i` at `ip`):
// on to its next round, or to its close.
[[gnu::noinline]] inline void Loop::walk_next(const Ins& i, uint32_t& ip) {
    if (static_cast<control::Shape>(i.fast) == control::Shape::forall_) return forall_next(i, ip);
    sweep_next(i, ip);
}

// A forall's round ended: its word moves to the next position of the series it holds, which must
// still be the series the loop started with; past its tail the word is set back to the start and the
// loop closes.
inline void Loop::forall_next(const Ins& i, uint32_t& ip) {
    Cell* const a = loop_frame();
    Cell word = a[0];
    set_type_keep_flags(word, TypeId::word);
    Cell* slot = plain_loop_slot(word);
    if (!slot) slot = context::value_cell(word);
    const Cell start = a[1];
    if (slot->w2 != start.w2 || !is_series(type_of(*slot))) error::fire(error::Id::bad_loop_series, {*slot});
    if (++slot->w1 < items(start.w2)) {
        ip = i.aux;
        return;
    }
    *slot = start;
    ip++;
}

// A remove-each's round ended (the body's value in the frame's first cell): the round's items
// dropped when the value is true, else kept, then on to the next round's repeat_set, or to the
// loop's close when none is left. While the body is a block of one statement valued at once
// (block_value_now) and the words are set at once, the rounds run here with no segment entered.
inline void Loop::sweep_next(const Ins& i, uint32_t& ip) {
    Ins* const ins = f_.code.data();
    Ins& set = ins[i.aux];
    Ins& body = ins[i.aux + 1];
    const uint32_t close = ip + 1;
    for (;;) {
        Cell* const a = loop_frame();
        sweep().step(foreach_step(a), interpreter::truthy(*stack::data.base));
        if (!sweep_round(a)) {
            ip = close;
            return;
        }
        ip = i.aux;
        if (body.fast == 0 || trace::state.on || f_.stale || f_.relearn || interrupt::requested()) return;
        if (!set_loop_word_now(set) && !set_plain_loop_word(set)) return;
        ip = i.aux + 1;
        Cell value;
        if (!block_value_now(&body, value)) return;
        *stack::data.base = value;
    }
}

}  // namespace qor::interpreter::compiled::detail
