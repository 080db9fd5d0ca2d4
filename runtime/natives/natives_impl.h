// Shared helpers of the native routines.
#pragma once

#include <span>

#include "runtime/core/cell.h"
#include "runtime/core/error_fire.h"
#include "runtime/core/symbol_ids.h"
#include "runtime/datatypes/none.h"
#include "runtime/datatypes/unset.h"
#include "runtime/eval/interpreter.h"
#include "runtime/natives/natives.h"
#include "runtime/memory/call_stack.h"

namespace qor::natives::impl {

// Puts every routine into its slot of the natives table, by name: the list
// of every natives file's install function is natives_install.cpp.
void install(Table& table);

// Whether the last print or prin ended its output with a line break.
[[nodiscard]] bool last_print_newline();

// The unbound refinement /local.
[[nodiscard]] Cell words_refinement_local();

// A switch's choice among its cases: the position in the cases block of
// the block after the first case equal to the value (of its type; a word
// equal to a word of its spelling in any case), `no_block` when none
// follows that case, `no_case` when no case is equal to the value.
inline constexpr int64_t no_block = -1;
inline constexpr int64_t no_case = -2;
[[nodiscard]] int64_t switch_block(const Cell& value, const Cell& cases);

// The argument cell i of the current native frame.
using stack::arg;

// What a loop does after its body ran: go on, leave (break), or return at
// once because another exit passes through.
enum class Step : uint8_t { next, leave, pass };
[[nodiscard]] inline Step after_body() {
    if (!stack::exiting()) [[likely]] return Step::next;
    if (stack::pending == stack::exit_continue) {
        stack::take_exit();
        return Step::next;
    }
    if (stack::pending == stack::exit_break) {
        stack::take_exit();
        return Step::leave;
    }
    return Step::pass;
}

// The strict truth test: an unset value has no truth.
[[nodiscard]] inline bool strict_truthy(const Cell& v) {
    if (type_of(v) == TypeId::unset) error::fire(error::Id::no_return);
    return interpreter::truthy(v);
}

// A cell of a foreach's or remove-each's block of words as the word! it
// sets: a word, set-word, get-word or lit-word. Any other value raises
// invalid-arg with it, at the loop's start or at a round after its body
// put the value into the block.
[[nodiscard]] inline Cell as_loop_word(const Cell& cell) {
    const TypeId t = type_of(cell);
    if (t != TypeId::word && t != TypeId::set_word && t != TypeId::get_word && t != TypeId::lit_word)
        error::fire(error::Id::invalid_arg, {cell});
    Cell word = cell;
    set_type_keep_flags(word, TypeId::word);
    return word;
}

// The item of a series at a position as foreach takes it: a block's cell
// directly, any other series' item by `pick` (a char! of a string, an
// integer! of a binary!), into `out`, which is written whole.
void series_item(const Cell& series, uint32_t pos, Cell& out);

// Opens the loop frame with its result slot.
inline Cell* open_loop() {
    stack::mark_loop(to_int(Sym::tag_body));
    return stack::push(unset::value);
}

// What a loop does once its body ran into the result slot: the step, the
// data top cut back to the slot unless another exit passes through.
[[nodiscard]] inline Step end_body() {
    const Step step = after_body();
    if (step != Step::pass) stack::keep();
    return step;
}

// Evaluates a block of a control native into its frame's first slot.
inline void run_block(const Cell& block) { interpreter::eval_block(block, true); }

// Runs the body into the loop's result slot.
inline Step run_body(const Cell& body) {
    run_block(body);
    return end_body();
}

// Whether an exit pending after a while condition ran passes on (the
// caller returns); break and continue have no place there and are errors.
[[nodiscard]] inline bool cond_exit_passes() {
    if (stack::pending != stack::exit_break && stack::pending != stack::exit_continue) return true;
    stack::take_exit();
    error::fire(error::Id::while_cond);
}

// if, unless, either, while, until and a loop of a whole count, run on the
// arguments of their frame (`a`).
inline void run_if(Cell* a) {
    if (!interpreter::truthy(a[0])) {
        a[0] = none::value;
        return;
    }
    run_block(a[1]);
}

inline void run_unless(Cell* a) {
    if (interpreter::truthy(a[0])) {
        a[0] = none::value;
        return;
    }
    run_block(a[1]);
}

inline void run_either(Cell* a) {
    if (strict_truthy(a[0])) run_block(a[1]);
    else run_block(a[2]);
}

inline void run_while(Cell* a) {
    const Cell cond = a[0], body = a[1];
    open_loop();
    for (;;) {
        run_block(cond);
        if (stack::exiting() && cond_exit_passes()) return;
        stack::keep();
        if (!strict_truthy(*stack::data.base)) break;
        const Step step = run_body(body);
        if (step == Step::pass) return;
        if (step == Step::leave) break;
    }
    stack::revert();
    a[0] = unset::value;
}

// The body again until it ends true; a continue skips the test, a break
// leaves with the value of the last body that ended.
inline void run_until(Cell* a) {
    const Cell body = a[0];
    open_loop();
    for (;;) {
        run_block(body);
        if (stack::exiting()) {
            if (stack::pending == stack::exit_continue) {
                stack::take_exit();
                stack::keep();
                continue;
            }
            if (stack::pending != stack::exit_break) return;
            stack::take_exit();
            break;
        }
        stack::keep();
        if (strict_truthy(*stack::data.base)) break;
    }
    stack::unwind_set_result();
}

inline void run_loop(Cell* a, int64_t count) {
    const Cell body = a[1];
    if (count <= 0) {
        a[0] = none::value;
        return;
    }
    open_loop();
    for (int64_t remaining = count; remaining > 0;) {
        const Step step = run_body(body);
        remaining--;
        if (step == Step::pass) return;
        if (step == Step::leave) break;
    }
    stack::unwind_set_result();
}

}  // namespace qor::natives::impl
