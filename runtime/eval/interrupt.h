// Ctrl-C during an evaluation at an interactive console: the signal handler's request is taken
// between expressions and becomes the throw `halt` makes, which returns to the prompt.
#pragma once

#include "runtime/platform/fault_signals.h"

namespace qor::interrupt {

// Whether Ctrl-C asked for a halt (the check every expression makes).
[[nodiscard]] inline bool requested() { return platform::interrupt_pending != 0; }

// Takes the request: when a catch is open and no exit under way, starts the halt throw and answers
// true; otherwise drops it (the console's own code is running between two evaluations).
bool take();

// Drops a request left from before (a Ctrl-C that came while nothing ran).
inline void forget() { platform::interrupt_pending = 0; }

// Whether Ctrl-C halted an evaluation since the start.
[[nodiscard]] bool halted();

}  // namespace qor::interrupt
