// The evaluator's part of raising an error (see error_raiser.h).
#include "runtime/eval/error_raiser.h"

#include "runtime/errors/raise.h"
#include "runtime/memory/data_stack.h"
#include "runtime/eval/interpreter.h"
#include "runtime/eval/trace.h"

namespace qor::interpreter {

namespace {

// Reports the raise as an `error` event and throws it. The error! value is made here for the
// callback; the exception carries it, and the catch site uses it as it is.
[[noreturn]] void throw_reported(error::Raised raised) {
    const error::RaisePoint at{stack::get_call(), static_cast<uint32_t>(stack::call_depth())};
    Cell* const top = stack::data.top;
    const uint32_t index = stack::index_of(error::push_caught(raised, at));
    trace::fire(trace::error, 0, -1, nullptr, stack::cell_at(index));
    raised.value = *stack::cell_at(index);
    stack::data.top = top;
    throw raised;
}

}  // namespace

void raise_at_code(error::Raised& raised) {
    raised.near = current_code();
    if (trace::wanted(trace::error)) [[unlikely]] throw_reported(raised);
}

}  // namespace qor::interpreter
