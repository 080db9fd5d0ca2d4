// Process start-up: the runtime's own thread and stack, and the outermost
// catch level.
#include "app/startup.h"

#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cfenv>
#include <new>

#include "runtime/environment/environment.h"
#include "console/console_launch.h"
#include "runtime/output/output.h"
#include "runtime/platform/fault_signals.h"
#include "runtime/platform/memory_region.h"
#include "runtime/platform/standard_streams.h"
#include "runtime/platform/terminal_mode.h"
#include "runtime/core/error_fire.h"
#include "runtime/core/throw.h"

namespace qor::rt {

namespace {

// The evaluator's deepest call stack must fit on the native stack, so the
// runtime gets a stack of its own, reserved (not committed) up front.
constexpr size_t runtime_stack_size = size_t(1) << 30;

struct StartArguments {
    int argc;
    char** argv;
};

// Everything after the low-level set-up, under the outermost catch level.
void main_body() {
    boot();
    // The library loads before the collector runs on its own: nearly all it
    // makes stays, so a collection during the load walks everything to free a
    // hundred kilobytes.
    environment::run();
    finish_boot();
    console::launch();
}

void* runtime_thread(void* raw) {
    auto* start = static_cast<StartArguments*>(raw);

    // Ctrl-C's signal comes to this thread, so that it cuts a wait short,
    // and so do the signals that end the process, so that code here can
    // hold them off for a moment (see ending_signals).
    sigset_t interrupt = platform::ending_signals();
    pthread_sigmask(SIG_UNBLOCK, &interrupt, nullptr);

    // Plain IEEE doubles, round to nearest, every exception masked.
    std::feclearexcept(FE_ALL_EXCEPT);
    std::fesetround(FE_TONEAREST);

    const platform::StackRange stack = platform::thread_stack();
    platform::install_fault_handlers(stack.low, stack.low + stack.size);
    platform::set_output_flush_hook([]() noexcept { output::flush(); });

    record().args.assign(start->argv, start->argv + start->argc);

    uint32_t code = 0;
    try {
        code = catch_level(0xFFFFFFFFu, main_body);
    } catch (const std::bad_alloc&) {
        quit(94);
    } catch (const error::Raised& raised) {
        // An error before the evaluator's handlers are up (an address space
        // too small for the heap, say) ends the process with its report.
        quit(raised.is(error::Id::no_memory) ? 94 : 99);
    }
    if (code != 0) on_uncaught_throw(code);
    quit(0);
}

}  // namespace

void start_up(int argc, char** argv) {
    static StartArguments start{argc, argv};
    // Nearly every C++ allocation is the runtime thread's. In an arena of
    // its own the heap would grow a page at a time, a system call each; the
    // main arena grows in steps of 128 KB.
    mallopt(M_ARENA_MAX, 1);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, runtime_stack_size);
    pthread_t thread;
    // The starting thread only waits: it takes no interrupt and no signal
    // that ends the process.
    sigset_t interrupt = platform::ending_signals();
    pthread_sigmask(SIG_BLOCK, &interrupt, nullptr);
    if (pthread_create(&thread, &attributes, runtime_thread, &start) != 0) {
        // No room for the large stack: run on this one and accept its depth.
        runtime_thread(&start);
    }
    pthread_attr_destroy(&attributes);
    pthread_join(thread, nullptr);
    quit(0);
}

}  // namespace qor::rt
