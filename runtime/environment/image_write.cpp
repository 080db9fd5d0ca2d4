// Writing the environment image: the build lexes every source and records
// the series and symbols its values reach (layout in image.h).
#include <cstring>
#include <stdexcept>
#include <unordered_map>

#include "runtime/environment/image.h"
#include "runtime/hash/hash_table.h"
#include "runtime/lexer/lexer.h"
#include "runtime/memory/collector.h"
#include "runtime/memory/roots.h"
#include "runtime/memory/series.h"
#include "runtime/words/context.h"
#include "runtime/words/symbol.h"

namespace qor::environment::image {

namespace {

// Ends the whole write by exception: no partial image is answered, and the message names the
// source being added and the type of the offending value.
[[noreturn]] void refuse(const std::string& source, const Cell& cell) {
    throw std::runtime_error(source + ": a value of type " + std::string(type_names[to_int(type_of(cell))]) +
                             " cannot be written to the environment image");
}

// Rounds up to a multiple of 16: 56 gives 64, and 64 stays 64.
uint32_t align16(size_t n) { return static_cast<uint32_t>((n + 15) & ~size_t{15}); }

// Gathers sources one after another into flat areas that bytes() then lays out. Symbols and binds
// are numbered across the whole image and recorded only where first met, so sources must be added
// in the order they will load; series are looked up per source.
class Writer {
public:
    void add(const SourceText& source, const Cell& top) {
        name_ = source.name;
        SourceRecord record{};
        record.name = static_cast<uint32_t>(names_.size());  // counted after the spellings in bytes()
        record.name_length = static_cast<uint32_t>(source.name.size());
        names_.insert(names_.end(), source.name.begin(), source.name.end());
        record.first_symbol = static_cast<uint32_t>(symbols_.size());
        record.first_bind = static_cast<uint32_t>(binds_.size());
        record.first_series = static_cast<uint32_t>(series_.size());
        // Node ids are matched within one source only, so a series reached from two sources would
        // be written once for each.
        seen_.clear();
        first_series_ = record.first_series;
        (void)number_of(top.w2);  // the top-level block is the source's first series
        visit(top.w2);
        // Encoding waits until visit has numbered every series reached, since a cell may refer to
        // a series that stands later in the run.
        for (uint32_t i = record.first_series; i < series_.size(); i++) encode(i);
        record.symbol_count = static_cast<uint32_t>(symbols_.size()) - record.first_symbol;
        record.bind_count = static_cast<uint32_t>(binds_.size()) - record.first_bind;
        record.series_count = static_cast<uint32_t>(series_.size()) - record.first_series;
        sources_.push_back(record);
    }

    // The sources added so far are the boot texts.
    void end_boot_texts() { text_count_ = static_cast<uint32_t>(sources_.size()); }

    // Fixes each area's offset from the sizes of those before it, then copies the areas in. With
    // the symbols "a" and "bc", the 56-byte header puts the symbols at 64, their three offsets (0,
    // 1, 3) end at 76, so the hashes start at 80, and their 8 bytes put the sources at 96.
    [[nodiscard]] std::vector<uint8_t> bytes() const {
        Header h{};
        h.magic = magic;
        h.version = version;
        h.symbol_count = static_cast<uint32_t>(symbols_.size());
        h.source_count = static_cast<uint32_t>(sources_.size());
        h.text_count = text_count_;
        h.series_count = static_cast<uint32_t>(series_.size());
        h.symbols = align16(sizeof(Header));
        h.hashes = align16(h.symbols + (symbols_.size() + 1) * sizeof(uint32_t));
        h.sources = align16(h.hashes + symbols_.size() * sizeof(uint32_t));
        h.binds = align16(h.sources + sources_.size() * sizeof(SourceRecord));
        h.series = align16(h.binds + binds_.size() * sizeof(uint32_t));
        h.text = align16(h.series + series_.size() * sizeof(SeriesRecord));
        h.data = align16(h.text + spellings_.size() + names_.size());
        h.size = align16(h.data + data_.size());

        // Zero filling gives the padding between areas a fixed value.
        std::vector<uint8_t> out(h.size, 0);
        auto put = [&out](uint32_t at, const void* from, size_t n) {
            // An empty vector's data() may be null, which memcpy must not be given even for no
            // bytes.
            if (n) std::memcpy(out.data() + at, from, n);
        };
        put(0, &h, sizeof h);
        std::vector<uint32_t> offsets = spelling_offsets_;
        // The closing offset gives the last spelling its end, as loading takes a length from two
        // neighbouring offsets.
        offsets.push_back(static_cast<uint32_t>(spellings_.size()));
        put(h.symbols, offsets.data(), offsets.size() * sizeof(uint32_t));
        put(h.hashes, hashes_.data(), hashes_.size() * sizeof(uint32_t));
        std::vector<SourceRecord> sources = sources_;
        // Names follow the spellings in the text area, and the spellings' total is known only now.
        // With 300 bytes of spellings, a name at 12 moves to 312. A copy is changed, so the
        // writer's own records stay as they were.
        for (SourceRecord& r : sources) r.name += static_cast<uint32_t>(spellings_.size());
        put(h.sources, sources.data(), sources.size() * sizeof(SourceRecord));
        put(h.binds, binds_.data(), binds_.size() * sizeof(uint32_t));
        put(h.series, series_.data(), series_.size() * sizeof(SeriesRecord));
        put(h.text, spellings_.data(), spellings_.size());
        put(h.text + static_cast<uint32_t>(spellings_.size()), names_.data(), names_.size());
        put(h.data, data_.data(), data_.size());
        return out;
    }

private:
    struct Symbol {
        uint32_t number;
        // Whether binds_ already lists the symbol, for this source or an earlier one.
        bool bound;
    };

    // The series' number in the image; a series met for the first time is
    // numbered next and recorded.
    uint32_t number_of(NodeId node) {
        // The number counts from the image's first series; encoded() makes it relative to the
        // source.
        auto [it, added] = seen_.try_emplace(node, static_cast<uint32_t>(series_.size()));
        if (added) {
            // An empty record holds the place until encode fills it; series_ and nodes_ grow
            // together, so one number indexes both.
            series_.push_back(SeriesRecord{});
            nodes_.push_back(node);
        }
        return it->second;
    }

    // The symbol's number; a spelling met for the first time is numbered
    // next, in the order the lexer met it.
    Symbol& symbol_of(uint32_t sym) {
        auto [it, added] = symbol_numbers_.try_emplace(sym, Symbol{static_cast<uint32_t>(symbols_.size()), false});
        if (added) {
            symbols_.push_back(sym);
            const std::string_view spelling = symbol::spelling(sym);
            spelling_offsets_.push_back(static_cast<uint32_t>(spellings_.size()));
            spellings_.insert(spellings_.end(), spelling.begin(), spelling.end());
            hashes_.push_back(
                hashtable::hash_spelling(reinterpret_cast<const uint8_t*>(spelling.data()), spelling.size()));
        }
        return it->second;
    }

    // The values of a series in the order the lexer met them: a nested
    // series is entered where it stands, so symbols are numbered and words
    // bound in the order of the source text.
    void visit(NodeId node) {
        series::Buffer* b = series::buffer(node);
        if (b->unit() != series::cell_unit) return;
        for (uint32_t i = 0; i < b->length(); i++) {
            const Cell cell = series::buffer(node)->cells()[i];
            switch (kind_of(type_of(cell))) {
            case CellKind::word: {
                Symbol& s = symbol_of(cell.w2);
                // Only a word with a context and a slot is listed, and only the first one for its
                // symbol: loading keeps the slot by symbol and gives it to every later word.
                if (cell.w1 != 0 && static_cast<int32_t>(cell.w3) >= 0 && !s.bound) {
                    s.bound = true;
                    binds_.push_back(s.number);
                }
                break;
            }
            case CellKind::series:
                // A series is numbered before it is entered, so one that is shared or contains
                // itself is visited once, and each reference to it gets the same number.
                if (!seen_.contains(cell.w2)) {
                    (void)number_of(cell.w2);
                    visit(cell.w2);
                }
                break;
            case CellKind::plain:
                // A type the collector has a marker for refers to something loading would not
                // restore, as plain cells are copied unchanged.
                if (collector::value_marker(to_int(type_of(cell))) != nullptr) refuse(name_, cell);
                break;
            }
        }
    }

    // The cell as the image holds it.
    Cell encoded(const Cell& cell) {
        Cell out = cell;
        switch (kind_of(type_of(cell))) {
        case CellKind::word:
            // One bit records the binding, so the global context is the only one that can be
            // expressed.
            if (cell.w1 != 0 && cell.w1 != context::global()) refuse(name_, cell);
            out.w1 = cell.w1 != 0 ? 1 : 0;
            out.w2 = symbol_of(cell.w2).number;
            out.w3 = static_cast<int32_t>(cell.w3) < 0 ? no_slot : 0;
            // Loading fills in a slot wherever word 3 is not no_slot, so an unbound word carrying
            // one would come back changed.
            if (cell.w1 == 0 && out.w3 != no_slot) refuse(name_, cell);
            break;
        case CellKind::series:
            // Loading rewrites only word 2 of a series value, so anything in word 3 is refused.
            if (cell.w3 != 0) refuse(name_, cell);
            // With the source's run starting at 40, series 43 is written as 3, the index loading
            // uses into its new nodes.
            out.w2 = seen_.at(cell.w2) - first_series_;
            break;
        case CellKind::plain:
            break;
        }
        return out;
    }

    void encode(uint32_t number) {
        series::Buffer* b = series::buffer(nodes_[number]);
        SeriesRecord& r = series_[number];
        // Drops the flags that describe this buffer's own storage; loading allocates a new buffer
        // by the unit flags and adds the rest to it.
        r.flags = b->flags & ~(series::flag::placement | series::flag::in_use | series::flag::allocated | series::flag::code);
        r.length = b->length();
        // Pads so that this series' bytes start on a 16-byte boundary: after 20 bytes, the next
        // run starts at 32.
        data_.resize(align16(data_.size()));
        r.data = static_cast<uint32_t>(data_.size());
        if (b->unit() == series::cell_unit) {
            for (uint32_t i = 0; i < r.length; i++) {
                const Cell cell = encoded(series::buffer(nodes_[number])->cells()[i]);
                const auto* p = reinterpret_cast<const uint8_t*>(&cell);
                data_.insert(data_.end(), p, p + sizeof cell);
            }
        } else {
            data_.insert(data_.end(), b->head_ptr(), b->tail_ptr());
        }
    }

    std::string name_;
    uint32_t text_count_ = 0;
    uint32_t first_series_ = 0;
    std::unordered_map<NodeId, uint32_t> seen_;  // series of the current source
    std::unordered_map<uint32_t, Symbol> symbol_numbers_;
    std::vector<uint32_t> symbols_;
    std::vector<uint32_t> spelling_offsets_;
    std::vector<uint32_t> hashes_;  // by symbol number
    std::vector<uint32_t> binds_;
    std::vector<SourceRecord> sources_;
    std::vector<SeriesRecord> series_;
    // By series number; encode finds the buffer to read here.
    std::vector<NodeId> nodes_;
    std::vector<uint8_t> spellings_;
    std::vector<uint8_t> names_;
    std::vector<uint8_t> data_;
};

}  // namespace

namespace {

void lex_into(Writer& writer, const SourceText& source) {
    Cell code = unset_cell;
    // The guard keeps the lexed block reachable until add has copied everything out of it.
    collector::RootGuard guard(code);
    lexer::scan_buffer(&code, reinterpret_cast<const uint8_t*>(source.text.data()), source.text.size());
    writer.add(source, code);
}

}  // namespace

std::vector<uint8_t> write(std::span<const std::string> boot_texts, std::span<const SourceText> sources) {
    Writer writer;
    // A boot text serves as its own name, which is what load_boot_text compares against.
    for (const std::string& text : boot_texts) lex_into(writer, SourceText{text, text});
    writer.end_boot_texts();
    for (const SourceText& source : sources) lex_into(writer, source);
    return writer.bytes();
}

}  // namespace qor::environment::image
