// What the built-in text decoders (JSON, CSV) share: reading a string's
// characters where they lie, at the string's own unit width, across
// allocations that may move them; and gathering values on a scratch block
// so that each finished block is made at its exact length.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "runtime/core/cell.h"
#include "runtime/memory/node.h"
#include "runtime/memory/series.h"

namespace qor::environment {

// The units of a string's buffer, read by index from the buffer's head. The
// buffer's address is taken again whenever a collection may have moved it,
// so a decoder can allocate between two reads.
template <typename Unit>
class TextInPlace {
public:
    explicit TextInPlace(NodeId text) : node_(text) { attach(); }

    [[nodiscard]] char32_t operator[](size_t i) {
        if (links_ != node::link_count()) [[unlikely]] attach();
        return units_[i];
    }

private:
    void attach() {
        units_ = reinterpret_cast<const Unit*>(series::buffer(node_)->head_ptr());
        links_ = node::link_count();
    }

    NodeId node_;
    const Unit* units_ = nullptr;  // valid while links_ holds
    uint64_t links_ = 0;
};

// Moves the cells gathered on the scratch block from `mark` on into a new
// block of their exact length, leaving the scratch block cut back to the
// mark, and answers the new block's node.
[[nodiscard]] inline NodeId take_gathered(NodeId scratch, uint32_t mark) {
    const uint32_t n = series::buffer(scratch)->length() - mark;
    const NodeId block = series::alloc_cells(std::max<uint32_t>(n, 1));
    series::Buffer* from = series::buffer(scratch);
    series::Buffer* to = series::buffer(block);
    std::memcpy(to->data(), from->cells() + mark, size_t{n} * sizeof(Cell));
    to->set_tail_units(n);
    from->set_tail_units(from->head_units() + mark);
    return block;
}

}  // namespace qor::environment
