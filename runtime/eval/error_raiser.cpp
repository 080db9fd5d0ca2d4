// The evaluator's part of raising an error: the error's `near` is the code
// being evaluated, and while tracing the raise is an `error` event.
#include "runtime/eval/error_raiser.h"

#include "runtime/errors/raise.h"
#include "runtime/memory/data_stack.h"
#include "runtime/eval/interpreter.h"
#include "runtime/eval/trace.h"

namespace qor::interpreter {

namespace {

// While tracing, a raise is reported to the trace callback as an `error`
// event with the error! value, made here so the callback sees it; the
// exception then carries that value, and the catch site uses it as it is.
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
