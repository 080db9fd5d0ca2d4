// Running a command for `call`: argument splitting, the streams of the
// child, the bound on what it captures, and the answer.
#include "runtime/host/process_call.h"

#include <optional>

#include "runtime/host/file_read.h"
#include "runtime/output/output.h"
#include "runtime/platform/terminal_mode.h"

namespace qor::host {

namespace {

constexpr const char* shell_path = "/bin/sh";
// The exit status a shell gives for a command it cannot find.
constexpr int32_t not_found_status = 127;

// A text quoted for the shell: in single quotes, each single quote written
// as '\''.
std::string shell_quoted(std::string_view text) {
    std::string q = "'";
    for (char c : text) {
        if (c == '\'') q += "'\\''";
        else q += c;
    }
    q += '\'';
    return q;
}

platform::StreamSpec stream_spec(const CallStream& s, bool console) {
    switch (s.kind) {
        case CallStream::Kind::file: return {platform::StreamKind::file, s.path};
        case CallStream::Kind::data: return {platform::StreamKind::pipe, {}};
        case CallStream::Kind::none: break;
    }
    return {console ? platform::StreamKind::inherit : platform::StreamKind::null, {}};
}

// The character after the backslash at `i`, taken as it is into `out` (a
// backslash before a line end joins the lines). Within double quotes only
// $, `, ", \ and a line end are escaped, and the backslash stays before any
// other character; a backslash that ends the command stays too. `i` moves
// to the last character used.
void escaped(std::string_view command, size_t& i, bool in_double_quotes, std::string& out) {
    constexpr std::string_view special = "$`\"\\\n";
    if (i + 1 == command.size() || (in_double_quotes && special.find(command[i + 1]) == std::string_view::npos)) {
        out += '\\';
        return;
    }
    if (command[++i] != '\n') out += command[i];
}

// The text between the single quote at `i` and the next one, as it is;
// false when it is never closed.
bool single_quoted(std::string_view command, size_t& i, std::string& out) {
    const size_t close = command.find('\'', i + 1);
    if (close == std::string_view::npos) return false;
    out.append(command.substr(i + 1, close - i - 1));
    i = close;
    return true;
}

// The text between the double quote at `i` and the closing one, where a
// backslash escapes as above; false when it is never closed.
bool double_quoted(std::string_view command, size_t& i, std::string& out) {
    for (i++; i < command.size(); i++) {
        if (command[i] == '"') return true;
        if (command[i] == '\\') escaped(command, i, true, out);
        else out += command[i];
    }
    return false;
}

}  // namespace

std::optional<std::vector<std::string>> split_command(std::string_view command) {
    std::vector<std::string> args;
    std::string current;
    bool in_argument = false;  // quotes alone make an (empty) argument
    for (size_t i = 0; i < command.size(); i++) {
        const char c = command[i];
        if (c == '\\' && i + 1 < command.size() && command[i + 1] == '\n') {
            i++;  // a line continued: the two characters are gone, as if never typed
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\n') {
            if (in_argument) args.push_back(std::move(current));
            current.clear();
            in_argument = false;
            continue;
        }
        in_argument = true;
        bool closed = true;
        if (c == '\\') escaped(command, i, false, current);
        else if (c == '\'') closed = single_quoted(command, i, current);
        else if (c == '"') closed = double_quoted(command, i, current);
        else current += c;
        if (!closed) return std::nullopt;
    }
    if (in_argument) args.push_back(std::move(current));
    return args;
}

CallResult run_call(std::string_view command, const CallOptions& options) {
    const bool redirected = options.in.kind != CallStream::Kind::none || options.out.kind != CallStream::Kind::none ||
                            options.err.kind != CallStream::Kind::none;
    platform::RunOptions run;
    run.in = stream_spec(options.in, options.console);
    run.out = stream_spec(options.out, options.console);
    run.err = stream_spec(options.err, options.console);
    run.input = options.in.input;
    run.wait = options.wait || options.console || redirected;
    run.foreground = options.console;
    run.capture_limit = static_cast<size_t>(max_read_size);

    std::vector<std::string> argv;
    if (options.shell) argv = {shell_path, "-c", options.program_file ? shell_quoted(command) : std::string(command)};
    else if (options.program_file) argv = {std::string(command)};
    else if (std::optional<std::vector<std::string>> split = split_command(command)) argv = std::move(*split);

    CallResult result;
    if (argv.empty()) return result;
    // The child writes to the same terminal or pipe: what the console holds
    // goes out first, and the terminal is handed over in its normal mode.
    if (options.console) output::flush();
    std::optional<platform::NormalMode> normal_terminal;
    if (options.console) normal_terminal.emplace();

    platform::RunResult r = platform::run_process(argv, run);
    result.out = std::move(r.out);
    result.err = std::move(r.err);
    result.too_large = r.status == platform::RunStatus::too_large;
    if (r.status == platform::RunStatus::ok) result.answer = run.wait ? r.exit_code : static_cast<int32_t>(r.pid);
    // Nothing ran; a waited call answers what a shell gives for a command
    // it cannot find.
    else if (r.status == platform::RunStatus::not_found && run.wait) result.answer = not_found_status;
    return result;
}

}  // namespace qor::host
