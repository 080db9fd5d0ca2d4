// function!: building function values, and their actions.
#include "runtime/datatypes/function.h"
#include "runtime/datatypes/native.h"

#include <cstring>
#include <string_view>

#include "runtime/datatypes/arg_cache.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/function_memory.h"
#include "runtime/datatypes/registry.h"
#include "runtime/datatypes/text_buffer.h"
#include "runtime/core/error_fire.h"
#include "runtime/memory/data_stack.h"
#include "runtime/memory/roots.h"
#include "runtime/memory/series.h"
#include "runtime/memory/series_tail.h"
#include "runtime/words/body_copies.h"
#include "runtime/words/body_words.h"
#include "runtime/words/context.h"
#include "runtime/words/symbol.h"

namespace qor::function {

namespace {

Cell* cells(NodeId node) { return series::buffer(node)->cells(); }
uint32_t length(NodeId node) { return series::buffer(node)->length(); }

bool is_copied_deep(TypeId t) {
    return t == TypeId::block || t == TypeId::paren || t == TypeId::path || t == TypeId::lit_path ||
           t == TypeId::set_path || t == TypeId::get_path;
}

constexpr uint32_t to_int_part(Part p) { return static_cast<uint32_t>(p); }

}  // namespace


Cell copy_deep(const Cell& block) {
    // The cells are copied at once, the nested blocks still shared; each is
    // then replaced by its own copy. The source and the copy stay on the
    // stack while nested copies allocate, and the copy holds only live
    // values at every step, so the collector may run at any of them. The
    // source cell may lie in a series the first allocation moves: after
    // it, only the stack's copy is read.
    const Cell* source = stack::push(block);
    const uint32_t from = source->w1;
    const uint32_t n = from < length(source->w2) ? length(source->w2) - from : 0;
    const NodeId node = series::alloc_cells(n);
    std::memcpy(cells(node), cells(source->w2) + from, size_t{n} * sizeof(Cell));
    series::buffer(node)->set_tail_units(n);
    const Cell* copy = stack::push(Cell{source->header & ~cell_flag::new_line, 0, node, source->w3});
    Cell* items = cells(node);  // looked up again after each nested copy, which allocates
    for (uint32_t i = 0; i < n; i++) {
        const Cell item = items[i];
        if (!is_copied_deep(type_of(item))) continue;
        Cell inner = copy_deep(Cell{item.header, 0, item.w2, 0});
        inner.w1 = item.w1;
        inner.header = item.header;
        items = cells(node);
        items[i] = inner;
    }
    const Cell result = *copy;
    stack::pop(2);
    return result;
}

Cell* make_at(const Cell& spec_value, const Cell* body, NodeId given_context, int32_t code, int32_t extra,
              uint32_t flags) {
    // The interface block, the body and the function being made stay reachable on the
    // stack while the parts are made.
    Cell* spec_slot = stack::push(spec_value);
    if (spec_slot->w1 > length(spec_slot->w2)) spec_slot->w1 = length(spec_slot->w2);
    Cell* body_slot = stack::push(body ? *body : Cell{to_int(TypeId::none), 0, 0, 0});
    const bool has_body = type_of(*body_slot) == TypeId::block;
    if (has_body && body_slot->w1 > length(body_slot->w2)) body_slot->w1 = length(body_slot->w2);
    if (spec_slot->w1 != 0) *spec_slot = copy_deep(*spec_slot);
    Cell* fn_slot = stack::push(Cell{to_int(TypeId::none), 0, 0, 0});
    NodeId parts = series::alloc_unset_cells(5);
    series::buffer(parts)->set_tail_units(5);
    *fn_slot = Cell{to_int(TypeId::block), 0, parts, 0};  // the parts, until the function holds them
    NodeId ctx = given_context;
    // An interface block made into functions before gives its words' table
    // again, shared.
    if (ctx == 0) ctx = body_words::make_function_context(*spec_slot);
    const Cell fn{to_int(TypeId::function) | flags, ctx, spec_slot->w2, parts};
    *fn_slot = fn;
    *context::self(ctx) = fn;
    if (code != 0) cells(parts)[to_int_part(Part::code)] = Cell{to_int(TypeId::integer), 0, static_cast<uint32_t>(code), 0};
    if (extra != 0) cells(parts)[to_int_part(Part::extra)] = Cell{to_int(TypeId::integer), 0, static_cast<uint32_t>(extra), 0};
    if (has_body) {
        // A function of its own context binds its body's copy as it is made.
        const Cell copy = given_context == 0 ? body_copies::copy_and_bind(*body_slot, ctx) : copy_deep(*body_slot);
        cells(parts)[0] = copy;
    } else {
        cells(parts)[0] = Cell{to_int(TypeId::none), 0, 0, 0};
    }
    stack::pop(3);
    return stack::push(fn);
}

Cell* push_new(const Cell& spec, const Cell& body) {
    // An interface block made into a function before, and reading the same,
    // passes its check as it did.
    Cell* spec_slot = stack::push(spec);
    const uint32_t flags = function_memory::checked_flags(*spec_slot);
    const Cell checked = *spec_slot;
    stack::pop();
    return make_at(checked, &body, 0, 0, 0, flags);
}

Cell* push_rebound(const Cell& fn_value, NodeId object_context) {
    // The function and the clone stay on the stack while the rest is made.
    // The clone is bound to the object and the new context as it is copied.
    Cell* fn = stack::push(fn_value);
    NodeId ctx = context::share_words_of(fn->w1);
    collector::NodeGuard keep_ctx(ctx);  // the clone and the parts are made next
    Cell* clone = stack::push(body_copies::copy_and_bind_both(*part(*fn, Part::body), object_context, ctx));
    // The argument cache is read from the interface block alone, which both
    // share: it is built once, in the function rebound from, for every
    // function rebound from it (each object made from a prototype).
    (void)arg_cache::of(*fn);
    const NodeId parts = series::alloc_unset_cells(5);
    series::buffer(parts)->set_tail_units(5);
    cells(parts)[to_int_part(Part::body)] = *clone;
    const Cell cache = *part(*fn, Part::arg_cache);
    if (type_of(cache) == TypeId::block) cells(parts)[to_int_part(Part::arg_cache)] = cache;
    const Cell made{to_int(TypeId::function) | (fn->header & (flag_trace | flag_no_trace)), ctx, fn->w2, parts};
    *context::self(ctx) = made;
    stack::pop(2);
    return stack::push(made);
}

// ---- actions

namespace {

// make function! [interface body]
const Cell* make_action(Cell*, Cell* spec, TypeId) {
    const Cell s = *spec;
    if (type_of(s) != TypeId::block) error::fire(error::Id::bad_func_def, {s});
    const uint32_t n = length(s.w2);
    if (s.w1 >= n || n - s.w1 < 2) error::fire(error::Id::bad_func_def, {s});
    const Cell fn_spec = cells(s.w2)[s.w1], body = cells(s.w2)[s.w1 + 1];
    if (type_of(fn_spec) != TypeId::block || type_of(body) != TypeId::block) error::fire(error::Id::bad_func_def, {s});
    return push_new(fn_spec, body);
}

// reflect: the interface block, the body, or the words of the function's context.
Cell* reflect() {
    const Cell fn = *stack::arg(0);
    const Cell field = *stack::arg(1);
    const uint32_t sym = is_word_like(type_of(field)) ? symbol::resolve_alias(field.w2) : 0;
    if (sym == symbol::resolve_alias(to_int(Sym::spec)))
        return stack::set_result(Cell{to_int(TypeId::block), 0, fn.w2, 0});
    if (sym == symbol::resolve_alias(to_int(Sym::body))) return stack::set_result(*part(fn, Part::body));
    if (sym != symbol::resolve_alias(to_int(Sym::words))) error::fire(error::Id::not_done);
    const NodeId ctx = fn.w1;
    const uint32_t count = context::word_count(ctx);
    Cell* out = block::push_new(static_cast<int32_t>(count > 0 ? count : 1));
    for (uint32_t i = 0; i < count; i++) {
        Cell w = *context::word_at(ctx, i);
        w.w1 = ctx;
        w.w3 = i;
        clear_new_line(w);
        block::append_cell(*out, w);
    }
    return stack::set_result(*out);
}

int32_t form(const Cell*, Cell* buffer, const Cell*, int32_t limit) { return text_buffer::put(*buffer, "?function?", limit); }

int32_t mold(const Cell* value, Cell* buffer, bool, bool all, bool flat, const Cell* part_limit, int32_t limit,
             int32_t indent) {
    limit = text_buffer::put(*buffer, "func ", limit);
    const Cell spec{to_int(TypeId::block), 0, value->w2, 0};
    limit = block::mold(&spec, buffer, false, all, flat, part_limit, limit, indent);
    const Cell body = *part(*value, Part::body);
    if (type_of(body) != TypeId::block) return text_buffer::put(*buffer, " none", limit);
    return block::mold(&body, buffer, false, all, flat, part_limit, limit, indent);
}

}  // namespace

// Functions and routines are equal only when they share their parts block;
// they order by its node.
int32_t compare_parts(const Cell* a, const Cell* b, CompareOp op) {
    return native::compare_payload_word(a, b, op, &Cell::w3);
}

int32_t order_by_parts(const Cell& a, const Cell& b) { return (a.w3 > b.w3) - (a.w3 < b.w3); }

// ---- registration

namespace {

// A function keeps its context, spec and body.
void mark_function_value(Cell& c) {
    if (c.w1 != 0) collector::mark_context(&c.w1);
    collector::mark_series(&c.w2);
    collector::mark_series(&c.w3);
}

uint32_t hash_function_key(const Cell& key) {
    return hashtable::hash_cell_words(key, 1, 3);
}

}  // namespace

void register_datatype() {
    datatype::ActionRow row;
    row.own<Action::make>(make_action).own<Action::reflect>(reflect);
    row.own<Action::form>(form).own<Action::mold>(mold).own<Action::compare>(compare_parts);
    row.mark(&mark_function_value).hash(&hash_function_key).order(&order_by_parts);
    row.traits(type_flag::has_context | type_flag::callable, qorbin::Record::function).evaluates(datatype::Evaluation::function);
    datatype::register_type(TypeId::function, TypeId::context, row);
}

}  // namespace qor::function
