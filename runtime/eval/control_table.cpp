// The table of control natives' handlers, filled when the natives are installed.
#include "runtime/eval/control_table.h"

#include <array>

#include "runtime/core/native_ids.h"
#include "runtime/eval/interpreter.h"

namespace qor::interpreter::control {

namespace {
std::array<Handler, natives::table_size + 1> handlers{};
}

void Blocks::operator()(const Cell& block, int) { interpreter::eval_block(block, true); }
Cell& Blocks::current() { return interpreter::current_code_cell(); }

void enrol(uint32_t native, Handler h) {
    if (native < handlers.size()) handlers[native] = h;
}

Handler handler(uint32_t native) { return native < handlers.size() ? handlers[native] : nullptr; }

}  // namespace qor::interpreter::control
