// The key index of a map (kind 1): one array of eight-byte entries, each a
// key's hash beside the position of its key cell in the map's block.
//
// A probe reads entries and goes to the block only when the hashes agree,
// so a lookup touches the entries' cache line and then the key and value
// cells, which lie side by side in the block. The index never needs the
// keys again to grow: every entry carries its hash. Entries are walked a
// group of eight at a time: the eight share one 64-byte stretch of memory,
// so a lookup whose group has a free entry, nearly every one at the index's
// fill, reads one or two cache lines however large the map. Integer keys
// hash to their own value, so keys that are near each other (counters, ids)
// land in nearby entries; from group to group the walk folds the hash's
// high bits in step by step (group * 5 + 1 + perturbation), so keys that
// share their low bits still spread over the table.
#include <algorithm>
#include <cstring>

#include "runtime/hash/hash_table.h"
#include "runtime/hash/hash_table_internal.h"

namespace qor::hashtable::detail {

namespace {

// An entry's position when it holds no key. A map never frees a bucket (a
// removed pair keeps its key), but a freed bucket still reads as taken.
constexpr int32_t empty_entry = -1;
constexpr int32_t freed_entry = -2;

struct Entry {
    uint32_t hash;
    int32_t position;
};
static_assert(sizeof(Entry) == 8);

Entry* entries_of(const Record& r) {
    return reinterpret_cast<Entry*>(series::buffer(static_cast<NodeId>(r.slots))->data());
}

// Entries in a group; a map's index has at least this many.
constexpr uint32_t group_width = 8;

// The probe sequence of a hash: round its group from its own entry, then
// to the next group at five times the group plus one plus what is left of
// the hash shifted five bits further, entering it at the same place. Once
// the hash is used up the steps visit every group, and a table never fills
// (occupied stays below the limit), so every walk meets an empty entry.
// `taken` counts the entries of the current group already passed, so a
// walk can be resumed from its bucket, taken count and perturbation.
struct MapProbe {
    uint32_t mask;
    uint32_t bucket;
    uint32_t perturb;
    uint32_t taken = 0;
    MapProbe(uint32_t hash, uint32_t buckets) : mask(buckets - 1), bucket(hash & (buckets - 1)), perturb(hash) {}
    void next() {
        const uint32_t within = (bucket + 1) & (group_width - 1);
        if (++taken < group_width) {
            bucket = (bucket & ~(group_width - 1)) | within;
            return;
        }
        taken = 0;
        perturb >>= 5;
        const uint32_t group = ((bucket / group_width) * 5 + 1 + perturb) & (mask / group_width);
        bucket = group * group_width | within;
    }
};

bool is_word_type(uint8_t t) { return t >= to_int(TypeId::word) && t <= to_int(TypeId::get_word); }

// Whether a stored key answers the key searched for under `op`; the
// hashes already agree. Integer keys are equal exactly when their values
// are, under every test; word keys (both set-words here) of one symbol
// too, under every test but sameness, which also asks for one binding;
// strings of the same units too (same_string_units).
bool key_matches(const Cell& stored, const Cell& key, int op) {
    const uint8_t t = key.header & 0xFF;
    if (t == string_part_type) return holds_key(stored, key, op);
    if ((stored.header & 0xFF) != t) return false;
    if (t == to_int(TypeId::integer)) return stored.w2 == key.w2;
    if (t == to_int(TypeId::set_word) && stored.w2 == key.w2 && op != op_same) return true;
    if (same_string_units(stored, key, op)) return true;
    return key_compare(stored, key, op) == 0;
}

}  // namespace

uint32_t map_hash(const Cell& key) {
    if ((key.header & 0xFF) == to_int(TypeId::integer)) return key.w2;
    return hash_value(key);
}

Cell map_lookup_key(const Cell& key) {
    Cell k = key;
    if (is_word_type(key.header & 0xFF)) set_type_keep_flags(k, TypeId::set_word);
    return k;
}

NodeId make_map_entries(uint32_t buckets) { return series::alloc_filled(size_t{buckets} * sizeof(Entry), 0xFF); }

namespace {

// Walks the key's probe sequence to the entry of a key for which `op`
// holds, answering that key's position, or to an empty entry, answering
// -1; `free` is then the entry a new key takes: the first freed one
// passed, else the empty one.
int32_t walk(const Record& r, const Cell& key, uint32_t hash, int op, uint32_t& free) {
    const Entry* entries = entries_of(r);
    const Cell* cells = block_cells(r);
    int64_t freed = -1;
    MapProbe probe(hash, static_cast<uint32_t>(r.buckets));
    for (;; probe.next()) {
        const Entry& e = entries[probe.bucket];
        if (e.position == empty_entry) break;
        if (e.position == freed_entry) {
            if (freed < 0) freed = probe.bucket;
            continue;
        }
        if (e.hash == hash && key_matches(cells[e.position], key, op)) return e.position;
    }
    free = freed >= 0 ? static_cast<uint32_t>(freed) : probe.bucket;
    return -1;
}

// Files the key cell at `position` under `hash` in the free entry `bucket`.
void place(Record& r, uint32_t bucket, uint32_t hash, int32_t position) {
    Entry& target = entries_of(r)[bucket];
    if (target.position == empty_entry) r.occupied++;
    target = Entry{hash, position};
    r.size++;
}

}  // namespace

int32_t map_put(NodeId table, int32_t position) {
    Record& r = record(table);
    const Cell key = block_cells(r)[position];
    const uint32_t hash = map_hash(key);
    uint32_t free = 0;
    const int32_t existing = walk(r, key, hash, op_strict_equal, free);
    if (existing >= 0) return existing;
    place(r, free, hash, position);
    return position;
}

int32_t map_find(NodeId table, const Cell& key_in, int op) {
    const Cell key = map_lookup_key(key_in);
    uint32_t free = 0;
    return walk(record(table), key, map_hash(key), op, free);
}

int32_t map_find_next(NodeId table, const Cell& key_in, int32_t& bucket, int32_t& taken, int32_t& perturb) {
    const Cell key = map_lookup_key(key_in);
    const Record& r = record(table);
    const uint32_t hash = map_hash(key);
    MapProbe probe(hash, static_cast<uint32_t>(r.buckets));
    if (bucket >= 0) {  // resume after the entry answered last
        probe.bucket = static_cast<uint32_t>(bucket);
        probe.taken = static_cast<uint32_t>(taken);
        probe.perturb = static_cast<uint32_t>(perturb);
        probe.next();
    }
    const Entry* entries = entries_of(r);
    const Cell* cells = block_cells(r);
    for (;; probe.next()) {
        const Entry& e = entries[probe.bucket];
        if (e.position == empty_entry) return -1;
        if (e.position >= 0 && e.hash == hash && key_matches(cells[e.position], key, op_equal)) {
            bucket = static_cast<int32_t>(probe.bucket);
            taken = static_cast<int32_t>(probe.taken);
            perturb = static_cast<int32_t>(probe.perturb);
            return e.position;
        }
    }
}

}  // namespace qor::hashtable::detail

namespace qor::hashtable {

int32_t map_position(NodeId table, const Cell& key, int op) { return detail::map_find(table, key, op); }

MapSlot map_slot(NodeId table, const Cell& key_in, int op) {
    if (record(table).occupied >= record(table).limit) detail::map_resize(table, record(table).buckets + 1);
    const Cell key = detail::map_lookup_key(key_in);
    MapSlot slot{-1, 0, detail::map_hash(key)};
    slot.position = detail::walk(record(table), key, slot.hash, op, slot.bucket);
    return slot;
}

void map_place(NodeId table, const MapSlot& slot, int32_t position) {
    detail::place(record(table), slot.bucket, slot.hash, position);
}

}  // namespace qor::hashtable

namespace qor::hashtable::detail {

void map_resize(NodeId table, int32_t request) {
    const uint32_t buckets = std::max(next_power_of_2(static_cast<uint32_t>(request)), group_width);
    const int32_t limit = static_cast<int32_t>(buckets * 0.77 + 0.5);
    if (record(table).size >= limit) return;
    const NodeId fresh = make_map_entries(buckets);
    Record& r = record(table);
    const Entry* old = entries_of(r);
    Entry* now = reinterpret_cast<Entry*>(series::buffer(fresh)->data());
    int32_t live = 0;
    for (uint32_t b = 0; b < static_cast<uint32_t>(r.buckets); b++) {
        if (old[b].position < 0) continue;
        MapProbe probe(old[b].hash, buckets);
        while (now[probe.bucket].position != empty_entry) probe.next();
        now[probe.bucket] = old[b];
        live++;
    }
    r.slots = static_cast<int32_t>(fresh);
    r.buckets = static_cast<int32_t>(buckets);
    r.limit = limit;
    r.occupied = live;
}

void map_clear(const Record& r) {
    series::Buffer* b = series::buffer(static_cast<NodeId>(r.slots));
    std::memset(b->data(), 0xFF, b->capacity);
}

}  // namespace qor::hashtable::detail
