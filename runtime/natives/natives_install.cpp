// The install list of the natives: each natives_*.cpp file puts its routines
// into their slots of the natives table by name, through its install_*
// function, and install() calls every one of them. The boot then checks that
// every listed native has a routine.
#include "runtime/natives/natives_impl.h"

namespace qor::natives::impl {

void install_bind(Table& r);
void install_case(Table& r);
void install_compress(Table& r);
void install_control(Table& r);
void install_control_forms(Table& r);
void install_flow(Table& r);
void install_host(Table& r);
void install_maxmin(Table& r);
void install_memory(Table& r);
void install_number(Table& r);
void install_output(Table& r);
void install_parse(Table& r);
void install_process(Table& r);
void install_runtime(Table& r);
void install_sets(Table& r);
void install_text(Table& r);
void install_time(Table& r);
void install_transcode(Table& r);
void install_try(Table& r);

void install(Table& r) {
    install_try(r);
    install_control(r);
    install_control_forms(r);
    install_flow(r);
    install_output(r);
    install_memory(r);
    install_sets(r);
    install_bind(r);
    install_number(r);
    install_host(r);
    install_runtime(r);
    install_case(r);
    install_transcode(r);
    install_text(r);
    install_compress(r);
    install_maxmin(r);
    install_time(r);
    install_parse(r);
    install_process(r);
}

}  // namespace qor::natives::impl
