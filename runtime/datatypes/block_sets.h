// The block side of the set natives: unique, union, intersect, exclude and
// difference over blocks (and hash!, paren!, the path types).
#pragma once

#include <cstdint>

#include "runtime/core/cell.h"
#include "runtime/datatypes/set_op.h"

namespace qor::block {

using datatype::SetOp;

// Works on the current frame: the first argument holds the first series and
// the second the other one (unused by unique). The first argument becomes
// the result, a new series of the first's datatype, and is answered. `skip`
// (nullptr or none when not given) is the record size; its key is the
// record's first cell. With case_sensitive keys compare strictly.
Cell* set_operation(bool case_sensitive, const Cell* skip, SetOp op);

// The set routine block! and hash! register: every operation.
bool set_routine(SetOp op, bool case_sensitive, const Cell* skip);

}  // namespace qor::block
