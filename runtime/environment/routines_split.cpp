// split-pieces: the pieces of a string between its delimiters, for the
// library's `split`. The delimiter is found as PARSE's `to` finds it
// (a string or char ignoring case, a bitset exactly), so the pieces are
// those of the parse rule the library used: each piece is a copy of the
// text before the next delimiter (of the series' own type), the text after
// the last one is the last piece, and input that ends at a delimiter (or
// is empty) ends with an empty string!.
#include "runtime/environment/routines.h"
#include "runtime/memory/data_stack.h"
#include "runtime/memory/series.h"
#include "runtime/memory/series_tail.h"
#include "runtime/datatypes/string_core.h"
#include "runtime/datatypes/string_finder.h"

namespace qor::environment {
namespace {

// Appends to the block on the stack a new string of the type holding the
// `count` characters of the series from `from` on.
void keep_piece(const Cell& pieces, const Cell& series, uint32_t from, uint32_t count, TypeId type) {
    Cell* piece = stack::push(unset_cell);
    str::make_at(*piece, count, 1, type);
    Cell at = series;
    at.w1 = from;
    if (count > 0) str::concatenate(*piece, at, static_cast<int32_t>(count), 0, str::Mode::append);
    *series_tail::alloc_cell(pieces.w2) = *piece;
    stack::pop();
}

// split-pieces series dlm: answers the block of pieces.
void split_pieces() {
    const Cell series = *stack::arg(0);
    const Cell dlm = *stack::arg(1);
    const TypeId type = type_of(series);
    Cell* pieces = stack::push(Cell{to_int(TypeId::block), 0, series::alloc_cells(8), 0});
    const string_type::Finder finder(series, dlm, false);
    const uint32_t size = finder.size();
    const uint32_t length = str::buffer_of(series)->length();
    uint32_t pos = series.w1 < length ? series.w1 : length;
    if (size == 0) {
        // An empty delimiter is found everywhere: the rest is one piece.
        keep_piece(*pieces, series, pos, length - pos, type);
    } else {
        for (;;) {
            if (pos >= length) {
                keep_piece(*pieces, series, pos, 0, TypeId::string);
                break;
            }
            const int64_t found = finder.next(series, pos);
            const uint32_t end = found < 0 ? length : static_cast<uint32_t>(found);
            keep_piece(*pieces, series, pos, end - pos, type);
            if (found < 0) break;
            pos = end + size;
        }
    }
    *stack::arg(0) = *pieces;
    stack::pop();
}

}  // namespace

void define_split_routine() {
    define_routine("split-pieces",
                   R"spec(["Breaks a string into the pieces between its delimiters (SPLIT's work)"
                           series [any-string!] dlm [string! char! bitset!]])spec",
                   split_pieces);
}

}  // namespace qor::environment
