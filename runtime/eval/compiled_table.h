// What the table of compiled forms (compiled_table.cpp) and the dispatch
// loop (compiled_run.cpp) share. Internal to the compiled engine.
#pragma once

#include "runtime/core/cell.h"
#include "runtime/eval/compiled.h"
#include "runtime/eval/compiled_form.h"
#include "runtime/memory/node.h"

namespace qor::interpreter::compiled {

// The counts stats() answers: the table counts forms compiled and blocks left to the walker, the
// loop its runs, fallbacks, runs out of step and quiet-round tries.
extern Stats counts;

// Runs the form of the block at `code` as run() does, keeping the form from being dropped meanwhile.
bool run_form(Form& f, NodeId code, Cell* result, Cell& current, bool body);

// The same for a block a native runs (not a function's body) whose form is one statement valued at
// once: gives its value with no run when it can.
bool run_whole(Form& f, NodeId code, Cell* result, Cell& current);

}  // namespace qor::interpreter::compiled
