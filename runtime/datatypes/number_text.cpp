// Text to number for the `to` actions.
#include "runtime/datatypes/number_text.h"

#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include "runtime/datatypes/float_text.h"
#include "runtime/datatypes/number_readers.h"

namespace qor::number_text {

namespace {
// Three converters take string characters as UTF-32 and report through a Status. The integer one
// computes its value in a single pass here, while the float and money ones first narrow the
// characters to a char string, check or normalize its syntax, and then hand it to text_to_float or
// read_money. Callers must look at the status before using a result, since failures still return a
// number or leave the output cell as it was.
constexpr size_t max_float_text = 312;
}  // namespace

int32_t to_integer(std::u32string_view chars, Status& status) {
    status = Status::ok;
    size_t i = 0;
    bool negative = false;
    if (i < chars.size() && (chars[i] == U'+' || chars[i] == U'-')) negative = chars[i++] == U'-';
    // Accumulated as a magnitude up to 2^31, so the most negative integer
    // reads without overflowing.
    uint32_t value = 0;
    constexpr uint32_t max_magnitude = 0x80000000u;
    bool any_digit = false;
    for (; i < chars.size(); i++) {
        const char32_t c = chars[i];
        // Skipped wherever it stands, so "1''2" reads as 12 here, while the float and money
        // readers refuse it.
        if (c == U'\'') continue;
        if (c < U'0' || c > U'9') {
            status = Status::bad_text;
            break;
        }
        any_digit = true;
        const uint32_t digit = c - U'0';
        // Tested before multiplying, so value never passes 2^31: at 214748364 a digit 8 gives a
        // limit of 214748364 and is taken, a 9 gives 214748363 and overflows.
        if (value > (max_magnitude - digit) / 10) {
            status = Status::overflow;
            return 0;
        }
        value = value * 10 + digit;
    }
    // A text without a digit ("", "-") is no number.
    if (!any_digit) status = Status::bad_text;
    if (!negative && value == max_magnitude) {
        status = Status::overflow;
        return 0;
    }
    // Negating while unsigned lets a magnitude of 2^31 become the lowest int32_t without signed
    // overflow.
    return negative ? static_cast<int32_t>(0u - value) : static_cast<int32_t>(value);
}

// Runs one state step per character: "1'0.5e-3" goes through 1, 2, 1, 5, 3, 6, 7, 8 and passes.
// "1." passes too, but "1.e5" does not, as state 5 takes only a digit.
bool float_syntax_ok(std::string_view text) {
    if (text.size() > max_float_text) return false;
    // States: 0 start, 1 integer digits, 2 after ' in the integer part,
    // 3 fraction digits, 4 after a leading . or a ' in the fraction,
    // 5 after digits and ., 6 after e, 7 after the exponent sign,
    // 8 exponent digits. -1 rejects for good.
    int state = 0;
    for (char c : text) {
        const bool digit = c >= '0' && c <= '9';
        const bool sign = c == '+' || c == '-';
        const bool e = c == 'e' || c == 'E';
        int next = -1;
        switch (state) {
            case 0: next = sign ? 0 : digit ? 1 : c == '.' ? 4 : -1; break;
            case 1: next = digit ? 1 : e ? 6 : c == '.' ? 5 : c == '\'' ? 2 : -1; break;
            case 2: next = digit ? 1 : -1; break;
            case 3: next = digit ? 3 : e ? 6 : c == '\'' ? 4 : -1; break;
            case 4: next = digit ? 3 : -1; break;
            case 5: next = digit ? 3 : -1; break;
            case 6: next = sign ? 7 : digit ? 8 : -1; break;
            case 7: next = digit ? 8 : -1; break;
            case 8: next = digit ? 8 : -1; break;
        }
        if (next < 0) return false;
        state = next;
    }
    // State 0 means nothing but signs was read; 6 and 7 mean the exponent has no digits, as in
    // "1e" or "1e-".
    return state >= 1 && state != 6 && state != 7;
}

double to_float(std::u32string_view chars, Status& status) {
    status = Status::bad_text;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    if (chars.size() > max_float_text) return nan;
    std::string text;
    text.reserve(chars.size());
    for (char32_t c : chars) {
        // Must precede the narrowing cast, which could turn a character such as U+0131 into the
        // digit "1".
        if (c > 0x7F) return nan;
        text.push_back(c == U',' ? '.' : static_cast<char>(c));
    }
    if (!float_syntax_ok(text)) return nan;
    // Dropped only after the syntax check, which needs the marks to judge their placement.
    std::erase(text, '\'');
    size_t unread = 0;
    const double value = float_text::text_to_float(text, 0, unread);
    if (unread != 0) return nan;
    status = Status::ok;
    return value;
}

void to_money(std::u32string_view chars, Status& status, Cell& out) {
    status = Status::bad_text;
    auto letter = [](char32_t c) { return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z'); };
    auto digit = [](char32_t c) { return c >= U'0' && c <= U'9'; };
    // The text as the lexer's money syntax: sign, currency, "$", amount.
    std::string text;
    size_t i = 0;
    if (i < chars.size() && (chars[i] == U'+' || chars[i] == U'-')) text.push_back(static_cast<char>(chars[i++]));
    if (i < chars.size() && letter(chars[i])) {
        // The length test comes first so the reads up to i + 3 stay in range; "USD$5" is the
        // shortest form.
        if (chars.size() - i < 5 || !letter(chars[i + 1]) || !letter(chars[i + 2]) || chars[i + 3] != U'$') return;
        for (size_t k = 0; k < 3; k++) text.push_back(static_cast<char>(chars[i + k]));
        i += 3;
    }
    if (i < chars.size() && chars[i] == U'$') i++;
    // Written even when the input had none, so "-12" is passed on as "-$12".
    text.push_back('$');
    if (i >= chars.size() || !digit(chars[i])) return;  // nothing, or "'" or "." first
    bool point = false;
    for (; i < chars.size(); i++) {
        const char32_t c = chars[i];
        const bool last = i + 1 == chars.size();
        if (c == U'\'') {
            // The first character is known to be a digit, so chars[i - 1] always lies within the
            // amount.
            if (last || point || chars[i - 1] == U'\'') return;
        } else if (c == U'.') {
            if (last || point || chars[i - 1] == U'\'') return;
            point = true;
        } else if (!digit(c)) {
            return;
        }
        text.push_back(static_cast<char>(c));
    }
    Cell value{};
    if (!read_money(text, value)) return;
    out = value;
    status = Status::ok;
}

}  // namespace qor::number_text
