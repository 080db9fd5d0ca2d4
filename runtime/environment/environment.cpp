// Running the embedded environment library at start-up.
#include "runtime/environment/environment.h"
#include "runtime/environment/system_hooks.h"

#include <cstdio>
#include <string_view>

#include "runtime/environment/image.h"
#include "runtime/core/error_fire.h"
#include "runtime/memory/call_stack.h"
#include "runtime/memory/data_stack.h"
#include "runtime/eval/interpreter.h"
#include "runtime/natives/natives.h"
#include "runtime/memory/collector_hook.h"
#include "runtime/output/output.h"
#include "runtime/core/runtime_process.h"
#include "runtime/core/symbol_ids.h"

namespace qor::environment {

namespace {

constexpr std::string_view category_names[] = {"throw",     "note",      "syntax", "script", "math",
                                                "access",    "reserved1", "reserved2", "user", "internal"};

std::string error_name(const error::Raised& e) {
    return std::string(category_names[static_cast<int>(e.category)]) + "/" + std::string(error::spelling(e.id));
}

// Errors and exits that end a source's run.
template <typename Run>
std::optional<Failure> guarded(std::string_view name, Run run) {
    stack::init_calls({to_int(Sym::tag_body), to_int(Sym::tag_anon)});
    stack::data.base = stack::data.top = stack::data.bottom;
    try {
        run();
        if (stack::exiting()) {
            stack::take_exit();
            return Failure{std::string(name), "a break, return, exit or throw left the top level"};
        }
    } catch (const error::Raised& e) {
        stack::unwind_for_error();
        return Failure{std::string(name), error_name(e)};
    }
    stack::init_calls({to_int(Sym::tag_body), to_int(Sym::tag_anon)});
    stack::data.base = stack::data.top = stack::data.bottom;
    return std::nullopt;
}

// Evaluates code at top level in the global context, under a try frame so
// that an error unwinds to here.
void evaluate(const Cell& code) {
    stack::mark_native(to_int(Sym::tag_body));
    stack::push(code);  // the code stays reachable while it runs
    stack::mark_try(to_int(Sym::tag_body));
    interpreter::eval_block(code, false);
}

}  // namespace

std::optional<Failure> try_run() {
    // Test builds collect at every allocation once the library is loaded.
    collector::WithoutStress load;
    stack::init_calls({to_int(Sym::tag_body), to_int(Sym::tag_anon)});
    stack::data.base = stack::data.top = stack::data.bottom;
    try {
        define_builtins();
        define_system_hooks();
    } catch (const error::Raised& e) {
        return Failure{"built-in words", error_name(e)};
    }
    image::Image& image = image::boot_image();
    if (!image.valid()) return Failure{"environment image", "not an image of this build"};
    for (uint32_t source = 0; source < image.source_count(); source++) {
        auto failure = guarded(image.source_name(source), [&] { evaluate(image.load(source)); });
        if (failure) return failure;
    }
    // The interface blocks live in the library: each listed native must be
    // defined there under its word with its number.
    if (auto word = natives::first_undefined()) return Failure{"environment/natives.qor", "native " + *word + " is not defined"};
    return std::nullopt;
}

std::optional<Failure> run_block(std::string_view name, const Cell& code) {
    return guarded(name, [&] { evaluate(code); });
}

void run() {
    const std::optional<Failure> failure = try_run();
    if (!failure) return;
    output::flush();
    std::fprintf(stderr, "*** environment library: %s: %s\n", failure->source.c_str(), failure->error.c_str());
    std::fflush(stderr);
    rt::quit(99);
}

}  // namespace qor::environment
