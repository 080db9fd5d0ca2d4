// Raising language errors from C++: the error's fields are filled here, and
// the installed raiser adds what only the evaluator knows.
#include "runtime/core/error_fire.h"

#include "runtime/core/runtime_process.h"

namespace qor::error {

namespace {

Raiser installed_raiser = nullptr;

}  // namespace

void install_raiser(Raiser raiser) { installed_raiser = raiser; }

void throw_raised(Raised raised) {
    if (installed_raiser) installed_raiser(raised);
    throw raised;
}

void fire(Id id, std::initializer_list<Arg> args) {
    Raised raised{category_of(id), id, {unset_cell, unset_cell, unset_cell}, {}, 0, unset_cell, unset_cell};
    for (const Arg& arg : args) {
        if (raised.arg_count == 3) break;
        raised.args[raised.arg_count] = arg.value;
        raised.arg_words[raised.arg_count] = arg.word;
        raised.arg_count++;
    }
    throw_raised(raised);
}

void expect_arg(Arg call_word, TypeId type, Arg arg_word) {
    const Cell datatype{to_int(TypeId::datatype), to_int(type), 0, 0};
    fire(Id::expect_arg, {call_word, datatype, arg_word});
}

void bad_make_arg(const Cell& datatype, const Cell& spec) {
    fire(Id::bad_make_arg, {datatype, spec});
}

void unreachable() { rt::quit(101, rt::report_address(__builtin_return_address(0))); }

}  // namespace qor::error
