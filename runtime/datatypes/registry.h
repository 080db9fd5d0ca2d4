// The datatype registry: the type table (each datatype's name, flags, QORBIN
// record, set routine, identity words, do form, evaluation and number
// routines), the
// action table (each datatype's routine for each of the 62 actions), and
// each datatype's marker for the collector and hasher for hash tables.
//
// Every datatype file ends in a registration routine that builds an
// `ActionRow` (its own routines, the actions it inherits from its parent, the
// rest unsupported; its marker and hasher, inherited unless given; its
// flags and QORBIN record, always given; the rest where it has them) and
// calls `register_type`. Inherited entries are copied from the parent's row as it
// stands at that moment, so a parent registers before its children and a
// grandchild gets the grandparent's routine through its parent's copy.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "runtime/datatypes/action_routines.h"
#include "runtime/datatypes/math_ops.h"
#include "runtime/datatypes/qorbin_record.h"
#include "runtime/datatypes/set_op.h"
#include "runtime/core/type_ids.h"
#include "runtime/hash/hash_table.h"
#include "runtime/memory/collector.h"

namespace qor::datatype {

// The arithmetic of a number (integer!, float!, percent!, time!, in the
// first argument slot) with a value of the type as its second operand.
using NumberFirstMath = Cell* (*)(MathOp op);

// How two values of the type order for sorting and searching, whatever the
// comparison asked: -1, 0 or 1. For types that order by identity.
using OrderRoutine = int32_t (*)(const Cell& value1, const Cell& value2);

// Which words of a value's cell say which value it is: two values of the
// type are the same (same?) when these words agree.
namespace identity {
inline constexpr uint8_t w1 = 1, w2 = 2, w3 = 4;
inline constexpr uint8_t payload = w1 | w2 | w3;
// The same when strictly equal instead: the cell holds room two equal
// values need not share (tuple!, money!).
inline constexpr uint8_t by_value = 8;
// What a registration that names none gets: a series is the same by its
// buffer and position, any other value by its whole payload.
[[nodiscard]] constexpr uint8_t of_group(TypeId t) { return is_series(t) ? (w1 | w2) : payload; }
}  // namespace identity

// What `do` makes of a value of the type.
enum class DoForm : uint8_t {
    itself,      // the value as it is
    block,       // its cells evaluated as a block (do/next: one expression)
    path,        // the path evaluated as a call
    word,        // the word's value (an unset value is refused)
    source,      // the text loaded and evaluated
    raise,       // the error raised
    expression,  // evaluated as the one expression it is: lit-, get- and set- words and paths
};

// What the evaluator does with a value of the type met in code. Every
// engine of the evaluator dispatches on this, never on the type itself.
enum class Evaluation : uint8_t {
    itself,    // the value as it is, pushed
    paren,     // its cells evaluated as a block where it stands
    word,      // the word's value pushed, or the function it holds called
    set_word,  // the word set to the next expression's value
    get_word,  // the word's value pushed, calling nothing
    lit_word,  // the word pushed as a word!
    issue,     // the issue pushed; a script's system header is refused here
    path,      // selected along, calling a function it starts with
    set_path,  // its end set to the next expression's value
    get_path,  // selected along, calling nothing
    lit_path,  // the path pushed as a path!
    function,  // a function written into code as a value: called
    op,        // an operator with no value on its left: refused
};

// -1, 0 or 1: the sign of a value (a NaN has none: 0).
using SignRoutine = int32_t (*)(const Cell& value);

// Whether a value is zero (each of its components, for a composite).
using ZeroTest = bool (*)(const Cell& value);

// The larger (max) or smaller of a value and another, component by
// component, written over the value; false when the other is no value it
// combines with (the caller then compares the two whole).
using MaxMinRoutine = bool (*)(Cell& value, const Cell& other, bool max);

// One entry of a registration: the type's own routine, "inherit the
// parent's", or unsupported.
struct ActionEntry {
    enum class Kind : uint8_t { none, own, inherit } kind = Kind::none;
    actions::Routine routine = nullptr;
};

// The 62 action entries of one registration, all unsupported to begin with.
class ActionRow {
public:
    template <Action A>
    ActionRow& own(actions::routine_t<A> routine) {
        entries_[index(A)] = {ActionEntry::Kind::own, actions::erase<A>(routine)};
        return *this;
    }
    ActionRow& inherit(Action a) {
        entries_[index(a)] = {ActionEntry::Kind::inherit, nullptr};
        return *this;
    }
    // Marks every action not yet given as inherited.
    ActionRow& inherit_rest() {
        for (auto& e : entries_)
            if (e.kind == ActionEntry::Kind::none) e.kind = ActionEntry::Kind::inherit;
        return *this;
    }
    [[nodiscard]] std::span<const ActionEntry> entries() const { return entries_; }

    // How the collector marks the type's values (nullptr: nothing to mark).
    ActionRow& mark(collector::ValueMarker marker) {
        marker_ = marker;
        marker_given_ = true;
        return *this;
    }
    // How hash tables hash the type's keys (nullptr: every key hashes to 0).
    ActionRow& hash(hashtable::ValueHasher hasher) {
        hasher_ = hasher;
        hasher_given_ = true;
        return *this;
    }
    // The roles the type's values take (type_flag bits beyond the groups
    // of the type list; nothing inherited) and the record QORBIN writes
    // them in. Every registration gives them.
    ActionRow& traits(uint32_t flags, qorbin::Record record) {
        flags_ = flags;
        record_ = record;
        traits_given_ = true;
        return *this;
    }
    // The type's routine for the set natives (none unless given).
    ActionRow& set_routine(SetRoutine routine) {
        set_routine_ = routine;
        return *this;
    }
    // How the type takes part in arithmetic as the second operand of a
    // number (none unless given: such a pairing is an invalid type).
    ActionRow& number_first(NumberFirstMath routine) {
        number_first_ = routine;
        return *this;
    }
    // How the type's values order among themselves in sorting and
    // searching when that is not what its compare routine answers (none
    // unless given: the compare routine orders them).
    ActionRow& order(OrderRoutine routine) {
        order_ = routine;
        return *this;
    }
    // Which words of the cell make a value itself (identity::of_group
    // unless given).
    ActionRow& identity(uint8_t words) {
        identity_ = words;
        identity_given_ = true;
        return *this;
    }
    // What do makes of the type's values (the value itself unless given).
    ActionRow& on_do(DoForm form) {
        do_form_ = form;
        return *this;
    }
    // What the evaluator does with the type's values in code (the value
    // itself unless given).
    ActionRow& evaluates(Evaluation evaluation) {
        evaluation_ = evaluation;
        return *this;
    }
    // The sign of the type's values, for sign?, negative? and positive?
    // (none unless given).
    ActionRow& sign(SignRoutine routine) {
        sign_ = routine;
        return *this;
    }
    // Whether a value of the type is zero, for zero? (none unless given:
    // no value is).
    ActionRow& zero(ZeroTest routine) {
        zero_ = routine;
        return *this;
    }
    // max and min component by component (none unless given: the two
    // values are compared whole).
    ActionRow& max_min(MaxMinRoutine routine) {
        max_min_ = routine;
        return *this;
    }
    [[nodiscard]] bool marker_given() const { return marker_given_; }
    [[nodiscard]] collector::ValueMarker marker() const { return marker_; }
    [[nodiscard]] bool hasher_given() const { return hasher_given_; }
    [[nodiscard]] hashtable::ValueHasher hasher() const { return hasher_; }

private:
    static constexpr size_t index(Action a) { return static_cast<size_t>(to_int(a) - 1); }
    std::array<ActionEntry, action_count> entries_{};
    collector::ValueMarker marker_ = nullptr;
    hashtable::ValueHasher hasher_ = nullptr;
    bool marker_given_ = false;
    bool hasher_given_ = false;
    uint32_t flags_ = 0;
    qorbin::Record record_ = qorbin::Record::none;
    SetRoutine set_routine_ = nullptr;
    NumberFirstMath number_first_ = nullptr;
    OrderRoutine order_ = nullptr;
    uint8_t identity_ = identity::payload;
    bool identity_given_ = false;
    DoForm do_form_ = DoForm::itself;
    Evaluation evaluation_ = Evaluation::itself;
    SignRoutine sign_ = nullptr;
    ZeroTest zero_ = nullptr;
    MaxMinRoutine max_min_ = nullptr;
    bool traits_given_ = false;
    friend void register_type(TypeId id, TypeId parent, const ActionRow& row);
};

// One row of the type table.
struct TypeEntry {
    std::string_view name;  // with its "!", e.g. "integer!"; empty when not registered
    qorbin::Record record = qorbin::Record::none;
    SetRoutine set_routine = nullptr;
    NumberFirstMath number_first = nullptr;
    OrderRoutine order = nullptr;
    uint8_t identity = identity::payload;
    DoForm do_form = DoForm::itself;
    Evaluation evaluation = Evaluation::itself;
    SignRoutine sign = nullptr;
    ZeroTest zero = nullptr;
    MaxMinRoutine max_min = nullptr;
    bool traits_given = false;  // the registration gave flags and record
};

// Registers one datatype. `entries` must hold one entry per action: any
// other count is a build fault, reported on the console, and ends the process.
void register_type(TypeId id, TypeId parent, std::string_view name, std::span<const ActionEntry> entries);

// Registers one datatype from its row: its actions, its marker and hasher
// (the parent's when the row gives none), its flags, record and set
// routine, under its name in QOR_TYPES.
void register_type(TypeId id, TypeId parent, const ActionRow& row);

// Clears the tables, markers and hashers included (the boot starts from
// empty tables; tests re-register).
void reset_tables();

// The largest type id registered so far.
[[nodiscard]] int highest_type_id();

[[nodiscard]] bool is_registered(TypeId id);

// The registration's row in the type table (an empty row for an id never
// registered).
[[nodiscard]] const TypeEntry& entry(TypeId id);

// The record QORBIN writes the type's values in.
[[nodiscard]] qorbin::Record record(TypeId id);

// The type's routine for the set natives, nullptr when it has none.
[[nodiscard]] SetRoutine set_routine(TypeId id);

// The type's arithmetic as the second operand of a number, nullptr when
// it has none.
[[nodiscard]] NumberFirstMath number_first(TypeId id);

// The type's order for sorting and searching, nullptr when its compare
// routine gives it.
[[nodiscard]] OrderRoutine order(TypeId id);

// Which words of the cell make a value of the type itself (identity bits).
[[nodiscard]] uint8_t identity_of(TypeId id);

// What do makes of a value of the type.
[[nodiscard]] DoForm do_form(TypeId id);

// The type's sign, zero test and max/min routines, nullptr when it has none.
[[nodiscard]] SignRoutine sign(TypeId id);
[[nodiscard]] ZeroTest zero_test(TypeId id);
[[nodiscard]] MaxMinRoutine max_min(TypeId id);

// The name with its "!" ("integer!"), and without it ("integer").
[[nodiscard]] std::string_view name(TypeId id);
[[nodiscard]] std::string_view name_without_bang(TypeId id);

namespace detail {
// A row for every value of a header's type byte, so even a corrupt cell
// finds an (empty) row.
using ActionTable = std::array<std::array<actions::Routine, action_count>, 256>;
extern ActionTable action_table;
extern std::array<Evaluation, 256> evaluation_table;
}  // namespace detail

// What the evaluator does with a value of the type met in code. One table
// read: every expression the evaluator starts asks it.
[[nodiscard]] inline Evaluation evaluation(TypeId id) { return detail::evaluation_table[to_int(id)]; }

// The routine of an action for a type, nullptr when unsupported. One table
// read: dispatch calls this for every action.
[[nodiscard]] inline actions::Routine routine(TypeId id, Action a) {
    return detail::action_table[to_int(id)][static_cast<size_t>(to_int(a) - 1)];
}

}  // namespace qor::datatype
