// A tmux server of the test's own, for driving programs in a real
// terminal: send keys, read the pane's text and the terminal's modes.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/waiting.h"

namespace qor::test::tmux {

inline std::string run(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, p)) > 0) out.append(chunk, n);
    pclose(p);
    return out;
}

inline bool have_tmux() { return system("command -v tmux > /dev/null 2>&1") == 0; }

// Quotes for /bin/sh.
inline std::string sh_quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

inline int count(const std::string& haystack, const std::string& needle) {
    int n = 0;
    for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
    return n;
}

// A cell of the pane, 0-based; column -1 when nothing was found.
struct ScreenCell {
    int column = -1;
    int row = -1;
};

// The column of a byte offset in a line of UTF-8 (box characters take
// three bytes and one cell).
inline int column_of(const std::string& line, size_t at) {
    int column = 0;
    for (size_t i = 0; i < at; i++)
        if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) column++;
    return column;
}

// The cell where the text first shows on the screen at or below the row.
inline ScreenCell cell_of(const std::string& screen, const std::string& text, int from_row = 0) {
    std::istringstream lines(screen);
    std::string line;
    for (int row = 0; std::getline(lines, line); row++)
        if (size_t at = line.find(text); row >= from_row && at != std::string::npos) return {column_of(line, at), row};
    return {};
}

// A press and a release of the left button at a cell, as SGR mouse reports.
inline std::string click_at(ScreenCell c) {
    const std::string at = std::to_string(c.column + 1) + ";" + std::to_string(c.row + 1);
    return "\x1b[<0;" + at + "M\x1b[<0;" + at + "m";
}

// The processes (not yet ended) whose session is one of `sessions`.
inline std::vector<pid_t> session_members(const std::vector<pid_t>& sessions) {
    std::vector<pid_t> found;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) continue;
        // After the command's closing parenthesis: state, parent, group, session.
        std::istringstream fields(line.substr(line.rfind(')') + 1));
        std::string state;
        pid_t parent = 0, group = 0, session = 0;
        if (!(fields >> state >> parent >> group >> session) || state == "Z") continue;
        if (std::find(sessions.begin(), sessions.end(), session) != sessions.end()) found.push_back(std::stoi(name));
    }
    return found;
}

// The text of the screen's last row that is not blank.
inline std::string last_line(std::string screen) {
    while (!screen.empty() && (screen.back() == '\n' || screen.back() == ' ')) screen.pop_back();
    const size_t start = screen.rfind('\n');
    return screen.substr(start == std::string::npos ? 0 : start + 1);
}

// A tmux server of our own (its own socket), ended with the test: the
// programs in its panes are gone when the object is, so none of them
// writes (a console saving its history, say) into a folder the test
// removes after.
class Tmux {
public:
    Tmux() : socket_("qor-console-test-" + std::to_string(getpid()) + "-" + std::to_string(++made_)) {}
    ~Tmux() {
        std::vector<pid_t> sessions;  // each pane's program leads a session of its own
        std::istringstream pids(run(tmux() + " list-panes -a -F '#{pane_pid}' 2>/dev/null"));
        for (pid_t pid = 0; pids >> pid;) sessions.push_back(pid);
        run(tmux() + " kill-server 2>/dev/null");
        // The hangup ends them; what outlives the patience is killed.
        if (!wait_until([&] { return session_members(sessions).empty(); }))
            for (pid_t pid : session_members(sessions)) kill(pid, SIGKILL);
    }
    Tmux(const Tmux&) = delete;
    Tmux& operator=(const Tmux&) = delete;

    void start(const std::string& shell_command, int columns = 60, int rows = 20) {
        run(tmux() + " -f /dev/null new-session -d -x " + std::to_string(columns) + " -y " + std::to_string(rows) +
            " " + sh_quoted(shell_command));
    }
    void resize(int columns) { run(tmux() + " resize-window -x " + std::to_string(columns) + " -y 20"); }
    void keys(const std::string& names) { run(tmux() + " send-keys " + names); }
    void text(const std::string& literal) { run(tmux() + " send-keys -l " + sh_quoted(literal)); }
    std::string screen() { return run(tmux() + " capture-pane -p"); }
    // The pane's text with its colours and attributes as SGR sequences.
    std::string styled_screen() { return run(tmux() + " capture-pane -p -e"); }
    // From now on, every byte the program writes to the pane is appended
    // to the file as well.
    void pipe_output(const std::string& file) {
        run(tmux() + " pipe-pane -o " + sh_quoted("cat >> " + sh_quoted(file)));
    }
    // A pane variable, as "#{pane_tty}".
    std::string format(const std::string& f) {
        std::string t = run(tmux() + " display-message -p " + sh_quoted(f));
        while (!t.empty() && (t.back() == '\n' || t.back() == ' ')) t.pop_back();
        return t;
    }
    std::string tty() { return format("#{pane_tty}"); }
    // Local modes of the pane's terminal, as stty shows them.
    std::string modes() { return run("stty -a -F " + sh_quoted(tty()) + " 2>&1"); }

    // Waits until the pane shows `text` (trailing spaces of a row are not
    // shown) at least `times` times.
    bool wait_for(const std::string& text, int times = 1) {
        return wait_until([&] { return count(program_text(), text) >= times; });
    }

    // Waits until the last row that is not blank is the bare prompt: the
    // program waits for a new line and has the terminal in its editing
    // mode, so keys typed now reach its editor and not the terminal's
    // line discipline, which would take Ctrl-C, Ctrl-D or an arrow for
    // itself.
    bool wait_for_prompt(const std::string& prompt = ">>") {
        return wait_until([&] { return last_line(program_text()) == prompt; });
    }

    // The pane's text with the terminal's own echoes of Ctrl-C taken out.
    // The line discipline sends the interrupt before it echoes "^C", so
    // the program's answer to the interrupt ("(halted)" and its prompt)
    // can reach the pane before the echo or after it.
    std::string program_text() {
        std::string shown = screen();
        for (size_t at = shown.find("^C"); at != std::string::npos; at = shown.find("^C", at)) shown.erase(at, 2);
        return shown;
    }

private:
    std::string tmux() const { return "tmux -L " + socket_; }
    std::string socket_;
    static inline int made_ = 0;
};

inline bool has_mode(const std::string& modes, const std::string& name) {
    std::istringstream words(modes);
    std::string w;
    while (words >> w) {
        if (!w.empty() && w.back() == ';') w.pop_back();
        if (w == name) return true;
    }
    return false;
}

}  // namespace qor::test::tmux
