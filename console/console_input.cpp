// Line input for the console.
#include "console/console_input.h"

#include <cstdlib>
#include <cstring>

#include "console/vt_terminal.h"
#include "runtime/platform/standard_streams.h"
#include "runtime/platform/terminal_mode.h"
#include "runtime/platform/terminal_size.h"

namespace qor::console {

ScreenSize screen_size() {
    if (platform::stdin_is_terminal()) {
        if (auto size = platform::terminal_size()) return {size->columns, size->rows};
    }
    return {80, 50};
}

namespace {

bool dumb_terminal() {
    // An unset TERM counts as a capable terminal; only the exact value "dumb" turns escape
    // sequences off.
    const char* term = std::getenv("TERM");
    return term != nullptr && std::strcmp(term, "dumb") == 0;
}

}  // namespace

ConsoleInput::ConsoleInput() : piped_(0) {
    if (!platform::stdin_is_terminal()) return;
    const bool escapes = !dumb_terminal();
    terminal_ = std::make_unique<VtTerminal>(escapes);
    // The editor works on *terminal_, so the terminal is made first; being declared first, it is
    // also destroyed last.
    editor_ = std::make_unique<LineEditor>(*terminal_, escapes);
}

// Defined here because unique_ptr needs the complete VtTerminal to delete it, and the header only
// declares that class.
ConsoleInput::~ConsoleInput() = default;

void ConsoleInput::set_completer(Completer completer) {
    if (editor_) editor_->set_completer(std::move(completer));
}

int ConsoleInput::width() const { return terminal_ ? terminal_->width() : 80; }

EditEnd ConsoleInput::read_line(std::u32string_view prompt, bool hidden, std::u32string& line,
                                History& history) {
    if (!terminal_) {
        piped_.read_line(line);
        // A last line without a line feed still counts as entered; `ended` comes from the next
        // call, which adds nothing to an empty `line`.
        return piped_.ended() && line.empty() ? EditEnd::ended : EditEnd::entered;
    }
    terminal_->update_width();
    EditEnd end;
    {
        // The inner block ends raw mode before the line feed is written.
        platform::RawMode raw(0);
        end = editor_->edit(prompt, line, history, hidden);
    }
    terminal_->write("\n");
    return end;
}

}  // namespace qor::console
