// The dispatch loop's paths: an object's field read and set through its cache, a series' or map's
// item read and set by a whole number, a get-word, a key word or a paren's value, and the walker's
// path step for the rest. Members of Loop (compiled_loop.h), included by compiled_run.cpp after it.
#pragma once

#include "runtime/eval/compiled_loop.h"

namespace qor::interpreter::compiled::detail {

// Whether the path of a field, item or paren instruction still holds the word and element it was
// compiled from. The table watches the path, so a write to it marks the form stale: until then the
// path holds; after, its cells are compared (path_cells_hold).
[[gnu::always_inline]] inline bool Loop::path_holds(const Ins& i) const {
    if (!f_.stale) [[likely]] return true;
    return path_cells_hold(i);
}

[[gnu::noinline]] inline bool Loop::path_cells_hold(const Ins& i) {
    series::Buffer* b = series::buffer(i.value.w2);
    if (length(i.value.w2) != i.value.w1 + 2) [[unlikely]] return false;
    const Cell* c = b->cells() + i.value.w1;
    if (!same(c[0], i.word)) return false;
    // A paren's path: its paren is the block of the paren_enter after the path_open.
    if (i.code == Code::path_open) {
        const Cell& paren = (&i)[1].value;
        return type_of(c[1]) == TypeId::paren && c[1].w1 == paren.w1 && c[1].w2 == paren.w2;
    }
    // An item's path: its get-word (read anew each time), whole number or key word; a field's: its word.
    const bool item = i.code == Code::path_read || i.code == Code::path_set;
    if (item && i.index == 2) return type_of(c[1]) == TypeId::get_word;
    return type_of(c[1]) == (item && i.index == 1 ? TypeId::integer : TypeId::word) && c[1].w2 == i.aux;
}

// The value the word of an item's path (item_path) holds and the element the path names: its number
// or key word as written, or its get-word's value. False when the path no longer holds or a word has
// no value.
[[gnu::always_inline]] inline bool Loop::item_of(Ins& i, const Cell*& holder, Cell& element) const {
    if (!path_holds(i)) [[unlikely]] return false;
    holder = value_of(i);
    if (!holder) [[unlikely]] return false;
    if (i.index == 1) {
        element = Cell{to_int(TypeId::integer), 0, i.aux, 0};
        return true;
    }
    const Cell& written = series::buffer(i.value.w2)->cells()[i.value.w1 + 1];
    const Cell* v = i.index == 3 ? &written : own_cell(written);
    if (!v) v = bound_value(written);
    if (!v) [[unlikely]] return false;
    element = *v;
    return true;
}

// The value cell of the live pair under a map's key word (an item path's `index` 3): at the position
// the instruction keeps (`count`), else by the map's look-up, which updates it (a key stored in
// another case than the path's is looked up each time). nullptr when the map has no such pair.
[[gnu::always_inline]] inline Cell* keyed_value(Ins& i, const Cell& map, const Cell& key) {
    if (Cell* const v = map::word_value_at(map, i.count, i.aux)) [[likely]] return v;
    return map::live_value(map, key, i.count);
}

// The item an item's path reads now, with no code run (a char or byte is made in `made`); nullptr
// when the path no longer has that shape.
[[gnu::always_inline]] inline const Cell* Loop::item_read(Ins& i, Cell& made) const {
    const Cell* holder;
    Cell element;
    if (!item_of(i, holder, element)) return nullptr;
    // A map's value under its key word: none when the map has no such pair.
    if (i.index == 3 && type_of(*holder) == TypeId::map) {
        const Cell* const v = keyed_value(i, *holder, element);
        return v ? v : &none::value;
    }
    return path_routes::item_at(*holder, element, made);
}

// Pushes the item read; false, nothing done, when item_read fails or the walker would call the item.
[[gnu::always_inline]] inline bool Loop::item_now(Ins& i) {
    Cell made;
    const Cell* item = item_read(i, made);
    if (!item || is_callable(type_of(*item))) [[unlikely]] return false;
    stack::push(*item);
    return true;
}

// A set-path of an item: the value on top stored by the direct route (store_at), staying on top as
// the expression's value. False, nothing done, for an unset value or a set the route leaves to the walk.
[[gnu::always_inline]] inline bool Loop::set_item_now(Ins& i) {
    const Cell value = stack::data.top[-1];
    const Cell* holder;
    Cell element;
    if (type_of(value) == TypeId::unset || !item_of(i, holder, element)) [[unlikely]] return false;
    // A map's live pair takes the value in place, as the map's set does; a new or removed pair's key
    // is filed by that set.
    Cell* const pair_value =
        i.index == 3 && type_of(*holder) == TypeId::map ? keyed_value(i, *holder, element) : nullptr;
    if (pair_value) {
        *pair_value = value;
    } else if (!path_routes::store_at(*holder, element, value, i.value, true)) [[unlikely]] {
        return false;
    }
    after_code(i.end);  // the block written may be code this form runs
    return true;
}

// A path `word/(paren)` starts (path_open `i`): pushes the series or map its word holds, for the
// path_close after the paren. Otherwise (anything else held, the path's cells changed, tracing, a
// set's value unset) the walker takes the whole path and the loop goes on past the path_close.
[[gnu::always_inline]] inline bool Loop::open_path(Ins& i, uint32_t& ip) {
    const Cell* holder = path_holds(i) ? value_of(i) : nullptr;
    if (holder && path_routes::indexed(type_of(*holder)) && !trace::state.on &&
        (i.index == 0 || type_of(stack::data.top[-1]) != TypeId::unset)) [[likely]] {
        stack::push(*holder);
        ip++;
        return true;
    }
    if (i.index == 0) return fallback(ip);
    if (!set_path(i)) return false;
    ip = i.skip;
    return true;
}

// A path `word/(paren)` ends (path_close `i`), the container and the paren's value on top: they give
// way to the item they name, or for a set the value below them is stored there and stays on top.
// What the direct route does not take (another element, an item to call) goes by the walker's path
// walk from that container and element; out of step, from where the walker is.
[[gnu::noinline]] inline bool Loop::close_path(const Ins& i) {
    Cell* const at = stack::data.top - 2;
    const Cell container = at[0];
    const Cell element = at[1];
    stack::data.top = at;
    const uint32_t from = off_ ? q_ : i.end;
    uint32_t q = from;
    if (i.index == 0) {
        Cell made;
        const Cell* item = path_routes::item_at(container, element, made);
        if (item && !is_callable(type_of(*item))) [[likely]] {
            stack::push(*item);
            return true;
        }
        q = interpreter::eval_path_from(i.value, code_, from, PathMode::call, nullptr, container, &element);
    } else {
        const Cell value = at[-1];
        if (path_routes::store_at(container, element, value, i.value, true)) [[likely]] {
            if (!off_) after_code(i.end);  // the block written may be code this form runs
            return true;
        }
        interpreter::eval_path_from(i.value, code_, from, PathMode::set, &value, container, &element);
        if (stack::exiting()) [[unlikely]] return false;
        at[-1] = value;
        stack::data.top = at;
    }
    if (stack::exiting()) [[unlikely]] return false;
    if (off_) {
        q_ = q;
        return true;
    }
    after_code(q);
    if (q != i.end) go_off(q);
    return true;
}

// A set-path `o/x:` of an object without change handlers, whose field the cache finds: the field
// marked changed, then the value on top stored in it, staying on top. False otherwise, for set_field.
[[gnu::always_inline]] inline bool Loop::store_field(Ins& i) {
    const Cell value = stack::data.top[-1];
    const Cell* holder = path_holds(i) ? value_of(i) : nullptr;
    if (type_of(value) == TypeId::unset || !holder || type_of(*holder) != TypeId::object ||
        context::runs_handlers(*holder) || trace::state.on) [[unlikely]]
        return false;
    const NodeId ctx = holder->w1;
    Cell* slot = field_of(i, ctx, i.aux);
    if (!slot || context::values_on_stack(*context::header(ctx))) [[unlikely]] return false;
    if (!context::mark_stands(*context::header(ctx), i.index)) {
        // Marking may give the object its own word table, which allocates: find the field again.
        context::mark_changed(ctx, i.index);
        slot = field_of(i, ctx, i.aux);
    }
    *slot = value;
    return true;
}

// A set-path `o/x:` that store_field does not take: through the context layer for an object without
// change handlers, else by the walker's path step. The value stays on top.
[[gnu::noinline]] inline bool Loop::set_field(Ins& i) {
    Cell* const at = stack::data.top - 1;
    const Cell value = *at;
    const Cell* holder = path_holds(i) ? bound_value(i.word) : nullptr;
    if (type_of(value) != TypeId::unset && holder && type_of(*holder) == TypeId::object && holder->w3 == 0 &&
        !trace::state.on) [[likely]] {
        const NodeId ctx = holder->w1;
        if (field_of(i, ctx, i.aux)) {
            Cell element = word::make_cell(TypeId::word, ctx, i.aux, static_cast<int32_t>(i.index));
            context::set_word_value(element, value, ctx, false);
            return true;
        }
    }
    return set_path(i);
}

// A set-path's value on top set by the walker's path step (its direct route first); the value stays
// on top. An unset value is the need_value error.
inline bool Loop::set_path(const Ins& i) {
    Cell* const at = stack::data.top - 1;
    const Cell value = *at;
    if (type_of(value) == TypeId::unset) [[unlikely]] error::fire(error::Id::need_value, {i.value});
    eval_path(i.value, code_, i.end, PathMode::set, &value);
    if (stack::exiting()) [[unlikely]] return false;
    *at = value;
    stack::data.top = at + 1;
    if (!off_) after_code(i.end);  // a change handler may have run
    return true;
}

}  // namespace qor::interpreter::compiled::detail
