// The bound copies of function bodies made again: a small direct-mapped
// memory from a body block to the cells of its series and of their copies
// as its last copy left them.
#include "runtime/words/body_copies.h"

#include <array>
#include <bit>
#include <cstring>

#include "runtime/hash/hash_table.h"
#include "runtime/memory/collector.h"
#include "runtime/memory/data_stack.h"
#include "runtime/memory/series.h"
#include "runtime/words/block_memory.h"
#include "runtime/words/context.h"

namespace qor::body_copies {

namespace {

// The most series and cells of a body kept: one bit per cell says whether
// binding bound it.
constexpr uint32_t max_pieces = 8;
constexpr uint32_t max_cells = 48;

// One series of the body: the top block from its index, or a nested one
// whole, as copy_and_bind copies them.
struct Piece {
    NodeId source = 0;
    uint32_t from = 0;
    uint32_t count = 0;
    uint32_t start = 0;   // where its cells lie in the entry's arrays
    uint32_t parent = 0;  // the piece whose copy holds this one's copy (pieces after the first)
    uint32_t slot = 0;    // the cell of the parent's copy that holds it
};

struct Entry {
    NodeId block = 0;  // 0: empty
    uint32_t index = 0;
    uint32_t pieces = 0;  // 0: the block was only seen copied once
    uint32_t cells = 0;
    NodeId table = 0;     // the word table of the context bound to: shared, so it never changes
    NodeId second_table = 0;  // that of the second context, or 0 (bound to one)
    uint64_t bound = 0;   // bit i: cell i of the copies was bound to the (first) context
    uint64_t bound_second = 0;  // bit i: cell i was bound to the second context
    std::array<Piece, max_pieces> piece{};  // in the order of a walk, parents first
    std::array<Cell, max_cells> source{};   // the body's cells
    std::array<Cell, max_cells> copy{};     // the cells of their last copy
};

// The copies by block; an entry's block and table are alive (dead ones go
// after each sweep).
words::BlockMemory<Entry, 16> memory;

void forget(Entry& e) {
    e.block = 0;
    e.pieces = 0;
}

void drop_dead() {
    for (Entry& e : memory.entries())
        if (e.block != 0 && (!collector::is_marked(e.block) ||
                             (e.pieces != 0 && (!collector::is_marked(e.table) ||
                                                (e.second_table != 0 && !collector::is_marked(e.second_table))))))
            forget(e);
}

bool is_word(TypeId t) { return t >= TypeId::word && t <= TypeId::refinement; }

// Whether every series of the body reads as it did when it was kept. The
// pieces come parents first, so a nested series is looked at only once the
// cell that names it was found the same.
bool unchanged(const Entry& e) {
    for (uint32_t k = 0; k < e.pieces; k++) {
        const Piece& p = e.piece[k];
        series::Buffer* b = series::buffer(p.source);
        if (b->length() != p.from + p.count ||
            std::memcmp(b->cells() + p.from, e.source.data() + p.start, size_t{p.count} * sizeof(Cell)) != 0)
            return false;
    }
    return true;
}

// The word table of a context, or 0 for none.
NodeId table_of(NodeId ctx) { return ctx ? context::header(ctx)->w1 : 0; }

// Moves the cells of a piece's copy whose bits are set to the context.
[[gnu::always_inline]] inline void move_bound(Cell* cells, uint64_t bound, const Piece& p, NodeId ctx) {
    const uint64_t mask = (uint64_t{1} << p.count) - 1;  // a piece has fewer than 64 cells
    for (uint64_t bits = (bound >> p.start) & mask; bits != 0; bits &= bits - 1)
        cells[std::countr_zero(bits)].w1 = ctx;
}

// The copy laid from the kept cells: a series per piece, its cells those
// of the last copy, the bound ones moved to the contexts and the nested
// copies linked in. False, with nothing answered, when a collection that
// the allocations ran forgot the entry.
bool copy_kept(const Entry& e, const Cell& block, NodeId first, NodeId second, Cell& out) {
    const uint32_t pieces = e.pieces;
    Cell* const kept = stack::push(block);
    NodeId nodes[max_pieces];
    for (uint32_t k = 0; k < pieces; k++) {
        nodes[k] = series::alloc_cells(e.piece[k].count);
        stack::push(Cell{to_int(TypeId::block), 0, nodes[k], 0});  // empty until filled: marks nothing
    }
    if (e.block != kept->w2 || e.pieces != pieces || !memory.stands()) {
        stack::pop(pieces + 1);
        return false;
    }
    for (uint32_t k = 0; k < pieces; k++) {
        const Piece& p = e.piece[k];
        series::Buffer* b = series::buffer(nodes[k]);
        Cell* cells = b->cells();
        std::memcpy(cells, e.copy.data() + p.start, size_t{p.count} * sizeof(Cell));
        b->set_tail_units(p.count);
        move_bound(cells, e.bound, p, first);
        if (e.bound_second != 0) move_bound(cells, e.bound_second, p, second);
        if (k > 0) series::buffer(nodes[p.parent])->cells()[p.slot].w2 = nodes[k];
    }
    out = Cell{kept->header & ~cell_flag::new_line, 0, nodes[0], kept->w3};
    stack::pop(pieces + 1);
    return true;
}

// Adds a series of the body and its copy, then its nested ones; false when
// the body is too large to keep or holds a hash!.
bool add_piece(Entry& e, NodeId source, uint32_t from, NodeId copy, uint32_t parent, uint32_t slot, NodeId first,
               NodeId second) {
    if (e.pieces == max_pieces) return false;
    series::Buffer* s = series::buffer(source);
    series::Buffer* c = series::buffer(copy);
    if (from > s->length()) return false;
    const uint32_t count = s->length() - from;
    if (c->length() != count || e.cells + count > max_cells) return false;
    const uint32_t k = e.pieces++;
    e.piece[k] = Piece{source, from, count, e.cells, parent, slot};
    const Cell* source_cells = s->cells() + from;
    const Cell* copy_cells = c->cells();
    std::memcpy(e.source.data() + e.cells, source_cells, size_t{count} * sizeof(Cell));
    std::memcpy(e.copy.data() + e.cells, copy_cells, size_t{count} * sizeof(Cell));
    const uint32_t start = e.cells;
    e.cells += count;
    for (uint32_t i = 0; i < count; i++) {
        if (!is_word(type_of(copy_cells[i]))) continue;
        if (copy_cells[i].w1 == first) e.bound |= uint64_t{1} << (start + i);
        else if (second != 0 && copy_cells[i].w1 == second) e.bound_second |= uint64_t{1} << (start + i);
    }
    for (uint32_t i = 0; i < count; i++) {
        const TypeId t = type_of(source_cells[i]);
        if (t == TypeId::hash) return false;
        if (context::copied_deep(t) && !add_piece(e, source_cells[i].w2, 0, copy_cells[i].w2, k, i, first, second))
            return false;
    }
    return true;
}

bool shared(NodeId table) { return table == 0 || (hashtable::record(table).shared & hashtable::shared_list); }

// Keeps the copy just made of the block, bound to the contexts, when their
// word tables are shared (they never change) and the body is small.
void remember(const Cell& block, const Cell& copy, NodeId first, NodeId second) {
    memory.sweep_with(drop_dead);
    (void)memory.stands();
    Entry& e = memory.at(block.w2, block.w1);
    e.block = block.w2;
    e.index = block.w1;
    e.pieces = 0;
    e.cells = 0;
    e.bound = e.bound_second = 0;
    e.table = table_of(first);
    e.second_table = table_of(second);
    if (!shared(e.table) || !shared(e.second_table)) return;
    if (!add_piece(e, block.w2, block.w1, copy.w2, 0, 0, first, second)) e.pieces = 0;
}

// The copy as context.h's walks make it: bound to one context, or to two.
Cell walked_copy(const Cell& block, NodeId first, NodeId second) {
    return second == 0 ? context::copy_and_bind(block, first) : context::copy_and_bind_both(block, first, second);
}

// The copy of a block seen before: out of line, so that noting a block
// seen for the first time costs a few instructions.
[[gnu::noinline]] Cell copy_noted(const Entry& e, const Cell& block, NodeId first, NodeId second) {
    Cell out;
    if (e.pieces != 0 && e.table == table_of(first) && e.second_table == table_of(second) && memory.stands() &&
        unchanged(e) && copy_kept(e, block, first, second, out))
        return out;
    Cell* kept = stack::push(block);
    const Cell copy = walked_copy(*kept, first, second);
    remember(*kept, copy, first, second);
    stack::pop();
    return copy;
}

[[gnu::always_inline]] inline Cell copy(const Cell& block, NodeId first, NodeId second) {
    Entry& e = memory.at(block.w2, block.w1);
    if (e.block == block.w2 && e.index == block.w1) return copy_noted(e, block, first, second);
    // Seen for the first time: noted. A block noted only is no more than a
    // reason to keep its next copy, so its id may go stale.
    e.block = block.w2;
    e.index = block.w1;
    e.pieces = 0;
    return walked_copy(block, first, second);
}

}  // namespace

Cell copy_and_bind(const Cell& block, NodeId ctx) { return copy(block, ctx, 0); }

Cell copy_and_bind_both(const Cell& block, NodeId first, NodeId second) { return copy(block, first, second); }

}  // namespace qor::body_copies
