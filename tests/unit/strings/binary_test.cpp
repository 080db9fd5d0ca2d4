// binary!: conversion, form and mold, insert, change, trim, the bitwise
// actions, and the base-2, 16, 58 and 64 codecs.
#include <random>

#include "runtime/datatypes/base_codecs.h"
#include "tests/unit/strings/strings_fixture.h"

namespace qor::test {
namespace {

using BinaryTest = StringsTest;
using Bytes = std::vector<uint8_t>;

std::string mold_of(const Cell& v) { return utf8_of(act(Action::mold, {v})); }

// Picks the decoder by base, with 64 as the default. The last argument is the size of a text unit
// in bytes, 1 for these narrow strings. Malformed text gives an empty optional, which is not the
// same as an empty binary.
base::Decoded decode(int base_, std::string_view text) {
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    switch (base_) {
        case 2: return base::decode_base2(p, text.size(), 1);
        case 16: return base::decode_base16(p, text.size(), 1);
        case 58: return base::decode_base58(p, text.size(), 1);
        default: return base::decode_base64(p, text.size(), 1);
    }
}

std::string encode(int base_, const Bytes& b) {
    switch (base_) {
        case 2: return base::encode_base2(b);
        case 16: return base::encode_base16(b);
        case 58: return base::encode_base58(b);
        default: return base::encode_base64(b);
    }
}

// Sizes run from 0 to 69 bytes, so empty input and every remainder of the base-64 groups come up.
// The fixed seed makes a failure repeatable.
TEST(BaseCodecs, RandomBinariesRoundTrip) {
    std::mt19937 rng(12345);
    for (int base_ : {2, 16, 58, 64}) {
        for (int trial = 0; trial < 300; trial++) {
            Bytes b(rng() % 70);
            for (auto& x : b) x = static_cast<uint8_t>(rng());
            // Leading zero bytes are the special case of base 58.
            if (trial % 5 == 0)
                for (size_t i = 0; i < b.size() && i < 3; i++) b[i] = 0;
            const auto back = decode(base_, encode(base_, b));
            // Must stop the test, as the next line reads the optional.
            ASSERT_TRUE(back.has_value()) << base_;
            ASSERT_EQ(*back, b) << "base " << base_ << " size " << b.size();
        }
    }
}

TEST(BaseCodecs, KnownForms) {
    EXPECT_EQ(base::encode_base64(Bytes{'M', 'a', 'n'}), "TWFu");
    // Three bytes fill four characters; two bytes leave one "=" of padding and a single byte
    // leaves two.
    EXPECT_EQ(base::encode_base64(Bytes{'M', 'a'}), "TWE=");
    EXPECT_EQ(base::encode_base64(Bytes{'M'}), "TQ==");
    // Each leading zero byte becomes a "1", the alphabet's zero digit, and the value 1 becomes
    // "2".
    EXPECT_EQ(base::encode_base58(Bytes{0, 0, 1}), "112");
    EXPECT_EQ(base::encode_base58(Bytes{}), "");
    EXPECT_EQ(base::encode_base58(Bytes{'h', 'e', 'l', 'l', 'o'}), "Cn8eVZg");
    EXPECT_EQ(base::encode_base16(Bytes{0xDE, 0xAD}), "DEAD");
    // Bits are written from the highest down.
    EXPECT_EQ(base::encode_base2(Bytes{0xA5}), "10100101");
}

TEST(BaseCodecs, DecodingRules) {
    struct Case {
        int base_;
        std::string text;
        std::optional<Bytes> out;
    };
    const Case cases[] = {
        {16, "DE AD", Bytes{0xDE, 0xAD}},
        {16, "D E", Bytes{0xDE}},  // a space inside a byte is skipped
        {16, "dea", Bytes{0xDE}},  // an unpaired last digit is dropped
        {16, "DG", std::nullopt},
        {16, "", Bytes{}},
        {16, "0A ; comment\nFF", Bytes{0x0A, 0xFF}},
        {16, "\xC4\xB0" "1", std::nullopt},  // non-ASCII is no digit, whatever its low bits
        {64, "TWE=", Bytes{'M', 'a'}},
        {64, "TQ==", Bytes{'M'}},
        {64, "T=", std::nullopt},
        {64, "TW\nFu", Bytes{'M', 'a', 'n'}},
        {64, "TW;x\nFu", Bytes{'M', 'a', 'n'}},
        {64, "TW*u", std::nullopt},
        {58, "112", Bytes{0, 0, 1}},
        {58, "111", Bytes{0, 0, 0}},
        {58, "0", std::nullopt},  // not in the alphabet
        {2, "1010 0101", Bytes{0xA5}},
        {2, "101", std::nullopt},  // bits left over
        {2, "12", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(decode(c.base_, c.text), c.out) << c.base_ << " " << c.text;

    // Text of 2-byte units: a character whose low seven bits spell a digit
    // is still refused.
    const uint16_t wide[] = {'4', 0x0131};
    // The length counts units, not bytes. 0x0131 cut to seven bits is 0x31, the digit "1", so a
    // decoder that dropped the high bits would wrongly return 0x41.
    EXPECT_FALSE(base::decode_base16(reinterpret_cast<const uint8_t*>(wide), 2, 2).has_value());
    const uint16_t ok[] = {'4', '1'};
    EXPECT_EQ(base::decode_base16(reinterpret_cast<const uint8_t*>(ok), 2, 2), Bytes{0x41});
}

// Up to 30 bytes stay on one line. From 31 on, the digits move to indented lines of 32 bytes each:
// 33 bytes give a line of 32 and a line of 1, and 64 bytes give two full lines with no empty
// third.
TEST_F(BinaryTest, MoldBreaksLinesAboveThirtyBytes) {
    Bytes b30(30, 0xAB), b31(31, 0xAB), b32(32, 0xAB), b33(33, 0xAB), b64(64, 0xAB);
    auto digits = [](size_t n) {
        std::string s;
        for (size_t i = 0; i < n; i++) s += "AB";
        return s;
    };
    EXPECT_EQ(mold_of(B(b30)), "#{" + digits(30) + "}");
    EXPECT_EQ(mold_of(B(b31)), "#{\n    " + digits(31) + "\n}");
    EXPECT_EQ(mold_of(B(b32)), "#{\n    " + digits(32) + "\n}");
    EXPECT_EQ(mold_of(B(b33)), "#{\n    " + digits(32) + "\n    " + digits(1) + "\n}");
    EXPECT_EQ(mold_of(B(b64)), "#{\n    " + digits(32) + "\n    " + digits(32) + "\n}");
    EXPECT_EQ(mold_of(B({})), "#{}");
    // /flat keeps one line.
    EXPECT_EQ(utf8_of(act(Action::mold, {B(b33)}, {off, off, Ref::on()})), "#{" + digits(33) + "}");
    EXPECT_EQ(utf8_of(act(Action::form, {B({1, 0xFE})})), "#{01FE}");
}

TEST_F(BinaryTest, AppendInsertChange) {
    // A block is added item by item: an integer as one byte, a string and a character as their
    // UTF-8 bytes.
    EXPECT_EQ(bytes_of(act(Action::append, {B({}), K({I(1), text("ab"), C('c')})})), (Bytes{1, 'a', 'b', 'c'}));
    // -1 is stored as its low byte, yet 256 below is refused: append checks the range, unlike
    // poke.
    EXPECT_EQ(bytes_of(act(Action::append, {B({}), I(-1)})), Bytes{0xFF});
    EXPECT_EQ(bytes_of(act(Action::append, {B({}), C(0xE9)})), (Bytes{0xC3, 0xA9}));
    EXPECT_EQ(error_of([&] { act(Action::append, {B({}), I(256)}); }), "script/invalid-arg");
    EXPECT_EQ(error_of([&] { act(Action::append, {B({}), F(1.0)}); }), "script/bad-to-arg");
    // The third refinement repeats the value, so two bytes taken three times add six.
    EXPECT_EQ(bytes_of(act(Action::append, {B({9}), B({1, 2})}, {off, off, Ref::with(I(3))})),
              (Bytes{9, 1, 2, 1, 2, 1, 2}));
    Cell ins = B({1, 2, 3});
    // w1 is the zero-based position in the series, so the insertion happens before the second
    // byte.
    ins.w1 = 1;
    Cell r = act(Action::insert, {ins, B({7, 8})});
    // The result stands just past the inserted bytes: position 1 plus 2 bytes.
    EXPECT_EQ(r.w1, 3u);
    // The same series seen from its head: the index is set to 0 so that the bytes before the
    // returned position show too.
    EXPECT_EQ(bytes_of(Cell{r.header, 0, r.w2, 0}), (Bytes{1, 7, 8, 2, 3}));
    // The first refinement sets how many bytes are replaced. Three give way to one, the tail moves
    // up, and the result stands after the new byte.
    r = act(Action::change, {B({1, 2, 3, 4}), B({9})}, {Ref::with(I(3))});
    EXPECT_EQ(bytes_of(Cell{r.header, 0, r.w2, 0}), (Bytes{9, 4}));
    EXPECT_EQ(r.w1, 1u);
    // Append refuses a float, but change writes its text: the three characters of "1.5" cover all
    // three bytes.
    r = act(Action::change, {B({1, 2, 3}), F(1.5)});  // formed
    EXPECT_EQ(bytes_of(Cell{r.header, 0, r.w2, 0}), (Bytes{'1', '.', '5'}));
}

// poke_byte counts positions from 0 and keeps the low eight bits without a range check: 256 is
// 0x100 and stores 00, -129 ends in 7F, and the character 0x263A stores 3A.
TEST_F(BinaryTest, PokeStoresTheLowByte) {
    Cell b = B({0, 0, 0});
    binary_type::poke_byte(b, 0, I(255));
    binary_type::poke_byte(b, 1, I(-128));
    binary_type::poke_byte(b, 2, C('A'));
    EXPECT_EQ(bytes_of(b), (Bytes{0xFF, 0x80, 'A'}));
    binary_type::poke_byte(b, 0, I(256));
    binary_type::poke_byte(b, 1, I(-129));
    binary_type::poke_byte(b, 2, C(0x263A));
    EXPECT_EQ(bytes_of(b), (Bytes{0x00, 0x7F, 0x3A}));
    EXPECT_EQ(error_of([&] { binary_type::poke_byte(b, 0, text("x")); }), "script/invalid-arg");

    // Path access pokes the same way.
    Cell parent = b, key = I(1), value = I(300), p = none_v;
    // The arguments hold pointers, so the cells above must stay alive until the call returns.
    actions::EvalPathArgs a{};
    a.parent = &parent;
    a.element = &key;
    a.value = &value;
    a.path = &p;
    (void)actions::call_eval_path(a);
    // The key 1 names the first byte, as paths count from 1, and 300 is 0x12C, which leaves 2C.
    // The other two bytes keep their values.
    EXPECT_EQ(bytes_of(b), (Bytes{0x2C, 0x7F, 0x3A}));
}

TEST_F(BinaryTest, ToAndFrom) {
    // Integers convert to four bytes, highest first.
    EXPECT_EQ(bytes_of(act(Action::to, {T(TypeId::binary), I(0x01020304)})), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(bytes_of(act(Action::to, {T(TypeId::binary), text("\u00E9")})), (Bytes{0xC3, 0xA9}));
    // The eight bytes of the IEEE 754 double, highest first; 1.0 is 0x3FF0000000000000.
    EXPECT_EQ(bytes_of(act(Action::to, {T(TypeId::binary), F(1.0)})), (Bytes{0x3F, 0xF0, 0, 0, 0, 0, 0, 0}));
    // The text of an issue is read as hex digits, so "xyz" on the next line is invalid data.
    EXPECT_EQ(bytes_of(act(Action::to, {T(TypeId::binary), word::issue("DEAD")})), (Bytes{0xDE, 0xAD}));
    EXPECT_EQ(error_of([&] { act(Action::to, {T(TypeId::binary), word::issue("xyz")}); }), "script/invalid-data");
    EXPECT_EQ(error_of([&] { act(Action::to, {T(TypeId::binary), none_v}); }), "script/bad-to-arg");
    // An empty binary holds no character to decode, which is an error and not a zero character.
    EXPECT_EQ(error_of([&] { act(Action::to, {T(TypeId::char_), B({})}); }), "script/bad-to-arg");
    EXPECT_EQ(act(Action::to, {T(TypeId::char_), B({0xC3, 0xA9})}).w2, 0xE9u);
}

TEST_F(BinaryTest, TrimCompareBitwise) {
    // Plain trim drops zero bytes at both ends. The first refinement limits it to the head, and
    // the fifth also removes zeros in the middle.
    EXPECT_EQ(bytes_of(act(Action::trim, {B({0, 0, 1, 0})})), Bytes{1});
    EXPECT_EQ(bytes_of(act(Action::trim, {B({0, 0, 1, 0})}, {Ref::on()})), (Bytes{1, 0}));
    EXPECT_EQ(bytes_of(act(Action::trim, {B({0, 1, 0, 2})}, {off, off, off, off, Ref::on()})), (Bytes{1, 2}));
    EXPECT_TRUE(actions::compare(B({1, 2}), B({1, 2}), CompareOp::equal));
    EXPECT_FALSE(actions::compare(B({1, 2}), B({1, 2, 3}), CompareOp::equal));
    // When one binary is a prefix of the other, the shorter is the lesser.
    EXPECT_TRUE(actions::compare(B({1, 2}), B({1, 2, 3}), CompareOp::lesser));
    // Bytes compare as unsigned and the first difference decides, so FF beats 01 although its
    // binary is shorter.
    EXPECT_TRUE(actions::compare(B({0xFF}), B({1, 2}), CompareOp::greater));
    EXPECT_FALSE(actions::compare(B({1}), text("x"), CompareOp::equal));
    // The shorter operand counts as if padded with zeros: F0 and 3C give 30, and the other two
    // bytes become 0. With or and xor the extra bytes therefore pass through unchanged.
    EXPECT_EQ(bytes_of(act(Action::and_t, {B({0xF0, 0xFF, 0xAA}), B({0x3C})})), (Bytes{0x30, 0, 0}));
    EXPECT_EQ(bytes_of(act(Action::or_t, {B({0xF0}), B({0x0F, 0xAA})})), (Bytes{0xFF, 0xAA}));
    EXPECT_EQ(bytes_of(act(Action::xor_t, {B({0xFF, 1}), B({0x0F})})), (Bytes{0xF0, 1}));
    EXPECT_EQ(bytes_of(act(Action::complement, {B({0x0F, 0})})), (Bytes{0xF0, 0xFF}));
    EXPECT_EQ(error_of([&] { act(Action::and_t, {B({1}), I(1)}); }), "script/invalid-arg");
}

}  // namespace
}  // namespace qor::test

namespace qor::test {
namespace {

// The action counts from 1, while poke_byte counts from 0. The values are cut to their low byte in
// the same way: 263 is 0x107 and stores 07, and -200 ends in 38.
TEST_F(BinaryTest, PokeActionStoresTheLowByte) {
    Cell b = B({1, 2, 3});
    act(Action::poke, {b, I(1), I(256 + 7)});
    act(Action::poke, {b, I(3), I(-200)});
    act(Action::poke, {b, I(2), I(-1)});
    EXPECT_EQ(bytes_of(b), (Bytes{7, 0xFF, 0x38}));
}

}  // namespace
}  // namespace qor::test
