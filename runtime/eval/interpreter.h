// The interpreter: evaluates blocks of values expression by expression.
//
// A code position is a series node and an index, never an address: each step reads its cell through
// the node and stops at the tail as it is then, so a block that changes or moves while it runs is read
// safely. Each step pushes its value as one new cell on the data stack. Words are read by their binding
// (context node and index). Callables collect their arguments from the code that follows them; an infix
// operator takes the value just computed as its left argument and one operand on its right, left to right.
//
// Errors are C++ exceptions; break, continue, return, exit and throw set `stack::pending`, and every
// step returns at once while an exit is pending (see exit_codes.h).
#pragma once

#include <cstdint>
#include <span>

#include "runtime/core/cell.h"
#include "runtime/memory/node.h"

namespace qor::interpreter {

namespace eval_flag {
inline constexpr uint32_t no_infix = 1;           // the operand of an operator: no look-ahead
inline constexpr uint32_t literal_functions = 2;  // function values in the code are data
}  // namespace eval_flag

void init();

// The engine for blocks that run again: their compiled forms (compiled.h, the default), or the plain
// walker alone, chosen for the whole process by QOR_ENGINE=walker (the reference the tests compare to).
enum class Engine : uint8_t { compiled, walker };
extern Engine engine;

// Evaluates the block from its index to its tail (in a frame of its own only while tracing); the last
// value (unset for an empty block) goes into the enclosing frame's result slot, or is pushed.
void eval_block(const Cell& block, bool into_result);

// Evaluates one expression at the position and pushes its value; answers the position after it.
uint32_t eval_expression(NodeId code, uint32_t position, uint32_t flags = 0);

// Evaluates one expression (in a native frame named `<body>` unless it is a plain value) and leaves its
// value pushed, or in the caller's result slot; answers the next position.
uint32_t eval_next(NodeId code, uint32_t position, bool push);

// Calling modes of `apply`.
namespace call_mode {
inline constexpr uint32_t fill_missing = 1;  // missing trailing arguments become none
inline constexpr uint32_t all = 2;           // each refinement from the code: on or off, then its arguments
inline constexpr uint32_t safer = 4;         // with all: an inactive refinement's arguments are skipped
inline constexpr uint32_t values = 8;        // the code holds the argument values themselves
}  // namespace call_mode

// Calls a function value with arguments collected from the code at the position; `name` is the word it
// was reached by (any other value: an anonymous call). Refinements named in a path are the cells of
// `refinements.path` from `from` to its tail. Pushes the result; answers the next position.
struct PathRefinements {
    NodeId path = 0;
    uint32_t from = 0;
};
uint32_t eval_function(const Cell& fn, const Cell& name, NodeId code, uint32_t position,
                       const PathRefinements& refinements = {}, uint32_t mode = 0);

// Calls a function value (an operator's too) with `args`, unevaluated, as its mandatory arguments, every
// refinement off; a word `name` names the frame. A function! gets none for missing arguments and no type
// check (its frame is laid out directly: no allocation per call); the others are checked as a call from
// code is. `args` must not point into a series buffer. Pushes the result, or leaves an exit pending.
void call_with(const Cell& fn, std::span<const Cell> args, const Cell& name = unset_cell);

// Evaluates a path (get: no function is called; set: the last element is set to `*value`); pushes the
// value and answers the next code position.
enum class PathMode : uint8_t { call, get, set };
uint32_t eval_path(const Cell& path, NodeId code, uint32_t position, PathMode mode, const Cell* value = nullptr);
// The same walk from `container`, the path's first word's value read before anything of the path ran;
// `element`, when not nullptr, is the value of its first element (a paren the caller ran).
uint32_t eval_path_from(const Cell& path, NodeId code, uint32_t position, PathMode mode, const Cell* value,
                        const Cell& container, const Cell* element);

// Runs an interpreted function body in the open call frame (its arguments on the stack from the base)
// into the frame's result slot. False when an exit other than return or exit passes (it stays pending).
bool run_function_body(const Cell& fn);

// Whether a value counts as true: everything but none and false.
[[nodiscard]] inline bool truthy(const Cell& v) {
    const TypeId t = type_of(v);
    return t != TypeId::none && !(t == TypeId::logic && v.w1 == 0);
}

// For the collector: marks each cell the interpreter keeps outside the stacks.
template <class Mark>
void for_each_root(Mark&& mark);

// The process-wide cell holding the block being evaluated, indexed at the current expression (for errors).
[[nodiscard]] const Cell& current_code();
[[nodiscard]] Cell& current_code_cell();
[[nodiscard]] Cell& trace_callback_cell();
// The current code when the throw under way started: a throw that no catch
// takes is reported near the throw, not near the last catch it passed.
[[nodiscard]] Cell& throw_code_cell();

template <class Mark>
void for_each_root(Mark&& mark) {
    mark(current_code_cell());
    mark(trace_callback_cell());
    mark(throw_code_cell());
}

}  // namespace qor::interpreter
