// date!: a calendar date with an optional time of day and time zone, in
// one cell (the packed word and the calendar are date_calendar.h's). Dates
// are written as day, month name and year, then "/" and the local time and
// zone: 15-Mar-2024/10:30:00+05:30.
//
// Two dates compare by the instant they denote, so the same moment written
// in two zones is equal; `same?` asks for identical bits.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "runtime/core/cell.h"
#include "runtime/core/symbol_ids.h"
#include "runtime/datatypes/date_calendar.h"
#include "runtime/datatypes/actions.h"

namespace qor::date {

// The fields, by the index that paths and pick use.
enum class Field : uint8_t {
    date = 1, year, month, day, zone, time, hour, minute, second, weekday, yearday, timezone, week, isoweek,
};
inline constexpr int32_t field_count = 14;
[[nodiscard]] constexpr int32_t to_int32(Field f) { return static_cast<int32_t>(f); }

// The field words in index order; `julian` also names `yearday`.
inline constexpr Sym field_words[field_count] = {
    Sym::date,    Sym::year,    Sym::month,   Sym::day,      Sym::zone, Sym::time,    Sym::hour,
    Sym::minute,  Sym::second,  Sym::weekday, Sym::yearday,  Sym::timezone, Sym::week, Sym::isoweek,
};

// The field index (1-14) of each symbol up to the last field word, 0 for
// the others: a path's field is read with one load, not a search.
inline constexpr uint32_t field_table_size = [] {
    uint32_t last = to_int(Sym::julian);
    for (Sym s : field_words) last = std::max(last, to_int(s));
    return last + 1;
}();
inline constexpr std::array<int8_t, field_table_size> field_table = [] {
    std::array<int8_t, field_table_size> t{};
    for (int32_t i = field_count - 1; i >= 0; i--) t[to_int(field_words[i])] = static_cast<int8_t>(i + 1);
    t[to_int(Sym::julian)] = static_cast<int8_t>(Field::yearday);
    return t;
}();

// The field index (1-14) a symbol names exactly, -1 for any other.
[[nodiscard]] inline int32_t field_of_symbol(uint32_t sym) {
    const int32_t index = sym < field_table_size ? field_table[sym] : 0;
    return index > 0 ? index : -1;
}

// The field a word spelled otherwise names, by its canonical symbol; -1
// when none.
[[nodiscard]] int32_t field_by_alias(const Cell& word);

// The field index (1-14) a word names, -1 when it names none (`julian` is
// `yearday`). The runtime's own spellings are interned first, each its own
// canonical symbol, so the word as spelled is looked up first: the usual
// lower-case spelling needs no alias look-up.
[[nodiscard]] inline int32_t get_field(const Cell& word) {
    const int32_t exact = field_of_symbol(word.w2);
    return exact > 0 ? exact : field_by_alias(word);
}

// The value of field 1-14 of a date (read from its local time).
[[nodiscard]] Cell field_value(const Cell& date, int32_t index);

// The date's local time of day: the stored time shifted by its zone (0:00
// for a date without a time).
[[nodiscard]] inline double local_time(const Cell& date) {
    const uint32_t w = word_of(date);
    return has_time(w) ? to_local(time_of(date), zone_of(w)) : 0.0;
}

// add and subtract with the date in the result slot and a number of days,
// a time! or (subtract) another date in the second argument cell.
Cell* add_subtract(bool subtract);

// The path access and pick of date! (date_fields.cpp).
Cell* eval_path(const actions::EvalPathArgs& args);
const Cell* pick(Cell* date, Cell* index_cell, int32_t index);

// script `bad-to-arg` with date! and the value.
[[noreturn]] void invalid_arg(const Cell& value);

// Where the month names of the text form come from: the environment
// installs a reader of system/locale/months; until then the English names
// serve.
using MonthNames = Cell (*)();
void install_month_names(MonthNames reader);

void init();  // registers date!

}  // namespace qor::date
