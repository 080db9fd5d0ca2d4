// The compiled engine, the default one: a block that runs again is compiled once into one array of
// instructions with inline caches (compiled_form.h), run by one dispatch loop. The walker stays the
// reference, and runs whole every block the compiler cannot compile.
#pragma once

#include <cstdint>

#include "runtime/core/cell.h"
#include "runtime/memory/node.h"

namespace qor::interpreter::compiled {

// Runs a block's expressions from `pos` as the walker's expression loop does, each value into
// `result` (the data top cut back to it after each), through the block's compiled form once it has
// one. False when an exit is pending. `current` is the interpreter's current-code cell. `body`: the
// run is a function's body, whose frame is the innermost; a return or exit in it may end the run
// with its value in `result`.
bool run(NodeId code, uint32_t pos, Cell* result, Cell& current, bool body = false);

// Counts since start: forms compiled, runs of a form, blocks left to the walker, generic steps a
// failed guard took, steps of instructions compiled generic (what the compiler could not lay out),
// runs that went out of step with their block, tries of a loop's quiet rounds.
struct Stats {
    uint64_t compiled = 0;
    uint64_t runs = 0;
    uint64_t walker = 0;
    uint64_t fallbacks = 0;
    uint64_t generic = 0;
    uint64_t out_of_step = 0;
    uint64_t quiet_tries = 0;
};
[[nodiscard]] Stats stats();

// Empties the table, has every collection drop the forms not running, and installs the series
// writers' hooks that mark forms stale on a write or move their words on a rebinding.
void init();

}  // namespace qor::interpreter::compiled
