// The marker that form and mold write for a value met again inside itself.
//
// The form and mold routines of block!, hash!, the path types, map! and
// object! call this before they descend into a value: when the value's
// series (an object's context) is already being written, the marker takes
// its place. A paren! gets no marker: a paren inside itself nests until the
// walk raises internal too-deep.
//
// A writer whose text must stand for the whole value holds a Refusal: the
// value met again then raises internal no-cycle instead.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/core/cell.h"

namespace qor::cycle_marker {

// The marker for a value of this type when molding (`mold`) or forming;
// empty for a type that has none.
[[nodiscard]] std::string_view text(TypeId type, bool mold);

// When the value is already on the cycle stack, appends its marker to the
// buffer, lowers `remaining` by the marker's length and answers true;
// otherwise answers false and appends nothing.
// While a Refusal lives, it raises internal `no-cycle` instead.
bool write(const Cell& value, Cell& buffer, int32_t& remaining, bool mold);

// For writers whose text must stand for the whole value (a CSV field): while
// one lives, a value met again inside itself is an error, not a marker. An
// error that unwinds through it ends it too.
class Refusal {
public:
    Refusal();
    ~Refusal();
    Refusal(const Refusal&) = delete;
    Refusal& operator=(const Refusal&) = delete;

private:
    bool outer_;
};

}  // namespace qor::cycle_marker
