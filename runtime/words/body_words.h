// The word tables of object bodies.
//
// `make object! [x: ... y: ...]` run again and again on one body block
// gives every object the same words. The table of the last object a body
// made is remembered (weakly: a table the collector frees leaves the
// memory), and the next object made from that body takes a context over
// the same table, shared as a prototype's is, when the body's set-words are
// still exactly the table's words in order. So making it again builds no
// word table and looks up no word.
#pragma once

#include <cstdint>

#include "runtime/core/cell.h"
#include "runtime/memory/node.h"

namespace qor::body_words {

// A new object context (heap values, with a self value) holding the block's
// set-words from its index, one level, by alias, each with an unset value.
// The words are those collect_set_words would add to an empty context.
// Allocates.
[[nodiscard]] NodeId make_context(const Cell& body);

}  // namespace qor::body_words
