// Calls made by the compiled engine's invoke instruction (compiled_call.cpp) and what they need of the
// table of forms (compiled_table.cpp) and the dispatch loop. Internal to the compiled engine.
#pragma once

#include <cstdint>
#include <span>

#include "runtime/core/cell.h"
#include "runtime/datatypes/function.h"
#include "runtime/datatypes/logic.h"
#include "runtime/datatypes/none.h"
#include "runtime/eval/compiled_form.h"
#include "runtime/eval/control_table.h"
#include "runtime/eval/interpreter_internal.h"
#include "runtime/eval/trace.h"
#include "runtime/memory/call_stack.h"
#include "runtime/memory/node.h"
#include "runtime/memory/series.h"

namespace qor::interpreter::compiled {

// The form the table holds for the block at `code` from `pos` when it is
// compiled, current and runs on its own loop; nullptr otherwise.
Form* ready_form(NodeId code, uint32_t pos);

// The form the table holds for that block in any state (kept_form tells if it serves); nullptr if none.
Form* held_form(NodeId code, uint32_t pos);

// Pushes the cells of function `fn`'s frame after its mandatory arguments: each refinement off, none
// for its arguments. The instruction keeps their pattern after the first time.
void push_refinement_cells(Ins& i, const Cell& fn);

// A function's call, its frame open at `place` with the mandatory arguments pushed, when no kept
// form of its body serves: refinement cells and locals laid out, the body evaluated, the frame
// closed with the value in place[1]. False when an exit passes on; the frame stays for it to unwind.
bool call_function(Ins& i, Cell* place, const Cell& name, NodeId code);

// The form an invoke keeps for a function's body, while it serves: same serial, current, running on
// its own loop, and nothing traces (nor is `fn` traced). Whether the form is `fn`'s body needs no
// check: the call instruction lets only the function the form was kept for through, and a
// function's body never changes.
[[gnu::always_inline]] inline Form* kept_form(const Ins& i, const Cell& fn) {
    Form* const f = i.callee.form;
    if (!f || f->serial != i.callee.serial || f->stale || f->walker || f->relearn) [[unlikely]] return nullptr;
    compiled_length_holds(f->node, f->length);
    if (trace::state.on || (fn.header & (function::flag_trace | function::flag_no_trace))) [[unlikely]] return nullptr;
    return f;
}

// Pushes the locals' cells of a function's frame: its /local flag off, none for each word, with one
// check of the stack's room. `count` is read once: the compiler cannot tell that a cell written is
// not the instruction's, and would read it again after each.
[[gnu::always_inline]] inline void push_locals(const Ins& i) {
    const uint32_t count = i.count;
    if (count == 0) return;
    Cell* const at = stack::data.top;
    if (static_cast<size_t>(stack::data.limit - at) <= count) [[unlikely]] {
        for (uint32_t l = 0; l < count; l++) stack::push(l == 0 ? logic::false_value : none::value);
        return;
    }
    at[0] = logic::false_value;
    for (uint32_t l = 1; l < count; l++) at[l] = none::value;
    stack::data.top = at + count;
}

// When the invoke's kept form of the body serves: pushes the frame's refinement cells and locals and
// answers the form; nullptr, nothing done, otherwise.
[[gnu::always_inline]] inline Form* lay_kept(Ins& i, Cell* place) {
    Form* const f = kept_form(i, *place);
    if (!f) return nullptr;
    if (i.locals) push_refinement_cells(i, *place);
    push_locals(i);
    return f;
}

// Starts the body of a call lay_kept laid out: the function's context reads the frame.
[[gnu::always_inline]] inline void start_kept(const Cell& fn) {
    internal::enter_body(fn);
    stack::check_native_depth();
}

// That call's body ended (`ran`: with its value in `result`, else by an exit): a return or exit
// stops at the function and the frame closes, the value in place[1]. False when another exit passes
// on; the frame stays for it to unwind.
[[gnu::always_inline]] inline bool leave_kept(const Cell* result, bool ran) {
    if (ran) [[likely]] *stack::data.base = *result;
    if (!internal::end_body()) return false;
    stack::unwind_last();
    return !stack::exiting();
}

// Whether a form may run effect-free (compiled_effect_free.cpp): each instruction, or each before a
// return or exit, changes nothing a run cannot put back and calls only functions; a run that
// reaches the others declines.
[[nodiscard]] bool effect_free(const Form& f);

// Runs the effect-free `body` of a function whose frame lay_kept laid out at `place`, with the calls
// it makes, its value in `value`. False when the run declines; the frame is then as laid out, for
// the dispatch loop to run the call.
[[nodiscard]] bool call_effect_free(Ins& i, Form& body, Cell* place, Cell& value);

// A native's, action's or routine's call, its frame open at `place` with the arguments pushed;
// `given` holds the refinement slots the call names, nullptr for none. The frame is closed with the
// value in place[1]; false when an exit passes on.
bool call_native(const Ins& i, Cell* place, const Cell& name, NodeId code, const int32_t* given);

// Runs a native's, action's or routine's code on its open frame: a control native's handler when
// nothing traces and the handler takes the arguments, else its routine.
[[gnu::always_inline]] inline void run_native(const Cell& fn, std::span<const int32_t> slots) {
    if (type_of(fn) == TypeId::native && !trace::state.on) {
        if (const control::Handler h = control::handler(fn.w1); h && h(stack::data.base, slots)) return;
    }
    internal::run_routine(fn, slots);
}

}  // namespace qor::interpreter::compiled
