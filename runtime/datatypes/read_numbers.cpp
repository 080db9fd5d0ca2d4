// Readers of integer, float, time and money text, shared by the lexer's
// loaders and the datatypes' conversions from strings.
#include <cstring>
#include <string_view>

#include "runtime/datatypes/money.h"
#include "runtime/datatypes/float_text.h"
#include "runtime/datatypes/number_readers.h"
#include "runtime/datatypes/number_text.h"

namespace qor::number_text {

// Turns number text into values: floats, 32-bit integers, times as a count of seconds, and money
// as packed decimal digits in a cell. The time reader cuts its text at the colon and passes the
// pieces to the integer and float readers, while the money reader scans on its own and keeps its
// digits exact, with no float in between. No state is shared between calls. Malformed text gives
// false, or from the integer reader a result returned before ok is set.
bool read_float(std::string_view text, int exponent_adjust, double& out) {
    if (!float_syntax_ok(text)) return false;
    char buf[320];
    size_t n = 0;
    for (char c : text)
        if (c != '\'') buf[n++] = c;
    size_t unread = 0;
    // The result is stored before the unread count is judged, so a caller must not use out after a
    // false return.
    out = float_text::text_to_float({buf, n}, exponent_adjust, unread);
    return unread == 0;
}

// Separates two failures: malformed text returns without ok, while well-formed digits outside the
// int32 range return ok together with too_big and no value stored.
IntRead read_integer(std::string_view t) {
    IntRead out;
    size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
    if (i >= t.size()) return out;
    uint64_t acc = 0;
    int digits = 0;
    bool after_quote = false;
    for (; i < t.size(); i++) {
        const char c = t[i];
        if (c == '\'') {
            // A quote must follow a digit, so '1 and 1''000 are refused while 1'000 reads as 1000.
            if (after_quote || digits == 0) return out;
            after_quote = true;
            continue;
        }
        if (c < '0' || c > '9') return out;
        after_quote = false;
        // Accumulation stops after 11 digits, so acc cannot overflow however long the text is; the
        // count goes on and settles the range below.
        if (++digits <= 11) acc = acc * 10 + static_cast<uint64_t>(c - '0');
    }
    if (digits == 0) return out;
    out.ok = true;
    // Leading zeros count as digits, so 00000000001 is too big although its value is 1. The
    // negative limit is one higher, which lets -2147483648 through.
    if (digits > 10 || acc > (negative ? 0x80000000u : 0x7FFFFFFFu)) {
        out.too_big = true;
        return out;
    }
    // The negation is done unsigned because 2147483648 has no positive int32 form to negate.
    out.value = negative ? static_cast<int32_t>(0u - static_cast<uint32_t>(acc)) : static_cast<int32_t>(acc);
    return out;
}

bool read_time(std::string_view t, bool has_exponent, double& out) {
    if (has_exponent) return false;
    size_t i = 0;
    bool negative = false;
    // The sign is taken off first and applied to the total, so -0:30 gives -1800; read as part of
    // the first field it would be lost on the zero.
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
    // Fields: a, ":", b, then ":" and c, or "." and a fraction of b.
    const size_t colon = t.find(':', i);
    if (colon == std::string_view::npos) return false;
    const IntRead a = read_integer(t.substr(i, colon - i));
    if (!a.ok || a.too_big || a.value < 0) return false;
    size_t j = colon + 1;
    size_t k = j;
    while (k < t.size() && t[k] >= '0' && t[k] <= '9') k++;
    if (k == j) return false;
    const IntRead b = read_integer(t.substr(j, k - j));
    if (!b.ok || b.too_big) return false;
    double hours = a.value, minutes = b.value, secs = 0;
    if (k < t.size() && (t[k] == '.' || t[k] == ',')) {
        // "m:s.f": the two fields are minutes and seconds.
        double s = 0;
        // Reads again from the start of the second field, so that its whole digits and fraction
        // convert as one number.
        if (!read_float(t.substr(j), 0, s) || s >= 60) return false;
        hours = 0;
        minutes = a.value;
        secs = s;
    } else if (k < t.size()) {
        if (t[k] != ':' || k + 1 >= t.size()) return false;
        double s = 0;
        // The float text could bring its own sign, which is refused here since only the leading
        // one counts.
        if (!read_float(t.substr(k + 1), 0, s) || s >= 60 || t[k + 1] == '+' || t[k + 1] == '-') return false;
        secs = s;
    }
    double v = hours * 3600 + minutes * 60 + secs;
    out = negative ? -v : v;
    return true;
}

namespace {

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

bool read_money(std::string_view t, Cell& out) {
    size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
    int currency = 0;
    if (i < t.size() && is_letter(t[i])) {
        // The length test comes first and guards the three look-ahead reads.
        if (t.size() - i < 4 || !is_letter(t[i + 1]) || !is_letter(t[i + 2]) || t[i + 3] != '$') return false;
        currency = money::currency_index(t.substr(i, 3));
        if (currency < 0) return false;
        // Stops on the "$", so the check below serves amounts with and without a currency code.
        i += 3;
    }
    if (i >= t.size() || t[i] != '$') return false;
    i++;
    if (i >= t.size() || !(t[i] >= '0' && t[i] <= '9')) return false;
    // Integer digits: leading zeros skipped, "'" between digits only.
    char int_digits[17];
    int n_int = 0;
    bool after_quote = false;
    for (; i < t.size() && t[i] != '.' && t[i] != ','; i++) {
        const char c = t[i];
        if (c == '\'') {
            if (after_quote) return false;
            after_quote = true;
            continue;
        }
        if (c < '0' || c > '9') return false;
        after_quote = false;
        if (n_int == 0 && c == '0') continue;
        // Only significant digits are counted, so leading zeros never use up the 17 places.
        if (n_int == 17) return false;
        int_digits[n_int++] = c;
    }
    if (after_quote) return false;
    char frac_digits[5];
    int n_frac = 0;
    if (i < t.size()) {
        i++;  // the decimal point
        if (i >= t.size()) return false;
        for (; i < t.size(); i++) {
            const char c = t[i];
            // A sixth decimal is refused, not rounded.
            if (c < '0' || c > '9' || n_frac == 5) return false;
            frac_digits[n_frac++] = c;
        }
    }
    // 22 digit positions: the integer digits end at position 17, the
    // fraction starts at 18; packed two a byte, the earlier in the high nibble.
    uint8_t digits[22] = {};
    // Right-aligns the integer part against the fraction: for $12.5 the digits 1, 2 and 5 land at
    // indexes 15, 16 and 17, and the bytes for indexes 14 to 17 become 0x01 and 0x25.
    for (int k = 0; k < n_int; k++) digits[17 - n_int + k] = static_cast<uint8_t>(int_digits[k] - '0');
    for (int k = 0; k < n_frac; k++) digits[17 + k] = static_cast<uint8_t>(frac_digits[k] - '0');
    uint8_t payload[12] = {};
    payload[0] = static_cast<uint8_t>(currency);
    for (int k = 0; k < 11; k++) payload[1 + k] = static_cast<uint8_t>(digits[2 * k] << 4 | digits[2 * k + 1]);
    out = Cell{to_int(TypeId::money) | (negative ? cell_flag::money_negative : 0u), 0, 0, 0};
    // Copied as bytes, so the currency comes first in memory and the digits follow from high to
    // low, whatever the machine's byte order.
    std::memcpy(&out.w1, payload, sizeof payload);
    return true;
}

}  // namespace qor::number_text
