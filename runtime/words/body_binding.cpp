// The bindings of object bodies made again: a small direct-mapped memory
// from a body block to a copy of its cells as its last binding left them.
#include "runtime/words/body_binding.h"

#include <array>
#include <bit>
#include <cstring>

#include "runtime/hash/hash_table.h"
#include "runtime/memory/collector.h"
#include "runtime/memory/cycle_stack.h"
#include "runtime/memory/series.h"
#include "runtime/words/block_memory.h"
#include "runtime/words/context.h"

namespace qor::body_binding {

namespace {

// The longest body kept: one bit per cell says whether binding bound it.
constexpr uint32_t max_cells = 32;

struct Entry {
    NodeId block = 0;  // 0: empty
    uint32_t index = 0;
    uint32_t count = 0;  // 0: the block was only seen bound once
    NodeId table = 0;   // the word table of the context bound to: shared, so it never changes
    uint32_t bound = 0; // bit i: cell index + i was bound to the context
    std::array<Cell, max_cells> cells{};  // the cells from the index as the binding left them
};

// The bindings by block; an entry's block and table are alive (dead ones
// go after each sweep).
words::BlockMemory<Entry, 16> memory;

void drop_dead() {
    for (Entry& e : memory.entries())
        if (e.block != 0 && (!collector::is_marked(e.block) || (e.count != 0 && !collector::is_marked(e.table))))
            e = Entry{};
}

bool is_word(TypeId t) { return t >= TypeId::word && t <= TypeId::refinement; }

// Whether a binding of the block to the context may be remembered (see
// bind_again).
bool may_remember(NodeId ctx, const Cell& block) {
    if (!(hashtable::record(context::header(ctx)->w1).shared & hashtable::shared_list)) return false;
    series::Buffer* b = series::buffer(block.w2);
    const uint32_t length = b->length();
    if (block.w1 >= length || length - block.w1 > max_cells) return false;
    const Cell* cells = b->cells();
    for (uint32_t i = block.w1; i < length; i++) {
        const TypeId t = type_of(cells[i]);
        if (is_any_block(t) || (is_word(t) && cells[i].w1 == ctx)) return false;
    }
    return true;
}

// bind_again for a block noted before: out of line, so that noting a block
// seen for the first time costs a few instructions.
[[gnu::noinline]] bool bind_noted(Entry& e, NodeId ctx, const Cell& block, bool& rememberable) {
    if (e.count == 0 || e.table != context::header(ctx)->w1 || !memory.stands()) {
        rememberable = may_remember(ctx, block);
        return false;
    }
    series::Buffer* b = series::buffer(block.w2);
    Cell* cells = b->cells() + e.index;
    // A walk at the cycle stack's limit raises too-deep: it does so itself.
    if (b->length() != e.index + e.count || std::memcmp(cells, e.cells.data(), size_t{e.count} * sizeof(Cell)) != 0 ||
        cycle::depth() + 1 >= cycle::capacity) {
        rememberable = may_remember(ctx, block);
        return false;
    }
    // The cells bound last time all name the context of that binding; a
    // body that binds none changes nothing. The move is announced once
    // done, so a hook sees the block's cells as they now are.
    if (e.bound == 0) return true;
    const NodeId from = e.cells[std::countr_zero(e.bound)].w1;
    for (uint32_t bits = e.bound; bits != 0; bits &= bits - 1) {
        const auto i = static_cast<uint32_t>(std::countr_zero(bits));
        cells[i].w1 = ctx;
        e.cells[i].w1 = ctx;
    }
    series::note_rebind(block.w2, from, ctx);
    return true;
}

}  // namespace

bool bind_again(NodeId ctx, const Cell& block, bool& rememberable) {
    Entry& e = memory.at(block.w2, block.w1);
    if (e.block == block.w2 && e.index == block.w1) return bind_noted(e, ctx, block, rememberable);
    // Seen for the first time: noted. A block noted only is no more than a
    // reason to remember its next binding, so its id may go stale.
    e.block = block.w2;
    e.index = block.w1;
    e.count = 0;
    return false;
}

void remember(NodeId ctx, const Cell& block) {
    memory.sweep_with(drop_dead);
    (void)memory.stands();
    series::Buffer* b = series::buffer(block.w2);
    Entry& e = memory.at(block.w2, block.w1);
    e.block = block.w2;
    e.index = block.w1;
    e.count = b->length() - block.w1;
    e.table = context::header(ctx)->w1;
    e.bound = 0;
    const Cell* cells = b->cells() + block.w1;
    for (uint32_t i = 0; i < e.count; i++) {
        e.cells[i] = cells[i];
        if (is_word(type_of(cells[i])) && cells[i].w1 == ctx) e.bound |= 1u << i;
    }
}

}  // namespace qor::body_binding
