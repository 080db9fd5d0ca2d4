// deflate.h - entry points of the raw deflate, zlib and gzip codecs.
//
// All follow the contract in codec.h: (output or null, size in/out, input,
// input length[, level]) -> Result.
#pragma once

#include <cstdint>

#include "runtime/compress/codec.h"

namespace qor::deflate {

// Raw deflate stream (RFC 1951) of the whole input. Level 1..9; below 1
// means 6, above 9 means 9. Answers Done or OutputTooSmall (with the exact
// size needed), or Malformed when the stream would not fit a series.
[[nodiscard]] compress::Result compress(std::uint8_t* out, std::int32_t* size, const std::uint8_t* in,
                                        std::int32_t length, std::int32_t level);

}  // namespace qor::deflate

namespace qor::inflate {

// Decodes a raw deflate stream, which must end with its final block.
// Output past the capacity is counted, not stored, so a null output with
// capacity 0 measures. Answers Done, OutputTooSmall, Malformed (also for a
// stream cut short), StoredOverrun, BadBlockType, DistanceTooFar or
// TooLarge (an output beyond a series); *size is always the count of bytes
// produced (or needed) so far.
[[nodiscard]] compress::Result decompress(std::uint8_t* out, std::int32_t* size, const std::uint8_t* in,
                                          std::int32_t length);

// The same into a buffer that grows as the stream decodes, so one pass
// decodes a stream of unknown size. The results are those of decompress;
// OutputTooSmall (with the size needed) only when the buffer could not grow.
[[nodiscard]] compress::Result decompress_growing(compress::GrowingBuffer& out, std::int32_t* size,
                                                  const std::uint8_t* in, std::int32_t length);

// One stream at the start of `in`, for a container that holds several or
// puts data after one: its result (Done, Malformed, StoredOverrun,
// BadBlockType, DistanceTooFar or TooLarge, never OutputTooSmall), the bytes
// it produced (stored within the capacity, counted beyond it) and the input
// bytes it took.
struct Stream {
    compress::Result result = compress::Result::Done;
    std::uint64_t produced = 0;
    std::uint64_t used = 0;
};
[[nodiscard]] Stream decode_stream(std::uint8_t* out, std::uint64_t capacity, const std::uint8_t* in,
                                   std::uint64_t length);

}  // namespace qor::inflate

namespace qor::zlib {

// zlib container (RFC 1950) around a raw deflate stream.
[[nodiscard]] compress::Result compress(std::uint8_t* out, std::int32_t* size, const std::uint8_t* in,
                                        std::int32_t length, std::int32_t level);
[[nodiscard]] compress::Result decompress(std::uint8_t* out, std::int32_t* size, const std::uint8_t* in,
                                          std::int32_t length);
// As inflate::decompress_growing, inside the zlib container.
[[nodiscard]] compress::Result decompress_growing(compress::GrowingBuffer& out, std::int32_t* size,
                                                  const std::uint8_t* in, std::int32_t length);

}  // namespace qor::zlib

namespace qor::gzip {

// gzip container (RFC 1952). The encoder writes one member, and passes
// input that is already gzip data (starts 1F 8B 08) through unchanged. The
// decoder reads every member in turn (what concatenated gzip files hold),
// each checked against its own CRC-32 and length, and answers their
// contents joined; zero bytes after the last member are padding.
[[nodiscard]] compress::Result compress(std::uint8_t* out, std::int32_t* size, const std::uint8_t* in,
                                        std::int32_t length, std::int32_t level);
[[nodiscard]] compress::Result decompress(std::uint8_t* out, std::int32_t* size, const std::uint8_t* in,
                                          std::int32_t length);

}  // namespace qor::gzip
