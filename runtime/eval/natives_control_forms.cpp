// The control natives' handlers for the compiled engine: if, either, while
// and a loop of a whole count run in the compiled call's own frame, the
// same templates their routines run (natives_impl.h), enrolled by number
// in the control table.
#include "runtime/eval/control_table.h"
#include "runtime/eval/natives_impl.h"

namespace qor::natives::impl {

namespace {

using interpreter::control::Blocks;

bool h_if(Cell* a, Blocks& run) {
    run_if(a, run);
    return true;
}

bool h_either(Cell* a, Blocks& run) {
    run_either(a, run);
    return true;
}

bool h_while(Cell* a, Blocks& run) {
    run_while(a, run);
    return true;
}

// A count that is not an integer takes the routine, which converts it.
bool h_loop(Cell* a, Blocks& run) {
    if (type_of(a[0]) != TypeId::integer) return false;
    run_loop(a, get_int(a[0]), run);
    return true;
}

}  // namespace

void install_control_forms(Table&) {
    using interpreter::control::enrol;
    enrol(to_int(Native::if_), h_if);
    enrol(to_int(Native::either), h_either);
    enrol(to_int(Native::while_), h_while);
    enrol(to_int(Native::loop), h_loop);
}

}  // namespace qor::natives::impl
