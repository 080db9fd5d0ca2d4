// UTF-8: both decoders against an independent reference on every short byte
// sequence, the validating decoder's errors, encoders and loading.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "runtime/core/error_fire.h"
#include "runtime/memory/series.h"
#include "runtime/unicode/utf8.h"

namespace qor {
namespace {

// The strict reading of one sequence, written from the UTF-8 definition:
// the code point (or -1) and how many bytes were consumed, counting the
// byte that made the sequence invalid.
std::pair<int32_t, size_t> reference_decode(const uint8_t* p, size_t n) {
    // The first byte is read without looking at n, so callers must pass at least one byte.
    uint8_t b0 = p[0];
    if (b0 < 0x80) return {b0, 1};
    int extra;
    uint32_t value;
    uint8_t lo = 0x80, hi = 0xBF;  // the range of the second byte
    // 0xC0 and 0xC1 fall through to the refusal: they could only spell values up to 0x7F, which
    // belong in one byte. Continuation bytes and leads from 0xF5 up end there too.
    if (b0 >= 0xC2 && b0 <= 0xDF) extra = 1, value = b0 & 0x1F;
    else if (b0 >= 0xE0 && b0 <= 0xEF) extra = 2, value = b0 & 0x0F;
    else if (b0 >= 0xF0 && b0 <= 0xF4) extra = 3, value = b0 & 0x07;
    else return {-1, 1};
    // The second byte alone decides these limits. 0xE0 needs 0xA0 to reach 0x800 and 0xF0 needs
    // 0x90 to reach 0x10000, or the form is overlong. 0xED with 0xA0 would start the surrogates at
    // 0xD800, and 0xF4 with 0x90 would give 0x110000.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
    for (int i = 1; i <= extra; i++) {
        // A cut sequence consumes all that is left.
        if (static_cast<size_t>(i) >= n) return {-1, n};
        uint8_t b = p[i];
        uint8_t l = i == 1 ? lo : 0x80, h = i == 1 ? hi : 0xBF;
        // The count includes the bad byte: E2 41 42 answers 2.
        if (b < l || b > h) return {-1, static_cast<size_t>(i) + 1};
        // For E2 82 AC the value goes from 0x2 to 0x82 to 0x20AC.
        value = value << 6 | (b & 0x3F);
    }
    return {static_cast<int32_t>(value), static_cast<size_t>(extra) + 1};
}

// Compares the consumed length as well as the code point, so failures must stop at the same byte.
// A failed ASSERT leaves this helper only; the loops that call it go on.
void expect_same_as_reference(const uint8_t* bytes, size_t n) {
    int32_t cp;
    const uint8_t* next = utf8::decode_char(bytes, bytes + n, cp);
    auto [want_cp, want_len] = reference_decode(bytes, n);
    ASSERT_EQ(cp, want_cp) << std::hex << int(bytes[0]) << ' ' << (n > 1 ? int(bytes[1]) : -1) << ' '
                           << (n > 2 ? int(bytes[2]) : -1) << ' ' << (n > 3 ? int(bytes[3]) : -1);
    ASSERT_EQ(static_cast<size_t>(next - bytes), want_len);
}

TEST(Utf8Strict, AgreesWithReferenceOnEverySequenceOfUpToThreeBytes) {
    uint8_t b[3];
    for (int x = 0; x < 256; x++) {
        b[0] = static_cast<uint8_t>(x);
        // The shorter lengths are checked too, so each prefix is also seen as a sequence cut by
        // the end.
        expect_same_as_reference(b, 1);
        for (int y = 0; y < 256; y++) {
            b[1] = static_cast<uint8_t>(y);
            expect_same_as_reference(b, 2);
            for (int z = 0; z < 256; z++) {
                b[2] = static_cast<uint8_t>(z);
                expect_same_as_reference(b, 3);
            }
        }
    }
}

TEST(Utf8Strict, AgreesWithReferenceOnFourByteSequences) {
    std::mt19937 rng(7);
    uint8_t b[4];
    for (int lead = 0xF0; lead <= 0xF7; lead++) {
        for (int i = 0; i < 200000; i++) {
            b[0] = static_cast<uint8_t>(lead);
            // The bytes run from 0x70 to 0xCF, so about two thirds are continuation bytes and the
            // rest lie just outside on both sides. Trying all combinations, as for three bytes,
            // would take far too long.
            for (int k = 1; k < 4; k++) b[k] = static_cast<uint8_t>(0x70 + rng() % 0x60);
            expect_same_as_reference(b, 4);
        }
    }
}

TEST(Utf8, EveryScalarValueRoundTripsThroughBothDecoders) {
    uint8_t buf[4];
    for (uint32_t cp = 0; cp <= 0x10FFFF; cp++) {
        // Surrogates are encoded without an error here; it is the decoders that refuse them.
        int n = utf8::encode_char(cp, buf);
        ASSERT_EQ(n, utf8::char_length(cp));
        int32_t strict;
        const uint8_t* next = utf8::decode_char(buf, buf + n, strict);
        bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
        ASSERT_EQ(strict, surrogate ? -1 : static_cast<int32_t>(cp)) << cp;
        if (!surrogate) {
            ASSERT_EQ(next, buf + n);
        }
        if (surrogate) continue;  // refused by the validating decoder, tested below
        int length;
        ASSERT_EQ(utf8::decode_char_checked(buf, static_cast<size_t>(n), length), static_cast<int32_t>(cp));
        ASSERT_EQ(length, n);
    }
}

TEST(Utf8Strict, RejectsOverlongSurrogateAndCutForms) {
    struct Case {
        std::vector<uint8_t> bytes;
        size_t consumed;
    } cases[] = {
        {{0xC0, 0x80}, 1},              // overlong NUL: C0 is never a lead
        {{0xE0, 0x80, 0x80}, 2},        // overlong three-byte form
        {{0xF0, 0x80, 0x80, 0x80}, 2},  // overlong four-byte form
        {{0xED, 0xA0, 0x80}, 2},        // U+D800
        {{0xED, 0xBF, 0xBF}, 2},        // U+DFFF
        {{0xF4, 0x90, 0x80, 0x80}, 2},  // above U+10FFFF
        {{0xE2, 0x82}, 2},              // cut by the end
        {{0xF0, 0x9F, 0x98}, 3},        // cut by the end
        {{0xE2, 0x41, 0x42}, 2},        // bad continuation: stops after it
    };
    for (const Case& c : cases) {
        int32_t cp;
        const uint8_t* next = utf8::decode_char(c.bytes.data(), c.bytes.data() + c.bytes.size(), cp);
        EXPECT_EQ(cp, -1);
        // The decoder stops right after the byte that ruled the sequence out: ED A0 80 consumes 2
        // and leaves the 80 for the next call.
        EXPECT_EQ(static_cast<size_t>(next - c.bytes.data()), c.consumed);
    }
}

// Runs the validating decoder and answers the error id it raised ("" for
// none) and the bytes it carried.
struct CheckedResult {
    int32_t cp;
    int length;
    std::string error;
    // Holds something to look at only when error is not empty.
    error::Raised raised{};
};

CheckedResult decode_checked(std::vector<uint8_t> bytes) {
    CheckedResult r{0, 0, {}, {}};
    try {
        r.cp = utf8::decode_char_checked(bytes.data(), bytes.size(), r.length);
    } catch (const error::Raised& e) {
        r.error = std::string(error::spelling(e.id));
        // The copy keeps the id and arguments usable after the handler ends.
        r.raised = e;
    }
    return r;
}

// The bytes of a binary! error argument.
std::vector<uint8_t> bytes_of(const Cell& binary) {
    const series::Buffer* b = series::buffer(binary.w2);
    return {b->head_ptr(), b->head_ptr() + b->length()};
}

// Every sequence of up to three bytes, and four-byte ones from every lead:
// the validating decoder takes exactly what the reference takes whole, and
// raises for everything else.
TEST(Utf8Checked, AgreesWithReferenceOnEverySequence) {
    // For refused input only the error id is compared. The bytes it carries follow another rule
    // than the reference's count, and a test below checks them.
    auto check = [](const std::vector<uint8_t>& bytes) {
        auto [want_cp, want_len] = reference_decode(bytes.data(), bytes.size());
        CheckedResult r = decode_checked(bytes);
        if (want_cp >= 0) {
            ASSERT_EQ(r.error, "") << std::hex << int(bytes[0]);
            ASSERT_EQ(r.cp, want_cp);
            ASSERT_EQ(static_cast<size_t>(r.length), want_len);
        } else {
            ASSERT_EQ(r.error, "invalid-utf8") << std::hex << int(bytes[0]) << ' ' << bytes.size();
        }
    };
    for (int x = 0; x < 256; x++) {
        check({uint8_t(x)});
        for (int y = 0; y < 256; y++) {
            check({uint8_t(x), uint8_t(y)});
            if (x < 0xE0) continue;  // only longer forms read a third byte
            // Steps of 7 give 14 third bytes from 0x70 to 0xCB, some below, some inside and some
            // above the range of continuation bytes.
            for (int z = 0x70; z < 0xD0; z += 7) check({uint8_t(x), uint8_t(y), uint8_t(z)});
        }
    }
    std::mt19937 rng(11);
    for (int lead = 0xF0; lead <= 0xF7; lead++)
        for (int i = 0; i < 4000; i++)
            check({uint8_t(lead), uint8_t(0x70 + rng() % 0x60), uint8_t(0x70 + rng() % 0x60),
                   uint8_t(0x70 + rng() % 0x60)});
}

TEST(Utf8Checked, RaisesWithTheOffendingBytes) {
    struct Case {
        std::vector<uint8_t> bytes;
        std::vector<uint8_t> offending;
    } cases[] = {
        {{0x80, 0x41}, {0x80}},                                   // continuation byte as lead
        {{0xFF}, {0xFF}},
        {{0xF8, 0x80, 0x80, 0x80, 0x80}, {0xF8, 0x80, 0x80, 0x80}},  // lead of no UTF-8 form
        {{0xE9, 0x62}, {0xE9}},                                   // Latin-1 e acute before a letter
        {{0xE5}, {0xE5}},                                         // cut by the end
        {{0xE2, 0x82}, {0xE2, 0x82}},
        {{0xF0, 0x9F, 0x98}, {0xF0, 0x9F, 0x98}},
        {{0xC0, 0xAF}, {0xC0, 0xAF}},                             // overlong "/"
        {{0xC1, 0xBF}, {0xC1, 0xBF}},
        {{0xE0, 0x80, 0xAF}, {0xE0, 0x80, 0xAF}},
        {{0xF0, 0x80, 0x80, 0xAF}, {0xF0, 0x80, 0x80, 0xAF}},
        {{0xED, 0xA0, 0x80}, {0xED, 0xA0, 0x80}},                 // U+D800
        {{0xED, 0xBF, 0xBF}, {0xED, 0xBF, 0xBF}},                 // U+DFFF
        {{0xF4, 0x90, 0x80, 0x80}, {0xF4, 0x90, 0x80, 0x80}},     // above U+10FFFF
        {{0xF5, 0x80, 0x80, 0x80}, {0xF5, 0x80, 0x80, 0x80}},
        {{0xE2, 0x82, 0x41}, {0xE2, 0x82}},                       // bad continuation
    };
    // The error carries the lead and the continuation bytes after it, up to the length the lead
    // asks for. It stops before a byte that is no continuation, so E9 62 gives just E9, and at the
    // end of the input. An overlong or out-of-range form is carried whole, and F8 with four
    // continuation bytes gives four bytes in all.
    for (const Case& c : cases) {
        CheckedResult r = decode_checked(c.bytes);
        ASSERT_EQ(r.error, "invalid-utf8") << std::hex << int(c.bytes[0]);
        EXPECT_EQ(r.raised.category, error::Category::access);
        EXPECT_EQ(bytes_of(r.raised.args[0]), c.offending) << std::hex << int(c.bytes[0]);
    }
}

TEST(Utf8Checked, TakesTheEdgesOfEveryForm) {
    struct Case {
        std::vector<uint8_t> bytes;
        int32_t cp;
    } cases[] = {
        {{0xC2, 0x80}, 0x80},          {{0xDF, 0xBF}, 0x7FF},
        {{0xE0, 0xA0, 0x80}, 0x800},   {{0xED, 0x9F, 0xBF}, 0xD7FF},
        {{0xEE, 0x80, 0x80}, 0xE000},  {{0xEF, 0xBF, 0xBF}, 0xFFFF},
        {{0xF0, 0x90, 0x80, 0x80}, 0x10000}, {{0xF4, 0x8F, 0xBF, 0xBF}, 0x10FFFF},
    };
    // These are the first and last values of the two, three and four byte forms, plus the
    // neighbours of the surrogate gap, 0xD7FF and 0xE000. A limit that is off by one refuses one
    // of them.
    for (const Case& c : cases) {
        CheckedResult r = decode_checked(c.bytes);
        EXPECT_EQ(r.error, "");
        EXPECT_EQ(r.cp, c.cp);
        EXPECT_EQ(static_cast<size_t>(r.length), c.bytes.size());
    }
}

// decode_text hands over its characters one at a time through put, which is all it asks of a sink
// here.
struct VectorSink {
    std::vector<uint32_t> out;
    void put(uint32_t cp) { out.push_back(cp); }
};

TEST(Utf8Checked, LoadingSkipsMarkFoldsLineEndsAndRaisesForACutEnd) {
    struct Case {
        std::vector<uint8_t> bytes;
        bool crlf;
        std::vector<uint32_t> want;
        size_t consumed;
    } cases[] = {
        {{0xEF, 0xBB, 0xBF}, false, {}, 3},
        {{0xEF, 0xBB, 0xBF, 'a'}, false, {'a'}, 4},
        {{'a', '\r', '\n', 'b'}, true, {'a', '\n', 'b'}, 4},
        {{'a', '\r', 'b'}, true, {'a', '\n', 'b'}, 3},
        {{'a', '\r', '\n', 'b'}, false, {'a', '\r', '\n', 'b'}, 4},
        {{'a', '\r'}, true, {'a', '\n'}, 2},
        {{'x', 0xC3, 0xA9}, false, {'x', 0xE9}, 3},
        {{0xF0, 0x9F, 0x98, 0x80}, false, {0x1F600}, 4},
    };
    for (const Case& c : cases) {
        VectorSink sink;
        // Consumed counts input bytes, with the skipped mark and folded CRs included: EF BB BF 'a'
        // gives one character and 4 bytes. With crlf set, a CR without LF becomes an LF as well,
        // even at the end.
        size_t consumed = utf8::decode_text(c.bytes.data(), c.bytes.size(), c.crlf, sink);
        EXPECT_EQ(sink.out, c.want);
        EXPECT_EQ(consumed, c.consumed);
    }
}

TEST(Utf8, EncodersRefuseValuesAboveTheLastCodePoint) {
    uint8_t buf[4];
    for (uint32_t cp : {0x110000u, 0xFFFFFFFFu}) {
        // Each function gets its own try, since the first error would otherwise keep the second
        // one from being called.
        for (int which = 0; which < 2; which++) {
            try {
                if (which == 0) (void)utf8::encode_char(cp, buf);
                if (which == 1) (void)utf8::char_length(cp);
                ADD_FAILURE() << "no error for " << cp;
            } catch (const error::Raised& e) {
                EXPECT_EQ(e.category, error::Category::script);
                EXPECT_EQ(e.id, error::Id::invalid_char);
                ASSERT_EQ(e.arg_count, 1);
                EXPECT_EQ(type_of(e.args[0]), TypeId::integer);
                // The argument keeps all 32 bits, so 0xFFFFFFFF arrives unchanged though its type
                // is integer.
                EXPECT_EQ(e.args[0].w2, cp);
            }
        }
    }
}

TEST(Utf8, EncodingUnitsOfEachWidthWithAndWithoutCrlf) {
    const uint8_t latin1[] = {'a', '\n', 0xE9};
    const uint16_t ucs2[] = {'a', '\n', 0x20AC};
    const uint32_t ucs4[] = {'a', '\n', 0x1F600};
    struct Case {
        const void* units;
        int unit;
        bool crlf;
        std::string want;
    } cases[] = {
        {latin1, 1, false, "a\n\xC3\xA9"},
        {latin1, 1, true, "a\r\n\xC3\xA9"},
        {ucs2, 2, true, "a\r\n\xE2\x82\xAC"},
        {ucs4, 4, true, "a\r\n\xF0\x9F\x98\x80"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> out(utf8::conversion_room(3, c.unit));
        size_t n = utf8::encode_units(c.units, 3, c.unit, out.data(), c.crlf);
        // Strictly less, so at least one byte of the room stays free even where an LF has grown to
        // two bytes.
        EXPECT_LT(n, out.size());
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data()), n), c.want);
    }
}

TEST(Utf8, CountingAndSkippingCharacters) {
    const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z";  // 5 characters
    auto* p = reinterpret_cast<const uint8_t*>(text.data());
    const uint8_t* end = p + text.size();
    EXPECT_EQ(utf8::count_chars(p, end), 5u);
    EXPECT_EQ(utf8::skip_chars(p, end, 0), p);
    // The characters take 1, 2, 3, 4 and 1 bytes, so two of them end at 3 and four at 10. Asking
    // for 9 stops at the end.
    EXPECT_EQ(utf8::skip_chars(p, end, 2), p + 3);
    EXPECT_EQ(utf8::skip_chars(p, end, 4), p + 10);
    EXPECT_EQ(utf8::skip_chars(p, end, 9), end);
    // This looks at the lead's range alone: ASCII answers 0, and 0xC0 and 0xFF get a length
    // although the decoders refuse both.
    EXPECT_EQ(utf8::lead_length(0x7F), 0);
    EXPECT_EQ(utf8::lead_length(0xC0), 2);
    EXPECT_EQ(utf8::lead_length(0xEF), 3);
    EXPECT_EQ(utf8::lead_length(0xFF), 4);
}

}  // namespace
}  // namespace qor
