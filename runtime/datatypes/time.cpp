// time!: seconds as a double, shown as hours, minutes and seconds.
#include "runtime/datatypes/time.h"

#include <cmath>
#include <string>

#include "runtime/datatypes/datatype.h"
#include "runtime/datatypes/date.h"
#include "runtime/datatypes/float.h"
#include "runtime/datatypes/integer.h"
#include "runtime/datatypes/logic.h"
#include "runtime/datatypes/registry.h"
#include "runtime/datatypes/text_buffer.h"
#include "runtime/core/error_fire.h"
#include "runtime/datatypes/actions.h"
#include "runtime/memory/data_stack.h"
#include "runtime/datatypes/number_readers.h"
#include "runtime/memory/series_tail.h"
#include "runtime/words/symbol.h"
#include "runtime/core/symbol_ids.h"
#include "runtime/datatypes/number_value.h"

namespace qor::time_ {

namespace {

constexpr double seconds_per_hour = 3600.0;
constexpr double seconds_per_minute = 60.0;
// Seconds below this show as "00"; parity tests nudge by it.
constexpr double tiny = 1e-06;

// Being noreturn lets from_block call this in the branch that leaves x unset.
[[noreturn]] void bad_to_arg(const Cell& spec) {
    error::fire(error::Id::bad_to_arg, {datatype::value(TypeId::time), spec});
}

// A whole number of hours or minutes as decimal text (the exponent form
// for hours no integer holds).
void append_whole(Cell& buffer, double whole, int32_t& count) {
    // The bound lies just under the largest int64_t (about 9.22e18), so the cast stays defined.
    // Only the magnitude is bounded from above, as form_seconds has already removed the sign.
    std::string text;
    if (whole < 9.2e18) {
        text = std::to_string(static_cast<int64_t>(whole));
    } else {
        const float_text::Text t = float_text::form(whole, 0, false);
        text.assign(t.view());
    }
    text_buffer::append_ascii(buffer, text);
    count += static_cast<int32_t>(text.size());
}

// The text of the seconds within a minute, 6 significant digits.
float_text::Text seconds_text(double s) {
    // The result has at least two digits before any point: 5 gives "05" and 5.5 gives "05.5".
    // Testing the size first keeps data[1] from being read in a one-character text.
    float_text::Text t;
    if (s < tiny) {
        t.append("00");
        return t;
    }
    t = float_::form_by_kind(s, float_::Kind::seconds);
    if (t.size == 1 || t.data[1] == '.') {
        float_text::Text padded;
        padded.push('0');
        padded.append(t.view());
        t = padded;
    }
    return t;
}

// Both sides are resolved, so the test holds even if the built-in symbol is itself an alias.
bool same_field_word(const Cell& word, Sym s) {
    return symbol::resolve_alias(word.w2) == symbol::resolve_alias(to_int(s));
}

}  // namespace

// ---- helpers

Cell* make_at(Cell& cell, double seconds) {
    set_header(cell, TypeId::time);
    set_double(cell, seconds);
    return &cell;
}


// The number is split into hours, minutes and seconds, each part is appended, and the characters
// are counted on the way. For 3725.5 the count goes 1 for the hours, 3 after ":0", 4 after the
// minutes, then 1 for the colon and 4 for "05.5", which makes 9.
int32_t form_seconds(double seconds, Cell& buffer) {
    // Infinity and NaN have no hours or minutes to split off, so they are written as a float!
    // would be.
    if (!std::isfinite(seconds)) {
        const float_text::Text t = float_::form_by_kind(seconds, float_::Kind::double_);
        text_buffer::append_ascii(buffer, t.view());
        return t.size;
    }
    int32_t count = 0;
    // The sign is written once and dropped, so that the floors below work on the magnitude; floor
    // on a negative number would round the hours away from zero.
    if (seconds < 0) {
        text_buffer::append_ascii(buffer, "-");
        count++;
        seconds = -seconds;
    }
    // Hours are not wrapped at 24, since a time can be a duration of any length.
    double hours = std::floor(seconds / seconds_per_hour);
    double minutes = std::floor(std::fmod(seconds, seconds_per_hour) / seconds_per_minute);
    // Rounding happens while the text is made, so a carry can only be seen in the text. For
    // 3599.9999999 the parts are 0, 59 and "60", which become 0:60:00 and then 1:00:00.
    float_text::Text secs = seconds_text(std::fmod(seconds, seconds_per_minute));
    // Seconds that round up to 60 carry into the minutes, and on into the hours.
    if (secs.view() == "60") {
        secs = seconds_text(0);
        if (++minutes == 60) {
            minutes = 0;
            hours++;
        }
    }
    append_whole(buffer, hours, count);
    text_buffer::append_ascii(buffer, minutes < 10 ? ":0" : ":");
    count += minutes < 10 ? 2 : 1;
    append_whole(buffer, minutes, count);
    text_buffer::append_ascii(buffer, ":");
    text_buffer::append_ascii(buffer, secs.view());
    return count + 1 + secs.size;
}

// The answer 0 is the failure signal, and eval_path and pick each turn it into their own error.
int32_t field_index(const Cell& element) {
    switch (type_of(element)) {
        case TypeId::integer: {
            const int32_t i = get_int(element);
            return i >= 1 && i <= 3 ? i : 0;
        }
        case TypeId::word:
            if (same_field_word(element, Sym::hour)) return 1;
            if (same_field_word(element, Sym::minute)) return 2;
            if (same_field_word(element, Sym::second)) return 3;
            return 0;
        default: return 0;
    }
}

// Only the minutes lose their sign. For -5400 the hours are -1.5 truncated to -1 and the minutes
// are 30; for -90.5 the seconds are -30.5.
Cell field_value(double seconds, int32_t field) {
    Cell v{};
    switch (field) {
        case 1: integer::make_at(v, integer::from_double_checked(seconds / seconds_per_hour)); break;
        case 2:
            integer::make_at(v, integer::from_double_checked(
                                    std::floor(std::fmod(std::fabs(seconds), seconds_per_hour) / seconds_per_minute)));
            break;
        default: float_::make_at(v, std::fmod(seconds, seconds_per_minute)); break;
    }
    return v;
}

double assign_field(double t, int32_t field, const Cell& value) {
    const TypeId vt = type_of(value);
    // The type is checked before the value is read, because get_int and get_double read the same
    // cell in different ways.
    if (vt != TypeId::integer && !(field == 3 && vt == TypeId::float_))
        error::fire(error::Id::invalid_arg, {value});
    const double v = vt == TypeId::integer ? double(get_int(value)) : get_double(value);
    // The old field is taken out and the new one put in as a difference, which leaves the other
    // fields as they were. Setting the minutes of 3725.5 to 10 gives 3725.5 - (2 - 10) * 60 =
    // 4205.5, or 1:10:05.5. The new value has no upper bound, so 90 minutes carries over: 9005.5,
    // or 2:30:05.5.
    switch (field) {
        case 1: return t - (std::floor(t / seconds_per_hour) - v) * seconds_per_hour;
        case 2: return t - (std::floor(std::fmod(t, seconds_per_hour) / seconds_per_minute) - v) * seconds_per_minute;
        default: return t - (std::fmod(t, seconds_per_minute) - v);
    }
}

// ---- actions

namespace {

// [hours minutes seconds]: integers, the seconds also a float; only the
// hours may be negative, and then the whole time is.
double from_block(const Cell& spec) {
    // Parts left out count as zero, so an empty block gives 0. Minutes and seconds are not held
    // below 60: [0 90] is 5400 seconds.
    const uint32_t n = series_tail::cell_count(spec);
    if (n > 3) bad_to_arg(spec);
    double sum = 0;
    bool negative = false;
    for (uint32_t i = 0; i < n; i++) {
        const Cell v = *series_tail::cell_at(spec, i);
        double x;
        if (type_of(v) == TypeId::integer) x = get_int(v);
        else if (i == 2 && type_of(v) == TypeId::float_) x = get_double(v);
        else bad_to_arg(spec);
        if (x < 0) {
            if (i > 0) bad_to_arg(spec);
            // The sign is set aside and applied to the finished sum, so the minutes and seconds
            // lengthen a negative time: [-1 30] gives -(3600 + 1800) = -5400, not -1800.
            negative = true;
            x = -x;
        }
        sum += x * (i == 0 ? seconds_per_hour : i == 1 ? seconds_per_minute : 1.0);
    }
    return negative ? -sum : sum;
}

// Time text, as the lexer reads it, with white space around it.
double from_text(const Cell& spec) {
    const std::u32string chars = text_buffer::chars(spec);
    size_t first = 0, last = chars.size();
    while (first < last && chars[first] <= ' ') first++;
    while (last > first && chars[last - 1] <= ' ') last--;
    std::string text;
    for (size_t i = first; i < last; i++) {
        // This test has to precede the cast to char, which would cut a wider character down to
        // some unrelated ASCII one.
        if (chars[i] > 0x7F) bad_to_arg(spec);
        text.push_back(static_cast<char>(chars[i]));
    }
    const bool has_exponent = text.find_first_of("eE") != std::string::npos;
    double seconds = 0;
    // Text that is empty after trimming is passed on as well, and whether it counts as a time is
    // up to read_time.
    if (!number_text::read_time(text, has_exponent, seconds)) bad_to_arg(spec);
    return seconds;
}

// Serves both make and to. The seconds are fully worked out before the prototype cell is written,
// so it does no harm if spec and prototype are the same cell.
const Cell* make(Cell* prototype, Cell* spec, TypeId) {
    double seconds;
    switch (source_kind(type_of(*spec))) {
        case TypeId::time: seconds = get_double(*spec); break;
        case TypeId::block: seconds = from_block(*spec); break;
        case TypeId::string: seconds = from_text(*spec); break;
        default:
            // A number of number!, as seconds.
            if (!type_has(type_of(*spec), type_flag::number)) bad_to_arg(*spec);
            seconds = number_value::as_double(*spec);
    }
    return make_at(*prototype, seconds);
}

// The limit is only counted down; the text is appended whole even if it does not fit.
int32_t form(const Cell* value, Cell* buffer, const Cell*, int32_t limit) {
    return limit - form_seconds(get_double(*value), *buffer);
}

int32_t mold(const Cell* value, Cell* buffer, bool, bool, bool, const Cell* part, int32_t limit, int32_t) {
    return form(value, buffer, part, limit);
}

// Reading a field pushes a new cell, while setting one changes the parent time in place and
// answers that time, not the assigned value.
Cell* eval_path(const actions::EvalPathArgs& a) {
    const int32_t field = field_index(*a.element);
    // The path can be null, and then the element stands in for it in the error.
    if (field == 0) error::fire(error::Id::invalid_path, {a.path ? *a.path : *a.element, *a.element});
    const double t = get_double(*a.parent);
    if (!a.value) return stack::push(field_value(t, field));
    set_double(*a.parent, assign_field(t, field, *a.value));
    return a.parent;
}

// The swap puts the date in the first argument slot, so date + time and time + date are worked out
// by the same code.
Cell* add() {
    if (type_of(*stack::arg(1)) != TypeId::date) return float_::do_math(MathOp::add);
    // time + date is the date plus the time.
    std::swap(*stack::arg(0), *stack::arg(1));
    return date::add_subtract(false);
}

// Only a date on the right is refused here; other operands go on to float! arithmetic.
Cell* subtract() {
    if (type_of(*stack::arg(1)) == TypeId::date)
        error::fire(error::Id::not_related, {error::WordArg{"subtract"}, datatype::value(TypeId::time)});
    return float_::do_math(MathOp::subtract);
}

// A time times a time would be in square seconds, which no datatype here stands for, so it raises
// an error.
Cell* multiply() {
    if (type_of(*stack::arg(1)) == TypeId::time)
        error::fire(error::Id::not_related, {error::WordArg{"multiply"}, datatype::value(TypeId::time)});
    return float_::do_math(MathOp::multiply);
}

// A time divided by a time is a ratio.
Cell* divide() {
    // The divisor's type is noted before do_math runs, since the call works on the same stack
    // arguments and may overwrite them.
    const bool ratio = type_of(*stack::arg(1)) == TypeId::time;
    Cell* r = float_::do_math(MathOp::divide);
    // Only the type is changed; the double in the payload stays. 1:30:00 divided by 0:30:00 is
    // 5400 / 1800, so the cell becomes the float! 3.0.
    if (ratio) set_type_keep_flags(*r, TypeId::float_);
    return r;
}

Cell* round(Cell* value, const Cell* scale, bool even, bool down, bool half_down, bool floor, bool ceiling,
            bool half_ceiling) {
    if (scale && type_of(*scale) == TypeId::money)
        error::fire(error::Id::not_related, {error::WordArg{"round"}, datatype::value(TypeId::money)});
    Cell* r = float_::round(value, scale, RoundFlags{even, down, half_down, floor, ceiling, half_ceiling});
    // The rounded result can come back as an integer!, so both kinds are read before the same cell
    // is turned into a time! again.
    const double seconds = type_of(*r) == TypeId::integer ? double(get_int(*r)) : get_double(*r);
    return make_at(*r, seconds);
}

// Parity of the whole seconds within the minute.
int32_t whole_second(double t) {
    // A time stored as 2.9999999999 would be cut to 2; the nudge lifts it over 3, so it counts as
    // odd. copysign moves negative times away from zero in the same way.
    const double nudged = t + std::copysign(tiny, t);
    return integer::from_double_checked(std::fmod(nudged, seconds_per_minute));
}
Cell* even_q() { return logic::box(whole_second(get_double(*stack::result())) % 2 == 0); }
// The remainder is compared with 0, not 1, because in C++ -3 % 2 is -1.
Cell* odd_q() { return logic::box(whole_second(get_double(*stack::result())) % 2 != 0); }

// Shares field_index and field_value with eval_path but fails differently: an unknown word raises
// cannot_use, and any other bad index raises out_of_range.
const Cell* pick(Cell* value, Cell* index_cell, int32_t) {
    const int32_t field = field_index(*index_cell);
    if (field == 0) {
        if (type_of(*index_cell) == TypeId::word) error::fire(error::Id::cannot_use, {*index_cell, *value});
        error::fire(error::Id::out_of_range, {*index_cell});
    }
    return stack::push(field_value(get_double(*value), field));
}

}  // namespace

// ---- registration

void init() {
    datatype::ActionRow row;
    // To is bound to the same function as make, so a change to make alters both.
    row.own<Action::make>(make).own<Action::to>(make).own<Action::form>(form).own<Action::mold>(mold);
    row.own<Action::eval_path>(eval_path).own<Action::add>(add).own<Action::subtract>(subtract);
    row.own<Action::multiply>(multiply).own<Action::divide>(divide).own<Action::round>(round);
    row.own<Action::even_q>(even_q).own<Action::odd_q>(odd_q).own<Action::pick>(pick);
    for (Action a : {Action::random, Action::compare, Action::absolute, Action::negate, Action::remainder})
        row.inherit(a);
    row.traits(type_flag::literal | type_flag::map_key | type_flag::held_in_cell | type_flag::real | type_flag::plain_make,
               qorbin::Record::double_);
    // Identity is judged by w2 and w3, the two words that hold the double, so w1 plays no part.
    row.identity(datatype::identity::w2 | datatype::identity::w3).sign(&number_value::sign).zero(&number_value::is_zero);
    datatype::register_type(TypeId::time, TypeId::float_, row);
}

}  // namespace qor::time_
