// The control natives' handlers for the compiled engine: if, either,
// unless, while, until and a loop of a whole count run in the compiled
// call's own frame, the same templates their routines run
// (natives_impl.h), enrolled by number in the control table, with the
// shape in which the compiler may lay their blocks out inline.
#include "runtime/eval/control_table.h"
#include "runtime/natives/natives_impl.h"

namespace qor::natives::impl {

namespace {

using Refinements = std::span<const int32_t>;

bool h_if(Cell* a, Refinements) {
    run_if(a);
    return true;
}

bool h_either(Cell* a, Refinements) {
    run_either(a);
    return true;
}

bool h_unless(Cell* a, Refinements) {
    run_unless(a);
    return true;
}

bool h_while(Cell* a, Refinements) {
    run_while(a);
    return true;
}

bool h_until(Cell* a, Refinements) {
    run_until(a);
    return true;
}

// A count that is not an integer takes the routine, which converts it.
bool h_loop(Cell* a, Refinements) {
    if (type_of(a[0]) != TypeId::integer) return false;
    run_loop(a, get_int(a[0]));
    return true;
}

}  // namespace

void install_control_forms(Table&) {
    using interpreter::control::enrol;
    enrol(to_int(Native::if_), h_if);
    enrol(to_int(Native::either), h_either);
    enrol(to_int(Native::unless), h_unless);
    enrol(to_int(Native::while_), h_while);
    enrol(to_int(Native::until), h_until);
    enrol(to_int(Native::loop), h_loop);
    using interpreter::control::enrol_shape;
    using interpreter::control::Shape;
    enrol_shape(to_int(Native::if_), Shape::if_);
    enrol_shape(to_int(Native::unless), Shape::unless);
    enrol_shape(to_int(Native::either), Shape::either);
    enrol_shape(to_int(Native::while_), Shape::while_);
    enrol_shape(to_int(Native::until), Shape::until);
    enrol_shape(to_int(Native::loop), Shape::loop);
    enrol_shape(to_int(Native::repeat), Shape::repeat);
    enrol_shape(to_int(Native::foreach), Shape::foreach_);
    enrol_shape(to_int(Native::remove_each), Shape::remove_each);
    enrol_shape(to_int(Native::forall), Shape::forall_);
    enrol_shape(to_int(Native::return_), Shape::return_);
    enrol_shape(to_int(Native::exit), Shape::exit);
    enrol_shape(to_int(Native::break_), Shape::break_);
    enrol_shape(to_int(Native::continue_), Shape::continue_);
    enrol_shape(to_int(Native::any), Shape::any_);
    enrol_shape(to_int(Native::all), Shape::all_);
    enrol_shape(to_int(Native::case_), Shape::case_);
    enrol_shape(to_int(Native::switch_), Shape::switch_);
}

}  // namespace qor::natives::impl
