// The environment image: the environment library's sources as the lexer
// loads them, made once by the build and carried by the executable, so a
// start-up copies values instead of lexing text.
//
// The build lexes each source of environment/startup.list in a runtime that
// has run nothing (tools/environment_image.cpp) and writes what it got:
// every series the source's values reach, with its unit and its bytes, and
// every symbol by its spelling. Loading a source makes the same series
// again, interns the source's symbols and binds its words in the global
// context in the order the lexer would meet them, so the loaded block is
// the block the lexer would give at that point of the start-up: the same
// values, new-line markers, spellings and bindings, and the same words added
// to the global context in the same order.
//
// Before the library's sources the image holds the boot texts: the fixed
// texts the runtime lexes before the library runs (the error catalogue's
// source, the built-in routines' interface blocks), in the order the boot
// lexes them. Each is a source named by its own text; scan_boot_text loads
// one from the image when the boot asks for that very text at its turn.
//
// Layout: little-endian 32-bit words, the whole image 16-byte aligned.
//   header      magic, version, then the counts and offsets of Header
//   symbols     offsets into the text area, symbol_count + 1 of them
//   hashes      each symbol's hashtable::hash_spelling, so loading interns
//               a spelling without hashing it again
//   sources     one SourceRecord per source, in start-up order, the
//               text_count boot texts first
//   binds       symbol numbers, a run per source (SourceRecord::first_bind)
//   series      one SeriesRecord per series, a run per source, the
//               source's top-level block first
//   text        symbol spellings and source names, back to back (UTF-8)
//   data        the series' bytes, each run 16-byte aligned
// In the cells of the data area, a series value's word 2 holds the series'
// number in its source's run; a word's word 1 is 1 when it is bound in the
// global context (0 when not), its word 2 the symbol's number, and its word
// 3 no_slot when the lexer gave it no slot there (else 0: the slot is found
// when the word is bound). Other cells are as the lexer made them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/cell.h"

namespace qor::environment::image {

inline constexpr uint32_t magic = 0x56454F51;  // "QOEV"
inline constexpr uint32_t version = 3;
inline constexpr uint32_t no_slot = 0xFFFFFFFF;

struct Header {
    uint32_t magic;
    uint32_t version;
    uint32_t symbol_count;
    uint32_t source_count;  // boot texts and library sources
    uint32_t text_count;    // the boot texts among them
    uint32_t series_count;
    uint32_t symbols;  // byte offsets of the areas from the image start
    uint32_t hashes;
    uint32_t sources;
    uint32_t binds;
    uint32_t series;
    uint32_t text;
    uint32_t data;
    uint32_t size;  // bytes of the whole image
};

struct SourceRecord {
    uint32_t name;          // offset in the text area
    uint32_t name_length;
    uint32_t first_symbol;  // the symbols this source meets first, interned when it loads
    uint32_t symbol_count;
    uint32_t first_bind;    // the symbols whose words this source binds first
    uint32_t bind_count;
    uint32_t first_series;  // its series; the first is the top-level block
    uint32_t series_count;
};

struct SeriesRecord {
    uint32_t flags;   // the buffer's flags: the unit and the flags it keeps
    uint32_t length;  // in units
    uint32_t data;    // offset in the data area
};

// How a cell of the image is written and read, by its datatype.
enum class CellKind : uint8_t { plain, series, word };
[[nodiscard]] CellKind kind_of(TypeId type);

// A source as the build gives it: the name it is listed by and its text.
struct SourceText {
    std::string name;
    std::string text;
};

// Lexes the boot texts and then the sources, in order, in the running
// runtime (which should have run nothing but the boot and the built-in
// words) and answers the image. A value the image cannot hold (one whose
// payload refers to anything but a series or a word) raises internal
// feature.
[[nodiscard]] std::vector<uint8_t> write(std::span<const std::string> boot_texts,
                                         std::span<const SourceText> sources);

// A view of an image (valid: made by write in this build).
class Image {
public:
    // `tables`, when it holds 2 * symbol_count zeros, keeps the symbol and
    // slot of each image symbol (memory of the caller's, mapped in already);
    // else the image keeps them on the C++ heap.
    explicit Image(std::span<const uint8_t> bytes, std::span<uint32_t> tables = {});
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    // Whether the bytes start with an image of this version and hold
    // everything the header announces.
    [[nodiscard]] bool valid() const;
    // The library's sources (the boot texts not counted).
    [[nodiscard]] uint32_t source_count() const;
    [[nodiscard]] std::string_view source_name(uint32_t source) const;
    [[nodiscard]] uint32_t boot_text_count() const;
    // The bytes read.
    [[nodiscard]] std::span<const uint8_t> bytes() const { return bytes_; }
    // The words of the tables an image of these bytes keeps (0 when the
    // bytes are too short to say).
    [[nodiscard]] static std::span<uint32_t>::size_type table_words(std::span<const uint8_t> bytes);

    // Makes the source's values, as the lexer would at this point of the
    // start-up, and answers its top-level block. Sources load in order,
    // after the boot texts: each binds what the ones before it left bound.
    // The collector stays off while the series are made.
    [[nodiscard]] Cell load(uint32_t source);

    // The values of a boot text as the lexer would make them, when the
    // image holds that text at or after the boot's place in the texts;
    // nothing when it does not (the caller lexes the text).
    [[nodiscard]] std::optional<Cell> load_boot_text(std::string_view text);

private:
    template <typename T>
    [[nodiscard]] T record(uint32_t offset, uint32_t index) const;
    [[nodiscard]] std::string_view text(uint32_t offset, uint32_t length) const;
    [[nodiscard]] std::string_view name_of(uint32_t record_index) const;
    void intern_and_bind(const SourceRecord& source);
    // Interns and binds what the records before `record_index` not loaded
    // yet would have, so that record loads as in order; then loads it.
    [[nodiscard]] Cell load_record(uint32_t record_index);

    std::span<const uint8_t> bytes_;
    Header header_{};
    std::vector<uint32_t> own_tables_;  // the tables when the caller gave none
    uint32_t* symbols_ = nullptr;       // runtime symbol of each image symbol, 0 before its source loads
    uint32_t* slots_ = nullptr;         // global slot of each symbol once one of its words is bound
    std::vector<uint32_t> nodes_;       // node ids of the record loading, reused from record to record
    uint32_t next_record_ = 0;       // records before it are loaded or passed
};

// The image the build made of the environment library (generated).
[[nodiscard]] std::span<const uint8_t> embedded();

// The embedded image as this boot reads it: the boot texts, then the
// library's sources. start_boot_image makes it afresh (each boot of the
// runtime starts reading from the first record), from a copy of the
// embedded bytes read from the executable's file where it can.
void start_boot_image();
[[nodiscard]] Image& boot_image();

}  // namespace qor::environment::image
