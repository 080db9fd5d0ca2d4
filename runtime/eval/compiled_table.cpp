// The compiled engine's table of forms: which block has which form, when a block is compiled, and
// what a collection or a write to a block does to the forms. The dispatch loop (compiled_run.cpp)
// runs them.
//
// A block's first two runs from a position take the walker (the first gives it an entry) and its
// third compiles it: bodies of functions made anew, one per object of a prototype say, often run
// only once or twice, and a compile costs several walker runs. A first or second run that reaches a
// statement starting with a loop compiles the block from there. A block the compiler cannot compile
// keeps running on the walker, whole, from its start. A form is compiled again when the series
// writers marked it stale (series::note_write) or its length changed, when a run went out of step,
// and when the walker learnt the arity of a call it could not compile; a running form then gets a
// successor and is kept aside until its runs end, as is the form from a first run's loop when a
// recursive call runs the block from its start.
#include "runtime/eval/compiled_table.h"

#include <array>
#include <bit>
#include <memory>
#include <unordered_map>
#include <vector>

#include "runtime/datatypes/arg_cache.h"
#include "runtime/datatypes/native.h"
#include "runtime/eval/control_table.h"
#include "runtime/eval/interpreter_internal.h"
#include "runtime/eval/trace.h"
#include "runtime/memory/collector.h"
#include "runtime/memory/roots.h"
#include "runtime/memory/series.h"

namespace qor::interpreter::compiled {

Stats counts;

namespace {

using internal::bound_value;
using internal::is_callable;

// Blocks longer than this are left to the walker.
constexpr uint32_t max_cells = 4096;
constexpr size_t table_size = 4096;
// The times in a row a block may be changed between runs, each compiling it anew, before it runs
// on the walker.
constexpr uint32_t max_rewritten = 3;

struct Entry {
    NodeId node = 0;
    uint32_t start = 0;
    std::unique_ptr<Form> form;  // null until the block's third run
    bool partial = false;        // the form runs from a loop its first run met, not from the run's start
    bool walked_again = false;   // its second run took the walker too
};

std::array<Entry, table_size> table;

// A block has two possible entries: the one its node's low bits name, where a run looks first, and
// one its node's hash names, taken when a running form (the script's, an outer function's) holds
// the first, so that no block runs on the walker just because of where its node falls.
[[nodiscard]] Entry& first_entry(NodeId node) { return table[node & (table_size - 1)]; }
[[nodiscard]] Entry& second_entry(NodeId node) {
    return table[(static_cast<uint32_t>(node) * 0x9E3779B1u) >> (32 - std::countr_zero(table_size))];
}

// The entry that holds the block, nullptr when neither does.
[[nodiscard]] Entry* entry_of(NodeId node) {
    if (Entry& e = first_entry(node); e.node == node) return &e;
    if (Entry& e = second_entry(node); e.node == node) return &e;
    return nullptr;
}

// Whether an entry may hold a block: while false, the boot's clearing and the collections before
// the first run touch none of the table's pages.
bool table_in_use = false;

// Each block laid out inline in forms, or path a form reads, with the blocks whose forms hold it:
// a write to one marks those forms stale.
std::unordered_multimap<NodeId, NodeId> inliners;
// The count of adds to `inliners`, and the last block a rebinding found in no form with the count
// then: a block bound again and again (an object's body, say) is looked up once, until some form
// lays a block out inline again.
uint64_t inliner_adds = 0;
NodeId uninlined = 0;
uint64_t uninlined_at = 0;
// Notes that a form holds the block laid out inline (or reads the path).
void add_inliner(NodeId node, NodeId code) {
    inliners.emplace(node, code);
    inliner_adds++;
}

// Removes the form's inlined blocks and read paths from `inliners`.
void forget_inlined(const Form& f) {
    const auto forget = [&f](NodeId node) {
        auto [at, end] = inliners.equal_range(node);
        while (at != end) at = at->second == f.node ? inliners.erase(at) : std::next(at);
    };
    for (const Segment& s : f.inlined) forget(s.node);
    for (const NodeId path : f.paths) forget(path);
}

// Watches the paths whose cells the form's instructions rely on, as its inlined blocks are: a write
// to one marks the form stale.
void watch_paths(Form& f, NodeId code) {
    f.paths.clear();
    for (const Ins& i : f.code) {
        NodeId path = 0;
        if (i.code == Code::field || i.code == Code::set_field || i.code == Code::path_open ||
            ((i.code == Code::path_read || i.code == Code::path_set) && i.index != 0))
            path = i.value.w2;
        else if (i.code == Code::call && i.refs != Ins::no_refs) path = f.cells[i.refs].w2;
        if (path == 0 || path == code) continue;
        f.paths.push_back(path);
        series::set_flag(path, series::flag::code);
        add_inliner(path, code);
    }
}

// Forms done with, kept for reuse rather than freed: an invoke instruction may still point to one,
// and the serial tells it the form serves no longer.
std::vector<std::unique_ptr<Form>> spare;
uint32_t last_serial = 0;

// Forms replaced while they ran, kept until their runs end.
std::vector<std::unique_ptr<Form>> retired;

// Puts a form no entry holds among the spares. It forgets no inlined blocks: drop() does for an
// entry's form, and a form kept aside forgot them when replaced (its block's new form holds them).
void recycle(std::unique_ptr<Form> f) {
    *f = Form{};  // its instructions' memory goes, serial 0 matches no holder
    spare.push_back(std::move(f));
}

void drop(Entry& e) {
    if (!e.form) return;
    forget_inlined(*e.form);
    recycle(std::move(e.form));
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

// A block that code changes between runs (an object's body bound anew for each object, say) would
// be compiled at every run, which costs more than walking it: after max_rewritten such runs in a
// row its form stands for the walker until a collection empties the table. True when it gives up.
bool give_up(Form& f) {
    f.rewritten = f.runs <= 1 ? f.rewritten + 1 : 0;
    if (f.rewritten < max_rewritten) return false;
    forget_inlined(f);
    f.inlined.clear();
    f.paths.clear();
    f.stale = false;
    f.walker = true;
    return true;
}

// The form of a block at its third run, compiled again when stale, changed in length or relearning;
// nullptr, or a form with `walker` set, when the block must take the walker.
Form* form_for(Entry& e, NodeId code, uint32_t pos) {
    const uint32_t len = length(code);
    Form* f = e.form.get();
    if (f && !f->stale && !f->relearn && f->length == len) [[likely]] return f;
    uint32_t relearnt = f ? f->relearnt + (f->relearn ? 1 : 0) : 0;
    if (f && f->running > 0) {
        // In use further up: a changed block takes the walker; one that learnt an arity gets a new
        // form, the running one kept aside until its runs end (a recursive function's body learns
        // what its deeper calls meet first).
        if (f->stale || f->length != len) return nullptr;
        forget_inlined(*f);
        retired.push_back(std::move(e.form));
        f = nullptr;
    }
    if (len < pos || len - pos > max_cells) return nullptr;
    if (f && f->stale && give_up(*f)) return f;
    if (!f) {
        e.form = fresh_form();
        f = e.form.get();
    }
    f->relearnt = relearnt;
    f->moves.clear();
    f->moved_to = 0;
    forget_inlined(*f);
    f->node = code;
    f->start = pos;
    f->length = len;
    f->stale = false;
    f->relearn = false;
    f->runs = 0;
    compile(*f);
    series::set_flag(code, series::flag::code);
    for (const Segment& s : f->inlined) {
        series::set_flag(s.node, series::flag::code);
        add_inliner(s.node, code);
    }
    watch_paths(*f, code);
    counts.compiled++;
    return f;
}

// Marks the form's segments that hold the written node, and the form stale when any does or one of
// its paths is the node.
void mark_segments(Form& f, NodeId node) {
    for (const NodeId path : f.paths)
        if (path == node) f.stale = true;
    for (uint32_t k = 0; k < f.segment_count(); k++) {
        Segment& s = f.segment(k);
        if (s.node != node) continue;
        f.stale = true;
        s.written = true;
    }
}

// Marks the block's form: stale, and its segments that hold the node written.
void mark_written(NodeId block, NodeId node) {
    Entry* const e = entry_of(block);
    if (!e || !e->form) return;
    e->form->stale = true;
    mark_segments(*e->form, node);
}

// The series writers' hook: a write to a compiled block marks its form stale, and the forms that
// lay it out inline, those set aside included.
void block_written(NodeId node) {
    mark_written(node, node);
    if (!inliners.empty()) {
        auto [at, end] = inliners.equal_range(node);
        for (; at != end; ++at) mark_written(at->second, node);
    }
    for (auto& f : retired) mark_segments(*f, node);
}

// Whether a cell is a word bound to the context.
bool bound_to(const Cell& c, NodeId ctx) { return c.w1 == ctx && is_any_word(type_of(c)); }

// Whether the block holds at `pos` the word `c` (bound to `from`) moved to `to`: a word the
// block's move took.
bool moved_here(const Cell& c, series::Buffer* b, uint32_t pos, NodeId to) {
    if (pos >= b->length()) return false;
    const Cell& now = b->cells()[pos];
    return now.w1 == to && now.w2 == c.w2 && now.w3 == c.w3 && is_any_word(type_of(now));
}

// Moves an instruction's words bound to `from` to `to`; its kept cell is found again at its next run.
void move_words(Ins& i, NodeId from, NodeId to) {
    if (bound_to(i.word, from)) i.word.w1 = to;
    if (bound_to(i.value, from)) i.value.w1 = to;
    if (keeps_held(i.code)) i.held = Ins::Held{Ins::no_links, nullptr, 0};
}

// A block's words bound to `from` moved to `to` over the same word table: its own form moves its
// instructions' words (and word values) the same way and serves on. A form with a word bound to
// `from` that the block's move did not take (another series' word, one from before the cells
// moved), or that lays other blocks out inline or reads paths, is marked stale as at a write. The
// instructions moved are noted, and the next move from `to` moves just those: the block's cells
// that move are the same each time, and no other instruction can name `to` (a context made since,
// while the form's words keep each context they name alive).
void move_form_words(Form& f, NodeId node, NodeId from, NodeId to) {
    if (f.moved_to == from && from != 0) [[likely]] {
        for (const uint32_t k : f.moves) move_words(f.code[k], from, to);
        f.moved_to = to;
        return;
    }
    series::Buffer* const b = series::buffer(node);
    bool movable = f.node == node && f.inlined.empty() && f.paths.empty();
    f.moves.clear();
    for (uint32_t k = 0; movable && k < f.code.size(); k++) {
        const Ins& i = f.code[k];
        const bool word = bound_to(i.word, from), value = bound_to(i.value, from);
        if (word) movable = moved_here(i.word, b, i.pos, to);
        if (value) movable = movable && moved_here(i.value, b, i.pos, to);
        if (word || value) f.moves.push_back(k);
    }
    if (!movable) {
        f.moves.clear();
        f.moved_to = 0;
        f.stale = true;
        mark_segments(f, node);
        return;
    }
    for (const uint32_t k : f.moves) move_words(f.code[k], from, to);
    f.moved_to = to;
}

// The series writers' hook for a block rebound by moving its words from one context to another
// (series::note_rebind): its own form serves on with its words moved; forms that lay it out inline
// are marked as at a write.
void block_rebound(NodeId node, NodeId from, NodeId to) {
    if (Entry* const e = entry_of(node); e && e->form) move_form_words(*e->form, node, from, to);
    if (!inliners.empty() && (node != uninlined || uninlined_at != inliner_adds)) {
        auto [at, end] = inliners.equal_range(node);
        if (at == end) {
            uninlined = node;
            uninlined_at = inliner_adds;
        }
        for (; at != end; ++at) mark_written(at->second, node);
    }
    for (auto& f : retired) {
        if (f->node == node) move_form_words(*f, node, from, to);
        else mark_segments(*f, node);
    }
}

void clear() {
    if (!table_in_use) return;
    bool kept = false;
    for (Entry& e : table) {
        if (e.form && e.form->running > 0) {
            kept = true;
            continue;
        }
        drop(e);
        e.node = 0;
    }
    table_in_use = kept;
    for (auto at = retired.begin(); at != retired.end();) {
        if ((*at)->running > 0) {
            ++at;
            continue;
        }
        recycle(std::move(*at));
        at = retired.erase(at);
    }
}

// Marks what a running form's instructions hold.
void mark_form(Form& f) {
    for (Cell& c : f.cells) collector::mark_cell(c);
    for (Ins& i : f.code) {
        i.layout = 0;  // a collection may free a layout and give its node to another
        collector::mark_cell(i.value);
        collector::mark_cell(i.entry);
        collector::mark_cell(i.word);
    }
}

// The collection's mark callback: the forms not running go (a collection may free what they
// remember and give its nodes to new values), and the values the running ones hold are marked.
void mark_running_forms() {
    clear();
    // No form left in the table (always so for an engine not in use): none to mark there.
    if (table_in_use)
        for (Entry& e : table)
            if (e.form) mark_form(*e.form);
    for (auto& f : retired) mark_form(*f);
}

// Whether the statement at `pos` starts with a loop native whose blocks a form lays out inline.
bool loop_at(NodeId code, uint32_t pos) {
    const Cell c = series::buffer(code)->cells()[pos];
    if (type_of(c) != TypeId::word) return false;
    const Cell* v = bound_value(c);
    if (!v || type_of(*v) != TypeId::native) return false;
    return control::is_loop(control::shape(v->w1));
}

// The most cells the walk before a loop's first compilation reads, and how deep it goes into the
// blocks within.
constexpr uint32_t max_learn_cells = 2048;
constexpr uint32_t max_learn_depth = 4;

// Builds the argument caches of the callables the block's words hold (a path's first word
// included), in it and in the blocks and parens within; answers the cells left to read. The
// compiler reads a call's arity from its cache and builds none (compiling allocates nothing), so a
// loop whose calls have not run yet would otherwise leave its first run to the walker. Building a
// cache allocates (it may collect); one whose building would raise an error is not built.
uint32_t learn_arities(NodeId code, uint32_t pos, uint32_t depth, uint32_t budget) {
    for (uint32_t k = pos; k < length(code) && budget > 0; k++, budget--) {
        // Cells are read again after each build: a collection may move the buffer.
        Cell c = series::buffer(code)->cells()[k];
        const TypeId t = type_of(c);
        if ((t == TypeId::block || t == TypeId::paren) && depth < max_learn_depth) {
            budget = learn_arities(c.w2, c.w1, depth + 1, budget);
            continue;
        }
        if (t == TypeId::path && c.w1 < length(c.w2)) {
            c = series::buffer(c.w2)->cells()[c.w1];
        } else if (t != TypeId::word) {
            continue;
        }
        if (type_of(c) != TypeId::word) continue;
        const Cell* slot = bound_value(c);
        if (!slot) continue;
        // An operator's call is its function's.
        const Cell fn = type_of(*slot) == TypeId::op ? native::unwrap_op(*slot) : *slot;
        // A function whose type words name no type yet is left to its call, which reports it.
        if (!is_callable(type_of(fn)) || arg_cache::built(fn) != 0 || !arg_cache::types_known(fn)) continue;
        (void)arg_cache::make_for(fn);
    }
    return budget;
}

// A block's first run: its statements on the walker up to the first that starts with a loop; from
// there on the block runs a form compiled with the values the statements before have set. The entry
// keeps that position, and the block's next run compiles it whole.
bool first_run(Entry& e, NodeId code, uint32_t pos, Cell* result, Cell& current, bool body) {
    while (pos < length(code) && !trace::state.on) {
        if (loop_at(code, pos)) {
            learn_arities(code, pos, 0, max_learn_cells);
            // Building a cache may collect, which empties the entries of forms not running, this
            // one too: the block takes it again, or a write to its blocks would not find the form.
            e.node = code;
            table_in_use = true;
            e.start = pos;
            e.partial = true;
            // Calls not made yet have no arity to compile: the loop's blocks then learn theirs in
            // forms of their own, and the block's next run compiles it whole.
            Form* f = form_for(e, code, pos);
            if (f && !f->walker && !f->unknown) return run_form(*f, code, result, current, body);
            drop(e);
            break;
        }
        current.w1 = pos;
        pos = interpreter::eval_expression(code, pos, 0);
        if (stack::exiting()) [[unlikely]] return false;
        // The expression event also after a statement that switched tracing on.
        if (!internal::statement_done(code, pos, result)) [[unlikely]] return false;
    }
    // The rest (and the exit event when tracing wants it) as the walker runs it.
    return internal::run_expressions(code, pos, result);
}

}  // namespace

Form* held_form(NodeId code, uint32_t pos) {
    const Entry* const e = entry_of(code);
    return e && e->start == pos ? e->form.get() : nullptr;
}

Form* ready_form(NodeId code, uint32_t pos) {
    Form* const f = held_form(code, pos);
    if (!f || f->stale || f->walker || f->relearn) return nullptr;
    compiled_length_holds(code, f->length);
    return f;
}

namespace {
// The entry a block new to the table takes over: the first of its two unless a running form holds
// it (the second then; when that one is held too, the run takes the walker).
[[nodiscard]] Entry& entry_to_take(NodeId node) {
    Entry& first = first_entry(node);
    return !first.form || first.form->running == 0 ? first : second_entry(node);
}

// Whether run_slow compiles the block now: at its third run, at the run after a first run that
// compiled it from a loop on, or again once its form learnt an arity.
bool compiles_next(NodeId code, uint32_t pos) {
    const Entry* const e = entry_of(code);
    if (!e || e->node != code) return false;
    if (e->start != pos) return e->partial;
    const Form* const f = e->form.get();
    return f ? f->relearn : e->walked_again;
}

// run() when the first entry has no ready form for the block: the form in its second entry,
// compiled (again), its first runs, or another block's entry taken over. Out of line so that the
// run of a ready form saves no registers for this.
[[gnu::noinline]] bool run_slow(NodeId code, uint32_t pos, Cell* result, Cell& current, bool body) {
    // The calls of a block about to be compiled get their arities first, from the functions their
    // words hold now (a word given a new function at each call of its body, whose call would else
    // be compiled to learn it, again and again). Before the entry is taken: a collection the
    // building runs drops the forms not running.
    if (compiles_next(code, pos)) learn_arities(code, pos, 0, max_learn_cells);
    Entry* const held = entry_of(code);
    Entry& e = held ? *held : entry_to_take(code);
    if (e.node == code && e.start == pos) {
        // A block's second run takes the walker as its first did.
        if (!e.form && !e.walked_again) {
            e.walked_again = true;
            return first_run(e, code, pos, result, current, body);
        }
        Form* f = form_for(e, code, pos);
        if (!f || f->walker) {
            counts.walker++;
            return internal::run_expressions(code, pos, result);
        }
        return run_form(*f, code, result, current, body);
    }
    const bool second = e.node == code && e.partial;
    if (second && e.form && e.form->running > 0) {
        // The form from the block's first-run loop still runs further up (a recursive function's
        // body calls itself from that loop or after it): it is kept aside until its runs end, and
        // the block is compiled whole for this run and the next.
        forget_inlined(*e.form);
        retired.push_back(std::move(e.form));
    }
    if (!e.form || e.form->running == 0) {
        drop(e);
        e.node = code;
        e.start = pos;
        table_in_use = true;
        e.partial = false;
        e.walked_again = false;
        if (second) {
            Form* f = form_for(e, code, pos);
            if (f && !f->walker) return run_form(*f, code, result, current, body);
        } else {
            return first_run(e, code, pos, result, current, body);
        }
    }
    counts.walker++;
    return internal::run_expressions(code, pos, result);
}
}  // namespace

bool run(NodeId code, uint32_t pos, Cell* result, Cell& current, bool body) {
    Entry& e = first_entry(code);
    if (e.node == code && e.start == pos) [[likely]] {
        Form* f = e.form.get();
        // The usual run: a form that serves as it is, run at once, or valued at once when a native
        // runs a block of one such statement.
        if (f && !f->stale && !f->relearn && !f->walker) [[likely]] {
            compiled_length_holds(code, f->length);
            if (body || f->whole == OneStatement::none) [[likely]] return run_form(*f, code, result, current, body);
            return run_whole(*f, code, result, current);
        }
    }
    return run_slow(code, pos, result, current, body);
}

Stats stats() { return counts; }

void init() {
    static const bool registered = (collector::add_mark_callback(mark_running_forms), true);
    (void)registered;
    series::code_write_hook = block_written;
    series::code_rebind_hook = block_rebound;
    clear();

}

}  // namespace qor::interpreter::compiled
