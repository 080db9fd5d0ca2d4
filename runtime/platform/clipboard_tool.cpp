// The system clipboard through wl-copy/wl-paste or xclip, run as child
// processes with argument vectors (never through a shell), each bounded in
// time and in the bytes it answers, and ended by Ctrl-C.
#include "runtime/platform/clipboard_tool.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "runtime/platform/process.h"

namespace qor::platform {

namespace {

constexpr int attempts = 3;
// How long a tool may go without a byte in or out before it counts as hung
// (a clipboard owner that never answers), and how long a write waits for
// the clipboard to give back what it wrote.
constexpr int patience_ms = 5000;
// The most bytes a list of offered types may take.
constexpr size_t types_limit = 64 * 1024;

bool on_path(std::string_view program) {
    const char* path = std::getenv("PATH");
    std::string_view dirs = path ? path : "/usr/bin:/bin";
    while (!dirs.empty()) {
        const size_t colon = dirs.find(':');
        const std::string_view dir = dirs.substr(0, colon);
        const std::string candidate = std::string(dir.empty() ? "." : dir) + "/" + std::string(program);
        if (access(candidate.c_str(), X_OK) == 0) return true;
        if (colon == std::string_view::npos) break;
        dirs.remove_prefix(colon + 1);
    }
    return false;
}

bool set(const char* variable) {
    const char* v = std::getenv(variable);
    return v && *v;
}

void pause_a_millisecond() {
    const timespec ms{0, 1000 * 1000};
    nanosleep(&ms, nullptr);
}

bool mentions(const std::vector<uint8_t>& text, std::string_view words) {
    return std::string_view(reinterpret_cast<const char*>(text.data()), text.size()).find(words) !=
           std::string_view::npos;
}

bool succeeded(const RunResult& r) { return r.status == RunStatus::ok && r.exit_code == 0; }

std::vector<std::string> lines_of(const std::vector<uint8_t>& bytes) {
    std::vector<std::string> lines;
    std::string line;
    for (uint8_t b : bytes) {
        if (b == '\n' || b == '\r') {
            if (!line.empty()) lines.push_back(std::move(line));
            line.clear();
        } else {
            line += static_cast<char>(b);
        }
    }
    if (!line.empty()) lines.push_back(std::move(line));
    return lines;
}

// One read or write of the clipboard: whether a run of its tool hung or
// was interrupted by Ctrl-C, after which nothing more is tried.
class Exchange {
public:
    [[nodiscard]] bool over() const { return over_; }

    // Runs the tool, capturing at most `limit` bytes of its output and
    // error when `capture`; else they go to the null device (xclip and
    // wl-copy leave a process behind that serves the clipboard and would
    // hold a capture pipe open). The tool leads a process group of its
    // own, so that server outlives a Ctrl-C typed at the console, and a
    // tool that hangs is killed with all it started.
    RunResult run(std::vector<std::string> argv, std::span<const uint8_t> input, bool feed, bool capture,
                  size_t limit = SIZE_MAX) {
        RunOptions options;
        options.in.kind = feed ? StreamKind::pipe : StreamKind::null;
        options.input = input;
        options.out.kind = capture ? StreamKind::pipe : StreamKind::null;
        options.err.kind = capture ? StreamKind::pipe : StreamKind::null;
        options.own_group = true;
        options.capture_limit = limit;
        options.idle_timeout_ms = patience_ms;
        options.interruptible = true;
        RunResult r = run_process(argv, options);
        over_ = r.status == RunStatus::timed_out || r.status == RunStatus::interrupted;
        return r;
    }

private:
    bool over_ = false;
};

// The types the clipboard offers, into `types`: none when it holds nothing.
bool ask_types(ClipboardTool tool, Exchange& x, std::vector<std::string>& types) {
    for (int attempt = 0; attempt < attempts && !x.over(); attempt++) {
        if (attempt > 0) pause_a_millisecond();
        const RunResult r = tool == ClipboardTool::x11
                                ? x.run({"xclip", "-selection", "clipboard", "-o", "-t", "TARGETS"}, {}, false, true,
                                        types_limit)
                                : x.run({"wl-paste", "--list-types"}, {}, false, true, types_limit);
        if (succeeded(r)) {
            types = lines_of(r.out);
            return true;
        }
        if (r.status != RunStatus::ok) continue;
        // The tool ran and found no owner of the clipboard: it is empty.
        const bool unreachable = tool == ClipboardTool::x11 ? mentions(r.err, "Can't open display")
                                                            : mentions(r.err, "Failed to connect");
        if (!unreachable) {
            types.clear();
            return true;
        }
    }
    return false;
}

// The clipboard's content in one type, into `bytes`: ok, too_large past the
// limit, else failed.
ClipboardStatus ask_content(ClipboardTool tool, std::string_view type, Exchange& x, size_t limit,
                            std::vector<uint8_t>& bytes) {
    const std::string t(type);
    for (int attempt = 0; attempt < attempts && !x.over(); attempt++) {
        if (attempt > 0) pause_a_millisecond();
        RunResult r = tool == ClipboardTool::x11
                          ? x.run({"xclip", "-selection", "clipboard", "-o", "-t", t}, {}, false, true, limit)
                          : x.run({"wl-paste", "--no-newline", "--type", t}, {}, false, true, limit);
        if (r.status == RunStatus::too_large) return ClipboardStatus::too_large;
        if (succeeded(r)) {
            bytes = std::move(r.out);
            return ClipboardStatus::ok;
        }
    }
    return ClipboardStatus::failed;
}

// The type a reader asks for to get back what a write of `type` put on the
// clipboard; empty for an emptied clipboard that offers no type at all.
std::string written_type(ClipboardTool tool, std::string_view type) {
    if (tool == ClipboardTool::wayland) return std::string(type);
    if (type.empty()) return std::string(emptied_type);
    return type == text_type ? "UTF8_STRING" : std::string(type);
}

// Waits until the clipboard offers the written type and gives back the
// bytes: until the process the tool left behind has taken it.
bool wait_until_held(ClipboardTool tool, std::string_view type, std::span<const uint8_t> bytes, Exchange& x) {
    const std::string target = written_type(tool, type);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(patience_ms);
    for (;;) {
        std::vector<std::string> offered;
        std::vector<uint8_t> got;
        if (!ask_types(tool, x, offered)) return false;
        if (target.empty() ? offered.empty()
                           : std::find(offered.begin(), offered.end(), target) != offered.end() &&
                                 ask_content(tool, target, x, bytes.size(), got) == ClipboardStatus::ok &&
                                 std::equal(got.begin(), got.end(), bytes.begin(), bytes.end()))
            return true;
        if (x.over() || std::chrono::steady_clock::now() >= deadline) return false;
        pause_a_millisecond();
    }
}

}  // namespace

ClipboardTool clipboard_tool() {
    if (set("WAYLAND_DISPLAY") && on_path("wl-copy") && on_path("wl-paste")) return ClipboardTool::wayland;
    if (set("DISPLAY") && on_path("xclip")) return ClipboardTool::x11;
    return ClipboardTool::none;
}

ClipboardContent clipboard_read(ClipboardTool tool, std::span<const std::string_view> wanted, size_t limit) {
    ClipboardContent c;
    if (tool == ClipboardTool::none) return c;
    Exchange x;
    for (int round = 0; round < attempts; round++) {
        std::vector<std::string> offered, offered_after;
        if (!ask_types(tool, x, offered)) return c;
        const auto chosen = std::find_first_of(wanted.begin(), wanted.end(), offered.begin(), offered.end());
        c.type = chosen == wanted.end() ? std::string() : std::string(*chosen);
        c.bytes.clear();
        if (c.type.empty()) {
            c.status = ClipboardStatus::ok;
            return c;
        }
        c.status = ask_content(tool, c.type, x, limit, c.bytes);
        if (c.status != ClipboardStatus::ok) return c;
        // The same owner still: the same types on offer.
        if (!ask_types(tool, x, offered_after)) break;
        if (offered_after == offered) return c;
    }
    c.status = ClipboardStatus::failed;
    return c;
}

bool clipboard_write(ClipboardTool tool, std::string_view type, std::span<const uint8_t> bytes) {
    if (tool == ClipboardTool::none) return false;
    std::vector<std::string> argv;
    if (tool == ClipboardTool::x11) {
        argv = {"xclip", "-selection", "clipboard", "-i"};
        // Text goes without a type: xclip then offers it as UTF8_STRING,
        // the type X11 programs ask for.
        if (type.empty()) argv.insert(argv.end(), {"-t", std::string(emptied_type)});
        else if (type != text_type) argv.insert(argv.end(), {"-t", std::string(type)});
    } else if (type.empty()) {
        argv = {"wl-copy", "--clear"};
    } else {
        argv = {"wl-copy", "--type", std::string(type)};
    }
    const bool feed = !(tool == ClipboardTool::wayland && type.empty());
    Exchange x;
    for (int attempt = 0; attempt < attempts && !x.over(); attempt++) {
        if (attempt > 0) pause_a_millisecond();
        if (succeeded(x.run(argv, bytes, feed, false))) return wait_until_held(tool, type, bytes, x);
    }
    return false;
}

}  // namespace qor::platform
