// Digests and HMAC against the published test vectors (RFC 1321, FIPS 180,
// RFC 2202, RFC 4231), the method table, and the platform's digest stream.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "runtime/hash/digest_methods.h"
#include "runtime/platform/digest.h"
#include "tests/support/bytes.h"

namespace qor {
namespace {

using checksum::DigestStatus;
using checksum::Method;

using test::bytes_of;

// Splits each byte high nibble first, so 0xd4 becomes "d4". The digits are lower case because
// results are compared as text with the lower-case vectors below.
std::string hex(std::span<const uint8_t> bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Has static storage because the vector table only holds a view of it. A temporary string in the
// table would leave that view dangling before the loop runs.
const std::string million_a(1'000'000, 'a');
// 56 bytes, or 448 bits. With the 0x80 padding byte and the 8-byte length it comes to 65 bytes,
// one more than a 64-byte block, so the padding has to spill into a second block.
const std::string_view two_block_448 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
// The same edge for SHA-384 and SHA-512, whose blocks are 128 bytes with a 16-byte length field:
// 112 + 1 + 16 = 129 bytes, again one too many.
const std::string_view two_block_896 =
    "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrs"
    "mnopqrstnopqrstu";

TEST(Digest, PublishedVectors) {
    // Both texts are views, so whatever they refer to must outlive the table. String literals and
    // the namespace-scope strings above do.
    struct Case {
        Method method;
        std::string_view message;
        std::string_view expected;
    };
    // The messages cover an empty input, inputs shorter than a block, ones whose padding overflows
    // into another block, and ones of many blocks. The 80-digit MD5 message is the case of a full
    // 64-byte block followed by a partial one of 16 bytes.
    const Case cases[] = {
        // RFC 1321, appendix A.5
        {Method::md5, "", "d41d8cd98f00b204e9800998ecf8427e"},
        {Method::md5, "a", "0cc175b9c0f1b6a831c399e269772661"},
        {Method::md5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {Method::md5, "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {Method::md5, "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {Method::md5, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {Method::md5,
         "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        // FIPS 180 examples
        {Method::sha1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {Method::sha1, two_block_448, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {Method::sha1, million_a, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
        {Method::sha256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {Method::sha256, two_block_448,
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {Method::sha256, million_a,
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        {Method::sha384, "abc",
         "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed"
         "8086072ba1e7cc2358baeca134c825a7"},
        {Method::sha384, two_block_896,
         "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712"
         "fcc7c71a557e2db966c3e9fa91746039"},
        {Method::sha384, million_a,
         "9d0e1809716474cb086e834e310a4a1ced149e9c00f248527972cec5704c2a5b"
         "07b8b3dc38ecc4ebae97ddd87f3d8985"},
        {Method::sha512, "abc",
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
         "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
        {Method::sha512, two_block_896,
         "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018"
         "501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd26545e96e55b874be909"},
        {Method::sha512, million_a,
         "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973eb"
         "de0ff244877ea60a4cb0432ce577c31beb009c5c2c49aa2e4eadb217ad8cc09b"},
    };
    for (const Case& c : cases) {
        // The trace shows at most 20 characters of the message, as otherwise a failure on
        // million_a would print a million letters. substr shortens the count itself for messages
        // below 20 characters, including the empty one.
        SCOPED_TRACE(std::string(checksum::method_info(c.method).name) + " of " +
                     std::string(c.message.substr(0, 20)));
        auto result = checksum::digest(c.method, bytes_of(c.message));
        // A failed status leaves the test here, so the bytes of a failed result are not compared
        // and the remaining vectors are not run.
        ASSERT_EQ(result.status, DigestStatus::ok);
        EXPECT_EQ(hex(result.bytes()), c.expected);
        // Ties the method table to the real output. For SHA-384 the expected text has 96 digits,
        // so digest_size has to be 48.
        EXPECT_EQ(result.bytes().size(), checksum::method_info(c.method).digest_size);
    }
}

// Owns its strings, unlike the digest table, because most keys are built at run time and the lists
// are returned by value.
struct HmacCase {
    std::string key;
    std::string data;
};

// Gives the bytes 0x01 to 0x19 in rising order. All of them fit in a char whether it is signed or
// not.
std::string bytes_1_to_25() {
    std::string key;
    for (char c = 1; c <= 25; c++) key += c;
    return key;
}

// RFC 2202 cases 1-7 share their keys and data between MD5 and SHA-1 except
// that the short repeated keys are 16 bytes for MD5 and 20 for SHA-1.
std::vector<HmacCase> rfc2202_cases(size_t short_key) {
    // short_key sets the key length of cases 1, 3 and 5 only. The 80-byte keys exceed the 64-byte
    // block of both MD5 and SHA-1, so cases 6 and 7 go through key hashing, and the 73 bytes of
    // data in case 7 cross a block as well. Keep the parentheses in the string constructors:
    // std::string{50, '\xdd'} would be a string of two characters, not fifty.
    return {
        {std::string(short_key, '\x0b'), "Hi There"},
        {"Jefe", "what do ya want for nothing?"},
        {std::string(short_key, '\xaa'), std::string(50, '\xdd')},
        {bytes_1_to_25(), std::string(50, '\xcd')},
        {std::string(short_key, '\x0c'), "Test With Truncation"},
        {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First"},
        {std::string(80, '\xaa'),
         "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data"},
    };
}

// RFC 4231 cases 1-7.
std::vector<HmacCase> rfc4231_cases() {
    // 131 bytes is longer than the 128-byte block of SHA-384 and SHA-512 and the 64-byte block of
    // SHA-256, so one list makes all three hash the key in cases 6 and 7. The data of case 7 has
    // 152 bytes, which also exceeds either block size.
    return {
        {std::string(20, '\x0b'), "Hi There"},
        {"Jefe", "what do ya want for nothing?"},
        {std::string(20, '\xaa'), std::string(50, '\xdd')},
        {bytes_1_to_25(), std::string(50, '\xcd')},
        {std::string(20, '\x0c'), "Test With Truncation"},
        {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First"},
        {std::string(131, '\xaa'),
         "This is a test using a larger than block-size key and a larger than block-size data. "
         "The key needs to be hashed before being used by the HMAC algorithm."},
    };
}

// Matches cases and expected values by position, so both lists must keep the same order. A failed
// ASSERT in here returns from this helper only, and the calling test goes on with its next method.
void expect_hmacs(Method method, const std::vector<HmacCase>& cases,
                  const std::vector<std::string_view>& expected) {
    // Must come before the loop, which indexes expected with the positions of cases.
    ASSERT_EQ(cases.size(), expected.size());
    for (size_t i = 0; i < cases.size(); i++) {
        SCOPED_TRACE(std::string(checksum::method_info(method).name) + " case " +
                     std::to_string(i + 1));
        // The data comes before the key. Both are passed as bytes, so the order of the arguments
        // deserves care when editing.
        auto result = checksum::hmac(method, bytes_of(cases[i].data), bytes_of(cases[i].key));
        ASSERT_EQ(result.status, DigestStatus::ok);
        // Case 5 publishes only a truncated prefix of the result.
        EXPECT_EQ(hex(result.bytes()).substr(0, expected[i].size()), expected[i]);
        // Checks the full length even where only a prefix is compared. A 32-digit expectation
        // covers just 16 bytes, and a result cut down to those 16 would pass the comparison above.
        EXPECT_EQ(result.bytes().size(), checksum::method_info(method).digest_size);
    }
}

// The short keys are as long as the digest of the method, 16 and 20 bytes. The fifth expected
// values are full length here, 32 and 40 digits, so the prefix comparison covers the whole result.
TEST(Hmac, Rfc2202) {
    expect_hmacs(Method::md5, rfc2202_cases(16),
                 {"9294727a3638bb1c13f48ef8158bfc9d", "750c783e6ab0b503eaa86e310a5db738",
                  "56be34521d144c88dbb8c733f0e8b3f6", "697eaf0aca3a3aea3a75164746ffaa79",
                  "56461ef2342edc00f9bab995690efd4c", "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd",
                  "6f630fad67cda0ee1fb1f562db3aa53e"});
    expect_hmacs(Method::sha1, rfc2202_cases(20),
                 {"b617318655057264e28bc0b6fb378c8ef146be00",
                  "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79",
                  "125d7342b9ac11cd91a39af48aa17b4f63f175d3",
                  "4c9007f4026250c6bc8414f9bf50c86c2d7235da",
                  "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04",
                  "aa4ae5e15272d00e95705637ce8a3b55ed402112",
                  "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"});
}

TEST(Hmac, Rfc4231) {
    // One list serves all three methods, since only the expected values depend on the hash. The
    // fifth value of each method has 32 digits, the truncated 16 bytes.
    const auto cases = rfc4231_cases();
    expect_hmacs(Method::sha256, cases,
                 {"b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7",
                  "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843",
                  "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe",
                  "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b",
                  "a3b6167473100ee06e0c796c2955552b",
                  "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54",
                  "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"});
    expect_hmacs(Method::sha384, cases,
                 {"afd03944d84895626b0825f4ab46907f15f9dadbe4101ec682aa034c7cebc59c"
                  "faea9ea9076ede7f4af152e8b2fa9cb6",
                  "af45d2e376484031617f78d2b58a6b1b9c7ef464f5a01b47e42ec3736322445e"
                  "8e2240ca5e69e2c78b3239ecfab21649",
                  "88062608d3e6ad8a0aa2ace014c8a86f0aa635d947ac9febe83ef4e55966144b"
                  "2a5ab39dc13814b94e3ab6e101a34f27",
                  "3e8a69b7783c25851933ab6290af6ca77a9981480850009cc5577c6e1f573b4e"
                  "6801dd23c4a7d679ccf8a386c674cffb",
                  "3abf34c3503b2a23a46efc619baef897",
                  "4ece084485813e9088d2c63a041bc5b44f9ef1012a2b588f3cd11f05033ac4c6"
                  "0c2ef6ab4030fe8296248df163f44952",
                  "6617178e941f020d351e2f254e8fd32c602420feb0b8fb9adccebb82461e99c5"
                  "a678cc31e799176d3860e6110c46523e"});
    expect_hmacs(Method::sha512, cases,
                 {"87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cde"
                  "daa833b7d6b8a702038b274eaea3f4e4be9d914eeb61f1702e696c203a126854",
                  "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea250554"
                  "9758bf75c05a994a6d034f65f8f0e6fdcaeab1a34d4a6b4b636e070a38bce737",
                  "fa73b0089d56a284efb0f0756c890be9b1b5dbdd8ee81a3655f83e33b2279d39"
                  "bf3e848279a722c806b485a47e67c807b946a337bee8942674278859e13292fb",
                  "b0ba465637458c6990e5a8c5f61d4af7e576d97ff94b872de76f8050361ee3db"
                  "a91ca5c11aa25eb4d679275cc5788063a5f19741120c4f2de2adebeb10a298dd",
                  "415fad6271580a531d4179bc891d87a6",
                  "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f352"
                  "6b56d037e05f2598bd0fd2215d6a1e5295e64f73f63f0aec8b915a985d786598",
                  "e37b6a775dc87dbaa4dfa9f96e5e3ffddebd71f8867289865df5a32d20cdc944"
                  "b6022cac3c4982b10d5eeb55c3e4de15134676fb6de0446065c97440fa8c6a58"});
}

TEST(Hmac, KeyLongerThanTheBlockActsAsItsDigest) {
    // Keys of exactly the block size are used as they are; one byte more and
    // the key is replaced by its digest.
    const std::string_view data = "some data";
    for (Method method : {Method::md5, Method::sha1, Method::sha256, Method::sha384, Method::sha512}) {
        SCOPED_TRACE(checksum::method_info(method).name);
        // Read from the method table so that the lengths follow the method: a block of 64 gives
        // keys of 64, 65 and 192 bytes, a block of 128 gives 128, 129 and 384.
        const size_t block = checksum::method_info(method).hmac_block;
        for (size_t length : {block, block + 1, block * 3}) {
            const std::string key(length, 'k');
            auto direct = checksum::hmac(method, bytes_of(data), bytes_of(key));
            auto key_digest = checksum::digest(method, bytes_of(key));
            // Both results have to be valid before the digest's bytes can serve as a key in the
            // next call.
            ASSERT_TRUE(direct && key_digest);
            // The digest is shorter than the block, so as a key it is padded rather than hashed
            // again. That makes it equivalent to a long key which HMAC has hashed itself.
            auto via_digest = checksum::hmac(method, bytes_of(data), key_digest.bytes());
            ASSERT_TRUE(via_digest);
            // The unequal branch pins the boundary. If a key of exactly the block size were hashed
            // too, both results would agree and EXPECT_NE would fail.
            if (length > block)
                EXPECT_EQ(hex(direct.bytes()), hex(via_digest.bytes()));
            else
                EXPECT_NE(hex(direct.bytes()), hex(via_digest.bytes()));
        }
    }
}

TEST(Digest, MethodTableAndChecksumMethods) {
    // Listed in the order of the Method values, because the loop casts the index to a Method. A
    // new method needs its name at the same position here.
    const std::string_view names[] = {"tcp",    "md5",    "sha1",   "crc32", "adler32",
                                      "sha256", "sha384", "sha512", "hash"};
    for (size_t i = 0; i < checksum::method_count; i++) {
        const Method method = Method(i);
        const auto& info = checksum::method_info(method);
        SCOPED_TRACE(info.name);
        EXPECT_EQ(info.name, names[i]);
        if (checksum::is_digest(method)) {
            // An empty message is valid input and still gives a digest of full size.
            auto empty = checksum::digest(method, {});
            ASSERT_TRUE(empty);
            EXPECT_EQ(empty.bytes().size(), info.digest_size);
        } else {
            // The two calls refuse such a method with different statuses. The failed HMAC result
            // must also convert to false and carry no bytes, so a caller can test it either way.
            EXPECT_EQ(checksum::digest(method, bytes_of("x")).status, DigestStatus::not_a_digest);
            auto result = checksum::hmac(method, bytes_of("x"), bytes_of("key"));
            EXPECT_EQ(result.status, DigestStatus::no_hmac);
            EXPECT_FALSE(result);
            EXPECT_TRUE(result.bytes().empty());
        }
    }
    // The code is separate from the position in the table: crc32 stands at index 3 but has code 1,
    // and sha512 at index 7 has code 6.
    EXPECT_EQ(checksum::method_info(Method::tcp).code, 0);
    EXPECT_EQ(checksum::method_info(Method::crc32).code, 1);
    EXPECT_EQ(checksum::method_info(Method::sha512).code, 6);
}

TEST(DigestStream, PiecesGiveTheDigestOfTheWhole) {
    std::string data;
    // The product wraps modulo 256, so i = 37 gives 259 and stores 3. As 7 is odd, all 256 byte
    // values occur before the pattern repeats, and misplaced pieces would change the digest.
    for (int i = 0; i < 1000; i++) data += char(i * 7);
    // One algorithm with 64-byte blocks and one with 128-byte blocks, so the cuts below meet both
    // buffer sizes.
    for (auto algorithm : {platform::DigestAlgorithm::md5, platform::DigestAlgorithm::sha512}) {
        auto whole = platform::digest(algorithm, bytes_of(data));
        ASSERT_TRUE(whole);
        // 0 and data.size() make one of the two updates empty, 1 and 63 leave a partial block
        // waiting between the calls, and 128 ends on a block boundary for both algorithms.
        for (size_t cut : {size_t(0), size_t(1), size_t(63), size_t(128), data.size()}) {
            platform::DigestStream stream(algorithm);
            stream.update(bytes_of(std::string_view(data).substr(0, cut)));
            // A cut equal to the size is allowed: substr then gives an empty view and does not
            // throw.
            stream.update(bytes_of(std::string_view(data).substr(cut)));
            auto pieces = stream.finish();
            ASSERT_TRUE(pieces);
            EXPECT_EQ(hex(pieces->view()), hex(whole->view()));
        }
    }
}

TEST(DigestStream, FinishedStreamAnswersNothing) {
    // A stream used after finishing reports failure instead of stale bytes.
    platform::DigestStream stream(platform::DigestAlgorithm::sha256);
    stream.update(bytes_of("abc"));
    ASSERT_TRUE(stream.finish());
    // The late update reports nothing by itself; the failure shows in the second finish.
    stream.update(bytes_of("more"));
    EXPECT_FALSE(stream.finish());
}

}  // namespace
}  // namespace qor
