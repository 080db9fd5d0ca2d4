// The evaluator's part of raising an error (error::Raiser), installed when the interpreter starts.
#pragma once

#include "runtime/core/error_fire.h"

namespace qor::interpreter {

// Sets the error's `near` to the code being evaluated; while tracing, reports the error as an
// `error` event and throws it with its error! value.
void raise_at_code(error::Raised& raised);

}  // namespace qor::interpreter
