// The word tables of object bodies: a small direct-mapped memory from a
// body block to the word table of the last object it made.
#include "runtime/words/body_words.h"

#include <array>

#include "runtime/hash/hash_table.h"
#include "runtime/memory/collector.h"
#include "runtime/memory/roots.h"
#include "runtime/memory/series.h"
#include "runtime/words/context.h"

namespace qor::body_words {

namespace {

struct Entry {
    NodeId block = 0;
    uint32_t index = 0;
    NodeId table = 0;  // shared: it never changes again
};

constexpr uint32_t entries = 64;
std::array<Entry, entries> memory{};
// What the entries' node ids hold for: the node numbering (renumbered by
// compaction) of one boot (a boot makes a new global context).
uint32_t compactions = 0;
uint64_t generation = 0;
bool registered = false;

Entry& entry_for(NodeId block, uint32_t index) { return memory[(block * 31u + index) & (entries - 1)]; }

// Entries whose table died go; so an entry's table is always alive.
void drop_dead_tables() {
    for (Entry& e : memory)
        if (e.table != 0 && !collector::is_marked(e.table)) e = Entry{};
}

// Whether the block's set-words from its index are, in order, exactly the
// words of the table's list. Reads the cells once, allocating nothing.
bool same_words(NodeId table, const Cell& body) {
    series::Buffer* list = series::buffer(hashtable::block_of(table));
    const Cell* words = list->cells();
    const uint32_t count = list->length();
    series::Buffer* b = series::buffer(body.w2);
    const Cell* cells = b->cells();
    const uint32_t length = b->length();
    uint32_t k = 0;
    for (uint32_t i = body.w1; i < length; i++) {
        if (type_of(cells[i]) != TypeId::set_word) continue;
        if (k == count || cells[i].w2 != words[k].w2) return false;
        k++;
    }
    return k == count;
}

}  // namespace

NodeId make_context(const Cell& body) {
    if (!registered) {
        collector::add_sweep_callback(drop_dead_tables);
        registered = true;
    }
    if (compactions != collector::node_compaction_count() || generation != context::global_generation()) {
        memory.fill(Entry{});
        compactions = collector::node_compaction_count();
        generation = context::global_generation();
    }
    Entry& e = entry_for(body.w2, body.w1);
    if (e.block == body.w2 && e.index == body.w1 && same_words(e.table, body))
        return context::make_sharing(e.table, false, true, context::Kind::object);
    const Cell block = body;  // making the context allocates
    const NodeId ctx = context::make_from_set_words(block);
    // A body whose set-words repeat a word (in any spelling) keeps no table:
    // its list is shorter than its set-words.
    const NodeId table = context::header(ctx)->w1;
    if (same_words(table, block)) {
        hashtable::record(table).shared |= hashtable::shared_list;
        entry_for(block.w2, block.w1) = Entry{block.w2, block.w1, table};
    }
    return ctx;
}

}  // namespace qor::body_words
