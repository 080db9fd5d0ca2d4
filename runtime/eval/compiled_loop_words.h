// Loops laid out inline in compiled forms (loop, repeat, foreach, remove-each): whether a foreach or
// remove-each walks its series inline and by how many items, each round's step, and the values the
// loop's word or words take, set as the native sets them. Internal to the compiled engine's run
// (compiled_loop.h).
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
#include "runtime/natives/natives_impl.h"

namespace qor::interpreter::compiled {

// The value cell of a word a foreach sets inline, nullptr for any other: a word! bound to a context
// that is not an object's (setting an object's word runs its change handler, which may leave the set
// by an exit that the native's routine answers).
inline Cell* plain_loop_slot(const Cell& word) {
    const Cell* h = nullptr;
    Cell* const slot = type_of(word) == TypeId::word ? internal::bound_value(word, &h) : nullptr;
    return slot && context::kind_of(*h) != context::Kind::object ? slot : nullptr;
}

// The most words of a block a foreach walks inline; a longer block takes the native.
constexpr uint32_t max_inline_loop_words = 8;

// The items a foreach over `spec` takes each round when it walks its series inline, else 0: its
// word, or a block of up to max_inline_loop_words words (then over a block or hash only), each a
// plain_loop_slot, its series an any-block, a hash or a string. The native takes the rest, and
// raises the errors of a spec it refuses.
inline uint32_t inline_step(const Cell& spec, const Cell& series) {
    const TypeId t = type_of(series);
    const bool cells = is_any_block(t) || t == TypeId::hash;
    if (!cells && t != TypeId::string) return 0;
    if (type_of(spec) != TypeId::block) return plain_loop_slot(spec) ? 1 : 0;
    series::Buffer* b = series::buffer(spec.w2);
    const uint32_t n = spec.w1 < b->length() ? b->length() - spec.w1 : 0;
    if (!cells || n == 0 || n > max_inline_loop_words) return 0;
    for (uint32_t k = 0; k < n; k++)
        if (!plain_loop_slot(b->cells()[spec.w1 + k])) return 0;
    return n;
}

// The items a foreach with frame `a` takes a round: its step, which open_loop keeps in the frame's
// third cell (where its block was).
[[gnu::always_inline]] inline uint32_t foreach_step(const Cell* a) { return a[2].w2; }

// Whether the loop with frame `a` goes on past the round that ended; a foreach reads its series'
// length as it is now, and a while or until always goes on.
[[gnu::always_inline]] inline bool goes_on(control::Shape shape, const Cell* a) {
    switch (shape) {
        case control::Shape::foreach_: return a[1].w1 + foreach_step(a) < items(a[1].w2);
        case control::Shape::repeat: return get_int(a[2]) < get_int(a[1]);
        case control::Shape::loop: return get_int(a[0]) > 1;
        default: return true;
    }
}

// The rounds left after the one frame `a` is at; INT64_MAX for a while or until (not known).
[[gnu::always_inline]] inline int64_t rounds_left(control::Shape shape, const Cell* a) {
    switch (shape) {
        case control::Shape::foreach_: return (int64_t{items(a[1].w2)} - a[1].w1 - 1) / foreach_step(a);
        case control::Shape::repeat: return int64_t{get_int(a[1])} - get_int(a[2]);
        case control::Shape::loop: return int64_t{get_int(a[0])} - 1;
        default: return INT64_MAX;
    }
}

// Steps the loop's frame `a` to its next round.
[[gnu::always_inline]] inline void step_round(control::Shape shape, Cell* a) {
    switch (shape) {
        case control::Shape::foreach_: a[1].w1 += foreach_step(a); break;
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
    // cell, or the char of a string (the only other series inline_step admits).
    if (type_of(a[1]) != TypeId::string) [[likely]] return series::buffer(a[1].w2)->cells()[a[1].w1];
    return text_char(a[1]);
}

// The item of a foreach's block of words `k` places past the round's position (frame `a`), none
// past the series' tail, as the native gives it.
inline Cell loop_item(const Cell* a, uint32_t k) {
    series::Buffer* b = series::buffer(a[1].w2);
    return a[1].w1 + k < b->length() ? b->cells()[a[1].w1 + k] : none::value;
}

// The words of a foreach's block (frame `a`) set to the round's items, as the native sets them, when
// each still has a plain_loop_slot; false, nothing done, otherwise. The slots are found first: no
// round is set by halves.
[[gnu::noinline]] inline bool set_plain_loop_words(const Cell* a) {
    const Cell spec = a[0];
    series::Buffer* words = series::buffer(spec.w2);
    const uint32_t n = foreach_step(a);
    if (spec.w1 + n > words->length()) return false;
    Cell* slots[max_inline_loop_words];
    for (uint32_t k = 0; k < n; k++)
        if (!(slots[k] = plain_loop_slot(words->cells()[spec.w1 + k]))) return false;
    for (uint32_t k = 0; k < n; k++) *slots[k] = loop_item(a, k);
    return true;
}

// The next round of a foreach over a block of words (frame `a`, a round left) started as
// set_plain_loop_words sets them; false, the frame as it was, when it cannot (or for a loop of
// another kind). Out of line: the rounds of a loop with one word keep their code as it is.
[[gnu::noinline]] inline bool next_loop_words(Cell* a) {
    if (type_of(a[0]) != TypeId::block) return false;
    a[1].w1 += foreach_step(a);
    if (set_plain_loop_words(a)) return true;
    a[1].w1 -= foreach_step(a);
    return false;
}

// A repeat's or foreach's word set as its native sets it, when no code runs (the word is not an
// object's, whose change handler would run); false, nothing done, otherwise. The instruction keeps
// the word from round to round, and a global word's cell with it.
[[gnu::noinline]] inline bool set_plain_loop_word(Ins& i) {
    const Cell* const a = stack::cell_at(stack::calls.top[-1].saved_base);
    if (type_of(a[0]) == TypeId::block) return set_plain_loop_words(a);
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
    if (type_of(a[0]) == TypeId::block) {
        // Each word of the block in turn; a change handler may move the stack or exit.
        const uint32_t base = stack::calls.top[-1].saved_base;
        for (uint32_t k = 0; k < foreach_step(stack::cell_at(base)); k++) {
            const Cell* const at = stack::cell_at(base);
            if (at[0].w1 + k >= series::buffer(at[0].w2)->length()) break;  // the block was cut short
            Cell word = natives::impl::as_loop_word(series::buffer(at[0].w2)->cells()[at[0].w1 + k]);
            context::set(word, loop_item(at, k));
            if (stack::exiting()) return false;
        }
        return true;
    }
    Cell word = a[0];
    set_type_keep_flags(word, TypeId::word);
    const Cell value = loop_value(i, a);
    context::set(word, value);
    return !stack::exiting();
}

}  // namespace qor::interpreter::compiled
