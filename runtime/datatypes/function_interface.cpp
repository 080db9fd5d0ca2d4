// Function interface blocks: their grammar check and the locals that the
// native `function` collects from a body.
#include <cstring>
#include <vector>

#include "runtime/datatypes/function.h"
#include "runtime/core/error_fire.h"
#include "runtime/datatypes/arg_cache.h"
#include "runtime/memory/data_stack.h"
#include "runtime/memory/series.h"
#include "runtime/memory/series_tail.h"
#include "runtime/words/context.h"
#include "runtime/words/symbol.h"
#include "runtime/words/word.h"

namespace qor::function {

namespace {

Cell* cells(NodeId node) { return series::buffer(node)->cells(); }
uint32_t length(NodeId node) { return series::buffer(node)->length(); }
Cell block_of(NodeId node) { return Cell{to_int(TypeId::block), 0, node, 0}; }

uint32_t canonical(uint32_t sym) { return symbol::resolve_alias(sym); }
uint32_t canonical(Sym s) { return symbol::resolve_alias(to_int(s)); }

bool is_arg_word(TypeId t) { return t == TypeId::word || t == TypeId::lit_word || t == TypeId::get_word; }

[[noreturn]] void bad_def(const Cell& spec) { error::fire(error::Id::bad_func_def, {spec}); }

// An interface block's cells, read once: checking allocates nothing (an
// error ends the check), so the buffer stays where it is.
struct SpecCells {
    explicit SpecCells(const Cell& spec)
        : spec(spec), cells(series::buffer(spec.w2)->cells()), n(series::buffer(spec.w2)->length()),
          symbols(symbol::entry(1)) {}
    [[nodiscard]] TypeId type_at(uint32_t i) const { return i < n ? type_of(cells[i]) : TypeId::none_id; }
    [[nodiscard]] uint32_t canonical_at(uint32_t i) const { return symbol::resolve_alias_in(symbols, cells[i].w2); }

    const Cell& spec;
    const Cell* cells;
    uint32_t n;
    const Cell* symbols;
};

// The attribute block: words only; `trace` and `no-trace` set header flags.
uint32_t attribute_flags(const Cell& spec, const Cell& attrs) {
    uint32_t flags = 0;
    for (uint32_t a = attrs.w1; a < length(attrs.w2); a++) {
        const Cell w = cells(attrs.w2)[a];
        if (type_of(w) != TypeId::word) bad_def(spec);
        const uint32_t c = canonical(w.w2);
        if (c == canonical(Sym::trace)) flags |= flag_trace;
        else if (c == canonical(Sym::no_trace)) flags |= flag_no_trace;
    }
    return flags;
}

// Every word of a type block must name a datatype, a typeset or a word. A
// standard type name that the library has not defined yet is taken as it
// will be, as the argument cache reads it. Answers the first entry that
// does not, with its error, rather than raising it: the order of the
// interface block is checked in full first.
struct TypeProblem {
    error::Id id = error::Id::no_value;
    Cell entry{};
    bool found = false;
};

TypeProblem check_type_block(const Cell& types) {
    for (uint32_t k = types.w1; k < length(types.w2); k++) {
        const Cell entry = cells(types.w2)[k];
        if (type_of(entry) != TypeId::word) continue;
        const Cell value = *context::value_cell(entry);
        const TypeId vt = type_of(value);
        if (vt == TypeId::datatype || vt == TypeId::typeset || vt == TypeId::word) continue;
        if (vt == TypeId::unset && arg_cache::is_standard_type_name(entry.w2)) continue;
        return {vt == TypeId::unset ? error::Id::no_value : error::Id::invalid_type_spec, entry, true};
    }
    return {};
}

// The first place of each name of one check, by canonical symbol (place +
// 1): the marks are kept from one check to the next, as every function
// made is checked (one thread, no reentry), and the names a check marked
// are cleared again when it ends, by an error or not. The first name that
// repeats, at its first repetition, is the one reported.
class NamePlaces {
public:
    NamePlaces(const SpecCells& s, uint32_t first) : s_(s), first_(first), end_(first) {
        if (marks.size() <= symbol::count()) marks.resize(symbol::count() + 1024, 0);
    }
    ~NamePlaces() {
        if (count_ <= room) {
            for (uint32_t k = 0; k < count_; k++) marks[marked_[k]] = 0;
            return;
        }
        for (uint32_t i = first_; i < end_; i++)
            if (is_name(type_of(s_.cells[i]))) marks[s_.canonical_at(i)] = 0;
    }
    NamePlaces(const NamePlaces&) = delete;
    NamePlaces& operator=(const NamePlaces&) = delete;

    static bool is_name(TypeId t) { return is_arg_word(t) || t == TypeId::refinement; }

    // Marks the name at place i, the places before it marked already.
    void mark(uint32_t i) {
        end_ = i + 1;
        const uint32_t name = s_.canonical_at(i);
        if (count_ < room) marked_[count_] = name;
        count_++;
        uint32_t& mark = marks[name];
        if (mark == 0) mark = i + 1;
        else if (mark - 1 < best_first_) best_first_ = mark - 1, best_repeat_ = i;
    }
    [[nodiscard]] bool repeats() const { return best_first_ != UINT32_MAX; }
    [[nodiscard]] const Cell& repetition() const { return s_.cells[best_repeat_]; }

private:
    // The names of a usual interface block are cleared from a list of them;
    // a longer one's are found again by a walk of the block.
    static constexpr uint32_t room = 32;
    static inline std::vector<uint32_t> marks;
    const SpecCells& s_;
    uint32_t first_, end_;
    uint32_t marked_[room];
    uint32_t count_ = 0;
    uint32_t best_first_ = UINT32_MAX, best_repeat_ = 0;
};

// One walk of an interface block checks the order of arguments, doc
// strings, `return:`, refinements and locals (bad-func-def at once), the
// type blocks (the first problem kept) and the names (the first repeated
// one kept); a misplaced value is reported first, then a type, then a
// repeated name.
void check_interface(const SpecCells& s, uint32_t first) {
    const uint32_t n = s.n;
    const uint32_t return_sym = canonical(Sym::return_), local_sym = canonical(Sym::local);
    bool seen_return = false, seen_local = false;
    TypeProblem types;
    NamePlaces names(s, first);
    const auto check_types = [&](uint32_t at) {
        if (!types.found) types = check_type_block(s.cells[at]);
    };
    for (uint32_t i = first; i < n; i++) {
        const TypeId t = type_of(s.cells[i]);
        if (is_arg_word(t)) {
            names.mark(i);
            if (seen_local && t != TypeId::word) bad_def(s.spec);
            if (seen_return && !seen_local) bad_def(s.spec);
            if (s.type_at(i + 1) == TypeId::block) check_types(++i);  // its type block
            else if (s.type_at(i + 1) == TypeId::string && s.type_at(i + 2) == TypeId::block) bad_def(s.spec);
        } else if (t == TypeId::string) {
            continue;
        } else if (t == TypeId::set_word) {
            if (s.canonical_at(i) != return_sym || seen_return || seen_local || s.type_at(i + 1) != TypeId::block)
                bad_def(s.spec);
            seen_return = true;
            check_types(++i);
            const TypeId after = s.type_at(i + 1);
            if (i + 1 < n && after != TypeId::refinement && after != TypeId::string) bad_def(s.spec);
        } else if (t == TypeId::refinement) {
            names.mark(i);
            if (s.canonical_at(i) == local_sym) seen_local = true;
            else if (seen_local || seen_return) bad_def(s.spec);
            const TypeId next = s.type_at(i + 1);
            if (i + 1 < n && !is_arg_word(next) && next != TypeId::refinement && next != TypeId::set_word &&
                next != TypeId::string)
                bad_def(s.spec);
        } else {
            bad_def(s.spec);
        }
    }
    if (types.found) error::fire(types.id, {types.entry});
    if (names.repeats()) error::fire(error::Id::dup_vars, {names.repetition()});
}

}  // namespace

uint32_t check_spec(const Cell& spec) {
    uint32_t i = spec.w1, flags = 0;
    if (i < length(spec.w2) && type_of(cells(spec.w2)[i]) == TypeId::block)
        flags = attribute_flags(spec, cells(spec.w2)[i++]);
    check_interface(SpecCells(spec), i);
    return flags;
}

// --- Locals of `function` -------------------------------------------------

namespace {

// A set of canonical symbols, for the words one function's locals are
// collected against: a mark per symbol id, kept from one set to the next
// (one thread; a set made while another lives gets marks of its own), and
// cleared of its members when the set ends. No allocation per member, as a
// hash set would make.
class SymbolSet {
public:
    SymbolSet() : marks_(shared_busy ? own_ : shared_) { owner_ = !shared_busy && (shared_busy = true); }
    ~SymbolSet() {
        for (const uint32_t sym : members_) marks_[sym] = 0;
        if (owner_) shared_busy = false;
    }
    SymbolSet(const SymbolSet&) = delete;
    SymbolSet& operator=(const SymbolSet&) = delete;

    // Whether the symbol was not in the set yet.
    bool insert(uint32_t sym) {
        if (sym >= marks_.size()) marks_.resize(sym + sym / 2 + 1024, 0);
        if (marks_[sym]) return false;
        marks_[sym] = 1;
        members_.push_back(sym);
        return true;
    }

private:
    static inline std::vector<uint8_t> shared_;
    static inline bool shared_busy = false;
    std::vector<uint8_t> own_;
    std::vector<uint8_t>& marks_;
    std::vector<uint32_t> members_;
    bool owner_ = false;
};

// The words a body sets, in order of first appearance, each once and none
// that the ignore set holds.
class LocalCollector {
public:
    LocalCollector(SymbolSet& ignore, NodeId found) : ignore_(ignore), found_(found) {}

    // The block's cells are read once, and again after a word found is
    // added (which allocates and may move them).
    void walk(NodeId block, uint32_t from) {
        const Cell* items = cells(block);
        const uint32_t n = length(block);
        for (uint32_t i = from; i < n; i++) {
            const Cell& c = items[i];
            const TypeId t = type_of(c);
            if (t == TypeId::set_word) {
                if (add(c)) items = cells(block);
            } else if (t == TypeId::word && i + 1 < n) {
                if (after_loop_word(c, items[i + 1])) items = cells(block);
            } else if (t == TypeId::block || t == TypeId::paren) {
                walk(c.w2, c.w1);
                items = cells(block);
            }
        }
    }

private:
    // The loop words name their variables in the value that follows them.
    // True when a word was added.
    bool after_loop_word(const Cell& word, const Cell& next_in) {
        const uint32_t c = symbol::resolve_alias_in(symbol::entry(1), word.w2);
        const bool each = c == foreach_ || c == remove_each_;
        if (!each && c != repeat_) return false;
        const Cell next = next_in;  // adding may move the block that holds it
        const TypeId t = type_of(next);
        if (t == TypeId::word || t == TypeId::set_word) return add(next);
        bool added = false;
        if (each && t == TypeId::block) {
            for (uint32_t k = next.w1; k < length(next.w2); k++)
                if (type_of(cells(next.w2)[k]) == TypeId::word) added |= add(cells(next.w2)[k]);
        }
        return added;
    }

    // True when the word was new, and so added.
    bool add(const Cell& w) {
        if (!ignore_.insert(symbol::resolve_alias_in(symbol::entry(1), w.w2))) return false;
        const Cell plain = word::make_cell(TypeId::word, w.w1, w.w2, static_cast<int32_t>(w.w3));
        *series_tail::alloc_cell(found_) = plain;
        return true;
    }

    SymbolSet& ignore_;
    NodeId found_;
    const uint32_t foreach_ = canonical(Sym::foreach), remove_each_ = canonical(Sym::remove_each),
                   repeat_ = canonical(Sym::repeat);
};

// A word as an ignore-list entry: words of every type stand for their name;
// blocks and strings are passed over; anything else is refused.
void ignore_entry(SymbolSet& ignore, const Cell& entry) {
    const TypeId t = type_of(entry);
    if (is_word_like(t)) ignore.insert(canonical(entry.w2));
    else if (t != TypeId::block && t != TypeId::string) error::fire(error::Id::bad_func_extern, {entry});
}

}  // namespace

Cell* push_made_spec(const Cell& spec, const Cell& body) {
    // The new interface block: a shallow copy from the index with room to grow.
    const uint32_t from = spec.w1 < length(spec.w2) ? spec.w1 : length(spec.w2);
    const uint32_t n = length(spec.w2) - from;
    Cell* source = stack::push(spec);
    const Cell* body_slot = stack::push(body);
    Cell* copy = stack::push(block_of(series::alloc_cells(n + 8)));
    for (uint32_t i = 0; i < n; i++) *series_tail::alloc_cell(copy->w2) = cells(source->w2)[from + i];

    SymbolSet ignore;
    for (uint32_t i = 0; i < n; i++) ignore_entry(ignore, cells(copy->w2)[i]);

    // /extern and the words after it leave the interface block (they stay ignored).
    const uint32_t extern_sym = canonical(Sym::extern_);
    series::Buffer* b = series::buffer(copy->w2);
    for (uint32_t i = 0; i < b->length(); i++) {
        const Cell c = b->cells()[i];
        if (type_of(c) != TypeId::refinement || canonical(c.w2) != extern_sym) continue;
        uint32_t end = i + 1;
        while (end < b->length() && type_of(b->cells()[end]) != TypeId::refinement) end++;
        std::memmove(b->cells() + i, b->cells() + end, (b->length() - end) * sizeof(Cell));
        b->tail -= (end - i) * series::cell_unit;
        break;
    }

    Cell* found = stack::push(block_of(series::alloc_cells(8)));
    LocalCollector(ignore, found->w2).walk(body_slot->w2, body_slot->w1);
    if (length(found->w2) > 0) {
        const uint32_t local_sym = canonical(Sym::local);
        bool has_local = false;
        for (uint32_t i = 0; i < length(copy->w2) && !has_local; i++) {
            const Cell c = cells(copy->w2)[i];
            has_local = type_of(c) == TypeId::refinement && canonical(c.w2) == local_sym;
        }
        if (!has_local)
            *series_tail::alloc_cell(copy->w2) = word::make_cell(TypeId::refinement, 0, to_int(Sym::local), word::no_index);
        for (uint32_t i = 0; i < length(found->w2); i++) {
            const Cell w = cells(found->w2)[i];
            if (canonical(w.w2) != local_sym) *series_tail::alloc_cell(copy->w2) = w;
        }
    }
    const Cell result = *copy;
    stack::pop(4);
    return stack::push(result);
}

}  // namespace qor::function
