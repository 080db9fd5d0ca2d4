// Terminal input decoding: bytes in, characters, keys, mouse reports and
// cursor positions out, also when sequences are split across reads, cut
// short or garbled.
#include <gtest/gtest.h>

#include <string>

#include "runtime/platform/terminal_decoder.h"
#include "tests/support/input_log.h"

namespace qor::platform {
namespace {

using Log = test::InputLog;

std::string decode(const std::string& bytes, int64_t now = 0) {
    TerminalDecoder d;
    Log log;
    d.append(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    d.decode(log, now);
    return log.text;
}

TEST(TerminalDecoder, KeysAndSequences) {
    struct Case {
        std::string bytes;
        std::string events;
    };
    const Case cases[] = {
        {"ab", "k97 k98"},
        {"\xC3\xA9", "k233"},                          // é: two bytes, one character
        {"\xF0\x9F\x98\x80", "k128512"},               // outside the basic plane
        {"\r\n\b\x7F\x01\t", "k13 k13 k127 k127 k1 k9"},
        {std::string("\0", 1), "k0"},
        {"\x1B[A\x1B[B\x1B[C\x1B[D\x1B[F\x1B[H", "up down right left end home"},
        {"\x1BOA\x1BOB\x1BOC\x1BOD\x1BOH\x1BOF", "up down right left home end"},
        {"\x1B[1~\x1B[7~\x1B[4~\x1B[8~", "home home end end"},
        {"\x1B[2~\x1B[3~\x1B[5~\x1B[6~", "insert del pgup pgdn"},
        {"\x1BOP\x1BOQ\x1BOR\x1BOS", "f1 f2 f3 f4"},
        {"\x1B[11~\x1B[14~\x1B[15~\x1B[17~\x1B[18~\x1B[19~", "f1 f4 f5 f6 f7 f8"},
        {"\x1B[20~\x1B[21~\x1B[23~\x1B[24~", "f9 f10 f11 f12"},
        {"\x1B[[A\x1B[[E\x1B[[F", "f1 f5"},
        {"\x1B[1;5A\x1B[1;2D\x1B[3;5~\x1B[15;2~", "up+5 left+2 del+5 f5+2"},  // with modifiers
        {"\x1B[Z", "back-tab"},
        {"\x1B[99~\x1B[200~\x1B[?1;2c\x1BOx", ""},  // no such keys
        {"\x1B[<0;5;12M\x1B[<0;5;12m", "m0,5,12,P m0,5,12,R"},
        {"\x1B[32;5;12M", "m32,5,12,P"},               // the decimal encoding
        {"\x1B[<0;5M\x1B[<0;5;12;1M", ""},             // not three numbers
        {"\x1B[10;1R", "c10,1"},
        {"\x1B]0;title\x1B\\x", "k120"},               // OSC ended by ST
        {"\x1B]11;rgb:0/0/0\ax", "k120"},              // OSC ended by BEL
        {"\x1BPdevice\x1B\\y", "k121"},                // DCS
        {"\x1B]junk\x1B[Ay", "up k121"},               // another Esc ends the string
        {"\x1B[1;2\x01" "A", "k1 k65"},                // a control ends a sequence unfinished
        // Alt and a key: no key, read whole, and nothing lost after.
        {"\x1B" "a\x1B" "z\x1B\x7F\x1B\r\x1B\xC3\xA9w", "k119"},
        {"\x1B\x1B[A", "k27 up"},                      // Esc, then Up
        {"\x1BO\x1B[B", "down"},
        {"\x80\xC0\xF5z", "k122"},                     // bytes that start no character
        {"\xE2\x28\xA1", "k40"},                       // a broken character, then what follows
        {"\xED\xA0\x80k", "k107"},                     // an encoded surrogate
        {"\xE0\x80\xAFk", "k107"},                     // an overlong form
    };
    for (const Case& c : cases) EXPECT_EQ(decode(c.bytes), c.events) << testing::PrintToString(c.bytes);
}

TEST(TerminalDecoder, NumbersSaturate) {
    EXPECT_EQ(decode("\x1B[<0;99999999999999999999;3M"), "m0,99999,3,P");
    EXPECT_EQ(decode("\x1B[4294967297;2R"), "c99999,2");
}

TEST(TerminalDecoder, SequencesSplitAcrossReadsAreKept) {
    // Every way of cutting these into two reads gives the same items.
    const std::string all = "\x1B[A\xC3\xA9\x1B[<0;5;12M\x1BOP\x1B]2;t\a\xF0\x9F\x98\x80!";
    const std::string whole = decode(all);
    ASSERT_EQ(whole, "up k233 m0,5,12,P f1 k128512 k33");
    for (size_t cut = 1; cut < all.size(); cut++) {
        TerminalDecoder d;
        Log log;
        d.append(reinterpret_cast<const uint8_t*>(all.data()), cut);
        d.decode(log, 0);
        d.append(reinterpret_cast<const uint8_t*>(all.data()) + cut, all.size() - cut);
        d.decode(log, 10);
        EXPECT_EQ(log.text, whole) << "cut at " << cut;
        EXPECT_EQ(d.pending(), 0u);
    }
}

TEST(TerminalDecoder, ALoneEscIsTheEscKeyOnceNothingFollowsInTime) {
    TerminalDecoder d;
    Log log;
    d.append(reinterpret_cast<const uint8_t*>("x\x1B"), 2);
    d.decode(log, 1000);
    EXPECT_EQ(log.text, "k120");
    EXPECT_EQ(d.deadline(), 1000 + TerminalDecoder::wait_ms);
    d.decode(log, 1000 + TerminalDecoder::wait_ms - 1);
    EXPECT_EQ(log.text, "k120");
    d.decode(log, 1000 + TerminalDecoder::wait_ms);
    EXPECT_EQ(log.text, "k120 k27");
    EXPECT_EQ(d.pending(), 0u);
    EXPECT_EQ(d.deadline(), -1);
}

TEST(TerminalDecoder, ACutCharacterWaitsForItsBytesHoweverLate) {
    // The first two bytes of a three-byte character, then nothing for a
    // long time: no deadline, nothing delivered, nothing dropped.
    TerminalDecoder d;
    Log log;
    d.append(reinterpret_cast<const uint8_t*>("a\xE4\xB8"), 3);
    d.decode(log, 0);
    EXPECT_EQ(d.deadline(), -1);
    d.decode(log, 60000);
    EXPECT_EQ(log.text, "k97");
    EXPECT_EQ(d.pending(), 2u);
    d.append(reinterpret_cast<const uint8_t*>("\x80z"), 2);
    d.decode(log, 120000);
    EXPECT_EQ(log.text, "k97 k19968 k122");
    EXPECT_EQ(d.pending(), 0u);
}

TEST(TerminalDecoder, ACutSequenceIsDroppedAndWhatComesLaterArrives) {
    // An unterminated command string, and a control sequence cut short, do
    // not hold back what is typed after them for longer than the wait.
    for (const std::string cut : {"\x1B]ab", "\x1B[1;", "\x1BO"}) {
        TerminalDecoder d;
        Log log;
        d.append(reinterpret_cast<const uint8_t*>(cut.data()), cut.size());
        d.decode(log, 0);
        d.decode(log, TerminalDecoder::wait_ms - 1);
        EXPECT_EQ(d.pending(), cut.size());
        d.decode(log, TerminalDecoder::wait_ms);
        EXPECT_EQ(d.pending(), 0u);
        d.append(reinterpret_cast<const uint8_t*>("z"), 1);
        d.decode(log, TerminalDecoder::wait_ms + 1);
        EXPECT_EQ(log.text, "k122") << testing::PrintToString(cut);
    }

    // One longer than the limit is given up at the limit.
    std::string long_string = "\x1B]" + std::string(TerminalDecoder::max_string, 'x') + "q";
    const std::string events = decode(long_string);
    EXPECT_EQ(events.substr(events.size() - 4), "k113");
}

TEST(TerminalDecoder, LongControlSequencesNeitherOverflowNorLeak) {
    EXPECT_EQ(decode("\x1B[" + std::string(200, ';') + "Ax"), "up k120");
    EXPECT_EQ(decode("\x1B[" + std::string(200, '9') + "~x"), "k120");
}

// A sink that decodes again (a view handler running a nested loop) takes
// the input after its own item, in order, and input arriving meanwhile
// joins it.
class Nesting final : public TerminalInputSink {
public:
    TerminalDecoder* decoder = nullptr;
    Log log;
    void character(int32_t code) override {
        log.character(code);
        if (code == 'a') {
            decoder->append(reinterpret_cast<const uint8_t*>("d"), 1);
            decoder->decode(*this, 0);
        }
    }
    void key(TerminalKey, int32_t) override {}
    void mouse(int32_t, int32_t, int32_t, bool) override {}
    void cursor_position(int32_t, int32_t) override {}
};

TEST(TerminalDecoder, ANestedDecodeTakesWhatFollowsInOrder) {
    TerminalDecoder d;
    Nesting sink;
    sink.decoder = &d;
    d.append(reinterpret_cast<const uint8_t*>("xabc"), 4);
    d.decode(sink, 0);
    EXPECT_EQ(sink.log.text, "k120 k97 k98 k99 k100");
    EXPECT_EQ(d.pending(), 0u);
}

}  // namespace
}  // namespace qor::platform
