// The interpreter's step routines, shared by the plain walker (interpreter.cpp) and the compiled forms
// (compiled_*.cpp), which run the same steps in the same order. Not for use outside the evaluator.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "runtime/core/cell.h"
#include "runtime/datatypes/arg_cache.h"
#include "runtime/eval/interpreter.h"
#include "runtime/eval/interrupt.h"
#include "runtime/eval/trace.h"
#include "runtime/memory/call_stack.h"
#include "runtime/memory/node.h"
#include "runtime/memory/series.h"
#include "runtime/words/context.h"
#include "runtime/words/word.h"

namespace qor::interpreter::internal {

// The value cell of a bound word (on the data stack for a running function), its context's cells in
// `*context_cell`. nullptr when the word has no value to offer (unbound, or a function context that is
// not running); the context layer's slower lookup then gives the error.
inline Cell* bound_value(const Cell& word, const Cell** context_cell = nullptr) {
    const Cell* cells = nullptr;
    Cell* const slot = context::bound_slot(word, cells);
    if (context_cell && slot) *context_cell = cells;
    return slot;
}

// Whether a word holding an operator stands at `pos`, taking the value before it as its left operand.
inline bool operator_at(NodeId code, uint32_t pos) {
    series::Buffer* b = series::buffer(code);
    if (pos >= b->length()) return false;
    const Cell& w = b->cells()[pos];
    if (type_of(w) != TypeId::word) return false;
    const Cell* value = bound_value(w);
    return value != nullptr && type_of(*value) == TypeId::op;
}

inline bool is_callable(TypeId t) {
    return t == TypeId::native || t == TypeId::action || t == TypeId::function || t == TypeId::routine;
}

// The types of data: all but the callables, the operators and unset, as one bit test (ids are below 64).
inline constexpr uint64_t not_data = uint64_t{1} << to_int(TypeId::native) | uint64_t{1} << to_int(TypeId::action) |
                                     uint64_t{1} << to_int(TypeId::function) | uint64_t{1} << to_int(TypeId::routine) |
                                     uint64_t{1} << to_int(TypeId::unset) | uint64_t{1} << to_int(TypeId::op);
static_assert(type_table_size <= 64);
inline bool is_data(TypeId t) { return (not_data >> to_int(t) & 1) == 0; }

// The numbers the operators' fast paths take.
inline bool is_number(TypeId t) { return t == TypeId::integer || t == TypeId::float_ || t == TypeId::money; }

// Left operands whose operators take the fast paths: the numbers, and dates and times, whose arithmetic
// and comparison the fast paths hand to the datatype's action as the operator's call would.
inline bool fast_operand(TypeId t) { return is_number(t) || t == TypeId::date || t == TypeId::time; }

// Fetches one argument of the cache entry's kind from the code, pushes it and answers the next
// position (`mode`: call_mode bits).
uint32_t fetch_one(const Cell& entry, const Cell& name, NodeId code, uint32_t pos, uint32_t flags, uint32_t mode);
// Raises the argument-type error for the value on top of the stack.
[[noreturn]] void refuse_arg(const Cell& entry, const Cell& name);
// Raises the argument-type error when the entry does not admit the type of the value on top.
inline void check_arg(const Cell& entry, const Cell& name) {
    if (!arg_cache::admits(entry, type_of(stack::data.top[-1]))) [[unlikely]] refuse_arg(entry, name);
}
// A refinement's entry index and ordinal among the argument cache's entries from `from`; false if absent.
bool find_refinement(NodeId cache, uint32_t from, uint32_t sym, uint32_t& entry, uint32_t& ordinal);
// The operator look-ahead after a value, from `pos`; answers the position after it.
uint32_t infix_look_ahead(NodeId code, uint32_t pos);
// Sets the word of a set-word to the value on top of the stack.
void set_from_top(const Cell& set_word);
// The fast path code of an operator's function (0-7 arithmetic, 8 + the comparison code), -1 for none.
int fast_code(const Cell& fn);
// The plain expression loop of a block from `pos`, each value into `result`; false when an exit is pending.
bool run_expressions(NodeId code, uint32_t pos, Cell* result);
// The most refinements whose slots a native's code receives, and the slots of a call naming none (-1).
inline constexpr uint32_t max_refinements = 32;
inline constexpr std::array<int32_t, max_refinements> absent_refinements = [] {
    std::array<int32_t, max_refinements> row{};
    row.fill(-1);
    return row;
}();
// Runs a native's, action's or routine!'s code in its frame with the refinement slots found (none for a
// routine!, whose frame holds its refinements); an exit the code started stays pending.
void run_routine(const Cell& fn, std::span<const int32_t> refinements);
// A copy of the current-code cell read a word at a time. Its position is written alone at every
// statement; a whole-cell read right after would wait for that store to reach the cache (a store is
// forwarded only to a load it covers whole), stalling every call and every block entered.
[[gnu::always_inline]] inline Cell current_copy(const Cell& cell) {
    uint32_t header = cell.header, position = cell.w1, node = cell.w2, w3 = cell.w3;
    // Four reads the compiler may not merge into one.
    __asm__("" : "+r"(header), "+r"(position), "+r"(node), "+r"(w3));
    return Cell{header, position, node, w3};
}
// Puts a current-code cell back when a block's or a body's run ends, however it ends.
struct KeepCurrent {
    Cell& cell;
    const Cell saved;
    explicit KeepCurrent(Cell& c) : cell(c), saved(current_copy(c)) {}
    ~KeepCurrent() { cell = saved; }
    KeepCurrent(const KeepCurrent&) = delete;
    KeepCurrent& operator=(const KeepCurrent&) = delete;
};
// Starts a function's body in its open call frame: the function's context reads its values from the
// frame, which is marked as running a body.
inline void enter_body(const Cell& fn) {
    stack::set_context_values(fn.w1, context::stack_values_ref(stack::index_of(stack::data.base)));
    stack::set_body_flag(true);
}
// After a body's run: a return or exit ends at its function; false when another exit passes (still pending).
inline bool end_body() {
    if (stack::exiting()) [[unlikely]] {
        if (stack::pending != stack::exit_return && stack::pending != stack::exit_exit) return false;
        stack::take_exit();
    }
    return true;
}
// Whether Ctrl-C asks for a halt (and the halt throw started).
inline bool halt_requested() { return interrupt::requested() && interrupt::take(); }
// The checks every engine makes when a statement ends with its value on top: a Ctrl-C halt, then the
// value goes to the block's result slot (the stack cut back to it), then the expression event when
// tracing wants it (`next`: where the block goes on). False when a halt or an exit is under way.
[[gnu::always_inline]] inline bool statement_done(NodeId code, uint32_t next, Cell* result) {
    if (halt_requested()) [[unlikely]] return false;
    *result = stack::data.top[-1];
    stack::data.top = result + 1;
    if (trace::wanted(trace::expr)) [[unlikely]] {
        trace::fire(trace::expr, code, next, nullptr, result);
        if (stack::exiting()) return false;
    }
    return true;
}

}  // namespace qor::interpreter::internal
