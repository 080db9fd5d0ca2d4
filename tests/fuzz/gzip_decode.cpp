// Fuzz target: the gzip container decoder on arbitrary bytes, alone and
// after a member of its own making, since a file may hold several members.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "runtime/compress/deflate.h"
#include "tests/fuzz/deflate_fuzz.h"

namespace {

using qor::compress::Result;

// The whole content a decoder answers, or nothing when it fails.
bool decode_all(const std::vector<std::uint8_t>& in, std::vector<std::uint8_t>& out) {
    std::int32_t size = 0;
    const auto n = static_cast<std::int32_t>(in.size());
    Result r = qor::gzip::decompress(nullptr, &size, in.data(), n);
    if (r != Result::Done && r != Result::OutputTooSmall) return false;
    if (size > (1 << 26)) return false;
    out.assign(static_cast<std::size_t>(size), 0);
    r = qor::gzip::decompress(qor::fuzz::data_or_null(out), &size, in.data(), n);
    return r == Result::Done;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qor::fuzz::check_decoder(qor::gzip::decompress, qor::gzip::compress, data, size);
    if (size > (1u << 20)) return 0;

    // A member made of the input's first bytes, then the input: the
    // content is that member's bytes followed by the input's, or the whole
    // fails as the input alone fails.
    const std::size_t head = size > 0 ? data[size - 1] % 64 : 0;
    std::vector<std::uint8_t> first(data, data + std::min(head, size));
    // Input that is gzip data already passes the encoder unchanged.
    if (first.size() > 2 && first[0] == 0x1F && first[1] == 0x8B && first[2] == 8) return 0;
    std::vector<std::uint8_t> joined(first.size() + 64);
    std::int32_t packed = static_cast<std::int32_t>(joined.size());
    if (qor::gzip::compress(joined.data(), &packed, qor::fuzz::data_or_null(first),
                            static_cast<std::int32_t>(first.size()), 6) != Result::Done)
        return 0;
    joined.resize(static_cast<std::size_t>(packed));
    joined.insert(joined.end(), data, data + size);
    qor::fuzz::check_decoder(qor::gzip::decompress, qor::gzip::compress, joined.data(), joined.size());

    std::vector<std::uint8_t> alone, both;
    const std::vector<std::uint8_t> input(data, data + size);
    const bool alone_ok = decode_all(input, alone);
    const bool both_ok = decode_all(joined, both);
    // Zero bytes alone are padding after a member, not a stream of their own.
    bool only_zeros = true;
    for (std::size_t i = 0; i < size; ++i) only_zeros = only_zeros && data[i] == 0;
    if (only_zeros) {
        qor::fuzz::require(both_ok && both == first);
        return 0;
    }
    qor::fuzz::require(alone_ok == both_ok);
    if (both_ok) {
        std::vector<std::uint8_t> expected = first;
        expected.insert(expected.end(), alone.begin(), alone.end());
        qor::fuzz::require(both == expected);
    }
    return 0;
}
