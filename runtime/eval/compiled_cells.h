// The cells compiled instructions keep between runs: the value cell of a
// global word or of an object's field a word reads (Ins::Held), and the
// index of an object's field by the layout (word table) the object had
// when the field was found. Each is checked by one compare before it is
// used, and found again when that compare fails; that compare of two
// cells' bits, and a series' length in items. Internal to the compiled
// engine.
#pragma once

#include <cstdint>
#include <cstring>

#include "runtime/core/cell.h"
#include "runtime/eval/compiled_form.h"
#include "runtime/eval/interpreter_internal.h"
#include "runtime/eval/trace.h"
#include "runtime/memory/node.h"
#include "runtime/memory/series.h"

namespace qor::interpreter::compiled {

// Whether two cells are the same bits: their two halves compared in
// general registers, which read them straight from memory (a compare in
// vector registers costs two moves back out of them). Each half is a
// scalar of its own: no array whose address a sanitizer's build would
// keep on the stack, in every routine that inlines this.
[[nodiscard, gnu::always_inline]] inline bool same(const Cell& a, const Cell& b) {
    const auto half = [](const Cell& c, size_t at) {
        uint64_t h;
        std::memcpy(&h, reinterpret_cast<const char*>(&c) + at, sizeof h);
        return h;
    };
    return ((half(a, 0) ^ half(b, 0)) | (half(a, 8) ^ half(b, 8))) == 0;
}
// The length of a series of any unit (a foreach's, a block's or a string's).
[[nodiscard]] inline uint32_t items(NodeId series) { return series::buffer(series)->length(); }

// Finds the cell of the word an instruction reads, and keeps it when the
// word's context is a global one or an object with its values on the
// heap: the cells of a function's context are found elsewhere by the next
// call with no series moved.
Cell* find_held(Ins& i);

// The cell kept for a word, once a series moved or grew since it was
// found: found again from the node of the values it was in, while the
// word's context still has those values (a global context's or an
// object's never go on the stack), at the word's index, with no search. A
// loop that allocates pays this, not the context layer's lookup. nullptr
// when the instruction keeps no cell or its context's values changed.
Cell* held_again(Ins& i);

// The value cell of the word of an instruction that keeps it (see
// Ins::Held): while no series has moved or grown since it was found, the
// cell it found; otherwise found again through the word's context.
[[gnu::always_inline]] inline Cell* held_value(Ins& i) {
    if (i.held.links == node::link_count()) [[likely]] return i.held.slot;
    return find_held(i);
}

// The cell kept for a global word, as it is now; nullptr when there is none.
[[gnu::always_inline]] inline Cell* held_slot(Ins& i) {
    if (i.held.links == node::link_count()) [[likely]] return i.held.slot;
    return held_again(i);
}

// Whether a set through a set-word whose kept cell is an object's field
// (`kind` 1) is the store alone: nothing traces, the object runs no change
// handler and the set leaves the field's changed mark as it is.
[[gnu::always_inline]] inline bool field_stands(const Ins& s) {
    const Cell* const cells = context::header(s.word.w1);
    return context::mark_stands(cells[0], s.word.w3) && !context::runs_handlers(cells[1]) && !trace::state.on;
}

// The cell kept for a set-word's word that a set stores into at once: a
// global word's; an object's field's (`kind` 1, kept by object_slot) while
// field_stands. nullptr otherwise.
[[gnu::always_inline]] inline Cell* held_to_set(Ins& s) {
    Cell* const held = held_slot(s);
    return !held || s.kind == 0 || field_stands(s) ? held : nullptr;
}

// The most arguments of a call over words alone and constants that
// standing_values reads.
inline constexpr uint32_t max_standing = 3;

// The arguments of a call over words alone and constants (its call at
// `x`, up to its invoke, whose code is `Invoke`) into `args`, `n` of them,
// each as its instruction reads it and admitted by its check, with no
// operator held by a word after one: `data(i, a)` reads the data word `i`
// holds into `a` (false when it holds none), `holds_op(i)` tells whether
// the word of the check `i` after an argument holds an operator. Each
// engine passes its own guarded reads. The invoke, or nullptr when any
// argument is otherwise.
template <Code Invoke, class Data, class HoldsOp>
[[gnu::always_inline]] inline Ins* standing_values(Ins* x, Cell* args, uint32_t& n, Data data, HoldsOp holds_op) {
    Ins* i = x + 1;
    while (i->code != Invoke) {
        if (n == max_standing) return nullptr;
        Cell& a = args[n++];
        if (i->code == Code::constant) a = i->value;
        else if (!data(*i, a)) return nullptr;
        if ((++i)->code == Code::chain_end) {
            if (holds_op(*i)) return nullptr;
            i++;
        }
        if (!(i->admits >> to_int(type_of(a)) & 1)) return nullptr;
        i++;
    }
    return i;
}

// The field `sym` of the object context `ctx` found by name, its index
// kept in the instruction with the object's layout; nullptr when there is
// none.
Cell* find_field(Ins& i, NodeId ctx, uint32_t sym);

// The field cell of the object context `ctx` an instruction names: at the
// index it keeps while the object has the layout it was found in, read
// through the context's header at once; found by name otherwise.
[[gnu::always_inline]] inline Cell* field_of(Ins& i, NodeId ctx, uint32_t sym) {
    const Cell& h = *context::header(ctx);
    if (h.w1 != i.layout || context::values_on_stack(h)) [[unlikely]] return find_field(i, ctx, sym);
    return series::buffer(h.w2)->cells() + i.index;
}

}  // namespace qor::interpreter::compiled
