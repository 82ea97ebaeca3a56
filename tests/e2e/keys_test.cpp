// tests/e2e/keys_test.cpp - the keys beside the panel's: Tab and Shift+Tab
// moving a visible focus over the links in reading order, Enter following
// it, Backspace and Alt+arrows moving in the history.
#include <X11/keysym.h>

#include "session.h"

// Pixels of the link colour on the row just above line k of the text area:
// the top edge of a focus frame round a link on line k (the line above is
// empty in the navigation issue's articles).
static int frame_pixels(const rgb_image *img, const skin_geometry &g, int k, rgb link)
{
    int y = g.text_y1 + k * g.line_pitch - 1, n = 0;
    for (int x = g.text_x1; x < g.text_x1 + 400; x++)
        if (near_colour(pixel_at(img, x, y), link.r, link.g, link.b, 12))
            n++;
    return n;
}

class Keys : public ReaderTest {
protected:
    const skin_geometry &g = builtin_skin;
    const rgb link = { 0, 0, 255 };   // the built-in skin's link colour

    void SetUp() override
    {
        ReaderTest::SetUp();
        prepare();
        remove_skin();
        ASSERT_TRUE(open_navigation(g));
        move_pointer(&xs, 600, 300);   // off every link
    }
    // Waits until the focus frame stands on line `on` and not on line `off`.
    int focus_on(int on, int off)
    {
        return wait_for_screen(&xs, &shot, [&](const rgb_image *img) {
            return frame_pixels(img, g, on, link) > 100 && frame_pixels(img, g, off, link) == 0;
        }, 3000);
    }
    void with(unsigned long modifier, unsigned long keysym)
    {
        key_down(&xs, modifier);
        key_tap(&xs, keysym);
        key_up(&xs, modifier);
    }
};

TEST_F(Keys, TabWalksTheLinksInOrderAndEnterFollowsTheFocusedOne)
{
    ASSERT_TRUE(grab_screen(&xs, &shot));
    EXPECT_EQ(frame_pixels(&shot, g, 2, link), 0) << "a focus before any Tab";
    EXPECT_EQ(frame_pixels(&shot, g, 4, link), 0);
    key_tap(&xs, XK_Tab);
    EXPECT_TRUE(focus_on(2, 4)) << "Tab did not focus the first link";
    key_tap(&xs, XK_Tab);
    EXPECT_TRUE(focus_on(4, 2)) << "Tab did not move to the second link";
    key_tap(&xs, XK_Tab);
    EXPECT_TRUE(focus_on(2, 4)) << "Tab did not go round to the first link";
    with(XK_Shift_L, XK_Tab);
    EXPECT_TRUE(focus_on(4, 2)) << "Shift+Tab did not go back round to the last link";
    key_tap(&xs, XK_Return);
    EXPECT_TRUE(wait_marker(g, c_marker)) << "Enter did not follow the focused link";
    // The new article starts without a focus; its link is line 3.
    key_tap(&xs, XK_BackSpace);
    EXPECT_TRUE(wait_marker(g, index_marker));
    key_tap(&xs, XK_Tab);
    EXPECT_TRUE(focus_on(2, 4));
    key_tap(&xs, XK_Return);
    EXPECT_TRUE(wait_marker(g, a_marker));
    ASSERT_TRUE(grab_screen(&xs, &shot));
    EXPECT_EQ(frame_pixels(&shot, g, 3, link), 0) << "the focus came along into the new article";
    key_tap(&xs, XK_Tab);
    EXPECT_TRUE(focus_on(3, 2));
    key_tap(&xs, XK_KP_Enter);
    EXPECT_TRUE(wait_marker(g, b_marker));
    EXPECT_EQ(quit_with_esc(), 0);
}

TEST_F(Keys, BackspaceAndAltArrowsMoveInTheHistoryAndAltHomeGoesToTheIndex)
{
    key_tap(&xs, XK_Tab);
    ASSERT_TRUE(focus_on(2, 4));
    key_tap(&xs, XK_Return);
    ASSERT_TRUE(wait_marker(g, a_marker));
    key_tap(&xs, XK_Tab);
    ASSERT_TRUE(focus_on(3, 2));
    key_tap(&xs, XK_Return);
    ASSERT_TRUE(wait_marker(g, b_marker));
    key_tap(&xs, XK_BackSpace);
    EXPECT_TRUE(wait_marker(g, a_marker)) << "Backspace did not go back";
    with(XK_Alt_L, XK_Left);
    EXPECT_TRUE(wait_marker(g, index_marker)) << "Alt+Left did not go back";
    with(XK_Alt_L, XK_Right);
    EXPECT_TRUE(wait_marker(g, a_marker)) << "Alt+Right did not go forward";
    with(XK_Alt_L, XK_Right);
    EXPECT_TRUE(wait_marker(g, b_marker));
    with(XK_Alt_L, XK_Home);
    EXPECT_TRUE(wait_marker(g, index_marker)) << "Alt+Home did not open the index";
    // The index move starts the history anew: nothing to go forward to.
    with(XK_Alt_L, XK_Right);
    sleep_ms(300);
    ASSERT_TRUE(grab_screen(&xs, &shot));
    EXPECT_TRUE(shows_marker(&shot, g, index_marker));
    EXPECT_EQ(quit_with_esc(), 0);
}

// F1 opens the help window as its button does; its second page lists the
// keys beside the panel's, every one the reader has; the page button turns
// the page, by a click or by Enter while it has the focus (the pointer is
// on it), and OK closes the window.
TEST_F(Keys, F1OpensTheHelpWhoseSecondPageListsTheOtherKeys)
{
    static const struct {
        const char *key, *text;    // key NULL: a heading
    } key_lines[] = {
        { NULL, "-KEYBOARD: MORE-" },
        { "space", "a screen down (with shift: up)" },
        { "backspace", "back (also alt+left)" },
        { "alt+right", "forward" },
        { "alt+home", "back to the main menu" },
        { "tab", "next link (with shift: previous)" },
        { "enter", "enter the framed link" },
        { "f1", "this window" },
        { "m", "music on/off" },
        { "ctrl+s", "save the article to disk" },
        { "ctrl+f, /", "find in the issue" },
        { "f3", "next hit (with shift: previous)" },
        { "ctrl+d", "bookmark this place" },
        { "ctrl+b", "bookmarks and the last place read" },
        { "f11, alt+enter", "full screen or window" },
        { NULL, "-IN A WINDOW-" },
        { "enter", "the framed button; in a list: open" },
        { "delete", "remove the selected bookmark" },
        { "esc", "close the window" },
    };
    auto first_page = [](const rgb_image *img) { return help_page_shown(img, "-PANEL BUTTONS-"); };
    auto second_page = [](const rgb_image *img) { return help_page_shown(img, "-KEYBOARD: MORE-"); };
    key_tap(&xs, XK_F1);
    ASSERT_TRUE(wait_for_screen(&xs, &shot, first_page)) << "F1 opened no help window";
    int px = 0, py = 0, ox = 0, oy = 0;
    ASSERT_TRUE(wait_for_screen(&xs, &shot, [&](const rgb_image *img) {
        return find_button(img, 200, 380, 480, 420, "Keys >", &px, &py) && find_button(img, 200, 380, 480, 420, "OK", &ox, &oy);
    }, 3000));
    point(px, py);
    click(&xs);
    ASSERT_TRUE(wait_for_screen(&xs, &shot, second_page)) << "the page button showed no second page";
    int tx, ty;
    ASSERT_TRUE(help_page_shown(&shot, "-KEYBOARD: MORE-", &tx, &ty));
    for (int i = 0; i < (int)(sizeof key_lines / sizeof key_lines[0]); i++) {
        if (key_lines[i].key)
            EXPECT_TRUE(help_line_at(&shot, tx, ty, i, key_lines[i].key, key_lines[i].text)) << key_lines[i].key;
        else
            EXPECT_TRUE(help_heading_at(&shot, tx, ty, i, key_lines[i].text)) << key_lines[i].text;
    }
    EXPECT_FALSE(help_line_at(&shot, tx, ty, 1, "up, down", "scroll the text")) << "the first page shows through";
    // Enter with the pointer on the page button presses that button: the
    // first page again, the window stays (OK's shortcut is Enter too).
    key_tap(&xs, XK_Return);
    EXPECT_TRUE(wait_for_screen(&xs, &shot, first_page)) << "Enter on the page button did not turn back";
    sleep_ms(200);
    ASSERT_TRUE(grab_screen(&xs, &shot));
    EXPECT_TRUE(first_page(&shot)) << "Enter on the page button closed the window";
    point(ox, oy);
    click(&xs);
    move_pointer(&xs, 600, 300);
    EXPECT_TRUE(wait_for_screen(&xs, &shot, [&](const rgb_image *img) { return !first_page(img) && !second_page(img); }))
        << "OK did not close the help window";
    EXPECT_TRUE(wait_marker(g, index_marker));
    EXPECT_EQ(quit_with_esc(), 0);
}
