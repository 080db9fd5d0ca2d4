// The compiled engine's dispatch loop and the table of compiled forms.
//
// A block's first run from a position takes the walker and gives the block
// a place in the table; its second run compiles it (a block the compiler
// cannot compile keeps running on the walker, whole, from its start). A
// form is compiled again when the series writers have marked it stale
// (series::note_write) or its length changed, and when a run went out of
// step with the block.
//
// The loop runs the instructions in order. Each guard that fails takes the
// generic instruction of its expression (the walker's step for it, see
// compiled_form.h); after anything that may have run code it checks the
// block's stale mark, so a block changed by its own run goes on out of
// step from the exact place the walker would be at.
#include "runtime/eval/compiled.h"

#include <array>
#include <memory>
#include <span>

#include "runtime/core/error_fire.h"
#include "runtime/datatypes/arg_cache.h"
#include "runtime/datatypes/logic.h"
#include "runtime/datatypes/none.h"
#include "runtime/eval/compiled_call.h"
#include "runtime/eval/compiled_form.h"
#include "runtime/eval/control_table.h"
#include "runtime/eval/fast_paths.h"
#include "runtime/eval/interpreter_internal.h"
#include "runtime/eval/trace.h"
#include "runtime/memory/call_stack.h"
#include "runtime/memory/collector.h"
#include "runtime/memory/roots.h"
#include "runtime/memory/series.h"

namespace qor::interpreter::compiled {

namespace {

using internal::bound_value;
using internal::is_callable;

constexpr uint8_t no_fast = 0xFF;
// Blocks longer than this are left to the walker.
constexpr uint32_t max_cells = 4096;
constexpr size_t table_size = 4096;

struct Entry {
    NodeId node = 0;
    uint32_t start = 0;
    std::unique_ptr<Form> form;  // null until the block's second run
};

std::array<Entry, table_size> table;
Stats counts;

inline bool is_data(TypeId t) { return !is_callable(t) && t != TypeId::unset && t != TypeId::op; }
inline bool is_number(TypeId t) { return t == TypeId::integer || t == TypeId::float_ || t == TypeId::money; }
inline bool same(const Cell& a, const Cell& b) {
    return a.header == b.header && a.w1 == b.w1 && a.w2 == b.w2 && a.w3 == b.w3;
}
inline uint32_t length(NodeId code) { return series::buffer(code)->length(); }

// Keeps a form from being dropped or compiled again while it runs.
struct Pin {
    Form& form;
    explicit Pin(Form& f) : form(f) { form.running++; }
    ~Pin() { form.running--; }
};

// One run of a form. `off`: the run is out of step with the block, and
// `q` is the code position the walker would be at.
class Loop {
public:
    Loop(Form& f, NodeId code, Cell* result, Cell& current)
        : f_(f), code_(code), result_(result), current_(current) {}

    bool run() {
        Ins* const ins = f_.code.data();
        const uint32_t n = static_cast<uint32_t>(f_.code.size());
        uint32_t ip = 0;
        current_.w1 = f_.start;
        while (ip < n) {
            Ins& i = ins[ip];
            if (off_) [[unlikely]] {
                if (!step_off(ip)) return false;
                continue;
            }
            switch (i.code) {
                case Code::constant:
                    stack::push(i.value);
                    ip++;
                    break;
                case Code::word: {
                    const Cell* slot = bound_value(i.word);
                    if (slot && is_data(type_of(*slot))) [[likely]] {
                        Cell c = *slot;
                        clear_new_line(c);
                        stack::push(c);
                        ip++;
                        break;
                    }
                    if (!fallback(ip)) return false;
                    break;
                }
                case Code::get_word: {
                    const Cell* slot = bound_value(i.word);
                    stack::push(slot ? *slot : *context::value_cell(i.word));
                    ip++;
                    break;
                }
                case Code::call: {
                    const Cell* slot = bound_value(i.word);
                    if (!slot || !same(*slot, i.value) || (i.refs != Ins::no_refs && !path_same(i))) [[unlikely]] {
                        if (!fallback(ip)) return false;
                        break;
                    }
                    open(i);
                    ip++;
                    break;
                }
                case Code::literal_arg:
                    if (!fallback(ip)) return false;
                    break;
                case Code::check_arg:
                    internal::check_arg(i.value, ins[i.aux].word);
                    ip++;
                    break;
                case Code::refine:
                    refine(i);
                    ip++;
                    break;
                case Code::place:
                    place(i);
                    ip++;
                    break;
                case Code::invoke:
                    if (!invoke(i)) return false;
                    after_code(i.end);
                    ip++;
                    break;
                case Code::operator_: {
                    const Cell* v = bound_value(i.word);
                    if (v && same(*v, i.value) && i.fast != no_fast && is_number(type_of(stack::data.top[-1])) &&
                        !trace::state.on) [[likely]] {
                        ip++;
                        break;
                    }
                    // The rest of the chain as the walker's look-ahead runs it.
                    const uint32_t q = internal::infix_look_ahead(code_, i.pos);
                    if (stack::exiting()) [[unlikely]] return false;
                    after_code(q);
                    if (q != i.end) go_off(q);
                    ip = i.skip;
                    break;
                }
                case Code::apply:
                    apply(i);
                    ip++;
                    break;
                case Code::chain_end: {
                    const Cell* v = bound_value(i.word);
                    if (!v || type_of(*v) != TypeId::op) [[likely]] {
                        ip++;
                        break;
                    }
                    // A word after the expression holds an operator now.
                    const uint32_t q = internal::infix_look_ahead(code_, i.pos);
                    if (stack::exiting()) [[unlikely]] return false;
                    go_off(q);
                    ip++;
                    break;
                }
                case Code::set_word:
                    if (!set(i)) return false;
                    ip++;
                    break;
                case Code::field: {
                    const Cell* holder = path_holds(i) ? bound_value(i.word) : nullptr;
                    const Cell* v = holder && type_of(*holder) == TypeId::object ? field_of(i, holder->w1) : nullptr;
                    if (v && type_of(*v) != TypeId::unset && !is_callable(type_of(*v))) [[likely]] {
                        stack::push(*v);
                        ip++;
                        break;
                    }
                    if (!fallback(ip)) return false;
                    break;
                }
                case Code::set_field:
                    if (!set_field(i)) return false;
                    ip++;
                    break;
                case Code::paren:
                    eval_block(i.value, false);
                    if (stack::exiting()) [[unlikely]] return false;
                    after_code(i.pos + 1);
                    ip++;
                    break;
                case Code::generic:
                    if (!fallback(ip)) return false;
                    break;
                case Code::end_expr:
                    if (!end_statement(i.pos)) return false;
                    ip++;
                    break;
            }
        }
        if (off_) [[unlikely]] {
            // The statements past the form's, as the walker finds them.
            while (q_ < length(code_)) {
                q_ = interpreter::eval_expression(code_, q_, 0);
                if (stack::exiting()) [[unlikely]] return false;
                if (!end_statement(q_)) return false;
            }
        }
        if (trace::wanted(trace::exit)) [[unlikely]] {
            trace::fire(trace::exit, code_, length(code_), nullptr, result_);
            if (stack::exiting()) return false;
        }
        return true;
    }

private:
    Form& f_;
    NodeId code_;
    Cell* result_;
    Cell& current_;
    bool off_ = false;
    uint32_t q_ = 0;
    Cell* places_[max_depth];  // each call's place, by its depth; written when the call opens

    void go_off(uint32_t q) {
        if (!off_) counts.out_of_step++;
        off_ = true;
        q_ = q;
        f_.stale = true;  // compiled again at its next run
    }

    // After a step that may have run code: a block changed meanwhile (or
    // tracing switched on) goes on out of step from `q`.
    void after_code(uint32_t q) {
        if (f_.stale || trace::state.on || length(code_) != f_.length) [[unlikely]] go_off(q);
    }

    // The walker's step for the expression starting at the instruction, in its role, from `from`.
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

    // A guard failed (or the instruction is the generic one): the
    // expression runs as the walker runs it, and the loop goes on past it,
    // out of step when it ended elsewhere than compiled.
    bool fallback(uint32_t& ip) {
        const Ins& i = f_.code[ip];
        if (i.code != Code::generic && i.code != Code::literal_arg) counts.fallbacks++;
        const uint32_t q = generic_step(i, i.from);
        if (stack::exiting()) [[unlikely]] return false;
        after_code(q);
        if (q != i.end) go_off(q);
        ip = i.skip;
        return true;
    }

    // The call's frame, as the walker opens it: the function value holds
    // the place of the result below the frame.
    void open(const Ins& i) {
        Cell* const place = stack::push(i.value);
        if (i.kind) stack::mark_interp_function(i.word.w2, i.word.w1, place->w1);
        else stack::mark_interp_native(i.word.w2, i.word.w1);
        places_[i.aux] = place;
    }

    // Whether the path of a call through a path still holds the cells it
    // was compiled from: a path is a series, which code may change.
    bool path_same(const Ins& i) const {
        const Cell* expected = f_.cells.data() + i.refs;
        series::Buffer* b = series::buffer(expected[0].w2);
        if (b->length() != expected[0].w1 + i.count) [[unlikely]] return false;
        const Cell* c = b->cells() + expected[0].w1;
        for (uint32_t k = 0; k < i.count; k++)
            if (!same(c[k], expected[k + 1])) [[unlikely]] return false;
        return true;
    }

    // A function's refinement cells, as a call from the walker lays them
    // out after the mandatory arguments: each off, none for its arguments;
    // then those the path names on.
    void refine(Ins& i) {
        Cell* const base = places_[f_.code[i.aux].aux] + 1;
        push_refinement_cells(i, base[-1]);
        for (uint32_t r = 0; r < i.count; r++) base[f_.slots[i.refs + r]] = logic::true_value;
    }

    // A refinement's argument of a function into its cell of the frame.
    void place(const Ins& i) {
        Cell* const base = places_[f_.code[i.aux].aux] + 1;
        base[i.index] = stack::data.top[-1];
        stack::pop();
    }

    // Runs the call opened at `i.aux` with its mandatory arguments pushed,
    // every refinement off but those it names; its value takes the
    // function's place (compiled_call.cpp).
    bool invoke(Ins& i) {
        Cell* const place = places_[f_.code[i.aux].aux];
        const Cell& name = f_.code[i.aux].word;
        const bool done = i.kind ? call_function(i, place, name, code_, current_)
                                 : call_native(i, place, name, code_, i.refs == Ins::no_refs ? nullptr : &f_.slots[i.refs]);
        if (!done) return false;
        *place = place[1];
        stack::data.top = place + 1;
        if (trace::wanted(trace::return_)) [[unlikely]] trace::fire(trace::return_, code_, i.end, &name, place);
        return !stack::exiting();
    }

    // The operator's fast path on the two values on top: integers here,
    // other numbers through the fast paths' dispatch.
    static void apply(const Ins& i) {
        stack::data.top -= 2;
        Cell* const a = stack::data.top;
        const bool compare = i.fast >= 8;
        const int code = compare ? i.fast - 8 : i.fast;
        if (type_of(a[0]) == TypeId::integer && type_of(a[1]) == TypeId::integer &&
            fast::int_result(compare, code, get_int(a[0]), get_int(a[1]), a[0])) [[likely]] {
            stack::data.top = a + 1;
            return;
        }
        if (compare) fast::compare(code, i.word, a[0], a[1]);
        else fast::arith(static_cast<fast::Arith>(code), i.word, a[0], a[1]);
    }

    // A set-word takes the value on top: in its slot for a function's or
    // the global context's word, through the context layer otherwise.
    bool set(const Ins& i) {
        const Cell& value = stack::data.top[-1];
        const Cell* h = nullptr;
        Cell* slot = type_of(value) != TypeId::unset && !trace::state.on ? bound_value(i.word, &h) : nullptr;
        if (slot && context::kind_of(*h) != context::Kind::object) [[likely]] {
            const bool into_code = !context::values_on_stack(*h) && h->w2 == code_;
            Cell copy = value;
            clear_new_line(copy);
            *slot = copy;
            // Values kept in the code block itself changed it.
            if (into_code) [[unlikely]] go_off(i.end);
            return true;
        }
        internal::set_from_top(i.word);
        if (stack::exiting()) [[unlikely]] return false;
        after_code(i.end);  // an object's change handler may have run
        return true;
    }

    // Whether the path of a field instruction still holds the word and the
    // field it was compiled from: a path is a series, which code may change.
    static bool path_holds(const Ins& i) {
        series::Buffer* b = series::buffer(i.value.w2);
        if (b->length() != i.value.w1 + 2) [[unlikely]] return false;
        const Cell* c = b->cells() + i.value.w1;
        return same(c[0], i.word) && type_of(c[1]) == TypeId::word && c[1].w2 == i.aux;
    }

    // The field cell of the object context that a field instruction's path
    // names: at the index its cache holds while the object has the layout
    // it was found in, found by name otherwise; nullptr when there is none.
    static Cell* field_of(Ins& i, NodeId ctx) {
        const NodeId layout = context::header(ctx)->w1;
        if (layout != i.layout) [[unlikely]] {
            const int32_t index = context::find_word(ctx, i.aux, true);
            if (index < 0) return nullptr;
            i.layout = layout;
            i.index = static_cast<uint32_t>(index);
        }
        return context::value_cell_at(ctx, i.index);
    }

    // A set-path `o/x:` takes the value on top: set in place for an object
    // without change handlers, by the walker's path step otherwise. The
    // value stays on top as the expression's value.
    bool set_field(Ins& i) {
        Cell* const at = stack::data.top - 1;
        const Cell value = *at;
        const Cell* holder = path_holds(i) ? bound_value(i.word) : nullptr;
        if (type_of(value) != TypeId::unset && holder && type_of(*holder) == TypeId::object && holder->w3 == 0 &&
            !trace::state.on) [[likely]] {
            const NodeId ctx = holder->w1;
            if (field_of(i, ctx)) {
                Cell element = word::make_cell(TypeId::word, ctx, i.aux, static_cast<int32_t>(i.index));
                context::set_word_value(element, value, ctx, false);
                return true;
            }
        }
        if (type_of(value) == TypeId::unset) error::fire(error::Id::need_value, {i.value});
        eval_path(i.value, code_, i.end, PathMode::set, &value);
        if (stack::exiting()) [[unlikely]] return false;
        *at = value;
        stack::data.top = at + 1;
        if (!off_) after_code(i.end);  // a change handler may have run
        return true;
    }

    // A statement's value to the result slot, and the walker's checks between statements.
    bool end_statement(uint32_t next) {
        if (internal::halt_requested()) [[unlikely]] return false;
        *result_ = stack::data.top[-1];
        stack::data.top = result_ + 1;
        if (trace::wanted(trace::expr)) [[unlikely]] {
            trace::fire(trace::expr, code_, next, nullptr, result_);
            if (stack::exiting()) return false;
        }
        current_.w1 = next;
        return true;
    }

    // The look-ahead the walker makes after an expression that chains.
    uint32_t look(uint32_t q) { return internal::infix_look_ahead(code_, q); }

    // Out of step: every expression from the position the walker is at,
    // as the walker evaluates it; the instructions that read no code run
    // as they are.
    bool step_off(uint32_t& ip) {
        Ins& i = f_.code[ip];
        if (i.role != Role::none) {
            if (i.role == Role::statement && q_ >= length(code_)) {
                ip = static_cast<uint32_t>(f_.code.size());
                return true;
            }
            q_ = generic_step(i, q_);
            if (stack::exiting()) [[unlikely]] return false;
            ip = i.skip;
            return true;
        }
        switch (i.code) {
            case Code::check_arg:
                if (i.look) q_ = look(q_);
                if (stack::exiting()) [[unlikely]] return false;
                internal::check_arg(i.value, f_.code[i.aux].word);
                break;
            case Code::refine: refine(i); break;
            case Code::place: place(i); break;
            case Code::invoke:
                if (!invoke(i)) return false;
                break;
            case Code::operator_:
                q_ = look(q_);
                if (stack::exiting()) [[unlikely]] return false;
                ip = i.skip;
                return true;
            case Code::apply: apply(i); break;
            case Code::chain_end:
                q_ = look(q_);
                if (stack::exiting()) [[unlikely]] return false;
                break;
            case Code::set_word:
                if (i.look) q_ = look(q_);
                if (stack::exiting()) [[unlikely]] return false;
                internal::set_from_top(i.word);
                if (stack::exiting()) [[unlikely]] return false;
                break;
            case Code::set_field:
                if (i.look) q_ = look(q_);
                if (stack::exiting()) [[unlikely]] return false;
                if (!set_field(i)) return false;
                break;
            case Code::end_expr:
                if (i.look) q_ = look(q_);
                if (stack::exiting()) [[unlikely]] return false;
                if (!end_statement(q_)) return false;
                break;
            default: error::unreachable();  // every other instruction starts an expression
        }
        ip++;
        return true;
    }
};

// Forms dropped from the table, kept for reuse: an invoke instruction may
// still hold one, and its serial tells it the form serves no longer.
std::vector<std::unique_ptr<Form>> spare;
uint32_t last_serial = 0;

// One run of a form, kept from being dropped meanwhile.
[[gnu::always_inline]] inline bool run_pinned(Form& f, NodeId code, Cell* result, Cell& current) {
    Pin pin(f);
    counts.runs++;
    Loop loop(f, code, result, current);
    return loop.run();
}

void drop(Entry& e) {
    if (!e.form) return;
    *e.form = Form{};  // its instructions' memory goes, serial 0 matches no holder
    spare.push_back(std::move(e.form));
}

// A form for a block new to its entry, with a serial of its own.
std::unique_ptr<Form> fresh_form() {
    std::unique_ptr<Form> f;
    if (spare.empty()) {
        f = std::make_unique<Form>();
    } else {
        f = std::move(spare.back());
        spare.pop_back();
    }
    // Serials run round past four thousand million forms made, skipping 0.
    if (++last_serial == 0) last_serial = 1;
    f->serial = last_serial;
    return f;
}

// The form of a block at its second run, or compiled again once stale.
Form* form_for(Entry& e, NodeId code, uint32_t pos) {
    const uint32_t len = length(code);
    Form* f = e.form.get();
    if (f && !f->stale && f->length == len) [[likely]] return f;
    if (f && f->running > 0) return nullptr;  // in use further up: this run takes the walker
    if (len <= pos || len - pos > max_cells) return nullptr;
    if (!f) {
        e.form = fresh_form();
        f = e.form.get();
    }
    f->node = code;
    f->start = pos;
    f->length = len;
    f->stale = false;
    compile(*f);
    series::set_flag(code, series::flag::code);
    counts.compiled++;
    return f;
}

// The series writers' hook: a write to a compiled block marks its form stale.
void block_written(NodeId node) {
    Entry& e = table[node & (table_size - 1)];
    if (e.node == node && e.form) e.form->stale = true;
}

void clear() {
    for (Entry& e : table) {
        if (e.form && e.form->running > 0) continue;
        drop(e);
        e.node = 0;
    }
}

// The collection's mark callback: the forms not running go (a collection
// may free what they remember and give its nodes to new values), and the
// values the running ones hold are marked.
void mark_running_forms() {
    clear();
    for (Entry& e : table) {
        if (!e.form) continue;
        for (Cell& c : e.form->cells) collector::mark_cell(c);
        for (Ins& i : e.form->code) {
            i.layout = 0;  // a collection may free a layout and give its node to another
            collector::mark_cell(i.value);
            collector::mark_cell(i.entry);
            collector::mark_cell(i.word);
        }
    }
}

}  // namespace

bool run_form(Form& f, NodeId code, Cell* result, Cell& current) { return run_pinned(f, code, result, current); }

Form* ready_form(NodeId code, uint32_t pos) {
    Entry& e = table[code & (table_size - 1)];
    if (e.node != code || e.start != pos || !e.form) return nullptr;
    Form* const f = e.form.get();
    if (f->stale || f->walker || f->length != length(code)) return nullptr;
    return f;
}

bool run(NodeId code, uint32_t pos, Cell* result, Cell& current) {
    Entry& e = table[code & (table_size - 1)];
    if (e.node == code && e.start == pos) [[likely]] {
        Form* f = form_for(e, code, pos);
        if (!f || f->walker) {
            counts.walker++;
            return internal::run_expressions(code, pos, result);
        }
        return run_pinned(*f, code, result, current);
    }
    if (!e.form || e.form->running == 0) {
        drop(e);
        e.node = code;
        e.start = pos;
    }
    return internal::run_expressions(code, pos, result);
}

Stats stats() { return counts; }

void init() {
    static const bool registered = (collector::add_mark_callback(mark_running_forms), true);
    (void)registered;
    series::code_write_hook = block_written;
    clear();
}

}  // namespace qor::interpreter::compiled
