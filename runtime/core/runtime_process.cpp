// The process-wide services: the runtime record, the runtime-error report,
// throws of the runtime and the end of the process.
//
// The report goes out through the output layer and the terminal is put back
// as the layers above set up (install_exit_services); before they do, the
// report is written straight to standard output.
#include "runtime/core/runtime_process.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "runtime/core/throw.h"

extern "C" char __executable_start;  // provided by the linker
extern "C" char etext;

namespace qor::rt {

namespace {

RuntimeRecord the_record;
ExitServices services;

// Messages of the runtime-error numbers; numbers without one are "unknown
// error code!".
constexpr std::array<std::pair<int, std::string_view>, 41> messages{{
    {1, "access violation"},
    {2, "invalid alignment"},
    {3, "breakpoint"},
    {4, "single step"},
    {5, "bounds exceeded"},
    {6, "float denormal operan"},
    {7, "float divide by zero"},
    {8, "float inexact result"},
    {9, "float invalid operation"},
    {10, "float overflow"},
    {11, "float stack check"},
    {12, "float underflow"},
    {13, "integer divide by zero"},
    {14, "integer overflow"},
    {15, "privileged instruction"},
    {16, "invalid virtual address"},
    {17, "illegal instruction"},
    {18, "non-continuable exception"},
    {19, "stack error or overflow"},
    {20, "invalid disposition"},
    {21, "guard page"},
    {22, "invalid handle"},
    {23, "illegal operand"},
    {24, "illegal addressing mode"},
    {25, "illegal trap"},
    {26, "coprocessor error"},
    {27, "non-existent physical address"},
    {28, "object specific hardware error"},
    {29, "hardware memory error consumed AR"},
    {30, "hardware memory error consumed AO"},
    {31, "privileged register"},
    {32, "segmentation fault"},
    {33, "FPU error"},
    {34, "Bus error"},
    {94, "out of memory"},
    {95, "no CATCH for THROW"},
    {98, "assertion failed"},
    {99, "unknown error"},
    {100, "no value matched in CASE"},
    {101, "no value matched in SWITCH"},
    {-1, "unknown error code!"},
}};

// Appends without allocating, so that a signal handler can use it.
struct FixedText {
    char bytes[256];
    size_t length = 0;

    void add(std::string_view s) {
        for (char c : s)
            if (length < sizeof bytes) bytes[length++] = c;
    }
    void add_decimal(int n) {
        char digits[12];
        int count = 0;
        unsigned magnitude = n < 0 ? 0u - static_cast<unsigned>(n) : static_cast<unsigned>(n);
        do {
            digits[count++] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        if (n < 0) add("-");
        while (count > 0) add(std::string_view(&digits[--count], 1));
    }
    void add_hex8(uint32_t n) {
        for (int shift = 28; shift >= 0; shift -= 4)
            add(std::string_view(&"0123456789ABCDEF"[(n >> shift) & 0xF], 1));
    }
};

FixedText format_report(int number, uint32_t address) noexcept {
    FixedText text;
    text.add("\n*** Runtime Error ");
    text.add_decimal(number);
    text.add(": ");
    text.add(runtime_error_message(number));
    text.add("\n*** at: ");
    text.add_hex8(address);
    text.add("h\n");
    return text;
}

// Writes every byte, without allocating: a signal handler uses it.
void write_stdout_raw(const char* bytes, size_t length) noexcept {
    while (length > 0) {
        const ssize_t n = ::write(1, bytes, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        bytes += n;
        length -= static_cast<size_t>(n);
    }
}

}  // namespace

void install_exit_services(const ExitServices& installed) { services = installed; }

RuntimeRecord& record() { return the_record; }

std::string_view runtime_error_message(int number) {
    for (const auto& [n, message] : messages)
        if (n == number) return message;
    return messages.back().second;
}

std::string runtime_error_report(int number, uint32_t address) {
    FixedText text = format_report(number, address);
    return std::string(text.bytes, text.length);
}

uint32_t report_address(const void* address) noexcept {
    auto a = reinterpret_cast<uintptr_t>(address);
    auto base = reinterpret_cast<uintptr_t>(&__executable_start);
    auto end = reinterpret_cast<uintptr_t>(&etext);
    if (a >= base && a < end) return static_cast<uint32_t>(a - base);
    return static_cast<uint32_t>(a);
}

void fatal_report_and_exit(int number, uint32_t address) noexcept {
    // No allocation and no locks: this runs inside a signal handler.
    FixedText text = format_report(number, address);
    if (services.flush) services.flush();
    write_stdout_raw(text.bytes, text.length);
    _exit(number);
}

void quit(int status, uint32_t address) {
    if (status != 0) {
        const std::string report = runtime_error_report(status, address);
        if (services.print)
            services.print(report);
        else
            write_stdout_raw(report.data(), report.size());
    }
    if (services.flush) services.flush();
    std::fflush(nullptr);
    if (services.restore_terminal) services.restore_terminal();
    _exit(status);
}

void on_uncaught_throw(uint32_t code) {
    if (code == throw_quit) quit(0);
    quit(95, report_address(reinterpret_cast<const void*>(&on_uncaught_throw)));
}

void throw_code(uint32_t code) {
    the_record.throw_value = code;
    throw Throw{code};
}

}  // namespace qor::rt
