// What the table of compiled forms (compiled_table.cpp) and the dispatch
// loop (compiled_run.cpp) share. Internal to the compiled engine.
#pragma once

#include "runtime/core/cell.h"
#include "runtime/eval/compiled.h"
#include "runtime/eval/compiled_form.h"
#include "runtime/memory/node.h"

namespace qor::interpreter::compiled {

// The counts stats() answers: the table counts forms compiled and blocks
// left to the walker, the loop its runs, fallbacks and runs out of step.
extern Stats counts;

// A run of the form of the block at `code`, as run() runs it: the form is
// kept from being dropped while it runs.
bool run_form(Form& f, NodeId code, Cell* result, Cell& current, bool body);

// The same for a block a native runs (not a function's body) whose form is
// one statement valued at once: its value had with no run when it can be.
bool run_whole(Form& f, NodeId code, Cell* result, Cell& current);

}  // namespace qor::interpreter::compiled
