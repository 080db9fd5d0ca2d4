// The word tables of object bodies and of function interface blocks.
//
// `make object! [x: ... y: ...]` run again and again on one body block
// gives every object the same words, as `func [x /twice] [...]` run in a
// loop gives every function the same argument words. The table of the
// last context a block made is remembered (weakly: a table the collector
// frees leaves the memory), and the next context made from that block
// takes a context over the same table, shared as a prototype's is, when
// the block's words are still exactly the table's words in order. So
// making it again builds no word table and looks up no word.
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

// A new function context (values on the data stack, no self value) holding
// the interface block's argument, refinement and local words from its
// index, one level, by alias: the words context::make_from_spec gives it.
// Allocates.
[[nodiscard]] NodeId make_function_context(const Cell& spec);

}  // namespace qor::body_words
