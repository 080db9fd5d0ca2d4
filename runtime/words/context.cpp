// Contexts: making, word lookup, the global context, bound-word access and
// binding. The internal context! datatype is registered here too.
#include "runtime/words/context.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "runtime/memory/collector.h"
#include "runtime/memory/cycle_stack.h"
#include "runtime/core/error_fire.h"
#include "runtime/memory/data_stack.h"
#include "runtime/hash/hash_table.h"
#include "runtime/memory/roots.h"
#include "runtime/memory/series.h"
#include "runtime/memory/series_tail.h"
#include "runtime/words/body_binding.h"
#include "runtime/words/symbol.h"
#include "runtime/words/word.h"

namespace qor::context {

namespace {

NodeId global_context = 0;
FireOnChange fire_on_change = nullptr;

// The word table of a context.
NodeId table_of(NodeId ctx) { return header(ctx)->w1; }

// Appends an unset! cell to a block (which may move); answers it.
Cell* append_unset(NodeId block) { return &(*series_tail::alloc_cell(block) = unset_cell); }

// The value slot of a context whose header is given; the context has values.
Cell* slot(const Cell& h, uint32_t index) {
    if (values_on_stack(h)) return stack::data.bottom + stack_values_index(h.w2) + index;
    return series::buffer(h.w2)->cells() + index;
}

// The word's value cell for messages: a plain copy of the word.
[[noreturn]] void fire_with_word(error::Id id, const Cell& word) { error::fire(id, {word}); }


bool binds_into(TypeId t) {
    return t == TypeId::block || t == TypeId::paren || t == TypeId::path || t == TypeId::lit_path ||
           t == TypeId::set_path || t == TypeId::get_path || t == TypeId::hash;
}

// Binding looks every word of a block up in one context, or in two: a word
// the second holds is bound there, else to the first. While a block is
// bound to contexts of up to `max_words` words each, a table by canonical
// symbol holds each word's position in its context plus one (tagged for the
// second context), so a lookup is one load instead of a probe of a hash
// table. The walk's end empties the table again, except for word lists
// shared by many objects or functions (a prototype's, a body's, a rebuilt
// function's), which never change: their positions stay filed, so binding
// the next object or function like the last fills nothing, until other
// lists are filed or the collector frees one of them. Walks with one
// context and with two file in tables of their own. Of several words
// spelled the same ignoring case, the first of a context keeps its place,
// as the hash table answers it. Binding allocates no series (the cycle
// stack is a fixed array), so neither the contexts' words nor the symbol
// table move during a walk.
// A table of positions and the shared lists that stay filed in it.
struct Filing {
    std::vector<uint32_t> table;
    bool in_use = false;
    NodeId kept = 0, kept_second = 0;
    uint32_t kept_compactions = 0;  // what the kept node ids hold for: the node
    uint64_t kept_generation = 0;   // numbering (compaction renumbers) of one boot
};
Filing single_filing, pair_filing;
bool watching_filings = false;

class Positions {
public:
    static constexpr uint32_t max_words = 1024;

    // A word's binding: its context and index there (index -1: none).
    struct Found {
        NodeId ctx;
        int32_t index;
        bool second;  // found in the second context
    };

    // Inline: every binding walk and every function made starts here.
    [[gnu::always_inline]] explicit Positions(NodeId ctx, NodeId second = 0)
        : filing_(second ? pair_filing : single_filing), ctx_(ctx), second_(second), symbols_(symbol::entry(1)) {
        const uint32_t words = word_count(ctx);
        const uint32_t second_words = second ? word_count(second) : 0;
        if (filing_.in_use || words > max_words || second_words > max_words) return;
        filing_.in_use = active_ = true;
        if (filing_.table.size() <= symbol::count()) filing_.table.resize(symbol::count() + 1, 0);
        table_ = filing_.table.data();  // no walk grows it
        const NodeId first_list = table_of(ctx), second_list = second ? table_of(second) : 0;
        if (filing_.kept != 0 && !kept_stands()) forget_kept();
        if (filing_.kept != 0 && (filing_.kept != first_list || filing_.kept_second != second_list)) {
            clear_list(filing_.kept);
            if (filing_.kept_second) clear_list(filing_.kept_second);
            filing_.kept = filing_.kept_second = 0;
        }
        if (filing_.kept != 0) return;  // still filed
        fill(ctx, 0);
        if (second) fill(second, second_tag);
        if (shared(first_list) && (!second || shared(second_list))) keep(first_list, second_list);
    }
    ~Positions() {
        if (!active_) return;
        if (filing_.kept == 0) {
            clear_list(table_of(ctx_));
            if (second_) clear_list(table_of(second_));
        }
        filing_.in_use = false;
    }
    Positions(const Positions&) = delete;
    Positions& operator=(const Positions&) = delete;

    // With Pair false the second context is never looked at (there is none).
    template <bool Pair = false>
    [[nodiscard]] Found find(uint32_t sym) const {
        if constexpr (!Pair) {
            if (!active_) return {ctx_, find_word(ctx_, sym, true), false};
            return {ctx_, static_cast<int32_t>(table_[symbol::resolve_alias_in(symbols_, sym)]) - 1, false};
        }
        if (!active_) {
            const int32_t index = second_ ? find_word(second_, sym, true) : -1;
            if (index >= 0) return {second_, index, true};
            return {ctx_, find_word(ctx_, sym, true), false};
        }
        const uint32_t entry = table_[symbol::resolve_alias_in(symbols_, sym)];
        if (entry & second_tag) return {second_, static_cast<int32_t>(entry & ~second_tag) - 1, true};
        return {ctx_, static_cast<int32_t>(entry) - 1, false};
    }

    // Whether the table stands for the contexts (else find probes their hash tables).
    [[nodiscard]] bool active() const { return active_; }

    // Reads the symbol entries again, after an allocation that may have
    // moved them (the table itself, by symbol id, stays right).
    void after_allocation() { symbols_ = symbol::entry(1); }

private:
    static constexpr uint32_t second_tag = 1u << 31;

    static bool shared(NodeId list_table) { return (hashtable::record(list_table).shared & hashtable::shared_list) != 0; }

    // Files the words of a context; the second's override the first's.
    void fill(NodeId ctx, uint32_t tag) {
        uint32_t* const table = table_;
        const Cell* list = word_at(ctx, 0);
        const uint32_t words = word_count(ctx);
        for (uint32_t i = 0; i < words; i++) {
            uint32_t& entry = table[symbol::resolve_alias_in(symbols_, list[i].w2)];
            if (entry == 0 || (entry & second_tag) != tag) entry = (i + 1) | tag;
        }
    }
    // Takes the words of a word table's list out again.
    void clear_list(NodeId list_table) {
        uint32_t* const table = table_;
        series::Buffer* list = series::buffer(hashtable::block_of(list_table));
        const Cell* words = list->cells();
        const uint32_t count = list->length();
        for (uint32_t i = 0; i < count; i++) table[symbol::resolve_alias_in(symbols_, words[i].w2)] = 0;
    }

    void keep(NodeId first_list, NodeId second_list) {
        if (!watching_filings) {
            collector::add_sweep_callback(drop_dead_kept);
            watching_filings = true;
        }
        filing_.kept = first_list;
        filing_.kept_second = second_list;
        filing_.kept_compactions = collector::node_compaction_count();
        filing_.kept_generation = global_generation();
    }
    bool kept_stands() const {
        return filing_.kept_compactions == collector::node_compaction_count() &&
               filing_.kept_generation == global_generation();
    }
    // Empties a whole table, for kept lists that may be gone or renumbered,
    // whose words are not read.
    static void forget(Filing& filing) {
        std::fill(filing.table.begin(), filing.table.end(), 0u);
        filing.kept = filing.kept_second = 0;
    }
    void forget_kept() { forget(filing_); }
    // Kept lists the collector frees are forgotten before their nodes can be
    // reused. A walk under way keeps its contexts, and so their lists, alive.
    static void drop_dead_kept() {
        for (Filing* filing : {&single_filing, &pair_filing}) {
            if (filing->kept == 0 || filing->in_use) continue;
            if (!collector::is_marked(filing->kept) || (filing->kept_second && !collector::is_marked(filing->kept_second)))
                forget(*filing);
        }
    }

    Filing& filing_;
    uint32_t* table_ = nullptr;
    NodeId ctx_;
    NodeId second_;
    const Cell* symbols_;
    bool active_ = false;
};

// The blocks a binding walk is inside of, outermost first, so that a block
// met again inside itself is bound once. Binding calls nothing else that
// walks series, so the walk keeps them here rather than on the shared cycle
// stack; its depth counts against the same limit.
class BlockPath {
public:
    // Enters a block; false when the walk is already inside it.
    bool enter(NodeId block) {
        for (int i = 0; i < depth_; i++)
            if (nodes_[i] == block) return false;
        if (depth_ + 1 >= room_) error::fire(error::Id::too_deep);
        nodes_[depth_++] = block;
        return true;
    }
    void leave() { depth_--; }

private:
    NodeId nodes_[cycle::capacity];
    int depth_ = 0;
    int room_ = cycle::capacity - cycle::depth();
};

// Binds the cells of a block from a position to its tail. With `self`, a
// word! spelled exactly `self` that the second context does not hold is
// bound to the first with index -1. With `unheld`, a set-word! of the
// block itself (not of a nested one) that no context holds sets it true.
// Nothing in the walk allocates, so the block's cells and length are read
// once.
template <bool Pair>
void bind_cells(NodeId block, uint32_t from, const Positions& positions, bool self_flag, BlockPath& path,
                bool* unheld = nullptr) {
    if (!path.enter(block)) return;
    series::note_write(block);  // rebinding changes what the code means
    series::Buffer* b = series::buffer(block);
    Cell* const cells = b->cells();
    const uint32_t length = b->length();
    for (uint32_t i = from; i < length; i++) {
        Cell* cell = cells + i;
        TypeId t = type_of(*cell);
        if (t >= TypeId::word && t <= TypeId::refinement) {
            Positions::Found found = positions.find<Pair>(cell->w2);
            // One test passes the usual word, held and not `self`.
            if (found.index < 0 || cell->w2 == to_int(Sym::self)) [[unlikely]] {
                if (cell->w2 == to_int(Sym::self) && self_flag && t == TypeId::word && !found.second) {
                    found.index = word::no_index;  // found.ctx is the first context
                } else if (found.index < 0) {
                    if (unheld && t == TypeId::set_word) *unheld = true;
                    continue;
                }
            }
            cell->w1 = found.ctx;
            cell->w3 = static_cast<uint32_t>(found.index);
        } else if (binds_into(t)) {
            if (cell->w2 != 0) bind_cells<Pair>(cell->w2, cell->w1, positions, self_flag, path);
        }
    }
    path.leave();
}

// bind_cells on a block from its index, as a walk of its own.
template <bool Pair>
void bind_walk(const Cell& block, const Positions& positions, bool self_flag, bool* unheld = nullptr) {
    BlockPath path;
    bind_cells<Pair>(block.w2, block.w1, positions, self_flag, path, unheld);
}

// No position of a block binds: the copy of a block that binding passes by.
constexpr uint32_t bind_none = UINT32_MAX;

// A block copied deep from its index and bound from `bind_from` in the same
// walk: what a deep copy and then bind_cells on the copy give, without the
// second walk. A walk with two contexts binds as bind_both does: a word!
// spelled exactly `self` that the second context does not hold is bound to
// the first with index -1. Nested copies allocate, so the source and the
// copy stay on the stack, the copy holds only live values at every step,
// and its cells and the symbol entries are looked up again after each
// nested copy.
template <bool Pair>
Cell copy_bound(const Cell& block, uint32_t bind_from, Positions& positions) {
    // The block cell may lie in a series the first allocation moves: after
    // it, only the stack's copy is read.
    const Cell* source = stack::push(block);
    const uint32_t from = source->w1;
    const uint32_t length = series::buffer(source->w2)->length();
    const uint32_t n = from < length ? length - from : 0;
    const NodeId node = series::alloc_cells(n);
    positions.after_allocation();
    std::memcpy(series::buffer(node)->cells(), series::buffer(source->w2)->cells() + from, size_t{n} * sizeof(Cell));
    series::buffer(node)->set_tail_units(n);
    const Cell* copy = stack::push(Cell{source->header & ~cell_flag::new_line, 0, node, source->w3});
    Cell* items = series::buffer(node)->cells();
    for (uint32_t i = 0; i < n; i++) {
        Cell* const cell = items + i;
        const TypeId t = type_of(*cell);
        const bool binds = i >= bind_from;
        if (t >= TypeId::word && t <= TypeId::refinement) {
            if (!binds) continue;
            const Positions::Found found = positions.find<Pair>(cell->w2);
            if constexpr (Pair) {
                if (cell->w2 == to_int(Sym::self) && t == TypeId::word && !found.second) {
                    cell->w1 = found.ctx;  // the first context, held there or not
                    cell->w3 = static_cast<uint32_t>(word::no_index);
                    continue;
                }
            }
            if (found.index < 0) continue;
            cell->w1 = found.ctx;
            cell->w3 = static_cast<uint32_t>(found.index);
        } else if (copied_deep(t)) {
            const Cell item = *cell;
            Cell inner = copy_bound<Pair>(Cell{item.header, 0, item.w2, 0}, binds ? item.w1 : bind_none, positions);
            inner.w1 = item.w1;
            inner.header = item.header;
            items = series::buffer(node)->cells();
            items[i] = inner;
        } else if (t == TypeId::hash && binds && cell->w2 != 0) {
            bind_walk<Pair>(*cell, positions, Pair);
        }
    }
    const Cell result = *copy;
    stack::pop(2);
    return result;
}

}  // namespace

Cell copy_and_bind(const Cell& block, NodeId ctx) {
    Positions positions(ctx);
    return copy_bound<false>(block, 0, positions);
}

Cell copy_and_bind_both(const Cell& block, NodeId first, NodeId second) {
    Positions positions(first, second);
    return copy_bound<true>(block, 0, positions);
}

// --- The context node's cells ---------------------------------------------

Cell* values(NodeId ctx) {
    const Cell& h = *header(ctx);
    return has_values(h) ? slot(h, 0) : nullptr;
}

// --- Making ----------------------------------------------------------------

namespace {

// A context node around a word table, with a values block of `slots` cells
// for a heap context: every cell unset!, unless the caller writes them
// (`unset_values` false; the tail is at the head until it does).
NodeId make_around(NodeId table, uint32_t slots, bool on_stack, bool self_flag, Kind kind, bool unset_values = true) {
    // Both cells are written here, so neither is filled first: the header
    // (its values block 0 until made, which a collection then sees as no
    // values) and the self value, unset! until the owner sets it.
    NodeId ctx = series::alloc_cells(2);
    series::Buffer* b = series::buffer(ctx);
    b->set_tail_units(2);
    Cell* cells = b->cells();
    cells[0] = Cell{to_int(TypeId::context) | (static_cast<uint32_t>(kind) << cell_flag::context_kind_shift) |
                        (on_stack ? cell_flag::stack_values : 0) | (self_flag ? cell_flag::self_value : 0),
                    table, 0, 0};
    cells[1] = unset_cell;
    if (on_stack) return ctx;
    collector::NodeGuard keep_ctx(ctx);  // the values block is made next
    const NodeId values = unset_values ? series::alloc_unset_cells(slots) : series::alloc_cells(slots);
    header(ctx)->w2 = values;
    return ctx;
}

}  // namespace

NodeId make(uint32_t slots, bool on_stack, bool self_flag, const Cell* source_words, Kind kind) {
    if (slots == 0) slots = 1;
    NodeId table = hashtable::init(static_cast<int32_t>(slots), source_words, hashtable::Kind::words, 0);
    collector::TableGuard keep_table(table);
    return make_around(table, slots, on_stack, self_flag, kind);
}

namespace {

// The symbols a context is made with, gathered before it is made (which
// allocates); one thread, kept from one context to the next.
std::vector<uint32_t> gathered;

// A context holding the gathered symbols, each once by alias, filed in one
// pass into a table made for them all; a heap context gets one unset! value
// per word.
NodeId make_gathered(bool on_stack, bool self_flag, Kind kind) {
    const auto count = static_cast<uint32_t>(gathered.size());
    const NodeId ctx = make(count, on_stack, self_flag, nullptr, kind);
    hashtable::add_words(table_of(ctx), gathered.data(), count, ctx);
    if (!on_stack) {
        // The values block was made with every cell unset!: one per word.
        series::buffer(header(ctx)->w2)->set_tail_units(word_count(ctx));
    }
    return ctx;
}

}  // namespace

NodeId make_from_spec(const Cell& spec, bool on_stack, bool self_flag, Kind kind) {
    gathered.clear();
    series::Buffer* b = series::buffer(spec.w2);
    const Cell* cells = b->cells();
    const uint32_t length = b->length();
    for (uint32_t i = spec.w1; i < length; i++) {
        const TypeId t = type_of(cells[i]);
        if (t == TypeId::word || t == TypeId::lit_word || t == TypeId::get_word || t == TypeId::refinement)
            gathered.push_back(cells[i].w2);
    }
    return make_gathered(on_stack, self_flag, kind);
}

NodeId make_from_set_words(const Cell& body) {
    gathered.clear();
    series::Buffer* b = series::buffer(body.w2);
    const Cell* cells = b->cells();
    const uint32_t length = b->length();
    for (uint32_t i = body.w1; i < length; i++)
        if (type_of(cells[i]) == TypeId::set_word) gathered.push_back(cells[i].w2);
    return make_gathered(false, true, Kind::object);
}

namespace {

// A copy of a context's word table over a copy of its word list, the words
// bound to `owner`.
NodeId copy_words(NodeId from, NodeId owner) {
    NodeId words_copy = series::copy(word_list(from));
    collector::NodeGuard keep_words(words_copy);
    NodeId table = hashtable::copy(table_of(from), words_copy);
    series::Buffer* words = series::buffer(words_copy);
    for (uint32_t i = 0; i < words->length(); i++) words->cells()[i].w1 = owner;
    return table;
}

bool has_changed_marks(NodeId ctx) {
    if (header(ctx)->w3 != 0) return true;
    series::Buffer* words = series::buffer(word_list(ctx));
    for (uint32_t i = 0; i < words->length(); i++)
        if (words->cells()[i].header & cell_flag::changed) return true;
    return false;
}

}  // namespace

NodeId clone(Cell& object, Kind kind) {
    NodeId old_ctx = object.w1;
    const Cell old = *header(old_ctx);
    uint32_t count = word_count(old_ctx);
    NodeId table = copy_words(old_ctx, 0);
    collector::TableGuard keep_table(table);
    NodeId ctx = make_around(table, count == 0 ? 1 : count, values_on_stack(old),
                             (old.header & cell_flag::self_value) != 0, kind);
    series::Buffer* words = series::buffer(word_list(ctx));
    for (uint32_t i = 0; i < words->length(); i++) words->cells()[i].w1 = ctx;
    header(ctx)->w3 = old.w3;  // the marks go with the words
    object.w1 = ctx;
    return ctx;
}

NodeId share(Cell& object, Kind kind) {
    const NodeId old_ctx = object.w1;
    const Cell old = *header(old_ctx);
    // Changed marks belong to the context that made them; a list already
    // shared carries none.
    const NodeId table = old.w1;
    if (values_on_stack(old) || (!hashtable::record(table).shared && has_changed_marks(old_ctx)))
        return clone(object, kind);
    hashtable::record(table).shared |= hashtable::shared_list;
    const uint32_t count = word_count(old_ctx);
    const NodeId ctx =
        make_around(table, count == 0 ? 1 : count, false, (old.header & cell_flag::self_value) != 0, kind, false);
    header(ctx)->w3 = old.w3;  // the marks kept beside a shared list go with it, as clone's do
    object.w1 = ctx;
    return ctx;
}

NodeId make_sharing(NodeId table, bool on_stack, bool self_flag, Kind kind) {
    collector::TableGuard keep_table(table);
    hashtable::record(table).shared |= hashtable::shared_list;
    const uint32_t count = series::buffer(hashtable::block_of(table))->length();
    const NodeId ctx = make_around(table, count == 0 ? 1 : count, on_stack, self_flag, kind);
    if (!on_stack) series::buffer(header(ctx)->w2)->set_tail_units(count);
    return ctx;
}

NodeId share_words_of(NodeId ctx) {
    const Cell old = *header(ctx);
    return make_sharing(old.w1, values_on_stack(old), (old.header & cell_flag::self_value) != 0, kind_of(old));
}

bool shares_words(NodeId ctx) { return hashtable::record(table_of(ctx)).shared != 0; }

void own_words(NodeId ctx) {
    if (!shares_words(ctx)) return;
    const NodeId table = copy_words(ctx, ctx);
    header(ctx)->w1 = table;
}

Cell word_bound(NodeId ctx, uint32_t index) {
    Cell word = *word_at(ctx, index);
    word.w1 = ctx;
    word.w3 = index;
    return word;
}

uint32_t* changed_mark(NodeId ctx, uint32_t index, uint32_t& bit) {
    Cell* h = header(ctx);
    if (index < header_marked_fields) {
        bit = 1u << index;
        return &h->w3;
    }
    if (hashtable::record(h->w1).shared) return nullptr;
    bit = cell_flag::changed;
    return &word_at(ctx, index)->header;
}

void mark_changed(NodeId ctx, uint32_t index) {
    if (mark_stands(*header(ctx), index)) return;
    uint32_t bit;
    uint32_t* mark = changed_mark(ctx, index, bit);
    if (!mark) {
        own_words(ctx);
        mark = changed_mark(ctx, index, bit);
    }
    *mark |= bit;
}

bool changed(NodeId ctx, uint32_t index) {
    if (index < header_marked_fields && (header(ctx)->w3 >> index & 1)) return true;
    return (word_at(ctx, index)->header & cell_flag::changed) != 0;
}

void clear_changed(NodeId ctx) {
    header(ctx)->w3 = 0;
    if (shares_words(ctx)) return;  // a shared list carries no marks
    const uint32_t n = word_count(ctx);
    Cell* words = word_at(ctx, 0);
    for (uint32_t i = 0; i < n; i++) words[i].header &= ~cell_flag::changed;
}

bool collect_and_bind(NodeId ctx, Cell& block) {
    const uint32_t length = series::buffer(block.w2)->length();
    if (block.w1 > length) block.w1 = length;
    // A body made into an object again, as the last binding of it left it.
    bool rememberable = false;
    if (body_binding::bind_again(ctx, block, rememberable)) return false;
    {
        // The usual case, a body that only sets fields the context has:
        // one walk with one table of positions binds the block and finds
        // whether it sets a field the context lacks, and nothing is added,
        // so nothing allocates. When it does, the words are added and the
        // block bound again: the added words come after the others, whose
        // places stay as the first walk bound them.
        const Positions positions(ctx);
        if (positions.active()) {
            bool unheld = false;
            bind_walk<false>(block, positions, true, &unheld);
            if (!unheld) {
                if (rememberable) body_binding::remember(ctx, block);
                return false;
            }
        }
    }
    const bool grew = collect_set_words(ctx, block);
    bind(block, ctx, true);
    return grew;
}

bool collect_set_words(NodeId ctx, Cell& block) {
    uint32_t length = series::buffer(block.w2)->length();
    if (block.w1 > length) block.w1 = length;
    uint32_t before = word_count(ctx);
    for (uint32_t i = block.w1; i < series::buffer(block.w2)->length(); i++) {
        const Cell cell = series::buffer(block.w2)->cells()[i];
        if (type_of(cell) == TypeId::set_word) (void)add_word(ctx, cell.w2);
    }
    return word_count(ctx) > before;
}

// --- Finding and adding ----------------------------------------------------

int32_t find_word(NodeId ctx, uint32_t sym, bool by_alias) {
    int32_t position = -1;
    return hashtable::find_or_add_word(table_of(ctx), static_cast<int32_t>(sym), by_alias, 0, &position);
}

int32_t find_word_in(NodeId ctx, uint32_t sym, bool by_alias, int32_t& added) {
    if (shares_words(ctx)) {  // a shared list never grows: a new word takes a copy
        const int32_t index = find_word(ctx, sym, by_alias);
        if (index >= 0) return index;
        own_words(ctx);
    }
    return hashtable::find_or_add_word(table_of(ctx), static_cast<int32_t>(sym), by_alias, ctx, &added);
}

int32_t add_word(NodeId ctx, uint32_t sym) {
    int32_t added = -1;
    int32_t index = find_word_in(ctx, sym, true, added);
    if (index >= 0) return index;
    if (!values_on_stack(*header(ctx))) append_unset(header(ctx)->w2);
    return added;
}

// --- The global context ----------------------------------------------------

uint64_t detail::globals_made = 0;

void make_global() {
    global_context = make(global_room, false, false, nullptr, Kind::global);
    detail::globals_made++;
}

NodeId global() { return global_context; }

Cell add_word_global(uint32_t sym, bool by_alias, bool keep_spelling) {
    int32_t added = -1;
    int32_t index = find_word_in(global_context, sym, by_alias, added);
    if (index >= 0) {
        Cell word = *word_at(global_context, static_cast<uint32_t>(index));
        if (keep_spelling) word.w2 = sym;
        return word;
    }
    // An added case variant shares the slot of its canonical spelling.
    if (symbol::alias_of(sym) > 0) {
        int32_t shared = find_word(global_context, sym, true);
        word_at(global_context, static_cast<uint32_t>(added))->w3 = static_cast<uint32_t>(shared);
    }
    append_unset(header(global_context)->w2);
    return *word_at(global_context, static_cast<uint32_t>(added));
}

Cell add_global(uint32_t sym) { return add_word_global(sym, false, true); }

// --- Getting and setting bound words ---------------------------------------

Cell* word_value_cell(const Cell& word, NodeId ctx) {
    int32_t index = word::index_of(word);
    if (index < 0 || ctx == 0) {
        if (ctx != 0 && word.w2 == to_int(Sym::self)) return self(ctx);
        fire_with_word(error::Id::no_value, word);
    }
    const Cell& h = *header(ctx);
    if (!has_values(h)) fire_with_word(error::Id::not_in_context, word);
    return slot(h, static_cast<uint32_t>(index));
}

Cell* value_cell(const Cell& word) {
    const Cell* cells;
    if (Cell* slot = bound_slot(word, cells)) [[likely]] return slot;
    return word_value_cell(word, word::context_of(word));
}

Cell* set_word_value(Cell& word, const Cell& value, NodeId ctx, bool events) {
    if (ctx == 0) fire_with_word(error::Id::not_defined, word);
    const Cell new_value = value;  // the value may live in a block that moves
    if (word::index_of(word) < 0) {
        int32_t index = find_word(ctx, word.w2, false);
        if (index < 0) index = add_word(ctx, word.w2);
        word.w1 = ctx;
        word.w3 = static_cast<uint32_t>(index);
    }
    const uint32_t index = word.w3;
    // The context's two cells, read through its node once.
    const Cell* cells = series::buffer(ctx)->cells();
    const Cell h = cells[0];
    if (!has_values(h)) fire_with_word(error::Id::not_defined, word);
    if (values_on_stack(h)) return &(*slot(h, index) = new_value);
    if (kind_of(h) == Kind::object) {
        const Cell word_copy = word;  // marking may take a word list of its own
        const Cell owner = cells[1];
        if (!(h.header & cell_flag::fields_unmarked)) mark_changed(ctx, index);
        if (events && fire_on_change && type_of(owner) == TypeId::object && owner.w3 != 0) {
            Cell* saved_top = stack::data.top;
            Cell* old_value = stack::push(*slot(h, index));
            *slot(h, index) = new_value;
            fire_on_change(owner, word_copy, *old_value, new_value);
            stack::data.top = saved_top;
            return slot(*header(ctx), index);
        }
    }
    return &(*slot(h, index) = new_value);
}

int32_t bind_word(NodeId ctx, Cell& word) {
    int32_t index = find_word(ctx, word.w2, true);
    if (index >= 0) {
        word.w1 = ctx;
        word.w3 = static_cast<uint32_t>(index);
    }
    return index;
}

Cell& bind(Cell& block, NodeId ctx, bool self_flag) {
    const Positions positions(ctx);
    bind_walk<false>(block, positions, self_flag);
    return block;
}

Cell& bind_both(Cell& block, NodeId first, NodeId second) {
    const Positions positions(first, second);
    bind_walk<true>(block, positions, true);
    return block;
}

// --- Slots by index ----------------------------------------------------------

Cell* value_cell_at(NodeId ctx, uint32_t index) { return slot(*header(ctx), index); }

void install_fire_on_change(FireOnChange handler) { fire_on_change = handler; }

}  // namespace qor::context
