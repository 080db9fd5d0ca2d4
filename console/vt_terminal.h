// The line editor's terminal: keys from standard input through the key
// reader, output to standard output, the width from the terminal.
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
    VtTerminal();

    int32_t read_key() override;
    int width() override { return width_; }
    int cursor_column() override;
    void write(std::string_view utf8) override;

    // Reads the terminal's size again (80 columns when it is unknown).
    void update_width();

private:
    StdinBytes bytes_;
    KeyReader keys_{bytes_};
    int width_ = 80;
};

}  // namespace qor::console
