// Kind-2 tables: symbol interning with case aliases, and context word lists.
#include <cstring>
#include <string>

#include "runtime/hash/hash_table.h"
#include "runtime/hash/hash_table_internal.h"
#include "runtime/hash/murmur3.h"
#include "runtime/memory/roots.h"

namespace qor::hashtable {

using namespace detail;

namespace {

NodeId symbols = 0;

constexpr uint8_t fold(uint8_t c) { return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c + 32) : c; }

bool same_ignoring_ascii_case(const uint8_t* a, const uint8_t* b, size_t n) {
    for (size_t i = 0; i < n; i++) {
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

// Appends a cell at the block's tail, growing the block when full, and
// answers its position.
int32_t append_cell(NodeId block, const Cell& cell) {
    series::Buffer* b = series::buffer(block);
    if (b->capacity - b->tail < sizeof(Cell)) b = series::expand_copy(block, uint64_t{b->capacity} * 2 + sizeof(Cell));
    int32_t position = static_cast<int32_t>(b->length());
    std::memcpy(b->tail_ptr(), &cell, sizeof cell);
    b->tail += sizeof(Cell);
    return position;
}

// Makes a bucket live with a position.
void occupy(NodeId table, uint32_t bucket, int32_t position) {
    Record& r = record(table);
    set_state(flag_words(r), bucket, State::live);
    slot_words(r)[bucket] = position;
    r.size++;
    r.occupied++;
}

void grow_sixteen_fold(NodeId table) {
    Record& r = record(table);
    if (r.occupied >= r.limit) resize(table, 16 * growth_request(r));
}

}  // namespace

void set_symbol_table(NodeId table) {
    symbols = table;
    if (table == 0 || record(table).index != 0) return;  // none, or its hashes filed already
    // The spelling hash of every live bucket, filed beside its slot.
    const NodeId hashes = series::alloc_bytes(size_t(record(table).buckets) * 4);
    Record& r = record(table);
    r.index = static_cast<int32_t>(hashes);
    if (r.size == 0) return;  // the boot's table starts empty
    const uint32_t* flags = flag_words(r);
    const int32_t* slots = slot_words(r);
    const Cell* cells = block_cells(r);
    auto* out = reinterpret_cast<uint32_t*>(series::buffer(hashes)->data());
    for (uint32_t b = 0; b < static_cast<uint32_t>(r.buckets); b++) {
        if (state(flags, b) != State::live) continue;
        const series::Buffer* spelling = series::buffer(cells[slots[b]].w3);
        out[b] = hash_spelling(spelling->head_ptr(), spelling->length());
    }
}
NodeId symbol_table() { return symbols; }

namespace {

// The symbol entries, read once for many look-ups that allocate nothing.
class Aliases {
public:
    Aliases() {
        if (symbols == 0) return;
        series::Buffer* b = series::buffer(static_cast<NodeId>(record(symbols).block));
        entries_ = b->cells();
        count_ = b->length();
    }
    [[nodiscard]] int32_t resolve(int32_t symbol) const {
        if (symbol <= 0 || static_cast<uint32_t>(symbol) > count_) return symbol;
        const auto alias = static_cast<int32_t>(entries_[symbol - 1].w1);
        return alias > 0 ? alias : symbol;
    }

private:
    const Cell* entries_ = nullptr;
    uint32_t count_ = 0;
};

}  // namespace

int32_t resolve_alias(int32_t symbol) { return Aliases().resolve(symbol); }

uint32_t hash_spelling(const uint8_t* spelling, size_t length) {
    // Nearly every spelling is short: it is folded on the native stack,
    // a long one in a buffer of its own.
    uint8_t scratch[64];
    std::string long_one;
    uint8_t* folded = scratch;
    if (length > sizeof scratch) {
        long_one.resize(length);
        folded = reinterpret_cast<uint8_t*>(long_one.data());
    }
    for (size_t i = 0; i < length; i++) folded[i] = fold(spelling[i]);
    return hash::murmur3(folded, length);
}

namespace {

// intern_symbol with the spelling's hash given. A spelling inside a series
// is copied before the new entry's bytes are allocated, which may move it;
// one outside the heap (`fixed`) is read where it lies.
int32_t intern_with_hash(NodeId table, const uint8_t* spelling, size_t length, bool any_case, uint32_t hash,
                         bool fixed) {
    Record* grown = &record(table);
    if (grown->occupied >= grown->limit) {
        resize(table, 16 * growth_request(*grown));
        grown = &record(table);
    }
    Record& r = *grown;
    // One walk of the probe sequence: the exact spelling (any case with the
    // flag) answers at once; a spelling that differs only in case, the first
    // met, makes a new one its alias. Spellings that fold alike hash alike,
    // so every such entry lies on this sequence before its first empty bucket.
    // The walk allocates nothing, so the arrays are read once, the slots,
    // hashes and entries only when a bucket is taken.
    Probe probe(hash, static_cast<uint32_t>(r.buckets));
    const bool keeps_hashes = keeps_spelling_hashes(r);
    const uint32_t* const flags = flag_words(r);
    const int32_t* slots = nullptr;
    const uint32_t* hashes = nullptr;
    const Cell* cells = nullptr;
    int32_t alias = -1;
    while (state(flags, probe.bucket) != State::empty) {
        if (slots == nullptr) {
            slots = slot_words(r);
            hashes = keeps_hashes ? spelling_hashes(r) : nullptr;
            cells = block_cells(r);
        }
        // A spelling of another hash is passed by without reading its entry.
        if (hashes && hashes[probe.bucket] != hash) {
            probe.next();
            continue;
        }
        int32_t position = slots[probe.bucket];
        series::Buffer* b = series::buffer(cells[position].w3);
        if (b->length() == length) {
            const uint8_t* stored = b->head_ptr();
            if (any_case ? same_ignoring_ascii_case(stored, spelling, length)
                         : std::memcmp(stored, spelling, length) == 0)
                return position + 1;
            if (alias < 0 && !any_case && same_ignoring_ascii_case(stored, spelling, length)) {
                // Always a canonical symbol, whatever order a resize left
                // the case variants in.
                int32_t own = static_cast<int32_t>(cells[position].w1);
                alias = own > 0 ? own : position + 1;
            }
        }
        probe.next();
    }
    uint32_t free_bucket = probe.bucket;
    std::string moved;
    if (!fixed) {
        moved.assign(reinterpret_cast<const char*>(spelling), length);
        spelling = reinterpret_cast<const uint8_t*>(moved.data());
    }
    NodeId node = series::alloc_bytes(length + 1);
    collector::NodeGuard keep_node(node);  // appending the entry may collect
    series::Buffer* b = series::buffer(node);
    std::memcpy(b->data(), spelling, length);
    b->data()[length] = 0;
    b->tail = static_cast<uint32_t>(length);
    Cell entry{to_int(TypeId::symbol), static_cast<uint32_t>(alias), 0, node};
    int32_t position = append_cell(static_cast<NodeId>(record(table).block), entry);
    occupy(table, free_bucket, position);
    if (keeps_hashes) spelling_hashes(record(table))[free_bucket] = hash;
    return position + 1;
}

}  // namespace

int32_t intern_symbol(NodeId table, const uint8_t* spelling, size_t length, bool any_case) {
    return intern_with_hash(table, spelling, length, any_case, hash_spelling(spelling, length), false);
}

int32_t intern_fixed_symbol(NodeId table, const uint8_t* spelling, size_t length, uint32_t hash) {
    return intern_with_hash(table, spelling, length, false, hash, true);
}

int32_t find_or_add_word(NodeId table, int32_t symbol, bool any_case, NodeId context, int32_t* position) {
    if (context != 0) grow_sixteen_fold(table);
    const Aliases aliases;
    const int32_t canonical = aliases.resolve(symbol);
    Record& r = record(table);
    const Cell* cells = block_cells(r);
    const uint32_t* flags = flag_words(r);  // the probe allocates nothing: read once
    const int32_t* slots = slot_words(r);
    Probe probe(hash::mix32(static_cast<uint32_t>(canonical)), static_cast<uint32_t>(r.buckets));
    while (state(flags, probe.bucket) != State::empty) {
        if (state(flags, probe.bucket) == State::live) {
            int32_t at = slots[probe.bucket];
            int32_t stored = static_cast<int32_t>(cells[at].w2);
            // The exact symbol first: most words are spelled as first given.
            if (stored == symbol || (any_case && aliases.resolve(stored) == canonical)) {
                if (position) *position = at;
                return at;
            }
        }
        if (!probe.next()) return -1;
    }
    if (context == 0) return -1;
    uint32_t free_bucket = probe.bucket;
    NodeId block = static_cast<NodeId>(r.block);
    int32_t at = static_cast<int32_t>(series::buffer(block)->length());
    Cell word{to_int(TypeId::word), context, static_cast<uint32_t>(symbol), static_cast<uint32_t>(at)};
    append_cell(block, word);
    occupy(table, free_bucket, at);
    if (position) *position = at;
    return -1;
}

void add_words(NodeId table, const uint32_t* symbols_in, uint32_t count, NodeId context) {
    const Aliases aliases;
    Record& r = record(table);
    series::Buffer* list = series::buffer(static_cast<NodeId>(r.block));
    Cell* cells = list->cells();
    uint32_t* flags = flag_words(r);
    int32_t* slots = slot_words(r);
    const auto buckets = static_cast<uint32_t>(r.buckets);
    auto at = static_cast<int32_t>(list->length());
    for (uint32_t k = 0; k < count; k++) {
        const auto symbol = static_cast<int32_t>(symbols_in[k]);
        const int32_t canonical = aliases.resolve(symbol);
        Probe probe(hash::mix32(static_cast<uint32_t>(canonical)), buckets);
        bool held = false;
        while (state(flags, probe.bucket) != State::empty) {
            if (state(flags, probe.bucket) == State::live) {
                const int32_t stored = static_cast<int32_t>(cells[slots[probe.bucket]].w2);
                if (stored == symbol || aliases.resolve(stored) == canonical) {
                    held = true;
                    break;
                }
            }
            probe.next();  // the table has room: an empty bucket ends the walk
        }
        if (held) continue;
        cells[at] = Cell{to_int(TypeId::word), context, static_cast<uint32_t>(symbol), static_cast<uint32_t>(at)};
        set_state(flags, probe.bucket, State::live);
        slots[probe.bucket] = at;
        at++;
        r.size++;
        r.occupied++;
    }
    list->tail = list->head + static_cast<uint32_t>(at) * sizeof(Cell);
}

}  // namespace qor::hashtable
