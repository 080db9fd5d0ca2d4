// A sink that writes what the terminal input decoder delivers as text:
// "k97" a character, "up" or "f5+2" a key (with its modifier number),
// "m0,5,12,P" / "m0,5,12,R" a press or release report, "c10,1" a cursor
// position; items separated by spaces.
#pragma once

#include <string>

#include "runtime/platform/terminal_decoder.h"

namespace qor::test {

inline const char* key_name(platform::TerminalKey k) {
    static const char* const names[] = {"up",     "down", "right",     "left", "home", "end", "insert", "del",
                                        "pgup",   "pgdn", "back-tab",  "f1",   "f2",   "f3",  "f4",     "f5",
                                        "f6",     "f7",   "f8",        "f9",   "f10",  "f11", "f12"};
    return names[static_cast<int>(k)];
}

class InputLog final : public platform::TerminalInputSink {
public:
    std::string text;
    size_t count = 0;

    void character(int32_t code) override { add("k" + std::to_string(code)); }
    void key(platform::TerminalKey k, int32_t modifiers) override {
        add(std::string(key_name(k)) + (modifiers ? "+" + std::to_string(modifiers) : ""));
    }
    void mouse(int32_t b, int32_t x, int32_t y, bool released) override {
        add("m" + std::to_string(b) + "," + std::to_string(x) + "," + std::to_string(y) + (released ? ",R" : ",P"));
    }
    void cursor_position(int32_t row, int32_t column) override {
        add("c" + std::to_string(row) + "," + std::to_string(column));
    }

private:
    void add(const std::string& item) {
        text += (text.empty() ? "" : " ") + item;
        count++;
    }
};

}  // namespace qor::test
