// typeset!: a set of datatypes.
#include "runtime/datatypes/typeset.h"

#include <cstring>

#include "runtime/datatypes/datatype.h"
#include "runtime/datatypes/logic.h"
#include "runtime/datatypes/registry.h"
#include "runtime/datatypes/text_buffer.h"
#include "runtime/core/error_fire.h"
#include "runtime/memory/data_stack.h"
#include "runtime/memory/series_tail.h"
#include "runtime/words/context.h"

namespace qor::typeset {

// ---- helpers

namespace {

// The byte of the payload that holds id t, and its bit.
uint8_t* byte_of(Cell& ts, uint32_t t) { return reinterpret_cast<uint8_t*>(&ts.w1) + (t >> 3); }
// Bits run from the high end of each byte: id 10 is in byte 1 (10 >> 3) with mask 0x80 >> 2 =
// 0x20.
constexpr uint8_t bit_of(uint32_t t) { return static_cast<uint8_t>(0x80u >> (t & 7)); }

}  // namespace

bool has(const Cell& ts, TypeId t) {
    // An id of 96 or more would index past the 12 payload bytes, so it counts as absent.
    if (to_int(t) >= 96) return false;
    uint8_t bytes[12];
    std::memcpy(bytes, &ts.w1, sizeof bytes);
    return (bytes[to_int(t) >> 3] & bit_of(to_int(t))) != 0;
}

void add(Cell& ts, TypeId t) {
    // Ids beyond the payload are dropped without an error; writing them would touch memory after
    // the cell.
    if (to_int(t) < 96) *byte_of(ts, to_int(t)) |= bit_of(to_int(t));
}

// The header stays as it is, so the cell must already be a typeset.
void clear(Cell& ts) { ts.w1 = ts.w2 = ts.w3 = 0; }

int count(const Cell& ts) {
    int n = 0;
    // Bits of id 0 and of ids above the highest registered one, which complement can set, are left
    // out of the count.
    for (int t = 1; t <= datatype::highest_type_id(); t++) n += has(ts, static_cast<TypeId>(t));
    return n;
}

Cell all_but_unset() {
    // All 96 bits start set, unregistered ids included; count and form_text skip those.
    Cell ts = make(~0u, ~0u, ~0u);
    *byte_of(ts, to_int(TypeId::unset)) &= static_cast<uint8_t>(~bit_of(to_int(TypeId::unset)));
    return ts;
}

Cell* push(const Cell& ts) { return stack::push(ts); }

void add_type(Cell& ts, const Cell& item_or_word) {
    // A word stands for its value: make typeset! [integer! number!].
    const Cell item = type_of(item_or_word) == TypeId::word ? *context::value_cell(item_or_word) : item_or_word;
    // The word was looked up just once, so a word whose value is another word ends in the error,
    // which reports the value and not the word.
    switch (type_of(item)) {
        case TypeId::typeset:
            ts.w1 |= item.w1;
            ts.w2 |= item.w2;
            ts.w3 |= item.w3;
            break;
        case TypeId::datatype: add(ts, datatype::named(item)); break;
        default: error::fire(error::Id::invalid_arg, {item});
    }
}

// The result replaces the first argument's slot. The second argument is brought to a typeset
// first, a single datatype becoming a set of one, so that one word-wise formula serves both.
Cell* set_operation(int code) {
    Cell* first = stack::arg(0);
    const Cell* arg = stack::arg(1);
    Cell second;
    switch (type_of(*arg)) {
        case TypeId::typeset: second = *arg; break;
        case TypeId::datatype:
            second = make(0, 0, 0);
            add(second, datatype::named(*arg));
            break;
        default: error::fire(error::Id::invalid_arg, {*arg});
    }
    // This comes after the switch above, so a second argument of the wrong type raises an error
    // for code 8 too.
    if (code == 8) return first;
    // Runs once per payload word. With a = 1100 and b = 1010 in binary, union gives 1110,
    // intersection 1000, difference 0110 and exclusion 0100 (what only the first holds).
    auto combine = [&](uint32_t a, uint32_t b) -> uint32_t {
        switch (code) {
            case 5: case 9: return a | b;
            case 6: case 10: return a & b;
            case 7: case 12: return a ^ b;
            case 11: return a & ~b;
            default: error::unreachable();
        }
    };
    *first = make(combine(first->w1, second.w1), combine(first->w2, second.w2), combine(first->w3, second.w3));
    return first;
}

std::string form_text(const Cell& ts, bool only, bool has_part, int32_t& limit) {
    std::string text = only ? "" : "make typeset! [";
    limit -= static_cast<int32_t>(text.size());
    bool any = false;
    for (int t = 1; t <= datatype::highest_type_id(); t++) {
        if (!has(ts, static_cast<TypeId>(t))) continue;
        // A limit of exactly 0 still lets one more name in, and names are added whole, so the text
        // can run past the part and leave limit negative.
        if (has_part && limit < 0) break;
        const std::string_view name = datatype::name(static_cast<TypeId>(t));
        text.append(name);
        text.push_back(' ');
        limit -= static_cast<int32_t>(name.size()) + 1;
        any = true;
    }
    if (only) {
        if (any) {
            // The separator after the last name goes, and its character is given back to limit.
            text.pop_back();
            limit++;
        }
    } else if (any) {
        // The bracket overwrites the trailing space already counted, so limit stays unchanged.
        text.back() = ']';
    } else {
        // With no names there is no space to overwrite: the bracket is an extra character and is
        // counted here.
        text.push_back(']');
        limit--;
    }
    return text;
}

// ---- actions

namespace {

// make and to: a typeset answers itself; a block of datatypes and typesets
// gives their union.
const Cell* make_action(Cell*, Cell* spec, TypeId) {
    if (type_of(*spec) == TypeId::typeset) return spec;
    if (type_of(*spec) != TypeId::block)
        error::fire(error::Id::bad_to_arg, {datatype::value(TypeId::typeset), *spec});
    // The union grows in the pushed slot, which is also the result; an empty block gives an empty
    // typeset.
    Cell* ts = stack::push(make(0, 0, 0));
    const uint32_t n = series_tail::cell_count(*spec);
    for (uint32_t i = 0; i < n; i++) add_type(*ts, *series_tail::cell_at(*spec, i));
    return ts;
}

int32_t form(const Cell* value, Cell* buffer, const Cell* part, int32_t limit) {
    const std::string text = form_text(*value, false, part != nullptr, limit);
    text_buffer::append_ascii(*buffer, text);
    return limit;
}

int32_t mold(const Cell* value, Cell* buffer, bool only, bool, bool, const Cell* part, int32_t limit, int32_t) {
    const std::string text = form_text(*value, only, part != nullptr, limit);
    text_buffer::append_ascii(*buffer, text);
    return limit;
}

// Equal when the bits are; sorted by how many types they hold.
int32_t compare(const Cell* value1, const Cell* value2, CompareOp op) {
    if (type_of(*value2) != TypeId::typeset) return -2;
    // All 96 bits take part, so sets differing only in unregistered ids are unequal although they
    // form alike.
    if (is_equality_test(op))
        return value1->w1 == value2->w1 && value1->w2 == value2->w2 && value1->w3 == value2->w3 ? 0 : 1;
    if (is_sort_order(op)) {
        // Sets of 3 and 5 types give -1; different sets of the same size give 0 here.
        const int a = count(*value1), b = count(*value2);
        return (a > b) - (a < b);
    }
    return -2;
}

Cell* and_t() { return set_operation(6); }
Cell* or_t() { return set_operation(5); }
Cell* xor_t() { return set_operation(7); }

// All 96 bits inverted, the unused ids included.
Cell* complement() {
    // Inverts in place and leaves the header alone, so a second complement restores the set.
    Cell* v = stack::result();
    v->w1 = ~v->w1;
    v->w2 = ~v->w2;
    v->w3 = ~v->w3;
    return v;
}

// Whether a datatype is in the set: always a logic!, never none.
const Cell* find(Cell* series, Cell* value, const actions::FindArgs&) {
    if (type_of(*value) != TypeId::datatype) error::fire(error::Id::invalid_arg, {*value});
    return has(*series, datatype::named(*value)) ? &logic::true_value : &logic::false_value;
}

}  // namespace

// ---- registration

namespace {

// Typesets hash by their bits.
uint32_t hash_typeset_key(const Cell& key) {
    // Covers the payload that the equality test in compare reads, so equal typesets hash alike.
    return hashtable::hash_cell_words(key, 1, 3);
}

// Union, intersection, exclusion and difference; a typeset is always unique.
bool set_routine(datatype::SetOp op, bool, const Cell*) {
    // False leaves the argument slots untouched.
    if (op == datatype::SetOp::unique) return false;
    // The enum value is used directly as the code, so SetOp's numbers must match the cases in
    // set_operation.
    set_operation(static_cast<int>(op));
    return true;
}

}  // namespace

void init() {
    datatype::ActionRow row;
    row.own<Action::make>(make_action).own<Action::to>(make_action);
    row.own<Action::form>(form).own<Action::mold>(mold).own<Action::compare>(compare);
    row.own<Action::and_t>(and_t).own<Action::complement>(complement).own<Action::or_t>(or_t).own<Action::xor_t>(xor_t);
    row.own<Action::find>(find);
    row.hash(&hash_typeset_key);
    row.traits(type_flag::plain_make, qorbin::Record::typeset).set_routine(&set_routine);
    datatype::register_type(TypeId::typeset, TypeId::none_id, row);
}

}  // namespace qor::typeset
