// Binding built-in routines to global words.
#include "runtime/environment/routines.h"

#include <string>

#include "runtime/memory/data_stack.h"
#include "runtime/environment/environment.h"
#include "runtime/memory/series_tail.h"
#include "runtime/words/context.h"
#include "runtime/words/word.h"

namespace qor::environment {

uint32_t define_routine(std::string_view name, const Cell& spec, routine::RoutineFn code) {
    const size_t depth = stack::depth();
    const Cell* spec_block = stack::push(spec);  // reachable while the routine is built
    const uint32_t number = routine::register_code(name, code);
    const Cell* value = routine::push_new(*spec_block, nullptr, number, 0, false);
    Cell w = word::load(name);
    context::set(w, *value);
    stack::data.top = stack::data.bottom + depth;
    return number;
}

uint32_t define_routine(std::string_view name, std::string_view spec, routine::RoutineFn code) {
    Cell loaded;
    scan_boot_text(&loaded, spec);
    const size_t depth = stack::depth();
    stack::push(loaded);  // reachable while the routine is built
    const uint32_t number = define_routine(name, *series_tail::cell_at(loaded, 0), code);  // the text holds one block
    stack::data.top = stack::data.bottom + depth;
    return number;
}

}  // namespace qor::environment
