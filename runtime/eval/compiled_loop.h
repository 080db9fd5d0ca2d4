// One run of a compiled form (compiled_form.h): the dispatch loop's state and the steps its handlers
// take. The state: the running segment and the inline segments around it, the inline loops running, each
// open call's place and, out of step, the walker's code position. The steps: guards, calls, sets and
// branches done at once, segment entries and leaves, and the generic step that runs an expression as the
// walker would. Loop::run is in compiled_run.cpp, the one source file that includes this (with the
// headers that define Loop's other members).
#pragma once

#include "runtime/eval/compiled_table.h"

#include <cstring>
#include <new>
#include <span>

#include "runtime/core/error_fire.h"
#include "runtime/core/symbol_ids.h"
#include "runtime/datatypes/arg_cache.h"
#include "runtime/datatypes/logic.h"
#include "runtime/datatypes/native.h"
#include "runtime/datatypes/none.h"
#include "runtime/eval/compiled_call.h"
#include "runtime/eval/compiled_cells.h"
#include "runtime/eval/compiled_conditions.h"
#include "runtime/eval/compiled_loop_words.h"
#include "runtime/eval/compiled_reads.h"
#include "runtime/eval/compiled_operators.h"
#include "runtime/eval/compiled_form.h"
#include "runtime/eval/control_table.h"
#include "runtime/eval/fast_paths.h"
#include "runtime/natives/natives_impl.h"
#include "runtime/natives/remove_sweep.h"
#include "runtime/eval/path_routes.h"
#include "runtime/eval/interpreter_internal.h"
#include "runtime/eval/trace.h"
#include "runtime/memory/call_stack.h"
#include "runtime/memory/series.h"

namespace qor::interpreter::compiled::detail {

using internal::bound_value;
using internal::is_callable;
using internal::is_data;

// A form is compiled again at once to learn its calls' arities at most `max_relearn` times, then only
// after `relearn_period` runs since compiled: a word that takes new functions in turn still gets them
// learnt, for at most one compile in that many runs.
constexpr uint32_t max_relearn = 4;
constexpr uint32_t relearn_period = 64;

// Keeps a form from being dropped or compiled again while it runs.
struct Pin {
    Form& form;
    explicit Pin(Form& f) : form(f) { form.running++; }
    ~Pin() { form.running--; }
};

[[gnu::always_inline]] inline bool run_loop(Form& f, NodeId code, Cell* result, Cell& current, bool body);

struct QuietStep;
struct ChainLink;

// The tries in a row after which the dispatch loop stops valuing at once an action's call over
// arguments that are calls or operators (Ins::look).
inline constexpr uint8_t max_nested_misses = 4;

// The sweeps (remove_sweep.h) of the remove-each loops laid out inline that are running, innermost
// last, each with the run that opened it; kept apart from the runs, whose frames stay as small as a
// deep recursion needs them.
struct OpenSweep {
    const void* run;
    alignas(natives::impl::Sweep) unsigned char cells[sizeof(natives::impl::Sweep)];
};
inline constexpr uint32_t max_open_sweeps = 64;
inline OpenSweep open_sweeps[max_open_sweeps];
inline uint32_t open_sweep_count = 0;

// One run of a form. While `off_`, it is out of step with its block, the walker at code position `q_`.
class Loop {
public:
    Loop(Form& f, NodeId code, Cell* result, Cell& current, bool body)
        : f_(f), code_(code), result_(result), current_(current),
          end_ip_(f.last), body_(body) {}
    Loop(const Loop&) = delete;
    Loop& operator=(const Loop&) = delete;

    // Closes the sweeps of the remove-each loops laid out here that are still running: a run that a
    // return, an exit passing on or an error ends within them leaves their series holding what the
    // rounds so far kept and the items not yet visited. The run's own ends call it; run_loop calls it
    // for an error thrown out of the run.
    [[gnu::cold, gnu::noinline]] void drop_sweeps() {
        while (owns_sweep()) drop_sweep();
    }

    // Runs the form's instructions from the first (compiled_run.cpp).
    bool run();

    // The value of a block a native runs (compiled_values_now.h).
    static bool whole_value(Form& f, Cell& out);

private:
    // The rounds of a loop's body of quiet statements (compiled_quiet_rounds.h).
    void quiet_rounds(uint32_t& ip, uint32_t at);
    template <bool OutOfLine>
    bool quiet_loop(uint32_t& ip, uint32_t at, const QuietStep* steps, uint32_t n);
    uint32_t quiet_steps(uint32_t ip, uint32_t at, QuietStep* steps, ChainLink* links);
    uint32_t quiet_step(Ins* x, QuietStep& q, bool& busy, ChainLink* links, uint32_t& used);
    bool quiet_next(const Ins& next, Ins& head, Cell* a, Cell* word);
    Cell* quiet_field(Ins& i, bool to_set);
    uint32_t quiet_branch(Ins* x, QuietStep& q, bool& busy);
    bool branch_value(Ins& call, Cell& out);
    uint32_t quiet_chain(Ins* x, QuietStep& q, bool& busy, ChainLink* links, uint32_t& used);
    Ins* chain_link(Ins& x, uint8_t fast, ChainLink* links, uint32_t& used);
    bool chain_value(const QuietStep& q, Cell& out);
    bool nested_step_value(Ins& call, Cell& out);
    // The value of an action's call at `p` over arguments of which one is a call or has operators, as
    // the dispatch loop takes it at once. Out of line, so its other calls keep their registers.
    // After max_nested_misses tries in a row that failed (an append whose series is a text, which its
    // fast path never takes), the call is laid out as it is, its arguments valued once.
    [[gnu::noinline]] bool nested_args_value(Ins* p, Cell& out) {
        if (p->look >= max_nested_misses) return false;
        if (action_args_value<FormWords, true>(FormWords{own(), &f_}, p, out)) {
            p->look = 0;
            return true;
        }
        p->look++;
        return false;
    }

    // The next-instruction index chain_off answers when an exit passes on.
    static constexpr uint32_t stop = ~0u;
    // The running segment's state (members of the same names), saved by start_segment for pop_level.
    struct Level {
        Cell* result;
        Cell current;
        NodeId code;
        uint32_t end_ip;
        uint32_t segment;
    };
    // An inline loop that is running: the call depth with its loop frame open, the segment nesting
    // (`levels_`) it runs at, where break and continue go, and a while's condition segment.
    struct Running {
        size_t depth;
        uint32_t level;
        uint32_t break_ip;
        uint32_t continue_ip;
        uint32_t condition;
    };

    Form& f_;
    // The segment running: block, result slot, current-code cell, index of its leave (`done` for the
    // block itself) and segment index.
    NodeId code_;
    Cell* result_;
    Cell& current_;
    uint32_t end_ip_;
    uint32_t segment_ = 0;
    bool off_ = false;
    // The dispatch table in use: `fast_table_`, or `off_table_` while out of step.
    const void* const* table_ = nullptr;
    const void* const* fast_table_ = nullptr;
    const void* const* off_table_ = nullptr;
    uint32_t q_ = 0;
    uint32_t levels_ = 0;
    uint32_t loops_ = 0;
    // Whether the run is a function's body; where it started (call frames, base, result slot), restored
    // by a return that ends it (end_run); the words read straight from a frame's cells.
    bool body_;
    stack::Frame* const calls_ = stack::calls.top;
    Cell* const base_ = stack::data.base;
    const OwnWords own_ = own_words(f_, body_);
    Cell* const first_result_ = result_;
    Cell* places_[max_depth];  // each call's place, by its depth; written when the call opens
    // The comparison calls open_operator opened, innermost last: operator instruction, call depth with
    // its frame open. An exit that ends one leaves its entry; no apply matches it.
    struct OpenOperator {
        uint32_t at;
        uint32_t depth;
    };
    static constexpr uint32_t max_open_operators = 4;
    OpenOperator open_operators_[max_open_operators];
    uint32_t open_operator_count_ = 0;
    Level saved_[max_nesting];
    Running running_[max_nesting];
    // The innermost sweep of a remove-each laid out inline that is running (open_sweeps), and whether
    // it is this run's own: a run's sweeps are the innermost while it runs, as a run within it closes
    // its own before it ends.
    using Sweep = natives::impl::Sweep;
    [[nodiscard]] static Sweep& sweep() {
        return *std::launder(reinterpret_cast<Sweep*>(open_sweeps[open_sweep_count - 1].cells));
    }
    [[nodiscard]] bool owns_sweep() const {
        return open_sweep_count > 0 && open_sweeps[open_sweep_count - 1].run == this;
    }
    // Closes the innermost sweep and ends it.
    static void drop_sweep() {
        sweep().~Sweep();
        open_sweep_count--;
    }
    // drop_sweep, answering the series the sweep walked as its loop was given it.
    static Cell end_sweep() {
        const Cell series = sweep().series();
        drop_sweep();
        return series;
    }

    // The value cell of an instruction's word: an own word's frame cell (no lookup), else held_value's.
    [[gnu::always_inline]] Cell* value_of(Ins& i) const { return own().value(i); }

    // Whether the word after an expression (a chain_end's) holds an operator now.
    [[gnu::always_inline]] bool operator_now(Ins& i) const { return own().operator_after(i); }

    // Whether the fast path of `op` takes a left value of type `left` because its operand (`operand`,
    // then its apply `next`) runs nothing: a constant or a word holding data. A word holding a function
    // is refused: it runs in the operator's frame, as the walker's look-ahead runs it.
    [[gnu::always_inline]] bool over_standing(const Ins& op, TypeId left, Ins& operand, const Ins& next) const {
        if (next.code != Code::apply || (operand.code != Code::constant && operand.code != Code::word) ||
            !takes_standing(op.fast, left))
            return false;
        if (operand.code == Code::constant) return true;
        const Cell* v = value_of(operand);
        return v && is_data(type_of(*v));
    }

    // The body's frame cell of a word of the function's own context; nullptr for any other word.
    [[gnu::always_inline]] Cell* own_cell(const Cell& w) const { return own().cell(w); }
    [[nodiscard]] const OwnWords& own() const { return own_; }
    // The context of the innermost call frame's function; OwnWords::none when there is none.
    [[nodiscard]] static NodeId running_context() {
        const NodeId c = stack::calls.top[-1].function_context;
        return c ? c : OwnWords::none;
    }

    // The words a run reads and sets straight in a frame's cells. For a body: its function's words, in
    // the frame just opened. For another block (a loop body a native runs in a function): those of the
    // function its `home` word is bound to, in the frame that context points at now; a call in the run
    // repoints it only until it returns.
    [[nodiscard]] static OwnWords own_words(const Form& f, bool body) {
        if (body) return {running_context(), stack::data.base};
        if (f.home == Form::no_home) return {};
        const NodeId ctx = f.code[f.home].word.w1;
        const Cell& h = *context::header(ctx);
        if (!context::values_on_stack(h) || !context::has_values(h)) return {};
        return {ctx, stack::data.bottom + context::stack_values_index(h.w2)};
    }

    // Out of step: evaluates the rest of the segment's block from `q_` on the walker.
    bool finish_off() {
        if (!off_) return true;
        while (q_ < length(code_)) {
            q_ = interpreter::eval_expression(code_, q_, 0);
            if (stack::exiting()) [[unlikely]] return false;
            if (!end_statement(q_)) return false;
        }
        return true;
    }

    // Fires the exit event of the segment's block when tracing wants it; false when an exit passes on.
    bool block_exit() {
        if (trace::wanted(trace::exit)) [[unlikely]] {
            trace::fire(trace::exit, code_, length(code_), nullptr, result_);
            if (stack::exiting()) return false;
        }
        return true;
    }

    // Runs the native call a branch, loop_open or pick_open stands for on the fetched arguments, then
    // goes on past its control_end: out of step, tracing, or where the inline way does not apply.
    [[gnu::noinline]] bool run_call(const Ins& i, uint32_t& ip) {
        Ins call{};
        call.code = Code::invoke;
        call.aux = i.call_of;
        call.count = i.count;
        call.end = i.end;
        if (!invoke(call)) return false;
        if (!off_) after_code(i.end);
        ip = i.skip;
        return true;
    }

    // An inline switch (its branch `i`) on the value and cases in the frame: on to the enter of the block
    // the native would run, or with none to the call's end. Tracing, or with the cases block another or
    // changed, the native's call runs instead.
    [[gnu::noinline]] bool switch_to(const Ins& i, uint32_t& ip) {
        Cell* const a = stack::data.base;
        if (trace::state.on || !same(a[1], i.value) || !laid_out(f_.segment(i.index))) [[unlikely]]
            return run_call(i, ip);
        ip = switch_enter(i, a[0]);
        if (ip == i.aux) a[0] = none::value;
        return true;
    }

    // The enter of the block an inline switch (its branch `i`) runs on `value`, found as the native finds
    // it; the call's end (`i.aux`) when no case matches.
    [[nodiscard]] uint32_t switch_enter(const Ins& i, const Cell& value) const {
        const int64_t at = natives::impl::switch_block(value, i.value);
        return at < 0 ? i.aux : static_cast<uint32_t>(f_.slots[i.refs + static_cast<uint32_t>(at) - i.value.w1]);
    }

    // An inline any, all or case (its pick_open `i`, its enter next) starts its block's segment; a case
    // whose first condition is marked (`index`) tests at once. The native's call runs instead while
    // tracing or if the block changed.
    bool open_pick(const Ins& i, uint32_t& ip) {
        const Ins& e = f_.code[ip + 1];
        if (trace::state.on || !laid_out(f_.segment(e.aux))) [[unlikely]] return run_call(i, ip);
        start_pick(e);
        ip += 2;
        if (static_cast<control::Shape>(i.fast) == control::Shape::case_ && i.index != 0)
            ip = cases_in_frame(i.index, ip);
        return true;
    }

    // Starts the segment of an any's, all's or case's block (its enter `e`) as the native runs it: the
    // current-code cell stays at the call (the native evaluates the expressions with no block evaluation
    // around them, so an error's "near" is the call), and the expressions run above a mark like the one
    // the native puts under each, so an error finds the call stack as deep.
    void start_pick(const Ins& e) {
        const Cell call_site = internal::current_copy(current_);
        start_segment(e, f_.segment(e.aux), e.skip);
        current_ = call_site;
        stack::mark_interp_native(to_int(Sym::tag_body));
    }

    // Ends an any's or all's block: its mark goes, its value into the first cell of the call's frame.
    void leave_pick() {
        const Cell value = *result_;
        stack::unwind();
        *stack::data.base = value;
        pop_level();
    }

    // Whether a case's condition, in the result slot, holds; none takes its place when it does not.
    // An unset condition is the native's error.
    [[gnu::always_inline]] bool case_holds() {
        if (type_of(*result_) == TypeId::unset) [[unlikely]] case_error(error::Id::no_return);
        if (interpreter::truthy(*result_)) return true;
        *result_ = none::value;
        return false;
    }

    // Raises a case's error as its native does, between its conditions: with the mark it puts under
    // each condition lifted, so the error finds the call stack as deep.
    [[noreturn, gnu::cold]] void case_error(error::Id id) {
        lift_mark(result_ + 1);
        if (id == error::Id::need_value) error::fire(id, {word::load("case")});
        error::fire(id);
    }

    // Lifts the mark start_pick put under the conditions, the data top at `top`.
    void lift_mark(Cell* top) {
        stack::unwind();
        stack::data.top = top;
    }

    // A case's condition at its pick `ip`: on to its block's case_enter when it holds, else past that
    // block (the pick's `aux`) to the next conditions, marked ones tested at once (cases_in_frame).
    [[gnu::always_inline]] uint32_t case_test(uint32_t ip) {
        if (case_holds()) return ip + 1;
        const Ins& pick = f_.code[ip];
        return pick.count != 0 ? cases_in_frame(pick.count, pick.aux) : pick.aux;
    }

    // Conditions of a case tested at once (compiled_values_now.h).
    [[gnu::always_inline]] uint32_t cases_now(uint32_t at, uint32_t start, int& last) const;
    uint32_t cases_in_frame(uint32_t at, uint32_t start);
    bool case_now(Ins& call, uint32_t& ip);
    bool switch_now(Ins& call, uint32_t& ip);

    // A case's condition held: the conditions' segment ends, its mark and level gone, so the block after
    // it runs in the call's frame, as in the native (a frame more would overflow the stack sooner).
    void end_conditions() {
        lift_mark(result_);
        pop_level();
    }

    // A case's block whose one statement runs no code (its case_enter at `ip`): its value is the case's
    // at once, on to the pick_leave with the conditions' mark left (nothing runs above it). False,
    // nothing done, otherwise.
    [[gnu::noinline]] bool case_value_now(uint32_t& ip) {
        Cell value;
        if (trace::state.on || !block_value_now(f_.code.data() + ip + 1, value)) return false;
        *result_ = value;
        ip = end_ip_;
        return true;
    }

    // Out of step: runs the block on top whole as the native does, the conditions' mark lifted meanwhile,
    // its value into the result slot. False when an exit passes on.
    [[gnu::noinline]] bool case_block() {
        const Cell block = stack::data.top[-1];
        lift_mark(result_ + 1);
        interpreter::eval_block(block, false);
        if (stack::exiting()) [[unlikely]] return false;
        *result_ = stack::data.top[-1];
        stack::data.top = result_ + 1;
        stack::mark_interp_native(to_int(Sym::tag_body));
        return true;
    }

    // Out of step in a case's block, a condition having ended at a pick: takes it and the block's other
    // cells as the native does, and goes on to the pick_leave.
    [[gnu::noinline]] bool case_off(uint32_t& ip) {
        for (;;) {
            *result_ = stack::data.top[-1];
            stack::data.top = result_ + 1;
            if (q_ >= length(code_)) case_error(error::Id::need_value);
            if (!case_holds()) {
                if (++q_ >= length(code_)) break;
                q_ = interpreter::eval_expression(code_, q_, 0);
                if (stack::exiting()) [[unlikely]] return false;
                continue;
            }
            const Cell next = series::buffer(code_)->cells()[q_];
            if (type_of(next) == TypeId::block) {
                stack::push(next);
                if (!case_block()) return false;
                q_++;
            } else {
                q_ = interpreter::eval_expression(code_, q_, 0);
                if (stack::exiting()) [[unlikely]] return false;
                *result_ = stack::data.top[-1];
                stack::data.top = result_ + 1;
            }
            break;
        }
        ip = end_ip_;
        return true;
    }

    // Out of step at a pick (case_off for a case): tests the expression that ended there, evaluates and
    // tests the block's others as the native does, and goes on to the pick_leave.
    [[gnu::noinline]] bool pick_off(const Ins& i, uint32_t& ip) {
        if (!looked(i)) return false;
        if (static_cast<control::Shape>(i.fast) == control::Shape::case_) return case_off(ip);
        for (;;) {
            *result_ = stack::data.top[-1];
            stack::data.top = result_ + 1;
            if (decided(i, *result_) || q_ >= length(code_)) break;
            q_ = interpreter::eval_expression(code_, q_, 0);
            if (stack::exiting()) [[unlikely]] return false;
        }
        ip = end_ip_;
        return true;
    }

    // Opens a loop's frame as its native does, or runs the native's call (tracing, a count no integer, a
    // foreach it cannot walk inline). A loop that runs no time goes to its control_end (`aux`) with none,
    // a foreach with unset. A repeat's number is in the frame's third cell (where its block was), a
    // foreach's step there too; a foreach's series in its second, its index the round's position.
    [[gnu::noinline]] bool open_loop(const Ins& i, uint32_t& ip) {
        const auto shape = static_cast<control::Shape>(i.fast);
        const bool repeat = shape == control::Shape::repeat;
        Cell* const a = stack::data.base;
        if (shape == control::Shape::remove_each) [[unlikely]] return open_sweep(i, ip);
        if (shape == control::Shape::forall_) [[unlikely]] return open_forall(i, ip);
        if (shape == control::Shape::foreach_) [[unlikely]] {
            const uint32_t step = trace::state.on ? 0 : inline_step(a[0], a[1]);
            if (step == 0) return run_call(i, ip);
            if (a[1].w1 >= items(a[1].w2)) return no_rounds(i, ip, unset::value);
            a[2] = Cell{to_int(TypeId::integer), 0, step, 0};
        }
        const Cell* const count = shape == control::Shape::loop ? a : repeat ? a + 1 : nullptr;
        if (trace::state.on || (count && type_of(*count) != TypeId::integer)) [[unlikely]] return run_call(i, ip);
        if (count && get_int(*count) <= 0) return no_rounds(i, ip, none::value);
        if (repeat) a[2] = Cell{to_int(TypeId::integer), 0, 1, 0};
        return start_rounds(i, ip);
    }

    // A loop (its loop_open `i`) that runs no round: on to its control_end with `value` as its value.
    bool no_rounds(const Ins& i, uint32_t& ip, const Cell& value) {
        *stack::data.base = value;
        ip = i.aux;
        return true;
    }

    // The loop's frame opened as its native opens it, and on to its first round.
    bool start_rounds(const Ins& i, uint32_t& ip) {
        natives::impl::open_loop();
        running_[loops_++] = Running{stack::call_depth(), levels_, i.locals, i.from, i.index};
        ip++;
        return true;
    }

    // Loops that walk their series by a rule of their own, remove-each and forall (compiled_walk_loops.h):
    // their frames opened, and each round's end (walk_next).
    bool open_sweep(const Ins& i, uint32_t& ip);
    bool sweep_round(Cell* a);
    bool open_forall(const Ins& i, uint32_t& ip);
    void walk_next(const Ins& i, uint32_t& ip);
    void forall_next(const Ins& i, uint32_t& ip);
    void sweep_next(const Ins& i, uint32_t& ip);

    // Closes the loop frame as its native does: unset for a while, the series for a remove-each (its
    // sweep closed), else the last body's or break's value.
    void close_loop(const Ins& i) {
        loops_--;
        const auto shape = static_cast<control::Shape>(i.fast);
        if (shape == control::Shape::while_ || shape == control::Shape::remove_each) {
            const Cell value = shape == control::Shape::remove_each ? end_sweep() : unset::value;
            stack::revert();
            *stack::data.base = value;
            return;
        }
        stack::unwind_set_result();
    }

    // Closes the call frame over `place`: its first cell's value takes the callable's place, on top.
    [[gnu::always_inline]] static void close_frame(Cell* place) { close_frame(place, place[1]); }

    // The same with the value at hand, written to the place straight: a whole cell read back just after
    // it was written stalls the processor.
    [[gnu::always_inline]] static void close_frame(Cell* place, const Cell value) {
        stack::unwind();
        *place = value;
        stack::data.top = place + 1;
    }

    // Ends the control call as an invoke does: its value takes its place.
    bool control_end(const Ins& i) {
        Cell* const place = places_[f_.code[i.aux].aux];
        close_frame(place);
        if (trace::wanted(trace::return_)) [[unlikely]] {
            trace::fire(trace::return_, code_, i.end, &f_.code[i.aux].word, place);
            if (stack::exiting()) return false;
        }
        after_code(i.end);
        return true;
    }

    // Starts an inline block as a block evaluation does: its result slot, the current-code cell on it,
    // the halt check. A block not laid_out (changed, or holding a call of unknown arity), or any while
    // tracing, runs whole as its native would.
    bool enter(const Ins& i, uint32_t& ip) {
        const Segment& s = f_.segment(i.aux);
        if (!laid_out(s) || trace::state.on) [[unlikely]] {
            interpreter::eval_block(i.value, true);
            if (stack::exiting()) return false;
            ip = i.skip;
            return true;
        }
        start_segment(i, s, i.skip);
        ip++;
        return !internal::halt_requested();
    }

    // Starts an inline paren as its evaluation starts, or runs it whole, its value left on top.
    bool enter_paren(const Ins& i, uint32_t& ip) {
        const Segment& s = f_.segment(i.aux);
        if (!laid_out(s) || trace::state.on) [[unlikely]] {
            interpreter::eval_block(i.value, false);
            if (stack::exiting()) return false;
            after_code(f_.code[i.locals - 1].end);
            ip = i.locals;
            return true;
        }
        start_segment(i, s, i.locals);
        ip++;
        return !internal::halt_requested();
    }

    // A paren whose one statement runs no code (its enter's `fast`): pushes its value at once and goes on
    // after it. False, nothing done, while tracing or when the statement would run code.
    [[gnu::noinline]] bool paren_value_now(Ins& i, uint32_t& ip) {
        Cell value;
        if (trace::state.on || !block_value_now(&i, value)) [[unlikely]] return false;
        stack::push(value);
        ip = i.locals;
        return true;
    }

    // Starts the segment of the enter `i`, up to the instruction before `past`, saving the running one.
    [[gnu::always_inline]] void start_segment(const Ins& i, const Segment& s, uint32_t past) {
        saved_[levels_++] = Level{result_, internal::current_copy(current_), code_, end_ip_, segment_};
        code_ = s.node;
        end_ip_ = past - 1;
        segment_ = i.aux;
        result_ = stack::push(unset::value);
        current_ = i.value;
    }

    // Back to the segment an inline block ran within, in step (segments start only in step).
    void pop_level() {
        const Level& l = saved_[--levels_];
        code_ = l.code;
        result_ = l.result;
        current_ = l.current;
        end_ip_ = l.end_ip;
        segment_ = l.segment;
        off_ = false;
        table_ = fast_table_;
    }

    // Ends an inline block as its evaluation does, its value into the first cell of the frame it ran in.
    bool leave() {
        if (!finish_off() || !block_exit()) return false;
        *stack::data.base = *result_;
        pop_level();
        return true;
    }

    // The end of an inline loop body (its leave at `ip`, then the loop_next): goes on as the leave and
    // loop_next would, setting a repeat's or foreach's word or testing a while's condition at once where
    // it can. A next round of the same body starts in place (again). While the form is not `stale`,
    // nothing is to `relearn` and no halt waits, the checks the segments made when the loop began still
    // hold and none is made again; otherwise the segment stays only if the next enter passes its checks.
    // False, nothing done, when the leave must run (tracing, an until).
    [[gnu::always_inline]] bool next_round(uint32_t& ip) {
        // A leave reached here is in step: out of step, step_off runs it.
        if (trace::state.on) [[unlikely]] return false;
        Ins* const ins = f_.code.data();
        const Ins& next = ins[ip + 1];
        const auto shape = static_cast<control::Shape>(next.fast);
        if (shape == control::Shape::until) return false;
        // The body's value is the loop's if it ends here; a round that goes on leaves the frame's first
        // cell to the next body's end (a while's test, break and continue write it).
        const Cell value = *result_;
        stack::keep();
        uint32_t to = next.aux;
        if (!next_iteration(next)) {
            *stack::data.base = value;
            pop_level();
            ip += 2;  // the loop's close
            return true;
        }
        // The round starts with a while_fast, a repeat_set or the body's enter (as compiled).
        if (!f_.stale && !f_.relearn && !interrupt::requested()) [[likely]] {
            Ins& first = ins[to];
            if (first.code == Code::while_fast) {
                Cell holds;
                if (while_condition(&first, holds) > 0) [[likely]] {
                    *stack::data.base = holds;
                    again(ins[first.aux]);
                    ip = first.aux + 1;
                    return true;
                }
            } else if (first.code == Code::repeat_set) {
                if (set_loop_word_now(first) || set_plain_loop_word(first)) [[likely]] {
                    again(ins[to + 1]);
                    ip = to + 2;
                    return true;
                }
            } else if (first.code == Code::enter) {
                again(first);
                ip = to + 1;
                return true;
            }
        }
        if (ins[to].code == Code::while_fast) {
            const uint32_t at = while_now(to);
            to = at != untested ? at : to + 1;  // else the condition runs as laid out
        } else if (ins[to].code == Code::repeat_set && set_plain_loop_word(ins[to])) {
            to++;
        }
        const Ins& e = ins[to];
        if (e.code != Code::enter || e.aux != segment_ || interrupt::requested() || !laid_out(f_.segment(segment_))) {
            *stack::data.base = value;
            pop_level();
            ip = to;
            return true;
        }
        again(e);
        ip = to + 1;
        return true;
    }

    // Sets a repeat's or foreach's word (its repeat_set `i`) at once to loop_value's value while it is
    // the word the instruction keeps (loop_word); an inline foreach's items are read with nothing made.
    // False, nothing done, otherwise (set_plain_loop_word then sets it).
    [[gnu::always_inline]] bool set_loop_word_now(Ins& i) {
        const Cell* const a = loop_frame();
        Cell* const kept = loop_word(i, a);
        if (!kept) [[unlikely]] return false;
        *kept = loop_value(i, a);
        return true;
    }

    // The cell of a repeat's or foreach's word (repeat_set `i`, loop frame `a`) while it is the word the
    // instruction keeps: a global word's kept cell, or an own word's frame cell; nullptr otherwise.
    [[gnu::always_inline]] Cell* loop_word(Ins& i, const Cell* a) const {
        if (!same(i.word, a[0])) [[unlikely]] return nullptr;
        // A standing kept cell is a global's (own words keep none); next an own word's; else held_again.
        if (i.held.links == node::link_count()) [[likely]] return i.held.slot;
        if (Cell* const own = own_cell(i.word)) return own;
        return held_again(i);
    }

    // Starts the next round of the body at the enter `e` in place. Its result slot is the cell above the
    // frame's first, the one the last round took: the stack held it all along.
    [[gnu::always_inline]] void again(const Ins& e) {
        result_ = stack::data.base + 1;
        *result_ = unset::value;
        stack::data.top = result_ + 1;
        current_ = e.value;
    }

    // Ends an inline paren: its value stays on top, in the cell its run filled; the code after goes on.
    bool leave_paren(const Ins& i) {
        if (!finish_off() || !block_exit()) return false;
        stack::data.top = result_ + 1;
        pop_level();
        after_code(i.end);
        return true;
    }

    // A return or exit in a function's body: closes the frames opened since the run started (the exit's
    // own, those of inline control natives) and ends the run with its value as the body's.
    [[gnu::noinline]] bool end_body(const Ins& i) {
        end_run(static_cast<control::Shape>(i.fast) == control::Shape::return_ ? *stack::data.base : unset::value);
        return true;
    }

    // Ends the run of a function's body with `value` as the body's.
    void end_run(const Cell& value) {
        if (owns_sweep()) [[unlikely]] drop_sweeps();
        const Cell kept = value;
        stack::calls.top = calls_;
        stack::data.base = base_;
        *first_result_ = kept;
        stack::data.top = first_result_ + 1;
    }

    // A branch taken in a function's body whose block is one return or exit (OneStatement::exit, its
    // enter `e`): ends the run at once, no frame opened, while the block is as compiled and exit_value
    // gives the value; false, nothing done, otherwise.
    [[gnu::noinline]] bool return_now(Ins* e) {
        Cell value;
        if (!laid_out(f_.segment(e->aux)) || !exit_value(own(), e + 1, value)) return false;
        end_run(value);
        return true;
    }

    // A break or continue within an inline loop: closes the frames above the loop's as the exit's
    // unwinding would, and the loop goes on as when it catches the exit (caught).
    [[gnu::noinline]] void loop_exit(const Ins& i, uint32_t& ip) {
        const bool is_break = static_cast<control::Shape>(i.fast) == control::Shape::break_;
        const size_t depth = running_[loops_ - 1].depth;
        uint32_t own_base = stack::index_of(stack::data.base);
        while (stack::call_depth() > depth) own_base = (--stack::calls.top)->saved_base;
        stack::data.base = stack::cell_at(own_base);
        stack::data.top = stack::data.base;
        *stack::data.top++ = unset::value;
        stack::pending = is_break ? stack::exit_break : stack::exit_continue;
        caught(ip);
    }

    // An exit under way: a break or continue whose loop frame is an inline loop's running here goes on at
    // its break or continue place, the segments within the loop left; out of a while's condition it is
    // the error the native makes of it. False for every other exit.
    [[gnu::noinline]] bool caught(uint32_t& ip) {
        if (loops_ == 0 || (stack::pending != stack::exit_break && stack::pending != stack::exit_continue)) return false;
        const Running& r = running_[loops_ - 1];
        if (stack::call_depth() != r.depth || levels_ < r.level) return false;
        // The segments within the loop end (none when the exit came from the loop's own step: a repeat's
        // word set that ran a change handler).
        bool in_condition = false;
        if (levels_ > r.level) {
            while (levels_ > r.level + 1) pop_level();
            in_condition = segment_ == r.condition;
            pop_level();
        }
        const uint32_t code = stack::take_exit();
        if (in_condition) error::fire(error::Id::while_cond);
        ip = code == stack::exit_break ? r.break_ip : r.continue_ip;
        return true;
    }

    void go_off(uint32_t q) {
        if (!off_) counts.out_of_step++;
        off_ = true;
        table_ = off_table_;
        q_ = q;
        f_.stale = true;  // compiled again at its next run
    }

    // After code may have run: out of step from `q` if the segment's block changed or tracing is on.
    void after_code(uint32_t q) {
        if (f_.stale || trace::state.on) [[unlikely]] {
            // `stale` may be another segment's write, checked when that segment starts.
            if (trace::state.on || f_.segment(segment_).written) go_off(q);
            return;
        }
        compiled_length_holds(code_, f_.segment(segment_).length);
    }

    // The walker's step for the expression at instruction `i`, by its role, from code position `from`.
    uint32_t generic_step(const Ins& i, uint32_t from) {
        switch (i.role) {
            case Role::operand: return interpreter::eval_expression(code_, from, eval_flag::no_infix);
            case Role::argument: return internal::fetch_one(i.entry, f_.code[i.call_of].word, code_, from, 0, 0);
            case Role::statement:
            case Role::value:
            case Role::none: break;
        }
        return interpreter::eval_expression(code_, from, 0);
    }

    // A call `call` at `at` whose word now holds another function `fn` with the same arguments,
    // refinements and locals (made again by the same code, or called in turn with others): the call as
    // laid out serves it, so it and its invoke now point at `fn`. False, nothing changed, otherwise.
    // The new function's argument cache is built when it has none yet (a function made just before its
    // call), as its call would build it: `fn` is taken by value, as building may move the cell it lay in.
    [[gnu::noinline]] bool retarget(Ins& call, const Cell fn, uint32_t at) {
        // (A call of kind 1 is a function's: its value is one.)
        if (call.kind != 1 || call.refs != Ins::no_refs || type_of(fn) != TypeId::function) return false;
        const NodeId mine = arg_cache::built(call.value), theirs = arg_cache::of(fn);
        if (mine == 0 || theirs == 0 || !arg_cache::same_entries(mine, theirs)) return false;
        Ins* const ins = f_.code.data();
        for (uint32_t k = at + 1; k < call.skip; k++) {
            if (ins[k].code != Code::invoke || ins[k].aux != at) continue;
            // The body's form, when the table holds one ready.
            const Cell body = *function::part(fn, function::Part::body);
            Form* const form = type_of(body) == TypeId::block ? ready_form(body.w2, body.w1) : nullptr;
            ins[k].callee = Ins::Callee{form, form ? form->serial : 0, Ins::no_tail, 0};
            call.value = fn;
            return true;
        }
        return false;
    }

    // A guard failed (or the instruction is a generic one): runs the expression on the walker and goes on
    // past it, out of step when it ended elsewhere than compiled.
    [[gnu::noinline]] bool fallback(uint32_t& ip) {
        const Ins& i = f_.code[ip];
        if (i.code == Code::generic) counts.generic++;
        else if (i.code != Code::literal_arg) counts.fallbacks++;
        const uint32_t q = generic_step(i, i.from);
        if (i.kind && (i.code == Code::generic || i.code == Code::word)) [[unlikely]] learnt();
        if (stack::exiting()) [[unlikely]] return false;
        after_code(q);
        if (q != i.end) go_off(q);
        ip = i.skip;
        return true;
    }

    // Opens the call's frame as the walker does: the function value pushed holds the result's place.
    void open(const Ins& i) { open_at(i, stack::push(i.value)); }

    // Opens the frame of the call `i` over `place`, the top cell, and keeps the place by call depth.
    void open_at(const Ins& i, Cell* place) {
        mark_frame(i, place);
        places_[i.aux] = place;
    }

    // Marks the frame of the call `i` over the callable at `place`.
    static void mark_frame(const Ins& i, const Cell* place) {
        if (i.kind) stack::mark_interp_function(i.word.w2, i.word.w1, place->w1);
        else stack::mark_interp_native(i.word.w2, i.word.w1);
    }

    // A call of unknown arity ran on the walker, which learnt it: the next run compiles it (see
    // max_relearn); until then its inline block runs whole by its native, whose form learns the arity.
    void learnt() {
        if (f_.relearnt >= max_relearn && f_.runs < relearn_period) return;
        f_.relearn = true;
        if (segment_ > 0) f_.segment(segment_).written = true;
    }

    // An operator's guard failed: runs the rest of its chain as the walker's look-ahead does and answers
    // the instruction past the chain (`stop` when an exit passes on).
    [[gnu::noinline]] uint32_t chain_off(const Ins& op) {
        const uint32_t q = internal::infix_look_ahead(code_, op.pos);
        if (op.kind && op.code == Code::operator_) [[unlikely]] learnt();
        if (stack::exiting()) [[unlikely]] return stop;
        after_code(q);
        if (q != op.end) go_off(q);
        return op.skip;
    }

    // A comparison (guard held) whose fast path does not take the left value (a char, word or string) and
    // whose operand may run code: opens the native's call as the walker's look-ahead does, so the operand
    // runs inside it, as an error's stack shows; apply_operator runs the native. No argument check: a
    // comparison takes any two values. False, nothing done, when `max_open_operators` are open.
    bool open_operator(const Ins& op) {
        const auto depth = static_cast<uint32_t>(stack::call_depth());
        // Entries an exit left: no open call is deeper than this one.
        while (open_operator_count_ > 0 && open_operators_[open_operator_count_ - 1].depth > depth)
            open_operator_count_--;
        if (open_operator_count_ == max_open_operators) return false;
        open_over_left(op);
        open_operators_[open_operator_count_++] =
            OpenOperator{static_cast<uint32_t>(&op - f_.code.data()), depth + 1};
        return true;
    }

    // An operator's apply (operator at `i.aux`): the fast path on the two values on top (integers here,
    // others by take_fast_path), or open_operator's call for it. False when an exit passes on.
    [[gnu::always_inline]] bool apply_operator(const Ins& i) {
        Cell* const a = stack::data.top - 2;
        if (type_of(a[0]) == TypeId::integer && type_of(a[1]) == TypeId::integer &&
            fast::int_op(i.fast, get_int(a[0]), get_int(a[1]), a[0])) [[likely]] {
            stack::data.top = a + 1;
            return true;
        }
        if (open_operator_count_ > 0) [[unlikely]] {
            const OpenOperator& o = open_operators_[open_operator_count_ - 1];
            if (o.at == i.aux && o.depth == stack::call_depth()) return call_operator(i);
        }
        stack::data.top = a;
        take_fast_path(i, a[0], a[1]);
        return true;
    }

    // Runs the comparison call open_operator opened, its operand pushed, and closes it with its value in
    // its place, as an invoke runs a native's call.
    [[gnu::noinline]] bool call_operator(const Ins& i) {
        open_operator_count_--;
        return native_call(stack::data.top - 3, std::span<const int32_t>(internal::absent_refinements.data(), 0), i.pos,
                           i.word);
    }

    // An operator's call (guard held): the left value on top moves up a cell, the function takes its
    // place and the frame opens between, named by the operator's word, as the walker's infix call does.
    void open_infix(const Ins& i) { places_[i.aux] = open_over_left(i); }

    // The same frame for the operator `i`; answers its place.
    Cell* open_over_left(const Ins& i) {
        Cell* const place = stack::data.top - 1;
        const Cell left = *place;
        *place = native::unwrap_op(i.value);
        mark_frame(i, place);
        stack::push(left);
        return place;
    }

    // The name of a call's frame and messages: its word, or none for a method (the walker's path step
    // calls it unnamed).
    static const Cell& name_of(const Ins& call) { return call.kind == 2 ? unset_cell : call.word; }

    // What method_now did with a method's call (`c/bump`); compiled_methods.h defines these.
    enum class Method : uint8_t { other, opened, valued };
    Method method_now(Ins& i);
    bool method_held(Ins& i, Ins& run);
    bool another_method(Ins& i, Ins& run, const Cell& fn);
    void open_method(const Ins& i);

    // Conditions and values told at once, with no frame opened (compiled_values_now.h).

    // Tests the comparison `word op operand` laid out from `x` now, as `compared` (compiled_reads.h)
    // does; compared_item does it with an item's path in place of the word.
    [[gnu::always_inline]] int compared_now(Ins* x) const { return compared(own(), x, own().value(x[0])); }
    int compared_item(Ins* x) const;
    int picks_now(Ins* x, Cell& value) const;
    int valued_now(Ins* x, Cell& value, uint32_t& resume);
    bool picks_value_now(Ins& call, uint32_t& ip);
    [[gnu::always_inline]] bool tested_now(Ins& call, uint32_t& ip);
    // The instruction after a chain condition's check, from its second operator at `k`.
    [[nodiscard]] uint32_t past_chain(uint32_t k) const {
        while (f_.code[k].code == Code::operator_) k += 3;
        return k + 1;
    }
    template <Condition Shape>
    bool test_now(Ins& call, uint32_t& ip);
    void value_in_frame(uint32_t& ip, const Ins& head);
    [[gnu::always_inline]] bool block_value_now(Ins* e, Cell& out);
    template <Condition Shape>
    void open_branch(Ins& call, uint32_t first, bool yes, const Cell& value);
    void open_case(Ins& call);
    template <class Open>
    bool fused_block(Ins& call, uint32_t at, uint32_t& ip, Open&& open_call);
    [[gnu::always_inline]] static bool statement_value(Ins* x, OneStatement shape, NodeId code, const OwnWords& own,
                                                       Cell& out);
    bool call_now(Ins& call);
    [[gnu::always_inline]] static bool value_now(Ins& call, const OwnWords& own, Cell& out);
    bool infix_now(Ins& op);
    [[gnu::always_inline]] static bool infix_value(Ins& op, const Cell& left, const OwnWords& own, Cell& out);
    static bool infix_statement(Ins* x, const OwnWords& own, Cell& out);
    static bool call_value(Ins* x, const OwnWords& own, Cell& out);
    [[gnu::always_inline]] static Cell* frame_above_top();
    [[gnu::always_inline]] static bool body_now(Ins& run, Form& body, Cell* place, uint32_t n, Cell& value);
    [[gnu::always_inline]] static bool body_value(Ins& run, Form& body, Cell* place, Cell& value);
    static void opens_from_now(Ins& call);
    static bool set_operation_value(Ins* x, NodeId code, const OwnWords& own, Cell& out);
    [[gnu::always_inline]] static bool store_now(Ins& set, const Cell& value, NodeId code, const OwnWords& own);

    // Tests a while's condition at once (its while_fast at `ip`; shapes as for Code::while_fast), its
    // value into the loop frame's first cell as running it would leave it, and answers the index of the
    // body or of the loop's close. `untested`, nothing done, while tracing, when a halt waits, the
    // condition's block changed or its words do not hold what the test needs: the condition then runs as
    // laid out. The value is a local here, not the dispatch loop's: the sanitizer build gives each local
    // whose address is taken a guarded slot in the loop's frame, which every nested run pays.
    static constexpr uint32_t untested = ~0u;
    uint32_t while_now(uint32_t ip) {
        Ins* const x = f_.code.data() + ip;
        const Segment& s = f_.segment(x[1].aux);
        if (trace::state.on || interrupt::requested() || !laid_out(s)) [[unlikely]]
            return untested;
        Cell value;
        const int tested = while_condition(x, value);
        if (tested < 0) [[unlikely]] return untested;
        stack::keep();
        *stack::data.base = value;
        return tested != 0 ? x[0].aux : x[0].index;
    }

    // Whether a while_fast's condition holds now (false when it cannot be told). A word alone or a chain
    // is tested out of line (word_holds), so a loop over a comparison keeps its registers for it.
    [[gnu::always_inline]] bool while_holds(Ins& fast) const {
        if (fast.kind == 0) [[likely]] return compared_now(&fast + 2) > 0;
        return word_holds(fast);
    }
    [[gnu::noinline]] bool word_holds(Ins& fast) const {
        Cell holds;
        return while_condition(&fast, holds) > 0;
    }

    // Tests the while_fast `x`'s condition now: 1 holds, 0 not, its value in `value`; -1, nothing done,
    // if it cannot tell (a word without an integer or data, an operator word holding another value).
    [[gnu::always_inline]] int while_condition(Ins* x, Cell& value) const {
        if (x[0].kind == 2) {
            if (!operation_value(own(), x + 2, value)) [[unlikely]] return -1;
            return interpreter::truthy(value) ? 1 : 0;
        }
        if (x[0].kind == 1) {
            if (!data_now(own(), x[2], value)) [[unlikely]] return -1;
            return interpreter::truthy(value) ? 1 : 0;
        }
        if (x[0].kind == 3) [[unlikely]] return action_holds(x, value);
        const int tested = compared_now(x + 2);
        if (tested >= 0) fast::put_logic(value, tested != 0);
        return tested;
    }

    // The same for a condition that is an action's call (`kind` 3): its value by its fast path, if it
    // is not unset (the while's test raises that error). Out of line, as word_holds.
    [[gnu::noinline]] int action_holds(Ins* x, Cell& value) const {
        if (!action_value(own(), x + 2, value) || type_of(value) == TypeId::unset) [[unlikely]] return -1;
        return interpreter::truthy(value) ? 1 : 0;
    }

    // Whether a call's path still has its compiled cells: a path is a series, which code may change.
    bool path_same(const Ins& i) const {
        // As for a field's path (path_holds): the paths are watched while the form is not stale.
        if (!f_.stale) [[likely]] return true;
        const Cell* expected = f_.cells.data() + i.refs;
        series::Buffer* b = series::buffer(expected[0].w2);
        if (length(expected[0].w2) != expected[0].w1 + i.count) [[unlikely]] return false;
        const Cell* c = b->cells() + expected[0].w1;
        for (uint32_t k = 0; k < i.count; k++)
            if (!same(c[k], expected[k + 1])) [[unlikely]] return false;
        return true;
    }

    // Lays out a function's refinement cells after the mandatory arguments as a call from the walker
    // does: each off, with none for its arguments; then those the path names on.
    void refine(Ins& i) {
        Cell* const base = places_[f_.code[i.aux].aux] + 1;
        push_refinement_cells(i, base[-1]);
        for (uint32_t r = 0; r < i.count; r++) base[f_.slots[i.refs + r]] = logic::true_value;
    }

    // Moves a refinement's argument from the top into its cell of the function's frame.
    void place(const Ins& i) {
        Cell* const base = places_[f_.code[i.aux].aux] + 1;
        base[i.index] = stack::data.top[-1];
        stack::pop();
    }

    // Runs the call opened at `i.aux`, its mandatory arguments pushed and every refinement off but those
    // it names; its value takes the function's place (compiled_call.cpp).
    [[gnu::noinline]] bool invoke(Ins& i) {
        Cell* const place = places_[f_.code[i.aux].aux];
        const Cell& name = name_of(f_.code[i.aux]);
        bool done;
        if (i.kind) {
            Form* const body = lay_kept(i, place);
            if (!body) {
                done = call_function(i, place, name, code_);
            } else if (runs_now(*body) && kept_now(i, *body)) {
                return true;
            } else {
                start_kept(*place);
                done = run_kept(*body);
            }
        } else {
            done = call_native(i, place, name, code_, i.refs == Ins::no_refs ? nullptr : &f_.slots[i.refs]);
        }
        if (!done) return false;
        return close_call(i, place);
    }

    // Closes a call's frame: its value takes the function's place; the return event fires when tracing
    // wants it (the call itself may have switched tracing on).
    bool close_call(const Ins& i, Cell* place) {
        *place = place[1];
        stack::data.top = place + 1;
        if (trace::wanted(trace::return_)) [[unlikely]]
            trace::fire(trace::return_, code_, i.end, &name_of(f_.code[i.aux]), place);
        return !stack::exiting();
    }

    // A function's call that lay_kept laid out, whose body runs_now: valued by body_value, the frame
    // closed with the value in place. False, the frame as laid out, when it cannot be valued so.
    [[gnu::always_inline]] bool kept_now(Ins& i, Form& body) {
        Cell* const place = places_[f_.code[i.aux].aux];
        Cell value;
        if (!body_value(i, body, place, value)) return false;
        close_frame(place, value);
        return true;
    }

    // Runs a function's call that lay_kept laid out, as invoke runs it: its body started and run from its
    // kept form, its frame closed with the value in place.
    [[gnu::noinline]] bool call_kept(const Ins& i, Form& body) {
        Cell* const place = places_[f_.code[i.aux].aux];
        start_kept(*place);
        return run_kept(body) && close_call(i, place);
    }

    // A native's, action's or routine's call while nothing traces, run as invoke runs it but with no call
    // layer between the loop and its code (native_call).
    [[gnu::always_inline]] bool invoke_untraced(const Ins& i) {
        const int32_t* const given = i.refs == Ins::no_refs ? internal::absent_refinements.data() : &f_.slots[i.refs];
        return native_call(places_[f_.code[i.aux].aux],
                           std::span<const int32_t>(given, i.count < internal::max_refinements ? i.count
                                                                                               : internal::max_refinements),
                           i.end, f_.code[i.aux].word);
    }

    // Runs the native's call open at `place` (refinement slots `given`, code position past it `end`, name
    // `name`) and closes its frame with its value in its place; the return event fires when the call
    // itself switched tracing on. False when an exit passes on.
    [[gnu::always_inline]] bool native_call(Cell* place, std::span<const int32_t> given, uint32_t end,
                                            const Cell& name) {
        run_native(*place, given);
        if (stack::exiting()) [[unlikely]] return false;
        close_frame(place);
        if (trace::wanted(trace::return_)) [[unlikely]] {
            trace::fire(trace::return_, code_, end, &name, place);
            return !stack::exiting();
        }
        return true;
    }

    // An invoke_path's action call while nothing traces, when its fast path takes the arguments: no code
    // runs (a put may allocate, as the arguments lie in the frame), and the frame closes with the value
    // in place. False, nothing done, otherwise.
    [[gnu::always_inline]] bool action_now(const Ins& i) {
        Cell* const place = places_[f_.code[i.aux].aux];
        if (!fast::take_allocating_path(static_cast<fast::ActionPath>(i.index), place + 1)) return false;
        close_frame(place);
        return true;
    }

    // Runs a function's body from its invoke's kept form by a loop of its own, in the frame lay_kept laid
    // out and start_kept started, as a body evaluation does: result slot, current-code cell on the body
    // (put back after), halt check first.
    [[gnu::always_inline]] bool run_kept(Form& f) {
        bool ran = false;
        Cell* result;
        {
            internal::KeepCurrent restore(current_);
            result = stack::push(unset::value);
            current_ = Cell{to_int(TypeId::block), f.start, f.node, 0};
            if (!internal::halt_requested()) [[likely]] ran = run_loop(f, f.node, result, current_, true);
        }
        return leave_kept(result, ran);
    }

    // Runs a statement `word: word op operand` (an assign_op at `x`) at once: the integers applied, the
    // value set and left in the result slot, the current-code cell past it. No code runs, so nothing
    // starts tracing or changes the block; no halt check either: the next loop round, call or statement
    // of another shape takes it. False, nothing done, when anything is not as this needs.
    [[gnu::always_inline]] bool assign_now(Ins* x) {
        Cell out;
        if (!operate_pair(own(), x, out)) [[unlikely]] return false;
        Ins& set = x[4 + x->test];
        Cell* const target = set_slot(set);
        if (!target) [[unlikely]] return false;
        *target = out;
        end_at_once(out, (&set)[1].pos);
        return true;
    }

    // Runs at once, from instruction `k` of the inline block at the enter `e` (not entered), the
    // statements that run no code (fused_width), as the dispatch loop runs a fused one or set_value_now
    // values a set, up to the first that cannot: answers its index (the leave's when all ran), `last` the
    // last value. None runs when the block changed since compiled.
    [[gnu::noinline]] uint32_t fused_now(const Ins& e, uint32_t k, Cell& last) {
        if (!laid_out(f_.segment(e.aux))) return k;
        const uint32_t end = e.skip - 1;
        const NodeId code = e.value.w2;
        Ins* const ins = f_.code.data();
        while (k < end) {
            Ins* const x = ins + k;
            const uint32_t width = fused_width(x);
            const bool fused = x->code == Code::assign_op || x->code == Code::statement_op;
            Cell out;
            if (width == 0 || !(fused ? operate_pair(own(), x, out) : set_value_now(*x, out))) break;
            // Each but a statement_op ends with its set_word.
            if (x->code != Code::statement_op) {
                Cell* const target = slot_to_set(x[width - 2], code, own());
                if (!target) break;
                *target = out;
            }
            last = out;
            k += width;
        }
        return k;
    }

    // The value a statement of three instructions (fused_width) sets at once: its constant, its word's
    // data, or its item path's item when that is data; false, nothing done, otherwise.
    [[gnu::always_inline]] bool set_value_now(Ins& x, Cell& out) {
        if (x.code == Code::constant) {
            out = x.value;
            return true;
        }
        if (x.code == Code::word) return data_now(own(), x, out);
        Cell made;
        const Cell* item = item_read(x, made);
        if (!item || !is_data(type_of(*item))) return false;
        out = *item;
        return true;
    }

    // Enters the block at the enter `e` as enter does, the statements before instruction `k` already run
    // (`last` the value of the last), and goes on at `k`.
    void enter_at(const Ins& e, uint32_t k, const Cell& last, uint32_t& ip) {
        start_segment(e, f_.segment(e.aux), e.skip);
        end_at_once(last, f_.code[k - 1].pos);
        ip = k;
    }

    // Ends a fused statement: value into the result slot, stack cut to it, current-code cell at `next`.
    [[gnu::always_inline]] void end_at_once(const Cell& value, uint32_t next) {
        *result_ = value;
        stack::data.top = result_ + 1;
        current_.w1 = next;
    }

    // The cell the set-word `s` of the running block stores into at once (slot_to_set).
    [[gnu::always_inline]] Cell* set_slot(Ins& s) const { return slot_to_set(s, code_, own()); }

    // The cell a set-word of the block `code` stores into at once: an own word's frame cell, a global
    // word's kept cell (unless its values are the code block) or an object's field (object_slot); nullptr
    // when set must find it.
    [[gnu::always_inline]] static Cell* slot_to_set(Ins& s, NodeId code, const OwnWords& own) {
        if (Cell* const cell = own.cell(s.word)) return cell;
        if (s.held.values == code) [[unlikely]] return nullptr;
        if (Cell* const held = held_to_set(s)) [[likely]] return held;
        return object_slot(s);
    }

    // The field cell a set of a word bound to an object stores into at once while the object runs no
    // change handler: the changed mark is made first if missing, as the context layer does, then the cell
    // found again (marking may allocate) and kept by the instruction (held_to_set). nullptr for other
    // words and while tracing.
    [[gnu::noinline]] static Cell* object_slot(Ins& s) {
        const Cell* h = nullptr;
        Cell* slot = trace::state.on ? nullptr : internal::bound_value(s.word, &h);
        if (!slot || context::kind_of(*h) != context::Kind::object || context::values_on_stack(*h) ||
            context::runs_handlers(h[1]))
            return nullptr;
        if (const auto index = static_cast<uint32_t>(word::index_of(s.word)); !context::mark_stands(*h, index)) {
            context::mark_changed(s.word.w1, index);
            slot = internal::bound_value(s.word, &h);
        }
        s.held = Ins::Held{node::link_count(), slot, h->w2};
        s.kind = 1;
        return slot;
    }

    // As operate_now over the value of the operand's word: two integers at once, other data by apply_now.
    [[gnu::noinline]] bool operate_on_word(const Cell& left, Ins& op, Ins& operand) const {
        const Cell* right = value_of(operand);
        if (!right) return false;
        if (type_of(*right) == TypeId::integer && operate_now(left, op, *right)) return true;
        if (op.fast == no_fast || !is_data(type_of(*right))) return false;
        Cell value = *right;
        clear_new_line(value);
        return apply_now(left, op, value);
    }

    // An operator (guard held, fast path taking the value on top) over a constant or a word holding data:
    // the fast path at once, its result replacing the top. False, nothing done, for a word without data.
    [[gnu::noinline]] bool apply_on_top(const Ins& op, Ins& operand) const {
        const Cell* right = operand.code == Code::constant ? &operand.value : value_of(operand);
        if (!right || !is_data(type_of(*right))) return false;
        Cell value = *right;
        clear_new_line(value);
        const Cell left = *--stack::data.top;
        take_fast_path(op, left, value);
        return true;
    }

    // An operator over a word alone (guard held, `left` on top): both integers applied into `left` at
    // once; false, nothing done, when either is no integer or int_op declines (overflow, division).
    [[gnu::always_inline]] bool apply_to_word(Cell& left, const Ins& op, Ins& operand) const {
        if (type_of(left) != TypeId::integer) return false;
        const Cell* right = value_of(operand);
        return right && type_of(*right) == TypeId::integer &&
               fast::int_op(op.fast, get_int(left), get_int(*right), left);
    }

    // Sets the set-word `i` to the value on top: straight into the cell of an own or global word or of an
    // object's field running no change handler; else (and for unset or tracing) by the context layer.
    bool set(Ins& i) {
        const Cell& value = stack::data.top[-1];
        Cell* const own = own_cell(i.word);
        if (own && type_of(value) != TypeId::unset && !trace::state.on) [[likely]] {
            Cell copy = value;
            clear_new_line(copy);
            *own = copy;
            return true;
        }
        Cell* const held = type_of(value) != TypeId::unset && !trace::state.on ? held_slot(i) : nullptr;
        if (held && i.kind == 0) [[likely]] {
            // The global values are the running block only when code runs them as a block.
            Cell copy = value;
            clear_new_line(copy);
            *held = copy;
            if (i.held.values == code_) [[unlikely]] go_off(i.end);
            return true;
        }
        if (held && i.held.values != code_ && field_stands(i)) {
            // An object's field object_slot kept: stored as the context layer does, the value as it is.
            *held = value;
            return true;
        }
        const Cell* h = nullptr;
        Cell* slot = type_of(value) != TypeId::unset && !trace::state.on ? bound_value(i.word, &h) : nullptr;
        if (slot && context::kind_of(*h) != context::Kind::object) [[likely]] {
            if (context::kind_of(*h) == context::Kind::global && !context::values_on_stack(*h)) {
                i.held = Ins::Held{node::link_count(), slot, h->w2};
                i.kind = 0;
            }
            const bool into_code = !context::values_on_stack(*h) && h->w2 == code_;
            Cell copy = value;
            clear_new_line(copy);
            *slot = copy;
            // Values kept in the code block itself changed it.
            if (into_code) [[unlikely]] go_off(i.end);
            return true;
        }
        if (slot && context::stores_at_once(h)) [[likely]] {
            // An object being made: stored as the context layer does, value as is, no mark or handler.
            *slot = value;
            if (h->w2 == code_) [[unlikely]] go_off(i.end);
            return true;
        }
        // Another object's field with no change handler: marked and stored as the context layer does.
        if (slot && h->w2 != code_) {
            if (Cell* const field = object_slot(i)) {
                *field = stack::data.top[-1];
                return true;
            }
        }
        internal::set_from_top(i.word);
        if (stack::exiting()) [[unlikely]] return false;
        after_code(i.end);  // an object's change handler may have run
        return true;
    }

    // Paths: object fields, items, and paths of a word and a paren, read and set (compiled_paths.h).
    [[gnu::always_inline]] bool path_holds(const Ins& i) const;
    static bool path_cells_hold(const Ins& i);
    [[gnu::always_inline]] bool item_of(Ins& i, const Cell*& holder, Cell& element) const;
    [[gnu::always_inline]] const Cell* item_read(Ins& i, Cell& made) const;
    [[gnu::always_inline]] bool item_now(Ins& i);
    [[gnu::always_inline]] bool set_item_now(Ins& i);
    [[gnu::always_inline]] bool open_path(Ins& i, uint32_t& ip);
    bool close_path(const Ins& i);
    [[gnu::always_inline]] bool store_field(Ins& i);
    bool set_field(Ins& i);
    bool set_path(const Ins& i);

    // A statement's value to the result slot, and the walker's checks between statements.
    bool end_statement(uint32_t next) {
        if (!internal::statement_done(code_, next, result_)) [[unlikely]] return false;
        current_.w1 = next;
        return true;
    }

    // The look-ahead the walker makes after an expression that chains.
    uint32_t look(uint32_t q) { return internal::infix_look_ahead(code_, q); }

    // Out of step: the look-ahead marked before the instruction (`look`); false when an exit passes on.
    bool looked(const Ins& i) {
        if (i.look) q_ = look(q_);
        return !stack::exiting();
    }

    // Out of step: runs each expression from the walker's position as the walker does; instructions that
    // read no code run as they are.
    [[gnu::noinline]] bool step_off(uint32_t& ip) {
        Ins& i = f_.code[ip];
        if (i.role != Role::none) {
            if (i.role == Role::statement && q_ >= length(code_)) {
                ip = end_ip_;
                return true;
            }
            q_ = generic_step(i, q_);
            if (stack::exiting()) [[unlikely]] return false;
            ip = i.skip;
            return true;
        }
        switch (i.code) {
            case Code::check_arg:
                if (!looked(i)) return false;
                internal::check_arg(i.value, name_of(f_.code[i.aux]));
                break;
            case Code::refine: refine(i); break;
            case Code::place: place(i); break;
            case Code::invoke:
            case Code::invoke_path:
            case Code::exit_body:
            case Code::jump_loop:
                if (!invoke(i)) return false;
                break;
            case Code::operator_:
            case Code::infix_call:
                q_ = look(q_);
                if (stack::exiting()) [[unlikely]] return false;
                ip = i.skip;
                return true;
            case Code::apply:
                if (!apply_operator(i)) return false;
                break;
            case Code::chain_end:
                q_ = look(q_);
                if (stack::exiting()) [[unlikely]] return false;
                break;
            case Code::set_word:
                if (!looked(i)) return false;
                internal::set_from_top(i.word);
                if (stack::exiting()) [[unlikely]] return false;
                break;
            case Code::set_field:
                if (!looked(i)) return false;
                if (!set_field(i)) return false;
                break;
            case Code::path_set:
                if (!looked(i)) return false;
                if (!set_path(i)) return false;
                break;
            case Code::path_open:  // a set's (a read's starts an expression)
                if (!looked(i)) return false;
                if (!set_path(i)) return false;
                ip = i.skip;
                return true;
            case Code::path_close:
                if (!close_path(i)) return false;
                break;
            case Code::end_expr:
                if (!looked(i)) return false;
                if (!end_statement(q_)) return false;
                break;
            // A control call whose arguments the walker fetched runs as its call.
            case Code::branch:
            case Code::loop_open: return run_call(i, ip);
            case Code::leave:
                if (!leave()) return false;
                break;
            case Code::paren_leave:
                if (!leave_paren(i)) return false;
                break;
            case Code::while_fast: break;
            case Code::pick_open: return run_call(i, ip);
            case Code::pick: return pick_off(i, ip);
            case Code::pick_leave: leave_pick(); break;
            case Code::case_leave:
                if (!leave()) return false;
                ip = i.aux;
                return true;
            default: error::unreachable();  // every other instruction starts an expression
        }
        ip++;
        return true;
    }
};

}  // namespace qor::interpreter::compiled::detail
