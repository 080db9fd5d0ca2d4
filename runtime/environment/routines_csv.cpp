// The CSV decoder's fast path in C++: `csv-rows` cuts CSV text into a
// block of rows (each a block of new strings) as the decoder's line grammar
// does, for the plain modes of load-csv. It answers none when the text needs
// the grammar: rows of different lengths (the grammar reports them) or a
// line that stops at a part of a many-character delimiter.
//
// A line is values separated by the delimiter and ends at CR LF, LF, CR or
// the end. A value is quoted (the quote character, any text in which the
// quote is doubled, the quote, then a delimiter, a line end or the end:
// the doubled quotes become one) or plain (everything up to a line end or
// a character of the delimiter; a quote that does not open a well-formed
// quoted value is plain text). Line ends at the end of the text make no
// rows; every other line makes one, an empty line a row of one empty
// string.
//
// `csv-records` makes the records of /as-records from such rows: a map per
// row whose keys are the header's names, put as `put` puts them (the
// names copied, case ignored, a repeated name keeping its last value).
//
// `csv-form` forms one value for a field: a value that holds itself is an
// error there, since the "..." that form writes in its place would stand in
// the file for data that is not there.
//
// The text is read in place, in its own unit width, and each row's values
// are gathered on a scratch block, so every row gets a block of exactly its
// length.
#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "runtime/environment/routines.h"
#include "runtime/environment/text_in_place.h"
#include "runtime/datatypes/actions.h"
#include "runtime/datatypes/cycle_marker.h"
#include "runtime/datatypes/map.h"
#include "runtime/datatypes/none.h"
#include "runtime/datatypes/text_buffer.h"
#include "runtime/memory/data_stack.h"
#include "runtime/memory/series.h"
#include "runtime/memory/series_tail.h"
#include "runtime/datatypes/string_core.h"

namespace qor::environment {
namespace {

template <typename Unit>
class Splitter {
public:
    // Reads the string value's characters from its index; gathers on the
    // scratch block, which the caller keeps on the data stack.
    Splitter(const Cell& text, std::u32string delimiter, char32_t quote, NodeId scratch)
        : source_(text.w2), pos_(text.w1), end_(text.w1 + str::length_at(text)),
          delimiter_(std::move(delimiter)), quote_(quote), scratch_(scratch) {}

    // The rows into the block; false when the text is left to the grammar.
    bool rows(NodeId out) {
        int64_t width = -1;
        while (!only_line_ends()) {
            for (;;) {
                value();
                if (!at_delimiter(pos_)) break;
                pos_ += delimiter_.size();
            }
            if (!line_end()) return false;
            const int64_t n = series::buffer(scratch_)->length();
            if (width >= 0 && n != width) return false;
            width = n;
            stack::push(Cell{to_int(TypeId::block), 0, take_row(), 0});
            *series_tail::alloc_cell(out) = *stack::top();
            stack::pop();
        }
        return true;
    }

private:
    TextInPlace<Unit> source_;
    size_t pos_;  // units from the head of the text's buffer
    size_t end_;
    std::u32string delimiter_;
    char32_t quote_;
    NodeId scratch_;
    std::u32string text_;

    [[nodiscard]] char32_t in(size_t i) { return source_[i]; }

    // The values gathered on the scratch block, as a row of their exact length.
    NodeId take_row() { return take_gathered(scratch_, 0); }

    [[nodiscard]] bool line_char(char32_t c) const { return c == '\n' || c == '\r'; }

    [[nodiscard]] bool only_line_ends() {
        for (size_t i = pos_; i < end_; i++)
            if (!line_char(in(i))) return false;
        return true;
    }

    // The delimiter starts at i.
    [[nodiscard]] bool at_delimiter(size_t i) {
        if (delimiter_.empty() || end_ - i < delimiter_.size()) return false;
        for (size_t k = 0; k < delimiter_.size(); k++)
            if (in(i + k) != delimiter_[k]) return false;
        return true;
    }

    // Consumes CR LF, LF or CR; true also at the end.
    bool line_end() {
        if (pos_ >= end_) return true;
        if (in(pos_) == '\r' && pos_ + 1 < end_ && in(pos_ + 1) == '\n') {
            pos_ += 2;
            return true;
        }
        if (line_char(in(pos_))) {
            pos_++;
            return true;
        }
        return false;
    }

    // A quoted value into text_; false (position unchanged) when the text
    // there is not one.
    bool quoted() {
        size_t j = pos_ + 1;
        text_.clear();
        for (;;) {
            if (j >= end_) return false;
            if (in(j) == quote_) {
                if (j + 1 < end_ && in(j + 1) == quote_) {
                    text_ += quote_;
                    j += 2;
                    continue;
                }
                break;
            }
            text_ += in(j++);
        }
        const size_t after = j + 1;
        const bool ends = after >= end_ || line_char(in(after)) || at_delimiter(after);
        if (!ends) return false;
        pos_ = after;
        return true;
    }

    // The value at the position, gathered as a new string.
    void value() {
        if (!(pos_ < end_ && in(pos_) == quote_ && quoted())) {
            text_.clear();
            for (char32_t c; pos_ < end_ && !line_char(c = in(pos_)) && delimiter_.find(c) == std::u32string::npos;
                 pos_++)
                text_ += c;
        }
        char32_t widest = 0;
        for (char32_t c : text_) widest = c > widest ? c : widest;
        Cell* s = stack::push(none::value);
        str::make_at(*s, static_cast<uint32_t>(text_.size()), widest < 0x100 ? 1 : widest < 0x10000 ? 2 : 4);
        str::append_chars(*s, text_);
        *series_tail::alloc_cell(scratch_) = *s;
        stack::pop();
    }
};

// The splitter for the text's unit width.
template <typename Unit>
bool split(const Cell& text, std::u32string delimiter, char32_t quote, NodeId scratch, NodeId out) {
    Splitter<Unit> splitter(text, std::move(delimiter), quote, scratch);
    return splitter.rows(out);
}

// csv-rows data delimiter quote: a block of rows, or none.
void csv_rows() {
    const size_t depth = stack::depth();
    const Cell text = *stack::arg(0);
    const Cell delimiter = *stack::arg(1);
    std::u32string delimiter_text = type_of(delimiter) == TypeId::char_
                                        ? std::u32string(1, static_cast<char32_t>(delimiter.w2))
                                        : text_buffer::chars(delimiter);
    const auto quote = static_cast<char32_t>(stack::arg(2)->w2);
    const NodeId scratch = stack::push(Cell{to_int(TypeId::block), 0, series::alloc_cells(16), 0})->w2;
    Cell* out = stack::push(Cell{to_int(TypeId::block), 0, series::alloc_cells(64), 0});
    const NodeId node = out->w2;
    // An empty delimiter is the grammar's to handle.
    bool ok = !delimiter_text.empty();
    if (ok) {
        switch (series::buffer(text.w2)->unit()) {
            case 1: ok = split<uint8_t>(text, std::move(delimiter_text), quote, scratch, node); break;
            case 2: ok = split<uint16_t>(text, std::move(delimiter_text), quote, scratch, node); break;
            default: ok = split<uint32_t>(text, std::move(delimiter_text), quote, scratch, node); break;
        }
    }
    const Cell result = ok ? *out : none::value;
    stack::data.top = stack::data.bottom + depth;
    *stack::arg(0) = result;
}

// The names of the columns a row of `width` fields puts, as `put` would
// put them one by one: a map of each name (first spelling kept, case
// ignored) to the last column that has it, made once for every row.
void name_columns(const Cell& names, uint32_t width, Cell& plan) {
    map::make_at(plan, nullptr, static_cast<int32_t>(2 * width));
    for (uint32_t i = 0; i < width; i++) {
        const Cell name = series::buffer(names.w2)->cells()[names.w1 + i];
        map::set_pair(plan, name, Cell{to_int(TypeId::integer), 0, i, 0}, false, none::value);
    }
}

// csv-records rows names: a block of one map a row, each field put under
// the name of its column. The rows are aligned, so which columns a record
// keeps is worked out once, as a map of each kept name to its column; every
// record is a clone of that map (its own copy of each name, the index
// copied, no name hashed again) whose values are then the row's fields.
// Cells are read by index after each allocation, since allocating may move
// the blocks.
void csv_records() {
    const Cell rows = *stack::arg(0);
    const Cell names = *stack::arg(1);
    const uint32_t count = series::buffer(rows.w2)->length() - rows.w1;
    Cell* out = stack::push(Cell{to_int(TypeId::block), 0, series::alloc_cells(std::max<uint32_t>(count, 1)), 0});
    Cell* plan = stack::push(none::value);
    Cell* record = stack::push(none::value);
    uint32_t planned = UINT32_MAX;  // the width the plan was made for
    for (uint32_t r = 0; r < count; r++) {
        const Cell row = series::buffer(rows.w2)->cells()[rows.w1 + r];
        const uint32_t width = std::min(series::buffer(row.w2)->length() - row.w1,
                                        series::buffer(names.w2)->length() - names.w1);
        if (width != planned) {
            name_columns(names, width, *plan);
            planned = width;
        }
        map::clone_keys(*record, *plan);  // the slot keeps the new map alive
        Cell* pairs = series::buffer(record->w2)->cells();
        const uint32_t kept = series::buffer(record->w2)->length();
        for (uint32_t k = 1; k < kept; k += 2) pairs[k] = series::buffer(row.w2)->cells()[row.w1 + pairs[k].w2];
        *series_tail::alloc_cell(out->w2) = *record;
    }
    stack::pop(2);
    *stack::arg(0) = *out;
    stack::pop();
}

// csv-form value: the formed text of the value, in a new string; a value
// that holds itself raises internal no-cycle.
void csv_form() {
    Cell* text = stack::push(none::value);
    text_buffer::make(*text);
    {
        cycle_marker::Refusal refusal;
        actions::call_form(*stack::arg(0), *text, nullptr, INT_MAX);
    }
    *stack::arg(0) = *text;
    stack::pop();
}

}  // namespace

void define_csv_routines() {
    define_routine("csv-rows", R"spec([
        "Cuts CSV text into rows of strings; none when the rows differ in length"
        data [string!] delimiter [char! string!] quote [char!]
    ])spec", csv_rows);
    define_routine("csv-records", R"spec([
        "Makes a map of each row, its fields named by the header"
        rows [block!] names [block!]
    ])spec", csv_records);
    define_routine("csv-form", R"spec([
        "The formed text of a value for a CSV field; a value that holds itself is an error"
        value [any-type!]
    ])spec", csv_form);
}

}  // namespace qor::environment
