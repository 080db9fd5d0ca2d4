// tag!, email! and ref!: form and mold, and email! path access.
#include "runtime/datatypes/tag_email_ref.h"

#include <algorithm>

#include "runtime/datatypes/registry.h"
#include "runtime/core/error_fire.h"
#include "runtime/memory/data_stack.h"
#include "runtime/datatypes/string_actions.h"
#include "runtime/datatypes/string_core.h"
#include "runtime/words/symbol.h"
#include "runtime/core/symbol_ids.h"

namespace qor::tag_email_ref {

namespace {

// "<" text ">" (form and mold alike).
int32_t tag_form(const Cell* value, Cell* buffer, const Cell* part, int32_t limit) {
    // Each bracket costs one unit of the budget, "<" before the text is formed and ">" after it.
    // With a limit of 10 and a one-character tag, form is given 9, answers 8, and 7 is returned.
    // Both brackets are written even when the budget has run out.
    str::append_char(buffer->w2, '<');
    limit = string_type::form(value, buffer, part, limit - 1);
    str::append_char(buffer->w2, '>');
    return limit - 1;
}

// None of the mold flags is consulted, so a tag molds the same way at any depth and in any mode.
int32_t tag_mold(const Cell* value, Cell* buffer, bool, bool, bool, const Cell* part, int32_t limit, int32_t) {
    return tag_form(value, buffer, part, limit);
}

// Molding goes through the string's form, not its mold, so an email is written out as its bare
// text.
int32_t email_mold(const Cell* value, Cell* buffer, bool, bool, bool, const Cell* part, int32_t limit, int32_t) {
    return string_type::form(value, buffer, part, limit);
}

int32_t ref_mold(const Cell* value, Cell* buffer, bool, bool, bool, const Cell* part, int32_t limit, int32_t) {
    // The "@" is not stored in the series, it is added only here and paid for with one unit of the
    // limit. Form is inherited from string! in init_ref, so a formed ref! lacks it.
    str::append_char(buffer->w2, '@');
    return string_type::form(value, buffer, part, limit - 1);
}

// E/user and E/host read or replace the text before and after the "@".
Cell* email_eval_path(const actions::EvalPathArgs& a) {
    const Cell key = *a.element;
    // An integer element is a character position and is left whole to string!, for reading and for
    // writing.
    if (type_of(key) == TypeId::integer) return string_type::eval_path(a);
    if (type_of(key) != TypeId::word) error::fire(error::Id::invalid_path, {key, *a.path});
    // Resolving the alias first lets a differently spelled word that shares the alias select the
    // same half.
    const uint32_t sym = symbol::resolve_alias(key.w2);
    const bool user = sym == to_int(Sym::user);
    if (!user && sym != to_int(Sym::host)) error::fire(error::Id::invalid_path, {key, *a.path});
    const Cell e = *a.parent;
    const uint32_t length = str::length_at(e);
    const int32_t at = str::find_char(e, '@');
    // With no "@" the split falls at the end: the user half is the whole text and the host half is
    // empty. In a text of 8 characters with "@" at offset 4, user is 4 characters from 0 and host
    // is 3 characters from 5.
    const uint32_t split = at < 0 ? length : static_cast<uint32_t>(at);
    // The min keeps the start at the tail when there is no "@", where split + 1 would lie one past
    // it and make the count below wrap around.
    const uint32_t from = user ? 0 : std::min(split + 1, length);
    const uint32_t count = user ? split : length - from;
    // Reading builds a new series of the same unit as the email, so later changes to the result
    // leave the email alone. The result replaces the parent cell, and the work slot is popped
    // again.
    if (!a.value) {
        Cell* out = stack::push(unset_cell);
        str::make_at(*out, count, str::buffer_of(e)->unit());
        // The temporary cell is a view on the same series with its index moved to the start of the
        // half.
        str::concatenate(*out, Cell{e.header, e.w1 + from, e.w2, 0}, static_cast<int32_t>(count), 0,
                         str::Mode::append);
        *a.parent = *out;
        stack::pop();
        return a.parent;
    }
    // The part is replaced in the email itself through change/part.
    Cell* target = stack::push(Cell{e.header, e.w1 + from, e.w2, 0});
    // The count is passed as an integer! cell, which tells change how many old characters to
    // replace; the new text may be longer or shorter than that.
    Cell* part = stack::push(Cell{to_int(TypeId::integer), 0, count, 0});
    Cell* value = stack::push(*a.value);
    string_type::change(target, value, part, false, nullptr);
    *a.parent = *value;
    // One pop for the three cells pushed above; the two numbers must stay in step. The parent cell
    // already holds the assigned value, which is the result of the path.
    stack::pop(3);
    return a.parent;
}

// What every one of them keeps of string!.
constexpr Action kept[] = {
    Action::make, Action::to, Action::compare, Action::append, Action::change, Action::find,
    Action::insert, Action::select, Action::swap, Action::take, Action::at, Action::back, Action::clear,
    Action::copy, Action::head, Action::head_q, Action::index_q, Action::length_q, Action::move,
    Action::next, Action::pick, Action::poke, Action::remove, Action::reverse, Action::skip, Action::tail,
    Action::tail_q, Action::modify, Action::reflect,
};

// Form and append are the two variable parts: tag! supplies its own form, and ref! does without
// append. Mold and eval_path are not in the list, so each init below has to settle them itself.
datatype::ActionRow kept_row(bool with_form, bool with_append = true) {
    datatype::ActionRow row;
    for (Action a : kept)
        if (with_append || a != Action::append) row.inherit(a);
    if (with_form) row.inherit(Action::form);
    return row;
}

}  // namespace

void init_tag() {
    datatype::ActionRow row = kept_row(false);
    row.inherit(Action::eval_path);
    row.own<Action::form>(tag_form).own<Action::mold>(tag_mold);
    row.traits(type_flag::literal | type_flag::map_key | type_flag::plain_make, qorbin::Record::text);
    datatype::register_type(TypeId::tag, TypeId::string, row);
}

// Form comes from string!, while mold and path access are the functions above.
void init_email() {
    datatype::ActionRow row = kept_row(true);
    row.own<Action::mold>(email_mold).own<Action::eval_path>(email_eval_path);
    row.traits(type_flag::literal | type_flag::map_key | type_flag::plain_make, qorbin::Record::text);
    datatype::register_type(TypeId::email, TypeId::string, row);
}

// A ref! is not appended to (nor path-accessed).
void init_ref() {
    datatype::ActionRow row = kept_row(true, false);
    row.own<Action::mold>(ref_mold);
    row.traits(type_flag::literal | type_flag::map_key | type_flag::plain_make, qorbin::Record::text);
    datatype::register_type(TypeId::ref, TypeId::string, row);
}

}  // namespace qor::tag_email_ref
