// The set natives' side of a datatype: the operation codes the natives pass
// and the routine a datatype registers to carry them out.
#pragma once

#include <cstdint>

#include "runtime/core/cell.h"

namespace qor::datatype {

// The operation codes of the set natives.
enum class SetOp : uint8_t { unique = 8, union_ = 9, intersect = 10, exclude = 11, difference = 12 };

// A datatype's set routine. It works on the current frame: the first
// argument holds the first operand and becomes the result, the second the
// other operand (unused by unique); `skip` is nullptr or the record size.
// Answers false, doing nothing, for an operation the type lacks.
using SetRoutine = bool (*)(SetOp op, bool case_sensitive, const Cell* skip);

}  // namespace qor::datatype
