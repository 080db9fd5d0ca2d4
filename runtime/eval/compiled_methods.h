// A method's call (`c/bump`, a call instruction of kind 2): the function the object's field holds
// found and checked, its body's form kept for the invoke, and the call valued at once or its frame
// opened. Objects made from one prototype each hold their own copy of the method, body and all, so
// one call meets another function, and another form, on almost every run. Members of Loop
// (compiled_loop.h), included by compiled_run.cpp after it.
#pragma once

#include "runtime/eval/compiled_loop.h"
#include "runtime/eval/compiled_values_now.h"

namespace qor::interpreter::compiled::detail {

// A method's call while method_held: valued at once by value_now when it can be, else its frame
// opened. `other`, nothing done, when the call does not serve the field's function; the walker
// runs it then.
[[gnu::noinline]] inline Loop::Method Loop::method_now(Ins& i) {
    Ins& run = f_.code[i.locals];
    if (!method_held(i, run)) [[unlikely]] return Method::other;
    if (Cell value; i.fast != 0 && value_now(i, own(), value)) {
        stack::push(value);
        return Method::valued;
    }
    open_method(i);
    return Method::opened;
}

// Whether the call serves the function the object's field holds now: nothing traces, the path is
// as compiled, and the function takes its arguments as the compiled one did (another_method makes
// a new function the call's `value`).
[[gnu::always_inline]] inline bool Loop::method_held(Ins& i, Ins& run) {
    if (trace::state.on || !path_same(i)) [[unlikely]] return false;
    const Cell* holder = value_of(i);
    if (!holder || type_of(*holder) != TypeId::object) [[unlikely]] return false;
    const Cell* field = field_of(i, holder->w1, f_.cells[i.refs + 2].w2);
    if (!field || type_of(*field) != TypeId::function) [[unlikely]] return false;
    return same(*field, i.value) || another_method(i, run, *field);
}

// The call meets another function than the last: it serves when its argument cache is the one the
// call was compiled from. The invoke `run` then keeps the form the table holds for its body,
// checked by kept_form before use (there may be none yet: the first call finds it).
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

// The method's frame opens over it, unnamed, as the walker's path step calls it.
[[gnu::always_inline]] inline void Loop::open_method(const Ins& i) {
    Cell* const place = stack::push(i.value);
    stack::mark_interp_function(to_int(Sym::tag_anon), 0, place->w1);
    places_[i.aux] = place;
}

}  // namespace qor::interpreter::compiled::detail
