// Standard input read from a pipe: UTF-8 characters and lines, no echo.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "console/piped_input.h"
#include "runtime/core/error_fire.h"
#include "runtime/memory/series.h"
#include "tests/support/core_runtime.h"

namespace qor::console {
namespace {

// A pipe holding `bytes`, closed for writing so the reader meets its end.
class FilledPipe {
public:
    // Writes everything before there is a reader, so the bytes must fit in the pipe's buffer or
    // the write would block. Longer input needs a writer of its own, as in LongInputIsReadWhole.
    explicit FilledPipe(std::string_view bytes) {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        EXPECT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        // While a write end is open, a reader that has emptied the pipe waits for more and does
        // not see the end.
        close(fds[1]);
        fd_ = fds[0];
    }
    ~FilledPipe() { close(fd_); }
    int fd() const { return fd_; }

private:
    int fd_;
};

std::vector<std::u32string> all_lines(std::string_view bytes) {
    FilledPipe pipe(bytes);
    PipedInput input(pipe.fd());
    std::vector<std::u32string> lines;
    // The bound keeps a reader that never reports its end from hanging the test.
    for (int guard = 0; guard < 100; ++guard) {
        std::u32string line;
        input.read_line(line);
        // Both conditions are needed: an empty line alone may be a real one, and a last line
        // without a line end still has to be kept if the end was met while reading it.
        if (input.ended() && line.empty()) break;
        lines.push_back(line);
    }
    return lines;
}

TEST(PipedInput, Lines) {
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::u32string> lines;
    };
    const std::vector<Case> cases = {
        {"plain lines", "one\ntwo\n", {U"one", U"two"}},
        {"a last line without a line end", "one\ntwo", {U"one", U"two"}},
        {"empty lines", "\n\nx\n", {U"", U"", U"x"}},
        {"carriage return is kept", "a\r\nb\n", {U"a\r", U"b"}},
        {"utf-8", "\xC3\xA9t\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80\n", {U"\u00E9t\u00E9 \u4E2D \U0001F600"}},
        {"nothing", "", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(all_lines(c.bytes), c.lines) << c.what;
}

TEST(PipedInput, EndIsSeenOnceAndStays) {
    FilledPipe pipe("x\n");
    PipedInput input(pipe.fd());
    std::u32string line;
    input.read_line(line);
    EXPECT_EQ(line, U"x");
    // Reading the last whole line does not yet report the end; it takes a further read that finds
    // nothing.
    EXPECT_FALSE(input.ended());
    for (int i = 0; i < 2; ++i) {
        line.clear();
        input.read_line(line);
        EXPECT_EQ(line, U"");
        EXPECT_TRUE(input.ended());
    }
}

// A line that is not UTF-8 raises invalid-utf8 with the offending bytes
// (the error value needs the runtime's memory) and is consumed whole: the
// bytes after a bad one are not swallowed into it or read as a line of
// their own, and the next line reads as it is.
class PipedInputErrors : public ::testing::Test {
protected:
    void SetUp() override { test::start_core_runtime(); }
    void TearDown() override { test::stop_core_runtime(); }
};

TEST_F(PipedInputErrors, ALineThatIsNotUtf8RaisesAndReadingGoesOn) {
    struct Case {
        const char* what;
        std::string bad_line;
        std::vector<uint8_t> offending;
    };
    // The offending bytes are the whole bad sequence, so the overlong slash gives two and the
    // surrogate three; a sequence cut short gives its lead byte without the line end. "cd" is a
    // separate literal because c and d would otherwise be read as more hex digits of the escape.
    const std::vector<Case> cases = {
        {"latin-1 e acute", "caf\xE9 ok", {0xE9}},
        {"a byte that starts nothing", "ab\xFF" "cd", {0xFF}},
        {"a continuation byte alone", "ab\x80" "cd", {0x80}},
        {"an overlong slash", "a\xC0\xAF", {0xC0, 0xAF}},
        {"a surrogate", "\xED\xA0\x80z", {0xED, 0xA0, 0x80}},
        {"a sequence cut by the line end", "ab\xC3", {0xC3}},
    };
    for (const Case& c : cases) {
        FilledPipe pipe(c.bad_line + "\nnext\n");
        PipedInput input(pipe.fd());
        std::u32string line;
        try {
            input.read_line(line);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const error::Raised& e) {
            EXPECT_EQ(e.id, error::Id::invalid_utf8) << c.what;
            // The error's first argument refers to a series in the runtime's memory, so it has to
            // be read while the runtime is up.
            const series::Buffer* b = series::buffer(e.args[0].w2);
            EXPECT_EQ(std::vector<uint8_t>(b->head_ptr(), b->head_ptr() + b->length()), c.offending) << c.what;
        }
        line.clear();
        input.read_line(line);
        EXPECT_EQ(line, U"next") << c.what;
    }
}

// read_line may take more from the pipe than the line it answers. read_raw has to hand out that
// surplus first, or "rest" and some of the z's would be lost.
TEST(PipedInput, RawReadsTakeBufferedBytesFirst) {
    std::string big(10000, 'z');
    FilledPipe pipe("line\nrest" + big);
    PipedInput input(pipe.fd());
    std::u32string line;
    input.read_line(line);
    EXPECT_EQ(line, U"line");
    std::string rest;
    uint8_t chunk[3000];
    for (int64_t n; (n = input.read_raw(chunk)) > 0;) rest.append(reinterpret_cast<char*>(chunk), size_t(n));
    EXPECT_EQ(rest, "rest" + big);
}

TEST(PipedInput, LongInputIsReadWhole) {
    std::string text;
    for (int i = 0; i < 20000; ++i) text += "line " + std::to_string(i) + "\n";
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The text is about 209,000 bytes, more than a pipe usually holds, so the writer has to run
    // alongside the reader.
    pid_t writer = fork();
    if (writer == 0) {
        close(fds[0]);
        const char* p = text.data();
        size_t left = text.size();
        while (left > 0) {
            // A write may take only part of the bytes, so p and left advance by what was accepted.
            ssize_t n = write(fds[1], p, left);
            if (n <= 0) _exit(1);
            p += n;
            left -= size_t(n);
        }
        // _exit ends the child without running the test program's exit handlers or flushing its
        // copied output buffers.
        _exit(0);
    }
    // The parent's copy of the write end must go too, or the end would not be seen after the child
    // exits.
    close(fds[1]);
    PipedInput input(fds[0]);
    int count = 0;
    for (;;) {
        std::u32string line;
        input.read_line(line);
        if (input.ended() && line.empty()) break;
        ASSERT_EQ(line.size(), 5 + std::to_string(count).size());
        ++count;
    }
    // Closed before the wait, so that a child still writing gets an error and ends instead of
    // blocking both processes.
    close(fds[0]);
    waitpid(writer, nullptr, 0);
    EXPECT_EQ(count, 20000);
}

}  // namespace
}  // namespace qor::console
