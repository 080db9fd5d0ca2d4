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
#include "runtime/memory/series.h"

namespace qor::interpreter::path_routes {

// The route itself, for a path of the shape `plain` admits.
bool take_plain(const Cell& path, PathMode mode, const Cell* value, bool handlers);

// Whether the path is a word and one or two elements, each an integer, a
// word or a get-word: the only shapes a route takes. Inline, so that every
// other path is turned away with a few tests.
inline bool plain(const Cell& path) {
    const auto plain_element = [](const Cell& c) {
        const TypeId t = type_of(c);
        return t == TypeId::integer || t == TypeId::word || t == TypeId::get_word;
    };
    series::Buffer* const b = series::buffer(path.w2);
    const uint32_t n = b->length() - path.w1;
    if (path.w1 >= b->length() || n < 2 || n > 3) return false;
    const Cell* const cells = b->cells() + path.w1;
    return type_of(cells[0]) == TypeId::word && plain_element(cells[1]) && (n == 2 || plain_element(cells[2]));
}

// Reads (`get`, `call`) or sets (`set`, to `*value`) the path as the walk
// would, and pushes its value (the value set, for a set): true. False, with
// nothing done and nothing pushed, for a path the walk must take. Without
// `handlers`, a set that may run a change handler (a watched series, an
// object's word) is left to the walk too, for callers that run no code.
inline bool take(const Cell& path, PathMode mode, const Cell* value, bool handlers = true) {
    return plain(path) && take_plain(path, mode, value, handlers);
}

}  // namespace qor::interpreter::path_routes
