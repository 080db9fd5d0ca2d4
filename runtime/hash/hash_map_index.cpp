// The key index of a map (kind 1): one array of eight-byte entries, each a
// key's hash beside the position of its key cell in the map's block.
//
// A probe reads one entry and goes to the block only when the hashes agree,
// so a lookup touches the entry's cache line and then the key and value
// cells, which lie side by side in the block. The index never needs the
// keys again to grow: every entry carries its hash. Integer keys hash to
// their own value, so keys that are near each other (counters, ids) land
// in nearby entries; the probe sequence folds the hash's high bits in step
// by step (bucket * 5 + 1 + perturbation), so keys that share their low
// bits still spread over the table.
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

// The probe sequence of a hash: its low bits first, then five times the
// bucket plus one plus what is left of the hash shifted five bits further.
// Once the hash is used up the steps visit every bucket, and a table never
// fills (occupied stays below the limit), so every walk meets an empty entry.
struct MapProbe {
    uint32_t mask;
    uint32_t bucket;
    uint32_t perturb;
    MapProbe(uint32_t hash, uint32_t buckets) : mask(buckets - 1), bucket(hash & (buckets - 1)), perturb(hash) {}
    void next() {
        perturb >>= 5;
        bucket = (bucket * 5 + 1 + perturb) & mask;
    }
};

bool is_word_type(uint8_t t) { return t >= to_int(TypeId::word) && t <= to_int(TypeId::get_word); }

// Whether a stored key answers the key searched for under `op`; the
// hashes already agree. Integer keys are equal exactly when their values
// are, under every test.
bool key_matches(const Cell& stored, const Cell& key, int op) {
    const uint8_t t = key.header & 0xFF;
    if (t == string_part_type) return holds_key(stored, key, op);
    if ((stored.header & 0xFF) != t) return false;
    if (t == to_int(TypeId::integer)) return stored.w2 == key.w2;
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

int32_t map_put(NodeId table, int32_t position) {
    Record& r = record(table);
    const Cell* cells = block_cells(r);
    const Cell& key = cells[position];
    const uint32_t hash = map_hash(key);
    Entry* entries = entries_of(r);
    MapProbe probe(hash, static_cast<uint32_t>(r.buckets));
    int64_t freed = -1;
    for (;; probe.next()) {
        Entry& e = entries[probe.bucket];
        if (e.position == empty_entry) break;
        if (e.position == freed_entry) {
            if (freed < 0) freed = probe.bucket;
            continue;
        }
        if (e.hash == hash && key_matches(cells[e.position], key, op_strict_equal)) return e.position;
    }
    const bool was_empty = freed < 0;
    Entry& target = entries[was_empty ? probe.bucket : static_cast<uint32_t>(freed)];
    target = Entry{hash, position};
    r.size++;
    if (was_empty) r.occupied++;
    return position;
}

int32_t map_find(NodeId table, const Cell& key_in, int op) {
    const Cell key = map_lookup_key(key_in);
    const Record& r = record(table);
    const uint32_t hash = map_hash(key);
    const Entry* entries = entries_of(r);
    const Cell* cells = block_cells(r);
    for (MapProbe probe(hash, static_cast<uint32_t>(r.buckets));; probe.next()) {
        const Entry& e = entries[probe.bucket];
        if (e.position == empty_entry) return -1;
        if (e.position >= 0 && e.hash == hash && key_matches(cells[e.position], key, op)) return e.position;
    }
}

int32_t map_find_next(NodeId table, const Cell& key_in, int32_t& bucket, int32_t& perturb) {
    const Cell key = map_lookup_key(key_in);
    const Record& r = record(table);
    const uint32_t hash = map_hash(key);
    MapProbe probe(hash, static_cast<uint32_t>(r.buckets));
    if (bucket >= 0) {  // resume after the entry answered last
        probe.bucket = static_cast<uint32_t>(bucket);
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
            perturb = static_cast<int32_t>(probe.perturb);
            return e.position;
        }
    }
}

void map_resize(NodeId table, int32_t request) {
    const uint32_t buckets = std::max(next_power_of_2(static_cast<uint32_t>(request)), 4u);
    const int32_t limit = static_cast<int32_t>(buckets * 0.77 + 0.5);
    if (record(table).size >= limit) return;
    const NodeId fresh = make_map_entries(buckets);
    Record& r = record(table);
    const Entry* old = entries_of(r);
    Entry* now = reinterpret_cast<Entry*>(series::buffer(fresh)->data());
    int32_t taken = 0;
    for (uint32_t b = 0; b < static_cast<uint32_t>(r.buckets); b++) {
        if (old[b].position < 0) continue;
        MapProbe probe(old[b].hash, buckets);
        while (now[probe.bucket].position != empty_entry) probe.next();
        now[probe.bucket] = old[b];
        taken++;
    }
    r.slots = static_cast<int32_t>(fresh);
    r.buckets = static_cast<int32_t>(buckets);
    r.limit = limit;
    r.occupied = taken;
}

void map_clear(const Record& r) {
    series::Buffer* b = series::buffer(static_cast<NodeId>(r.slots));
    std::memset(b->data(), 0xFF, b->capacity);
}

}  // namespace qor::hashtable::detail
