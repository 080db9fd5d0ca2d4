// Building argument caches from interface blocks.
#include "runtime/datatypes/arg_cache.h"

#include <string_view>

#include "runtime/datatypes/function.h"
#include "runtime/datatypes/function_memory.h"
#include "runtime/datatypes/typeset.h"
#include "runtime/core/error_fire.h"
#include "runtime/memory/collector.h"
#include "runtime/memory/data_stack.h"
#include "runtime/memory/series.h"
#include "runtime/memory/series_tail.h"
#include "runtime/words/block_memory.h"
#include "runtime/words/context.h"
#include "runtime/words/symbol.h"

namespace qor::arg_cache {

namespace {

// Two entries alike in every part: the kind and types, the argument's or
// refinement's name, a count.
bool same_entry(const Cell& a, const Cell& b) {
    return a.header == b.header && a.w1 == b.w1 && a.w2 == b.w2 && a.w3 == b.w3;
}

using T = TypeId;

struct NamedSet {
    std::string_view name;
    std::initializer_list<T> types;
};

// The standard typesets, for specs read before the library defines them.
// These names come first: `series!` is the set here, not the abstract
// parent datatype of that name.
const NamedSet named_sets[] = {
    {"any-word!", {T::word, T::set_word, T::lit_word, T::get_word, T::refinement, T::issue}},
    {"any-string!", {T::string, T::file, T::url, T::tag, T::email, T::ref}},
    {"any-block!", {T::block, T::paren, T::path, T::lit_path, T::set_path, T::get_path, T::hash}},
    {"any-list!", {T::block, T::paren, T::hash}},
    {"any-path!", {T::path, T::lit_path, T::set_path, T::get_path}},
    {"any-object!", {T::object, T::error, T::port}},
    {"any-function!", {T::native, T::action, T::op, T::function, T::routine}},
    {"any-point!", {T::point2d, T::point3d}},
    {"number!", {T::integer, T::float_, T::percent}},
    {"scalar!", {T::char_, T::integer, T::float_, T::pair, T::percent, T::tuple, T::time, T::date, T::money,
                 T::point2d, T::point3d}},
    {"series!", {T::block, T::paren, T::string, T::file, T::url, T::path, T::lit_path, T::set_path,
                 T::get_path, T::vector, T::hash, T::binary, T::tag, T::email, T::ref, T::image}},
};

Cell* cells(NodeId node) { return series::buffer(node)->cells(); }

void append(NodeId node, const Cell& c) { *series_tail::alloc_cell(node) = c; }

// Whether a type word names a type now: a typeset or datatype value, or a
// name add_type_word knows without one. What add_type_word takes, and
// what types_known asks of every type word.
bool names_type(const Cell& word) {
    if (type_of(word) != TypeId::word) return false;
    const TypeId held = type_of(*context::value_cell(word));
    return held == TypeId::typeset || held == TypeId::datatype || is_standard_type_name(word.w2);
}

}  // namespace

void add_type_word(Cell& ts, const Cell& word) {
    if (!names_type(word)) error::fire(error::Id::invalid_type_spec, {word});
    const std::string_view name = symbol::spelling(word.w2);
    if (name == "any-type!") {
        for (int t = 1; t < type_table_size; t++) typeset::add(ts, static_cast<TypeId>(t));
        return;
    }
    // A typeset the library defines under the name takes precedence over the
    // built-in fallback of the same name.
    const Cell value = *context::value_cell(word);
    if (type_of(value) == TypeId::typeset) {
        typeset::add_type(ts, value);
        return;
    }
    for (const NamedSet& set : named_sets) {
        if (set.name != name) continue;
        for (T t : set.types) typeset::add(ts, t);
        return;
    }
    // `default!`: every datatype but unset!, as an untyped argument takes.
    if (name == "default!") {
        const Cell all = typeset::all_but_unset();
        ts.w1 |= all.w1;
        ts.w2 |= all.w2;
        ts.w3 |= all.w3;
        return;
    }
    if (type_of(value) == TypeId::datatype) {
        typeset::add_type(ts, value);
        return;
    }
    // A datatype name: the runtime interns them first, as symbols 1 to 54.
    const uint32_t canonical = symbol::resolve_alias(word.w2);
    if (canonical >= 1 && canonical <= type_name_count) {
        typeset::add(ts, static_cast<TypeId>(canonical));
        return;
    }
    error::unreachable();  // names_type took only the names above
}

bool is_standard_type_name(uint32_t sym) {
    const std::string_view name = symbol::spelling(sym);
    if (name == "any-type!" || name == "default!") return true;
    for (const NamedSet& set : named_sets)
        if (set.name == name) return true;
    const uint32_t canonical = symbol::resolve_alias(sym);
    return canonical >= 1 && canonical <= type_name_count;
}

namespace {

// Adds each type word of an argument's type block to its entry, as building
// a cache does (raising invalid-type-spec for a word that names no type).
struct AddTypes {
    bool operator()(Cell& entry, const Cell& word) const {
        add_type_word(entry, word);
        return true;
    }
};

// Reads an interface block from its index into the cache's entries, in
// order, handing each to `emit`; stops early when `emit` answers false, and
// answers whether every entry was taken. `emit` may allocate: the block's
// cells are read again after each entry. `add_type` takes each type word of
// an argument into its entry; answering false it stops the walk too.
template <class Emit, class AddType = AddTypes>
bool walk_interface(const Cell& spec, bool for_native, Emit&& emit, AddType add_type = {}) {
    const NodeId spec_node = spec.w2;
    uint32_t locals = 0, refinements = 0;
    bool in_locals = false;
    const uint32_t local_sym = symbol::resolve_alias(to_int(Sym::local));
    for (uint32_t i = spec.w1; i < series::buffer(spec_node)->length(); i++) {
        const Cell v = cells(spec_node)[i];
        const TypeId t = type_of(v);
        if (i == spec.w1 && t == TypeId::block) continue;  // attributes
        if (t == TypeId::word || t == TypeId::get_word || t == TypeId::lit_word) {
            if (in_locals) {
                locals++;
                continue;
            }
            const uint32_t kind = t == TypeId::word ? 0 : t == TypeId::get_word ? 1 : 2;
            Cell entry = typeset::all_but_unset();
            const bool typed = i + 1 < series::buffer(spec_node)->length() &&
                               type_of(cells(spec_node)[i + 1]) == TypeId::block;
            if (typed) {
                typeset::clear(entry);
                const Cell types = cells(spec_node)[++i];
                for (uint32_t k = types.w1; k < series::buffer(types.w2)->length(); k++)
                    if (!add_type(entry, cells(types.w2)[k])) return false;
            }
            entry.header = to_int(TypeId::typeset) | kind << kind_shift;
            entry.w3 = v.w2;
            if (!emit(entry)) return false;
        } else if (t == TypeId::refinement) {
            if (symbol::resolve_alias(v.w2) == local_sym) {
                in_locals = true;
                locals = 1;
                continue;
            }
            Cell entry = v;
            entry.header = to_int(TypeId::refinement);
            if (!emit(entry)) return false;
            refinements++;
        } else if (t == TypeId::set_word) {
            in_locals = false;
            if (i + 1 < series::buffer(spec_node)->length() && type_of(cells(spec_node)[i + 1]) == TypeId::block) i++;
        }
    }
    if (for_native) return emit(Cell{to_int(TypeId::integer), 0, refinements, 0});
    if (locals > 0) return emit(Cell{to_int(TypeId::integer), 0, locals, 0});
    return true;
}

// Whether the cache holds, cell for cell, what building it from the
// interface block now would give: the same entries, types and count.
bool still_matches(NodeId cache, const Cell& spec) {
    series::Buffer* b = series::buffer(cache);
    const uint32_t count = b->length();
    uint32_t k = 0;
    const bool all = walk_interface(spec, false, [&](const Cell& entry) {
        if (k == count) return false;
        return same_entry(series::buffer(cache)->cells()[k++], entry);
    });
    return all && k == count;
}

// The caches of the functions made last, by interface block: a function
// made again from the same interface block (`func` in a loop) shares the
// cache of the last one when the block still reads the same, as the
// functions of objects made from one prototype do. A cache is only read
// once built, so sharing it shows nowhere; it costs a walk of the block
// with no allocation, where building makes a series.
struct Shared {
    NodeId block = 0;
    NodeId cache = 0;
};
words::BlockMemory<Shared, 16> shared;

// A cache the collector freed is forgotten before its node can be reused.
void drop_dead_caches() {
    if (!shared.stands()) return;
    for (Shared& e : shared.entries())
        if (e.cache != 0 && !collector::is_marked(e.cache)) e = Shared{};
}

}  // namespace

bool types_known(const Cell& fn) {
    if (type_of(fn) != TypeId::function && type_of(fn) != TypeId::routine) return true;
    const Cell spec{to_int(TypeId::block), 0, fn.w2, 0};
    return walk_interface(spec, false, [](const Cell&) { return true; },
                          [](Cell&, const Cell& word) { return names_type(word); });
}

bool same_entries(NodeId a, NodeId b) {
    if (a == b) return true;
    series::Buffer* const x = series::buffer(a);
    series::Buffer* const y = series::buffer(b);
    if (x->length() != y->length()) return false;
    for (uint32_t k = 0; k < x->length(); k++)
        if (!same_entry(x->cells()[k], y->cells()[k])) return false;
    return true;
}

NodeId build(const Cell& spec, bool for_native) {
    stack::push(spec);  // the interface block stays reachable while the cache grows
    const NodeId cache = series::alloc_cells(8);
    stack::push(Cell{to_int(TypeId::block), 0, cache, 0});  // kept while types are looked up
    walk_interface(spec, for_native, [cache](const Cell& entry) {
        append(cache, entry);
        return true;
    });
    stack::pop(2);
    return cache;
}

NodeId make_for(const Cell& fn) {
    const bool for_native = type_of(fn) != TypeId::function && type_of(fn) != TypeId::routine;
    const Cell spec{to_int(TypeId::block), 0, fn.w2, 0};
    NodeId cache;
    if (for_native) {
        cache = build(spec, for_native);
    } else {
        // A short interface block with no type blocks that reads as it did
        // when its cache was built gives that cache, with no walk of it.
        Shared& last = shared.at(fn.w2, 0);
        const NodeId same = type_of(fn) == TypeId::function ? function_memory::cache_of(fn.w2) : 0;
        if (same != 0) {
            *native::cache_cell(fn) = Cell{to_int(TypeId::block), 0, same, 0};
            return same;
        }
        if (shared.stands() && last.block == fn.w2 && still_matches(last.cache, spec)) {
            cache = last.cache;
        } else {
            cache = build(spec, false);
            // A collection build runs leaves the entries in place.
            shared.sweep_with(drop_dead_caches);
            last = Shared{fn.w2, cache};
        }
    }
    *native::cache_cell(fn) = Cell{to_int(TypeId::block), 0, cache, 0};
    if (type_of(fn) == TypeId::function) function_memory::note_cache(fn.w2, cache);
    return cache;
}

}  // namespace qor::arg_cache
