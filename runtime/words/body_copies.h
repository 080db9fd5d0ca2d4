// The bound copies of function bodies made again.
//
// `func [x /twice] [either twice [x + x] [x]]` run in a loop copies its
// body block deeply and binds the copy to each new function's context, and
// every such context shares one word table; so do the objects made from one
// prototype, whose functions are rebuilt with their bodies bound to the
// object and to the new function. When the body and its nested blocks,
// parens and paths still read exactly as they did when it was last copied,
// and the new contexts have the same word tables, the copy would be the
// last one again with its words bound to the new contexts: so the cells of
// the last copy are laid into the new series as they are, the cells the
// last binding bound are moved to the new contexts and the nested copies
// are linked in, with no word looked up. A small memory (weak: an entry
// whose block or word tables the collector frees goes) keeps, per body,
// the cells of each of its series and of their copies. Only a body of a
// few short series with no hash! is kept, so its cells say all the copy
// depends on.
#pragma once

#include "runtime/core/cell.h"
#include "runtime/memory/node.h"

namespace qor::body_copies {

// A deep copy of the block from its index, every word the context holds
// bound to it: what context::copy_and_bind answers, made from the copy
// last made of the block when it reads as it did then and the context has
// that copy's word table. May allocate (and so collect).
[[nodiscard]] Cell copy_and_bind(const Cell& block, NodeId ctx);

// The same for what context::copy_and_bind_both answers: the body of a
// function of a prototype, copied for an object made from it and bound to
// the object's context and the new function's.
[[nodiscard]] Cell copy_and_bind_both(const Cell& block, NodeId first, NodeId second);

}  // namespace qor::body_copies
