// The path datatypes: make, to, form and mold, and the registrations.
#include "runtime/datatypes/path.h"

#include "runtime/memory/cycle_stack.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/cycle_marker.h"
#include "runtime/datatypes/datatype.h"
#include "runtime/datatypes/none.h"
#include "runtime/datatypes/registry.h"
#include "runtime/datatypes/text_buffer.h"
#include "runtime/core/error_fire.h"
#include "runtime/datatypes/actions.h"
#include "runtime/memory/data_stack.h"
#include "runtime/memory/series.h"

namespace qor::path {

namespace {

// A block-like spec is handed to block::make with the wanted type. A number gives room for that
// many elements in an empty path on the data stack, and any other spec raises bad_make_arg. The
// type arrives as an argument, so lit-path!, set-path! and get-path! inherit this routine
// unchanged.
const Cell* make(Cell* prototype, Cell* spec, TypeId type) {
    const TypeId st = type_of(*spec);
    if (is_any_block(st)) return block::make(prototype, spec, type);
    if (st != TypeId::integer && st != TypeId::float_ && st != TypeId::percent)
        error::fire(error::Id::bad_make_arg, {datatype::value(type), *spec});
    // A percent! is read as its fraction, so 50% counts as 0.5 and ends up as a size of 1.
    const double d = st == TypeId::integer ? double(get_int(*spec)) : get_double(*spec);
    // The bounds are tested on the double, before the conversion, so a huge size never reaches
    // int32_t: -5 gives 1, 2.9 gives 2 and 5e9 gives 1000000.
    const int32_t n = d < 1.0 ? 1 : d > 1e6 ? 1000000 : int32_t(d);
    Cell* result = stack::push(none::value);
    block::make_at(*result, n);
    // Set after make_at, so that the cell ends with the requested path type.
    set_header(*result, type);
    return result;
}

// An object!, typeset! or map! becomes the single element of a new path instead of being converted
// by block::to, which handles every other spec.
const Cell* to(Cell* prototype, Cell* spec, TypeId type) {
    const TypeId st = type_of(*spec);
    if (st == TypeId::object || st == TypeId::typeset || st == TypeId::map) {
        Cell* result = stack::push(none::value);
        block::make_at(*result, 1);
        block::append_cell(*result, *spec);
        set_header(*result, type);
        return result;
    }
    return block::to(prototype, spec, type);
}

// The elements from the index joined by "/", through form or mold.
template <bool Mold>
int32_t write_elements(const Cell* value, Cell* buffer, bool all, bool flat, const Cell* part, int32_t limit) {
    // When the marker is written in place of the value, the elements are not visited; this ends
    // the recursion for a path that contains itself.
    if (cycle_marker::write(*value, *buffer, limit, Mold)) return limit;
    const Cell p = *value;
    // Entered only after the marker test, so that the test does not meet this walk's own entry.
    // The scope lasts until the function returns, covering every nested call.
    cycle::Scope scope(p.w2);
    // The walk starts at the value's own index: a/b/c with w1 = 1 writes b/c, and an index at or
    // past the end writes nothing. Buffer and length are fetched again on each pass, so nothing is
    // held across the nested calls.
    for (uint32_t i = p.w1; i < series::buffer(p.w2)->length(); i++) {
        const Cell element = series::buffer(p.w2)->cells()[i];
        if (Mold) limit = actions::call_mold(element, *buffer, false, all, flat, part, limit, 0);
        else limit = actions::call_form(element, *buffer, part, limit);
        // The limit is counted down in every case but stops the walk only when a part was given.
        // Testing before the separator avoids a trailing "/" once the limit is spent.
        if (part && limit <= 0) break;
        if (i + 1 < series::buffer(p.w2)->length()) {
            text_buffer::append_ascii(*buffer, "/");
            limit--;
        }
    }
    return limit;
}

int32_t form(const Cell* value, Cell* buffer, const Cell* part, int32_t limit) {
    return write_elements<false>(value, buffer, false, false, part, limit);
}

int32_t mold(const Cell* value, Cell* buffer, bool, bool all, bool flat, const Cell* part, int32_t limit, int32_t) {
    return write_elements<true>(value, buffer, all, flat, part, limit);
}

// The quote is paid for before the elements, so they get one character less. Only mold is replaced
// for this type: form comes from path! and writes no quote.
int32_t mold_lit(const Cell* value, Cell* buffer, bool only, bool all, bool flat, const Cell* part, int32_t limit,
                 int32_t) {
    text_buffer::append_ascii(*buffer, "'");
    return mold(value, buffer, only, all, flat, part, limit - 1, 0);
}

int32_t mold_get(const Cell* value, Cell* buffer, bool only, bool all, bool flat, const Cell* part, int32_t limit,
                 int32_t indent) {
    text_buffer::append_ascii(*buffer, ":");
    return mold(value, buffer, only, all, flat, part, limit - 1, indent);
}

// The colon follows the elements, so it is deducted from what they leave: if mold returns 7, this
// returns 6.
int32_t mold_set(const Cell* value, Cell* buffer, bool only, bool all, bool flat, const Cell* part, int32_t limit,
                 int32_t indent) {
    limit = mold(value, buffer, only, all, flat, part, limit, indent);
    text_buffer::append_ascii(*buffer, ":");
    return limit - 1;
}

// Every action of the parent except random, sort and trim.
datatype::ActionRow inherited_row() {
    // Actions are numbered from 1. A caller applies its own entries after this row is filled, so
    // that they replace the inherited ones.
    datatype::ActionRow row;
    for (int n = 1; n <= action_count; n++) {
        const Action a = Action(n);
        if (a != Action::random && a != Action::sort && a != Action::trim) row.inherit(a);
    }
    return row;
}

}  // namespace

void init_path() {
    datatype::ActionRow row = inherited_row();
    row.own<Action::make>(&make)
        .own<Action::to>(&to)
        .own<Action::form>(&form)
        .own<Action::mold>(&mold)
        .own<Action::copy>(&block::copy);
    row.traits(0, qorbin::Record::block).on_do(datatype::DoForm::path).evaluates(datatype::Evaluation::path);
    datatype::register_type(TypeId::path, TypeId::block, row);
}

void init_lit_path() {
    datatype::ActionRow row = inherited_row();
    row.own<Action::mold>(&mold_lit);
    row.traits(0, qorbin::Record::block).on_do(datatype::DoForm::expression).evaluates(datatype::Evaluation::lit_path);
    datatype::register_type(TypeId::lit_path, TypeId::path, row);
}

void init_set_path() {
    datatype::ActionRow row = inherited_row();
    row.own<Action::mold>(&mold_set);
    row.traits(0, qorbin::Record::block).on_do(datatype::DoForm::expression).evaluates(datatype::Evaluation::set_path);
    datatype::register_type(TypeId::set_path, TypeId::path, row);
}

void init_get_path() {
    datatype::ActionRow row = inherited_row();
    row.own<Action::mold>(&mold_get);
    row.traits(0, qorbin::Record::block).on_do(datatype::DoForm::expression).evaluates(datatype::Evaluation::get_path);
    datatype::register_type(TypeId::get_path, TypeId::path, row);
}

}  // namespace qor::path
