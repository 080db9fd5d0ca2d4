// The words and items of loops laid out inline in compiled forms (repeat,
// foreach, loop): whether a foreach walks its series inline, each round's
// step and the value its word takes, set as the loop's native sets it.
// Internal to the compiled engine's run (compiled_loop.h).
#pragma once

#include <cstdint>

#include "runtime/core/cell.h"
#include "runtime/datatypes/string_core.h"
#include "runtime/eval/compiled_cells.h"
#include "runtime/eval/compiled_form.h"
#include "runtime/eval/control_table.h"
#include "runtime/eval/interpreter_internal.h"
#include "runtime/memory/call_stack.h"
#include "runtime/memory/node.h"
#include "runtime/memory/series.h"

namespace qor::interpreter::compiled {

// A foreach whose word is a word! of no object and whose series is a
// block or a string; its native takes every other (a block of words, a
// map, an image, a binary), and an object's word, whose change handler
// may leave the set by an exit that its routine answers.
inline bool walks_inline(const Cell& spec, const Cell& series) {
    const TypeId t = type_of(series);
    if (type_of(spec) != TypeId::word || !(is_any_block(t) || t == TypeId::hash || t == TypeId::string)) return false;
    const Cell* h = nullptr;
    return internal::bound_value(spec, &h) && context::kind_of(*h) != context::Kind::object;
}

// Whether a loop goes on past the round that ended, by its native's frame
// `a`: a count loop while its count is above one, a repeat while its
// number is below its count, a foreach while an item is left past its
// position in the series as it is now; a while or until always.
[[gnu::always_inline]] inline bool goes_on(control::Shape shape, const Cell* a) {
    switch (shape) {
        case control::Shape::foreach_: return a[1].w1 + 1 < items(a[1].w2);
        case control::Shape::repeat: return get_int(a[2]) < get_int(a[1]);
        case control::Shape::loop: return get_int(a[0]) > 1;
        default: return true;
    }
}

// The rounds a count loop, a repeat or a foreach has after the one its
// frame `a` is at (a while's are not known: as many as may be).
[[gnu::always_inline]] inline int64_t rounds_left(control::Shape shape, const Cell* a) {
    switch (shape) {
        case control::Shape::foreach_: return int64_t{items(a[1].w2)} - a[1].w1 - 1;
        case control::Shape::repeat: return int64_t{get_int(a[1])} - get_int(a[2]);
        case control::Shape::loop: return int64_t{get_int(a[0])} - 1;
        default: return INT64_MAX;
    }
}

// The loop's frame at its next round: a count loop's count down by one, a
// repeat's number up by one, a foreach past its item.
[[gnu::always_inline]] inline void step_round(control::Shape shape, Cell* a) {
    switch (shape) {
        case control::Shape::foreach_: a[1].w1++; break;
        case control::Shape::repeat: a[2].w2++; break;
        case control::Shape::loop: a[0].w2--; break;
        default: break;
    }
}

// The frame of the innermost loop laid out inline that is running.
[[gnu::always_inline]] inline Cell* loop_frame() { return stack::cell_at(stack::calls.top[-1].saved_base); }

// After a loop's body (its loop_next `i`): the loop's frame at its next
// round; false, the frame left, when none is left.
inline bool next_iteration(const Ins& i) {
    const auto shape = static_cast<control::Shape>(i.fast);
    Cell* const a = loop_frame();
    if (!goes_on(shape, a)) return false;
    step_round(shape, a);
    return true;
}

// The char of a text at its position, as pick gives it (out of line:
// the loops that read a block's items stay small).
[[gnu::noinline]] inline Cell text_char(const Cell& text) {
    Cell item;
    write_cell(item, to_int(TypeId::char_), 0, str::char_at(text, 0), 0);
    return item;
}

// The value a repeat's or a foreach's word takes before the body: the
// iteration's number, or the series' item at the loop's position.
inline Cell loop_value(const Ins& i, const Cell* a) {
    if (static_cast<control::Shape>(i.fast) != control::Shape::foreach_) return a[2];
    // The item at once (the loop stepped only while its index is below the
    // tail): a block's cell, or the char of the text (the one other series
    // walks_inline lets a foreach laid out inline walk).
    if (type_of(a[1]) != TypeId::string) [[likely]] return series::buffer(a[1].w2)->cells()[a[1].w1];
    return text_char(a[1]);
}

// A repeat's or foreach's word takes its value as its native sets it,
// when that runs no code: the word is not an object's (whose change
// handler would run). False, nothing done, otherwise.
// The word is kept in the instruction from round to round, and a global
// word's cell with it, as the instructions that read a word keep theirs.
[[gnu::noinline]] inline bool set_plain_loop_word(Ins& i) {
    const Cell* const a = stack::cell_at(stack::calls.top[-1].saved_base);
    // The value first, as the native takes it; the word's slot is found
    // after it.
    const Cell value = loop_value(i, a);
    if (same(i.word, a[0])) [[likely]] {
        if (Cell* const kept = held_slot(i)) [[likely]] {
            *kept = value;
            return true;
        }
    }
    const Cell* h = nullptr;
    Cell* const slot = internal::bound_value(a[0], &h);
    if (!slot || context::kind_of(*h) == context::Kind::object) return false;
    if (context::kind_of(*h) == context::Kind::global && !context::values_on_stack(*h)) {
        i.word = a[0];
        i.held = Ins::Held{node::link_count(), slot, h->w2};
    } else if (context::kind_of(*h) == context::Kind::function) {
        i.word = a[0];
        i.held = Ins::Held{Ins::no_links, nullptr, 0};
    }
    *slot = value;
    return true;
}

// A repeat's or foreach's word takes its value, as its native sets it.
[[gnu::noinline]] inline bool repeat_set(const Ins& i) {
    const Cell* const a = stack::cell_at(stack::calls.top[-1].saved_base);
    Cell word = a[0];
    set_type_keep_flags(word, TypeId::word);
    const Cell value = loop_value(i, a);
    context::set(word, value);
    return !stack::exiting();
}

}  // namespace qor::interpreter::compiled
