// Direct routes for the common paths (see path_routes.h). The general walk sets up each step for any
// value and element (a paren to run, an object's field cache, a function to call part-way, set levels of
// any depth); these paths need none of that. They call the same routines with the same arguments and
// store changed values held in their cells back up the same way, so results, change notices and errors
// are the walk's own.
#include "runtime/eval/path_routes.h"

#include "runtime/datatypes/actions.h"
#include "runtime/datatypes/date.h"
#include "runtime/datatypes/map.h"
#include "runtime/datatypes/none.h"
#include "runtime/datatypes/registry.h"
#include "runtime/datatypes/series_type.h"
#include "runtime/eval/interpreter_internal.h"
#include "runtime/memory/data_stack.h"
#include "runtime/memory/series.h"
#include "runtime/words/context.h"

namespace qor::interpreter::path_routes {

namespace {

using internal::bound_value;
using internal::is_callable;

inline Cell cell_at(NodeId node, uint32_t i) { return series::buffer(node)->cells()[i]; }

// The most elements after the word that a route takes.
constexpr uint32_t max_elements = 2;

bool held_in_cell(TypeId t) { return type_has(t, type_flag::held_in_cell); }

// The element a step takes, as the walk reads it: an integer or a word as written, a get-word's value.
// False for any other cell (a paren to run) and a get-word with no value.
bool element_of(const Cell& written, Cell& element) {
    const TypeId t = type_of(written);
    if (t == TypeId::integer || t == TypeId::word) {
        element = written;
        return true;
    }
    if (t != TypeId::get_word) return false;
    const Cell* slot = bound_value(written);
    if (!slot || type_of(*slot) == TypeId::unset) return false;
    element = *slot;
    return true;
}

// One step of the walk: the parent's own path routine with the walk's arguments (`value`: nullptr to read).
Cell step(Cell* parent, Cell* element, Cell* value, Cell* path, Cell* grand_parent, Cell* previous, uint32_t index,
          PathMode mode, bool last) {
    actions::EvalPathArgs args{};
    args.parent = parent;
    args.element = element;
    args.value = value;
    args.path = path;
    args.grand_parent = grand_parent;
    args.previous = previous;
    args.index = static_cast<int32_t>(index);
    args.get_mode = mode == PathMode::get;
    args.last = last;
    args.event = true;
    const auto routine = actions::restore<Action::eval_path>(datatype::routine(type_of(*parent), Action::eval_path));
    return *routine(args);
}

// Whether a change to the series may reach a change handler (its owner's).
bool watched(const Cell& container) {
    return is_series(type_of(container)) && series_type::Notice::may_be_owned(container);
}

// Whether a set with `levels` as in set_path may run a change handler: in the series the value goes
// into, or in each container a changed value held in its cell goes back into, up to the word.
bool may_run_handler(const Cell* levels, uint32_t last, const Cell& first) {
    if (watched(levels[2 * last])) return true;
    for (uint32_t i = last; held_in_cell(type_of(levels[2 * i])); i--) {
        if (i == 0) {
            const Cell* cells = nullptr;
            if (!context::bound_slot(first, cells)) return true;
            return context::kind_of(cells[0]) == context::Kind::object;
        }
        if (watched(levels[2 * (i - 1)])) return true;
    }
    return false;
}

// Reads a path of one element: item_at's items and a date's field at once, any other routed value by
// its routine on a copy (some routines leave their answer in it). Reading allocates nothing and runs no
// code. Pushes the value; false, nothing done, for a function the walk must call or an unrouted type.
bool get_one(const Cell& path_value, const Cell& first, const Cell& container, const Cell& element, PathMode mode) {
    Cell result;
    if (const Cell* item = item_at(container, element, result)) {
        result = *item;
    } else if (type_of(container) == TypeId::date && type_of(element) == TypeId::word &&
               date::get_field(element) > 0) {
        result = date::field_value(container, date::get_field(element));
    } else {
        if (!routed(type_of(container))) return false;
        Cell path = path_value;
        clear_new_line(path);
        Cell parent = container;
        Cell key = element;
        Cell previous = first;
        Cell* const top = stack::data.top;
        result = step(&parent, &key, nullptr, &path, nullptr, &previous, 0, mode, true);
        stack::data.top = top;
    }
    if (mode == PathMode::call && is_callable(type_of(result))) return false;
    stack::push(result);
    return true;
}

// Sets a path of one element: the type's routine on a copy of the word's value, as the walk calls it;
// a value held in its cell (a date, a time, a pair, a tuple) then goes back into the word. False,
// nothing done, for such a value held by an object's word (the walk runs its change handler) and,
// without `handlers`, for a series a change handler watches.
bool set_one(Cell& path, const Cell& first, const Cell& element, const Cell& value, bool handlers) {
    const Cell* context_cells = nullptr;
    Cell* const slot = context::bound_slot(first, context_cells);
    if (!slot || !routed(type_of(*slot))) return false;
    if (held_in_cell(type_of(*slot)) ? context::kind_of(context_cells[0]) == context::Kind::object
                                     : !handlers && watched(*slot))
        return false;
    // The copy stays on the stack, seen by the collector, while a change handler the step tells may run.
    Cell* const changed = stack::push(*slot);
    Cell key = element;
    Cell set_value = value;
    Cell previous = first;
    step(changed, &key, &set_value, &path, nullptr, &previous, 0, PathMode::set, true);
    stack::data.top = changed + 1;
    if (held_in_cell(type_of(*changed))) {
        Cell word = first;
        context::set(word, *changed);
    }
    *changed = value;
    return true;
}

// Reads the path and pushes its value, or false with nothing done: reading changes nothing, so a path
// that turns out to need the walk part-way is simply walked from its start.
[[gnu::noinline]] bool get_path(Cell& path, const Cell& first, uint32_t head, uint32_t count, PathMode mode,
                                const Cell* slot) {
    Cell* const base = stack::data.top;
    Cell* const grand = stack::push(none::value);
    Cell* const cur = stack::push(*slot);
    Cell previous = first;
    for (uint32_t k = 0; k < count; k++) {
        Cell element;
        if (!routed(type_of(*cur)) || !element_of(cell_at(path.w2, head + 1 + k), element)) {
            stack::data.top = base;
            return false;
        }
        const Cell next = step(cur, &element, nullptr, &path, k == 0 ? nullptr : grand, &previous, k, mode,
                               k + 1 == count);
        stack::data.top = cur + 1;
        if (mode == PathMode::call && is_callable(type_of(next))) {
            stack::data.top = base;
            return false;
        }
        *grand = *cur;
        *cur = next;
        previous = element;
    }
    *base = *cur;
    stack::data.top = base + 1;
    return true;
}

// Sets the path: its levels lie on the stack as the walk keeps them (see store_back), the last step
// stores the value and changed values held in their cells go back up. False, nothing done, for a path
// the walk must take or, without `handlers`, one whose set may run a change handler.
[[gnu::noinline]] bool set_path(Cell& path, const Cell& first, uint32_t head, uint32_t count, const Cell* value,
                                const Cell* slot, bool handlers) {
    Cell* const base = stack::data.top;
    Cell* const levels = stack::push(*slot);
    Cell elements[max_elements];
    for (uint32_t k = 0; k < count; k++) {
        if (!routed(type_of(levels[2 * k])) || !element_of(cell_at(path.w2, head + 1 + k), elements[k])) {
            stack::data.top = base;
            return false;
        }
        if (k + 1 == count) break;
        const Cell next = step(&levels[2 * k], &elements[k], nullptr, &path, k == 0 ? nullptr : &levels[2 * k - 2],
                               k == 0 ? const_cast<Cell*>(&first) : &elements[k - 1], k, PathMode::set, false);
        stack::data.top = levels + 2 * k + 1;
        stack::push(elements[k]);
        stack::push(next);
    }
    const uint32_t last = count - 1;
    if (!handlers && may_run_handler(levels, last, first)) {
        stack::data.top = base;
        return false;
    }
    Cell set_value = *value;
    step(&levels[2 * last], &elements[last], &set_value, &path, last == 0 ? nullptr : &levels[2 * last - 2],
         last == 0 ? const_cast<Cell*>(&first) : &elements[last - 1], last, PathMode::set, true);
    stack::data.top = levels + 2 * last + 1;
    store_back(levels, last, first, path);
    if (stack::exiting()) [[unlikely]] return true;
    *base = *value;
    stack::data.top = base + 1;
    return true;
}

// The route's general part: the steps through the types' routines.
[[gnu::noinline]] bool walk(const Cell& path_value, const Cell& first, uint32_t head, uint32_t count, PathMode mode,
                            const Cell* value, const Cell* slot, bool handlers) {
    Cell path = path_value;
    clear_new_line(path);
    if (mode != PathMode::set) return get_path(path, first, head, count, mode, slot);
    if (count == 1) {
        Cell element;
        if (element_of(cell_at(path.w2, head + 1), element) && set_one(path, first, element, *value, handlers))
            return true;
    }
    return set_path(path, first, head, count, value, slot, handlers);
}

}  // namespace

void store_back(Cell* levels, uint32_t i, const Cell& first, const Cell& path) {
    while (held_in_cell(type_of(levels[2 * i]))) {
        if (i == 0) {
            Cell word = first;
            context::set(word, levels[0]);
            return;
        }
        Cell shown = path;
        Cell previous = first;
        actions::EvalPathArgs args{};
        args.parent = &levels[2 * (i - 1)];
        args.element = &levels[2 * i - 1];
        args.value = &levels[2 * i];
        args.path = &shown;
        args.grand_parent = i >= 2 ? &levels[2 * (i - 2)] : nullptr;
        args.previous = i >= 2 ? &levels[2 * i - 3] : &previous;
        args.index = static_cast<int32_t>(i - 1);
        args.event = true;
        actions::call_eval_path(args);
        if (stack::exiting()) [[unlikely]] return;
        i--;
    }
}

const Cell* unit_or_value_at(const Cell& container, const Cell& element, Cell& made) {
    const TypeId t = type_of(container);
    if (t == TypeId::map) return map::plain_key(type_of(element)) ? &map::value_at(container, element, false) : nullptr;
    if ((t != TypeId::string && t != TypeId::binary) || type_of(element) != TypeId::integer) return nullptr;
    string_type::pick_unit(container, get_int(element), made);
    return &made;
}

bool store_value(const Cell& container, const Cell& element, const Cell& value, const Cell& path, bool handlers) {
    if (type_of(container) != TypeId::map || !map::plain_key(type_of(element)) || (!handlers && watched(container)))
        return false;
    Cell shown = path;
    clear_new_line(shown);
    map::set_pair(container, element, value, false, shown);
    return true;
}

bool read_item(const Cell& path, const Cell& container, PathMode mode) {
    series::Buffer* const b = series::buffer(path.w2);
    const Cell* const written = b->cells() + path.w1 + 1;
    const uint32_t count = b->length() - path.w1 - 1;
    const Cell* item = &container;
    Cell made;
    for (uint32_t k = 0; k < count; k++) {
        const Cell* element = type_of(written[k]) == TypeId::get_word ? bound_value(written[k]) : &written[k];
        item = element ? item_at(*item, *element, made) : nullptr;
        if (!item) return false;
    }
    if (mode == PathMode::call && is_callable(type_of(*item))) return false;
    stack::push(*item);
    return true;
}

bool take_routed(const Cell& path_value, const Cell* slot, PathMode mode, const Cell* value, bool handlers) {
    const uint32_t head = path_value.w1;
    const uint32_t count = series::buffer(path_value.w2)->length() - head - 1;
    const Cell* const cells = series::buffer(path_value.w2)->cells() + head;
    const Cell first = cells[0];
    if (count == 1) {
        Cell element;
        if (!element_of(cells[1], element)) return false;
        if (mode != PathMode::set) return get_one(path_value, first, *slot, element, mode);
        if (store_at(*slot, element, *value, path_value, handlers)) {
            stack::push(*value);
            return true;
        }
    }
    return walk(path_value, first, head, count, mode, value, slot, handlers);
}

}  // namespace qor::interpreter::path_routes
