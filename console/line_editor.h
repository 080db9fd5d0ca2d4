// The terminal line editor: reads one line with the cursor and editing
// keys, browses the history, completes with Tab and reads hidden input. A
// display shows the prompt and the line (line_display.h): over as many
// rows as they take on a VT terminal, on one row on a terminal that takes
// no escape sequences.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/history.h"
#include "console/line_display.h"

namespace qor::console {

// What the editor needs of the terminal.
class EditorTerminal {
public:
    virtual ~EditorTerminal() = default;
    // The next key code (console/key_codes.h); never key::resized.
    virtual int32_t read_key() = 0;
    // Columns of the terminal, at least 1.
    virtual int width() = 0;
    // The column at which the prompt is about to be drawn (0 when unknown).
    virtual int cursor_column() = 0;
    virtual void write(std::string_view utf8) = 0;
    // The prompt of a display that shows it once (the plain one), which may
    // go elsewhere than the drawing: with the program's output.
    virtual void write_prompt(std::string_view utf8) { write(utf8); }
};

// How an edit ended.
enum class EditEnd : uint8_t {
    entered,      // Enter, or a Tab that listed candidates (the line is then empty)
    escaped,      // Esc: an escape character ends the line
    interrupted,  // Ctrl-C: the line as it was
    closed,       // Ctrl-D on an empty line, or keys that can no longer be read
    ended,        // (piped input) nothing more will come
};

// A completion: the line with the word completed and the cursor after it.
struct Completion {
    std::u32string line;
    size_t cursor = 0;
};

// Given the line and the cursor, answers nothing (no completion), one
// completion, or the partly completed line followed by the candidates
// (whose lines are shown and whose cursors are unused).
using Completer = std::function<std::vector<Completion>(const std::u32string& line, size_t cursor)>;

class LineEditor {
public:
    // `escapes`: whether the terminal takes VT sequences.
    explicit LineEditor(EditorTerminal& terminal, bool escapes = true);
    ~LineEditor();

    void set_completer(Completer completer) { completer_ = std::move(completer); }

    // Edits `line` (normally empty) after `prompt` until Enter, Ctrl-C,
    // Ctrl-D on an empty line, Esc, a Tab that lists several candidates, or
    // the end of the input, and answers which. Esc leaves the line with an
    // escape character appended; the other keys leave it as it was. The
    // terminal cursor ends at the start of the text's last row.
    EditEnd edit(std::u32string_view prompt, std::u32string& line, History& history, bool hidden);

    // The cursor position within the line when the edit ended.
    [[nodiscard]] size_t cursor() const { return cursor_; }

private:
    // How the edit ends after the key, or nothing when it goes on.
    std::optional<EditEnd> on_key(int32_t key);
    void insert_char(char32_t c);
    void fetch_history(size_t i);
    void add_history();
    size_t complete();
    void show(LineChange change);

    EditorTerminal& term_;
    std::unique_ptr<LineDisplay> display_;
    Completer completer_;

    // Per edit.
    std::u32string* line_ = nullptr;
    History* history_ = nullptr;
    size_t cursor_ = 0;
    bool hidden_ = false;
    long hist_index_ = -1;
    size_t hist_count_ = 0;

    // Carried over to the next edit after a Tab that listed candidates.
    std::u32string saved_line_;
    size_t saved_cursor_ = 0;
};

}  // namespace qor::console
