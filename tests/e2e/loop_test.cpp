// tests/e2e/loop_test.cpp - the reader loop driven with real input: links and
// the link pointer, the history and its arrows, scrolling by keys and wheel,
// the panel's hover and pressed sprites.
#include <X11/keysym.h>
#include <allegro.h>

#include <tuple>

#include "session.h"

// Middle of line k of the text area, at the height the pointer aims at.
static int line_y(const skin_geometry &g, int k)
{
    return g.text_y1 + k * g.line_pitch + g.line_pitch / 2;
}

// Where the pointer clicks a link: well inside its text.
static int link_x(const skin_geometry &g)
{
    return g.text_x1 + 60;
}

// ---------------------------------------------------------------- the link pointer

// The built-in skin's link pointer, drawn as the skin draws it: 15 x 14, a
// black triangle with a white edge, the rest transparent. Pixel values:
// 0 transparent, 1 white, 2 black.
static std::vector<int> builtin_link_pointer(void)
{
    static std::vector<int> cells;
    if (!cells.empty())
        return cells;
    start_allegro_once();
    BITMAP *b = create_bitmap_ex(8, 15, 14);
    clear_to_color(b, 0);
    triangle(b, 7, 0, 15, 14, 0, 14, 1);
    triangle(b, 7, 2, 13, 13, 2, 13, 2);
    for (int y = 0; y < 14; y++)
        for (int x = 0; x < 15; x++)
            cells.push_back(getpixel(b, x, y));
    destroy_bitmap(b);
    return cells;
}

// 1 when the link pointer is drawn with its top-left corner within 16
// pixels of (x, y).
static int link_pointer_near(const rgb_image *img, int x, int y)
{
    std::vector<int> cells = builtin_link_pointer();
    for (int sy = y - 16; sy <= y + 2; sy++) {
        for (int sx = x - 16; sx <= x + 2; sx++) {
            int ok = 1;
            for (int i = 0; i < 15 * 14 && ok; i++) {
                if (cells[i] == 0)
                    continue;
                rgb c = pixel_at(img, sx + i % 15, sy + i / 15);
                ok = cells[i] == 1 ? near_colour(c, 255, 255, 255, 0) : near_colour(c, 0, 0, 0, 0);
            }
            if (ok)
                return 1;
        }
    }
    return 0;
}

class BuiltinSkinLoop : public ReaderTest {
protected:
    void SetUp() override
    {
        ReaderTest::SetUp();
        prepare();
        remove_skin();
    }
};

TEST_F(BuiltinSkinLoop, LinkPointerOnlyOverLinkAndClickOpensItsArticle)
{
    const skin_geometry &g = builtin_skin;
    ASSERT_TRUE(open_navigation(g));
    // Plain page and the empty line above the link: the default arrow.
    point(link_x(g), line_y(g, 1) + 4);
    ASSERT_TRUE(grab_screen(&xs, &shot));
    EXPECT_FALSE(link_pointer_near(&shot, link_x(g), line_y(g, 1) + 4));
    point(link_x(g), line_y(g, 2));
    EXPECT_TRUE(wait_for_screen(&xs, &shot, [&](const rgb_image *img) {
        return link_pointer_near(img, link_x(g), line_y(g, 2));
    }, 3000)) << "no link pointer over the link";
    // Beyond the link's right end, on its line: not a link.
    point(g.text_x1 + 500, line_y(g, 2));
    ASSERT_TRUE(grab_screen(&xs, &shot));
    EXPECT_FALSE(link_pointer_near(&shot, g.text_x1 + 500, line_y(g, 2)));

    point(link_x(g), line_y(g, 2));
    click(&xs);
    move_pointer(&xs, 600, 300);
    EXPECT_TRUE(wait_marker(g, a_marker));
    EXPECT_EQ(quit_with_esc(), 0);
}

// The right button ends the wait like any button, but follows no link.
TEST_F(BuiltinSkinLoop, RightButtonOverLinkFollowsNothing)
{
    const skin_geometry &g = builtin_skin;
    ASSERT_TRUE(open_navigation(g));
    point(link_x(g), line_y(g, 2));
    click(&xs, 3);
    move_pointer(&xs, 600, 300);
    sleep_ms(400);
    ASSERT_TRUE(grab_screen(&xs, &shot));
    EXPECT_TRUE(shows_marker(&shot, g, index_marker)) << "the right button followed the link";
    point(link_x(g), line_y(g, 2));
    click(&xs);
    move_pointer(&xs, 600, 300);
    EXPECT_TRUE(wait_marker(g, a_marker));
    EXPECT_EQ(quit_with_esc(), 0);
}

TEST_F(BuiltinSkinLoop, ScrolledIndexOpensLinkedArticleAtItsTop)
{
    const skin_geometry &g = builtin_skin;
    // The index made longer than the page, so that it scrolls at all.
    std::vector<dat_object> objects = navigation_issue();
    size_t end = objects[1].bytes.find("</body>");
    ASSERT_NE(end, std::string::npos);
    std::string more;
    for (int k = 0; k < 40; k++)
        more += "more text<br>\n";
    objects[1].bytes.insert(end, more);
    std::string zin = tree.root + "tall.zin";
    ASSERT_TRUE(build_issue(zin, objects));
    ASSERT_TRUE(open_issue(zin, g, index_marker));
    move_pointer(&xs, 600, 300);
    // Two steps down: the link to A moves from line 2 to the first line.
    key_tap(&xs, XK_Down);
    key_tap(&xs, XK_Down);
    ASSERT_TRUE(wait_until([&] {
        return grab_screen(&xs, &shot) && !shows_marker(&shot, g, index_marker) &&
               near_colour(pixel_at(&shot, link_x(g), line_y(g, 2)), 255, 255, 255, 0);
    })) << "the index did not scroll";
    point(link_x(g), line_y(g, 0));
    click(&xs);
    move_pointer(&xs, 600, 300);
    // A's first line is its marker: seen only when A opens at offset 0.
    EXPECT_TRUE(wait_marker(g, a_marker));
    EXPECT_EQ(quit_with_esc(), 0);
}

// ---------------------------------------------------------------- history

// The built-in skin's back and forward buttons: the hover sprite (drawn only
// while the arrow is active) shows a coloured icon, the overlay a grey one.
struct arrow_button {
    int point_x, point_y;     // pointer strictly inside the area
    int probe_x, probe_y;     // an icon pixel of gradient row 7 (grey 144)
    int r, b;                 // the hover icon's fixed channels
};
static const arrow_button back_button = { 250, 25, 240, 10, 222, 193 };
static const arrow_button forward_button = { 410, 25, 400, 10, 222, 193 };

class HistoryTest : public BuiltinSkinLoop {
protected:
    // Hovers the button and tells whether its active sprite appears: in the
    // first frame that shows the pointer there (the pointer's pixel just
    // below its tip is pure black or white, the button's face is grey), the
    // icon pixel is the hover face's or the overlay's grey one.
    int arrow_active(const arrow_button &a)
    {
        move_pointer(&xs, a.point_x, a.point_y);
        EXPECT_TRUE(wait_for_screen(&xs, &shot, [&](const rgb_image *img) {
            rgb c = pixel_at(img, a.point_x + 1, a.point_y + 3);
            return near_colour(c, 0, 0, 0, 0) || near_colour(c, 255, 255, 255, 0);
        }, 3000)) << "no pointer on the button";
        int active = near_colour(pixel_at(&shot, a.probe_x, a.probe_y), a.r, 144, a.b, 10);
        // An arrow that cannot act is the overlay's grey icon dimmed.
        if (!active)
            EXPECT_TRUE(near_colour(pixel_at(&shot, a.probe_x, a.probe_y), 144 * 2 / 5, 144 * 2 / 5, 144 * 2 / 5, 10));
        move_pointer(&xs, 600, 300);
        return active;
    }
    void press(const arrow_button &a)
    {
        point(a.point_x, a.point_y);
        click(&xs);
        move_pointer(&xs, 600, 300);
    }
    void follow(int line)
    {
        point(link_x(builtin_skin), line_y(builtin_skin, line));
        click(&xs);
        move_pointer(&xs, 600, 300);
    }
    int now_shows(const article_marker &m)
    {
        return wait_marker(builtin_skin, m);
    }
};

// Each click (the button held about 100 ms) moves once in the history.
TEST_F(HistoryTest, BackForwardFollowAndIndexMoveThroughVisitedArticles)
{
    ASSERT_TRUE(open_navigation(builtin_skin));
    EXPECT_FALSE(arrow_active(back_button));
    EXPECT_FALSE(arrow_active(forward_button));

    follow(2);                                   // index -> A
    ASSERT_TRUE(now_shows(a_marker));
    EXPECT_TRUE(arrow_active(back_button));
    EXPECT_FALSE(arrow_active(forward_button));
    follow(3);                                   // A -> B
    ASSERT_TRUE(now_shows(b_marker));

    press(back_button);                          // B -> A
    ASSERT_TRUE(now_shows(a_marker));
    EXPECT_TRUE(arrow_active(back_button));
    EXPECT_TRUE(arrow_active(forward_button));
    press(back_button);                          // A -> index
    ASSERT_TRUE(now_shows(index_marker));
    EXPECT_FALSE(arrow_active(back_button));
    EXPECT_TRUE(arrow_active(forward_button));
    // An inactive back button does nothing.
    press(back_button);
    sleep_ms(400);
    EXPECT_TRUE(now_shows(index_marker));
    press(forward_button);                       // index -> A -> B: both kept
    ASSERT_TRUE(now_shows(a_marker));
    press(forward_button);
    ASSERT_TRUE(now_shows(b_marker));
    EXPECT_FALSE(arrow_active(forward_button));
    press(back_button);
    ASSERT_TRUE(now_shows(a_marker));
    press(back_button);
    ASSERT_TRUE(now_shows(index_marker));

    follow(4);                                   // index -> C: A and B are cut off
    ASSERT_TRUE(now_shows(c_marker));
    EXPECT_TRUE(arrow_active(back_button));
    EXPECT_FALSE(arrow_active(forward_button));
    press(forward_button);
    sleep_ms(400);
    EXPECT_TRUE(now_shows(c_marker));
    press(back_button);
    ASSERT_TRUE(now_shows(index_marker));
    press(forward_button);                       // forward is C now, not A
    ASSERT_TRUE(now_shows(c_marker));
    EXPECT_FALSE(arrow_active(forward_button));

    // The menu button returns to the index and clears the history.
    point(280, 15);
    click(&xs);
    move_pointer(&xs, 600, 300);
    ASSERT_TRUE(now_shows(index_marker));
    EXPECT_FALSE(arrow_active(back_button));
    EXPECT_FALSE(arrow_active(forward_button));
    EXPECT_EQ(quit_with_esc(), 0);
}

// A click let go at once (no pass of the reader sees the button held) acts
// like a long one, where it went down, though the pointer has moved on.
TEST_F(HistoryTest, ClicksLetGoAtOnceStillAct)
{
    ASSERT_TRUE(open_navigation(builtin_skin));
    auto short_click_at = [&](int x, int y) {
        point(x, y);
        button_down(&xs, 1);
        button_up(&xs, 1);
        move_pointer(&xs, 600, 300);
    };
    short_click_at(link_x(builtin_skin), line_y(builtin_skin, 2));
    ASSERT_TRUE(now_shows(a_marker));
    short_click_at(link_x(builtin_skin), line_y(builtin_skin, 3));
    ASSERT_TRUE(now_shows(b_marker));
    short_click_at(back_button.point_x, back_button.point_y);
    ASSERT_TRUE(now_shows(a_marker));
    sleep_ms(400);
    EXPECT_TRUE(now_shows(a_marker)) << "one short click moved more than once";
    short_click_at(back_button.point_x, back_button.point_y);
    EXPECT_TRUE(now_shows(index_marker));
    EXPECT_EQ(quit_with_esc(), 0);
}

// The shipped skin's intro picture ends with a click let go at once.
TEST_F(ReaderTest, IntroPictureEndsWithClickLetGoAtOnce)
{
    const skin_geometry &g = shipped_skin;
    prepare();
    std::string zin = tree.root + "nav.zin";
    ASSERT_TRUE(build_issue(zin, navigation_issue()));
    run({ zin });
    move_pointer(&xs, 600, 300);
    // The picture is up once the screen holds still without the index.
    rgb_image before;
    int waiting = wait_until([&]() -> int {
        if (!grab_screen(&xs, &before) || shows_marker(&before, g, index_marker))
            return 0;
        sleep_ms(400);
        return grab_screen(&xs, &shot) && shot.px == before.px && !shows_marker(&shot, g, index_marker);
    }, WAIT_MS, 50);
    ASSERT_TRUE(waiting) << "no still intro picture";
    sleep_ms(300);
    ASSERT_TRUE(grab_screen(&xs, &shot));
    ASSERT_FALSE(shows_marker(&shot, g, index_marker)) << "the intro ended by itself";
    button_down(&xs, 1);
    button_up(&xs, 1);
    EXPECT_TRUE(wait_marker(g, index_marker)) << "the short click was not seen";
    EXPECT_EQ(quit_with_esc(), 0);
}

// A link's rectangle holds its glyphs' full height: a click on the lowest
// row of a g's descender, below the row the font's pixel size ends at,
// follows the link.
TEST_F(BuiltinSkinLoop, AClickOnTheDescenderOfALinksGFollowsIt)
{
    const skin_geometry &g = builtin_skin;
    std::string index = "<html><body>\n" + marker_line(index_marker) + "<br>\n" +
                        "<a href=\"a.htm\">gggggggggggggggg</a><br>\n</body></html>\n";
    std::vector<dat_object> objects = navigation_issue();
    objects[1].bytes = index;
    std::string zin = tree.root + "descender.zin";
    ASSERT_TRUE(build_issue(zin, objects));
    ASSERT_TRUE(open_issue(zin, g, index_marker));
    move_pointer(&xs, 600, 300);
    sleep_ms(300);
    ASSERT_TRUE(grab_screen(&xs, &shot));
    // The link's line is line 2; the lowest row of link-coloured ink on it.
    int line_top = g.text_y1 + 2 * g.line_pitch, low_x = -1, low_y = -1;
    for (int y = line_top; y < line_top + 2 * g.line_pitch; y++)
        for (int x = g.text_x1; x < g.text_x1 + 200; x++)
            if (near_colour(pixel_at(&shot, x, y), 0, 0, 255, 90)) {
                low_x = x;
                low_y = y;
            }
    ASSERT_GE(low_y, 0) << "no link ink on the link's line";
    EXPECT_GE(low_y - line_top, g.line_h) << "the descender reaches below the font's pixel size";
    point(low_x, low_y);
    click(&xs);
    move_pointer(&xs, 600, 300);
    EXPECT_TRUE(wait_marker(g, a_marker)) << "a click on the descender of g followed nothing";
    EXPECT_EQ(quit_with_esc(), 0);
}

// A 300-pixel picture after a line of text that leaves it less room starts
// the next line and shows whole, with the shipped skin's text area.
TEST_F(ReaderTest, APictureThatDoesNotFitAfterTextShowsWholeOnTheNextLine)
{
    const skin_geometry &g = shipped_skin;
    prepare();
    std::string words;
    for (int i = 0; i < 12; i++)
        words += "words ";   // about 440 pixels of Arial 14
    std::string index = "<html><body>\n" + marker_line(index_marker) + words + "<img src=\"wide.bmp\"><br>\n</body></html>\n";
    std::vector<dat_object> objects = navigation_issue();
    objects[1].bytes = index;
    objects.push_back({ "wide.bmp", solid_bmp(300, 40, 30, 200, 200) });
    std::string zin = tree.root + "wide.zin";
    ASSERT_TRUE(build_issue(zin, objects));
    ASSERT_TRUE(open_issue(zin, g, index_marker));
    move_pointer(&xs, 600, 20);
    int n = 0, x1 = 1 << 30, y1 = 1 << 30;
    ASSERT_TRUE(wait_for_screen(&xs, &shot, [&](const rgb_image *img) {
        n = 0;
        x1 = y1 = 1 << 30;
        for (int y = g.text_y1; y < g.text_y2; y++)
            for (int x = g.text_x1; x < g.text_x2; x++)
                if (near_colour(pixel_at(img, x, y), 30, 200, 200, 6)) {
                    n++;
                    x1 = std::min(x1, x);
                    y1 = std::min(y1, y);
                }
        return n > 0;
    }, 3000)) << "the picture is not on screen";
    EXPECT_EQ(n, 300 * 40) << "the picture is not shown whole";
    EXPECT_EQ(x1, g.text_x1) << "the picture does not start its own line";
    EXPECT_EQ(y1, g.text_y1 + 2 * g.line_pitch) << "the picture is not on the line below the text";
    EXPECT_EQ(quit_with_esc(), 0);
}

// A link whose line is scrolled partly above the text area reacts only
// where the pointer is inside the text area's rows.
TEST_F(BuiltinSkinLoop, LinkPartlyAboveTextAreaReactsOnlyInsideIt)
{
    const skin_geometry &g = builtin_skin;
    // The link's line and the Down taps that bring its top 6 to 17 rows
    // above the area's top row.
    int link_line = 0, taps = 0, top = 0;
    for (int k = 20; k < 40 && !link_line; k++)
        for (int n = 1; n < 60 && !link_line; n++) {
            top = k * g.line_pitch - n * g.line_h;
            if (top <= -6 && top >= -17 && top + g.line_pitch > 3) {
                link_line = k;
                taps = n;
            }
        }
    ASSERT_GT(link_line, 0);
    // Lines 0..link_line-1 marker and empty lines, the link to A, then
    // enough lines below for the article to be long.
    std::string index = "<html><body>\n" + marker_line(index_marker);
    for (int k = 1; k < link_line; k++)
        index += "<br>\n";
    index += "<a href=\"a.htm\">LINKTOAAAAAAAAAAAAAAAAAAAA</a><br>\n";
    for (int k = 0; k < 40; k++)
        index += "more text<br>\n";
    index += "</body></html>\n";
    std::vector<dat_object> objects = navigation_issue();
    objects[1].bytes = index;
    std::string zin = tree.root + "partial.zin";
    ASSERT_TRUE(build_issue(zin, objects));
    ASSERT_TRUE(open_issue(zin, g, index_marker));
    // The link's rows come across the area's top row.
    for (int n = 0; n < taps; n++)
        key_tap(&xs, XK_Down);
    ASSERT_TRUE(wait_until([&] { return grab_screen(&xs, &shot) && !shows_marker(&shot, g, index_marker); }));
    sleep_ms(300);
    point(link_x(g), g.text_y1 + top + 3);
    click(&xs);
    move_pointer(&xs, 600, 300);
    sleep_ms(500);
    ASSERT_TRUE(grab_screen(&xs, &shot));
    EXPECT_FALSE(shows_marker(&shot, g, a_marker)) << "a link above the text area was followed";
    point(link_x(g), g.text_y1 + 2);
    click(&xs);
    move_pointer(&xs, 600, 300);
    EXPECT_TRUE(wait_marker(g, a_marker)) << "the link's visible rows did not react";
    EXPECT_EQ(quit_with_esc(), 0);
}

// ---------------------------------------------------------------- scrolling

// Whether the skin file is there, and the depth of the X screen.
class Scrolling : public ReaderTest, public ::testing::WithParamInterface<std::tuple<bool, int>> {
protected:
    const skin_geometry *g;
    int expect_offset(int want)
    {
        int got = 1;
        wait_for_screen(&xs, &shot, [&](const rgb_image *img) {
            return long_article_offset(img, *g, &got) && got == want;
        }, 3000);
        return got;
    }
};

TEST_P(Scrolling, KeysAndWheelMoveTheArticleByTheirRules)
{
    bool shipped = std::get<0>(GetParam());
    g = shipped ? &shipped_skin : &builtin_skin;
    prepare(std::get<1>(GetParam()));
    if (!shipped)
        remove_skin();
    const int lines = 60, lh = g->line_h, area_h = g->text_y2 - g->text_y1;
    std::string zin = tree.root + "long.zin";
    ASSERT_TRUE(build_issue(zin, long_issue(lines)));
    ASSERT_TRUE(open_issue(zin, *g, index_marker));
    move_pointer(&xs, 600, g->text_y2 - 5);

    EXPECT_EQ(expect_offset(0), 0);
    key_tap(&xs, XK_Down);
    EXPECT_EQ(expect_offset(-lh), -lh);
    key_tap(&xs, XK_Down);
    EXPECT_EQ(expect_offset(-2 * lh), -2 * lh);
    key_tap(&xs, XK_Up);
    EXPECT_EQ(expect_offset(-lh), -lh);
    // Up at the top stays at the top: the next Down then shows -lh, not 0.
    key_tap(&xs, XK_Up);
    key_tap(&xs, XK_Up);
    EXPECT_EQ(expect_offset(0), 0);
    key_tap(&xs, XK_Down);
    EXPECT_EQ(expect_offset(-lh), -lh);

    // Up and Down held together cancel out: the Up press while Down is held
    // moves nothing, so the Down tap after it lands at -3lh.
    key_down(&xs, XK_Down);
    EXPECT_EQ(expect_offset(-2 * lh), -2 * lh);
    key_down(&xs, XK_Up);
    sleep_ms(100);
    key_up(&xs, XK_Up);
    key_up(&xs, XK_Down);
    key_tap(&xs, XK_Down);
    EXPECT_EQ(expect_offset(-3 * lh), -3 * lh);

    // A page keeps one line: the one at the foot comes to the top, and back.
    const int paged = -3 * lh - (area_h - g->line_pitch);
    key_tap(&xs, XK_Page_Down);
    EXPECT_EQ(expect_offset(paged), paged);
    key_tap(&xs, XK_Page_Up);
    EXPECT_EQ(expect_offset(-3 * lh), -3 * lh);
    key_tap(&xs, XK_Home);
    EXPECT_EQ(expect_offset(0), 0);
    key_tap(&xs, XK_End);
    EXPECT_EQ(expect_offset(area_h - lines * g->line_pitch), area_h - lines * g->line_pitch);
    key_tap(&xs, XK_Home);
    EXPECT_EQ(expect_offset(0), 0);

    // The wheel towards the user scrolls down a step per notch, away from
    // the user back up.
    wheel(&xs, -2);
    EXPECT_EQ(expect_offset(-2 * lh), -2 * lh);
    wheel(&xs, 1);
    EXPECT_EQ(expect_offset(-lh), -lh);
    wheel(&xs, 3);
    EXPECT_EQ(expect_offset(0), 0);

    // The down button held scrolls on at a steady rate of lines a second,
    // while other buttons act once per press: held a second, some ten
    // lines, where a step per pass (sixty a second) would reach the end.
    int down_x = shipped ? 342 : 632, down_y = shipped ? 458 : 472;
    move_pointer(&xs, down_x, down_y);
    sleep_ms(100);
    button_down(&xs, 1);
    sleep_ms(1000);
    button_up(&xs, 1);
    move_pointer(&xs, 600, g->text_y2 - 5);
    sleep_ms(200);
    int held = 0;
    ASSERT_TRUE(grab_screen(&xs, &shot));
    ASSERT_TRUE(long_article_offset(&shot, *g, &held)) << "the held down button left no line in view";
    EXPECT_LE(held, -5 * lh) << "the held down button scrolled too little";
    EXPECT_GE(held, -25 * lh) << "the held down button scrolled by the pass, not by the clock";
    EXPECT_EQ(held % lh, 0);
    key_tap(&xs, XK_Home);
    EXPECT_EQ(expect_offset(0), 0);

    // The end stops: past the last line at the foot nothing moves further.
    key_tap(&xs, XK_End);
    EXPECT_EQ(expect_offset(area_h - lines * g->line_pitch), area_h - lines * g->line_pitch);
    key_tap(&xs, XK_Page_Down);
    key_tap(&xs, XK_Page_Down);
    key_tap(&xs, XK_Down);
    wheel(&xs, -3);
    sleep_ms(400);
    int offset = 0;
    ASSERT_TRUE(grab_screen(&xs, &shot));
    ASSERT_TRUE(long_article_offset(&shot, *g, &offset)) << "no line shown at the article's end";
    EXPECT_EQ(offset, area_h - lines * g->line_pitch) << "scrolled past the article's end";
    EXPECT_EQ(quit_with_esc(), 0);
}

INSTANTIATE_TEST_SUITE_P(SkinsAndDepths, Scrolling,
                         ::testing::Combine(::testing::Values(true, false), ::testing::Values(24, 16)),
                         [](const ::testing::TestParamInfo<std::tuple<bool, int>> &info) {
                             return std::string(std::get<0>(info.param) ? "shipped_skin" : "builtin_skin") +
                                    "_depth" + std::to_string(std::get<1>(info.param));
                         });

// End on an article shorter than the text area keeps it at the top, and
// Down does not scroll it either: the marker's line stays where it is.
static int marker_anywhere(const rgb_image *img, const skin_geometry &g)
{
    for (int y = g.text_y1 + g.line_pitch - g.line_h; y < g.text_y2; y++)
        if (near_colour(pixel_at(img, g.text_x1 + 30, y), index_marker.r, index_marker.g, index_marker.b, 12))
            return 1;
    return 0;
}

TEST_F(BuiltinSkinLoop, EndOnShortArticleStaysAtTop)
{
    const skin_geometry &g = builtin_skin;
    ASSERT_TRUE(open_navigation(g));
    key_tap(&xs, XK_End);
    sleep_ms(300);
    ASSERT_TRUE(grab_screen(&xs, &shot));
    EXPECT_TRUE(shows_marker(&shot, g, index_marker));
    key_tap(&xs, XK_Down);
    key_tap(&xs, XK_Page_Down);
    sleep_ms(400);
    ASSERT_TRUE(grab_screen(&xs, &shot));
    EXPECT_TRUE(shows_marker(&shot, g, index_marker)) << "a short article scrolled";
    EXPECT_TRUE(marker_anywhere(&shot, g));
    EXPECT_EQ(quit_with_esc(), 0);
}

// ---------------------------------------------------------------- panel sprites

// The built-in menu button, area (260, 0)-(300, 30). Probe pixels: its
// frame's left column x = 260 (overlay grey 190, hover white, pressed black)
// and an icon pixel at (274, 10), left of every pointer spot below (grey
// 144 on the overlay, (128, 144, 245) hovered).
static int menu_frame(const rgb_image *img)
{
    rgb c = pixel_at(img, 260, 10);
    if (near_colour(c, 190, 190, 190, 6))
        return 0;
    if (near_colour(c, 255, 255, 255, 0))
        return 1;
    if (near_colour(c, 0, 0, 0, 0))
        return 2;
    return -1;
}

static int menu_icon_hovered(const rgb_image *img)
{
    return near_colour(pixel_at(img, 274, 10), 128, 144, 245, 10);
}

TEST_F(BuiltinSkinLoop, HoverSpritesOnlyStrictlyInsideAreasAndPressedCoversHover)
{
    ASSERT_TRUE(open_navigation(builtin_skin));
    struct spot {
        int x, y, hovered;
    };
    static const spot spots[] = {
        { 280, 25, 1 }, { 261, 15, 1 }, { 299, 15, 1 }, { 280, 1, 1 }, { 280, 29, 1 },
        { 260, 15, 0 }, { 300, 15, 0 }, { 280, 0, 0 }, { 280, 30, 0 }, { 280, 60, 0 },
    };
    for (const spot &s : spots) {
        SCOPED_TRACE("pointer at " + std::to_string(s.x) + "," + std::to_string(s.y));
        move_pointer(&xs, s.x, s.y);
        if (s.hovered) {
            EXPECT_TRUE(wait_for_screen(&xs, &shot, [](const rgb_image *img) {
                return menu_icon_hovered(img) && menu_frame(img) == 1;
            }, 2000));
        } else {
            sleep_ms(300);
            ASSERT_TRUE(grab_screen(&xs, &shot));
            EXPECT_FALSE(menu_icon_hovered(&shot));
            EXPECT_EQ(menu_frame(&shot), 0);
        }
        move_pointer(&xs, 600, 300);
        sleep_ms(100);
    }
    // Held down inside: the pressed face is drawn over the hover face.
    move_pointer(&xs, 285, 25);
    sleep_ms(150);
    button_down(&xs, 1);
    EXPECT_TRUE(wait_for_screen(&xs, &shot, [](const rgb_image *img) {
        return menu_icon_hovered(img) && menu_frame(img) == 2;
    }, 2000)) << "no pressed face while the button is held";
    button_up(&xs, 1);
    EXPECT_TRUE(wait_for_screen(&xs, &shot, [](const rgb_image *img) { return menu_frame(img) == 1; }, 2000));

    // The up button has no hover sprite, only a pressed one: its top-left
    // pixel is the overlay's light edge until the button is held.
    move_pointer(&xs, 633, 40);
    sleep_ms(300);
    ASSERT_TRUE(grab_screen(&xs, &shot));
    EXPECT_TRUE(near_colour(pixel_at(&shot, 625, 31), 255, 255, 255, 0));
    button_down(&xs, 1);
    EXPECT_TRUE(wait_for_screen(&xs, &shot, [](const rgb_image *img) {
        return near_colour(pixel_at(img, 625, 31), 0, 0, 0, 0);
    }, 2000)) << "no pressed up button";
    button_up(&xs, 1);
    move_pointer(&xs, 600, 300);
    EXPECT_EQ(quit_with_esc(), 0);
}

// ---------------------------------------------------------------- the shipped skin

// The same moves with the shipped skin, watched through the articles shown:
// links, back while active and inactive, forward, menu.
TEST_F(ReaderTest, ShippedSkinLinksAndHistory)
{
    const skin_geometry &g = shipped_skin;
    prepare();
    ASSERT_TRUE(open_navigation(g));
    auto press_at = [&](int x, int y) {
        point(x, y);
        click(&xs);
        move_pointer(&xs, 600, 300);
    };
    const int back_x = 300, back_y = 436, fwd_x = 361, fwd_y = 436, menu_x = 619, menu_y = 21;
    press_at(link_x(g), line_y(g, 2));
    ASSERT_TRUE(wait_marker(g, a_marker));
    press_at(link_x(g), line_y(g, 3));
    ASSERT_TRUE(wait_marker(g, b_marker));
    press_at(back_x, back_y);
    ASSERT_TRUE(wait_marker(g, a_marker));
    press_at(back_x, back_y);
    ASSERT_TRUE(wait_marker(g, index_marker));
    press_at(back_x, back_y);
    sleep_ms(400);
    ASSERT_TRUE(wait_marker(g, index_marker)) << "back went past the first entry";
    press_at(fwd_x, fwd_y);
    ASSERT_TRUE(wait_marker(g, a_marker));
    press_at(fwd_x, fwd_y);
    ASSERT_TRUE(wait_marker(g, b_marker));
    press_at(menu_x, menu_y);
    ASSERT_TRUE(wait_marker(g, index_marker));
    press_at(fwd_x, fwd_y);
    sleep_ms(400);
    EXPECT_TRUE(wait_marker(g, index_marker)) << "forward reached an entry the index button cleared";
    press_at(link_x(g), line_y(g, 4));
    ASSERT_TRUE(wait_marker(g, c_marker));
    press_at(back_x, back_y);
    ASSERT_TRUE(wait_marker(g, index_marker));
    press_at(fwd_x, fwd_y);
    EXPECT_TRUE(wait_marker(g, c_marker));
    EXPECT_EQ(quit_with_esc(), 0);
}
