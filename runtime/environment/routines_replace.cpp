// replace-matches: the find mode of the library's `replace` in C++. The
// library function decides the mode, forms a pattern for a string, and
// hands over the series, the pattern, the code that gives the new value
// (`[value]` calls a function each time, `[:value]` takes the value) and
// its /all and /case. Each step is the action the library's loop used
// (find, append, change, copy), run directly, so the results and errors
// are theirs; the loop, the skip past each match and the evaluation of the
// new value no longer go through the interpreter.
//
// A string replaced throughout by a value that is not a function takes a
// shorter way still: the pattern is read once, the text between matches
// and the replacement's text go into the new string in place, and the
// series takes the new text in one change.
#include <algorithm>
#include <cstring>

#include "runtime/environment/routines.h"
#include "runtime/datatypes/actions.h"
#include "runtime/datatypes/integer.h"
#include "runtime/datatypes/none.h"
#include "runtime/eval/interpreter.h"
#include "runtime/memory/data_stack.h"
#include "runtime/memory/exit_codes.h"
#include "runtime/memory/series.h"
#include "runtime/datatypes/string_core.h"
#include "runtime/datatypes/string_finder.h"

namespace qor::environment {
namespace {

// The number of values one match covers: a series pattern's length in a
// string or binary, a list pattern's in a list, else one value.
uint32_t match_size(const Cell& series, const Cell& pattern) {
    const TypeId s = type_of(series), p = type_of(pattern);
    const bool text = is_any_string(s) || s == TypeId::binary;
    const auto is_list = [](TypeId t) { return t == TypeId::block || t == TypeId::paren || t == TypeId::hash; };
    if ((text && is_series(p)) || (is_list(s) && is_list(p))) {
        const series::Buffer* b = series::buffer(pattern.w2);
        const uint32_t n = b->length();
        return pattern.w1 < n ? n - pattern.w1 : 0;
    }
    return 1;
}

// The value `do new` gives, into the cell; false when an exit (a throw, a
// return, a break) is pending instead.
bool new_value(const Cell& code, Cell& value) {
    Cell* const top = stack::data.top;
    interpreter::eval_block(code, false);
    if (stack::exiting()) return false;
    value = stack::data.top[-1];
    stack::data.top = top;
    return true;
}

// Whether `do new` gives the same value every time: the code takes the
// value as it is rather than calling it.
bool constant_value(const Cell& code) {
    series::Buffer* b = series::buffer(code.w2);
    return code.w1 < b->length() && type_of(b->cells()[code.w1]) == TypeId::get_word;
}

// The text a change at the tail of an empty string of the series' type
// writes for the value: what each match is replaced by.
void replacement_text(const Cell& series, const Cell& value, Cell& text) {
    str::make_at(text, 16, 1, type_of(series));
    Cell at = text;
    Cell v = value;
    actions::get_action_of<Action::change>(at)(&at, &v, nullptr, false, nullptr);
}

// Appends `count` characters of the series from `pos`, then the whole
// replacement text, to the new text. Where all three are of one width the
// characters are copied as bytes (the matches are many and the pieces
// short); otherwise each piece is widened as it is appended.
void append_piece(Cell& out, const Cell& series, uint32_t pos, uint32_t count, const Cell& text, bool one_width) {
    const uint32_t text_length = str::length_at(text);
    str::reserve(out.w2, uint64_t{count} + text_length);
    if (one_width) {
        series::Buffer* o = series::buffer(out.w2);
        const series::Buffer* s = series::buffer(series.w2);
        const series::Buffer* t = series::buffer(text.w2);
        const uint32_t unit = o->unit();
        uint8_t* to = o->tail_ptr();
        std::memcpy(to, s->at(pos), size_t{count} * unit);
        std::memcpy(to + size_t{count} * unit, t->at(text.w1), size_t{text_length} * unit);
        o->tail += (count + text_length) * unit;
        return;
    }
    Cell piece = series;
    piece.w1 = pos;
    str::concatenate(out, piece, static_cast<int32_t>(count), 0, str::Mode::append);
    str::concatenate(out, text, -1, 0, str::Mode::append);
}

// Every match in a string replaced by the same text, the text between
// matches copied as it is: the new text is gathered once and the series
// takes it from its index on in one change. The cells live on the data
// stack.
void replace_all_text(Cell& series, const Cell& pattern, const Cell& value, bool case_sensitive) {
    const string_type::Finder finder(series, pattern, case_sensitive);
    const uint32_t size = finder.size();
    if (size == 0) return;
    Cell* const mark = stack::data.top;
    Cell* text = stack::push(none::value);
    replacement_text(series, value, *text);
    // The new text starts as wide as the series and the replacement and
    // with the room of the series' rest, and grows by doubling.
    Cell* out = stack::push(none::value);
    const uint32_t unit = std::max(str::buffer_of(series)->unit(), str::buffer_of(*text)->unit());
    str::make_at(*out, str::length_at(series), unit, type_of(series));
    const bool one_width = str::buffer_of(series)->unit() == unit && str::buffer_of(*text)->unit() == unit;
    const uint32_t start = series.w1;
    uint32_t pos = start;
    for (int64_t found; (found = finder.next(series, pos)) >= 0;) {
        append_piece(*out, series, pos, static_cast<uint32_t>(found) - pos, *text, one_width);
        pos = static_cast<uint32_t>(found) + size;
    }
    if (pos != start) {
        Cell rest = series;
        rest.w1 = pos;
        str::concatenate(*out, rest, -1, 0, str::Mode::append);
        // The change action, so an owner of the series hears of the change.
        Cell at = series;
        Cell count = integer::cell(str::length_at(series));
        actions::get_action_of<Action::change>(at)(&at, out, &count, false, nullptr);
    }
    stack::data.top = mark;
}

// /all for the other series: the pieces between matches and the new values
// go into a new series of the same type, which then replaces the rest of
// the old one in a single change.
bool replace_all_gathered(const Cell& series, const Cell& pattern, const Cell& code, bool case_sensitive,
                          uint32_t size) {
    Cell* const mark = stack::data.top;
    Cell* cells = stack::push(none::value);  // out, position, found, value, scratch
    for (int i = 0; i < 4; i++) stack::push(none::value);
    Cell& out = cells[0];
    Cell& position = cells[1];
    Cell& found = cells[2];
    Cell& value = cells[3];
    Cell& scratch = cells[4];
    Cell zero = integer::cell(0);
    Cell from = series;
    out = *actions::call_copy(from, scratch, &zero, false, nullptr);
    position = series;
    actions::FindArgs args;
    args.case_sensitive = case_sensitive;
    bool done = true;
    for (;; stack::data.top = cells + 5) {  // what an action left on the stack goes
        Cell at = position, p = pattern;
        const Cell* hit = actions::call_find(at, p, args);
        if (type_of(*hit) == TypeId::none) break;
        found = *hit;
        Cell o = out, piece = position;
        Cell count = integer::cell(found.w1 - position.w1);
        actions::get_action_of<Action::append>(o)(&o, &piece, &count, false, nullptr);
        if (!new_value(code, value)) {
            done = false;
            break;
        }
        Cell tail = out;
        tail.w1 = series::buffer(out.w2)->length();
        actions::get_action_of<Action::change>(tail)(&tail, &value, nullptr, false, nullptr);
        position = found;
        const uint32_t len = series::buffer(found.w2)->length();
        position.w1 = found.w1 + size < len ? found.w1 + size : len;
    }
    if (done && !(position.w1 == series.w1 && position.w2 == series.w2)) {
        Cell o = out, rest = position;
        actions::get_action_of<Action::append>(o)(&o, &rest, nullptr, false, nullptr);
        Cell at = series;
        const uint32_t len = series::buffer(series.w2)->length();
        Cell count = integer::cell(series.w1 < len ? len - series.w1 : 0);
        actions::get_action_of<Action::change>(at)(&at, &out, &count, false, nullptr);
    }
    stack::data.top = mark;
    return done;
}

// One change per match: the first only, or (for a tag or a vector, whose
// pieces would not append as they are) each in turn.
bool replace_each(const Cell& series, const Cell& pattern, const Cell& code, bool all, bool case_sensitive,
                  uint32_t size) {
    Cell* const mark = stack::data.top;
    Cell* cells = stack::push(series);  // position, value
    stack::push(none::value);
    Cell& position = cells[0];
    Cell& value = cells[1];
    actions::FindArgs args;
    args.case_sensitive = case_sensitive;
    bool done = true;
    for (;; stack::data.top = cells + 2) {  // what an action left on the stack goes
        Cell at = position, p = pattern;
        const Cell* hit = actions::call_find(at, p, args);
        if (type_of(*hit) == TypeId::none) break;
        position = *hit;
        if (!new_value(code, value)) {
            done = false;
            break;
        }
        Cell part = integer::cell(size);
        position = *actions::get_action_of<Action::change>(position)(&position, &value, &part, false, nullptr);
        if (!all) break;
    }
    stack::data.top = mark;
    return done;
}

// replace-matches series pattern new all case: answers the series.
void replace_matches() {
    const Cell series = *stack::arg(0);
    const Cell pattern = *stack::arg(1);
    const Cell code = *stack::arg(2);
    const bool all = type_of(*stack::arg(3)) == TypeId::logic && stack::arg(3)->w1 != 0;
    const bool case_sensitive = type_of(*stack::arg(4)) == TypeId::logic && stack::arg(4)->w1 != 0;
    const uint32_t size = match_size(series, pattern);
    if (size == 0) return;
    const TypeId t = type_of(series);
    const bool gathered = all && t != TypeId::tag && t != TypeId::vector;
    if (gathered && is_any_string(t) && constant_value(code)) {
        Cell* const mark = stack::data.top;
        Cell* value = stack::push(none::value);
        if (!new_value(code, *value)) return;
        Cell s = series;
        replace_all_text(s, pattern, *value, case_sensitive);
        stack::data.top = mark;
    } else if (gathered) {
        if (!replace_all_gathered(series, pattern, code, case_sensitive, size)) return;
    } else if (!replace_each(series, pattern, code, all, case_sensitive, size)) {
        return;
    }
    *stack::arg(0) = series;
}

}  // namespace

void define_replace_routine() {
    define_routine("replace-matches",
                   R"spec(["Replaces the matches of a pattern in a series, in place (REPLACE's find mode)"
                           series [any-block! any-string! binary! vector!] pattern new [block!] "Code giving the new value"
                           all [logic!] case [logic!]])spec",
                   replace_matches);
}

}  // namespace qor::environment
