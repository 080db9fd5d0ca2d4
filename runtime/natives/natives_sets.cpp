// The set natives: union, intersect, unique, difference, exclude and
// complement?. They check their operands and hand them to the set routine
// the first operand's datatype registered.
#include "runtime/datatypes/logic.h"
#include "runtime/datatypes/registry.h"
#include "runtime/core/error_fire.h"
#include "runtime/natives/natives_impl.h"
#include "runtime/memory/series.h"
#include "runtime/words/word.h"

namespace qor::natives::impl {

namespace {

// Wraps the type of v as a datatype! value, its id in w1, so that an error can report the type and
// not the value.
Cell datatype_of(const Cell& v) { return Cell{to_int(TypeId::datatype), to_int(type_of(v)), 0, 0}; }

// A block and a hash may be mixed as the two operands; other types must match exactly.
bool block_like(TypeId t) { return t == TypeId::block || t == TypeId::hash; }

// Refinement slots: /case, then /skip size.
void set_operation(std::span<const int32_t> refs, uint8_t code, std::string_view native_word) {
    const Cell a = *arg(0);
    const TypeId ta = type_of(a);
    // Code 8 takes a single set, so the second operand is neither read nor type-checked.
    const bool unique = code == 8;
    if (!unique) {
        const TypeId tb = type_of(*arg(1));
        const bool agree = block_like(ta) ? block_like(tb) : ta == tb;
        if (!agree) error::fire(error::Id::expect_val, {datatype_of(a), datatype_of(*arg(1))});
    }
    // Both slots are read without a size check, so refs must hold at least two entries; a negative
    // entry means the refinement is absent.
    const bool case_sensitive = refs[0] >= 0;
    const Cell* skip = refs[1] >= 0 ? arg(static_cast<uint32_t>(refs[1])) : nullptr;
    const datatype::SetRoutine routine = datatype::set_routine(ta);
    // A missing routine and one that answers false both fall through to the expect-arg error. On
    // true nothing is stored here, so the result is the routine's to leave.
    if (routine && routine(static_cast<datatype::SetOp>(code), case_sensitive, skip)) return;
    error::expect_arg(word::load(native_word), ta, error::WordArg{unique ? "set" : "set1"});
}

// The codes are cast straight to datatype::SetOp, so they must stay equal to its values.
void n_union(bool, std::span<const int32_t> refs) { set_operation(refs, 9, "union"); }
void n_intersect(bool, std::span<const int32_t> refs) { set_operation(refs, 10, "intersect"); }
void n_unique(bool, std::span<const int32_t> refs) { set_operation(refs, 8, "unique"); }
void n_difference(bool, std::span<const int32_t> refs) { set_operation(refs, 12, "difference"); }
void n_exclude(bool, std::span<const int32_t> refs) { set_operation(refs, 11, "exclude"); }

void n_complement_q(bool, std::span<const int32_t>) {
    const Cell bits = *arg(0);
    if (type_of(bits) != TypeId::bitset) error::expect_arg(word::load("complement?"), type_of(bits), error::WordArg{"bits"});
    // The flag sits on the series buffer, not in the cell, so all cells sharing that buffer answer
    // alike.
    const bool on = (series::buffer(bits.w2)->flags & series::flag::complemented) != 0;
    *arg(0) = on ? logic::true_value : logic::false_value;
}

}  // namespace

void install_sets(Table& r) {
    r[Native::union_] = n_union;
    r[Native::intersect] = n_intersect;
    r[Native::unique] = n_unique;
    r[Native::difference] = n_difference;
    r[Native::exclude] = n_exclude;
    r[Native::complement_q] = n_complement_q;
}

}  // namespace qor::natives::impl
