// The line editor's keys: byte sequences from real terminals to editor key
// codes, a lone Esc told from a sequence by the silence after it, and the
// keys typed while the editor waits for a cursor-position reply.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/key_reader.h"
#include "runtime/platform/terminal_input.h"

namespace qor::console {
namespace {

// In a script of bytes, a silence longer than any time limit.
constexpr int pause = -1000;
// A signal (a size change) interrupting the wait.
constexpr int signal_ = -2000;

// Hands out the script's bytes, each run up to a pause in one read; the
// clock moves on by the time a read waits for nothing.
class ScriptedBytes final : public TerminalBytes {
public:
    explicit ScriptedBytes(std::vector<int> script) : script_(std::move(script)) {}
    int64_t read(std::span<uint8_t> into, int timeout_ms) override {
        if (pos_ < script_.size() && script_[pos_] == signal_) {
            ++pos_;
            return platform::input_interrupted;
        }
        if (pos_ < script_.size() && script_[pos_] == pause) {
            if (timeout_ms >= 0) {
                now_ += timeout_ms;
                return platform::input_timeout;
            }
            ++pos_;  // a read without a limit waits the silence out
            now_ += 1000;
        }
        if (pos_ == script_.size()) {
            if (timeout_ms < 0) return platform::input_end;
            now_ += timeout_ms;
            return platform::input_timeout;
        }
        size_t n = 0;
        while (pos_ < script_.size() && script_[pos_] >= 0 && n < into.size()) into[n++] = static_cast<uint8_t>(script_[pos_++]);
        return static_cast<int64_t>(n);
    }
    int64_t now_ms() override { return now_; }

private:
    std::vector<int> script_;
    size_t pos_ = 0;
    int64_t now_ = 0;
};

std::vector<int> bytes(std::string_view text) {
    std::vector<int> out;
    for (char c : text) out.push_back(static_cast<unsigned char>(c));
    return out;
}

// Reads keys until the input ends.
std::vector<int32_t> keys_of(std::vector<int> script) {
    ScriptedBytes source(std::move(script));
    KeyReader reader(source);
    std::vector<int32_t> keys;
    for (int32_t k; (k = reader.read_key()) != key::failed;) keys.push_back(k);
    return keys;
}

TEST(KeyReader, SequencesBecomeEditorKeys) {
    struct Case {
        const char* what;
        std::vector<int> input;
        std::vector<int32_t> keys;
    };
    const std::vector<Case> cases = {
        {"arrows CSI", bytes("\x1B[A\x1B[B\x1B[C\x1B[D"), {key::up, key::down, key::right, key::left}},
        {"arrows SS3", bytes("\x1BOA\x1BOB\x1BOC\x1BOD"), {key::up, key::down, key::right, key::left}},
        {"arrows with modifiers", bytes("\x1B[1;5C\x1B[1;2D"), {key::right, key::left}},
        {"home encodings", bytes("\x1B[H\x1BOH\x1B[1~\x1B[7~"), {key::home, key::home, key::home, key::home}},
        {"end encodings", bytes("\x1B[F\x1BOF\x1B[4~\x1B[8~"), {key::end, key::end, key::end, key::end}},
        {"editing keys", bytes("\x1B[2~\x1B[3~\x1B[5~\x1B[6~\x1B[3;5~"),
         {key::insert, key::del, key::page_up, key::page_down, key::del}},
        {"keys the editor has no use for", bytes("\x1B[15~a\x1B[200~b\x1BOPc\x1B[Zd\x1B[<0;1;1Me"),
         {'a', 'b', 'c', 'd', 'e'}},
        {"ctrl keys", bytes("\x01\x02\x03\x04\x05\x06\x0B\x0E\x10"), {1, 2, 3, 4, 5, 6, 11, 14, 16}},
        {"enter, line feed, tab, backspaces", bytes("\r\n\t\x7F\x08"),
         {key::enter, key::enter, key::tab, key::rubout, key::rubout}},
        {"utf-8", bytes("a\xC3\xA9\xE4\xB8\x80\xF0\x9F\x98\x80"), {'a', 0xE9, 0x4E00, 0x1F600}},
        {"broken utf-8 is dropped", bytes("\xC3" "a\xFF\x80\xED\xA0\x80z"), {'a', 'z'}},
        {"a character cut by a silence waits for its last byte",
         std::vector<int>{0xE4, 0xB8, pause, 0x80, 'k'}, {0x4E00, 'k'}},
    };
    for (const Case& c : cases) EXPECT_EQ(keys_of(c.input), c.keys) << c.what;
}

TEST(KeyReader, LoneEscapeIsToldApartBySilence) {
    EXPECT_EQ(keys_of(std::vector<int>{0x1B, pause, '[', 'A'}), (std::vector<int32_t>{key::escape, '[', 'A'}));
    EXPECT_EQ(keys_of({0x1B}), (std::vector<int32_t>{key::escape}));
    EXPECT_EQ(keys_of(bytes("\x1B\x1B[Aw")), (std::vector<int32_t>{key::escape, key::up, 'w'}));
    // Esc and then another key at once is that key with Alt: ignored whole
    // (a character, a UTF-8 character), what follows read anew.
    EXPECT_EQ(keys_of(bytes("\x1Bxy")), (std::vector<int32_t>{'y'}));
    EXPECT_EQ(keys_of(bytes("\x1B\xC3\xA9z")), (std::vector<int32_t>{'z'}));
    EXPECT_EQ(keys_of(std::vector<int>{0x1B, 'b', pause, 0x1B}), (std::vector<int32_t>{key::escape}));
    // A sequence cut by silence is dropped, and what follows is read anew.
    EXPECT_EQ(keys_of(std::vector<int>{0x1B, '[', '1', pause, 'z'}), (std::vector<int32_t>{'z'}));
}

TEST(KeyReader, ASignalInterruptsOnlyTheWaitForAKey) {
    ScriptedBytes source({signal_, 0x1B, signal_, '[', 'D'});
    KeyReader reader(source);
    EXPECT_EQ(reader.read_key(), key::resized);
    EXPECT_EQ(reader.read_key(), key::left);
    EXPECT_EQ(reader.read_key(), key::failed);
}

TEST(KeyReader, KeysTypedBeforeACursorReplyAreKeptInOrder) {
    ScriptedBytes source(bytes("ab\x1B[D\x1B[12;7Rc"));
    KeyReader reader(source);
    EXPECT_EQ(reader.await_cursor_column(250), 7);
    EXPECT_EQ(reader.read_key(), 'a');
    EXPECT_EQ(reader.read_key(), 'b');
    EXPECT_EQ(reader.read_key(), key::left);
    EXPECT_EQ(reader.read_key(), 'c');

    // No reply within the time: column 0, and the keys stay.
    ScriptedBytes silent(std::vector<int>{'x', pause, 'y'});
    KeyReader waiting(silent);
    EXPECT_EQ(waiting.await_cursor_column(250), 0);
    EXPECT_GE(silent.now_ms(), 250);
    EXPECT_EQ(waiting.read_key(), 'x');
    EXPECT_EQ(waiting.read_key(), 'y');
}

}  // namespace
}  // namespace qor::console
