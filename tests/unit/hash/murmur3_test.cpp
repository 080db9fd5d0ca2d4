// MurmurHash3 against published vectors, and the per-code-point string hash.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/hash/murmur3.h"
#include "runtime/unicode/case_map.h"

namespace qor {
namespace {

// Checks the hash functions beneath the tables, from raw bytes up to strings. Known vectors pin
// the seeded byte hash, which then serves as the reference for the default seed and for string
// hashes. The string tests build the expected value from 32-bit code points, then require the same
// result from narrower units and, when case is ignored, from the upper-case form.
TEST(Murmur3, PublishedVectors) {
    struct Case {
        std::string bytes;
        uint32_t seed, hash;
    } cases[] = {
        {"", 0, 0},
        {"", 1, 0x514E28B7},
        {"", 0xFFFFFFFF, 0x81F16F39},
        {std::string("\0\0\0\0", 4), 0, 0x2362F9DE},
        {"\xFF\xFF\xFF\xFF", 0, 0x76293B50},
        {"\x21\x43\x65\x87", 0, 0xF55B516B},
        {"\x21\x43\x65\x87", 0x5082EDEE, 0x2362F9DE},
        {"\x21\x43\x65", 0, 0x7E4A8634},
        {"\x21\x43", 0, 0xA0F7B07A},
        {"\x21", 0, 0x72661CF4},
        {std::string("\0\0\0", 3), 0, 0x85F0B427},
        {std::string("\0\0", 2), 0, 0x30F4C306},
        {std::string("\0", 1), 0, 0x514E28B7},
        {"aaaa", 0x9747B28C, 0x5A97808A},
        {"aaa", 0x9747B28C, 0x283E0130},
        {"aa", 0x9747B28C, 0x5D211726},
        {"a", 0x9747B28C, 0x7FA09EA6},
        {"abcd", 0x9747B28C, 0xF0478627},
        {"abc", 0x9747B28C, 0xC84A62DD},
        {"ab", 0x9747B28C, 0x74875592},
        {"Hello, world!", 0x9747B28C, 0x24884CBA},
        {"The quick brown fox jumps over the lazy dog", 0x9747B28C, 0x2FA826CD},
    };
    // The size is passed explicitly because some inputs contain NUL bytes. The lengths cover whole
    // 4-byte blocks as well as tails of one, two and three bytes.
    for (const Case& c : cases) {
        EXPECT_EQ(hash::murmur3_seeded(c.bytes.data(), c.bytes.size(), c.seed), c.hash) << c.bytes;
    }
}

TEST(Murmur3, RuntimeSeedAndEmptyInput) {
    EXPECT_EQ(hash::seed, 0x0056B60Cu);
    // With no bytes to mix in and a length of 0, only the final mixing step acts on the seed.
    EXPECT_EQ(hash::murmur3("", 0), hash::mix32(hash::seed));
    EXPECT_EQ(hash::murmur3("abc", 3), hash::murmur3_seeded("abc", 3, 0x0056B60C));
    EXPECT_EQ(hash::mix32(0), 0u);
    EXPECT_NE(hash::mix32(1), hash::mix32(2));
}

TEST(StringHash, IsTheHashOfTheUtf32FormWhateverTheUnitWidth) {
    const uint32_t text[] = {'a', 0xE9, 'Z'};
    std::vector<uint8_t> utf32;
    for (uint32_t cp : text) {
        // Each code point is written low byte first, so 0xE9 becomes E9 00 00 00.
        for (int k = 0; k < 4; k++) utf32.push_back(static_cast<uint8_t>(cp >> (8 * k)));
    }
    uint32_t want = hash::murmur3(utf32.data(), utf32.size());
    const uint8_t latin1[] = {'a', 0xE9, 'Z'};
    const uint16_t ucs2[] = {'a', 0xE9, 'Z'};
    EXPECT_EQ(hash::string_units(latin1, 3, 1, true), want);
    EXPECT_EQ(hash::string_units(ucs2, 3, 2, true), want);
    EXPECT_EQ(hash::string_units(text, 3, 4, true), want);
    // A null pointer is accepted when the count is 0.
    EXPECT_EQ(hash::string_units(nullptr, 0, 1, true), hash::murmur3("", 0));
}

TEST(StringHash, CaseInsensitiveHashIsTheHashOfTheUpperCaseForm) {
    // The last code point does not fit in 16 bits, so this text can only be given in 4-byte units.
    const uint32_t lower[] = {'a', 'b', 'c', 0x3B1, 0x10428};
    uint32_t upper[5];
    for (int i = 0; i < 5; i++) upper[i] = unicode::to_upper(lower[i]);
    EXPECT_EQ(hash::string_units(lower, 5, 4, false), hash::string_units(upper, 5, 4, true));
    // Upper-case text must fold to itself, or a key's hash would depend on the case it was typed
    // in.
    EXPECT_EQ(hash::string_units(lower, 5, 4, false), hash::string_units(upper, 5, 4, false));
    EXPECT_NE(hash::string_units(lower, 5, 4, true), hash::string_units(upper, 5, 4, true));
    const uint8_t abc[] = {'a', 'b', 'c'}, ABC[] = {'A', 'B', 'C'};
    EXPECT_EQ(hash::string_units(abc, 3, 1, false), hash::string_units(ABC, 3, 1, false));
    EXPECT_NE(hash::string_units(abc, 3, 1, true), hash::string_units(ABC, 3, 1, true));
}

// Every Latin-1 code point, alone and in each unit width, hashes ignoring
// case as its upper case from the case tables does (that of 0xFF and 0xB5
// lies outside Latin-1), and so do runs of them.
TEST(StringHash, CaseInsensitiveHashOfEveryLatin1CodePoint) {
    uint8_t all_narrow[256];
    uint32_t all_upper[256];
    for (uint32_t cp = 0; cp < 0x100; cp++) {
        all_narrow[cp] = static_cast<uint8_t>(cp);
        all_upper[cp] = unicode::to_upper(cp);
    }
    // 0xFF folds to 0x178 and 0xB5 to 0x39C, so the folded text needs units wider than the input's
    // bytes.
    EXPECT_EQ(hash::string_units(all_narrow, 256, 1, false), hash::string_units(all_upper, 256, 4, true));
    for (uint32_t cp = 0; cp < 0x100; cp++) {
        const uint32_t upper = unicode::to_upper(cp);
        // The expected value is hashed with case kept, so the folding under test plays no part in
        // it.
        const uint32_t want = hash::string_units(&upper, 1, 4, true);
        const uint8_t narrow = static_cast<uint8_t>(cp);
        const uint16_t wide = static_cast<uint16_t>(cp);
        EXPECT_EQ(hash::string_units(&narrow, 1, 1, false), want) << cp;
        EXPECT_EQ(hash::string_units(&wide, 1, 2, false), want) << cp;
        EXPECT_EQ(hash::string_units(&cp, 1, 4, false), want) << cp;
    }
}

}  // namespace
}  // namespace qor
