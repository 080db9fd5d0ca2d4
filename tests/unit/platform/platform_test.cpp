// The platform layer: output bytes, environment, time, memory regions and
// the current directory.
#include <gtest/gtest.h>
#include <time.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <string>
#include <utility>

#include "runtime/output/output.h"
#include "runtime/platform/clock.h"
#include "runtime/platform/current_dir.h"
#include "runtime/platform/env_vars.h"
#include "runtime/platform/memory_region.h"
#include "runtime/core/throw.h"
#include "tests/support/child_process.h"

namespace qor {
namespace {

// The count passed to print_units is in units, not bytes: the ucs2 array is 6 bytes long but is
// passed as 3, with the unit width, 2, after it. The last argument asks for a newline, so the
// second text runs straight into the third. For example 0xE9 comes out as C3 A9, 0x20AC as E2 82
// AC, and 0x10FFFF, the highest code point, as F4 8F BF BF.
TEST(Output, UnitsOfEveryWidthBecomeUtf8ByteForByte) {
    const uint8_t latin1[] = {'a', 0xE9, 'b'};
    const uint16_t ucs2[] = {0x41, 0x3B1, 0x20AC};
    const uint32_t ucs4[] = {0x1F600, 0x7A, 0x10FFFF};
    auto result = test::run_in_child([&] {
        output::print_units(latin1, 3, 1, true);
        output::print_units(ucs2, 3, 2, false);
        output::print_units(ucs4, 3, 4, true);
    });
    EXPECT_EQ(result.output,
              "a\xC3\xA9" "b\n"
              "A\xCE\xB1\xE2\x82\xAC"
              "\xF0\x9F\x98\x80z\xF4\x8F\xBF\xBF\n");
}

TEST(Output, EscapesPassThroughAndLongTextIsWhole) {
    std::string text = "\x1B[1;31mred\x1B[0m";
    std::string long_text(10000, 'x');
    auto result = test::run_in_child([&] {
        output::print_units(text.data(), text.size(), 1, false);
        output::print_units(long_text.data(), long_text.size(), 1, true);
    });
    EXPECT_EQ(result.output, text + long_text + "\n");
}

TEST(Output, UnknownWidthAndFormatters) {
    auto result = test::run_in_child([] {
        // A width other than 1, 2 or 4 prints an error line in place of the text, so the "x" never
        // appears.
        output::print_units("x", 1, 3, true);
        // Hex items are padded to eight digits, and 0.1 prints in short form rather than with the
        // digits of its nearest double.
        output::print({"n=", int32_t(-42), " ", true, " ", 0.1, " ", 1.5f, " ", output::PrintItem::as_hex(0xBEEF)});
    });
    EXPECT_EQ(result.output, "Error: unknown string encoding: 3\nn=-42 true 0.1 1.5 0000BEEF");
}

TEST(Output, TextHooksSeeWhatWasWritten) {
    // Static, so that the hook lambda can reach it without a capture.
    static std::string seen;
    output::init();
    output::add_hook(nullptr, [](const char* text, size_t length, int) { seen.append(text, length); });
    auto result = test::run_in_child([] {
        output::write_c_string("abc");
        output::form_integer(7);
        // What the hook appends in the child stays in the child's memory, so the comparison is
        // made there and comes back as the exit status.
        _exit(seen == "abc7" ? 0 : 1);
    });
    EXPECT_EQ(result.exit_status, 0);
    output::init();
}

TEST(Environment, SetGetAndRemove) {
    EXPECT_TRUE(platform::set_env("QOR_TEST_VARIABLE", std::string("h\xC3\xA9llo")));
    EXPECT_EQ(platform::get_env("QOR_TEST_VARIABLE"), std::string("h\xC3\xA9llo"));
    EXPECT_TRUE(platform::set_env("QOR_TEST_VARIABLE", std::nullopt));
    // A removed variable reads as nullopt, which is distinct from one set to an empty string.
    EXPECT_EQ(platform::get_env("QOR_TEST_VARIABLE"), std::nullopt);
    EXPECT_FALSE(platform::set_env("BAD=NAME", std::string("x")));
    EXPECT_FALSE(platform::set_env("", std::string("x")));
}

TEST(CurrentDir, ChangesAndComesBack) {
    std::string start = platform::get_current_dir();
    ASSERT_FALSE(start.empty());
    ASSERT_TRUE(platform::set_current_dir("/tmp"));
    EXPECT_EQ(platform::get_current_dir(), "/tmp");
    EXPECT_FALSE(platform::set_current_dir("/no/such/directory/here"));
    // The current directory belongs to the whole process, so it is put back for the tests that run
    // later.
    ASSERT_TRUE(platform::set_current_dir(start));
}

TEST(Clock, ReadingAgreesWithTheSystem) {
    // Bracketed by the same clock, read the same way: time() would not do,
    // as it follows a coarser clock that passes a second a tick later.
    const auto now = [] {
        timespec t{};
        clock_gettime(CLOCK_REALTIME, &t);
        return std::pair<int64_t, int64_t>(t.tv_sec, t.tv_nsec);
    };
    const auto before = now();
    const platform::ClockReading r = platform::read_clock();
    const auto after = now();
    // Pairs compare seconds first and nanoseconds only on a tie, so 5 s 999999999 ns sorts before
    // 6 s 0 ns.
    const std::pair<int64_t, int64_t> reading(r.seconds, r.nanoseconds);
    EXPECT_GE(reading, before);
    EXPECT_LE(reading, after);
    EXPECT_GE(r.nanoseconds, 0);
    EXPECT_LT(r.nanoseconds, 1000000000);
    tm local{};
    const time_t at = r.seconds;
    localtime_r(&at, &local);
    EXPECT_EQ(r.offset, local.tm_gmtoff);
}

TEST(Clock, OffsetFollowsTheZone) {
    // The offset is the one in force at the instant read, east of UTC.
    const char* saved = getenv("TZ");
    // Copied before the loop, because setenv may invalidate the pointer getenv returned.
    const std::string old = saved ? saved : "";
    // TZ strings count hours west of UTC, the opposite sign to the offset: IST-5:30 gives 5 * 3600
    // + 30 * 60 = 19800, and NST3:30 gives -12600.
    const std::pair<const char*, int32_t> zones[] = {{"UTC0", 0}, {"IST-5:30", 19800}, {"NST3:30", -12600}};
    for (auto [tz, offset] : zones) {
        setenv("TZ", tz, 1);
        EXPECT_EQ(platform::read_clock().offset, offset) << tz;
    }
    // A variable that was unset is unset again, not left empty, since an empty TZ has a meaning of
    // its own.
    if (saved) setenv("TZ", old.c_str(), 1);
    else unsetenv("TZ");
}

TEST(Clock, WaitHasAOneMillisecondFloorAndSurvivesNonsense) {
    using clock = std::chrono::steady_clock;
    // 0.0001 s is a tenth of the floor, and NaN compares false with every number, so a plain "less
    // than the minimum" check would let it through.
    for (double seconds : {0.0001, 0.0, -5.0, std::nan("")}) {
        auto start = clock::now();
        platform::wait(seconds);
        auto elapsed = clock::now() - start;
        EXPECT_GE(elapsed, std::chrono::milliseconds(1)) << seconds;
        // A nonsense duration taken for a long one would wait for weeks:
        // a minute is far past any delay of a loaded machine.
        EXPECT_LT(elapsed, std::chrono::seconds(60)) << seconds;
    }
    auto start = clock::now();
    platform::wait(0.02);
    // Only the lower bound is checked, as the scheduler may wake the thread late.
    EXPECT_GE(clock::now() - start, std::chrono::milliseconds(20));
}

TEST(MemoryRegion, ZeroFilledAndReleasable) {
    const size_t size = 2 << 20;
    auto* region = static_cast<uint8_t*>(platform::os_alloc(size));
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(region[0], 0);
    EXPECT_EQ(region[size - 1], 0);
    // Writing every byte shows that the whole region is writable, not just its first and last
    // pages.
    std::memset(region, 0xAB, size);
    platform::os_free(region, size);
}

TEST(MemoryRegion, RefusalThrowsTheRegionCode) {
    // 2^62 bytes is more than a process can address, so the request fails however much memory is
    // free. The throw leaves os_alloc without a result, and catch_level hands back its code.
    uint32_t code = rt::catch_level(0xFFFFFFFFu, [] { (void)platform::os_alloc(size_t(1) << 62); });
    EXPECT_EQ(code, rt::throw_region_alloc_failed);
    // Address 1 is not on a page boundary and did not come from os_alloc.
    code = rt::catch_level(0xFFFFFFFFu, [] { platform::os_free(reinterpret_cast<void*>(1), 4096); });
    EXPECT_EQ(code, rt::throw_region_free_failed);
}

}  // namespace
}  // namespace qor
