// remove-each's walk over its series, shared by the native and the loop
// the compiled engine lays out inline: the items a round's body drops are
// taken out of the series as the walk passes, in time proportional to the
// series' length.
#pragma once

#include <cstdint>

#include "runtime/core/cell.h"

namespace qor::natives::impl {

// Removes n items at the position: a block's cells by moving the rest
// down, any other series' items (and a hash!'s, whose index must follow) by
// the `remove` action with /part.
void remove_items(const Cell& series, uint32_t pos, uint32_t n);

// The series whose items a sweep may move itself: those whose items are
// their buffer's units with nothing else to keep in step (not a hash!'s
// index, a vector's or an image's layout).
[[nodiscard]] bool sweepable(TypeId t);

// The walk. While the body cannot see the series (series_reach.h), the
// items it drops are not moved out one by one: the kept ones are moved down
// over them as the walk passes, leaving a gap between the items kept so far
// and the items still to visit, closed once when the walk ends, breaks or
// is thrown out of. So the work grows with the length of the series, not
// with it times the number removed. When the body might see the series (or
// an item might let it), the gap is closed and each removal is made at
// once, as the body then expects.
class Sweep {
public:
    Sweep(const Cell& series, bool blind) : series_(series), kept_(series.w1), next_(series.w1), blind_(blind) {}
    Sweep(const Sweep&) = delete;
    Sweep& operator=(const Sweep&) = delete;
    ~Sweep() { close(); }

    // The series as the loop was given it.
    [[nodiscard]] const Cell& series() const { return series_; }

    // Where the next items are read.
    [[nodiscard]] uint32_t next() const { return next_; }

    // Before the body runs on the n items at next(): an item that could
    // lead the body to the series ends the sweep. (The items of a string or
    // binary are chars and integers.)
    void check_items(uint32_t n);

    // After the body: the n items at next() are dropped or kept.
    void step(uint32_t n, bool drop);

    // Moves the items not yet visited down to the kept ones: the series
    // holds exactly what the removals so far leave.
    void close();

private:
    Cell series_;
    uint32_t kept_;  // the items before it are those kept
    uint32_t next_;  // the items from it on are not yet visited
    bool blind_;
};

}  // namespace qor::natives::impl
