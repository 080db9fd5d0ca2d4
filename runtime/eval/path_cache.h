// A cache of object field positions for path evaluation: for a path element (its node and offset), the
// object context it last reached and the field's index there, so `o/x` does not search the object's
// words by symbol on every step.
//
// An entry is only a hint, used when the context is the same, or the object has the same class id
// (objects made from one prototype keep its class) or word table (objects made from one body block share
// one), and the context's word at the index is still the element's word: a reused node, a grown object
// or another shape never gives a wrong field. Entries hold ids, never references: the collector ignores them.
#pragma once

#include <cstdint>

#include "runtime/core/cell.h"
#include "runtime/memory/node.h"

namespace qor::path_cache {

// Binds the element (the path's word at `offset`) to the field of context `ctx`, of an object of class
// `class_id` (0: none known), that the cache remembers for it; false on a miss.
[[nodiscard]] bool bind(NodeId path, uint32_t offset, NodeId ctx, uint32_t class_id, Cell& element);

// Remembers the field the object's path action bound the element to in `ctx`.
void remember(NodeId path, uint32_t offset, NodeId ctx, uint32_t class_id, const Cell& element);

}  // namespace qor::path_cache
