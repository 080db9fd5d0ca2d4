// Views through the real `qor` in a real terminal (a tmux pane), tried as a
// user would: rich text drawn with its styles, a full-screen view on the
// alternate screen, clicks on a list and on a disabled button, a view shown
// without waiting and kept up by a loop of waits, and a character whose
// bytes arrive far apart. Skipped when tmux is not installed.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/temp_dir.h"
#include "tests/support/tmux.h"

namespace qor::test {
namespace {

using namespace tmux;

class EngineInTmux : public TempDirTest {
protected:
    // Runs a script in the test's directory, then reports its status.
    void run_script(Tmux& t, const std::string& script, int columns = 60, int rows = 20) {
        put("view.qor", "Qor []\n" + script);
        t.start("cd " + sh_quoted(dir_) + " && HOME=" + sh_quoted(dir_) + " " + sh_quoted(QOR_BINARY) +
                    " view.qor; echo EXIT=$?; sleep 60",
                columns, rows);
    }
};

// The SGR sequences written right before the first place the text shows
// in the styled screen.
std::string style_before(const std::string& styled, const std::string& text) {
    const size_t at = styled.find(text);
    if (at == std::string::npos) return "<" + text + " not shown>";
    size_t from = at;
    while (from > 0) {
        const size_t esc = styled.rfind('\x1b', from - 1);
        if (esc == std::string::npos) break;
        const size_t end = styled.find('m', esc);
        if (end == std::string::npos || end + 1 != from) break;
        from = esc;
    }
    return styled.substr(from, at - from);
}

TEST_F(EngineInTmux, RichTextIsDrawnWithItsStyles) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    Tmux t;
    run_script(t, "view [rich-text 30x1 data [b \"Bold\" /b \" and \" 0.0.255 [\"blue\"] \" \" u [\"under\"]]]\n");
    ASSERT_TRUE(t.wait_for("Bold and blue under")) << t.screen();
    const std::string styled = t.styled_screen();
    EXPECT_NE(style_before(styled, "Bold").find("\x1b[1m"), std::string::npos) << styled;
    EXPECT_NE(style_before(styled, "blue").find("\x1b[38;"), std::string::npos) << styled;
    EXPECT_NE(style_before(styled, "under").find("\x1b[4m"), std::string::npos) << styled;
    EXPECT_EQ(style_before(styled, " and ").find("\x1b[1m"), std::string::npos) << styled;
    t.keys("Escape");
    ASSERT_TRUE(t.wait_for("EXIT=0")) << t.screen();
}

// The frame is drawn on the alternate screen only; the console's text is
// there as it was when the view closes.
TEST_F(EngineInTmux, AFullScreenViewDrawsOnTheAlternateScreenOnly) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    Tmux t;
    run_script(t,
               "print \"console text\"\n"
               "view/flags [text \"full screen view\"] 'fullscreen\n"
               "print \"after\"\n");
    ASSERT_TRUE(t.wait_for("full screen view")) << t.screen();
    EXPECT_EQ(t.format("#{alternate_on}"), "1");
    EXPECT_EQ(t.screen().find("console text"), std::string::npos) << t.screen();
    t.keys("Escape");
    ASSERT_TRUE(t.wait_for("console text\nafter\nEXIT=0")) << t.screen();
    EXPECT_EQ(t.screen().find("full screen view"), std::string::npos) << t.screen();
    EXPECT_EQ(t.format("#{alternate_on}"), "0");
}

// A click on an item of a list that does not have the focus selects it and
// gives the list the focus: the item shows selected, and Down goes on from
// it.
TEST_F(EngineInTmux, AClickOnAListThatHasNotTheFocusSelectsAndFocusesIt) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    Tmux t;
    run_script(t,
               "view [field 10 return text-list 10x4 data [\"alpha\" \"beta\" \"gamma\"]"
               " on-change [print [\"selected\" face/selected]]]\n");
    ASSERT_TRUE(t.wait_for(" gamma")) << t.screen();
    t.text(click_at(cell_of(t.screen(), "beta")));
    ASSERT_TRUE(t.wait_for("selected 2\n")) << t.screen();
    ASSERT_TRUE(t.wait_for(" gamma")) << t.screen();
    EXPECT_NE(style_before(t.styled_screen(), "beta").find("\x1b[7m"), std::string::npos) << t.styled_screen();
    t.keys("Down");
    ASSERT_TRUE(t.wait_for("selected 3\n")) << t.screen();
    ASSERT_TRUE(t.wait_for(" gamma")) << t.screen();
    EXPECT_NE(style_before(t.styled_screen(), "gamma").find("\x1b[7m"), std::string::npos) << t.styled_screen();
    t.keys("Escape");
    ASSERT_TRUE(t.wait_for("EXIT=0")) << t.screen();
}

// A click on a disabled button neither clicks it nor takes the focus from
// the field: the keys typed after it go on into the field.
TEST_F(EngineInTmux, ADisabledButtonTakesNeitherClickNorFocus) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    Tmux t;
    run_script(t,
               "view [f: field 10 button \"Off\" disabled [print \"clicked\"]"
               " button \"Show\" [print [\"field has\" mold f/text]]]\n");
    ASSERT_TRUE(t.wait_for("Off")) << t.screen();
    t.text("ab");
    ASSERT_TRUE(t.wait_for(" ab ")) << t.screen();
    t.text(click_at(cell_of(t.screen(), "Off")));
    t.text("c ");
    ASSERT_TRUE(t.wait_for(" abc ")) << t.screen();
    EXPECT_EQ(style_before(t.styled_screen(), "Off").find("\x1b[7m"), std::string::npos) << t.styled_screen();
    t.text(click_at(cell_of(t.screen(), "Show")));
    ASSERT_TRUE(t.wait_for("field has \"abc \"")) << t.screen();
    EXPECT_EQ(t.screen().find("clicked"), std::string::npos) << t.screen();
    t.keys("Escape");
    ASSERT_TRUE(t.wait_for("EXIT=0")) << t.screen();
}

// A view shown without waiting, brought up to date by a loop of waits, is
// redrawn in place: one copy on the screen, and what is printed after the
// loop comes below it.
TEST_F(EngineInTmux, WaitsAfterViewNoWaitRedrawInPlace) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    Tmux t;
    run_script(t,
               "print \"top\"\n"
               "view/no-wait [t: text \"tick 0\" button \"Quit\" [unview]]\n"
               "repeat i 5 [t/text: rejoin [\"tick \" i] wait 0.1]\n"
               "print \"below\"\n");
    ASSERT_TRUE(t.wait_for("below\nEXIT=0")) << t.screen();
    const std::string screen = t.screen();
    EXPECT_EQ(count(screen, "Quit"), 1) << screen;
    const ScreenCell top = cell_of(screen, "top"), tick = cell_of(screen, "tick 5"), below = cell_of(screen, "below");
    EXPECT_LT(top.row, tick.row) << screen;
    EXPECT_LT(tick.row, below.row) << screen;
}

// The bytes of a character typed into a field arrive in two reads frames
// apart (while a timer ticks on): it still arrives, whole.
TEST_F(EngineInTmux, ACharacterWhoseBytesArriveFarApartArrives) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    Tmux t;
    run_script(t,
               "view [f: field 20 focus text \"ticks 0\" 12 rate 20"
               " on-time [face/text: rejoin [\"ticks \" 1 + to integer! skip face/text 6]]"
               " button \"Show\" [print [\"field has\" mold f/text]]]\n");
    ASSERT_TRUE(t.wait_for("ticks 1")) << t.screen();
    // The first byte of é, then three more frames (timer ticks) before the
    // second.
    auto ticks = [&] {
        const std::string screen = t.screen();
        const size_t at = screen.find("ticks ");
        return at == std::string::npos ? -1 : std::atoi(screen.c_str() + at + 6);
    };
    t.keys("-H c3");
    const int first = ticks();
    ASSERT_TRUE(t.wait_for("ticks " + std::to_string(first + 3))) << t.screen();
    t.keys("-H a9");
    t.text("!");
    ASSERT_TRUE(t.wait_for(" \xC3\xA9!")) << t.screen();
    t.text(click_at(cell_of(t.screen(), "Show")));
    ASSERT_TRUE(t.wait_for("field has \"\xC3\xA9!\"")) << t.screen();
    t.keys("Escape");
    ASSERT_TRUE(t.wait_for("EXIT=0")) << t.screen();
}

}  // namespace
}  // namespace qor::test
