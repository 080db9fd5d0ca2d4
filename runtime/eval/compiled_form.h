// The compiled form of a block: its expressions as one array of stack-machine instructions, each
// with the inline cache its guard reads. The compiler (compiled_compile.cpp) makes it and one
// dispatch loop (compiled_run.cpp) runs it. Internal to the compiled engine.
//
// Each expression the walker would evaluate is a contiguous run of instructions that starts with
// its primary's first instruction. That one carries the expression's `role`, the index past its
// last instruction (`skip`) and the code position past its cells (`end`). When a guard fails, the
// loop runs that whole expression as the walker's step would (as the generic instruction does) and
// goes on past it. When the step ends elsewhere than the form expected, the form is out of step
// with its block: every later instruction takes its generic variant, which reads the code from
// where the step ended.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/core/cell.h"
#include "runtime/core/error_fire.h"
#include "runtime/memory/node.h"
#include "runtime/memory/series.h"

namespace qor::interpreter::compiled {

// The dispatch loop's table of handlers lists them in this order.
enum class Code : uint8_t {
    constant,     // push `value`: a constant (lit-words, lit-paths retyped) or an unevaluated argument
    word,         // push the value of the word at `pos` while it holds data
    get_word,     // push the value of the get-word at `pos`, whatever it is
    call,         // open the call of `value`, named by the word at `pos`, while the word holds it
    literal_arg,  // push the literal argument at `pos` (paren, get-word, get-path) as the walker does for `entry`
    check_arg,    // check the argument on top against entry `value` (bits in `admits`) for the call at `aux`
    refine,       // a function's refinement cells for the call opened at `aux`, on for those the path names
    place,        // move the argument on top into cell `index` of the frame of the call opened at `aux`
    invoke,       // run the call opened at instruction `aux` and leave its value in its place
    operator_,    // the operator word at `pos` while it holds `value`: fast path `fast`, else the walker's call
    apply,        // the operator opened at `aux` on the two values on top (its fast path)
    chain_end,    // the word at `pos` after an expression: no operator now (else the walker's look-ahead)
    set_word,     // set the word at `pos` to the value on top
    field,        // push the field the path at `pos` names of the object its first word holds
    set_field,    // set the field the set-path at `pos` names to the value on top
    // push what the path at `pos` (`value`) reaches by its direct route, else by the walker's step;
    // at once for a series' item by a whole number or get-word, or a map's value by those or a word
    // (`index` 1 to 3, see item_path)
    path_read,
    // set what the set-path at `pos` (`value`) names to the value on top, as the walker's path step
    // does; a block's or paren's item and a map's value at once, as path_read reads them
    path_set,
    paren,        // the paren at `pos` evaluated as a block
    generic,      // one expression at `pos` as the walker evaluates it (its role tells how)
    end_expr,     // a statement of the block ends: its value to the result slot
    // Control natives laid out inline (control_table.h): the call opens and fetches its arguments
    // as any call does, then these stand in place of its invoke, reading the code positions of their
    // segment. branch and loop_open keep the call instruction in `call_of`, the native's refinement
    // count in `count` and the code position past the call in `end`; out of step or tracing they run
    // the native's call on its arguments and go on at `skip`, past the control_end.
    // branch: an if, unless or either (`fast` the shape) tests its condition, going on to `aux` when
    // it fails. A switch's (compiled_loop.h switch_to) goes on to the enter of the block its native
    // would run, found by its place among the cases in `slots` from `refs`, or to `aux`; its cases
    // block (`value`) is watched as segment `index`, which has no instructions.
    branch,
    // while, until, loop, repeat, foreach, remove-each, forall (`fast` the shape): opens the loop's frame, or
    // goes on to `aux` when it runs no time. break goes to `locals` (the loop_close), continue to `from`
    // (the loop_next, or walk_next); a while's condition is segment `index`.
    loop_open,
    // the block `value` starts to run inline as segment `aux`; when it cannot, it runs whole and goes
    // on at `skip`. `fast`: the block's OneStatement.
    enter,
    leave,        // the segment ends: its value into the frame's first cell
    jump,         // on to `aux`
    while_test,   // a while's condition ran: on to `aux` (the loop's close) when false
    until_test,   // an until's body ran: on to `aux` (the loop's close) when true
    loop_next,    // the loop's next iteration at `aux`; a count loop's past its last falls through
    repeat_set,   // a repeat's word set to the iteration's number, a foreach's (`fast` the shape) to its item
    loop_close,   // the loop's frame closes as its native closes it (`fast` the shape)
    control_end,  // the control call opened at `aux` ends: its value takes its place
    // An invoke of return or exit (`fast` the shape) that, in a run of a function's body, ends the
    // run with its value instead.
    exit_body,
    // An invoke of break or continue (`fast` the shape) that goes on at the innermost running loop
    // laid out inline, when there is one.
    jump_loop,
    // A paren laid out inline: a segment as with enter and leave, whose value stays on top as the
    // paren's evaluation leaves it. The enter runs it whole when it cannot run inline and goes on at
    // `locals` (its `skip` is the expression's); the leave goes on with the code at `end`.
    paren_enter,
    paren_leave,
    // Before a while's condition: when that is a comparison of a word with a whole constant or a
    // word (`while [i < n]`), a word alone (`kind` 1), or more operators from a word or a whole
    // constant (`while [d * d <= n]`, `kind` 2), tests it at once over integers and goes on to the
    // body at `aux` or the loop's close at `index`; else on into the condition's segment that follows.
    while_fast,
    // An any, all or case laid out inline (`fast` the shape), after its call and its block's constant.
    // pick_open starts the block's segment past its enter (which only names the segment), leaving
    // the current-code cell at the call as the native does; out of step, tracing or with the block
    // changed, it runs the native's call as a branch does. Its `index` is its first pick.
    // A pick ends each of the segment's statements in place of an end_expr: the value goes to the
    // result slot, and a value that decides goes on to the pick_leave (the result is none when
    // nothing decided an any, or something decided an all). In a case a pick ends a condition:
    // unset is the native's error, true goes on to the block after it, false puts none in the result
    // slot and goes on at the pick's `aux`, past that block.
    // Each pick keeps the next pick in `count` (0 for none). Its `index` marks a condition tested at
    // once, with no instruction of its own run, on the way to the pick (from the case's call, the
    // pick_open or a pick whose condition failed): 1 a comparison of a word, 2 a word alone; in an any
    // or all also 3 a datatype test over a word, 4 an action's call over words alone and constants
    // whose fast path only reads them, 5 an inner any or all whose picks are all marked. The call of
    // an if, unless or either whose condition is an any or all reads these marks too
    // (Condition::picks). A chain_end before a pick is its statement's check for an operator after it.
    // pick_leave puts the value in the frame's first cell; a control_end follows.
    pick_open,
    pick,
    pick_leave,
    // Stands for the word instruction of a statement `word: word op operand` (the operand a whole
    // constant or a word, as the word's `index` tells), laid out as the word, the operator, the
    // operand, the apply, a chain_end when a word follows (`test` 1), the set_word and the end_expr.
    // While both are integers, the operator word holds its operator, the word after holds none and
    // the set-word's cell is known, all of it runs at once; otherwise it runs as the word instruction.
    assign_op,
    // The same for a statement `word op operand` alone (no set_word): its value only to the result slot.
    statement_op,
    // A case's block runs in the call's frame, as the native runs it. case_enter ends the
    // conditions' segment (its mark and level go) and goes on to the block's enter; case_leave ends
    // the block as a leave does, its value the case's in the frame's first cell, and goes on to the
    // control_end at its `aux`, as the jump after it does when the enter ran the block whole.
    case_enter,
    case_leave,
    // An operator_ whose op is made of a function, native or action of two arguments, laid out as
    // that one's call: while the word holds the op, the call opens with the left value as its first
    // argument (a check_arg follows) and its operand (no operators after it) as the second, then its
    // invoke; otherwise the rest of the chain runs as the walker's look-ahead does, and the loop goes
    // on past it.
    infix_call,
    // A call of a datatype test (a routine registered with the type it tests) over a word alone; the
    // TypeId in `index`, its invoke in `locals`. While the call's word holds the test and the word
    // holds data, answers at once whether the data is of the type; otherwise the call as laid out.
    type_test,
    // An invoke of an action called with no refinement named whose fast path (fast::ActionPath in
    // `index`) may take its arguments: the action's work at once when it does, with no routine run.
    invoke_path,
    // A path of a word and a paren (`b/(i + 1)`, `value`), read, or set (`index` 1) to the value on
    // top. path_open pushes the series or map its word holds, the paren laid out inline follows, and
    // path_close reads or sets the item as path_read and path_set do, else by the walker's path step
    // from there with the paren's value. When the word holds anything else, path_open runs the whole
    // path (or set) as the walker does and goes on at `skip`, past the path_close.
    path_open,
    path_close,
    // The loop_next of a loop that walks its series by a rule of its own (`fast` the shape), then its
    // next round at `aux`, or on to the loop_close past it when none is left: a remove-each's round's
    // items dropped or kept by the body's value in the frame's first cell (remove_sweep.h), a forall's
    // word moved to its series' next position.
    walk_next,
    // The last instruction of every form: the run ends. A jump or skip past the last expression lands
    // here, so the loop needs no bounds test per instruction.
    done,
};

// How the expression that starts at an instruction is evaluated where it stands, which is what
// the generic instruction does for it.
enum class Role : uint8_t {
    none,       // no expression starts here
    statement,  // an expression of the block (operators after it included)
    argument,   // an argument of the call at `call_of` (its entry `entry`)
    operand,    // an operator's right operand (no operators after it)
    value,      // the value of a set-word (operators after it included)
};

struct Form;

// A block laid out inline that is one statement running no code while its guards hold, or one call
// of a function whose body is valued at once and so runs no code either (its enter's `fast`). A
// branch taken or a paren then gives its value at once, with no frame and no segment, and a branch
// in a function's body whose block is one return or exit ends the body's run at once with that
// value. A form's `whole` is the same for its own block.
enum class OneStatement : uint8_t {
    none,          // any other block
    constant,      // a constant
    word,          // a word alone
    // a statement_op, or a word or a whole constant then operators each over a constant or a word alone
    operation,
    set_constant,  // a constant, then a set_word
    set_word,      // a word alone, then a set_word
    assignment,    // an assign_op
    exit,          // an exit, or a return of a constant, a word alone or `word op operand`
    // a call of an action whose invoke keeps its fast path (fast::ActionPath) over words alone and
    // constants, each with its check
    action,
    // a call of a function by its word over words alone and constants, no refinement named, whose
    // body runs_now
    call,
    // a constant or a word alone, then an operator made of such a function over a constant or a word
    // alone (an infix_call that may give its value at once)
    infix,
    set_operation,  // operators as for `operation`, then a set_word
};

// Whether a form's whole may be of the shape: never a call's or an operator's, as a body valued at
// once would then value its callee's at once, with no bound on the depth.
[[nodiscard]] constexpr bool whole_shape(OneStatement s) { return s != OneStatement::call && s != OneStatement::infix; }

// The condition of an if, unless or either that its call instruction tests at once. `comparison`:
// a word with a constant or another word; `word`: a word alone; `type_test`: a datatype test over
// a word; `action`: a call of an action over words alone and constants whose invoke keeps its fast
// path; `item`: a comparison with an item's path (an item_path's path_read) in place of the word,
// or a whole or char constant before a word, which the dispatch loop alone tests; `chain`: two
// operators or more from a word or a whole constant, each over a constant or a word alone
// (`if i % 3 = 0 [...]`), then the condition's check; `valued`: a call of a function by its word
// over words alone and constants, or an op made of a function over a constant or a word alone after
// a word or a constant, then operators as for a chain (`if n // d = 0 [...]`), which the dispatch
// loop values at once while the function's body runs_now; `picks`: an any or all laid out inline
// whose every condition its pick marks to be tested at once (see Code::pick), also the mark of that
// any's or all's own call (its pick_open in `index`), which values it at once. A case's call: `cases`
// when its first condition is so marked; a switch's: `switch_` over a word alone, its block found
// before the call opens.
enum class Condition : uint8_t { comparison, word, type_test, action, item, cases, switch_, picks, chain, valued };

// An operator's `fast` when it has no fast path.
inline constexpr uint8_t no_fast = 0xFF;

struct Ins {
    Code code;
    Role role = Role::none;
    // operator_, apply: 0-2 arithmetic, 8 + comparison, no_fast none. Call of a method: 1 while it
    // may give its value at once as a function's call does (see `index`); its invoke in `locals`.
    // Call of an action that may give its value at once: 1 when an argument is a call or has
    // operators (the compiler's nested_read).
    uint8_t fast = 0;
    // call, invoke: 1 for a function!, 2 for a method (a function an object's field holds, the
    // call's path starting at the object's word), 0 for a native!, action! or routine!; infix_call:
    // 1 for a function!, 0 for a native! or action!; generic: 1 for what the compiler could not know
    // yet (a call's arity, an object a path starts at); constant: 1 for an argument alone that the
    // next check_arg admits, so the run skips the check; operator_ with no fast path: 1 when its
    // op's arity was not known yet; word: 1 when the word held no value or none when compiled;
    // set_word: 1 when the cell it keeps is an object's field (held_to_set); enter: 1 when its
    // block's statements all run no code (fused_width)
    uint8_t kind = 0;
    // 1: out of step, the walker's look-ahead runs first (end_expr, check_arg, set_word, set_field,
    // path_set, path_open, pick). Call of an action whose `fast` is 1: the tries in a row to value it
    // at once that failed (the dispatch loop stops trying at max_nested_misses).
    uint8_t look = 0;
    bool plain_close = false;  // an expression starting here ends with no operators after it
    // assign_op, statement_op: 1 when a chain_end follows its apply. Call of if, unless, either: 1
    // when its call tests its condition at once (`condition`, its branch in `index`), 2 when a word
    // also follows its last block (whose check for an operator then comes between its constant and
    // its check). Call of case or switch: 1 when the call finds the block to run; of any or all: 1
    // when the call values it at once (Condition::cases, switch_ or picks, its head in `index`)
    uint8_t test = 0;
    Condition condition = Condition::comparison;  // call with `test`: the shape of its condition
    uint32_t pos = 0;        // the code position the instruction reads
    uint32_t aux = 0;        // see Code; call: its depth among the calls open in the statement
    uint32_t skip = 0;       // role != none: the instruction past the expression
    uint32_t end = 0;        // role != none: the code position past the expression; invoke, set_word: past it
    uint32_t from = 0;       // role != none: the code position the expression starts at
    uint32_t call_of = 0;    // role argument: the call instruction
    // invoke of a function: 1 when its frame holds refinement cells; call of a method, type_test:
    // its invoke
    uint32_t locals = 0;
    // invoke: a function's /local count, a native's refinement count; path_read, path_set by a map's
    // key word (`index` 3): the position of the key's pair in the map's block as last found; leave of
    // a loop's body: the tries in a row of its quiet rounds that stopped at a statement.
    uint32_t count = 0;
    Cell value = unset_cell;  // the constant, the guarded function or operator, or the argument entry
    Cell entry = unset_cell;  // role argument: the argument's typeset entry
    Cell word = unset_cell;   // the word the instruction reads, as compiled
    // field, set_field: the layout (word table) of the object last reached and the field's index
    // there; the field word's symbol in `aux`. Call of a method: the same, its path's second cell
    // the field word. `index` also serves (besides its uses under Code): operator_: 1 when its
    // operand is a whole constant alone, 2 a word alone, 3 another constant alone with a fast path
    // for the operator; word: the same for such an operator after it; call with `test`: its head
    // (a branch, or the pick_open of a case, any or all); type_test: the TypeId it tests;
    // invoke_path: its action's fast::ActionPath; call, with no test, of an action over words alone
    // and constants whose invoke is an invoke_path, or of a function with no refinement named over
    // such arguments: that invoke's index (for a function, 0 once its body is found of no kind that
    // runs without a frame); infix_call: 1 while its function's call over a constant or a word alone
    // may give its value at once.
    NodeId layout = 0;
    uint32_t index = 0;
    // From `refs` (`no_refs` for no refinement named): for a call through a path, the path's cells
    // in the form's `cells`, `count` of them; for refine, its named refinements' entries in `slots`,
    // `count` of them; for an invoke of a native with refinements named, their argument offsets by
    // ordinal in `slots`.
    uint32_t refs = no_refs;
    // The epoch of an effect-free run in which its guard last held (compiled_effect_free.cpp).
    uint32_t verified = 0;
    static constexpr uint32_t no_refs = ~0u;
    static constexpr uint32_t no_tail = ~0u;
    static constexpr uint32_t long_tail = ~0u - 1;
    // invoke of a function: the form of its body as last found, valid while that form keeps the
    // serial it had then (compiled_call.cpp). invoke and refine of a function whose frame holds
    // refinement cells: their count past the mandatory arguments (no_tail until first laid out,
    // long_tail when too many to keep), with a set bit for each refinement's flag.
    struct Callee {
        Form* form;
        uint32_t serial;
        uint32_t tail_cells;
        uint64_t tail_flags;
    };
    // The instructions keeps_held names: the value cell of `word`, as last found, in a global context
    // whose values are on the heap (or an object's, for an instruction that reads it and a set_word
    // whose `kind` says so), and that context's values node; a repeat_set's `word` is the loop's
    // word as its last round found it. The cell serves while `links` is the node layer's link count
    // (no series has moved or grown since); after that it is found again in the values node while
    // the context still has it (compiled_run.cpp).
    struct Held {
        uint64_t links;
        Cell* slot;
        NodeId values;
    };
    static constexpr uint64_t no_links = ~uint64_t{0};
    // Which one an instruction keeps follows from its code: `held` when keeps_held (set when the
    // compiler makes it), `admits` for check_arg (the types its entry admits, a bit per type id).
    union {
        Callee callee{nullptr, 0, no_tail, 0};
        Held held;
        uint64_t admits;
    };
};

// Whether the instructions of a code keep their word's value cell (Ins::Held).
[[nodiscard]] constexpr bool keeps_held(Code code) {
    switch (code) {
        case Code::word:
        case Code::assign_op:
        case Code::statement_op:
        case Code::set_word:
        case Code::operator_:
        case Code::infix_call:
        case Code::call:
        case Code::type_test:
        case Code::chain_end:
        case Code::field:
        case Code::set_field:
        case Code::path_read:
        case Code::path_set:
        case Code::path_open:
        case Code::repeat_set: return true;
        default: return false;
    }
}

// The instruction count of the statement at `x` when it runs no code while its guards hold and its
// values are integers: a fused assign_op or statement_op, or a constant, a word alone or an item's
// path set into a word; else 0.
[[nodiscard]] inline uint32_t fused_width(const Ins* x) {
    switch (x->code) {
        case Code::assign_op: return 6u + x->test;
        case Code::statement_op: return 5u + x->test;
        case Code::constant:
        case Code::word:
        case Code::path_read: {
            // A word is alone with `index` 0; a path_read is an item's path (item_path) with `index` set.
            const bool alone = x->code == Code::constant || (x->code == Code::word ? x->index == 0 : x->index != 0);
            return alone && x[1].code == Code::set_word && x[2].code == Code::end_expr ? 3 : 0;
        }
        default: return 0;
    }
}

// The most calls a statement may nest; a deeper block runs on the walker.
inline constexpr uint32_t max_depth = 48;

// The most blocks laid out inline within one another; deeper ones run by their natives' calls.
inline constexpr uint32_t max_nesting = 12;

// A block whose instructions the form holds: the block itself (segment 0), each block a control
// native runs inline, and a switch's cases block (which holds such blocks and has no instructions of
// its own). `written` once a writer changed it since it was compiled, or a call in it ran whose arity
// the compiler did not know: it then runs whole by its native.
struct Segment {
    NodeId node = 0;
    uint32_t start = 0;
    uint32_t length = 0;
    bool written = false;
};

struct Form {
    NodeId node = 0;
    uint32_t start = 0;
    uint32_t length = 0;      // the block's length when compiled
    bool stale = false;       // a writer changed the block since (series::note_write)
    bool walker = false;      // the block cannot be compiled: it runs on the walker whole
    bool unknown = false;     // a call's arity or a path's object was not known yet: the walker runs it
    uint32_t running = 0;     // runs under way: the form is not dropped meanwhile
    bool relearn = false;     // a call the walker ran has an arity now: compile again when not running
    uint32_t relearnt = 0;    // times compiled again to learn an arity
    uint32_t runs = 0;        // runs since compiled
    uint32_t rewritten = 0;   // times in a row it was found changed after one run at most
    uint32_t serial = 0;      // which block's form this is: new for each block it serves, 0 once dropped
    // The block as one statement running no code while its guards hold: a function's body of that
    // kind gives its value with no run.
    OneStatement whole = OneStatement::none;
    // Its instructions change nothing outside the frame of the function's body they run in that the
    // run cannot put back (compiled_effect_free.cpp); `declines`: the times such a run declined
    // since compiled.
    bool effect_free = false;
    uint32_t declines = 0;
    // The instruction whose word is the first bound to a function's context (no_home for none): a run
    // reads the words of the context that word names now in that function's frame.
    static constexpr uint32_t no_home = ~0u;
    uint32_t home = no_home;
    std::vector<Ins> code;         // ends with Code::done
    uint32_t last = 0;             // the index of that done
    std::vector<Cell> cells;       // what path calls compare their paths with
    std::vector<int32_t> slots;    // the refinements of path calls, the enters of switches' blocks
    // The paths field, set_field and path call instructions were compiled from: a write to one marks
    // the form stale, as a write to its blocks does, so while it is not stale they hold those cells.
    std::vector<NodeId> paths;
    // The instructions whose words a rebinding of the block moved (series::note_rebind), and the
    // context they moved to: the next rebinding from that context moves these and no others.
    std::vector<uint32_t> moves;
    NodeId moved_to = 0;
    Segment own;                    // segment 0: the block itself
    std::vector<Segment> inlined;   // segments 1 on: the blocks laid out inline

    [[nodiscard]] Segment& segment(uint32_t k) { return k == 0 ? own : inlined[k - 1]; }
    [[nodiscard]] uint32_t segment_count() const { return 1 + static_cast<uint32_t>(inlined.size()); }
};

// Compiles the block at `node` from `start` with the values its words hold now; sets `walker` when
// any expression's extent cannot be known.
void compile(Form& f);

// A block's or a path's length.
inline uint32_t length(NodeId code) { return series::buffer(code)->cell_count(); }

// A compiled block learns of every change from the series writers, which call series::note_write
// before they change a series' cells or length: the form is then stale and the segments that hold
// the block written. So a block whose form is not stale (or a segment not written) has the length
// it had when compiled; the checking build (assertions on) verifies it where the engine relies on it.
inline void compiled_length_holds([[maybe_unused]] NodeId code, [[maybe_unused]] uint32_t compiled) {
#ifndef NDEBUG
    if (length(code) != compiled) error::unreachable();
#endif
}

// Whether a block laid out inline runs as laid out: no writer changed it since it was compiled.
[[nodiscard]] inline bool laid_out(const Segment& s) {
    if (s.written) return false;
    compiled_length_holds(s.node, s.length);
    return true;
}

// Whether a function body's form is one the dispatch loop values or runs with no body entered: one
// statement running no code, or effect-free.
[[nodiscard]] inline bool runs_now(const Form& body) { return body.whole != OneStatement::none || body.effect_free; }

}  // namespace qor::interpreter::compiled
