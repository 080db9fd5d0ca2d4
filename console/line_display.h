// How the line editor shows its prompt and line on a terminal: with VT
// sequences that move the cursor over as many rows as the text takes, or,
// on a terminal that takes none, on one row with nothing but backspaces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace qor::console {

class EditorTerminal;

// What changed since the line was last shown.
enum class LineChange : uint8_t {
    all,          // anything: the whole text is shown again
    cursor,       // only the cursor moved
    appended,     // one character was added at the end, the cursor after it
    removed_end,  // the last character was taken away, the cursor at the end
};

class LineDisplay {
public:
    virtual ~LineDisplay() = default;
    // An edit starts: the prompt is shown first (its escape sequences are
    // passed on only where the terminal takes them).
    virtual void begin(std::u32string_view prompt) = 0;
    // Shows the line, each character as "*" when hidden, the cursor before
    // the character at `cursor`.
    virtual void show(std::u32string_view line, size_t cursor, bool hidden, LineChange change) = 0;
    // The edit is over: the cursor goes to the start of the text's last row.
    virtual void end() = 0;
};

// The display for a terminal that takes VT sequences, and the one for a
// terminal that takes none (TERM=dumb).
[[nodiscard]] std::unique_ptr<LineDisplay> make_vt_display(EditorTerminal& terminal);
[[nodiscard]] std::unique_ptr<LineDisplay> make_plain_display(EditorTerminal& terminal);

}  // namespace qor::console
