// The compiled engine: a block that runs again is compiled once into one
// array of instructions with inline caches (compiled_form.h), and one
// dispatch loop runs it. It is the default engine; the walker stays the
// reference, and runs every block the compiler cannot compile, whole.
#pragma once

#include <cstdint>

#include "runtime/core/cell.h"
#include "runtime/memory/node.h"

namespace qor::interpreter::compiled {

// Runs the expressions of a block from `pos`, each value into `result`
// (the data top cut back to it after each), as the walker's expression
// loop does, through the block's compiled form once it has one. False when
// an exit is pending. `current` is the interpreter's current-code cell.
// `body`: the run is a function's body, whose frame is the innermost, and
// a return or exit in it may end the run with its value in `result`.
bool run(NodeId code, uint32_t pos, Cell* result, Cell& current, bool body = false);

// Counts since start: forms compiled, runs of a form, blocks left to the
// walker, generic steps a failed guard took, runs that went out of step
// with their block, tries of a loop's quiet rounds.
struct Stats {
    uint64_t compiled = 0;
    uint64_t runs = 0;
    uint64_t walker = 0;
    uint64_t fallbacks = 0;
    uint64_t out_of_step = 0;
    uint64_t quiet_tries = 0;
};
[[nodiscard]] Stats stats();

// Empties the table and has every collection empty it of the forms not
// running, and tells the series writers' hook which forms to mark stale.
void init();

}  // namespace qor::interpreter::compiled
