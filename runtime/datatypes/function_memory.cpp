// What an interface block gave when it was last made into a function: a
// small direct-mapped memory from a block to a copy of its cells, the
// attribute flags its check gave and the argument cache built for it.
#include "runtime/datatypes/function_memory.h"

#include <array>
#include <cstring>

#include "runtime/datatypes/function.h"
#include "runtime/memory/collector.h"
#include "runtime/memory/series.h"
#include "runtime/words/block_memory.h"

namespace qor::function_memory {

namespace {

// The longest interface block kept: `[x y /only /part n /local a b]`.
constexpr uint32_t max_cells = 10;

struct Entry {
    NodeId block = 0;  // 0: empty
    uint32_t index = 0;
    uint32_t count = 0;  // 0: the block was only seen once
    uint32_t flags = 0;
    NodeId cache = 0;  // 0: no cache built yet
    std::array<Cell, max_cells> cells{};
};

// The blocks by node and index; an entry's block and cache are alive (dead
// ones go after each sweep).
words::BlockMemory<Entry, 16> memory;

void drop_dead() {
    for (Entry& e : memory.entries())
        if (e.block != 0 && (!collector::is_marked(e.block) || (e.cache != 0 && !collector::is_marked(e.cache))))
            e = Entry{};
}

// The block's cells from its index, when it may be remembered: short, and
// holding no block (a type block's words are looked up, and may name other
// types later), paren or path. Null otherwise.
const Cell* rememberable(const Cell& spec, uint32_t& count) {
    series::Buffer* b = series::buffer(spec.w2);
    const uint32_t length = b->length();
    if (spec.w1 >= length || length - spec.w1 > max_cells) return nullptr;
    count = length - spec.w1;
    const Cell* cells = b->cells() + spec.w1;
    for (uint32_t i = 0; i < count; i++)
        if (is_any_block(type_of(cells[i]))) return nullptr;
    return cells;
}

// The entry of the block when it reads as it did when remembered.
Entry* standing(const Cell& spec) {
    Entry& e = memory.at(spec.w2, spec.w1);
    if (e.block != spec.w2 || e.index != spec.w1 || e.count == 0 || !memory.stands()) return nullptr;
    series::Buffer* b = series::buffer(spec.w2);
    if (b->length() != e.index + e.count ||
        std::memcmp(b->cells() + e.index, e.cells.data(), size_t{e.count} * sizeof(Cell)) != 0)
        return nullptr;
    return &e;
}

}  // namespace

NodeId cache_of(NodeId spec) {
    const Entry* e = standing(Cell{to_int(TypeId::block), 0, spec, 0});
    return e ? e->cache : 0;
}

uint32_t checked_flags(const Cell& spec) {
    Entry& e = memory.at(spec.w2, spec.w1);
    if (e.block != spec.w2 || e.index != spec.w1) {
        // Seen for the first time: noted. A block noted only is no more than
        // a reason to remember it when it is checked again.
        e.block = spec.w2;
        e.index = spec.w1;
        e.count = 0;
        return function::check_spec(spec);
    }
    if (const Entry* same = standing(spec)) return same->flags;
    const uint32_t flags = function::check_spec(spec);
    uint32_t count = 0;
    const Cell* cells = rememberable(spec, count);
    if (cells == nullptr) return flags;
    memory.sweep_with(drop_dead);
    if (!memory.stands()) return flags;
    Entry& kept = memory.at(spec.w2, spec.w1);
    kept.block = spec.w2;
    kept.index = spec.w1;
    kept.count = count;
    kept.flags = flags;
    kept.cache = 0;
    std::memcpy(kept.cells.data(), cells, size_t{count} * sizeof(Cell));
    return flags;
}

void note_cache(NodeId spec, NodeId cache) {
    if (Entry* e = standing(Cell{to_int(TypeId::block), 0, spec, 0})) e->cache = cache;
}

}  // namespace qor::function_memory
