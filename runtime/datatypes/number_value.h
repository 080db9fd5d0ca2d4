// The number a value holds, read as its type's registration keeps it: a
// whole number in the cell's w2 (integer!, char!) or a double (float!,
// percent!, time!). Routines that take numbers of several types read them
// here, so which types hold which kind of number is written once, in each
// type's registration.
#pragma once

#include "runtime/core/cell.h"
#include "runtime/core/type_ids.h"

namespace qor::number_value {

// Whether the type holds a number at all (whole or double).
[[nodiscard]] inline bool holds_number(TypeId t) { return type_has(t, type_flag::whole | type_flag::real); }

// Whether the type holds a whole number.
[[nodiscard]] inline bool is_whole(TypeId t) { return type_has(t, type_flag::whole); }

// Whether the type is a number of number! or a character, whose code is
// its number: no time!.
[[nodiscard]] inline bool is_number_or_code(TypeId t) {
    return type_has(t, type_flag::number | type_flag::whole);
}

// Whether the type is a number without a unit (integer!, float!): no
// ratio, character or time.
[[nodiscard]] inline bool is_plain(TypeId t) {
    return type_has(t, type_flag::number) && !type_has(t, type_flag::ratio);
}

// The number of a value whose type holds one, as a double.
[[nodiscard]] inline double as_double(const Cell& v) {
    return is_whole(type_of(v)) ? static_cast<double>(get_int(v)) : get_double(v);
}

// -1, 0 or 1: the sign of the number a value holds (a NaN has none: 0).
// The sign routine of the types that hold a number with a sign.
[[nodiscard]] inline int32_t sign(const Cell& v) {
    const double d = as_double(v);
    return d < 0.0 ? -1 : d > 0.0 ? 1 : 0;
}

// Whether the number a value holds is zero. The zero test of the types
// that hold a number.
[[nodiscard]] inline bool is_zero(const Cell& v) { return is_whole(type_of(v)) ? v.w2 == 0 : get_double(v) == 0.0; }

}  // namespace qor::number_value
