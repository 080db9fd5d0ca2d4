// The compiled engine's own tests of the conditions of the control natives it lays out inline, as
// the natives test them: an if's, unless's or either's condition, and the value that decides an any
// or an all. A case's condition is the dispatch loop's (compiled_loop.h case_holds), which raises
// the native's errors.
#pragma once

#include "runtime/core/cell.h"
#include "runtime/datatypes/none.h"
#include "runtime/eval/compiled_form.h"
#include "runtime/eval/control_table.h"
#include "runtime/eval/interpreter.h"
#include "runtime/natives/natives_impl.h"
#include "runtime/memory/data_stack.h"

namespace qor::interpreter::compiled {

// An if, unless or either (`i.fast` the shape) on the condition in the frame's first cell: true to
// run the block that follows; otherwise if and unless give none.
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

// The enter of the block an if, unless or either (its call `call`, its branch `head`) takes on a
// condition told at once; 0 for none (an if's or unless's value is then none).
[[nodiscard]] inline uint32_t taken_block(const Ins& call, const Ins& head, bool yes) {
    const auto shape = static_cast<control::Shape>(head.fast);
    if (shape == control::Shape::either) return yes ? call.index + 1 : head.aux;
    return yes != (shape == control::Shape::unless) ? call.index + 1 : 0;
}

// Whether an any's or all's expression value (`i.fast` the shape), in the result slot, decides the
// call: for an any the first not none or false, for an all the first that is (the value then
// none). An any's value is none until one decides it.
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

}  // namespace qor::interpreter::compiled
