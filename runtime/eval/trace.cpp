// Reporting trace events to the callback.
#include "runtime/eval/trace.h"

#include <bit>

#include "runtime/datatypes/function.h"
#include "runtime/datatypes/logic.h"
#include "runtime/datatypes/none.h"
#include "runtime/datatypes/unset.h"
#include "runtime/datatypes/arg_cache.h"
#include "runtime/memory/call_stack.h"
#include "runtime/eval/interpreter.h"
#include "runtime/memory/series.h"
#include "runtime/words/context.h"
#include "runtime/words/symbol.h"
#include "runtime/words/word.h"

namespace qor::trace {

// Reports interpreter steps to a user callback by building a call frame by hand. fire turns an
// event bit into a word through the event table, pushes that word with the details of the step as
// arguments, pads the callback's remaining slots, runs its body and puts both stacks back. mask_of
// reads the same table the other way, turning words at the head of a callback's body into the bits
// that wanted tests. The shared state holds the callback, the mask and the switch, which stays off
// while the callback runs.
State state;

namespace {

struct EventWord {
    uint32_t bit;
    Sym word;
};
constexpr EventWord event_words[] = {
    {init, Sym::init},       {end, Sym::end},      {prolog, Sym::prolog}, {epilog, Sym::epilog},
    {enter, Sym::enter},     {exit, Sym::exit},    {open, Sym::open},     {return_, Sym::return_},
    {fetch, Sym::fetch},     {push, Sym::push},    {set, Sym::set},       {call, Sym::call},
    {error, Sym::error},     {throw_, Sym::throw_}, {catch_, Sym::catch_}, {expr, Sym::expr},
};

Sym word_of(uint32_t event) {
    for (const EventWord& e : event_words)
        if (e.bit == event) return e.word;
    // Reached by a bit with no table entry, such as 0x10000, which all_events includes.
    return Sym::end;
}

// The word of an event, looked up in the global context once: every event pushes it, and the
// look-up is a hash search.
Cell event_word(uint32_t event) {
    static Cell words[32] = {};
    // The bit's number is the slot: set, 0x400, uses slot 10. An event of 0 gives 32, past the
    // array, so it skips the cache.
    const int bit = std::countr_zero(event);
    if (bit >= 32) return word::of(word_of(event));
    Cell& w = words[bit];
    if (type_of(w) != TypeId::word) {
        const Cell found = word::of(word_of(event));
        // Only a word bound in the global context is kept; another is returned as found and looked
        // up again next time.
        if (found.w1 != context::global()) return found;
        w = found;
    }
    return w;
}

// The events whose reference the callback gets; the others pass none.
constexpr uint32_t with_reference = set | epilog | prolog | return_ | call;

// Switches tracing back on however the callback ends.
struct Resume {
    ~Resume() { state.on = true; }
};

}  // namespace

void fire(uint32_t event, NodeId code, int64_t position, const Cell* reference, const Cell* value) {
    if (!wanted(event)) return;
    // Taken before the first push, so the callback sees the stack positions of the interrupted
    // step, not of its own frame.
    const uint32_t base_index = stack::index_of(stack::data.base);
    const uint32_t top_index = stack::index_of(stack::data.top);
    Cell* const data_top = stack::data.top;
    stack::Frame* const call_top = stack::calls.top;
    stack::push(unset::value);
    const Cell fn = state.callback;
    stack::mark_interp_function(to_int(Sym::tag_interp_callback), 0, fn.w1);
    stack::push(event_word(event));
    const bool has_code = code != 0;
    stack::push(has_code ? Cell{to_int(TypeId::block), 0, code, 0} : none::value);
    const bool inside = has_code && position >= 0 && position <= series::buffer(code)->length();
    // The tail counts as inside: in a block of length 3, position 3 is passed on and 4 becomes -1.
    stack::push(Cell{to_int(TypeId::integer), 0, static_cast<uint32_t>(inside ? position : -1), 0});
    stack::push(value && type_of(*value) != TypeId::unset ? *value : none::value);
    stack::push(reference && (event & with_reference) ? *reference : none::value);
    stack::push(Cell{to_int(TypeId::pair), 0, base_index, top_index});
    // Past the six arguments above, the callback's refinements start false, its other slots none.
    const NodeId cache = arg_cache::of(fn);
    const uint32_t n = series::buffer(cache)->length();
    uint32_t args = 0;
    for (uint32_t j = 0; j < n; j++) {
        const Cell e = series::buffer(cache)->cells()[j];
        if (type_of(e) == TypeId::typeset && args < 6) {
            args++;
            continue;
        }
        if (type_of(e) == TypeId::refinement) stack::push(logic::false_value);
        else if (type_of(e) == TypeId::typeset) stack::push(none::value);
        else if (type_of(e) == TypeId::integer) {
            stack::push(logic::false_value);
            // An entry with w2 of 3 takes three slots: the false above, then two nones.
            for (uint32_t l = 1; l < e.w2; l++) stack::push(none::value);
        }
    }
    {
        state.on = false;
        Resume resume;
        interpreter::run_function_body(fn);
    }
    // A pending exit still needs the stacks as they are, so they are restored only after a normal
    // return.
    if (stack::exiting()) return;
    stack::unwind_last();
    stack::data.top = data_top;
    stack::calls.top = call_top;
}

uint32_t mask_of(const Cell& callback) {
    const Cell body = *function::part(callback, function::Part::body);
    // An empty body, like one that doesn't start with a block, asks for everything.
    if (type_of(body) != TypeId::block || body.w1 >= series::buffer(body.w2)->length()) return all_events;
    const Cell first = series::buffer(body.w2)->cells()[body.w1];
    if (type_of(first) != TypeId::block) return all_events;
    // Words that name no event add nothing, so an empty block leaves 0 and silences the callback;
    // [fetch push] gives 0x300.
    uint32_t mask = 0;
    for (uint32_t i = first.w1; i < series::buffer(first.w2)->length(); i++) {
        const Cell w = series::buffer(first.w2)->cells()[i];
        if (type_of(w) != TypeId::word) continue;
        // Both sides are resolved, so an alias of an event's word selects it too.
        const uint32_t canonical = symbol::resolve_alias(w.w2);
        for (const EventWord& e : event_words)
            if (symbol::resolve_alias(to_int(e.word)) == canonical) mask |= e.bit;
    }
    return mask;
}

}  // namespace qor::trace
