// The conditions of the control natives the compiled form lays out inline,
// as their natives test them: an if's, unless's or either's condition, the
// value that decides an any or an all, and a case's condition. Internal to
// the compiled engine.
#pragma once

#include "runtime/core/cell.h"
#include "runtime/core/error_fire.h"
#include "runtime/datatypes/none.h"
#include "runtime/eval/compiled_form.h"
#include "runtime/eval/control_table.h"
#include "runtime/eval/interpreter.h"
#include "runtime/natives/natives_impl.h"
#include "runtime/memory/data_stack.h"

namespace qor::interpreter::compiled {

// An if, unless or either (`i.fast` the shape) on the condition in the
// frame's first cell: true to run the block that follows; if and unless
// give none otherwise.
inline bool branch(const Ins& i) {
    Cell* const a = stack::data.base;
    switch (static_cast<control::Shape>(i.fast)) {
        case control::Shape::if_:
            if (interpreter::truthy(a[0])) return true;
            break;
        case control::Shape::unless:
            if (!interpreter::truthy(a[0])) return true;
            break;
        default: return natives::impl::strict_truthy(a[0]);
    }
    a[0] = none::value;
    return false;
}

// Whether the value of an any's or all's expression (`i.fast` the shape),
// in the result slot, decides the call: an any's first value that is not
// none or false, an all's first that is (the value none then); an any's
// value is none until one decides it.
[[gnu::always_inline]] inline bool decided(const Ins& i, Cell& result) {
    const bool yes = interpreter::truthy(result);
    if (static_cast<control::Shape>(i.fast) == control::Shape::any_) {
        if (yes) return true;
        result = none::value;
        return false;
    }
    if (yes) return false;
    result = none::value;
    return true;
}

// Whether a case's condition, in the result slot, holds; none takes its
// place when it does not. An unset condition is the native's error.
[[gnu::always_inline]] inline bool case_holds(Cell& result) {
    if (type_of(result) == TypeId::unset) [[unlikely]] error::fire(error::Id::no_return);
    if (interpreter::truthy(result)) return true;
    result = none::value;
    return false;
}

}  // namespace qor::interpreter::compiled
