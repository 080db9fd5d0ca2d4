// date!: the fourteen fields that paths and pick read, and their
// assignment through paths.
#include <cmath>

#include "runtime/datatypes/date.h"
#include "runtime/datatypes/float.h"
#include "runtime/datatypes/integer.h"
#include "runtime/datatypes/none.h"
#include "runtime/datatypes/time.h"
#include "runtime/core/error_fire.h"
#include "runtime/memory/data_stack.h"
#include "runtime/words/symbol.h"
#include "runtime/core/symbol_ids.h"

namespace qor::date {

namespace {

Field field_of(int32_t index) { return static_cast<Field>(index); }

// The index an element names: an integer 1-14 or a field word; 0 otherwise.
int32_t element_index(const Cell& element) {
    if (type_of(element) == TypeId::integer) {
        const int32_t i = get_int(element);
        // 0 can stand for "no field" because the indices start at 1; the -1 of get_field is turned
        // into it below.
        return i >= 1 && i <= field_count ? i : 0;
    }
    if (type_of(element) != TypeId::word) return 0;
    const int32_t i = get_field(element);
    return i < 0 ? 0 : i;
}

Cell time_cell(double seconds) {
    Cell c{};
    time_::make_at(c, seconds);
    return c;
}

// The zone a `zone` or `timezone` assignment gives: an integer of hours
// (taken modulo 16) or a time! (its hours modulo 16 and its minutes).
uint32_t zone_of_value(const Cell& v) {
    if (type_of(v) == TypeId::integer) {
        // The remainder keeps its sign, so -17 gives one hour west, while -16 gives a zero offset.
        const int32_t hours = get_int(v) % 16;
        return zone_bits(hours, 0, hours < 0);
    }
    // Infinite and NaN times are refused here, as the remainders below would be NaN and could not
    // be converted to integers.
    if (type_of(v) != TypeId::time || !std::isfinite(get_double(v))) error::fire(error::Id::invalid_arg, {v});
    const double t = get_double(v);
    const double hours = std::trunc(std::fmod(t, 16 * 3600.0) / 3600.0);
    // The minutes come from the magnitude and the side from t itself, so -0:30 stays west although
    // its hours are 0. zone_bits drops what is left of a quarter: 5:40 becomes 5:30.
    const double minutes = std::floor(std::fmod(std::fabs(t), 3600.0) / 60.0);
    return zone_bits(static_cast<int32_t>(hours), static_cast<int32_t>(minutes), t < 0);
}

int64_t integer_value(const Cell& v) {
    if (type_of(v) != TypeId::integer) error::fire(error::Id::invalid_arg, {v});
    // Answering 64 bits lets the callers multiply by 7 or 12 without overflow.
    return get_int(v);
}

// Assigns field `index` of the date in place.
void assign(Cell& date, int32_t index, const Cell& v) {
    const uint32_t w = word_of(date);
    const uint32_t kept = w & (time_flag | zone_mask);
    switch (field_of(index)) {
        case Field::date:
            if (type_of(v) != TypeId::date) error::fire(error::Id::invalid_arg, {v});
            // Only year, month and day are taken from the value; the stored time is untouched, so
            // the local time of day stays the same.
            date.w1 = (word_of(v) & ~(time_flag | zone_mask)) | kept;
            return;
        case Field::year:
            // 29 February moved to a year without one becomes 1 March, since to_days counts the
            // day on from the first of the month.
            move_to_day(date, to_days(integer_value(v), month_of(w), day_of(w)));
            return;
        case Field::month: set_month(date, integer_value(v)); return;
        // The value becomes a distance from the current day, so day 0 is the last day of the month
        // before and day 31 of April is 1 May.
        case Field::day:
            // A day within the month changes the day bits alone.
            date.w1 = add_days(w, integer_value(v) - day_of(w));
            return;
        case Field::weekday: set_weekday(date, integer_value(v)); return;
        case Field::yearday: set_yearday(date, integer_value(v)); return;
        case Field::week: {
            const int64_t week = integer_value(v);
            const int64_t jan1 = days_at_year_start(w);
            const int64_t e = (weekday0(jan1) + 1) % 7;  // 1 January's weekday, Sunday = 0
            // Week 1 goes to 1 January, as its Sunday may lie in the year before; later weeks go
            // to their Sunday. In 2024 e is 1, so week 2 is 1 January plus 14 - 1 - 7 = 6 days, 7
            // January. This matches the numbering of sunday_week.
            move_to_day(date, week <= 1 ? jan1 : jan1 + 7 * week - e - 7);
            return;
        }
        case Field::isoweek: set_week(date, integer_value(v)); return;
        case Field::time:
            if (type_of(v) == TypeId::none) {
                // The zone bits stay in the word, hidden from reading while there is no time; a
                // time assigned later is taken as local in that zone.
                store(date, w & ~time_flag, 0.0);
                return;
            }
            if (type_of(v) != TypeId::time) error::fire(error::Id::invalid_arg, {v});
            // The flag has to be set first, because set_time copies it from the cell into the new
            // word.
            date.w1 = w | time_flag;
            set_time(date, get_double(v), true);
            return;
        case Field::hour:
        case Field::minute:
        // The index becomes 1, 2 or 3 for hour, minute and second, the numbering field_value uses
        // too. A date without a time starts from 0:00 and gains one, and a result past midnight
        // moves the day.
        case Field::second: {
            // The local time changes as asked, whatever the zone's quarters.
            const double local = time_::assign_field(local_time(date), index - to_int32(Field::hour) + 1, v);
            date.w1 = w | time_flag;
            set_time(date, local, true);
            return;
        }
        case Field::zone: {
            // The local time stays; the instant moves.
            const double local = local_time(date);
            const uint32_t zone = zone_of_value(v);
            // Local date and local time are both unchanged, so nothing needs normalising. 10:30 at
            // +05:30 is stored as 18000; zone +02:00 makes that 30600.
            store(date, (w & ~zone_mask) | time_flag | zone, to_utc(local, zone));
            return;
        }
        case Field::timezone: {
            // The instant stays; the local time moves.
            const uint32_t zone = zone_of_value(v);
            double time = time_of(date);
            // The new zone can put the same instant on another day: 15 March 10:30 at +05:30, set
            // to -8, becomes 14 March 21:00. A date without a time counts from its stored 0, read
            // as UTC, where `zone` would take 0:00 as local.
            const int64_t days = normalize(to_days(w), time, zone);
            store(date, from_days(days, zone, true), time);
            return;
        }
    }
}

}  // namespace

// A word spelled otherwise than the field words: its canonical symbol.
int32_t field_by_alias(const Cell& word) {
    const uint32_t sym = symbol::resolve_alias(word.w2);
    // A word that is its own canonical symbol is no alias, and get_field has already looked it up
    // as spelled.
    return sym == word.w2 ? -1 : field_of_symbol(sym);
}

Cell field_value(const Cell& date, int32_t index) {
    const uint32_t w = word_of(date);
    switch (field_of(index)) {
        case Field::date: {
            Cell d = date;
            // The word already holds the local date, so dropping zone and time needs no
            // conversion.
            store(d, w & ~(time_flag | zone_mask), 0.0);
            return d;
        }
        case Field::year: return integer::cell(year_of(w));
        case Field::month: return integer::cell(month_of(w));
        case Field::day: return integer::cell(day_of(w));
        case Field::zone:
        // Both names read the same offset and differ only when assigned. The test is on the time
        // flag, so zone bits kept without a time read as none.
        case Field::timezone: return has_time(w) ? time_cell(zone_seconds(zone_of(w))) : none::value;
        case Field::time: return has_time(w) ? time_cell(local_time(date)) : none::value;
        // Unlike `time`, the hour, minute and second do not test the flag: without a time they are
        // read from 0:00.
        case Field::hour: return time_::field_value(local_time(date), 1);
        case Field::minute: return time_::field_value(local_time(date), 2);
        case Field::second: return time_::field_value(local_time(date), 3);
        case Field::weekday: return integer::cell(weekday_of(w) + 1);
        case Field::yearday: return integer::cell(year_day(w));
        case Field::week: return integer::cell(sunday_week(w));
        case Field::isoweek: return integer::cell(iso_week(w));
    }
    error::unreachable();
}

Cell* eval_path(const actions::EvalPathArgs& a) {
    const int32_t index = element_index(*a.element);
    if (index == 0) error::fire(error::Id::invalid_path, {a.path ? *a.path : *a.element, *a.element});
    // Reading pushes a new cell and leaves the parent alone, whereas an assignment changes the
    // parent in place and answers it.
    if (!a.value) return stack::push(field_value(*a.parent, index));
    assign(*a.parent, index, *a.value);
    return a.parent;
}

// The integer argument is ignored: the index cell may hold a field word, which element_index
// resolves as it does for paths.
const Cell* pick(Cell* date, Cell* index_cell, int32_t) {
    const int32_t index = element_index(*index_cell);
    if (index == 0) error::fire(error::Id::out_of_range, {*index_cell});
    return stack::push(field_value(*date, index));
}

}  // namespace qor::date
