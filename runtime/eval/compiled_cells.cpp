// The cells compiled instructions keep, found again when their checks
// fail (compiled_cells.h).
#include "runtime/eval/compiled_cells.h"

namespace qor::interpreter::compiled {

Cell* held_again(Ins& i) {
    if (!i.held.slot || context::header(i.word.w1)->w2 != i.held.values) [[unlikely]] return nullptr;
    i.held.links = node::link_count();
    i.held.slot = series::buffer(i.held.values)->cells() + i.word.w3;
    return i.held.slot;
}

namespace {

// Whether find_held keeps a word's cell found in a context with these cells: a global context's, or
// an object's whose values are on the heap (one series for the object's life, which moves or grows
// only as any series does). find_held serves the instructions that read a word; a set-word keeps
// its cell by its own rules (Loop::set, Loop::object_slot), as a set of an object's field must
// mind its changed mark and change handler.
bool keeps(const Cell& context) {
    if (context::values_on_stack(context)) return false;
    const context::Kind kind = context::kind_of(context);
    return kind == context::Kind::global || kind == context::Kind::object;
}

}  // namespace

Cell* find_held(Ins& i) {
    if (Cell* slot = held_again(i)) [[likely]] return slot;
    const Cell* h = nullptr;
    Cell* const slot = internal::bound_value(i.word, &h);
    if (slot && keeps(*h)) i.held = Ins::Held{node::link_count(), slot, h->w2};
    return slot;
}

Cell* find_field(Ins& i, NodeId ctx, uint32_t sym) {
    const NodeId layout = context::header(ctx)->w1;
    if (layout != i.layout) {
        const int32_t index = context::find_word(ctx, sym, true);
        if (index < 0) return nullptr;
        i.layout = layout;
        i.index = static_cast<uint32_t>(index);
    }
    return context::value_cell_at(ctx, i.index);
}

}  // namespace qor::interpreter::compiled
