// The calendar under date!: day numbers, weeks, zones and the normalisation
// of times (see date_calendar.h for the packed word).
#include "runtime/datatypes/date_calendar.h"

#include <cmath>
#include <cstdlib>

#include "runtime/datatypes/datatype.h"
#include "runtime/core/error_fire.h"

namespace qor::date {

namespace {

// Divisions that round down, so that negative years count like positive ones.
constexpr int64_t floor_div(int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }
// With a positive b the result lies in 0 to b - 1 even for a negative a: floor_mod(-1, 7) is 6,
// where % alone gives -1.
constexpr int64_t floor_mod(int64_t a, int64_t b) { return a - floor_div(a, b) * b; }

// Days from day 0 to 1 March of year y.
constexpr int64_t days_before_march(int64_t y) {
    // A year counted from March has its leap day last, so the leap days before 1 March of y follow
    // from y alone.
    return 365 * y + floor_div(y, 4) - floor_div(y, 100) + floor_div(y, 400);
}

// The day number of a calendar date; constexpr, so the limits are worked
// out when compiling.
constexpr int64_t to_days_constant(int64_t year, int32_t month, int64_t day) {
    const int64_t m = (month + 9) % 12;  // March is 0, February 11
    const int64_t y = year - m / 10;     // January and February count to the year before
    // The middle term is the days from 1 March to the month's first: 0 for March, 31 for April,
    // 306 for January. 1970-01-01 has m 10 and y 1969, so 719162 + 306 + 0 gives 719468, which is
    // epoch_day.
    return days_before_march(y) + (306 * m + 5) / 10 + (day - 1);
}

[[noreturn]] void out_of_range() { error::fire(error::Id::type_limit, {datatype::value(TypeId::date)}); }

// Local times beyond this many hours can hold no date.
constexpr double max_hours = 1e12;

}  // namespace

// ---- zones

uint32_t zone_bits(int32_t hours, int32_t minutes, bool west) {
    // Hours wrap at 16, and 60 minutes give quarter 0 with no carry into the hours. Widening
    // before abs keeps the most negative int32 defined.
    const uint32_t h = static_cast<uint32_t>(std::abs(int64_t{hours})) & 15;
    const uint32_t q = static_cast<uint32_t>(std::abs(int64_t{minutes}) / 15) & 3;
    return (west && (h | q) != 0 ? zone_west : 0) | h << 2 | q;
}

// ---- calendar arithmetic

bool leap_year(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int32_t days_in_month(int64_t year, int32_t month) {
    static constexpr int32_t days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month indexes the table unchecked, so callers must pass 1 to 12.
    return month == 2 && leap_year(year) ? 29 : days[month - 1];
}

int64_t to_days(int64_t year, int32_t month, int64_t day) { return to_days_constant(year, month, day); }

// The shifted count is the day number's, fifty cycles on.
static_assert(shifted::days == to_days_constant(shifted::years, 3, 1) && shifted::days % 7 == 0);

Ymd ymd_of_days(int64_t days) {
    // Estimates the March-based year from the mean year of 365.2425 days. The estimate can be one
    // too high at a year's end: day 364 gives 1, so r is -1 and the step back makes it year 0.
    int64_t y = floor_div(10000 * days + 14780, 3652425);
    int64_t r = days - days_before_march(y);
    if (r < 0) {
        y--;
        r = days - days_before_march(y);
    }
    // Here r counts from 1 March and mi is 0 for March. Day 719468 has y 1969, r 306 and mi 10,
    // which gives year 1970, month 1, day 1.
    const int64_t mi = (100 * r + 52) / 3060;
    return {y + (mi + 2) / 12, static_cast<int32_t>((mi + 2) % 12 + 1),
            static_cast<int32_t>(r - (mi * 306 + 5) / 10 + 1)};
}

bool days_in_range(int64_t days) {
    constexpr int64_t first = to_days_constant(min_year, 1, 1), last = to_days_constant(max_year, 12, 31);
    return days >= first && days <= last;
}

uint32_t from_days(int64_t days, uint32_t zone, bool time) {
    // This must come before packing: the year field has 15 bits, and a larger year would lose its
    // high bits. A negative year within range survives, as year_of's arithmetic shift restores the
    // sign.
    if (!days_in_range(days)) out_of_range();
    const Ymd d = ymd_of_days(days);
    return static_cast<uint32_t>(d.year) << 17 | static_cast<uint32_t>(d.month) << 12 |
           static_cast<uint32_t>(d.day) << 7 | (time ? time_flag : 0) | (zone & zone_mask);
}

uint32_t add_days_across(uint32_t w, int64_t days) {
    // The last days of a month change the day bits alone too, in the years
    // from_days would take.
    const int64_t day = day_of(w) + days;
    const int32_t month = month_of(w), year = year_of(w);
    // The month test keeps days_in_month inside its table, since the month bits can also hold 0
    // and 13 to 15.
    if (day >= 1 && month >= 1 && month <= 12 && year >= min_year && year <= max_year &&
        day <= days_in_month(year, month))
        return (w & ~(uint32_t{31} << 7)) | static_cast<uint32_t>(day) << 7;
    return from_days(to_days(w) + days, zone_of(w), has_time(w));
}

int32_t weekday0(int64_t days) { return static_cast<int32_t>(floor_mod(days + 2, 7)); }

IsoWeekStart iso_week_start(int64_t year) {
    const int64_t jan1 = to_days(year, 1, 1);
    // Going back b days from 1 January reaches the Monday of its week. 2021 begins on a Friday, so
    // b is 4 and week 1 starts 7 days after that Monday, on 4 January.
    const int32_t b = weekday0(jan1);
    // 1 January on Friday to Sunday belongs to the previous year's last week.
    return {jan1 - b + (b >= 4 ? 7 : 0), b + 1};
}

int32_t iso_week(uint32_t w) {
    const int64_t year = year_of(w);
    const int64_t g = to_days(w);
    const IsoWeekStart s = iso_week_start(year);
    if (g < s.monday) {
        // The last week of the previous year: 53 weeks when that year began
        // on a Thursday, or on a Wednesday in a leap year.
        switch (s.jan1_weekday) {
            case 5: return 53;
            // A year before a Saturday 1 January began on a Thursday only if it was a leap year.
            // For 1 January 2022 the year before is 2021, not a leap year, so the week is 52.
            case 6: return leap_year(year - 1) ? 53 : 52;
            default: return 52;
        }
    }
    // The last days of December can fall in week 1 of the next year: 30 December 2024 is that
    // week's Monday, so it passes this test and gets 1.
    if (g < iso_week_start(year + 1).monday) return static_cast<int32_t>((g - s.monday) / 7 + 1);
    return 1;
}

int32_t sunday_week(uint32_t w) {
    const int64_t e = floor_mod(days_at_year_start(w) + 3, 7);  // 1 January's weekday, Sunday = 0
    const int64_t d = year_day(w);
    // Week 1 ends on the first Saturday, day 7 - e. 2024 begins on a Monday, so e is 1: day 6 is
    // in week 1, and day 7, a Sunday, gives (7 + 1 - 1) / 7 + 1 = 2.
    return static_cast<int32_t>(d <= 7 - e ? 1 : (d + e - 1) / 7 + 1);
}

// ---- times and zones

int64_t to_epoch(uint32_t w, double seconds) {
    const double rounded = std::floor(seconds + 0.5);
    // A NaN, infinite or huge time counts as 0, because converting it to an integer could be
    // undefined; the result is then the date's midnight.
    const int64_t whole = std::isfinite(rounded) && std::fabs(rounded) < 1e15 ? static_cast<int64_t>(rounded) : 0;
    return (to_days(w) - epoch_day) * 86400 + whole;
}

int64_t normalize(int64_t days, double& time, uint32_t zone) {
    const double zone_hours = zone_seconds(zone) / 3600.0;
    const double local_hours = time / 3600.0 + zone_hours;
    // The negated comparison also catches NaN, and it has to precede the integer conversion below.
    if (!(std::fabs(local_hours) <= max_hours)) out_of_range();
    // This truncates towards zero, so a negative local time can stay negative until the step below
    // borrows a day. In zone 0, -30:00 first moves one day back to -6:00, then another to 18:00.
    const int64_t whole_days = static_cast<int64_t>(std::trunc(local_hours)) / 24;
    time -= static_cast<double>(whole_days) * seconds_per_day;
    days += whole_days;
    if (zone_hours * 3600.0 + time < 0) {
        time += seconds_per_day;
        days--;
    }
    return days;
}

Instant utc_instant(uint32_t w, double seconds) {
    const int64_t days = to_days(w);
    // Such a time, or a NaN, cannot be split into days through an integer, so it is answered as it
    // is.
    if (!(std::fabs(seconds) <= max_hours * 3600.0)) return {days, seconds};
    // A local 03:00 at +05:30 is stored as -9000: q is -1 and r is 77400, which is 21:30 UTC on
    // the day before.
    int64_t q = static_cast<int64_t>(std::floor(seconds / seconds_per_day));
    double r = seconds - static_cast<double>(q) * seconds_per_day;
    // The division may round across a day's edge; the remainder says which.
    if (r < 0) {
        r += seconds_per_day;
        q--;
    }
    if (r >= seconds_per_day) {
        r -= seconds_per_day;
        q++;
    }
    return {days + q, r + 0.0};  // -0.0 becomes 0.0
}

// ---- date cells

void store(Cell& date, uint32_t w, double time) {
    date.w1 = w;
    set_double(date, time);
}

void move_to_day(Cell& date, int64_t days) {
    const uint32_t w = word_of(date);
    // A day out of range raises before w1 is written, so the date is then unchanged.
    date.w1 = from_days(days, zone_of(w), has_time(w));
}

void set_time(Cell& date, double time, bool convert) {
    const uint32_t w = word_of(date);
    if (convert) time = to_utc(time, zone_of(w));
    const int64_t days = normalize(to_days(w), time, zone_of(w));
    store(date, from_days(days, zone_of(w), has_time(w)), time);
}

void difference(Cell& a, const Cell& b) {
    // Both operands are read before `a` is overwritten. The zones play no part, because the stored
    // times are already UTC.
    const double seconds = static_cast<double>(to_days(word_of(a)) - to_days(word_of(b))) * seconds_per_day +
                           (time_of(a) - time_of(b));
    set_header(a, TypeId::time);
    a.w1 = 0;
    set_double(a, seconds);
}

void set_week(Cell& date, int64_t v) {
    move_to_day(date, iso_week_start(year_of(word_of(date))).monday + 7 * v - 7);
}

void set_weekday(Cell& date, int64_t v) {
    const int64_t g = to_days(word_of(date));
    // Values outside 1-7 run into the neighbouring weeks: 0 is the Sunday before this week, 8 the
    // Monday after it.
    move_to_day(date, g + v - weekday0(g) - 1);
}

void set_yearday(Cell& date, int64_t v) { move_to_day(date, days_at_year_start(word_of(date)) + v - 1); }

Ymd carry_month(int64_t year, int64_t v) {
    // Counting months from 0 makes the carry a plain division: month 14 of 2024 is 24301, which
    // gives 2025 and month 2. The day in the result is only a filler.
    const int64_t months = year * 12 + (v - 1);
    return {floor_div(months, 12), static_cast<int32_t>(floor_mod(months, 12) + 1), 0};
}

void set_month(Cell& date, int64_t v) {
    const uint32_t w = word_of(date);
    const Ymd ym = carry_month(year_of(w), v);
    if (ym.year < min_year || ym.year > max_year) out_of_range();
    // The day is kept and counted on past a short month: 31 January 2024 set to month 2 becomes 2
    // March.
    move_to_day(date, to_days(ym.year, ym.month, day_of(w)));
}

// ---- constructors

uint32_t zone_of_offset(int32_t seconds) {
    constexpr int64_t max_offset = 15 * 3600 + 45 * 60;
    // Rounds a half quarter eastwards: 1000 seconds become 900, and -450 becomes 0. Widening first
    // keeps the addition from overflowing.
    int64_t rounded = floor_div(static_cast<int64_t>(seconds) + 450, 900) * 900;
    if (rounded > max_offset) rounded = max_offset;
    if (rounded < -max_offset) rounded = -max_offset;
    const int64_t magnitude = rounded < 0 ? -rounded : rounded;
    return zone_bits(static_cast<int32_t>(magnitude / 3600), static_cast<int32_t>(magnitude % 3600 / 60),
                     rounded < 0);
}

Cell* make_from_epoch(Cell& cell, int64_t seconds, double fraction, uint32_t zone) {
    // The zone decides the day, but the time stays UTC. 72000 seconds at +05:30 fall on 2 January
    // 1970 with -14400 stored, which is 01:30 local.
    const int64_t days = epoch_day + floor_div(seconds + zone_seconds(zone), 86400);
    set_header(cell, TypeId::date);
    store(cell, from_days(days, zone, true), static_cast<double>(seconds - (days - epoch_day) * 86400) + fraction);
    return &cell;
}

Cell* make_at(Cell& cell, int32_t year, int32_t month, int32_t day, double time, uint32_t zone, bool with_time) {
    set_header(cell, TypeId::date);
    // Masking keeps month and day from spilling into neighbouring fields, but nothing is
    // range-checked or normalised: a time of 24:00 or more would not move the date.
    uint32_t w = static_cast<uint32_t>(year) << 17 | static_cast<uint32_t>(month & 15) << 12 |
                 static_cast<uint32_t>(day & 31) << 7 | (zone & zone_mask);
    if (with_time) w |= time_flag;
    store(cell, w, with_time ? to_utc(time, zone) : 0.0);
    return &cell;
}

Cell* make_at_hms(Cell& cell, int32_t year, int32_t month, int32_t day, int32_t hours, int32_t minutes,
                  double seconds, int64_t nanoseconds) {
    set_header(cell, TypeId::date);
    const uint32_t w = static_cast<uint32_t>(year) << 17 | static_cast<uint32_t>(month & 15) << 12 |
                       static_cast<uint32_t>(day & 31) << 7 | time_flag;
    // The hours and minutes are multiplied as doubles, so large counts cannot overflow an int.
    // With no zone bits, local time and stored time are the same.
    store(cell, w, 3600.0 * hours + 60.0 * minutes + seconds + 1e-9 * static_cast<double>(nanoseconds));
    return &cell;
}

}  // namespace qor::date
