// remove-each's walk over its series (remove_sweep.h).
#include "runtime/natives/remove_sweep.h"

#include <cstring>

#include "runtime/core/action_ids.h"
#include "runtime/core/symbol_ids.h"
#include "runtime/core/type_ids.h"
#include "runtime/datatypes/actions.h"
#include "runtime/eval/series_reach.h"
#include "runtime/memory/call_stack.h"
#include "runtime/memory/data_stack.h"
#include "runtime/memory/series.h"

namespace qor::natives::impl {

void remove_items(const Cell& series, uint32_t pos, uint32_t n) {
    series::Buffer* b = series::buffer(series.w2);
    const uint32_t len = b->length();
    if (pos >= len) return;
    // A count that runs past the tail is cut to what is left: with length 5, pos 4 and n 3, one
    // item goes.
    if (pos + n > len) n = len - pos;
    if (is_any_block(type_of(series)) && type_of(series) != TypeId::hash) {
        series::note_write(series.w2);
        Cell* cells = b->cells();
        std::memmove(cells + pos, cells + pos + n, (len - pos - n) * sizeof(Cell));
        b->tail -= n * series::cell_unit;
        return;
    }
    Cell at = series;
    at.w1 = pos;
    stack::mark_native(to_int(Sym::tag_body));
    stack::push(at);
    stack::push(Cell{to_int(TypeId::integer), 0, n, 0});
    // A refinement's entry is the index of its argument, or -1 when off: 1 points /part at the
    // count pushed second, after the series.
    const int32_t refs[] = {1, -1};
    actions::dispatcher(Action::remove)(std::span<const int32_t>(refs));
    stack::unwind();
    stack::pop();
}

namespace {

// Moves `count` units of the buffer down from position `from` to `to` (to < from): the usual one
// cell or byte by one copy, which cannot overlap itself.
void move_down(series::Buffer* b, uint32_t to, uint32_t from, uint32_t count) {
    if (count == 1 && b->unit() == series::cell_unit) {
        *reinterpret_cast<Cell*>(b->at(to)) = *reinterpret_cast<const Cell*>(b->at(from));
    } else if (count == 1 && b->unit() == 1) {
        *b->at(to) = *b->at(from);
    } else {
        // The two ranges overlap when count exceeds from - to, so the copy has to be memmove.
        std::memmove(b->at(to), b->at(from), size_t{count} << b->unit_shift());
    }
}

}  // namespace

bool sweepable(TypeId t) {
    return (is_any_block(t) && t != TypeId::hash) || is_any_string(t) || t == TypeId::binary;
}

// Closing the gap sets next_ back to kept_, so the caller must read next() after this call, not
// before it.
void Sweep::check_items(uint32_t n) {
    if (!blind_ || !is_any_block(type_of(series_))) return;
    const uint32_t tail = series::buffer(series_.w2)->length();
    for (uint32_t i = next_; i < tail && i < next_ + n; i++) {
        const Cell& item = series::buffer(series_.w2)->cells()[i];
        // A value whole in its cell holds nothing a body could reach the series through.
        if (!is_cell_whole(type_of(item)) && !interpreter::reach::item_blind(item, series_.w2)) {
            // Close first: from here on the body may see the series, and it must not find the gap
            // in it.
            close();
            blind_ = false;
            return;
        }
    }
}

// With [a b c d e] and n = 1, dropping b, c and e: after c, kept_ is 1 and next_ is 3; d is then
// copied to index 1; after e, kept_ is 2 and next_ is 5, and close() cuts the tail by 3, leaving
// [a d].
void Sweep::step(uint32_t n, bool drop) {
    const uint32_t tail = series::buffer(series_.w2)->length();
    if (!blind_) {
        // After a removal the following items slide down to next_, so it stays put.
        if (drop) remove_items(series_, next_, n);
        else next_ += n;
        // Equal positions mean no gap, so the close() in the destructor does nothing.
        kept_ = next_;
        return;
    }
    // The last round may hold fewer than n items.
    const uint32_t end = next_ + n < tail ? next_ + n : tail;
    // Until something is dropped the items already lie in place, and nothing is written.
    if (!drop && kept_ != next_) {
        series::note_write(series_.w2);
        series::Buffer* b = series::buffer(series_.w2);
        move_down(b, kept_, next_, end - next_);
    }
    if (!drop) kept_ += end - next_;
    next_ = end;
}

void Sweep::close() {
    // Makes a repeated close harmless, such as the destructor's after an explicit one.
    if (kept_ == next_) return;
    series::note_write(series_.w2);
    series::Buffer* b = series::buffer(series_.w2);
    const uint32_t tail = b->length();
    std::memmove(b->at(kept_), b->at(next_), size_t{tail - next_} << b->unit_shift());
    // The tail counts bytes, hence the shift by the unit size.
    b->tail -= (next_ - kept_) << b->unit_shift();
    next_ = kept_;
}

}  // namespace qor::natives::impl
