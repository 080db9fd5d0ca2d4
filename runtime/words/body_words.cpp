// The word tables of object bodies and function interface blocks: a small
// direct-mapped memory from a block to the word table of the last context
// it made.
#include "runtime/words/body_words.h"


#include "runtime/hash/hash_table.h"
#include "runtime/memory/collector.h"
#include "runtime/memory/series.h"
#include "runtime/words/block_memory.h"
#include "runtime/words/context.h"

namespace qor::body_words {

namespace {

// Which words of a block a context takes: an object body's set-words, or an
// interface block's arguments, refinements and locals.
enum class Words : uint32_t { set_words, interface };

struct Entry {
    NodeId block = 0;
    uint32_t index = 0;
    NodeId table = 0;  // shared: it never changes again
    Words words = Words::set_words;
};

// The word tables by block; an entry's table is alive (dead ones go after each sweep).
words::BlockMemory<Entry, 64> memory;

void drop_dead_tables() {
    for (Entry& e : memory.entries())
        if (e.table != 0 && !collector::is_marked(e.table)) e = Entry{};
}

bool takes(Words words, TypeId t) {
    if (words == Words::set_words) return t == TypeId::set_word;
    return t == TypeId::word || t == TypeId::lit_word || t == TypeId::get_word || t == TypeId::refinement;
}

// Whether the words the block holds from its index are, in order, exactly
// the words of the table's list. Reads the cells once, allocating nothing.
bool same_words(NodeId table, const Cell& block, Words kind) {
    series::Buffer* list = series::buffer(hashtable::block_of(table));
    const Cell* words = list->cells();
    const uint32_t count = list->length();
    series::Buffer* b = series::buffer(block.w2);
    const Cell* cells = b->cells();
    const uint32_t length = b->length();
    uint32_t k = 0;
    for (uint32_t i = block.w1; i < length; i++) {
        if (!takes(kind, type_of(cells[i]))) continue;
        if (k == count || cells[i].w2 != words[k].w2) return false;
        k++;
    }
    return k == count;
}

// The table a block made last, when its words are still the table's.
// An entry made before the numbering changed is forgotten when it is
// found, so a block that makes one context only pays for its own entry.
NodeId remembered(const Cell& block, Words kind) {
    const Entry& e = memory.at(block.w2, block.w1);
    if (e.block == block.w2 && e.index == block.w1 && e.words == kind && memory.stands() &&
        same_words(e.table, block, kind))
        return e.table;
    return 0;
}

// Remembers the table of a context just made from the block. A body whose
// set-words repeat a word (in any spelling) keeps no table: its list is
// shorter than its words. An interface block is not compared here: a
// function's words never change, so its table is shared as it is, and a
// block whose words repeat one (which make refuses) is found out by the
// comparison when it is made again.
void remember(const Cell& block, Words kind, NodeId ctx) {
    memory.sweep_with(drop_dead_tables);
    const NodeId table = context::header(ctx)->w1;
    if (kind == Words::set_words && !same_words(table, block, kind)) return;
    hashtable::record(table).shared |= hashtable::shared_list;
    memory.at(block.w2, block.w1) = Entry{block.w2, block.w1, table, kind};
}

}  // namespace

NodeId make_context(const Cell& body) {
    if (const NodeId table = remembered(body, Words::set_words))
        return context::make_sharing(table, false, true, context::Kind::object);
    const Cell block = body;  // making the context allocates
    const NodeId ctx = context::make_from_set_words(block);
    remember(block, Words::set_words, ctx);
    return ctx;
}

NodeId make_function_context(const Cell& spec) {
    if (const NodeId table = remembered(spec, Words::interface))
        return context::make_sharing(table, true, false, context::Kind::function);
    const Cell block = spec;  // making the context allocates
    const NodeId ctx = context::make_from_spec(block, true, false, context::Kind::function);
    remember(block, Words::interface, ctx);
    return ctx;
}

}  // namespace qor::body_words
