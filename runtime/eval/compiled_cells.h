// The cells compiled instructions keep between runs: the value cell of a global word or of an
// object's field that a word reads (Ins::Held), and a field's index by the layout (word table) its
// object had when it was found. Each is checked by one compare before use and found again when that
// fails. Also the compare of two cells' bits and a series' length. Internal to the compiled engine.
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

// Whether two cells are the same bits. The halves are compared in general registers, which read them
// straight from memory (vector registers cost two moves back out). Each half is its own scalar: a
// sanitizer's build would keep an array's address on the stack in every routine inlining this.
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

// Finds the cell of the word an instruction reads, and keeps it when the word's context is a global
// one or an object with its values on the heap; not a function's, whose next call has its cells
// elsewhere though no series moved.
Cell* find_held(Ins& i);

// The cell kept for a word, once a series moved or grew since it was found: found again at the
// word's index in the values node it was in, with no search, while the word's context still has
// those values (a global context's or an object's never go on the stack). A loop that allocates pays
// this, not the context layer's lookup. nullptr when no cell is kept or the context's values changed.
Cell* held_again(Ins& i);

// The value cell of the word of an instruction that keeps it (Ins::Held): the kept cell while no
// series has moved or grown since it was found, else found again (find_held).
[[gnu::always_inline]] inline Cell* held_value(Ins& i) {
    if (i.held.links == node::link_count()) [[likely]] return i.held.slot;
    return find_held(i);
}

// The cell an instruction keeps, as it is now, with no search; nullptr when there is none.
[[gnu::always_inline]] inline Cell* held_slot(Ins& i) {
    if (i.held.links == node::link_count()) [[likely]] return i.held.slot;
    return held_again(i);
}

// Whether a set through a set-word whose kept cell is an object's field (`kind` 1) is the store
// alone: nothing traces, the object runs no change handler and the field's changed mark stays.
[[gnu::always_inline]] inline bool field_stands(const Ins& s) {
    const Cell* const cells = context::header(s.word.w1);
    return context::mark_stands(cells[0], s.word.w3) && !context::runs_handlers(cells[1]) && !trace::state.on;
}

// The kept cell a set-word's set stores into at once: a global word's, or an object's field's
// (`kind` 1, kept by object_slot) while field_stands; nullptr otherwise.
[[gnu::always_inline]] inline Cell* held_to_set(Ins& s) {
    Cell* const held = held_slot(s);
    return !held || s.kind == 0 || field_stands(s) ? held : nullptr;
}

// The most arguments standing_values reads.
inline constexpr uint32_t max_standing = 3;

// Reads the arguments of a call over words alone, constants, calls that only read and operators over
// a word (its call at `x`, up to its invoke, of code `Invoke`) into `args`, `n` of them, each admitted
// by its check, with no operator held by a word after one: the invoke, or nullptr when any argument
// is otherwise. Each engine passes its own guarded reads: `data(i, a)` reads the data the word of `i`
// holds into `a` (false for none), `nested(i, a)` values the call or the word with operators after it
// at `i` into `a` (its last instruction, or nullptr), `holds_op(i)` tells whether the word of the
// chain_end `i` after an argument holds an operator. A caller that knows the call has neither among
// its arguments passes `Nested` false, and the test for them is left out of its code.
template <Code Invoke, bool Nested, class Data, class NestedCall, class HoldsOp>
[[gnu::always_inline]] inline Ins* standing_values(Ins* x, Cell* args, uint32_t& n, Data data, NestedCall nested,
                                                   HoldsOp holds_op) {
    Ins* i = x + 1;
    while (i->code != Invoke) {
        if (n == max_standing) return nullptr;
        Cell& a = args[n++];
        if (i->code == Code::constant) a = i->value;
        else if (Nested && (i->code == Code::call || i->index != 0)) [[unlikely]] {
            if (!(i = nested(*i, a))) return nullptr;
        } else if (!data(*i, a)) return nullptr;
        if ((++i)->code == Code::chain_end) {
            if (holds_op(*i)) return nullptr;
            i++;
        }
        if (!(i->admits >> to_int(type_of(a)) & 1)) return nullptr;
        i++;
    }
    return i;
}

// The field `sym` of the object context `ctx`, found by name when the object's layout is not the
// one kept, then kept with its index in the instruction; nullptr when there is none.
Cell* find_field(Ins& i, NodeId ctx, uint32_t sym);

// The field cell of the object context `ctx` an instruction names: at the kept index, through the
// context's header, while the object has the kept layout and its values on the heap; else find_field.
[[gnu::always_inline]] inline Cell* field_of(Ins& i, NodeId ctx, uint32_t sym) {
    const Cell& h = *context::header(ctx);
    if (h.w1 != i.layout || context::values_on_stack(h)) [[unlikely]] return find_field(i, ctx, sym);
    return series::buffer(h.w2)->cells() + i.index;
}

}  // namespace qor::interpreter::compiled
