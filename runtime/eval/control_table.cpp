// The table of control natives' handlers, filled when the natives are installed.
#include "runtime/eval/control_table.h"

#include <array>

#include "runtime/core/native_ids.h"

namespace qor::interpreter::control {

namespace {
std::array<Handler, natives::table_size + 1> table{};
// Zero-filled, which is Shape::none, so a native that enrols no shape is left to the call.
std::array<Shape, natives::table_size + 1> shapes{};
}

Handler* handlers = table.data();
uint32_t handler_count = 0;

void enrol(uint32_t native, Handler h) {
    if (native >= table.size()) return;
    table[native] = h;
    // The count only grows, so natives enrol in any order: 7 then 3 leaves 8, and unfilled numbers
    // below it give nullptr.
    if (native >= handler_count) handler_count = native + 1;
}

void enrol_shape(uint32_t native, Shape s) {
    if (native < shapes.size()) shapes[native] = s;
}

Shape shape(uint32_t native) { return native < shapes.size() ? shapes[native] : Shape::none; }

}  // namespace qor::interpreter::control
