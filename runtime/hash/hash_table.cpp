// Hash tables: making them, indexing keys, finding them, growing.
#include "runtime/hash/hash_table.h"

#include <algorithm>
#include <cstring>

#include "runtime/hash/hash_table_internal.h"
#include "runtime/hash/murmur3.h"
#include "runtime/hash/record_array.h"
#include "runtime/memory/roots.h"
#include "runtime/unicode/case_map.h"

namespace qor::hashtable {

namespace detail {

// Both hooks start out null. holds, put_kind0 and put_keyed call key_compare without testing it,
// so it has to be installed before the first key that needs a comparison, while index_block tests
// map_key_check and works without one.
KeyCompare key_compare = nullptr;
MapKeyCheck map_key_check = nullptr;

// Allocates the flags and slots of an empty index. Neither array is guarded once this returns, so
// the caller must store both in a record or guard them before it allocates again.
void make_bucket_arrays(uint32_t buckets, NodeId& flags, NodeId& slots) {
    // The fill gives every two-bit state the binary value 10, which is the empty state; clear
    // writes the same pattern to empty a table in place.
    flags = series::alloc_filled(flag_bytes(buckets), 0xAA);
    collector::NodeGuard keep_flags(flags);  // only this local holds it meanwhile
    slots = series::alloc_bytes(size_t{buckets} * 4);
}

}  // namespace detail

using namespace detail;

namespace {

// Marks a position that no bucket holds. All its bits are set, so filling the position index with
// 0xFF bytes gives every position this value.
constexpr uint32_t no_bucket = 0xFFFFFFFF;

bool is_string_type(uint8_t t) { return is_any_string(static_cast<TypeId>(t)) || t == string_part_type; }

// The characters of a string key: from its index to the tail, or for a
// string part its count from the index.
struct Chars {
    const uint8_t* at;
    uint32_t count;
    uint32_t unit;
};

// With 10 characters and an index of 4, an ordinary string gives 6 characters, and a string part
// with word 3 equal to 3 gives 3. Word 3 can only shorten the run, so 9 still gives 6, and a
// negative value means up to the tail. An index past the tail is clamped and gives no characters.
// The result points into the series, so it must not be kept across an allocation.
Chars chars_of(const Cell& key) {
    series::Buffer* b = series::buffer(key.w2);
    uint32_t length = b->length();
    uint32_t index = std::min(key.w1, length);
    uint32_t count = length - index;
    if ((key.header & 0xFF) == string_part_type && static_cast<int32_t>(key.w3) >= 0) count = std::min(count, key.w3);
    return {b->at(index), count, b->unit()};
}

uint32_t char_at(const Chars& c, uint32_t i) {
    // Cleared first because a unit may be narrower than four bytes: the copy fills the low bytes
    // on a little-endian machine and the rest must be zero. Strings of different unit widths can
    // then be compared character by character.
    uint32_t v = 0;
    std::memcpy(&v, c.at + size_t{i} * c.unit, c.unit);
    return v;
}

// A string part key against a key of any string type: equal? ignores case,
// the other tests compare exactly.
bool string_part_matches(const Cell& key, const Cell& other, int op) {
    Chars a = chars_of(key), b = chars_of(other);
    // The counts are in characters, not bytes, so strings stored with different units can still
    // match.
    if (a.count != b.count) return false;
    for (uint32_t i = 0; i < a.count; i++) {
        uint32_t x = char_at(a, i), y = char_at(b, i);
        if (op != op_strict_equal) x = unicode::to_upper(x), y = unicode::to_upper(y);
        if (x != y) return false;
    }
    return true;
}

// Whether the test `op` holds between a stored key and the key searched.
bool holds(const Cell& stored, const Cell& key, int op) {
    // A string part is a search key that key_compare is not given: it is matched here, and only
    // against stored keys of a string type.
    if ((key.header & 0xFF) == string_part_type) return is_string_type(stored.header & 0xFF) && string_part_matches(key, stored, op);
    return same_string_units(stored, key, op) || key_compare(stored, key, op) == 0;
}

// Kind-2 keys: symbol entries compare by spelling, word cells by id.
bool same_kind2_key(const Cell& a, const Cell& b) {
    // Both spellings must agree byte for byte, so two symbols that differ only in case are
    // different keys even though hash_spelling gives them the same hash.
    if (type_of(a) == TypeId::symbol && type_of(b) == TypeId::symbol) {
        series::Buffer* x = series::buffer(a.w3);
        series::Buffer* y = series::buffer(b.w3);
        return x->length() == y->length() && std::memcmp(x->head_ptr(), y->head_ptr(), x->length()) == 0;
    }
    return a.w2 == b.w2;
}

// The hash is coarser than same_kind2_key on purpose of lookup: spellings that differ in ASCII
// case, or word ids with the same canonical id, start at the same bucket. A search ignoring case
// can therefore meet them on one probe path, while the comparison still tells them apart.
uint32_t kind2_hash(const Cell& key) {
    if (type_of(key) == TypeId::symbol) {
        series::Buffer* b = series::buffer(key.w3);
        return hash_spelling(b->head_ptr(), b->length());
    }
    return hash::mix32(static_cast<uint32_t>(resolve_alias(static_cast<int32_t>(key.w2))));
}

uint32_t key_hash(const Record& r, const Cell& key) {
    return r.kind == int32_t(Kind::words) ? kind2_hash(key) : hash_value(key);
}

// ---- Kind 0: position index and duplicate lists ----

uint32_t index_entries(const Record& r) { return series::buffer(static_cast<NodeId>(r.index))->capacity / 4; }

uint32_t* index_words(const Record& r) {
    return reinterpret_cast<uint32_t*>(series::buffer(static_cast<NodeId>(r.index))->data());
}

// Records the bucket of a position, growing the index (filled with "no
// bucket") when the position lies beyond it.
void set_position_bucket(NodeId table, int32_t position, uint32_t bucket) {
    Record& r = record(table);
    // The index is addressed by its capacity, not its tail. Position 20 beyond the end asks for 20
    // * 4 * 2 = 160 bytes, room for 40 entries; small positions get at least 64 bytes, or 16
    // entries.
    if (static_cast<uint32_t>(position) >= index_entries(r)) {
        uint64_t bytes = std::max<uint64_t>(uint64_t(position) * 4 * 2, 64);
        series::expand_filled(static_cast<NodeId>(r.index), bytes, 0xFF);
    }
    // The record is fetched again because growing the index may have moved it. Buckets are stored
    // one higher, so bucket 0 is written as 1; no_bucket is written unchanged, since adding one
    // would wrap it to 0.
    index_words(record(table))[position] = bucket == no_bucket ? no_bucket : bucket + 1;
}

uint32_t list_count(const Record& r) { return array::length(static_cast<NodeId>(r.lists)); }

// The sign of a kind-0 slot tells what it holds: zero or more is the position of a single key, a
// negative value is the negated 1-based number of a list. Slot -3 means the third list.
NodeId list_node(const Record& r, int32_t slot) { return array::pick_u32(static_cast<NodeId>(r.lists), static_cast<uint32_t>(-slot)); }

// The position of a group's first key.
int32_t group_first(const Record& r, int32_t slot) {
    return slot >= 0 ? slot : static_cast<int32_t>(array::pick_u32(list_node(r, slot), 1));
}

// Adds a position to the group in a bucket, turning a plain slot into a list.
void add_to_group(NodeId table, uint32_t bucket, int32_t position) {
    int32_t slot = slot_words(record(table))[bucket];
    if (slot < 0) {
        array::append_u32(list_node(record(table), slot), static_cast<uint32_t>(position));
        return;
    }
    NodeId list = array::make(2, 4);
    collector::NodeGuard keep_list(list);  // until the list array holds it
    array::append_u32(list, static_cast<uint32_t>(slot));
    array::append_u32(list, static_cast<uint32_t>(position));
    array::append_u32(static_cast<NodeId>(record(table).lists), list);
    Record& r = record(table);
    // The list was just appended, so its number is the new count: with two lists before, the
    // bucket now holds -3. The slot changes last, so until then it still names the group's first
    // key.
    slot_words(r)[bucket] = -static_cast<int32_t>(list_count(r));
}

void reset_kind0_extras(NodeId table) {
    Record& r = record(table);
    series::Buffer* index = series::buffer(static_cast<NodeId>(r.index));
    // Clears the whole capacity because set_position_bucket uses entries up to there. Every
    // position is left without a bucket, and the old lists are dropped along with the slots that
    // numbered them.
    std::memset(index->data(), 0xFF, index->capacity);
    array::clear(static_cast<NodeId>(r.lists));
}

// ---- Probing ----

// Takes a free bucket for a new key at `position`.
void occupy(Record& r, uint32_t bucket, int32_t position) {
    uint32_t* words = flag_words(r);
    // Read before the state is overwritten. A reused deleted bucket is already counted in
    // occupied, so only an empty one raises it; size grows in both cases.
    bool was_empty = state(words, bucket) == State::empty;
    set_state(words, bucket, State::live);
    slot_words(r)[bucket] = position;
    r.size++;
    if (was_empty) r.occupied++;
}

// Answers `position` in both outcomes, as duplicates are kept. Joining a group takes no new
// bucket, so size and occupied count groups here rather than positions.
int32_t put_kind0(NodeId table, int32_t position, const Cell& key, uint32_t hash) {
    Record& r = record(table);
    Cell* cells = block_cells(r);
    const int32_t* slots = slot_words(r);
    uint32_t target = 0;
    int64_t found = probe_for_key(flag_words(r), Probe(hash, static_cast<uint32_t>(r.buckets)), target,
                                  [&](uint32_t bucket) {
        // The first key speaks for its whole group, as every member was added for being equal to
        // it. The datatype must match too, so keys of different types get separate buckets even
        // where the comparison calls them equal.
        const Cell& first = cells[group_first(r, slots[bucket])];
        return type_of(first) == type_of(key) && key_compare(first, key, op_equal) == 0;
    });
    if (found >= 0) {
        // An equal key is there: the position joins its group.
        add_to_group(table, static_cast<uint32_t>(found), position);
        set_position_bucket(table, position, static_cast<uint32_t>(found));
        return position;
    }
    // Must come before set_position_bucket, which may grow the index and so invalidate `r`.
    occupy(r, target, position);
    set_position_bucket(table, position, target);
    return position;
}

int32_t put_keyed(NodeId table, int32_t position, const Cell& key, uint32_t hash) {
    Record& r = record(table);
    Cell* cells = block_cells(r);
    const int32_t* slots = slot_words(r);
    bool words_kind = r.kind == int32_t(Kind::words);
    uint32_t target = 0;
    int64_t found = probe_for_key(flag_words(r), Probe(hash, static_cast<uint32_t>(r.buckets)), target,
                                  [&](uint32_t bucket) {
        const Cell& stored = cells[slots[bucket]];
        return words_kind ? same_kind2_key(stored, key)
                          : type_of(stored) == type_of(key) && key_compare(stored, key, op_strict_equal) == 0;
    });
    // The stored key keeps its bucket and the cell at `position` is not indexed. A caller sees
    // this from an answer that differs from the position it passed.
    if (found >= 0) return slots[found];
    occupy(r, target, position);
    return position;
}

// Kind 0: the answer among a group's positions.
int32_t pick_in_group(const Record& r, int32_t slot, const Cell& key, int32_t head, int32_t skip, int op, bool last,
                      bool reverse) {
    Cell* cells = block_cells(r);
    // A plain slot is treated as a group of one, so the loop below serves both forms. List entries
    // are picked from 1, hence i + 1.
    uint32_t count = slot >= 0 ? 1 : array::length(list_node(r, slot));
    int32_t best = -1;
    for (uint32_t i = 0; i < count; i++) {
        int32_t p = slot >= 0 ? slot : static_cast<int32_t>(array::pick_u32(list_node(r, slot), i + 1));
        if (skip > 1) {
            // Forward steps count from head, backward steps from the cell before it. With skip 2
            // and head 5, a forward search accepts 5, 7 and 9, and a reverse one 4, 2 and 0.
            int64_t distance = last ? int64_t(head) - 1 - p : int64_t(p) - head;
            // C++ remainders take the sign of the dividend, so the result is brought into 0 to
            // skip - 1. With `last`, head 0 and skip 2, position 3 has distance -4 and passes,
            // while position 2 has -3, which becomes 1 and is passed over.
            if (((distance % skip) + skip) % skip != 0) continue;
        }
        bool wanted = reverse ? p < head : p >= head;
        if (!wanted) continue;
        // Every member is looked at, so the answer does not depend on the order of the list. This
        // cheap test comes before holds, which then compares keys only for positions that would
        // improve the answer.
        bool better = best < 0 || (last || reverse ? p > best : p < best);
        if (!better) continue;
        if (holds(cells[p], key, op)) best = p;
    }
    return best;
}

// Works in two stages: the probe finds a group whose first key is equal to the key, then
// pick_in_group applies `op` and the position rules to its members. If no member qualifies the
// probe goes on, because another bucket may hold an equal key of a different type.
int32_t find_kind0(NodeId table, const Cell& key, int32_t head, int32_t skip, int op, bool last, bool reverse) {
    Record& r = record(table);
    if (skip < 1) skip = 1;
    const uint32_t* words = flag_words(r);
    const int32_t* slots = slot_words(r);
    const Cell* cells = block_cells(r);
    Probe probe(hash_value(key), static_cast<uint32_t>(r.buckets));
    do {
        State s = state(words, probe.bucket);
        if (s == State::empty) return -1;
        // In a do-while loop, continue jumps to the condition, so probe.next() still runs. A
        // deleted bucket must not end the search, since keys placed while it was taken lie further
        // along the path; an empty one does end it.
        if (s == State::deleted) continue;
        int32_t slot = slots[probe.bucket];
        if (!holds(cells[group_first(r, slot)], key, op_equal)) continue;
        int32_t found = pick_in_group(r, slot, key, head, skip, op, last || reverse, reverse);
        if (found >= 0) return found;
    } while (probe.next());
    return -1;
}

int32_t find_keyed(NodeId table, const Cell& key, int op) {
    Record& r = record(table);
    bool any_string = (key.header & 0xFF) == string_part_type;
    bool words_kind = r.kind == int32_t(Kind::words);
    const uint32_t* words = flag_words(r);
    const int32_t* slots = slot_words(r);
    const Cell* cells = block_cells(r);
    Probe probe(key_hash(r, key), static_cast<uint32_t>(r.buckets));
    do {
        State s = state(words, probe.bucket);
        if (s == State::empty) return -1;
        if (s == State::deleted) continue;
        int32_t position = slots[probe.bucket];
        const Cell& stored = cells[position];
        // A string part has a type of its own that no string shares, so the type test is waived
        // for it and holds checks for a string type instead.
        if (!any_string && type_of(stored) != type_of(key)) continue;
        if (words_kind ? same_kind2_key(stored, key) : holds(stored, key, op)) return position;
    } while (probe.next());
    return -1;
}

// Removes the pair at `position` from a map's block: the cells behind it
// move down by two.
void drop_pair(NodeId block, int32_t position) {
    series::Buffer* b = series::buffer(block);
    Cell* cells = b->cells();
    uint32_t length = b->length();
    std::memmove(cells + position, cells + position + 2, (length - position - 2) * sizeof(Cell));
    b->tail -= 2 * sizeof(Cell);
}

Record make_record(Kind kind, uint32_t buckets, int32_t limit) {
    Record r{};
    r.buckets = static_cast<int32_t>(buckets);
    r.limit = limit;
    r.kind = static_cast<int32_t>(kind);
    return r;
}

}  // namespace

bool detail::holds_key(const Cell& stored, const Cell& key, int op) { return holds(stored, key, op); }

void set_key_compare(KeyCompare compare) { key_compare = compare; }
void set_map_key_check(MapKeyCheck check) { map_key_check = check; }

// The record is stored before its arrays exist, with zero in the node fields, so the collector can
// walk the unfinished table: for_each_node skips flags, slots, index and lists that are 0.
NodeId init(int32_t size, const Cell* block, Kind kind, int32_t extra) {
    if (kind == Kind::words && size >= 4000) size *= 2;
    // Sized so that `size` keys fit under the 0.77 load limit. For 100 keys, 129 is rounded up to
    // 256 buckets with a limit of 197; for 4 or fewer, 5 becomes 8 buckets with a limit of 6.
    uint32_t buckets = next_power_of_2(static_cast<uint32_t>(std::max(size, 4) / 0.77));
    Record fields = make_record(kind, buckets, static_cast<int32_t>(buckets * 0.77));
    bool records = kind == Kind::records || kind == Kind::ownership;
    // For record tables this field is a size in bytes, not a node, and for_each_node depends on
    // the kind to tell the two apart. An `extra` of 3 gives records of four cells.
    if (records) fields.index = (extra + 1) * static_cast<int32_t>(sizeof(Cell));

    NodeId table = series::alloc_filled(sizeof(Record), 0);
    collector::TableGuard keep_table(table);  // nothing else reaches it until it is answered
    series::buffer(table)->tail = sizeof(Record);
    record(table) = fields;
    if (kind == Kind::map) {
        record(table).slots = static_cast<int32_t>(make_map_entries(buckets));
    } else {
        NodeId flags, slots;
        make_bucket_arrays(buckets, flags, slots);
        // Both nodes go into the guarded table before anything else allocates, which is what keeps
        // them alive from here on.
        record(table).flags = static_cast<int32_t>(flags);
        record(table).slots = static_cast<int32_t>(slots);
    }
    if (kind == Kind::hash) {
        NodeId index = series::alloc_filled(size_t(std::max(size, 4)) * 4, 0xFF);
        record(table).index = static_cast<int32_t>(index);
        NodeId lists = array::make(4, 4);
        record(table).lists = static_cast<int32_t>(lists);
    }
    if (block && !records) {
        record(table).block = static_cast<int32_t>(block->w2);
        // Starts at the block value's own index, so cells before it are not indexed. Position
        // index and lists have to exist by now, as put writes to them for kind 0.
        index_block(table, static_cast<int32_t>(block->w1), kind == Kind::map ? 2 : 1);
    } else {
        NodeId cells = series::alloc_cells(static_cast<size_t>(std::max(size, 1)) * (records ? extra + 1 : 1));
        record(table).block = static_cast<int32_t>(cells);
    }
    return table;
}

int32_t put(NodeId table, int32_t position, int* status) {
    if (status) *status = 0;
    Record& r = record(table);
    // Checked against occupied rather than size because deleted buckets lengthen probes as well.
    // This runs before probing, so the table may grow even when the key turns out to be there
    // already.
    if (r.occupied >= r.limit) {
        int32_t request = r.kind == int32_t(Kind::map) ? r.buckets + 1 : growth_request(r);
        if (r.kind == int32_t(Kind::hash)) {
            // The rebuild indexes the whole block, including the cell at `position`. Indexing it
            // again here would enter it twice in its group.
            rebuild(table, request);
            if (status) *status = 2;
            return position;
        }
        resize(table, request);
    }
    if (record(table).kind == int32_t(Kind::map)) return map_put(table, position);
    Cell key = block_cells(record(table))[position];  // a copy: indexing may allocate
    uint32_t hash = key_hash(record(table), key);
    if (record(table).kind == int32_t(Kind::hash)) return put_kind0(table, position, key, hash);
    return put_keyed(table, position, key, hash);
}

// Only kind 0 uses head, skip, last and reverse; the other kinds ignore them and answer by key and
// operator alone.
int32_t find(NodeId table, const Cell& key, int32_t head, int32_t skip, int op, bool last, bool reverse) {
    Record& r = record(table);
    if (r.kind == int32_t(Kind::hash)) return find_kind0(table, key, head, skip, op, last, reverse);
    if (r.kind == int32_t(Kind::map)) return map_find(table, key, op);
    return find_keyed(table, key, op);
}

int32_t find_next(NodeId table, const Cell& key, int32_t& bucket, int32_t& start, int32_t& step) {
    return map_find_next(table, key, bucket, start, step);
}

void index_block(NodeId table, int32_t start, int32_t step) {
    bool map = record(table).kind == int32_t(Kind::map);
    int32_t position = start;
    // The length is read on every pass because dropping a duplicate pair shortens the block.
    while (position < block_length(record(table))) {
        if (map) {
            if (position + 1 >= block_length(record(table))) break;  // a key without a value
            Cell key = block_cells(record(table))[position];
            int32_t existing = map_find(table, key, op_strict_equal);
            if (existing >= 0) {
                Cell* cells = block_cells(record(table));
                // The earlier pair keeps its place and key cell and takes the later value: a 1 b 2
                // a 3 becomes a 3 b 2.
                cells[existing + 1] = cells[position + 1];
                // No index entry needs adjusting, since the pairs that move down have not been
                // indexed yet. The position stays as it is because the next pair now stands there.
                drop_pair(static_cast<NodeId>(record(table).block), position);
                continue;
            }
            put(table, position);
            if (map_key_check) map_key_check(table, block_cells(record(table))[position]);
        } else {
            int status;
            put(table, position, &status);
            // A rebuild has run its own index_block from position 0, so going on would add the
            // remaining positions to their groups a second time.
            if (status == 2) return;
        }
        position += step;
    }
}

void resize(NodeId table, int32_t request) {
    if (record(table).kind == int32_t(Kind::map)) return map_resize(table, request);
    uint32_t buckets = std::max(next_power_of_2(static_cast<uint32_t>(request)), 4u);
    int32_t limit = static_cast<int32_t>(buckets * 0.77 + 0.5);
    // A request too small for the keys already held leaves the table as it was. A request of 9
    // gives 16 buckets and a limit of 12, so it is refused with 12 or more keys.
    if (record(table).size >= limit) return;
    NodeId flags, slots;
    make_bucket_arrays(buckets, flags, slots);
    // The symbol table's spelling hashes move with their buckets: each
    // key's hash is read there rather than made again from its spelling.
    NodeId hashes = 0;
    if (keeps_spelling_hashes(record(table))) {
        collector::NodeGuard keep_flags(flags), keep_slots(slots);  // only these locals hold them meanwhile
        hashes = series::alloc_bytes(size_t{buckets} * 4);
    }
    // The record and all raw pointers are taken only after the last allocation, as any of them
    // could go stale in a collection. The loop below allocates no series itself.
    Record& r = record(table);
    const uint32_t* old_words = flag_words(r);
    const int32_t* old_slots = slot_words(r);
    const uint32_t* old_hashes = hashes ? spelling_hashes(r) : nullptr;
    uint32_t* new_words = reinterpret_cast<uint32_t*>(series::buffer(flags)->data());
    int32_t* new_slots = reinterpret_cast<int32_t*>(series::buffer(slots)->data());
    uint32_t* new_hashes = hashes ? reinterpret_cast<uint32_t*>(series::buffer(hashes)->data()) : nullptr;
    Cell* cells = block_cells(r);
    int32_t live = 0;
    for (uint32_t b = 0; b < static_cast<uint32_t>(r.buckets); b++) {
        if (state(old_words, b) != State::live) continue;
        int32_t position = old_slots[b];
        const uint32_t hash = old_hashes ? old_hashes[b] : key_hash(r, cells[position]);
        // The keys are known to be distinct, so no comparison is needed and the first empty bucket
        // will do. One always exists, because size is below the limit and the limit below the
        // bucket count.
        Probe probe(hash, buckets);
        while (state(new_words, probe.bucket) != State::empty) probe.next();
        set_state(new_words, probe.bucket, State::live);
        new_slots[probe.bucket] = position;
        if (new_hashes) new_hashes[probe.bucket] = hash;
        live++;
    }
    if (hashes) r.index = static_cast<int32_t>(hashes);
    r.flags = static_cast<int32_t>(flags);
    r.slots = static_cast<int32_t>(slots);
    r.buckets = static_cast<int32_t>(buckets);
    r.limit = limit;
    // Deleted buckets were not carried over, so only live ones are occupied now.
    if (r.kind != int32_t(Kind::map)) r.occupied = r.size;
    else r.occupied = std::max(r.occupied, live);
}

// Indexes the block from scratch, reading nothing from the old buckets. A hint of 100 asks for 150
// and gets 256 buckets with a limit of 197. If that limit is reached on the way, put rebuilds
// again from within index_block, and the outer pass stops.
void rebuild(NodeId table, int32_t hint) {
    uint32_t p = next_power_of_2(static_cast<uint32_t>(std::max(hint, 0) * 1.5));
    uint32_t buckets = std::max(p, 4u);
    NodeId flags, slots;
    make_bucket_arrays(buckets, flags, slots);
    Record& r = record(table);
    r.flags = static_cast<int32_t>(flags);
    r.slots = static_cast<int32_t>(slots);
    r.buckets = static_cast<int32_t>(buckets);
    r.limit = static_cast<int32_t>(p * 0.77);
    r.size = 0;
    r.occupied = 0;
    // Old position entries and list numbers refer to the replaced buckets, so they must go before
    // indexing starts.
    reset_kind0_extras(table);
    index_block(table, 0, 1);
}

// Positions are carried over unchanged, which is why `new_block` must match the old block cell for
// cell. The caller has to keep it reachable, as it is stored in the guarded copy only after the
// first allocations.
NodeId copy(NodeId table, NodeId new_block) {
    NodeId fresh = series::copy(table);
    collector::TableGuard keep_fresh(fresh);
    record(fresh).shared = 0;
    // The copy's record still names the original's series, which stay
    // reachable from it while each is replaced by its own copy.
    if (record(table).flags != 0) {  // a map has entries only
        NodeId flags = series::copy(static_cast<NodeId>(record(table).flags));
        record(fresh).flags = static_cast<int32_t>(flags);
    }
    NodeId slots = series::copy(static_cast<NodeId>(record(table).slots));
    record(fresh).slots = static_cast<int32_t>(slots);
    record(fresh).block = static_cast<int32_t>(new_block);
    if (record(table).kind == int32_t(Kind::hash)) {
        NodeId index = series::copy(static_cast<NodeId>(record(table).index));
        record(fresh).index = static_cast<int32_t>(index);
        NodeId lists = series::copy(static_cast<NodeId>(record(table).lists));
        record(fresh).lists = static_cast<int32_t>(lists);
        uint32_t n = array::length(lists);
        for (uint32_t i = 1; i <= n; i++) {
            NodeId list = array::pick_u32(lists, i);
            if (list != 0) {
                NodeId copied = series::copy(list);
                // The copied array starts out naming the original's lists. Each must be replaced,
                // or adding a duplicate key to one table would change the other's groups.
                array::poke_u32(lists, i, copied);
            }
        }
    }
    return fresh;
}

// Buckets and limit keep their size, so the table can be filled again without growing. Slots are
// left as they are, since a slot means nothing once its bucket is empty.
void clear(NodeId table) {
    Record& r = record(table);
    r.size = 0;
    r.occupied = 0;
    series::Buffer* block = series::buffer(static_cast<NodeId>(r.block));
    block->tail = block->head;
    if (r.kind == int32_t(Kind::map)) {
        map_clear(r);
        return;
    }
    series::Buffer* flags = series::buffer(static_cast<NodeId>(r.flags));
    std::memset(flags->data(), 0xAA, flags->capacity);
}

void for_each_node(NodeId table, void (*visit)(NodeId node, void* context), void* context) {
    visit(table, context);
    Record& r = record(table);
    // The index field holds a node only in these two cases; for record tables it is a byte count
    // and must not be visited.
    if ((r.kind == int32_t(Kind::hash) || keeps_spelling_hashes(r)) && r.index != 0)
        visit(static_cast<NodeId>(r.index), context);
    if (r.kind == int32_t(Kind::hash) && r.lists != 0) {  // 0 while the table is being made
        visit(static_cast<NodeId>(r.lists), context);
        uint32_t n = list_count(r);
        for (uint32_t i = 1; i <= n; i++) {
            // Lists are stored as plain numbers inside the array, so each one has to be reported
            // separately from the array itself.
            NodeId list = array::pick_u32(static_cast<NodeId>(r.lists), i);
            if (list != 0) visit(list, context);
        }
    }
    if (r.flags != 0) visit(static_cast<NodeId>(r.flags), context);
    if (r.slots != 0) visit(static_cast<NodeId>(r.slots), context);
    visit(static_cast<NodeId>(r.block), context);
    if ((r.kind == int32_t(Kind::records) || r.kind == int32_t(Kind::ownership)) && r.block != 0) {
        series::Buffer* block = series::buffer(static_cast<NodeId>(r.block));
        uint32_t cells_per_record = static_cast<uint32_t>(r.index) / sizeof(Cell);
        // Steps one whole record at a time and stops before an incomplete one. Only the first cell
        // of a record is examined, and its key is visited when the header is 2 and the key is not
        // 0.
        for (uint32_t i = 0; i + cells_per_record <= block->length(); i += cells_per_record) {
            const Cell& header = block->cells()[i];
            if (header.header == 2 && header.w1 != 0) visit(header.w1, context);
        }
    }
}

}  // namespace qor::hashtable
