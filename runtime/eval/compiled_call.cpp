// Calls from compiled code. A function's invoke keeps the form of the function's body, so the call
// lays out the frame and the dispatch loop runs that form with no block evaluation or table search,
// while the form serves (kept_form). Otherwise the body runs by its evaluation, and the form the
// table holds after it is kept for the next call. A native's, action's or routine's call hands its
// code the refinement slots the instruction holds, or a shared row of absent slots for none.
#include "runtime/eval/compiled_call.h"

#include <algorithm>

#include "runtime/datatypes/arg_cache.h"
#include "runtime/datatypes/function.h"
#include "runtime/datatypes/logic.h"
#include "runtime/datatypes/none.h"
#include "runtime/datatypes/unset.h"
#include "runtime/eval/control_table.h"
#include "runtime/eval/interpreter_internal.h"
#include "runtime/eval/trace.h"
#include "runtime/memory/call_stack.h"
#include "runtime/memory/series.h"

namespace qor::interpreter::compiled {

namespace {

// Calls `each(refinement)` for each cell of a function's frame after its mandatory arguments, in
// order, as the walker lays them out: a refinement's flag, or one of its arguments.
template <class Each>
void for_each_tail_cell(const Cell& fn, Each&& each) {
    const NodeId cache = arg_cache::of(fn);
    bool past = false;
    for (uint32_t j = 0; j < series::buffer(cache)->length(); j++) {
        const TypeId t = type_of(series::buffer(cache)->cells()[j]);
        if (t == TypeId::refinement) past = true;
        if (past && (t == TypeId::refinement || t == TypeId::typeset)) each(t == TypeId::refinement);
    }
}

// Reads the pattern of those cells once into the instruction.
void learn_tail(Ins& i, const Cell& fn) {
    uint32_t cells = 0;
    uint64_t flags = 0;
    for_each_tail_cell(fn, [&](bool refinement) {
        if (cells < 64 && refinement) flags |= uint64_t{1} << cells;
        cells++;
    });
    i.callee.tail_flags = flags;
    i.callee.tail_cells = cells <= 64 ? cells : Ins::long_tail;
}

}  // namespace

void push_refinement_cells(Ins& i, const Cell& fn) {
    if (i.callee.tail_cells == Ins::no_tail) [[unlikely]] learn_tail(i, fn);
    if (i.callee.tail_cells == Ins::long_tail) [[unlikely]] {
        // More cells than the instruction keeps a pattern of: read each call.
        for_each_tail_cell(fn, [](bool refinement) { stack::push(refinement ? logic::false_value : none::value); });
        return;
    }
    // Every cell at once, with one check of the stack's room.
    const uint32_t n = i.callee.tail_cells;
    Cell* const at = stack::data.top;
    if (static_cast<size_t>(stack::data.limit - at) <= n) [[unlikely]] {
        for (uint32_t c = 0; c < n; c++) stack::push((i.callee.tail_flags >> c & 1) ? logic::false_value : none::value);
        return;
    }
    for (uint32_t c = 0; c < n; c++) at[c] = (i.callee.tail_flags >> c & 1) ? logic::false_value : none::value;
    stack::data.top = at + n;
}

namespace {

// The body by the general way, then the form it left in the table kept.
bool run_general(Ins& i, const Cell& fn) {
    if (!run_function_body(fn)) return false;
    const Cell body = *function::part(fn, function::Part::body);
    if (type_of(body) != TypeId::block) return true;
    if (Form* f = ready_form(body.w2, body.w1)) {
        i.callee.form = f;
        i.callee.serial = f->serial;
    }
    return true;
}

}  // namespace

bool call_function(Ins& i, Cell* place, const Cell& name, NodeId code) {
    if (i.locals) push_refinement_cells(i, *place);
    if (trace::wanted(trace::call)) [[unlikely]] {
        trace::fire(trace::call, code, i.end, &name, place);
        if (stack::exiting()) return false;
    }
    push_locals(i);
    if (!run_general(i, *place)) return false;
    stack::unwind_last();
    return !stack::exiting();
}

bool call_native(const Ins& i, Cell* place, const Cell& name, NodeId code, const int32_t* given) {
    const std::span<const int32_t> slots(given ? given : internal::absent_refinements.data(),
                                         std::min(i.count, internal::max_refinements));
    if (trace::wanted(trace::call)) [[unlikely]] {
        trace::fire(trace::call, code, i.end, &name, place);
        if (stack::exiting()) return false;
    }
    run_native(*place, slots);
    if (stack::exiting()) [[unlikely]] return false;
    stack::unwind();
    return true;
}

}  // namespace qor::interpreter::compiled
