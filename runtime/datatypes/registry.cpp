// The datatype registry: type table, action table and registration.
#include "runtime/datatypes/registry.h"

#include <algorithm>

#include "runtime/output/output.h"
#include "runtime/core/runtime_process.h"

namespace qor::datatype {

namespace detail {
// Holds what the runtime knows about each datatype in static tables with a row for each value of a
// type byte. Registration fills a type's row, resolving inherited actions, marker and hasher by
// copying what the parent has at that moment, so later lookups are plain indexed reads that never
// climb to a parent. The boot clears the tables first and then registers parents before children.
// The evaluation and action tables sit apart from the type table so that inline readers elsewhere
// can reach them.
ActionTable action_table{};
std::array<Evaluation, 256> evaluation_table{};
}  // namespace detail

namespace {

std::array<TypeEntry, 256> type_table{};  // indexed by any type byte
// Bounds what a reset has to clear, so it must cover every row that registration has written.
int highest_id = 0;

// A registration with the wrong number of action entries is a build fault:
// it is reported and the process ends.
[[noreturn]] void report_bad_count(TypeId id, size_t found) {
    output::print({"*** Datatype Error: invalid actions count for type: ", int32_t(to_int(id)), "\n"});
    output::print({"*** Found: ", static_cast<int32_t>(found), "\n"});
    output::print({"*** Expected: ", int32_t(action_count), "\n"});
    rt::quit(0);
}

}  // namespace

// Fills only the name and the action row. The overload taking an ActionRow calls this first and
// then sets the remaining fields.
void register_type(TypeId id, TypeId parent, std::string_view name, std::span<const ActionEntry> entries) {
    const int t = to_int(id);
    if (t > highest_id) highest_id = t;
    type_table[static_cast<size_t>(t)].name = name;
    // Checked before the loop below, which indexes entries by action number without a test of its
    // own.
    if (entries.size() != static_cast<size_t>(action_count)) report_bad_count(id, entries.size());

    auto& row = detail::action_table[static_cast<size_t>(t)];
    const auto& parent_row = detail::action_table[to_int(parent)];
    for (size_t n = 0; n < row.size(); n++) {
        const ActionEntry& e = entries[n];
        switch (e.kind) {
            case ActionEntry::Kind::own: row[n] = e.routine; break;
            // With none_id as parent there is nothing to inherit, and the action stays
            // unsupported. A parent's own null entry is copied as it is, so the child lacks that
            // action too.
            case ActionEntry::Kind::inherit: row[n] = parent == TypeId::none_id ? nullptr : parent_row[n]; break;
            case ActionEntry::Kind::none: row[n] = nullptr; break;
        }
    }
}

void register_type(TypeId id, TypeId parent, const ActionRow& row) {
    register_type(id, parent, type_names[to_int(id)], row.entries());
    TypeEntry& e = type_table[to_int(id)];
    e.record = row.record_;
    e.set_routine = row.set_routine_;
    e.number_first = row.number_first_;
    e.order = row.order_;
    // The group default depends on the type id, which the row does not know, so it is chosen here
    // and not in ActionRow.
    e.identity = row.identity_given_ ? row.identity_ : identity::of_group(id);
    e.do_form = row.do_form_;
    e.evaluation = row.evaluation_;
    // Repeats the field set just above for the inline evaluation lookup; the two must change
    // together.
    detail::evaluation_table[to_int(id)] = row.evaluation_;
    e.sign = row.sign_;
    e.zero = row.zero_;
    e.max_min = row.max_min_;
    e.traits_given = row.traits_given_;
    // Flags from the row are added to the group bits and cannot take any away. The parent's flags
    // play no part.
    qor::detail::type_flag_table[to_int(id)] = type_groups[to_int(id)] | row.flags_;
    const auto t = static_cast<uint8_t>(to_int(id));
    const auto p = static_cast<uint8_t>(to_int(parent));
    const bool has_parent = parent != TypeId::none_id;
    // The test is on whether a marker was given, not on its being null: a type that gives nullptr
    // has nothing to mark, while one that gives none takes its parent's.
    collector::set_value_marker(t, row.marker_given() ? row.marker()
                                   : has_parent       ? collector::value_marker(p)
                                                      : nullptr);
    hashtable::set_value_hasher(t, row.hasher_given() ? row.hasher()
                                   : has_parent       ? hashtable::value_hasher(p)
                                                      : nullptr);
}

// Must run before registration, never after it, since it also drops the markers the collector
// uses.
void reset_tables() {
    for (int t = 0; t < 256; t++) {
        collector::set_value_marker(static_cast<uint8_t>(t), nullptr);
        hashtable::set_value_hasher(static_cast<uint8_t>(t), nullptr);
    }
    // Registration writes no row past the highest id it has met, and the
    // rows start empty: only those are emptied, so a first boot leaves the
    // pages of the action table's unused rows untouched.
    const auto used = static_cast<size_t>(highest_id) + 1;
    std::fill_n(type_table.begin(), used, TypeEntry{});
    std::fill_n(detail::action_table.begin(), used, detail::ActionTable::value_type{});
    std::fill_n(detail::evaluation_table.begin(), used, Evaluation::itself);
    // Back to the group bits alone, without the flags that registrations added.
    qor::detail::type_flag_table = type_groups;
    highest_id = 0;
}

int highest_type_id() { return highest_id; }

// The name doubles as the registered mark, so a type must not be registered under an empty name.
bool is_registered(TypeId id) { return !type_table[to_int(id)].name.empty(); }

// Refers to the live row, so a reset or a new registration shows through a reference kept by the
// caller.
const TypeEntry& entry(TypeId id) { return type_table[to_int(id)]; }

qorbin::Record record(TypeId id) { return type_table[to_int(id)].record; }

SetRoutine set_routine(TypeId id) { return type_table[to_int(id)].set_routine; }

NumberFirstMath number_first(TypeId id) { return type_table[to_int(id)].number_first; }

OrderRoutine order(TypeId id) { return type_table[to_int(id)].order; }

uint8_t identity_of(TypeId id) { return type_table[to_int(id)].identity; }

DoForm do_form(TypeId id) { return type_table[to_int(id)].do_form; }

SignRoutine sign(TypeId id) { return type_table[to_int(id)].sign; }

ZeroTest zero_test(TypeId id) { return type_table[to_int(id)].zero; }

MaxMinRoutine max_min(TypeId id) { return type_table[to_int(id)].max_min; }

std::string_view name(TypeId id) { return type_table[to_int(id)].name; }

// The result is a shorter view of the same characters, not a copy. The empty test is needed
// because back() may not be called on an empty view, which is what an unregistered id gives.
std::string_view name_without_bang(TypeId id) {
    std::string_view n = name(id);
    if (!n.empty() && n.back() == '!') n.remove_suffix(1);
    return n;
}

}  // namespace qor::datatype
