// What an interface block gave when it was last made into a function.
//
// `func [x /twice] [...]` run in a loop checks the same interface block
// and reads it into the same argument cache at every round. A short block
// holding no block (so no type block, whose words could name other types
// by the next round) gives both from its cells alone: while its cells from
// its index read exactly as they did, the check passes with the same
// attribute flags and the cache holds the same entries. A small weak memory
// keeps, per such block, a copy of its cells, the flags and the cache last
// built for it; an entry whose block or cache the collector frees goes.
// The check is made when a function is made, its cache read at its first
// call: each asks the memory then.
#pragma once

#include <cstdint>

#include "runtime/core/cell.h"
#include "runtime/memory/node.h"

namespace qor::function_memory {

// Checks the interface block as function::check_spec does and answers its
// attribute flags: those it gave last time when it was remembered and its
// cells still read the same, with no check. A block that passes is
// remembered when it is short and holds no block, from the second time it
// is made into a function on (the functions of the library are each made
// once, and cost no copy).
[[nodiscard]] uint32_t checked_flags(const Cell& spec);

// The argument cache noted for the functions of the interface block at the
// node, from its head, when the block still reads as it did when
// remembered; else 0. A function's cache is read from its interface block
// at its first call, so this is asked then.
[[nodiscard]] NodeId cache_of(NodeId spec);

// Notes the argument cache built for (or shared by) the functions of the
// interface block at the node, from its head, while the block is
// remembered and still reads the same.
void note_cache(NodeId spec, NodeId cache);

}  // namespace qor::function_memory
