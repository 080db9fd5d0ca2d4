// object!: path access, put and select, reflect and modify, compare and
// copy, and the registration of the datatype.
#include "runtime/memory/cycle_stack.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/logic.h"
#include "runtime/datatypes/none.h"
#include "runtime/datatypes/object.h"
#include "runtime/datatypes/registry.h"
#include "runtime/hash/murmur3.h"
#include "runtime/datatypes/unset.h"
#include "runtime/core/error_fire.h"
#include "runtime/datatypes/actions.h"
#include "runtime/memory/call_stack.h"
#include "runtime/memory/series.h"
#include "runtime/words/ownership.h"
#include "runtime/words/context.h"
#include "runtime/words/symbol.h"
#include "runtime/words/word.h"

namespace qor::object {



namespace {

bool is_path_word(TypeId t) {
    return t == TypeId::word || t == TypeId::set_word || t == TypeId::get_word || t == TypeId::lit_word;
}

// Both symbols are reduced to their alias root first, so spellings that share a root match.
bool same_symbol(uint32_t sym, Sym s) { return symbol::resolve_alias(sym) == symbol::resolve_alias(to_int(s)); }

Cell datatype_of(const Cell& v) { return Cell{to_int(TypeId::datatype), to_int(type_of(v)), 0, 0}; }

Cell path_or_none(const actions::EvalPathArgs& a) { return a.path ? *a.path : none::value; }

// A field the path names is missing or unset: unset for a get-path's last
// element, else an error naming the path and the element.
Cell* path_miss(const actions::EvalPathArgs& a) {
    // The shared unset cell itself is answered, not a copy, so the caller must only read it.
    if (a.get_mode && a.last) return const_cast<Cell*>(&unset::value);
    // A miss before the last element raises unset-path even for a get-path; a miss on the last
    // element of any other path raises invalid-path.
    error::fire(a.last ? error::Id::invalid_path : error::Id::unset_path, {path_or_none(a), *a.element});
}

// Values that compare by the ordering of sort: words among words, numbers
// among numbers, and values of the same datatype.
bool word_like(TypeId t) { return is_word_like(t) || t == TypeId::issue; }
bool number_like(TypeId t) { return t == TypeId::integer || t == TypeId::float_ || t == TypeId::percent; }

// Walks both word lists by index, so the caller must have checked that the counts are equal. Field
// order matters: objects with fields a, b and b, a already differ at index 0, where the symbol
// numbers decide the order.
int32_t compare_fields(NodeId a, NodeId b, CompareOp op) {
    const uint32_t n = context::word_count(a);
    for (uint32_t i = 0; i < n; i++) {
        const uint32_t sa = symbol::resolve_alias(context::word_at(a, i)->w2);
        const uint32_t sb = symbol::resolve_alias(context::word_at(b, i)->w2);
        if (sa != sb) return sa < sb ? -1 : 1;
        const Cell va = *context::value_cell_at(a, i);
        const Cell vb = *context::value_cell_at(b, i);
        const TypeId ta = type_of(va), tb = type_of(vb);
        int32_t r;
        // An integer 1 and a float 1.0 are compared as numbers here, while an integer and a string
        // are ordered by their datatype ids alone.
        if (ta == tb || (word_like(ta) && word_like(tb)) || (number_like(ta) && number_like(tb)))
            r = actions::compare_order(va, vb, op);
        else
            r = to_int(ta) < to_int(tb) ? -1 : 1;
        if (r != 0) return r;
    }
    return 0;
}

// The reset argument makes the copy attach its handlers afresh instead of keeping the source's
// record.
const Cell* copy_action(Cell* value, Cell* result, const Cell* part, bool deep, const Cell* types) {
    if (part) {
        // The error names the refinement: "invalid /part argument:".
        Cell refinement = word::load("part");
        set_header(refinement, TypeId::refinement);
        error::fire(error::Id::invalid_refine_arg, {refinement, *part});
    }
    // The copy shares the word list as an object made from the source does.
    copy_into(*value, *result, deep, types, true, true);
    return result;
}

// Works as a path of one last element, so a put runs the on-change* handler just as a set-path
// does. No path is given, so an error shows none in its place, and eval_path may rebind the
// caller's field cell to this object.
const Cell* put(Cell* object, Cell* field, Cell* value, bool case_sensitive) {
    if (type_of(*field) != TypeId::word) error::fire(error::Id::invalid_key_type, {datatype_of(*field)});
    actions::EvalPathArgs a{};
    a.parent = object;
    a.element = field;
    a.value = value;
    a.case_sensitive = case_sensitive;
    a.last = true;
    return eval_path(a);
}

const Cell* select(Cell* object, Cell* key, const actions::FindArgs&) {
    // Unlike put, any of the four word kinds is accepted as the key, and a missing field answers
    // none instead of raising an error.
    if (!is_path_word(type_of(*key))) error::fire(error::Id::invalid_type, {datatype_of(*key)});
    return get_word_cell(*object, *key);
}

const Cell* modify(Cell* object, Cell* field, Cell* value, bool) {
    // Symbol 0 stands for a field that is not a word; it matches no branch below, so nothing
    // changes and the value is still answered.
    const uint32_t sym = is_word_like(type_of(*field)) ? field->w2 : 0;
    if (sym && same_symbol(sym, Sym::changed)) {
        // The marks can only be cleared this way, so none is the one value accepted.
        if (type_of(*value) != TypeId::none) error::fire(error::Id::invalid_arg, {*value});
        clear_changed(object->w1);
    } else if (sym && same_symbol(sym, Sym::owner)) {
        ownership::set_deep_owned(*object, *object, none::value);
    } else if (sym && same_symbol(sym, Sym::owned)) {
        if (type_of(*value) == TypeId::none) {
            ownership::clear_deep(*object);
        } else if (type_of(*value) == TypeId::block && block::length_at(*value) >= 2) {
            // The items are taken from the block's current position, not its head: with w1 = 2,
            // the owner is at index 2 and the word at index 3.
            const Cell owner = *block::cell_at(*value, value->w1);
            const Cell word = *block::cell_at(*value, value->w1 + 1);
            if (type_of(owner) != TypeId::object) error::fire(error::Id::invalid_arg, {*value});
            ownership::own_deep(*object, owner, word);
        } else {
            error::fire(error::Id::invalid_arg, {*value});
        }
    }
    return value;
}

// reflect body: per field a set-word (on a new line) and the value, words
// and paths as their literal forms.
void reflect_body(const Cell& object, Cell& out) {
    const NodeId ctx = object.w1;
    const uint32_t n = context::word_count(ctx);
    for (uint32_t i = 0; i < n; i++) {
        Cell word = context::word_bound(ctx, i);
        // The whole header is replaced, so flags from the word list are dropped and each pair
        // starts its own line.
        word.header = to_int(TypeId::set_word) | cell_flag::new_line;
        block::append_cell(out, word);
        Cell value = *context::value_cell_at(ctx, i);
        // The literal form lets the body be evaluated again: a field holding the word foo gives
        // 'foo, which yields the word and not foo's value. Only the local copy is retyped; the
        // field keeps its own datatype.
        if (type_of(value) == TypeId::word) set_type_keep_flags(value, TypeId::lit_word);
        else if (type_of(value) == TypeId::path) set_type_keep_flags(value, TypeId::lit_path);
        block::append_cell(out, value);
    }
}

const Cell* make_action(Cell* prototype, Cell* spec, TypeId type) { return make(prototype, spec, type); }

}  // namespace

// Reads a field when no value is given, otherwise sets it and runs the change handler if the
// object has a record. The element cell doubles as a lookup cache: the context and index found are
// written into it, so a later call with the same cell and object skips the search.
Cell* eval_path(const actions::EvalPathArgs& a) {
    Cell& element = *a.element;
    if (!is_path_word(type_of(element))) error::fire(error::Id::invalid_path, {path_or_none(a), element});
    const Cell object = *a.parent;
    const NodeId ctx = object.w1;
    // The cached index counts only for the context it was found in. An element bound to one object
    // and then used on another is searched by symbol and rebound, so w1 and w3 must always be
    // updated together.
    if (element.w1 != ctx || word::index_of(element) < 0) {
        const int32_t index = context::find_word(ctx, element.w2, true);
        if (index < 0) return path_miss(a);
        element.w1 = ctx;
        element.w3 = static_cast<uint32_t>(index);
    }
    const uint32_t index = element.w3;
    if (!a.value) {
        Cell* slot = context::value_cell_at(ctx, index);
        // Only reads treat an unset field as missing; setting one goes ahead below.
        if (type_of(*slot) == TypeId::unset) return path_miss(a);
        // This points at the live slot in the values block, not at a copy, so it must not be held
        // across an allocation.
        return slot;
    }
    const Cell value = *a.value;
    if (object.w3 == 0) {
        Cell w = element;
        context::set_word_value(w, value, ctx, false);
        return a.value;
    }
    // The old value has to be saved before the set below overwrites the slot, since the handler
    // receives both values.
    Cell* old_copy = stack::push(*context::value_cell_at(ctx, index));
    // A set-word, get-word or lit-word element is replaced by the context's own bound word for the
    // field before it goes to the handler.
    Cell* word = stack::push(type_of(element) == TypeId::word ? element : context::word_bound(ctx, index));
    context::set_word_value(*word, value, ctx, false);
    fire_on_change(object, *word, *old_copy, value);
    // When a throw or break left the handler, the stacks are already unwound for it, and popping
    // here would remove two cells that belong to a caller.
    if (!stack::exiting()) stack::pop(2);
    return a.value;
}

// Answers 0 for equal, -1 or 1 for an order and -2 when the values cannot be compared, which
// includes an error! or port! with another context.
int32_t compare(const Cell* a, const Cell* b, CompareOp op) {
    const TypeId tb = type_of(*b);
    const bool b_object = tb == TypeId::object || tb == TypeId::error || tb == TypeId::port;
    // A value is always equal to itself, ports and errors included.
    if (b_object && a->w1 == b->w1) return 0;
    if (tb != TypeId::object) return -2;
    // The contexts are known to differ here, so the two cannot be the same object, whatever their
    // fields hold.
    if (op == CompareOp::same) return -1;
    const NodeId ca = a->w1, cb = b->w1;
    // Ends the recursion on objects that contain themselves. If a/me is a and b/me is b, the outer
    // call registers both contexts, the nested call finds both and answers 0, and the other fields
    // decide.
    if (cycle::find(ca)) return cycle::find(cb) ? 0 : -1;
    const uint32_t na = context::word_count(ca), nb = context::word_count(cb);
    if (na != nb) return na < nb ? -1 : 1;
    if (na == 0) return 0;
    // Both contexts must be registered before the fields are compared, because nested calls look
    // for them; the scopes last until this call returns.
    cycle::Scope scope_a(ca);
    cycle::Scope scope_b(cb);
    return compare_fields(ca, cb, op);
}

Cell* reflect() {
    const Cell object = *stack::arg(0);
    const Cell field = *stack::arg(1);
    const uint32_t sym = is_word_like(type_of(field)) ? field.w2 : 0;
    const NodeId ctx = object.w1;
    const uint32_t n = context::word_count(ctx);
    if (sym && same_symbol(sym, Sym::class_)) {
        return stack::set_result(Cell{to_int(TypeId::integer), 0, object.w2, 0});
    }
    // The flag sits on the context node, so every cell sharing the context gets the same answer.
    if (sym && same_symbol(sym, Sym::owner)) {
        return stack::set_result((context::header(ctx)->header & ownership::owns_flag) ? logic::true_value
                                                                                      : logic::false_value);
    }
    if (sym && same_symbol(sym, Sym::events_q)) {
        return stack::set_result(object.w3 != 0 ? logic::true_value : logic::false_value);
    }
    const bool words = sym && same_symbol(sym, Sym::words);
    const bool values = sym && same_symbol(sym, Sym::values);
    const bool body = sym && same_symbol(sym, Sym::body);
    const bool changed = sym && same_symbol(sym, Sym::changed);
    if (!words && !values && !body && !changed) error::fire(error::Id::not_done);
    // Body needs two cells per field, so 3 fields ask for 6. For changed, n is an upper bound, as
    // unmarked fields are skipped.
    Cell* out = block::push_new(static_cast<int32_t>(body ? n * 2 : n));
    if (body) {
        reflect_body(object, *out);
    } else {
        for (uint32_t i = 0; i < n; i++) {
            if (values) {
                block::append_cell(*out, *context::value_cell_at(ctx, i));
                continue;
            }
            Cell word = *context::word_at(ctx, i);
            if (changed && !context::changed(ctx, i)) continue;
            word.header = to_int(TypeId::word);
            // Context and index bind the answered word to its field. This is done on a copy, since
            // the word list may be shared with other objects.
            word.w1 = ctx;
            word.w3 = i;
            block::append_cell(*out, word);
        }
    }
    return stack::set_result(*out);
}

namespace {

// An object keeps its context and its spec series; it hashes by identity.
void mark_object_value(Cell& c) {
    // The class id in word 2 is a plain number, not a node, so it is not marked.
    if (c.w1 != 0) collector::mark_context(&c.w1);
    collector::mark_series(&c.w3);
}

uint32_t hash_object_key(const Cell& key) {
    return hash::mix32(key.w1);
}

}  // namespace

void init() {
    datatype::ActionRow row;
    row.own<Action::make>(&make_action)
        .own<Action::reflect>(&reflect)
        .own<Action::form>(&form)
        .own<Action::mold>(&mold)
        .own<Action::eval_path>(&eval_path)
        .own<Action::compare>(&compare)
        .own<Action::copy>(&copy_action)
        .own<Action::put>(&put)
        .own<Action::select>(&select)
        .own<Action::modify>(&modify);
    row.mark(&mark_object_value).hash(&hash_object_key);
    // Identity uses word 1 alone, as hash_object_key does; the two must stay in step for equal
    // keys to hash alike.
    row.traits(type_flag::has_context | type_flag::references, qorbin::Record::object).identity(datatype::identity::w1);
    datatype::register_type(TypeId::object, TypeId::none_id, row);
    install_runners();
}

}  // namespace qor::object
