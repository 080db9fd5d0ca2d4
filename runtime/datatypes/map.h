// map!: an insertion-ordered table of keys and values.
//
// A map cell: word 1 the head index (0), word 2 the node of its block of
// alternating key and value cells, word 3 the node of the block's key
// index (a hash table of the map kind). Word keys are kept as set-words
// and string-like keys as copies of their own; removing a pair leaves its
// key in place and zeroes its value cell's header, so the order of the
// remaining pairs never changes.
#pragma once

#include <cstdint>

#include "runtime/core/cell.h"
#include "runtime/memory/node.h"
#include "runtime/memory/series.h"

namespace qor::map {

// Whether a value of this datatype may be a key.
[[nodiscard]] bool valid_key(TypeId type);

// Turns a key into its stored form in place: string-like keys become a copy
// from their index, words become set-words, other valid keys stay. Any
// other datatype raises script invalid-path with `context` and the key's
// datatype. The key lies in a stack slot, so its series stays reachable
// while its copy is made.
void prepare_key(Cell& key, const Cell& context);

// Makes `out` a map over the block (its pairs indexed at once; a repeated
// key keeps its last value) or, without one, over a new empty block with
// room for `size` cells.
Cell* make_at(Cell& out, const Cell* block, int32_t size);

// Makes `out` a new map with the pairs of `map` in their order: keys that
// are copies are copied again, so the new map shares no key, values are
// taken as they are, and the key index is copied rather than built (no key
// is hashed). For many maps of the same keys; `map` has no removed pair.
Cell* clone_keys(Cell& out, const Cell& map);

// The number of live pairs.
[[nodiscard]] int32_t size(const Cell& map);

// Pushes a copy of a map value on the data stack.
Cell* push(const Cell& map);

// The value a path reads under a key: its live pair's value, or none when
// the map has no such pair.
[[nodiscard]] const Cell& value_at(const Cell& map, const Cell& key, bool case_sensitive);

// The value cell of the live pair that value_at reads under a key, the
// position of its key in the map's block in `position`; nullptr, nothing
// set, when the map has no such pair.
[[nodiscard]] Cell* live_value(const Cell& map, const Cell& key, uint32_t& position);

// The value cell of the pair at `position` in the map's block when its key
// is the word `symbol` (stored as a set-word) and the pair is live: the
// cell value_at reads and set_pair sets under that word, as a map holds
// each key once. nullptr for anything else there (another key, a removed
// pair, the block's end). Lets a caller that keeps where a key was find
// it again, in this map or another of the same keys, with no look-up.
[[nodiscard]] inline Cell* word_value_at(const Cell& map, uint32_t position, uint32_t symbol) {
    series::Buffer* const b = series::buffer(map.w2);
    if (position + 1 >= b->length()) return nullptr;
    Cell* const pair = b->cells() + position;
    if (type_of(pair[0]) != TypeId::set_word || pair[0].w2 != symbol || pair[1].header == 0) return nullptr;
    return pair + 1;
}

// The keys whose look-up and set raise no error and run no code, which the
// evaluator's fast paths (select's, a path's) make at once: integer!,
// char!, word! and string!.
[[nodiscard]] inline bool plain_key(TypeId t) {
    return t == TypeId::integer || t == TypeId::char_ || t == TypeId::word || t == TypeId::string;
}

// Sets a key's value, adding the key (prepared, with `context` for its
// error) as a new pair when missing and reviving a removed pair.
void set_pair(const Cell& map, const Cell& key, const Cell& value, bool case_sensitive, const Cell& context);

// The body of `extend` on a map: every key and value of the block from its
// index; an odd count raises script invalid-arg.
void extend_with(const Cell& map, const Cell& block, bool case_sensitive);

// One step of `foreach` over a map: assigns the pairs from cell `position`
// to the words of the block (from its index) in order, moving `position`
// past what was taken. A removed pair is passed over where a key would be
// taken; a set-word key is given as a word; words left when the map ends
// get none. Answers whether any word took a key or value.
bool foreach_set(const Cell& words, const Cell& map, uint32_t& position);

// Mold and form of a map (map_text.cpp).
int32_t mold(const Cell* value, Cell* buffer, bool only, bool all, bool flat, const Cell* part, int32_t limit,
             int32_t indent);
int32_t form(const Cell* value, Cell* buffer, const Cell* part, int32_t limit);
// reflect: words, values or body as a new block (map_text.cpp).
Cell* reflect();

// Registers map! and installs the key check of map tables.
void init();

}  // namespace qor::map
