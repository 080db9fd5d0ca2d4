// float!: IEEE arithmetic, rounding, near-equality, the form and mold texts.
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "tests/unit/datatypes/fixture.h"

namespace qor::test {
namespace {

// percent! is float!'s child and takes its routines.
using FloatTest = DatatypeTest;

const double inf = HUGE_VAL;
const double nan_ = std::nan("");

Cell math(Action a, const Cell& l, const Cell& r) { return act(a, {l, r}); }

// The left operand sets the result type: percent + integer stays percent, while float * percent is
// a float. Dividing by zero follows IEEE and gives an infinity, with no error as for integers and
// chars, and the remainder takes the dividend's sign. A char is accepted beside a float, 1.0 + 97
// = 98.0, but not beside a percent. A wrong operand raises invalid-type in add but expect-arg in
// power.
TEST_F(FloatTest, Arithmetic) {
    const struct {
        Action action;
        Cell left, right, expected;
        const char* error;
    } cases[] = {
        {Action::add, F(0.5), I(1), F(1.5), ""},
        {Action::add, F(0.1), F(0.2), F(0.30000000000000004), ""},
        {Action::divide, F(1.0), F(0.0), F(inf), ""},
        {Action::divide, F(-1.0), F(0.0), F(-inf), ""},
        {Action::remainder, F(5.5), F(2.0), F(1.5), ""},
        {Action::remainder, F(-5.5), F(2.0), F(-1.5), ""},
        {Action::multiply, F(1.5), P(0.1), F(0.15000000000000002), ""},
        {Action::add, P(0.5), I(1), P(1.5), ""},
        {Action::add, F(1.0), C(U'a'), F(98.0), ""},
        {Action::add, P(0.5), C(U'a'), unset_v, "script/invalid-type"},
        {Action::add, F(1.0), S("x"), unset_v, "script/invalid-type"},
        {Action::power, F(2.0), I(-1), F(0.5), ""},
        {Action::power, F(0.0), I(-1), F(inf), ""},
        {Action::power, F(2.0), S("x"), unset_v, "script/expect-arg"},
    };
    for (const auto& c : cases) {
        // The action runs inside attempt, so a raised error becomes text to compare with the row
        // instead of ending the test.
        const auto [err, result] = attempt([&] { return math(c.action, c.left, c.right); });
        EXPECT_EQ(err, c.error) << action_word(c.action) << " " << describe(c.left) << " " << describe(c.right);
        if (err.empty()) {
            EXPECT_TRUE(same_value(result, c.expected)) << describe(result);
        }
    }
    // These stand apart from the table because same_value compares the bits of two doubles, and a
    // NaN may come with a different sign or payload. isnan accepts each form.
    EXPECT_TRUE(std::isnan(get_double(math(Action::remainder, F(1.0), F(inf)))));
    EXPECT_TRUE(std::isnan(get_double(math(Action::remainder, F(1.0), F(0.0)))));
    EXPECT_TRUE(std::isnan(get_double(math(Action::divide, F(0.0), F(0.0)))));
}

// Negating 0.0 must give positive zero, where a plain IEEE sign flip would give -0.0. The bitwise
// comparison in same_value tells the two apart; == would not.
TEST_F(FloatTest, UnaryActions) {
    EXPECT_TRUE(same_value(act(Action::negate, {F(0.0)}), F(0.0)));
    EXPECT_TRUE(same_value(act(Action::negate, {F(-0.0)}), F(0.0)));
    EXPECT_TRUE(same_value(act(Action::negate, {F(2.5)}), F(-2.5)));
    EXPECT_TRUE(same_value(act(Action::absolute, {F(-0.0)}), F(0.0)));
    // Parity is that of the value cut toward zero: 3.9 counts as 3 and is odd, 2.5 as 2 and is
    // even. 2147483647.9 still passes, since its whole part fits an integer; values beyond that,
    // NaN and the infinities overflow.
    const struct {
        double v;
        bool even;
        const char* error;
    } parity[] = {
        {2.5, true, ""}, {3.9, false, ""}, {-3.9, false, ""}, {2147483647.9, false, ""},
        {1e300, false, "math/overflow"}, {nan_, false, "math/overflow"}, {-inf, false, "math/overflow"},
    };
    for (const auto& p : parity) {
        // When the action raises, these cells are never assigned, so the logic values are read
        // only for rows without an error.
        Cell even{}, odd{};
        EXPECT_EQ(error_of([&] { even = act(Action::even_q, {F(p.v)}); }), p.error) << p.v;
        EXPECT_EQ(error_of([&] { odd = act(Action::odd_q, {F(p.v)}); }), p.error) << p.v;
        if (!*p.error) {
            EXPECT_EQ(logic::get(even), p.even) << p.v;
            EXPECT_EQ(logic::get(odd), !p.even) << p.v;
        }
    }
}

// Halves go away from zero unless a mode says otherwise: -2.5 gives -3, but -2 with half-ceiling.
// An integer scale makes the result an integer that must fit 32 bits after rounding, so
// 2147483647.4 passes and 2147483647.5 does not. A float scale keeps a float: 1234.5 to 100.0 is
// 12.345 steps, rounded to 12, giving 1200.0. A percent without a scale rounds to whole percents,
// 0.12555 to 0.13. A zero float scale leaves the number alone, a zero integer scale only cuts the
// fraction.
TEST_F(FloatTest, Round) {
    const struct {
        Cell n;
        // An empty optional means the call has no scale refinement at all, which differs from a
        // scale of 1: 2.5 alone gives 3.0, while 3.7 with scale 1 gives the integer 4.
        std::optional<Cell> scale;
        const char* mode;
        Cell expected;
        const char* error;
    } cases[] = {
        {F(2.5), std::nullopt, "", F(3.0), ""},
        {F(-2.5), std::nullopt, "", F(-3.0), ""},
        {F(2.5), std::nullopt, "even", F(2.0), ""},
        {F(3.5), std::nullopt, "even", F(4.0), ""},
        {F(-2.7), std::nullopt, "down", F(-2.0), ""},
        {F(-2.2), std::nullopt, "floor", F(-3.0), ""},
        {F(2.2), std::nullopt, "ceiling", F(3.0), ""},
        {F(2.5), std::nullopt, "half-down", F(2.0), ""},
        {F(-2.5), std::nullopt, "half-ceiling", F(-2.0), ""},
        {F(1.2345), F(0.01), "", F(1.23), ""},
        {F(1234.5), I(100), "", I(1200), ""},
        {F(1234.5), F(100.0), "", F(1200.0), ""},
        {F(3.7), I(1), "", I(4), ""},
        {F(7.5), I(1), "", I(8), ""},
        {F(1e300), std::nullopt, "", F(1e300), ""},
        {F(1e300), I(1), "", unset_v, "math/overflow"},
        {F(2147483647.4), I(1), "", I(2147483647), ""},
        {F(2147483647.5), I(1), "", unset_v, "math/overflow"},
        {F(-2147483648.4), I(1), "", I(-2147483647 - 1), ""},
        {F(nan_), I(1), "", unset_v, "math/overflow"},
        {F(inf), I(1), "", unset_v, "math/overflow"},
        {F(1.7e308), F(1e308), "", unset_v, "math/overflow"},
        {F(12.5), F(5e-324), "", F(12.5), ""},
        {F(5e-324 * 3), F(5e-324 * 2), "", F(5e-324 * 4), ""},
        {P(0.12345), I(1), "", I(0), ""},
        {P(0.12345), F(1.0), "", F(0.12), ""},
        {P(0.12555), std::nullopt, "", P(0.13), ""},
        {F(2.5), S("x"), "", unset_v, "script/expect-arg"},
        {F(2.5), F(0.0), "", F(2.5), ""},
        {F(0.0), I(0), "", I(0), ""},
        {F(-7.5), I(0), "", I(-7), ""},
    };
    for (const auto& c : cases) {
        const auto [err, result] = attempt([&] { return round_call(c.n, c.scale, c.mode); });
        // Names the row in a failure message; "-" stands for no scale.
        const std::string where = "round " + describe(c.n) + " " + (c.scale ? describe(*c.scale) : "-") + " " + c.mode;
        EXPECT_EQ(err, c.error) << where;
        if (err.empty()) {
            EXPECT_TRUE(same_value(result, c.expected)) << where << " gave " << describe(result);
        }
    }
}

// Plain equality tolerates a distance of up to ten representable doubles, while strict equality,
// ordering and key lookup are exact. So 1.0 and its next double are equal and yet the first is
// also lesser. Two tiny values of opposite sign also count as equal, though many doubles lie
// between them. An infinity is not equal to itself under plain equality, only under the strict and
// key tests.
TEST_F(FloatTest, NearEqualityAndExactOrders) {
    const double next_up = std::nextafter(1.0, 2.0);
    double ten_up = 1e10, eleven_up = 1e10;
    // Each call moves to the next representable double, so ten_up sits exactly on the tolerance
    // and eleven_up one step outside it.
    for (int i = 0; i < 10; i++) ten_up = std::nextafter(ten_up, inf);
    eleven_up = std::nextafter(ten_up, inf);
    const struct {
        Cell a, b;
        CompareOp op;
        bool holds;
    } cases[] = {
        {F(0.1 + 0.2), F(0.3), CompareOp::equal, true},
        {F(0.1 + 0.2), F(0.3), CompareOp::strict_equal, false},
        {F(1.0), F(next_up), CompareOp::equal, true},
        {F(1e10), F(ten_up), CompareOp::equal, true},
        {F(1e10), F(eleven_up), CompareOp::equal, false},
        {F(1e10), F(eleven_up), CompareOp::not_equal, true},
        {F(1e-300), F(-1e-300), CompareOp::equal, true},
        {F(inf), F(inf), CompareOp::equal, false},
        {F(inf), F(inf), CompareOp::strict_equal, true},
        {F(nan_), F(nan_), CompareOp::strict_equal, false},
        {F(0.0), F(-0.0), CompareOp::strict_equal, true},
        {F(0.0), F(-0.0), CompareOp::same, false},
        {F(1.5), F(1.5), CompareOp::same, true},
        {F(1.0), I(1), CompareOp::equal, true},
        {F(1.0), I(1), CompareOp::strict_equal, false},
        {F(1.0), F(inf), CompareOp::lesser, false},
        {F(1.0), F(inf), CompareOp::greater, false},
        {F(nan_), F(1.0), CompareOp::lesser_or_equal, false},
        {F(1.0), F(2.0), CompareOp::lesser, true},
        {F(1.0), F(next_up), CompareOp::lesser, true},
        // The key test of find and put is exact: an infinity is only its own key.
        {F(inf), F(5.0), CompareOp::find_key, false},
        {F(inf), F(inf), CompareOp::find_key, true},
        {F(nan_), F(nan_), CompareOp::find_key, false},
        {F(1.0), F(next_up), CompareOp::find_key, false},
        {F(1.0), S("a"), CompareOp::equal, false},
    };
    // Float against string is simply unequal, so it can sit in this table; an order between them
    // raises an error and is checked on its own below.
    for (const auto& c : cases)
        EXPECT_EQ(actions::compare(c.a, c.b, c.op), c.holds)
            << describe(c.a) << " op " << to_int(c.op) << " " << describe(c.b);
    // The sort order answers 0 for an infinity beside a finite number, so the two count as a tie;
    // between finite values it gives the sign of the difference.
    EXPECT_EQ(actions::compare_order(F(inf), F(1.0), CompareOp::sort), 0);
    EXPECT_EQ(actions::compare_order(F(2.0), F(1.0), CompareOp::sort), 1);
    EXPECT_EQ(error_of([] { (void)actions::compare(F(1.0), S("a"), CompareOp::greater); }), "script/invalid-compare");
}

// Form shows up to 16 significant digits and, in its default pretty mode, hides rounding noise and
// very small values: 0.1 + 0.7 is stored as 0.7999999999999999 but shows as 0.8, and 1e-20 shows
// as 0.0 with no sign. 1e15 is still written out, 1e16 takes an exponent. A NaN prints the same
// text whatever its sign bit.
TEST_F(FloatTest, FormText) {
    const std::pair<double, const char*> cases[] = {
        {0.1 + 0.7, "0.8"},
        {0.1 + 0.2, "0.3"},
        {1e-20, "0.0"},
        {-1e-20, "0.0"},
        {100.0, "100.0"},
        {1e20, "1.0e20"},
        {1.5e-5, "1.5e-5"},
        {0.5, "0.5"},
        {-2.5, "-2.5"},
        {1.0 / 3.0, "0.3333333333333333"},
        {2.0 / 3.0, "0.6666666666666666"},
        {123456789.125, "123456789.125"},
        {1.0 / 0.0, "1.#INF"},
        {-1.0 / 0.0, "-1.#INF"},
        {nan_, "1.#NaN"},
        {-nan_, "1.#NaN"},
        {1e16, "1.0e16"},
        {1e15, "1000000000000000.0"},
        {999999999999999.9, "999999999999999.9"},
        {123456789012345.6, "123456789012345.6"},
        {0.0, "0.0"},
    };
    for (auto [v, text] : cases) EXPECT_EQ(form(F(v)), text) << v;

    // The same through the arithmetic actions.
    EXPECT_EQ(form(act(Action::add, {F(0.1), F(0.7)})), "0.8");
    // A division result goes straight to form here, which checks that the infinities and NaN made
    // by the actions get the same text as the constants above.
    EXPECT_EQ(form(act(Action::divide, {F(1.0), F(0.0)})), "1.#INF");
    EXPECT_EQ(form(act(Action::divide, {F(-1.0), F(0.0)})), "-1.#INF");
    EXPECT_EQ(form(act(Action::divide, {F(0.0), F(0.0)})), "1.#NaN");

    // Without the pretty rules tiny values and noise digits show.
    float_::set_pretty_mode(false);
    EXPECT_EQ(form(F(1e-20)), "9.999999999999999e-21");
    EXPECT_EQ(form(F(1e-15)), "1.0e-15");
    EXPECT_EQ(form(F(0.1 + 0.7)), "0.7999999999999999");
    // The mode is shared state and not part of a call, so it is set back for the tests that run
    // later in the same process.
    float_::set_pretty_mode(true);
}

// The digits of a form are those of the C library's printf with %.16g,
// whatever the magnitude: random bit patterns against printf itself, its
// exponent written without "+" and leading zeros and ".0" added where the
// text has no point.
TEST_F(FloatTest, FormDigitsAreThoseOfPrintf) {
    // The pretty rules change digits, such as 0.7999999999999999 to 0.8, and printf has no such
    // step, so they are off for this comparison.
    float_::set_pretty_mode(false);
    // The fixed seed gives the same sequence on each run, so a failing value can be found again.
    std::mt19937_64 bits_of(7);
    for (int i = 0; i < 20000; i++) {
        // Random bits rather than random values spread the samples over the whole exponent range,
        // subnormals included. Patterns that are infinities or NaNs are skipped, since their text
        // is not made of digits.
        const uint64_t bits = bits_of();
        double x;
        std::memcpy(&x, &bits, sizeof x);
        if (!std::isfinite(x)) continue;
        char printed[64];
        std::snprintf(printed, sizeof printed, "%.16g", x);
        std::string expected = printed;
        const size_t e = expected.find('e');
        // Without an exponent e is npos, and substr then takes the whole text as the mantissa.
        std::string mantissa = expected.substr(0, e), exponent;
        if (e != std::string::npos) {
            // Turns printf's exponent into the form's spelling: "e+20" becomes "e20" and "e-05"
            // becomes "e-5". The zero skipping below stops before the last character, so at least
            // one digit is left.
            size_t k = e + 1;
            if (expected[k] == '+') k++;
            else if (expected[k] == '-') exponent = "-", k++;
            while (k + 1 < expected.size() && expected[k] == '0') k++;
            exponent = "e" + exponent + expected.substr(k);
        }
        // Done on the mantissa before the exponent is joined again, so "1e+20" becomes "1.0e20"
        // and not "1e20.0".
        if (mantissa.find('.') == std::string::npos) mantissa += ".0";
        ASSERT_EQ(float_::form_by_kind(x, float_::Kind::double_).view(), mantissa + exponent) << printed;
    }
    float_::set_pretty_mode(true);
}

// Mold writes as many digits as are needed to read the same double back, and no more: 0.1 stays
// "0.1", while 0.1 + 0.2 needs 17 digits. It also keeps the sign of -0.0. The plain notation
// reaches from 1e-6 to 1e17; 1e-7 and 1e18 take an exponent. The smallest subnormal and DBL_MAX
// cover both ends of the range.
TEST_F(FloatTest, MoldKeepsEveryDigit) {
    const std::pair<double, const char*> cases[] = {
        {0.1 + 0.2, "0.30000000000000004"},
        {0.1, "0.1"},
        {100.0, "100.0"},
        {1e17, "100000000000000000.0"},
        {1e18, "1.0e18"},
        {1e-6, "0.000001"},
        {1e-7, "1.0e-7"},
        {-0.0, "-0.0"},
        {1.0 / 0.0, "1.#INF"},
        {5e-324, "5.0e-324"},
        {DBL_MAX, "1.7976931348623157e308"},
    };
    for (auto [v, text] : cases) EXPECT_EQ(mold(F(v)), text) << v;
}

// In strings a comma works as the decimal point and an apostrophe separates digits, but the whole
// text must be a number: "1.5x" is refused. A block holds a mantissa and a power of ten, the
// latter cut to an integer: 1.5 and 2 give 150.0, 15 and -1.9 give 15 * 10^-1 = 1.5. A binary
// holds the IEEE bytes, highest first, so 3F F0 and six zeros are 1.0.
TEST_F(FloatTest, MakeAndTo) {
    const struct {
        Cell spec, expected;
        const char* error;
    } cases[] = {
        {S("1.5"), F(1.5), ""},
        {S("1,5"), F(1.5), ""},
        {S("1'000.25"), F(1000.25), ""},
        {S("-2e3"), F(-2000.0), ""},
        {S(""), unset_v, "script/bad-to-arg"},
        {S("1.5x"), unset_v, "script/bad-to-arg"},
        {S("abc"), unset_v, "script/bad-to-arg"},
        {S(std::string(313, '1')), unset_v, "script/bad-to-arg"},
        {I(10), F(10.0), ""},
        {C(U'A'), F(65.0), ""},
        {P(0.5), F(0.5), ""},
        {K({F(1.5), I(2)}), F(150.0), ""},
        {K({I(15), F(-1.9)}), F(1.5), ""},
        {K({I(1)}), unset_v, "script/bad-to-arg"},
        {K({I(1), S("x")}), unset_v, "script/bad-to-arg"},
        {B({0x3F, 0xF0, 0, 0, 0, 0, 0, 0}), F(1.0), ""},
        {L(true), unset_v, "script/bad-to-arg"},
    };
    for (const auto& c : cases) {
        // The type value float! goes first and the spec second, the order in which the action
        // takes its arguments.
        const auto [err, result] = attempt([&] { return act(Action::to, {T(TypeId::float_), c.spec}); });
        EXPECT_EQ(err, c.error) << describe(c.spec);
        if (err.empty()) {
            EXPECT_TRUE(same_value(result, c.expected)) << describe(result);
        }
    }
}

// The results are random, so only the bounds are checked, over many draws; the bound itself is
// accepted. The second call leaves the first refinement absent and gives the second one as a flag,
// and the same limits must hold for it.
TEST_F(FloatTest, RandomIsNeverNegativeAndBelowTheBound) {
    for (int i = 0; i < 5000; i++) {
        const double r = get_double(act(Action::random, {F(10.0)}));
        ASSERT_GE(r, 0.0);
        ASSERT_LE(r, 10.0);
        const double s = get_double(act(Action::random, {F(2.0)}, {off, Ref::on()}));
        ASSERT_GE(s, 0.0);
        ASSERT_LE(s, 2.0);
    }
}

// A fraction is cut toward zero, so -2.7 gives -2, and an integer cell passes unchanged. The range
// is tested before the cut: 2147483647.5 is refused even though its whole part would fit. That
// differs from even and odd, which accept 2147483647.9.
TEST_F(FloatTest, IntegerConversionIsRangeChecked) {
    EXPECT_EQ(float_::to_integer_checked(F(2147483647.0)), 2147483647);
    EXPECT_EQ(float_::to_integer_checked(F(-2.7)), -2);
    EXPECT_EQ(float_::to_integer_checked(I(-9)), -9);
    for (double bad : {2147483647.5, -2147483649.0, nan_, inf})
        EXPECT_EQ(error_of([&] { (void)float_::to_integer_checked(F(bad)); }), "script/out-of-range") << bad;
}

}  // namespace
}  // namespace qor::test
