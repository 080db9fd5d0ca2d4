// The control natives as the compiled engine meets them: a native whose
// behaviour the compiler may run in its own call (if, either, unless,
// while, until, loop, case, switch, catch) enrols a handler here, by its
// native number, when the natives are installed. The evaluator knows no
// native by number: it asks this table.
#pragma once

#include <cstdint>
#include <span>

#include "runtime/core/cell.h"

namespace qor::interpreter::control {

// Runs the native on the arguments of its open frame (`args`, the frame's
// first cell, with the refinements' slots as a native's routine gets
// them), its result into args[0]; false, with nothing done, when it leaves
// these arguments to the native's own routine. A handler runs as the
// evaluator's own step: what it runs calls nothing back from C++ that
// would need a routine's way out of an exit.
using Handler = bool (*)(Cell* args, std::span<const int32_t> refinements);

void enrol(uint32_t native, Handler handler);

// The handlers by native number, past the last one with a handler none.
extern Handler* handlers;
extern uint32_t handler_count;

// The handler of a native number; nullptr when it has none. Asked at
// every native call the compiled engine makes.
[[nodiscard]] inline Handler handler(uint32_t native) { return native < handler_count ? handlers[native] : nullptr; }

// How the compiler may lay a control native's blocks out inline, as jumps
// in the form of the block that calls it, when they are literal blocks in
// the code: the shape names the native's behaviour, which the dispatch loop
// runs itself. `none` for a native it leaves to its call.
enum class Shape : uint8_t {
    none,
    if_,     // [condition block]: the block when the condition is true, else none
    unless,  // [condition block]: the block when the condition is false, else none
    either,  // [condition true-block false-block]: strict about an unset condition
    while_,  // [condition-block body-block]
    until,   // [body-block]: again until the body ends true
    loop,    // [count body-block]: a whole count; any other count takes the routine
    repeat,  // ['word count body-block]: as loop, the word set to 1, 2 .. count before each body
    foreach_,  // ['word series body-block]: the word set to each item of a block or string before each body
    // Exits the dispatch loop may make jumps of where it knows their target:
    return_,    // [value]: the end of the function body it is in
    exit,       // []: as return, with no value
    break_,     // [/return value]: past the loop it is in
    continue_,  // []: the loop's next iteration
    // Blocks whose expressions the dispatch loop tests one by one:
    any_,  // [block]: the first value that is not none or false ends it, else none
    all_,  // [block]: the first none or false ends it with none, else the last value
    // [block]: conditions each followed by a block; the block after the
    // first condition that is not none or false runs, and gives the value,
    // else none
    case_,
    // [value cases]: the block after the first case equal to the value
    // runs and gives the value (natives::impl::switch_block), else none
    switch_,
};

void enrol_shape(uint32_t native, Shape shape);

// The shape of a native number; none when it has none. Asked when compiling.
[[nodiscard]] Shape shape(uint32_t native);

}  // namespace qor::interpreter::control
