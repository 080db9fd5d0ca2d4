// The bindings of object bodies made again.
//
// `make proto [x: i y: i * 2]` run in a loop binds its body block to each
// new object's context in turn, and every such context shares the
// prototype's word list. When the block's cells are still exactly as the
// last binding of it left them, and the new context has the same word
// list, a walk would bind the same cells at the same indexes, only to the
// new context: so the cells that binding bound are moved to the new context
// and no word is looked up. A small memory (weak: an entry whose block or
// word table the collector frees goes) keeps, per block, a copy of its
// cells as they were left and which of them were bound. Only a short body
// with no nested block, paren, path or hash is kept, so a copy of its cells
// says all the binding depends on.
#pragma once

#include "runtime/core/cell.h"
#include "runtime/memory/node.h"

namespace qor::body_binding {

// Binds the block (from its index) to the context with self as the last
// remembered binding of it did, when the block is as that binding left it
// and the context has the same word list: true. False, with nothing done,
// otherwise; `rememberable` then says whether the binding about to be
// done may be remembered: the block was bound before (a block bound once,
// as most bodies and all those of the start-up are, is only noted), the
// context's word list is shared (it never changes), the block is short,
// holds no series to bind into, and no word of it is bound to the context
// yet.
bool bind_again(NodeId ctx, const Cell& block, bool& rememberable);

// Remembers the binding with self of the block to the context that has
// just been done, which set no word the context lacks: its words now bound
// to the context are those that binding bound.
void remember(NodeId ctx, const Cell& block);

}  // namespace qor::body_binding
