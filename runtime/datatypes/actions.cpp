// Action lookup, the comparison layer and the typed entry points.
#include "runtime/datatypes/actions.h"

#include "runtime/datatypes/datatype.h"
#include "runtime/datatypes/logic.h"
#include "runtime/memory/data_stack.h"
#include "runtime/hash/hash_table.h"
#include "runtime/memory/series.h"
#include "runtime/datatypes/number_value.h"

#include <algorithm>

namespace qor::actions {

namespace detail {
// The dispatchers in action order (defined with them).
extern const Dispatcher dispatchers[action_count];
}  // namespace detail

namespace {
// Indexed by action number minus one. Zero-initialised, so every entry is null until `init` runs.
Dispatcher dispatch_table[action_count];
}  // namespace

namespace {

// hash! and map! tables compare keys with the `compare` action; 0 means the
// comparison holds.
int32_t compare_keys(const Cell& a, const Cell& b, int op) {
    // The sense flips here: `compare` answers true when the comparison holds, which the tables
    // read as 0.
    return compare(a, b, static_cast<CompareOp>(op)) ? 0 : 1;
}

}  // namespace

void init() {
    for (int n = 0; n < action_count; n++) dispatch_table[n] = detail::dispatchers[n];
    hashtable::set_key_compare(compare_keys);
}

Dispatcher dispatcher(Action a) { return dispatch_table[to_int(a) - 1]; }

void not_supported(Action a, TypeId type) {
    error::expect_arg(error::WordArg{action_word(a)}, type, error::WordArg{action_arg_words[to_int(a)].first});
}

EvalPathRoutine get_path_action(const Cell& value, const Cell& element) {
    const Routine r = datatype::routine(type_of(value), Action::eval_path);
    if (!r) error::fire(error::Id::bad_path_type2, {element, datatype::value(type_of(value))});
    return restore<Action::eval_path>(r);
}

EvalPathRoutine get_path_action(const Cell& value, const Cell& element, const Cell* path, int32_t index) {
    // A plain block or a negative index gives no path to cut, so the shorter lookup runs and its
    // error names only the element.
    if (path == nullptr || !is_any_block(type_of(*path)) || type_of(*path) == TypeId::block || index < 0)
        return get_path_action(value, element);
    const Routine r = datatype::routine(type_of(value), Action::eval_path);
    // A found routine returns before anything is allocated; the cut path is built for the error
    // alone.
    if (r) return restore<Action::eval_path>(r);
    // The path cut after the element that produced the value: its head and
    // the `index` elements after it.
    const Cell whole = *path;
    // The head counts too: index 2 keeps 3 cells, the head and two elements.
    const uint32_t n = static_cast<uint32_t>(index) + 1;
    const NodeId node = series::alloc_cells(n);
    series::Buffer* cut = series::buffer(node);
    // Copying starts at the path's own index, w1, not at the start of its buffer. The source
    // buffer is looked up after the allocation, not held across it.
    std::copy_n(series::buffer(whole.w2)->cells() + whole.w1, n, cut->cells());
    cut->set_tail_units(n);
    Cell shown = whole;
    // The error shows a set-path or get-path as a plain path; only this copy's header changes.
    set_header(shown, TypeId::path);
    const Cell cut_path{to_int(TypeId::path), 0, node, 0};
    error::fire(error::Id::bad_path_type, {shown, datatype::value(type_of(value)), cut_path});
}

bool compare(const Cell& value1, const Cell& value2, CompareOp op) {
    const int32_t r = get_action_of<Action::compare>(value1)(&value1, &value2, op);
    // Must be caught before the switch, where -2 would pass as `lesser`. Of the tests that do not
    // order, only `not_equal` holds for such a pair.
    if (r == -2) {
        if (is_ordering_test(op)) error::fire(error::Id::invalid_compare, {value1, value2});
        return op == CompareOp::not_equal;
    }
    // The equality kinds all reduce to a zero test here, because the routine has already received
    // `op` and applied whatever sets them apart.
    switch (op) {
        case CompareOp::equal:
        case CompareOp::strict_equal:
        case CompareOp::same:
        case CompareOp::equal_series:
        case CompareOp::equal_series_alt:
        case CompareOp::find_key: return r == 0;
        case CompareOp::not_equal: return r != 0;
        case CompareOp::lesser: return r < 0;
        case CompareOp::lesser_or_equal: return r <= 0;
        case CompareOp::greater: return r > 0;
        case CompareOp::greater_or_equal: return r >= 0;
        default: error::unreachable();
    }
}

Cell* compare_args(CompareOp op) {
    // Both arguments are read before the result is boxed, since the first argument's cell is also
    // the result slot.
    const bool holds = compare(*stack::arg(0), *stack::arg(1), op);
    return logic::box(holds);
}

int32_t compare_order(const Cell& value1, const Cell& value2, CompareOp op) {
    // Only the first value's type picks the order routine, which is not given `op`; the fallback
    // compare routine is.
    if (const datatype::OrderRoutine order = datatype::order(type_of(value1))) return order(value1, value2);
    return get_action_of<Action::compare>(value1)(&value1, &value2, op);
}

int32_t pick_index(const Cell& index) {
    const TypeId t = type_of(index);
    if (number_value::is_whole(t)) return get_int(index);
    if (t == TypeId::logic) return logic::get(index) ? 1 : 2;
    // Pick and poke routines also receive the index cell itself, so an index of another type can
    // still be read there.
    return 0;
}

// make and to of a datatype go to the type it names; of any other value to
// the value's own type, with the value as the prototype.
static TypeId target_type(const Cell& prototype) {
    return type_of(prototype) == TypeId::datatype ? datatype::named(prototype) : type_of(prototype);
}

const Cell* call_make(Cell& prototype, Cell& spec) {
    const TypeId t = target_type(prototype);
    // The type goes along as its own argument because the prototype may be either a datatype or an
    // ordinary value: an integer 5 and the datatype naming integers both reach the same routine.
    return get_action<Action::make>(t)(&prototype, &spec, t);
}

const Cell* call_to(Cell& prototype, Cell& spec) {
    const TypeId t = target_type(prototype);
    return get_action<Action::to>(t)(&prototype, &spec, t);
}

Cell* call_eval_path(const EvalPathArgs& args) {
    // The parent's type selects the routine, and the lookup raises its error before the call, so a
    // routine only runs for a parent with path access.
    return get_path_action(*args.parent, *args.element, args.path, args.index)(args);
}

}  // namespace qor::actions
