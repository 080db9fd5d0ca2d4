// Calls made by the compiled engine's invoke instruction (compiled_call.cpp)
// and what they need of the table of forms and the dispatch loop
// (compiled_run.cpp). Internal to the compiled engine.
#pragma once

#include <cstdint>
#include <span>

#include "runtime/core/cell.h"
#include "runtime/eval/compiled_form.h"
#include "runtime/memory/node.h"

namespace qor::interpreter::compiled {

// Runs a function body's form (its expressions into `result`) in the
// function's frame, where return and exit end the run; false when an exit
// is pending.
bool run_body_form(Form& f, Cell* result, Cell& current);

// The form the table holds for the block at `code` from `pos` when it is
// compiled, current and runs on its own loop; nullptr otherwise.
Form* ready_form(NodeId code, uint32_t pos);

// Pushes the refinement cells of the frame of `fn` (a function) that
// follow its mandatory arguments: each refinement off, none for each of
// its arguments; the instruction keeps their pattern after the first time.
void push_refinement_cells(Ins& i, const Cell& fn);

// A function's call whose frame is open at `place` with its mandatory
// arguments pushed: its refinement cells and locals laid out, its body
// run, its frame closed with the value in place[1]. False when an exit
// passes on (the frame then stays for the exit to unwind).
bool call_function(Ins& i, Cell* place, const Cell& name, NodeId code, Cell& current);

// A native's, action's or routine's call whose frame is open at `place`
// with its arguments pushed: `given` holds the refinement slots the call
// names, empty when it names none. Its frame is closed with the value in
// place[1]; false when an exit passes on.
bool call_native(const Ins& i, Cell* place, const Cell& name, NodeId code, const int32_t* given);

}  // namespace qor::interpreter::compiled
