// Loading the environment image at start-up: each source's series made
// again and its words bound as the lexer would have (layout in image.h).
#include <algorithm>
#include <array>
#include <cstring>

#include "runtime/environment/image.h"
#include "runtime/memory/collector_hook.h"
#include "runtime/memory/memory_record.h"
#include "runtime/memory/series.h"
#include "runtime/platform/executable_bytes.h"
#include "runtime/platform/memory_region.h"
#include "runtime/words/context.h"
#include "runtime/words/symbol.h"

namespace qor::environment::image {

namespace {

constexpr CellKind kind_by_id(TypeId type) {
    if (is_word_like(type)) return CellKind::word;
    if ((is_any_block(type) && type != TypeId::hash) || is_any_string(type) || type == TypeId::binary ||
        type == TypeId::bitset)
        return CellKind::series;
    return CellKind::plain;
}

// Indexed by a header's type byte, so loading a cell takes one load.
constexpr auto kinds = [] {
    std::array<CellKind, 256> table{};
    for (int t = 0; t < 256; t++) table[t] = kind_by_id(static_cast<TypeId>(t));
    return table;
}();

// The collector's switch, off for a scope: the series of a source refer to
// one another before anything refers to them.
struct CollectorOff {
    bool was = collector::enabled();
    CollectorOff() { collector::set_enabled(false); }
    ~CollectorOff() { collector::set_enabled(was); }
};

}  // namespace

CellKind kind_of(TypeId type) { return kinds[to_int(type)]; }

Image::Image(std::span<const uint8_t> bytes, std::span<uint32_t> tables) : bytes_(bytes) {
    if (bytes_.size() >= sizeof(Header)) std::memcpy(&header_, bytes_.data(), sizeof header_);
    if (!valid()) return;
    const size_t count = header_.symbol_count;
    if (tables.size() < 2 * count) {
        own_tables_.assign(2 * count, 0);
        tables = own_tables_;
    }
    symbols_ = tables.data();
    slots_ = symbols_ + count;
}

std::span<uint32_t>::size_type Image::table_words(std::span<const uint8_t> bytes) {
    Header h{};
    if (bytes.size() >= sizeof h) std::memcpy(&h, bytes.data(), sizeof h);
    return size_t{2} * h.symbol_count;
}

bool Image::valid() const {
    const Header& h = header_;
    return bytes_.size() >= sizeof(Header) && h.magic == magic && h.version == version && h.size == bytes_.size() &&
           h.text_count <= h.source_count && h.symbols <= h.hashes && h.hashes <= h.sources && h.sources <= h.binds &&
           h.binds <= h.series && h.series <= h.text && h.text <= h.data && h.data <= h.size;
}

template <typename T>
T Image::record(uint32_t offset, uint32_t index) const {
    T r;
    std::memcpy(&r, bytes_.data() + offset + size_t{index} * sizeof(T), sizeof r);
    return r;
}

std::string_view Image::text(uint32_t offset, uint32_t length) const {
    return {reinterpret_cast<const char*>(bytes_.data()) + header_.text + offset, length};
}

uint32_t Image::source_count() const { return valid() ? header_.source_count - header_.text_count : 0; }

uint32_t Image::boot_text_count() const { return valid() ? header_.text_count : 0; }

std::string_view Image::name_of(uint32_t record_index) const {
    const auto r = record<SourceRecord>(header_.sources, record_index);
    return text(r.name, r.name_length);
}

std::string_view Image::source_name(uint32_t source) const { return name_of(header_.text_count + source); }

// The symbols the source meets first are interned in the order the lexer
// met them; then the words it binds first are added to the global context
// in that order, each keeping the slot it gets for every later word.
void Image::intern_and_bind(const SourceRecord& source) {
    for (uint32_t s = source.first_symbol; s < source.first_symbol + source.symbol_count; s++) {
        const uint32_t from = record<uint32_t>(header_.symbols, s);
        const uint32_t to = record<uint32_t>(header_.symbols, s + 1);
        symbols_[s] = symbol::make_fixed(text(from, to - from), record<uint32_t>(header_.hashes, s));
    }
    for (uint32_t b = source.first_bind; b < source.first_bind + source.bind_count; b++) {
        const uint32_t s = record<uint32_t>(header_.binds, b);
        slots_[s] = context::add_word_global(symbols_[s], true, true).w3;
    }
}

Cell Image::load(uint32_t source) { return load_record(header_.text_count + source); }

// The boot asks for its texts in the order the build lexed them, so the
// text is nearly always the next one; one the boot no longer asks for is
// passed over.
std::optional<Cell> Image::load_boot_text(std::string_view boot_text) {
    if (!valid()) return std::nullopt;
    for (uint32_t r = next_record_; r < header_.text_count; r++)
        if (name_of(r) == boot_text) return load_record(r);
    return std::nullopt;
}

Cell Image::load_record(uint32_t record_index) {
    for (; next_record_ < record_index; next_record_++)
        intern_and_bind(record<SourceRecord>(header_.sources, next_record_));
    next_record_ = record_index + 1;
    const auto src = record<SourceRecord>(header_.sources, record_index);
    intern_and_bind(src);
    CollectorOff off;
    nodes_.resize(src.series_count);
    NodeId* const nodes = nodes_.data();
    for (uint32_t i = 0; i < src.series_count; i++) {
        const auto r = record<SeriesRecord>(header_.series, src.first_series + i);
        const uint32_t unit = r.flags & series::flag::unit_mask;
        nodes[i] = series::alloc(std::max<uint32_t>(r.length, 1), unit);
    }
    const NodeId global = context::global();
    const uint32_t* const symbols = symbols_;
    const uint32_t* const slots = slots_;
    for (uint32_t i = 0; i < src.series_count; i++) {
        const auto r = record<SeriesRecord>(header_.series, src.first_series + i);
        series::Buffer* b = series::buffer(nodes[i]);
        b->flags |= r.flags;
        const uint8_t* from = bytes_.data() + header_.data + r.data;
        const size_t bytes = size_t{r.length} * b->unit();
        std::memcpy(b->data(), from, bytes);
        b->tail = static_cast<uint32_t>(bytes);
        if (b->unit() != series::cell_unit) continue;
        // The bounds are held apart from the buffer, which the cells'
        // writes could otherwise be taken to change.
        Cell* const end = b->cells() + r.length;
        for (Cell* c = b->cells(); c < end; c++) {
            switch (kinds[c->header & cell_flag::type_mask]) {
            case CellKind::series:
                c->w2 = nodes[c->w2];
                break;
            case CellKind::word: {
                const uint32_t s = c->w2;
                c->w1 = c->w1 != 0 ? global : 0;
                c->w2 = symbols[s];
                if (c->w3 != no_slot) c->w3 = slots[s];
                break;
            }
            case CellKind::plain:
                break;
            }
        }
    }
    return Cell{to_int(TypeId::block), 0, src.series_count == 0 ? 0 : nodes[0], 0};
}

namespace {

std::optional<Image> the_boot_image;
uint64_t started_under = 0;  // the global context it binds in, by generation

// The image as this boot reads it: a copy read from the executable's file
// into memory that is mapped in already (beside the first series frame, on
// its large page), which spares a page-table entry for each of the image's
// pages. Where the copy cannot be made, the image is read where the
// executable maps it.
struct ImageCopy {
    struct Region {
        void* address = nullptr;
        uint64_t reserved = 0;
    };
    Region bytes, tables;

    // The copy; empty when it cannot be made.
    std::span<const uint8_t> make(std::span<const uint8_t> embedded) {
        release();
        bytes.address = memory::os_alloc_table_region(embedded.size(), bytes.reserved);
        if (platform::read_executable_bytes(embedded.data(), embedded.size(), bytes.address))
            return {static_cast<const uint8_t*>(bytes.address), embedded.size()};
        release();
        return {};
    }
    // Zeroed room for the image's tables, beside the copy.
    std::span<uint32_t> make_tables(size_t words) {
        if (words == 0) return {};
        tables.address = memory::os_alloc_table_region(words * sizeof(uint32_t), tables.reserved);
        return {static_cast<uint32_t*>(tables.address), words};
    }
    void release() {
        for (Region* r : {&bytes, &tables}) {
            if (r->address != nullptr) memory::os_free_table_region(r->address, r->reserved);
            *r = {};
        }
    }
};
ImageCopy image_copy;

}  // namespace

void start_boot_image() {
    // The start-up reads the whole image, from its first byte to its last.
    const std::span<const uint8_t> bytes = embedded();
    the_boot_image.reset();
    started_under = context::global_generation();
    if (!bytes.empty()) {
        const std::span<const uint8_t> copy = image_copy.make(bytes);
        if (!copy.empty() && the_boot_image.emplace(copy, image_copy.make_tables(Image::table_words(copy))).valid())
            return;
        the_boot_image.reset();
        image_copy.release();
        platform::os_map_in_readable(bytes.data(), bytes.size());
    }
    the_boot_image.emplace(bytes);
}

// A runtime set up again (as the tests do) starts reading afresh: the
// symbols the image has met belong to the runtime before.
Image& boot_image() {
    if (!the_boot_image || started_under != context::global_generation()) start_boot_image();
    return *the_boot_image;
}

}  // namespace qor::environment::image
