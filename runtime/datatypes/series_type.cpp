// series!: position helpers, navigation, pick and poke, random, clear,
// reflect and modify, and the registration. The routines that cut and move
// units (remove, reverse, take, copy, move) are in series_edit.cpp.
#include "runtime/datatypes/series_type.h"

#include <algorithm>
#include <cstring>

#include "runtime/datatypes/integer.h"
#include "runtime/datatypes/logic.h"
#include "runtime/datatypes/none.h"
#include "runtime/datatypes/random_draw.h"
#include "runtime/datatypes/vector.h"
#include "runtime/datatypes/registry.h"
#include "runtime/core/error_fire.h"
#include "runtime/memory/data_stack.h"
#include "runtime/datatypes/random.h"
#include "runtime/hash/hash_table.h"
#include "runtime/hash/murmur3.h"
#include "runtime/unicode/string_codec.h"
#include "runtime/words/symbol.h"
#include "runtime/unicode/string_units.h"

namespace qor::series_type {

using ownership::Change;

// --- Positions ----------------------------------------------------------------

uint32_t length_at(Cell& s, bool from_head) {
    // Measured from the position to the tail unless from_head is set, which also leaves the
    // position alone.
    const uint32_t length = length_of_buffer(s);
    if (from_head) return length;
    // A position can lie past the tail when the buffer was cut through another value that shares
    // it. It is pulled back in the caller's cell: position 8 in a series of 5 becomes 5 and the
    // answer is 0.
    if (s.w1 > length) {
        s.w1 = length;
        return 0;
    }
    return length - s.w1;
}

bool skip(Cell& s, int32_t n) {
    // The sum is taken in 64 bits, so a step below the head shows as a negative number instead of
    // wrapping.
    const int64_t to = int64_t{s.w1} + n;
    const uint32_t length = length_of_buffer(s);
    // A step that leaves the series is dropped whole, not cut to the nearest end as index_check
    // does: from position 3 of 5 a step of 4 stays at 3, and the answer is false as that is not
    // the tail.
    if (to >= 0 && to <= length) s.w1 = static_cast<uint32_t>(to);
    return s.w1 >= length;
}

uint32_t index_check(int mode) {
    const Cell& s = *stack::arg(0);
    const Cell& n_cell = *stack::arg(1);
    if (type_of(n_cell) != TypeId::integer) error::fire(error::Id::invalid_arg, {n_cell});
    const int64_t n = get_int(n_cell);
    int64_t to = int64_t{s.w1} + n;
    // Mode 1 counts from one, so only positive numbers shift down. From position 2, the numbers 1
    // and 0 both give 2 and -1 gives 1, while in mode 0 the number 1 gives 3.
    if (mode == 1 && n >= 1) to -= 1;
    return static_cast<uint32_t>(std::clamp<int64_t>(to, 0, length_of_buffer(s)));
}

void hash_enter(NodeId index, uint32_t at, uint32_t n) {
    // The index is handed positions and not cells, so the cells must already be in the buffer when
    // this is called.
    for (uint32_t i = 0; i < n; i++) {
        int status = 0;
        (void)hashtable::put(index, int32_t(at + i), &status);
        // Status 2 ends the loop at once; the cells after this one get no put of their own.
        if (status == 2) return;
    }
}

int64_t part_count(const Cell& s, const Cell& part) {
    if (type_of(part) == TypeId::integer) return get_int(part);
    // A position counts only when it has the same datatype and the same buffer node as the series.
    if (type_of(part) != type_of(s) || part.w2 != s.w2)
        error::fire(error::Id::invalid_refine_arg, {error::WordArg{"part"}, part});
    // Negative when the part lies before the series: position 5 with a part at 2 gives -3. Callers
    // decide what that means: remove does nothing, copy takes the units before the position.
    return int64_t{part.w1} - int64_t{s.w1};
}

// --- Items --------------------------------------------------------------------

namespace {

void write_unit(uint8_t* p, uint32_t unit, uint32_t v) {
    if (unit == 1) {
        *p = static_cast<uint8_t>(v);
    } else if (unit == 2) {
        // Narrowed to a 16-bit value first, so that the two bytes copied are the low ones whatever
        // the byte order of the machine.
        const uint16_t u = static_cast<uint16_t>(v);
        std::memcpy(p, &u, 2);
    } else {
        std::memcpy(p, &v, 4);
    }
}

}  // namespace

void item_value(const Cell& s, uint32_t i, Cell& out) {
    const TypeId t = type_of(s);
    // The index i counts from the head, not from the position of s, and is not checked here;
    // callers pass one that lies within the series.
    const uint8_t* p = unit_at(s, i);
    if (is_any_block(t) || t == TypeId::map) {
        std::memcpy(&out, p, sizeof(Cell));
        return;
    }
    const uint32_t unit = series::buffer(s.w2)->unit();
    if (t == TypeId::binary) {
        write_cell(out, to_int(TypeId::integer), 0, *p, 0);
        return;
    }
    if (is_any_string(t)) {
        write_cell(out, to_int(TypeId::char_), 0, units::read_unit(p, unit), 0);
        return;
    }
    if (t == TypeId::vector) {
        vector_type::item_value(s, i, out);
        return;
    }
    // image! pixels are read by their own datatype.
    error::fire(error::Id::not_done);
}

const Cell* pick(Cell* s, Cell*, int32_t n) {
    // A negative offset means that n names no unit, which pick answers with none and poke with an
    // error.
    const int64_t offset = pick_offset(*s, n);
    if (offset < 0) return &none::value;
    const TypeId t = type_of(*s);
    // The answer points straight into the buffer, so it holds only until the buffer moves or its
    // cells shift. Other series have no cell to point at: theirs is built in a local and stored as
    // the stack's result.
    if (is_any_block(t) || t == TypeId::map) return reinterpret_cast<const Cell*>(unit_at(*s, uint32_t(offset)));
    Cell item;
    item_value(*s, static_cast<uint32_t>(offset), item);
    return stack::set_result(item);
}

namespace {

// The code point a string unit must hold, checked.
uint32_t char_for_poke(const Cell& value) {
    // A string takes no integer here, though a binary does: 65 is refused for a string and stored
    // as a byte in a binary.
    if (type_of(value) != TypeId::char_) error::fire(error::Id::invalid_arg, {value});
    return value.w2;
}

// The byte poke stores: the low eight bits of an integer or a char,
// whatever its range; anything else is an invalid argument.
uint32_t byte_for_poke(const Cell& value) {
    const TypeId t = type_of(value);
    if (t != TypeId::integer && t != TypeId::char_) error::fire(error::Id::invalid_arg, {value});
    // 321 is stored as 65, 256 as 0 and -1 as 255.
    return static_cast<uint8_t>(value.w2);
}

// The narrowest unit that holds the code point: 0xE9 needs 1 byte, 0x20AC needs 2 and 0x1F600
// needs 4.
uint32_t unit_for(uint32_t code_point) { return code_point > 0xFFFF ? 4 : code_point > 0xFF ? 2 : 1; }

}  // namespace

namespace {

// The unit offset poke writes at: the position n names, read again after a
// handler told before (it may have cut the series short), else out-of-range.
uint32_t poke_offset(const Cell& s, int32_t n) {
    const int64_t offset = pick_offset(s, n);
    // Only the number was passed in, so an integer! cell is made again for the error to show.
    if (offset < 0) error::fire(error::Id::out_of_range, {Cell{to_int(TypeId::integer), 0, uint32_t(n), 0}});
    return static_cast<uint32_t>(offset);
}

}  // namespace

const Cell* poke(Cell* s, Cell*, int32_t n, Cell* value) {
    // Looked up before anything else, so a bad position raises its error before the value is
    // checked or an owner is told.
    uint32_t at = poke_offset(*s, n);
    const TypeId t = type_of(*s);
    const bool block_like = is_any_block(t) || t == TypeId::map;
    uint32_t code = 0;
    if (is_any_string(t)) code = char_for_poke(*value);
    else if (t == TypeId::binary) code = byte_for_poke(*value);
    else if (t == TypeId::vector) {
        vector_type::check_item(*value, vector_type::element_type(*s));  // refused before the owner hears
        Notice notice(*s, Change::poke, value, int32_t(at), 1);
        if (notice.owned()) at = poke_offset(*s, n);
        vector_type::poke(*s, at, *value);
        notice.done(value, int32_t(at), 1);
        return value;
    } else if (!block_like) error::fire(error::Id::not_done);

    Notice notice(*s, Change::poke, value, int32_t(at), 1);
    // The offset found above may be stale once an owner's handler has run, so it is looked up
    // again before the write.
    if (notice.owned()) at = poke_offset(*s, n);
    if (block_like) {
        const NodeId index = hash_index_of(*s);
        // The index gets positions only, so the order around the copy matters: the entry is
        // dropped while the old cell is still in place and entered again once the new one is
        // there.
        if (index) hashtable::remove_at(index, int32_t(at));
        std::memcpy(unit_at(*s, at), value, sizeof(Cell));
        if (index) hash_enter(index, at, 1);
    } else {
        series::Buffer* b = series::buffer(s->w2);
        // Poking 0x20AC into a string of 1-byte units widens the buffer to 2. The write must go
        // through the buffer that widen answers; `at` counts units and so still names the same
        // character. A binary's code is at most 0xFF and does not widen it.
        if (unit_for(code) > b->unit()) b = unicode::widen(s->w2, unit_for(code));
        write_unit(b->at(at), b->unit(), code);
    }
    notice.done(value, int32_t(at), 1);
    return value;
}

// --- Navigation ---------------------------------------------------------------

namespace {

Cell* head_q() { return logic::box(stack::arg(0)->w1 == 0); }
Cell* tail_q() { return logic::box(is_tail(*stack::arg(0))); }
Cell* index_q() { return integer::box(int32_t(stack::arg(0)->w1 + 1)); }
int32_t length_q(const Cell* s) {
    // length_at may pull the position back, so it works on a copy and the query leaves its
    // argument as it was.
    Cell v = *s;
    return int32_t(length_at(v));
}

Cell* at() {
    // Only the position is written; the datatype and node in the result cell are those of the
    // series argument.
    stack::result()->w1 = index_check(1);
    return stack::result();
}
Cell* skip_action() {
    stack::result()->w1 = index_check(0);
    return stack::result();
}
Cell* back() {
    Cell* s = stack::result();
    if (s->w1 > 0) s->w1--;
    return s;
}
Cell* next() {
    Cell* s = stack::result();
    // At the tail, or past it, the position stays where it is.
    if (s->w1 < length_of_buffer(*s)) s->w1++;
    return s;
}
Cell* head() {
    stack::result()->w1 = 0;
    return stack::result();
}
Cell* tail() {
    stack::result()->w1 = length_of_buffer(*stack::result());
    return stack::result();
}

// clear: cuts the series at its position.
Cell* clear() {
    Cell* s = stack::result();
    const uint32_t length = length_of_buffer(*s);
    // With nothing after the position the series is answered before any notice is made, so no
    // owner hears of it.
    if (s->w1 >= length) return s;
    const uint32_t count = length - s->w1;
    Notice notice(*s, Change::clear, nullptr, int32_t(s->w1), int32_t(count));
    // A handler told before may have cut the series already, even before
    // the position: then nothing is left to clear.
    const uint32_t now = length_of_buffer(*s);
    if (s->w1 < now) {
        // Entries leave the index while their cells are still inside the series, before the tail
        // is cut.
        if (NodeId index = hash_index_of(*s)) hashtable::remove_range(index, int32_t(s->w1), int32_t(now - s->w1));
        series::Buffer* b = series::buffer(s->w2);
        // The tail is a byte offset, so the position is shifted by the unit size and added to the
        // head: position 3 with 4-byte units gives head + 12. The units cut off are not wiped.
        b->tail = b->head + (s->w1 << b->unit_shift());
    }
    notice.done(nullptr, int32_t(s->w1), 0);
    return s;
}

// random: /seed seeds from the units' bytes; /only picks one item;
// otherwise the units from the position are shuffled in place.
Cell* random_action(Cell* s, bool seed, bool secure, bool only) {
    uint32_t count = length_at(*s);
    if (seed) {
        series::Buffer* b = series::buffer(s->w2);
        // The count is turned into bytes, so 5 two-byte units hash 10 bytes. The same text held in
        // wider units has other bytes and so seeds differently.
        const uint32_t hash = hash::murmur3(b->at(s->w1), size_t{count} << b->unit_shift());
        random::seed(static_cast<int32_t>(hash));
        *s = unset_cell;
        return s;
    }
    if (only) {
        // An empty rest has no item to draw, and the draw needs a count of at least 1.
        if (count < 1) return none::make_at(*s);
        // The draw runs from 1 to count; positions from 0.
        const uint32_t pos = s->w1 + uint32_t(random_draw::below(int32_t(count), secure) - 1);
        // Read into a local first, because *s is both the series being read and the cell that
        // takes the answer.
        Cell item;
        item_value(*s, pos, item);
        *s = item;
        return s;
    }
    Notice notice(*s, Change::random, nullptr, int32_t(s->w1), int32_t(count));
    if (notice.owned()) count = length_at(*s);  // as a handler told before left it
    series::Buffer* b = series::buffer(s->w2);
    const uint32_t unit = b->unit();
    // Room for the largest unit, a whole cell of four 32-bit words.
    uint8_t scratch[16];
    // Written as i + 1 < count because count - 1 would wrap when nothing is left to shuffle.
    for (uint32_t i = 0; i + 1 < count; i++) {
        // Each step fixes unit i by a draw among the units not yet fixed, itself included: with
        // count 5 and i 2 the draw gives 1 to 3 and j is 2 to 4.
        const uint32_t j = i + uint32_t(random_draw::below(int32_t(count - i), secure) - 1);
        // Besides saving work, this keeps memcpy from being called with the same place as source
        // and target, which it does not allow.
        if (j == i) continue;
        uint8_t* a = b->at(s->w1 + i);
        uint8_t* c = b->at(s->w1 + j);
        std::memcpy(scratch, a, unit);
        std::memcpy(a, c, unit);
        std::memcpy(c, scratch, unit);
    }
    // The shuffle moved cells without telling the index, so it is built anew over the whole
    // buffer, not just the shuffled part.
    if (NodeId index = hash_index_of(*s)) hashtable::rebuild(index, int32_t(length_of_buffer(*s)));
    notice.done(nullptr, int32_t(s->w1), int32_t(count));
    return s;
}

bool is_owned_field(const Cell& field) {
    // Both sides are resolved, so a word that is an alias of `owned` matches too.
    return is_word_like(type_of(field)) &&
           symbol::resolve_alias(field.w2) == symbol::resolve_alias(to_int(Sym::owned));
}

}  // namespace

// reflect: the owner recorded for the series, for the field `owned`.
Cell* reflect_owned() {
    const Cell& field = *stack::arg(1);
    if (!is_owned_field(field)) error::fire(error::Id::not_done);
    // Ownership is looked up by buffer node, so values at different positions of one series have
    // the same owner.
    const Cell* owner = ownership::owner_of(stack::arg(0)->w2);
    return stack::set_result(owner ? *owner : none::value);
}

// modify `owned`: none drops the ownership; [object word] sets it.
const Cell* modify_owned(Cell* target, Cell* field, Cell* value, bool) {
    // Another field is passed over without an error, unlike in reflect_owned, and the value is
    // answered in every case.
    if (!is_owned_field(*field)) return value;
    if (type_of(*value) == TypeId::none) {
        ownership::clear_deep(*target);
    } else if (type_of(*value) == TypeId::block && length_at(*value) >= 2) {
        // The pair is read from the block's position, not its head, which is why the length tested
        // above also counts from there.
        const Cell* cells = reinterpret_cast<const Cell*>(unit_at(*value, value->w1));
        // Taken as copies, so that they do not depend on the block's buffer while own_deep runs.
        const Cell owner = cells[0], word = cells[1];
        if (type_of(owner) == TypeId::object) ownership::own_deep(*target, owner, word);
    }
    return value;
}

void init() {
    datatype::ActionRow row;
    row.own<Action::random>(&random_action)
        .own<Action::reflect>(&reflect_owned)
        .own<Action::at>(&at)
        .own<Action::back>(&back)
        .own<Action::clear>(&clear)
        .own<Action::copy>(&copy)
        .own<Action::head>(&head)
        .own<Action::head_q>(&head_q)
        .own<Action::index_q>(&index_q)
        .own<Action::length_q>(&length_q)
        .own<Action::move>(&move)
        .own<Action::next>(&next)
        .own<Action::pick>(&pick)
        .own<Action::poke>(&poke)
        .own<Action::remove>(&remove)
        .own<Action::reverse>(&reverse)
        .own<Action::skip>(&skip_action)
        .own<Action::tail>(&tail)
        .own<Action::tail_q>(&tail_q)
        .own<Action::take>(&take)
        .own<Action::modify>(&modify_owned);
    row.traits(type_flag::plain_make, qorbin::Record::none);
    // Registered with none_id in the parent's place: series! itself inherits from no datatype.
    datatype::register_type(TypeId::series, TypeId::none_id, row);
}

SortComparator sort_comparator(const Cell* comparator, bool skip, bool all, uint32_t size) {
    const TypeId t = type_of(*comparator);
    // A function compares whole records itself, so the offset stays 0 and the size is not looked
    // at.
    if (t == TypeId::function) return {0, comparator};
    if (t != TypeId::integer) error::fire(error::Id::invalid_refine_arg, {error::WordArg{"compare"}, *comparator});
    const int32_t n = get_int(*comparator);
    // A number picks one unit of each record to compare by. It makes sense only with /skip, which
    // sets the record size, and contradicts /all.
    if (!skip || all) error::fire(error::Id::bad_refines);
    if (n < 1 || static_cast<uint32_t>(n) > size) error::fire(error::Id::out_of_range, {*comparator});
    // Numbers count from one and offsets from zero: 2 in records of 3 units gives offset 1. Size
    // itself is the highest number allowed.
    return {static_cast<uint32_t>(n - 1), nullptr};
}

SortExtent sort_extent(Cell& series, uint32_t left, const Cell* part, const Cell* skip, bool all) {
    // Starts as the whole rest in records of one unit. The -1 stands for no /part given; with
    // /part the count asked is 0 or more.
    SortExtent e{series.w1, left, -1, 1};
    if (part) {
        int64_t n;
        if (type_of(*part) == TypeId::integer) n = get_int(*part);
        else if (type_of(*part) == type_of(series) && part->w2 == series.w2) n = int64_t{part->w1} - e.start;
        else error::fire(error::Id::invalid_refine_arg, {error::WordArg{"part"}, *part});
        if (n < 0) {
            // A negative part sorts the units before the position, at most back to the head: -5 at
            // position 3 gives start 0 and range 3. The caller's series is moved to that start as
            // well.
            const uint32_t back = static_cast<uint32_t>(std::min<int64_t>(-n, e.start));
            e.start -= back;
            series.w1 = e.start;
            e.range = back;
            e.asked = back;
        } else {
            e.range = static_cast<uint32_t>(std::min<int64_t>(n, left));
            // The range is cut to what is there but the request is kept uncut: 10 with 4 units
            // left gives range 4 and asked 10.
            e.asked = n;
        }
    }
    if (skip) {
        const int32_t s = get_int(*skip);
        // The range must split into whole records: 6 units allow a size of 2 or 3 but not 4. An
        // empty range passes the remainder test and is refused by the last one, as it is shorter
        // than one record.
        if (type_of(*skip) != TypeId::integer || s < 1 || e.range % static_cast<uint32_t>(s) != 0 ||
            e.range < static_cast<uint32_t>(s))
            error::fire(error::Id::invalid_refine_arg, {error::WordArg{"skip"}, *skip});
        e.size = static_cast<uint32_t>(s);
    } else if (all) {
        error::fire(error::Id::bad_refines);
    }
    return e;
}

}  // namespace qor::series_type
