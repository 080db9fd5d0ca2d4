// Decimal and binary float conversion: digits, layout, reading, round trips.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "runtime/datatypes/float_text.h"
#include "runtime/datatypes/number_text.h"

namespace qor::float_text {
namespace {

// Doubles and text are converted in both directions here: float_to_digits yields digits with a
// decimal position, form and layout turn a double into text, and text_to_float reads text back and
// reports how many characters it left unread. Tables pin down the edge cases, then seeded random
// draws check that text reads back to the same double and that digits agree with snprintf. Exact
// results are compared through bits_of, because == treats 0.0 and -0.0 as equal. The last two
// tests cover number_text, its float syntax check and its integer reader.
uint64_t bits_of(double d) {
    uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    return b;
}

TEST(FloatText, DigitsShortestAndWithPrecision) {
    // The point counts from the start of the digits, as if the value were 0.digits times ten to
    // that power: 123.456 is "123456" with 3, and -0.00125 is "125" with -2. Precision 0 asks for
    // the shortest digits. At precision 3, 9.9999999 rounds up to 10.0 and loses its trailing
    // zeros, leaving "1" with point 2. Infinities and NaN carry their whole text, sign included,
    // in the digits.
    const struct {
        double value;
        int precision;
        const char* digits;
        int point;
        bool negative;
    } cases[] = {
        {0.1, 0, "1", 0, false},
        {123.456, 0, "123456", 3, false},
        {-0.00125, 0, "125", -2, true},
        {1e17, 0, "1", 18, false},
        {0.0, 0, "0", 1, false},
        {-0.0, 0, "0", 1, true},
        {5e-324, 0, "5", -323, false},
        {DBL_MAX, 0, "17976931348623157", 309, false},
        {0.1, 20, "10000000000000000555", 0, false},
        {2.0 / 3.0, 6, "666667", 0, false},
        {1.5, 6, "15", 1, false},
        {9.9999999, 3, "1", 2, false},
        {1.0 / 0.0, 0, "1.#INF", special_position, false},
        {-1.0 / 0.0, 0, "-1.#INF", special_position, true},
        {std::nan(""), 0, "1.#NaN", special_position, false},
    };
    for (const auto& c : cases) {
        const Digits d = float_to_digits(c.value, c.precision);
        EXPECT_EQ(d.digits.view(), c.digits) << c.value;
        EXPECT_EQ(d.point, c.point) << c.value;
        EXPECT_EQ(d.negative, c.negative) << c.value;
    }
    // With the third argument set, negative zero comes back as finished text under its own marker,
    // not as the digit "0" with point 1.
    const Digits zero = float_to_digits(-0.0, 0, true);
    EXPECT_EQ(zero.digits.view(), "-0.0");
    EXPECT_EQ(zero.point, zero_position);
}

TEST(FloatText, Layout) {
    // Plain notation still holds at 1e16 and 1e-7; 1e17 and 1e-8 switch to an exponent. Keeping
    // the point adds ".0" to a whole mantissa too, hence "1.0e17".
    const struct {
        double value;
        bool keep_point;
        const char* text;
    } cases[] = {
        {0.1, false, "0.1"},
        {1e17, false, "1e17"},
        {1e17, true, "1.0e17"},
        {1e16, false, "10000000000000000"},
        {1e16, true, "10000000000000000.0"},
        {1e-7, false, "0.0000001"},
        {1e-8, false, "1e-8"},
        {1.25e-8, false, "1.25e-8"},
        {-1.5e300, true, "-1.5e300"},
        {1.0 / 0.0, true, "1.#INF"},
        {-1.0 / 0.0, true, "-1.#INF"},
        {std::nan(""), true, "1.#NaN"},
        {-0.0, true, "-0.0"},
        {-0.0, false, "-0"},
        {12345.0, false, "12345"},
        {123.5, false, "123.5"},
    };
    for (const auto& c : cases) EXPECT_EQ(form(c.value, 0, c.keep_point).view(), c.text) << c.value;
    EXPECT_EQ(form(2.0 / 3.0, 6, false).view(), "0.666667");
}

TEST(FloatText, ReadingRoundsHalfwayToEven) {
    // Adjust is added to the decimal exponent, so "50" with -2 reads as 0.5. Above 2^53 doubles
    // are 2 apart: 9007199254740993 is a tie and goes down to ...992, while ...995 goes up to
    // ...996, the even mantissa each time. An exponent mark without digits is not consumed, so
    // "1e" gives 1.0 with one character unread.
    const struct {
        const char* text;
        int adjust;
        double expected;
        size_t unread;
    } cases[] = {
        {"9007199254740993", 0, 9007199254740992.0, 0},
        {"9007199254740995", 0, 9007199254740996.0, 0},
        {"1.00000000000000011102230246251565404236316680908203125", 0, 1.0, 0},
        {"1.00000000000000011102230246251565404236316680908203125001", 0, 1.0000000000000002, 0},
        {"0.1", 0, 0.1, 0},
        {"+000123.4500e-2", 0, 1.2345, 0},
        {"-2.5E+3", 0, -2500.0, 0},
        {".5", 0, 0.5, 0},
        {"5.", 0, 5.0, 0},
        {"50", -2, 0.5, 0},
        {"12.5", -2, 0.125, 0},
        {"1e400", 0, HUGE_VAL, 0},
        {"-1e400", 0, -HUGE_VAL, 0},
        {"1e-400", 0, 0.0, 0},
        {"1e99999999999999999999", 0, HUGE_VAL, 0},
        {"4.9406564584124654e-324", 0, 5e-324, 0},
        {"2.4703282292062328e-324", 0, 5e-324, 0},
        {"2.4703282292062327e-324", 0, 0.0, 0},
        {"1.7976931348623158e308", 0, DBL_MAX, 0},
        {"1.7976931348623159e308", 0, HUGE_VAL, 0},
        {"1.5abc", 0, 1.5, 3},
        {"1e", 0, 1.0, 1},
        {"abc", 0, 0.0, 3},
        {"1.#INF", 0, HUGE_VAL, 0},
        {"-1.#inf", 0, -HUGE_VAL, 0},
    };
    for (const auto& c : cases) {
        // No row expects 99, so a call that never sets the count fails.
        size_t unread = 99;
        const double v = text_to_float(c.text, c.adjust, unread);
        EXPECT_EQ(bits_of(v), bits_of(c.expected)) << c.text << " gave " << v;
        EXPECT_EQ(unread, c.unread) << c.text;
    }
    size_t unread = 99;
    // NaN stays out of the table because it has many bit patterns, so comparing bits could reject
    // a valid one.
    EXPECT_TRUE(std::isnan(text_to_float("1.#NaN", 0, unread)));
    EXPECT_EQ(unread, 0u);
}

// Halfway between 1 and the next double, decided only by a digit far beyond
// the digits a double needs.
TEST(FloatText, ReadingLooksAtEveryDigit) {
    // Exactly 1 + 2^-53, written out in full.
    const std::string half = "1.00000000000000011102230246251565404236316680908203125";
    size_t unread;
    EXPECT_EQ(text_to_float(half + std::string(2000, '0'), 0, unread), 1.0);
    // The final 1 lifts the value just above the tie, so a reader that dropped the far digits
    // would answer 1.0.
    EXPECT_EQ(text_to_float(half + std::string(2000, '0') + "1", 0, unread), std::nextafter(1.0, 2.0));
    EXPECT_EQ(unread, 0u);
    // The digits alone mean 1e-401, which would underflow to zero; the exponent has to be combined
    // with the leading zeros first, giving 1e99.
    EXPECT_EQ(text_to_float("0." + std::string(400, '0') + "1e500", 0, unread), 1e99);
}

// Every finite double survives the trip through its shortest text and its
// layout, in both notations.
TEST(FloatText, MillionRandomRoundTripsAreExact) {
    std::mt19937_64 gen(20240611);
    int checked = 0;
    for (int i = 0; i < 1'000'000; i++) {
        // Half the draws near 1, so that plain notation is exercised too.
        uint64_t bits = gen();
        // The mask keeps the sign and the 52 fraction bits, and the new biased exponent of 990 to
        // 1079 puts the magnitude between 2^-33 and 2^57.
        if (i % 4 < 2) bits = (bits & 0x800FFFFFFFFFFFFFull) | (uint64_t(990 + gen() % 90) << 52);
        double x;
        std::memcpy(&x, &bits, sizeof x);
        if (!std::isfinite(x)) continue;
        // Odd rounds use form and even rounds use layout with wider limits. As the exponent choice
        // follows i % 4, both calls see raw draws as well as draws near 1.
        const Text t = i % 2 ? form(x, 0, true) : layout(x, 0, true, -30, 30);
        size_t unread = 1;
        const double back = text_to_float(t.view(), 0, unread);
        ASSERT_EQ(unread, 0u) << t.view();
        ASSERT_EQ(bits_of(back), bits) << t.view();
        checked++;
    }
    // Only raw draws can be infinite or NaN, about one in 2048 of them, so some 250 skips are
    // expected and the bound leaves ample room.
    EXPECT_GT(checked, 990'000);
}

TEST(FloatText, PrecisionDigitsMatchCorrectlyRoundedPrintf) {
    std::mt19937_64 gen(7);
    for (int i = 0; i < 20000; i++) {
        // The shift leaves 53 bits, which a double holds exactly, and the scaling by 2^-100 to
        // 2^99 keeps the value finite.
        const double x = std::ldexp(static_cast<double>(gen() >> 11), static_cast<int>(gen() % 200) - 100);
        const int precision = 1 + static_cast<int>(gen() % 17);
        char expected[64];
        // %e prints one digit before the point, so precision - 1 after it makes precision
        // significant digits.
        std::snprintf(expected, sizeof expected, "%.*e", precision - 1, x);
        std::string digits;
        // The expected text is reduced to bare digits without trailing zeros, the shape
        // float_to_digits returns: "1.500e+00" becomes "15".
        for (const char* p = expected; *p && *p != 'e'; p++)
            if (*p != '.') digits += *p;
        while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
        ASSERT_EQ(float_to_digits(x, precision).digits.view(), digits) << expected;
    }
}

TEST(NumberText, FloatSyntax) {
    // An apostrophe may separate digits on either side of the point, but not twice in a row. An
    // exponent needs at least one digit and takes no fraction.
    const std::pair<const char*, bool> cases[] = {
        {"1", true},     {"1.5", true},   {"-1.5e10", true}, {".5", true},    {"5.", true},
        {"1'000.5", true}, {"1.5'5", true}, {"1e+5", true},  {"", false},     {"e5", false},
        {"1e", false},   {"1e+", false},  {"1''0", false},   {"1.5.5", false}, {"1x", false},
        {"1.5e5.5", false},
    };
    for (auto [text, ok] : cases) EXPECT_EQ(number_text::float_syntax_ok(text), ok) << text;
    // Length alone decides here: 312 digits pass and one more is refused.
    EXPECT_FALSE(number_text::float_syntax_ok(std::string(313, '1')));
    EXPECT_TRUE(number_text::float_syntax_ok(std::string(312, '1')));
}

TEST(NumberText, Integer) {
    using number_text::Status;
    const struct {
        std::u32string_view text;
        int32_t value;
        Status status;
    } cases[] = {
        {U"1'000'000", 1000000, Status::ok},
        {U"-2147483648", -2147483647 - 1, Status::ok},
        {U"2147483647", 2147483647, Status::ok},
        {U"+7", 7, Status::ok},
        {U"2147483648", 0, Status::overflow},
        {U"-2147483649", 0, Status::overflow},
        {U"99999999999999", 0, Status::overflow},
        {U"12abc", 12, Status::bad_text},
        {U"", 0, Status::bad_text},
        {U"-", 0, Status::bad_text},
    };
    for (const auto& c : cases) {
        Status s;
        const int32_t v = number_text::to_integer(c.text, s);
        EXPECT_EQ(s, c.status);
        // After an overflow only the status counts. After bad text the value is still checked, so
        // "12abc" must yield the 12 read before the letters.
        if (s != Status::overflow) {
            EXPECT_EQ(v, c.value);
        }
    }
}

}  // namespace
}  // namespace qor::float_text
