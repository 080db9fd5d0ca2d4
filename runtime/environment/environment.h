// The environment library: the part of the system written in the language
// itself, carried by the executable as an image of its lexed sources
// (image.h) and run once at start-up, after the runtime boot and before the
// console.
//
// Before its first line runs, `define_builtins` gives the global context
// what the library stands on: a word for every datatype, every native and
// every action with its interface block. Then each source runs in start-up order in the
// global context, so later sources use what earlier ones define.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/cell.h"

namespace qor::environment {

// Sets every datatype word to its datatype and every native and action word
// to its value.
void define_builtins();

// Lexes one of the boot's fixed texts into `into` (a block of its values,
// as lexer::scan_buffer makes it): the image the build made holds the texts
// the boot lexes before the library, in their order, and one found there at
// its turn is loaded from it instead.
void scan_boot_text(Cell* into, std::string_view text);

// While a list is given, every text scan_boot_text reads is also appended
// to it: the build's first stage collects the boot texts so.
void record_boot_texts(std::vector<std::string>* list);

// Why a source failed: its name and the error ("script/no-value").
struct Failure {
    std::string source;
    std::string error;
};

// Defines the built-in words and runs every source; answers the first
// failure, after which nothing further runs.
[[nodiscard]] std::optional<Failure> try_run();

// Evaluates one source's top-level block in the global context as the
// start-up does; answers why it failed, named by `name`.
[[nodiscard]] std::optional<Failure> run_block(std::string_view name, const Cell& code);

// `try_run`, ending the process with a report when a source fails: the
// library is part of the executable, so a failure is a build fault.
void run();

}  // namespace qor::environment
