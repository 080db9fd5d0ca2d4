// Helpers for the zstd tests: calls through the codec contract, and frames
// assembled by hand from their parts.
#pragma once

#include "runtime/compress/zstd_compress.h"
#include "runtime/compress/zstd_decode.h"
#include "tests/unit/compress/deflate_test_util.h"

namespace qor::test {

inline Bytes zstd_encode(const Bytes& in, int level) { return encode(&zstd::compress, in, level); }

inline Bytes zstd_decode(const Bytes& in, Result* result = nullptr) {
    return decode(&zstd::decompress, in, result);
}

// Decodes in one pass into a buffer that starts empty and may grow to
// `limit` bytes; `result` receives the code.
inline Bytes zstd_decode_growing(const Bytes& in, Result* result = nullptr, std::uint64_t limit = std::uint64_t{1} << 28) {
    compress::GrowingBuffer out(limit);
    std::int32_t size = -1;
    const Result r = zstd::decompress_growing(out, &size, in.data(), static_cast<std::int32_t>(in.size()));
    if (result) *result = r;
    if (r != Result::Done) return Bytes(static_cast<std::size_t>(size < 0 ? 1 : size), 0xEE);
    return Bytes(out.data(), out.data() + size);
}

inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline Bytes le(uint64_t v, int bytes) {
    Bytes out;
    for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(v >> (8 * i)));
    return out;
}

inline const Bytes kZstdMagic = {0x28, 0xB5, 0x2F, 0xFD};

// A single-segment frame header with a 1-byte content size.
inline Bytes small_frame_header(uint8_t content, uint8_t flags = 0) {
    return Bytes{0x28, 0xB5, 0x2F, 0xFD, uint8_t(0x20 | flags), content};
}

// Block header: last flag, type (0 raw, 1 RLE, 2 compressed), size.
inline Bytes block_header(bool last, unsigned type, uint32_t size) {
    return le(uint32_t(last) | type << 1 | size << 3, 3);
}

}  // namespace qor::test
