// Contexts: tables that map words to value slots, and binding.
//
// A context is a node whose block holds two cells:
//   1. the context! cell: kind in header bits 11-12 (0 global, 1 function,
//      2 object), bit 22 set when the values live on the data stack, bit 24
//      when the context has a self value; word 1 the node of its word table
//      (a kind-2 hash table whose key block is the word list); word 2 the
//      node of the values block, or, for a stack context, the data-stack
//      index of the first value cell plus one (0 while the function does not
//      run). A stack context holds an index, not an address, so it stays
//      valid whatever the stack's storage is.
//   2. the self value: unset! when made; the owner sets it.
// The word at index i of the word list (a word! with the symbol as it was
// first given) names the value at index i. Objects made from a prototype,
// and copies of an object, share its word table and list (the words stay bound to the
// context that made them) until one of them adds a field or marks one as
// changed: it then takes a copy of its own, and a shared list never
// changes again. A context keeps the changed marks of its first 32 fields
// in word 3 of its context! cell (bit i for field i), so setting a field
// marks it without copying a shared list, and a set of a field already
// marked is told by that one bit; a list of its own carries the marks of
// the fields past those on its words.
//
// A word carries its binding (context node, slot index), so reading or
// setting it is one index into the values. Addresses answered here are valid
// until the next allocation: keep indexes, not cells, across allocations.
#pragma once

#include <cstdint>

#include "runtime/core/cell.h"
#include "runtime/hash/hash_table.h"
#include "runtime/memory/data_stack.h"
#include "runtime/memory/node.h"
#include "runtime/memory/series.h"

namespace qor::context {

enum class Kind : uint32_t { global = 0, function = 1, object = 2 };

// Room the global context is made with.
inline constexpr uint32_t global_room = 4000;

// --- The context node's cells ---------------------------------------------

// Inline, as the word list accessors below: every word access reads them.
[[nodiscard]] inline Cell* header(NodeId ctx) { return series::buffer(ctx)->cells(); }      // the context! cell
[[nodiscard]] inline Cell* self(NodeId ctx) { return series::buffer(ctx)->cells() + 1; }    // the self value

[[nodiscard]] inline Kind kind_of(const Cell& header) {
    return static_cast<Kind>((header.header & cell_flag::context_kind_mask) >> cell_flag::context_kind_shift);
}
[[nodiscard]] inline bool values_on_stack(const Cell& header) {
    return (header.header & cell_flag::stack_values) != 0;
}
// False for a function context whose function is not running.
[[nodiscard]] inline bool has_values(const Cell& header) { return header.w2 != 0; }

// What word 2 of a stack context holds for values starting at stack cell
// `index` (from the bottom), and back.
[[nodiscard]] constexpr uint32_t stack_values_ref(uint32_t index) { return index + 1; }
[[nodiscard]] constexpr uint32_t stack_values_index(uint32_t ref) { return ref - 1; }

// The word list: its node, its length, word i (from 0).
[[nodiscard]] inline NodeId word_list(NodeId ctx) { return hashtable::block_of(header(ctx)->w1); }
[[nodiscard]] inline uint32_t word_count(NodeId ctx) { return series::buffer(word_list(ctx))->length(); }
[[nodiscard]] inline Cell* word_at(NodeId ctx, uint32_t index) { return series::buffer(word_list(ctx))->cells() + index; }
// The first value cell (heap or stack storage); nullptr without values.
[[nodiscard]] Cell* values(NodeId ctx);

// --- Making ----------------------------------------------------------------

// A context with room for `slots` words (0 taken as 1). With `source_words`
// (a block of words), the word table is built from it. A heap context gets a
// values block of that room, every cell unset!, its tail at the head.
[[nodiscard]] NodeId make(uint32_t slots, bool on_stack, bool self, const Cell* source_words, Kind kind);

// A context for the word!, lit-word!, get-word! and refinement! entries of a
// interface block (one level, by alias); a heap context gets one unset! value per
// entry.
[[nodiscard]] NodeId make_from_spec(const Cell& spec, bool on_stack, bool self, Kind kind);

// An object context (heap values, a self value) holding the set-word!s of
// a body block from its index (one level, by alias), each with an unset!
// value: what collect_set_words adds to an empty context.
[[nodiscard]] NodeId make_from_set_words(const Cell& body);

// A context with the words of an object's context (values not copied), the
// copied words rebound to it; the object now refers to it. Answers it.
NodeId clone(Cell& object, Kind kind);

// As clone, but the new context shares the object's word table instead of
// copying it (a list with changed marks is copied as by clone). The values
// block is the caller's to fill: when the word table is shared its cells
// are not set, its tail at its head until the caller sets it.
NodeId share(Cell& object, Kind kind);

// A new context over an existing word table, which is then shared. A heap
// context gets one unset! value per word.
[[nodiscard]] NodeId make_sharing(NodeId table, bool on_stack, bool self, Kind kind);

// make_sharing with the word table, kind, value storage and self flag of
// the context (a copy of a function for another object takes its words so).
[[nodiscard]] NodeId share_words_of(NodeId ctx);

// Whether the context's word table is shared with other contexts.
[[nodiscard]] bool shares_words(NodeId ctx);

// Gives a context that shares its word table a copy of its own. Allocates.
void own_words(NodeId ctx);

// Word i of the context's list as a word! bound to the context.
[[nodiscard]] Cell word_bound(NodeId ctx, uint32_t index);

// Marks field i of an object context as changed (a field past the first 32
// of a shared list takes a list of its own first); nothing while the object
// is being made.
void mark_changed(NodeId ctx, uint32_t index);

// The fields whose changed marks the context! cell keeps (see above).
inline constexpr uint32_t header_marked_fields = 32;

// Whether a set of field i of the object context whose context! cell is
// `h` leaves its changed mark as it is: the object is being made (its sets
// leave none), or the field is one of the first 32 and carries its mark.
// A set that does needs no mark_changed, which may allocate.
[[nodiscard]] inline bool mark_stands(const Cell& h, uint32_t index) {
    return (h.header & cell_flag::fields_unmarked) || (index < header_marked_fields && (h.w3 >> index & 1));
}

// Where field i of an object context keeps its changed mark: the 32-bit
// word to OR `bit` into (the context! cell's word 3 for the first 32
// fields, the field's word past those). Null when the field lies past the
// first 32 of a shared list, which must be copied before it takes a mark.
// Valid until the next allocation.
[[nodiscard]] uint32_t* changed_mark(NodeId ctx, uint32_t index, uint32_t& bit);

// Whether field i of an object context carries a changed mark.
[[nodiscard]] bool changed(NodeId ctx, uint32_t index);

// Clears the changed marks of every field of an object context.
void clear_changed(NodeId ctx);

// Adds every set-word! of the block from its index (one level, by alias),
// after clamping the block's index to its tail. True when the context grew.
bool collect_set_words(NodeId ctx, Cell& block);

// collect_set_words, then bind with self: the body block of an object being
// made. True when the context grew.
bool collect_and_bind(NodeId ctx, Cell& block);

// --- Finding and adding ----------------------------------------------------

// The index of the symbol, or -1. By alias compares canonical ids.
[[nodiscard]] int32_t find_word(NodeId ctx, uint32_t sym, bool by_alias);

// As find_word; when absent the word is added to the word list (no value),
// its index written to `added` and -1 answered.
int32_t find_word_in(NodeId ctx, uint32_t sym, bool by_alias, int32_t& added);

// By alias: the existing index, or the word is added (an unset! value for a
// heap context) and its new index answered.
int32_t add_word(NodeId ctx, uint32_t sym);

// --- The global context ----------------------------------------------------

// Makes the global context (boot).
void make_global();
[[nodiscard]] NodeId global();
// Counts the global contexts made: what is known of one holds while this
// stands (its words are never taken away).
namespace detail {
extern uint64_t globals_made;
}
[[nodiscard]] inline uint64_t global_generation() { return detail::globals_made; }

// Finds or adds the symbol in the global context and answers a word bound
// there. A symbol found by alias under another spelling answers, with
// `keep_spelling`, a word with the exact symbol on the shared slot. An
// added alias shares the slot of its canonical spelling when that is there.
[[nodiscard]] Cell add_word_global(uint32_t sym, bool by_alias, bool keep_spelling);

// add_word_global exact, keeping the spelling.
[[nodiscard]] Cell add_global(uint32_t sym);

// --- Getting and setting bound words ---------------------------------------

// The value cell of a word in a context. An unbound word (index -1) answers
// the self value when it is exactly `self`, else raises script no-value; a
// context without values raises script not-in-context.
[[nodiscard]] Cell* word_value_cell(const Cell& word, NodeId ctx);

// The value slot of a word bound (with an index) to a context whose values
// are there, on the heap or on the data stack; nullptr for any other word.
// The header cell is read once; every word read and set starts here.
[[nodiscard]] inline Cell* bound_slot(const Cell& word, const Cell*& context_cells) {
    const NodeId ctx = word.w1;
    if (ctx == 0 || static_cast<int32_t>(word.w3) < 0) [[unlikely]] return nullptr;
    context_cells = header(ctx);
    const Cell& h = context_cells[0];
    if (!has_values(h)) [[unlikely]] return nullptr;
    if (values_on_stack(h)) return stack::data.bottom + stack_values_index(h.w2) + word.w3;
    return series::buffer(h.w2)->cells() + word.w3;
}

// The same in the word's own context.
[[nodiscard]] Cell* value_cell(const Cell& word);

// Stores a value through a word into a context and answers the slot. An
// unbound word is looked up exactly (added when absent) and its index set.
// Raises script not-defined for a context without values. In an object
// context the word gets its changed mark, and with `events` the object's
// change handler runs with the old and new value.
Cell* set_word_value(Cell& word, const Cell& value, NodeId ctx, bool events);

// Whether an object context's owner (its self value) runs change handlers
// at a set of its fields: an object value whose word 3 names them.
[[nodiscard]] inline bool runs_handlers(const Cell& owner) {
    return type_of(owner) == TypeId::object && owner.w3 != 0;
}

// Whether a set through a word bound to the context (its two cells, as
// bound_slot answers them) stores the value at once, with no mark and no
// handler: a global or function context, or an object whose body is
// running (no marks) and that has no change handlers.
[[nodiscard]] inline bool stores_at_once(const Cell* context_cells) {
    const Cell& h = context_cells[0];
    return kind_of(h) != Kind::object || values_on_stack(h) ||
           ((h.header & cell_flag::fields_unmarked) && !runs_handlers(context_cells[1]));
}

// The same in the word's own context, events on; a word of a context that
// stores_at_once is stored at once.
inline Cell* set(Cell& word, const Cell& value) {
    const Cell* cells;
    if (Cell* slot = bound_slot(word, cells)) [[likely]] {
        if (stores_at_once(cells)) return &(*slot = value);
    }
    return set_word_value(word, value, word.w1, true);
}

// By alias: when the context holds the word's symbol, the word is bound to
// it; answers the index, or -1 leaving the word untouched.
int32_t bind_word(NodeId ctx, Cell& word);

// Binds every word of the block (from its index, through nested blocks,
// parens, paths and hashes) whose symbol the context holds; with `self`, a
// word! spelled exactly `self` is bound to the context with index -1. Never
// adds words. Answers the block.
Cell& bind(Cell& block, NodeId ctx, bool self);

// The types a deep copy for binding copies: blocks, parens and paths (a
// hash! stays shared, and is bound where it stands).
[[nodiscard]] inline bool copied_deep(TypeId t) {
    return t == TypeId::block || t == TypeId::paren || t == TypeId::path || t == TypeId::lit_path ||
           t == TypeId::set_path || t == TypeId::get_path;
}

// A deep copy of a block from its index (its nested blocks, parens and
// paths copied too, a hash! shared) with every word the context holds bound
// to it, as a copy and then bind(copy, ctx, false) would give, in one walk.
// May allocate (and so collect).
[[nodiscard]] Cell copy_and_bind(const Cell& block, NodeId ctx);

// In one walk, what bind with self to `first` and then bind without self
// to `second` would do: a word the second context holds ends bound there.
Cell& bind_both(Cell& block, NodeId first, NodeId second);

// A deep copy of a block from its index (as copy_and_bind copies it) bound
// as bind_both binds, in one walk. May allocate (and so collect).
[[nodiscard]] Cell copy_and_bind_both(const Cell& block, NodeId first, NodeId second);

// --- Slots by index ----------------------------------------------------------

// The value cell at an index (no check).
[[nodiscard]] Cell* value_cell_at(NodeId ctx, uint32_t index);

// --- The object's change handler -------------------------------------------

// Runs an object's on-change* handler (object, word, old value, new value).
// The object datatype installs it; until then assignments run no handler.
using FireOnChange = void (*)(const Cell& object, const Cell& word, const Cell& old_value,
                              const Cell& new_value);
void install_fire_on_change(FireOnChange handler);

}  // namespace qor::context
