// The control natives as the compiled engine meets them. When the natives are installed, a control
// native (if, either, loop, case, catch ...) enrols here by its number a handler the engine runs in
// place of its routine, a shape the compiler lays out inline, or both. The evaluator knows no
// native by number: it asks this table.
#pragma once

#include <cstdint>
#include <span>

#include "runtime/core/cell.h"

namespace qor::interpreter::control {

// Runs the native on its open frame's arguments (`args`, the frame's first cell; refinement slots
// as a routine gets them), its result into args[0]; false, nothing done, when it leaves them to the
// native's routine. A handler runs as the evaluator's own step: nothing it runs may call back from
// C++ in a way that needs a routine's way out of an exit.
using Handler = bool (*)(Cell* args, std::span<const int32_t> refinements);

void enrol(uint32_t native, Handler handler);

// The handlers by native number; none from handler_count on.
extern Handler* handlers;
extern uint32_t handler_count;

// A native's handler, nullptr when none; asked at every native call the compiled engine makes.
[[nodiscard]] inline Handler handler(uint32_t native) { return native < handler_count ? handlers[native] : nullptr; }

// How the compiler may lay a control native's literal blocks out inline, as jumps in the calling
// block's form, the dispatch loop running the native's behaviour itself. `none`: left to the call.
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
    case_,    // [block]: condition-block pairs: the block after the first true condition, else none
    switch_,  // [value cases]: the block after the first case equal to the value (switch_block), else none
    // ['word series body-block]: as foreach, the items dropped whose body ends true (remove_sweep.h);
    // its value the series
    remove_each,
    // ['word body-block]: the word's series at each position from its own to its tail before each body
    forall_,
};

// Whether the shape is a loop's, whose body the compiler lays out between a loop_open and a loop_close.
[[nodiscard]] constexpr bool is_loop(Shape s) {
    return s == Shape::while_ || s == Shape::until || s == Shape::loop || s == Shape::repeat || s == Shape::foreach_ ||
           s == Shape::remove_each || s == Shape::forall_;
}

void enrol_shape(uint32_t native, Shape shape);

// The shape of a native number; none when it has none. Asked when compiling.
[[nodiscard]] Shape shape(uint32_t native);

}  // namespace qor::interpreter::control
