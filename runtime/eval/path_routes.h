// Direct routes for the common paths: a word, then one or two elements
// (an integer, a word, or a get-word's value), through blocks, parens,
// hashes, maps, dates, times, strings, binaries, pairs and tuples, read or
// set. Each takes the datatypes' own path routines, in the order the
// general walk (interpreter::eval_path) takes them, without the walk's
// set-up per step; every other path, and every path whose run the walk
// must see (a function to call, a paren to evaluate, an object), answers
// false with nothing done, and the walk runs it.
#pragma once

#include "runtime/core/cell.h"
#include "runtime/eval/interpreter.h"

namespace qor::interpreter::path_routes {

// Reads (`get`, `call`) or sets (`set`, to `*value`) the path as the walk
// would, and pushes its value (the value set, for a set): true. False, with
// nothing done and nothing pushed, for a path the walk must take. Without
// `handlers`, a set that may run a change handler (a watched series, an
// object's word) is left to the walk too, for callers that run no code.
bool take(const Cell& path, PathMode mode, const Cell* value, bool handlers = true);

}  // namespace qor::interpreter::path_routes
