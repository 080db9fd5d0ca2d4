// Loops laid out inline in compiled forms (loop, repeat, foreach): whether a foreach walks its series
// inline, each round's step, and the value the loop's word takes, set as the native sets it.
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

// Whether a foreach walks its series inline: its word a word! of no object, its series an any-block,
// a hash or a string. The native takes the rest, an object's word included: its change handler may
// leave the set by an exit that the native's routine answers.
inline bool walks_inline(const Cell& spec, const Cell& series) {
    const TypeId t = type_of(series);
    if (type_of(spec) != TypeId::word || !(is_any_block(t) || t == TypeId::hash || t == TypeId::string)) return false;
    const Cell* h = nullptr;
    return internal::bound_value(spec, &h) && context::kind_of(*h) != context::Kind::object;
}

// Whether the loop with frame `a` goes on past the round that ended; a foreach reads its series'
// length as it is now, and a while or until always goes on.
[[gnu::always_inline]] inline bool goes_on(control::Shape shape, const Cell* a) {
    switch (shape) {
        case control::Shape::foreach_: return a[1].w1 + 1 < items(a[1].w2);
        case control::Shape::repeat: return get_int(a[2]) < get_int(a[1]);
        case control::Shape::loop: return get_int(a[0]) > 1;
        default: return true;
    }
}

// The rounds left after the one frame `a` is at; INT64_MAX for a while or until (not known).
[[gnu::always_inline]] inline int64_t rounds_left(control::Shape shape, const Cell* a) {
    switch (shape) {
        case control::Shape::foreach_: return int64_t{items(a[1].w2)} - a[1].w1 - 1;
        case control::Shape::repeat: return int64_t{get_int(a[1])} - get_int(a[2]);
        case control::Shape::loop: return int64_t{get_int(a[0])} - 1;
        default: return INT64_MAX;
    }
}

// Steps the loop's frame `a` to its next round.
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

// After a loop's body (its loop_next `i`): steps the frame to the next round; false, the frame
// unchanged, when none is left.
inline bool next_iteration(const Ins& i) {
    const auto shape = static_cast<control::Shape>(i.fast);
    Cell* const a = loop_frame();
    if (!goes_on(shape, a)) return false;
    step_round(shape, a);
    return true;
}

// The char of a text at its position, as pick gives it (out of line, so loops over blocks stay small).
[[gnu::noinline]] inline Cell text_char(const Cell& text) {
    Cell item;
    write_cell(item, to_int(TypeId::char_), 0, str::char_at(text, 0), 0);
    return item;
}

// The value a repeat's or a foreach's word takes before the body: the
// iteration's number, or the series' item at the loop's position.
inline Cell loop_value(const Ins& i, const Cell* a) {
    if (static_cast<control::Shape>(i.fast) != control::Shape::foreach_) return a[2];
    // The loop steps only while its index is below the tail, so the item is read at once: a block's
    // cell, or the char of a string (the only other series walks_inline admits).
    if (type_of(a[1]) != TypeId::string) [[likely]] return series::buffer(a[1].w2)->cells()[a[1].w1];
    return text_char(a[1]);
}

// A repeat's or foreach's word set as its native sets it, when no code runs (the word is not an
// object's, whose change handler would run); false, nothing done, otherwise. The instruction keeps
// the word from round to round, and a global word's cell with it.
[[gnu::noinline]] inline bool set_plain_loop_word(Ins& i) {
    const Cell* const a = stack::cell_at(stack::calls.top[-1].saved_base);
    // The value first, as the native takes it, then the word's slot.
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
