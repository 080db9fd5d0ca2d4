// Direct routes for the common paths: a word, then one or two elements (an integer, a word, or a
// get-word's value), read or set through the types `routed` names. They call the datatypes' own path
// routines in the order of the general walk (interpreter::eval_path), without its set-up per step. Any
// other path, or one whose run the walk must see (a function to call, a paren to evaluate, an object),
// answers false with nothing done, and the walk runs it.
#pragma once

#include "runtime/core/cell.h"
#include "runtime/datatypes/map.h"
#include "runtime/datatypes/none.h"
#include "runtime/datatypes/series_type.h"
#include "runtime/datatypes/string_actions.h"
#include "runtime/eval/interpreter.h"
#include "runtime/eval/interpreter_internal.h"
#include "runtime/memory/series.h"

namespace qor::interpreter::path_routes {

// The types whose path steps run no code of the language and keep no state between steps.
inline bool routed(TypeId t) {
    switch (t) {
        case TypeId::block:
        case TypeId::paren:
        case TypeId::hash:
        case TypeId::map:
        case TypeId::date:
        case TypeId::time:
        case TypeId::string:
        case TypeId::binary:
        case TypeId::pair:
        case TypeId::tuple: return true;
        default: return false;
    }
}

// The containers whose items item_at reads and store_at sets by an element.
inline bool indexed(TypeId t) {
    return t == TypeId::block || t == TypeId::paren || t == TypeId::string || t == TypeId::binary || t == TypeId::map;
}

// The value cell of the path's word when the path has a route's shape (the word, then one or two
// integers, words or get-words) and the word holds a routed type, else nullptr. Inline, so that any
// other path is turned away with a few tests.
inline const Cell* routed_head(const Cell& path) {
    const auto plain_element = [](const Cell& c) {
        const TypeId t = type_of(c);
        return t == TypeId::integer || t == TypeId::word || t == TypeId::get_word;
    };
    series::Buffer* const b = series::buffer(path.w2);
    const uint32_t n = b->length() - path.w1;
    if (path.w1 >= b->length() || n < 2 || n > 3) return nullptr;
    const Cell* const cells = b->cells() + path.w1;
    if (type_of(cells[0]) != TypeId::word || !plain_element(cells[1]) || (n == 3 && !plain_element(cells[2])))
        return nullptr;
    const Cell* slot = internal::bound_value(cells[0]);
    return slot && routed(type_of(*slot)) ? slot : nullptr;
}

// Stores the changed value of level i of a set-path back into its container, and on up while that
// container is itself held in its cell (a date's field set in a block's date); level 0 goes back into
// the path's first word. The levels lie on the stack: the word's value, then for each step the element
// and the value it reached, so level i is at levels[2 i] and its element at levels[2 i - 1].
void store_back(Cell* levels, uint32_t i, const Cell& first, const Cell& path);

// One element read with no routine called: a block's or paren's item, a string's char or a binary's
// byte by a whole number (none outside the series), a map's value under a plain key (none for no live
// pair). Answers the item's cell (a char or byte made in `made`); nullptr, nothing done, for any other
// container or element. item_at inlines the commonest case, a block's item.
const Cell* unit_or_value_at(const Cell& container, const Cell& element, Cell& made);
[[nodiscard]] inline const Cell* item_at(const Cell& container, const Cell& element, Cell& made) {
    const TypeId t = type_of(container);
    if ((t != TypeId::block && t != TypeId::paren) || type_of(element) != TypeId::integer) [[unlikely]]
        return unit_or_value_at(container, element, made);
    const int64_t offset = series_type::cell_pick_offset(container, get_int(element));
    return offset < 0 ? &none::value : series::buffer(container.w2)->cells() + offset;
}

// One element set with no routine called: a block's or paren's item by a whole number in range, as
// poke sets it, when no change handler can hear of it; a map's value under a plain key, as the map's
// path sets it (adding a missing pair), when `handlers` or no change handler watches the map. False,
// nothing done, for any other set (the walk reports a number out of range). store_at inlines the
// commonest case, a block's item.
bool store_value(const Cell& container, const Cell& element, const Cell& value, const Cell& path, bool handlers);
[[nodiscard]] inline bool store_at(const Cell& container, const Cell& element, const Cell& value, const Cell& path,
                                   bool handlers) {
    const TypeId t = type_of(container);
    if ((t != TypeId::block && t != TypeId::paren) || type_of(element) != TypeId::integer) [[unlikely]]
        return store_value(container, element, value, path, handlers);
    if (series_type::Notice::may_be_owned(container)) return false;
    const int64_t offset = series_type::cell_pick_offset(container, get_int(element));
    if (offset < 0) return false;  // the walk reports it
    series::note_write(container.w2);
    series::buffer(container.w2)->cells()[offset] = value;
    return true;
}

// The commonest reads, with none of the route's set-up: each step an item_at, by an element written in
// the path or held by its get-word (`b/:i`, `grid/:y/:x`, `m/name`). Pushes the value; false, nothing
// done, for any other path and for a function the walk must call.
bool read_item(const Cell& path, const Cell& container, PathMode mode);

// The route for a path whose word's value cell routed_head found.
bool take_routed(const Cell& path, const Cell* slot, PathMode mode, const Cell* value, bool handlers);

// Reads (`get`, `call`) or sets (`set`, to `*value`) the path as the walk would and pushes its value
// (the value set, for a set): true. False, nothing done or pushed, for a path the walk must take.
// Without `handlers`, a set that may run a change handler (a watched series, an object's word) is left
// to the walk too, for callers that run no code.
inline bool take(const Cell& path, PathMode mode, const Cell* value, bool handlers = true) {
    const Cell* slot = routed_head(path);
    if (!slot) return false;
    if (mode != PathMode::set && read_item(path, *slot, mode)) return true;
    return take_routed(path, slot, mode, value, handlers);
}

}  // namespace qor::interpreter::path_routes
