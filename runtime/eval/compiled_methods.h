// A method's call (`c/bump`, a call instruction of kind 2): the function
// the object's field holds found and checked, the form of its body kept
// for the call's invoke, and the call valued at once or its frame opened.
// Objects made from one prototype each hold a copy of the method with a
// body of its own, so one call meets another function (and another form)
// on almost every run. Members of the dispatch loop's state
// (compiled_loop.h); included by compiled_run.cpp after it.
#pragma once

#include "runtime/eval/compiled_loop.h"
#include "runtime/eval/compiled_values_now.h"

namespace qor::interpreter::compiled::detail {

// The call serves the function the object's field holds now
// (method_held): over words alone and constants, a body that is one
// statement running no code or effect-free gives the call's value at once
// (value_now); otherwise the frame opens over it. `other`, nothing done,
// when the call serves no such function, and the walker runs it.
[[gnu::noinline]] inline Loop::Method Loop::method_now(Ins& i) {
    Ins& run = f_.code[i.locals];
    if (!method_held(i, run)) [[unlikely]] return Method::other;
    if (Cell value; i.fast != 0 && value_now(i, run, own(), value)) {
        stack::push(value);
        return Method::valued;
    }
    open_method(i);
    return Method::opened;
}

// Whether the call serves the function the object's field holds now:
// while nothing traces, the path reads as compiled and that function reads
// its arguments as the one compiled did. Another function than the last
// one called there is kept in the call (its `value`) by another_method.
[[gnu::always_inline]] inline bool Loop::method_held(Ins& i, Ins& run) {
    if (trace::state.on || !path_same(i)) [[unlikely]] return false;
    const Cell* holder = value_of(i);
    if (!holder || type_of(*holder) != TypeId::object) [[unlikely]] return false;
    const Cell* field = field_of(i, holder->w1, f_.cells[i.refs + 2].w2);
    if (!field || type_of(*field) != TypeId::function) [[unlikely]] return false;
    return same(*field, i.value) || another_method(i, run, *field);
}

// A method's call meets another function than the last: it serves when
// its argument cache is the one the call was compiled from, and the
// invoke `run` keeps the form the table holds for its body, which
// kept_form checks before any use (none yet: the first call finds it).
inline bool Loop::another_method(Ins& i, Ins& run, const Cell& fn) {
    const Cell& cache = *function::part(fn, function::Part::arg_cache);
    const Cell& compiled = *function::part(i.value, function::Part::arg_cache);
    if (type_of(cache) != TypeId::block || type_of(compiled) != TypeId::block || cache.w2 != compiled.w2)
        return false;
    i.value = fn;
    const Cell& body = *function::part(fn, function::Part::body);
    Form* const form = type_of(body) == TypeId::block ? held_form(body.w2, body.w1) : nullptr;
    run.callee.form = form;
    run.callee.serial = form ? form->serial : 0;
    return true;
}

// The method's frame opens over it, unnamed, as the walker's path step
// calls it.
[[gnu::always_inline]] inline void Loop::open_method(const Ins& i) {
    Cell* const place = stack::push(i.value);
    stack::mark_interp_function(to_int(Sym::tag_anon), 0, place->w1);
    places_[i.aux] = place;
}

}  // namespace qor::interpreter::compiled::detail
