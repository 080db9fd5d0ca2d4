// The line editor's terminal: keys from standard input through the key
// reader, the width from the terminal, and the drawing on standard output,
// or, on a terminal that takes no escape sequences while standard output
// goes elsewhere (a pipe), on the terminal itself, after the prompt went
// with the output.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/key_reader.h"
#include "console/line_editor.h"

namespace qor::console {

// Standard input, read as it comes.
class StdinBytes final : public TerminalBytes {
public:
    int64_t read(std::span<uint8_t> into, int timeout_ms) override;
    int64_t now_ms() override;
};

class VtTerminal final : public EditorTerminal {
public:
    // `escapes`: whether the terminal takes VT sequences (it is asked
    // where its cursor is only then).
    explicit VtTerminal(bool escapes = true);

    int32_t read_key() override;
    int width() override { return width_; }
    int cursor_column() override;
    void write(std::string_view utf8) override;
    void write_prompt(std::string_view utf8) override;

    // Reads the terminal's size again (80 columns when it is unknown).
    void update_width();

private:
    StdinBytes bytes_;
    KeyReader keys_{bytes_};
    bool escapes_;
    int drawing_fd_ = 1;  // where the line is drawn
    int width_ = 80;
};

}  // namespace qor::console
