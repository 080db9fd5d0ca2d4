// A small direct-mapped memory from a block (its node and index) to what
// the word layer last worked out from it: the word table a body's words
// made, how a body was bound. Entries hold node ids, never references, so
// the collector ignores them: the owner drops the entries whose nodes died
// after each sweep, and every entry is forgotten once node ids may name
// other nodes (a compaction renumbered them, or a boot made a new global
// context).
#pragma once

#include <array>
#include <cstdint>

#include "runtime/memory/collector.h"
#include "runtime/memory/node.h"
#include "runtime/memory/roots.h"
#include "runtime/words/context.h"

namespace qor::words {

template <class Entry, uint32_t Size>
class BlockMemory {
    static_assert((Size & (Size - 1)) == 0, "the size is a power of two");

public:
    // The one entry a block at an index may have.
    [[nodiscard]] Entry& at(NodeId block, uint32_t index) { return entries_[(block * 31u + index) & (Size - 1)]; }

    // Whether the entries' node ids still name the nodes they were made
    // for; when they may not, every entry is forgotten first.
    bool stands() {
        const uint32_t compactions = collector::node_compaction_count();
        const uint64_t generation = context::global_generation();
        if (compactions == compactions_ && generation == generation_) return true;
        entries_.fill(Entry{});
        compactions_ = compactions;
        generation_ = generation;
        return false;
    }

    // Every entry, for the owner's sweep of the dead ones.
    [[nodiscard]] std::array<Entry, Size>& entries() { return entries_; }

    // Has `drop` run after every sweep from now on (once, however often asked).
    void sweep_with(void (*drop)()) {
        if (registered_) return;
        collector::add_sweep_callback(drop);
        registered_ = true;
    }

private:
    std::array<Entry, Size> entries_{};
    uint32_t compactions_ = 0;
    uint64_t generation_ = 0;
    bool registered_ = false;
};

}  // namespace qor::words
