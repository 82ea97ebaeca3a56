// tests/e2e/quick_input_test.cpp - ordinary quick input on the real reader
// with the shipped skin: the press that ends the intro or closes a window
// acts nowhere else, Enter closes the help window, the rest of a pass after
// a window uses the pointer where it is then, key taps shorter than a pass
// act once, and the windows do not hold a processor core.
#include <X11/keysym.h>
#include <allegro.h>

#include "session.h"

// The shipped skin's panel: where a click lands inside each button.
static const int setup_x = 588, setup_y = 80, help_x = 627, help_y = 68;
static const int exit_x = 72, exit_y = 436, down_x = 342, down_y = 458;

// Middle of line k of the text area, and a point inside the index's links.
static int line_y(int k)
{
    return shipped_skin.text_y1 + k * shipped_skin.line_pitch + shipped_skin.line_pitch / 2;
}
static const int link_x = 8 + 60;

static int setup_shown(const rgb_image *img)
{
    return setup_window_shown(img);
}
static int help_shown(const rgb_image *img)
{
    return help_page_shown(img, "-PANEL BUTTONS-") || help_page_shown(img, "-KEYBOARD: MORE-");
}

// A key pressed and let go at once: no pass of the reader sees it held.
static void quick_tap(xserver *xs, unsigned long keysym)
{
    key_down(xs, keysym);
    key_up(xs, keysym);
}

// ---------------------------------------------------------------- the intro

// Share of a grid of screen pixels that are not black.
static double lit_share(const rgb_image *img)
{
    int seen = 0, lit = 0;
    for (int y = 4; y < 480; y += 16)
        for (int x = 4; x < 640; x += 16) {
            seen++;
            lit += !near_colour(pixel_at(img, x, y), 0, 0, 0, 24);
        }
    return (double)lit / seen;
}

// How the intro picture is ended: a click over the index's first link, a
// click over the exit button, Esc held for a while.
class IntroEnd : public ReaderTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(IntroEnd, ThePressActsNowhereElse)
{
    prepare();
    std::string zin = tree.root + "nav.zin";
    ASSERT_TRUE(build_issue(zin, navigation_issue()));
    std::string how = GetParam();
    move_pointer(&xs, how == "click_on_link" ? link_x : how == "click_on_exit" ? exit_x : 600,
                 how == "click_on_link" ? line_y(2) : how == "click_on_exit" ? exit_y : 300);
    run({ zin });
    // The intro picture (a JPEG, which this process does not decode): most
    // of the screen lit, and no article yet.
    ASSERT_TRUE(wait_for_screen(&xs, &shot, [&](const rgb_image *img) {
        return lit_share(img) > 0.5 && !shows_marker(img, shipped_skin, index_marker);
    })) << "no intro picture";
    sleep_ms(200);
    // Held as a person might: the click a little longer than a quick one,
    // Esc past the keyboard's repeat delay.
    if (how == "esc_held") {
        key_down(&xs, XK_Escape);
        sleep_ms(1000);
        key_up(&xs, XK_Escape);
    } else {
        button_down(&xs, 1);
        sleep_ms(300);
        button_up(&xs, 1);
    }
    ASSERT_TRUE(wait_marker(shipped_skin, index_marker)) << "the index did not follow the intro";
    sleep_ms(600);
    ASSERT_TRUE(grab_screen(&xs, &shot));
    EXPECT_TRUE(shows_marker(&shot, shipped_skin, index_marker)) << "the press went on to act in the index";
    EXPECT_TRUE(reader_running(&reader)) << "the press that ended the intro ended the reader";
    move_pointer(&xs, 600, 300);
    EXPECT_EQ(quit_with_esc(), 0);
}

INSTANTIATE_TEST_SUITE_P(Ways, IntroEnd, ::testing::Values("click_on_link", "click_on_exit", "esc_held"),
                         [](const ::testing::TestParamInfo<const char *> &info) { return std::string(info.param); });

// ---------------------------------------------------------------- the windows

struct window_case {
    const char *label;
    int help;               // 1 the help window, 0 the setup window
    unsigned long keysym;   // the key that closes it
};

class WindowKey : public ReaderTest, public ::testing::WithParamInterface<window_case> {
protected:
    // Opens the navigation issue, then the case's window by its button.
    void open_window(const window_case &c)
    {
        prepare();
        ASSERT_TRUE(open_navigation(shipped_skin));
        point(c.help ? help_x : setup_x, c.help ? help_y : setup_y);
        click(&xs);
        ASSERT_TRUE(wait_for_screen(&xs, &shot, c.help ? help_shown : setup_shown)) << "the window did not open";
    }
};

// Esc closes either window, Enter the help window: the key does only that,
// the reader goes on with the same article.
TEST_P(WindowKey, ClosesTheWindowAndDoesNothingElse)
{
    const window_case &c = GetParam();
    auto shown = c.help ? help_shown : setup_shown;
    open_window(c);
    if (HasFatalFailure())
        return;
    sync_pointer(300, 450);
    // Held a while, as a person presses it.
    key_down(&xs, c.keysym);
    sleep_ms(150);
    key_up(&xs, c.keysym);
    EXPECT_TRUE(wait_for_screen(&xs, &shot, [&](const rgb_image *img) { return !shown(img); }, 3000))
        << "the key did not close the window";
    sleep_ms(500);
    EXPECT_TRUE(reader_running(&reader)) << "closing the window ended the reader";
    ASSERT_TRUE(grab_screen(&xs, &shot));
    EXPECT_TRUE(shows_marker(&shot, shipped_skin, index_marker));
    EXPECT_EQ(quit_with_esc(), 0);
}

INSTANTIATE_TEST_SUITE_P(Keys, WindowKey,
                         ::testing::Values(window_case{ "setup_esc", 0, XK_Escape }, window_case{ "help_esc", 1, XK_Escape },
                                           window_case{ "help_enter", 1, XK_Return }),
                         [](const ::testing::TestParamInfo<window_case> &info) { return std::string(info.param.label); });

// The setup window opened by a click and closed with Esc while the pointer
// rests on the down button: the rest of that pass tests the panel where the
// pointer is then, so the page moves one line, and only one.
TEST_F(ReaderTest, AfterTheSetupWindowTheRestOfThePassUsesThePointerThere)
{
    prepare();
    std::string zin = tree.root + "long.zin";
    ASSERT_TRUE(build_issue(zin, long_issue(60)));
    ASSERT_TRUE(open_issue(zin, shipped_skin, index_marker));
    int offset = -1;
    ASSERT_TRUE(long_article_offset(&shot, shipped_skin, &offset));
    ASSERT_EQ(offset, 0);
    point(setup_x, setup_y);
    click(&xs);
    ASSERT_TRUE(wait_for_screen(&xs, &shot, setup_shown)) << "no setup window";
    sync_pointer(down_x, down_y);
    key_tap(&xs, XK_Escape);
    EXPECT_TRUE(wait_for_screen(&xs, &shot, [&](const rgb_image *img) {
        return long_article_offset(img, shipped_skin, &offset) && offset != 0;
    }, 3000)) << "the page did not move";
    sleep_ms(500);
    ASSERT_TRUE(grab_screen(&xs, &shot));
    ASSERT_TRUE(long_article_offset(&shot, shipped_skin, &offset));
    EXPECT_EQ(offset, -shipped_skin.line_h) << "not one step of the down button";
    EXPECT_TRUE(reader_running(&reader));
    move_pointer(&xs, 600, 300);
    EXPECT_EQ(quit_with_esc(), 0);
}

// An open window waits as the reader does: it does not hold a core.
TEST_P(WindowKey, AnOpenWindowUsesLittleProcessorTime)
{
    const window_case &c = GetParam();
    if (c.keysym != XK_Escape)
        GTEST_SKIP() << "one measurement per window";
    auto shown = c.help ? help_shown : setup_shown;
    open_window(c);
    if (HasFatalFailure())
        return;
    sleep_ms(300);
    double before = process_cpu_seconds(reader.pid);
    sleep_ms(1500);
    double used = process_cpu_seconds(reader.pid) - before;
    ASSERT_GE(before, 0);
    EXPECT_LT(used, 0.3 * 1.5) << "the window used " << used << " s of processor time in 1.5 s";
    key_tap(&xs, XK_Escape);
    EXPECT_TRUE(wait_for_screen(&xs, &shot, [&](const rgb_image *img) { return !shown(img); }, 3000));
    EXPECT_EQ(quit_with_esc(), 0);
}

// ---------------------------------------------------------------- key taps

// Down pressed and let go at once, again and again: each tap moves the page
// one line, none is lost and none acts twice.
TEST_F(ReaderTest, KeyTapsShorterThanAPassActOnceEach)
{
    prepare();
    std::string zin = tree.root + "long.zin";
    ASSERT_TRUE(build_issue(zin, long_issue(60)));
    ASSERT_TRUE(open_issue(zin, shipped_skin, index_marker));
    const int taps = 8;
    for (int i = 0; i < taps; i++) {
        quick_tap(&xs, XK_Down);
        sleep_ms(60);
    }
    int offset = 0;
    EXPECT_TRUE(wait_for_screen(&xs, &shot, [&](const rgb_image *img) {
        return long_article_offset(img, shipped_skin, &offset) && offset == -taps * shipped_skin.line_h;
    }, 3000)) << "the page is at " << offset << ", not " << -taps * shipped_skin.line_h;
    sleep_ms(300);
    ASSERT_TRUE(grab_screen(&xs, &shot));
    ASSERT_TRUE(long_article_offset(&shot, shipped_skin, &offset));
    EXPECT_EQ(offset, -taps * shipped_skin.line_h);
    // A tap of Esc ends the reader, through the outro.
    quick_tap(&xs, XK_Escape);
    EXPECT_EQ(quit_with_esc(), 0);
}

// Clicks with no time between the press and the release (as xdotool click
// sends them) act on the windows' buttons: the help's page button turns
// its page, its OK closes it.
TEST_F(ReaderTest, ClicksOfNoTimeActOnTheWindowsButtons)
{
    prepare();
    ASSERT_TRUE(open_navigation(shipped_skin));
    key_tap(&xs, XK_F1);
    ASSERT_TRUE(wait_for_screen(&xs, &shot, help_shown)) << "the help window did not open";
    auto instant_click = [&](int x, int y) {
        point(x, y);
        sleep_ms(200);
        button_down(&xs, 1);
        button_up(&xs, 1);
    };
    // The help's text box, row by row: another page shows other text.
    auto text_box = [](const rgb_image *img) {
        std::string rows;
        for (int y = 90; y < 370; y++)
            rows.append((const char *)&img->px[((size_t)y * img->w + 110) * 3], 420 * 3);
        return rows;
    };
    int px = 0, py = 0, ox = 0, oy = 0;
    ASSERT_TRUE(wait_for_screen(&xs, &shot, [&](const rgb_image *img) {
        return find_button(img, 200, 380, 480, 420, "Keys >", &px, &py) && find_button(img, 200, 380, 480, 420, "OK", &ox, &oy);
    }, 3000));
    std::string first = text_box(&shot);
    instant_click(px, py);
    EXPECT_TRUE(wait_for_screen(&xs, &shot, [&](const rgb_image *img) { return help_shown(img) && text_box(img) != first; }, 3000))
        << "the page button did not take a click of no time";
    instant_click(ox, oy);
    EXPECT_TRUE(wait_for_screen(&xs, &shot, [](const rgb_image *img) { return !help_shown(img); }, 3000))
        << "OK did not take a click of no time";
    EXPECT_TRUE(reader_running(&reader));
    EXPECT_EQ(quit_with_esc(), 0);
}
