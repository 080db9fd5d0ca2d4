// Whether code can reach a given series: a conservative look over a block, the values its words
// hold and the bodies of the functions it calls. It serves loops that leave a series out of step
// while their body runs: remove-each drops items in one sweep when its body cannot see the series.
//
// "Blind": evaluating the code cannot read or change the series, whatever it computes. Any doubt
// (a value that is not plain data, a native that reaches values by name, a spent budget) is false.
#pragma once

#include "runtime/core/cell.h"
#include "runtime/memory/node.h"

namespace qor::interpreter::reach {

// Whether the body, run with the loop words (a word or a block of words) set to items that
// item_blind accepts, cannot reach the series.
[[nodiscard]] bool body_blind(const Cell& body, const Cell& loop_words, NodeId series);

// Whether a loop word set to the item leaves the series out of reach.
[[nodiscard]] bool item_blind(const Cell& item, NodeId series);

}  // namespace qor::interpreter::reach
