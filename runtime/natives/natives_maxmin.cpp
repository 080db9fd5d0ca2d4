// The max and min natives: the larger or smaller of two values. Composite
// values (pairs, points, tuples) combine component by component, also
// against a number (max 1x5 3 is 3x5), by the max and min their types
// registered; everything else is decided by the lesser? comparison
// and one of the two operands answers unchanged, so mixed integer! and
// float! operands keep their own datatype.
#include <cmath>
#include <utility>

#include "runtime/core/compare_ops.h"
#include "runtime/datatypes/datatype.h"
#include "runtime/datatypes/actions.h"
#include "runtime/datatypes/number_value.h"
#include "runtime/datatypes/registry.h"
#include "runtime/natives/natives_impl.h"

namespace qor::natives::impl {

namespace {

bool is_number(TypeId t) { return type_has(t, type_flag::number); }

// A float! or percent! holding a NaN.
bool is_nan(const Cell& v) {
    const TypeId t = type_of(v);
    return is_number(t) && type_has(t, type_flag::real) && std::isnan(get_double(v));
}

// A composite value meeting a plain number or another composite takes
// the max or min its type registered, component by component.
bool composite_max_min(Cell& first, const Cell& second, bool max) {
    const datatype::MaxMinRoutine routine = datatype::max_min(type_of(first));
    return routine != nullptr && routine(first, second, max);
}

// A NaN against a number wins in either place: no ordering test could
// prefer the number, and losing the NaN would hide a failed computation.
template <bool max>
void n_max_min(bool, std::span<const int32_t>) {
    Cell* first = arg(0);
    Cell* second = arg(1);
    if (is_nan(*first) && is_number(type_of(*second))) return;
    if (is_nan(*second) && is_number(type_of(*first))) {
        *first = *second;
        return;
    }
    // The composite goes first and answers, changed.
    const TypeId t1 = type_of(*first);
    if (type_has(type_of(*second), type_flag::composite) && number_value::is_plain(t1)) std::swap(*first, *second);
    const Cell original = *first;
    if (composite_max_min(*first, *second, max)) return;
    *first = original;
    const bool first_less = actions::compare(*first, *second, CompareOp::lesser);
    if (first_less == max) *first = *second;
}

}  // namespace

void install_maxmin(Table& r) {
    r[Native::max] = n_max_min<true>;
    r[Native::min] = n_max_min<false>;
}

}  // namespace qor::natives::impl
