// routine!: the registry of built-in routines by name, building routine
// values, and their actions.
#include "runtime/datatypes/routine.h"

#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/datatypes/block.h"
#include "runtime/datatypes/function.h"
#include "runtime/datatypes/registry.h"
#include "runtime/datatypes/text_buffer.h"
#include "runtime/datatypes/actions.h"
#include "runtime/memory/data_stack.h"
#include "runtime/memory/series.h"
#include "runtime/words/context.h"

namespace qor::routine {

// ---- the registry

namespace {

// Code numbers are positions in `names` (and in detail::codes) plus one;
// they stay valid for the life of the process, as routine values carry them.
struct Registry {
    // Entry n belongs to code n + 1. This vector, `tested` and detail::codes grow together in
    // register_code and no entry is taken out or reordered, so one number indexes all three.
    std::vector<std::string> names;
    std::unordered_map<std::string, uint32_t> by_name;
    std::vector<int> tested;  // the type a datatype test's code tests, -1 for other codes
};

Registry& registry() {
    // Built on the first call, so no registration can reach the registry before it exists.
    static Registry r;
    return r;
}

}  // namespace

std::vector<RoutineFn> detail::codes;

uint32_t register_code(std::string_view name, RoutineFn fn) {
    Registry& r = registry();
    // The number is worked out before `names` grows: with three names registered a new one gets 4
    // and its code lands at codes[3]. For a known name try_emplace changes nothing and `it` gives
    // the old number.
    const auto [it, added] = r.by_name.try_emplace(std::string(name), static_cast<uint32_t>(r.names.size() + 1));
    if (added) {
        r.names.emplace_back(name);
        r.tested.push_back(-1);
        detail::codes.push_back(fn);
    } else {
        // Routine values carry the number and not the pointer, so those already built run the new
        // code from their next call.
        detail::codes[it->second - 1] = fn;
        r.tested[it->second - 1] = -1;  // new code tests nothing known
    }
    return it->second;
}

void register_type_test(uint32_t number, TypeId type) {
    Registry& r = registry();
    // Numbers outside the table are ignored without an error, among them the 0 that code_of
    // answers for an unknown name.
    if (number >= 1 && number <= r.tested.size()) r.tested[number - 1] = static_cast<int>(type);
}

int tested_type(uint32_t number) {
    const Registry& r = registry();
    return number >= 1 && number <= r.tested.size() ? r.tested[number - 1] : -1;
}

uint32_t code_of(std::string_view name) {
    const Registry& r = registry();
    const auto it = r.by_name.find(std::string(name));
    return it == r.by_name.end() ? 0 : it->second;
}

std::string_view name_of(uint32_t number) {
    const Registry& r = registry();
    // The view points into the registry's own string. Registering another name can move that
    // string, so use or copy the view before then.
    return number >= 1 && number <= r.names.size() ? std::string_view(r.names[number - 1]) : std::string_view();
}

// ---- building

void count_args(Cell& r) {
    series::Buffer* spec = series::buffer(r.w2);
    uint32_t n = 0;
    // Only word! cells count, so an interface block [a [integer!] /part n] gives 2, for a and n.
    for (uint32_t i = 0; i < spec->length(); i++) n += type_of(spec->cells()[i]) == TypeId::word;
    // An interface block with 40 words is stored as 31, so an arity of 31 means 31 or more.
    if (n > 31) n = 31;  // what the header's five bits hold
    // The old field is cleared first, so counting again on the same cell replaces the count
    // instead of mixing bits.
    r.header = (r.header & ~cell_flag::routine_arity_mask) | n << cell_flag::routine_arity_shift;
}

Cell* push_new(const Cell& spec, const Cell* body, uint32_t code, int32_t extra, bool flag) {
    // The check works on a copy in a stack slot, as the caller's cell is const.
    Cell* spec_slot = stack::push(spec);
    const uint32_t flags = function::check_spec(*spec_slot);
    // Read back before the pop, so that make_at gets the cell as check_spec left it.
    const Cell checked = *spec_slot;
    stack::pop();
    Cell* r = function::make_at(checked, body, 0, 0, 0, flags);
    set_type_keep_flags(*r, TypeId::routine);
    if (flag) r->header |= flag_builder;
    // Has to run before the value is copied into its context's self cell below: that copy takes
    // the header as it stands and would miss a count or flag set later.
    count_args(*r);
    *function::part(*r, function::Part::code) = Cell{to_int(TypeId::integer), 0, code, 0};
    *function::part(*r, function::Part::extra) = Cell{to_int(TypeId::integer), 0, static_cast<uint32_t>(extra), 0};
    *context::self(r->w1) = *r;
    return r;
}

uint32_t code_number(const Cell& r) {
    const Cell c = *function::part(r, function::Part::code);
    // A 0 from here finds no code: code() subtracts one, which wraps to the largest uint32_t and
    // fails its bounds check.
    return type_of(c) == TypeId::integer ? c.w2 : 0;
}

// ---- actions

namespace {

int32_t form(const Cell*, Cell* buffer, const Cell*, int32_t limit) { return text_buffer::put(*buffer, "?routine?", limit); }

int32_t mold(const Cell* value, Cell* buffer, bool only, bool all, bool flat, const Cell* part, int32_t limit,
             int32_t indent) {
    limit = text_buffer::put(*buffer, "routine ", limit);
    // A temporary block! cell at position 0 over the interface block's node lets the block mold
    // print it.
    const Cell spec{to_int(TypeId::block), 0, value->w2, 0};
    limit = block::mold(&spec, buffer, only, all, flat, part, limit, indent);
    const Cell body = *function::part(*value, function::Part::body);
    // A block body follows the interface block with no separator put here; another value, such as
    // none, gets a space and is molded by its own datatype.
    if (type_of(body) == TypeId::block) return block::mold(&body, buffer, only, all, flat, part, limit, indent);
    limit = text_buffer::put(*buffer, " ", limit);
    return actions::call_mold(body, *buffer, only, all, flat, part, limit, indent);
}

}  // namespace

// ---- registration

void register_datatype() {
    datatype::ActionRow row;
    row.inherit(Action::reflect);
    row.own<Action::form>(form).own<Action::mold>(mold).own<Action::compare>(function::compare_parts);
    row.order(&function::order_by_parts);
    row.traits(type_flag::callable, qorbin::Record::refused).evaluates(datatype::Evaluation::function);
    datatype::register_type(TypeId::routine, TypeId::function, row);
}

}  // namespace qor::routine
