// tests/e2e/window_test.cpp - the reader on today's desktops with `fit =
// whole`: the page scaled by the largest whole factor (every page pixel a
// square block), full screen at the desktop's resolution and
// in a managed window; clicks at scaled positions; Alt+Enter, Alt+Tab and
// the window manager's close request under a real window manager (openbox);
// the screen mode kept for the next start; focus changes with a key held.
#include <X11/keysym.h>
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "session.h"
// After gtest (in session.h): Xlib defines macros such as None and Bool.
#include <X11/Xlib.h>
#include <X11/Xatom.h>

namespace {

struct screen_case {
    int w, h, depth;
    int full_k;      // the factor full screen shows the page at
    int window_k;    // the factor of the managed window (its frame must fit too)
};

std::string case_name(const screen_case &c)
{
    return std::to_string(c.w) + "x" + std::to_string(c.h) + "_" + std::to_string(c.depth) + "bit";
}

const screen_case screen_cases[] = {
    { 1024, 768, 24, 1, 1 },
    { 1920, 1080, 24, 2, 2 },
    { 2560, 1440, 24, 3, 2 },
    { 1024, 768, 16, 1, 1 },
    { 1920, 1080, 16, 2, 2 },
    { 2560, 1440, 16, 3, 2 },
    { 1920, 1080, 15, 2, 2 },
};

// Where the page stands on the screen.
struct page_place {
    int x, y, k;
};

page_place centred(int area_x, int area_y, int area_w, int area_h, int k)
{
    page_place p = { area_x + (area_w - 640 * k) / 2, area_y + (area_h - 480 * k) / 2, k };
    return p;
}

// Reads the page back at `p` and gives it as the 640x480 frame it shows:
// the top-left pixel of each k x k block.
int grab_page(xserver *xs, page_place p, rgb_image *page, rgb_image *scaled = NULL)
{
    rgb_image big;
    if (!grab_area(xs, p.x, p.y, 640 * p.k, 480 * p.k, &big))
        return 0;
    page->w = 640;
    page->h = 480;
    page->px.resize(640 * 480 * 3);
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++)
            memcpy(&page->px[(y * 640 + x) * 3], &big.px[((size_t)(y * p.k) * big.w + x * p.k) * 3], 3);
    if (scaled)
        *scaled = big;
    return 1;
}

// The first place where the scaled image is not the frame in k x k blocks,
// or "" when it is.
std::string block_mismatch(const rgb_image &scaled, const rgb_image &frame, int k)
{
    for (int y = 0; y < scaled.h; y++)
        for (int x = 0; x < scaled.w; x++) {
            const unsigned char *s = &scaled.px[((size_t)y * scaled.w + x) * 3];
            const unsigned char *f = &frame.px[((size_t)(y / k) * frame.w + x / k) * 3];
            if (memcmp(s, f, 3) != 0)
                return "screen pixel " + std::to_string(x) + "," + std::to_string(y) + " is not page pixel "
                    + std::to_string(x / k) + "," + std::to_string(y / k);
        }
    return "";
}

// 1 when every pixel of the screen outside the page at `p` is black.
int border_is_black(const rgb_image &screen, page_place p)
{
    for (int y = 0; y < screen.h; y++)
        for (int x = 0; x < screen.w; x++) {
            if (x >= p.x && x < p.x + 640 * p.k && y >= p.y && y < p.y + 480 * p.k)
                continue;
            const unsigned char *c = &screen.px[((size_t)y * screen.w + x) * 3];
            if (c[0] || c[1] || c[2])
                return 0;
        }
    return 1;
}

// Middle of line n of the text area, and a point well inside a link there.
int line_y(const skin_geometry &g, int n) { return g.text_y1 + n * g.line_pitch + g.line_pitch / 2; }
int link_x(const skin_geometry &g) { return g.text_x1 + 60; }

std::string nav_title(void) { return "Paginor - nav.zin"; }

} // namespace

// The scaled screen's checks: pages read back at a place and factor.
class ScaledReaderTest : public ReaderTest {
protected:
    rgb_image page;

    // The screen position of page pixel (x, y) at `p`: the middle of its block.
    int sx(page_place p, int x) { return p.x + x * p.k + p.k / 2; }
    int sy(page_place p, int y) { return p.y + y * p.k + p.k / 2; }

    // Starts the reader on the navigation issue with `options`, the pointer
    // left on the black border, and waits until the page at `p` shows `m`
    // (tapping x through the intro picture). `p` may be found only once
    // the window is up: `place` gives it.
    int open_nav(const std::vector<std::string> &options, const std::function<page_place()> &place,
                 const article_marker &m = index_marker)
    {
        std::string zin = tree.root + "nav.zin";
        if (!file_exists(zin) && !build_issue(zin, navigation_issue()))
            return 0;
        std::vector<std::string> args = options;
        args.push_back(zin);
        reader = reader_proc();
        reader.pid = -1;
        if (!start_reader(&reader, &tree, &xs, args))
            return 0;
        move_pointer(&xs, 1, 1);
        for (long waited = 0; waited < WAIT_MS; waited += 350) {
            page_place p = place();
            if (wait_until([&] { return grab_page(&xs, p, &page) && shows_marker(&page, shipped_skin, m); }, 300, 30)) {
                // The border again, in case the reader placed the pointer
                // while it started; its picture leaves the page.
                move_pointer(&xs, 2, 2);
                move_pointer(&xs, 1, 1);
                sleep_ms(300);
                return 1;
            }
            if (!reader_running(&reader))
                return 0;
            key_tap(&xs, XK_x);
        }
        return 0;
    }

    // The tests of whole factors: SAVE/screen.cfg asks for them.
    void use_whole_factors(void)
    {
        ASSERT_TRUE(write_file(tree.save + "screen.cfg", whole_cfg));
    }
    const std::string whole_cfg = "fit = whole\n";

    int wait_page(page_place p, const article_marker &m, int timeout_ms = WAIT_MS)
    {
        return wait_until([&] { return grab_page(&xs, p, &page) && shows_marker(&page, shipped_skin, m); },
                          timeout_ms, 30);
    }

    // Clicks page pixel (x, y) at `p`, then puts the pointer back on the border.
    void click_page(page_place p, int x, int y)
    {
        // Moved there in steps, as a hand does, so the reader sees it arrive.
        for (int i = 8; i >= 0; i--) {
            move_pointer(&xs, sx(p, x) - i * 3, sy(p, y));
            sleep_ms(10);
        }
        sleep_ms(200);
        click(&xs);
        sleep_ms(100);
        move_pointer(&xs, 1, 1);
    }

    void alt_enter(void)
    {
        key_down(&xs, XK_Alt_L);
        key_tap(&xs, XK_Return);
        key_up(&xs, XK_Alt_L);
    }

    // Waits for the reader's window in the given state; fills *c.
    int wait_client(client_window *c, int fullscreen, int w, int h)
    {
        return wait_until([&] {
            return find_client(&xs, nav_title(), c) && c->fullscreen == fullscreen && c->w == w && c->h == h;
        }, WAIT_MS, 50);
    }

    int run_in_display(const std::vector<std::string> &cmd)
    {
        std::vector<std::string> argv = { "env", std::string("DISPLAY=") + xs.name };
        argv.insert(argv.end(), cmd.begin(), cmd.end());
        return run_command(argv);
    }
};

class WindowTest : public ScaledReaderTest, public ::testing::WithParamInterface<screen_case> {};

// Without a window manager: the page fills the screen at the largest factor,
// every page pixel a k x k block of the very frame the reader shows at
// factor 1, on black; the pointer picture is scaled with the page; a click
// at the scaled place of a link follows it.
TEST_P(WindowTest, FullScreenShowsTheFrameInSquareBlocksAndClicksMapToThePage)
{
    const screen_case &c = GetParam();
    prepare(c.depth, 1, c.w, c.h);
    use_whole_factors();
    page_place one = centred(0, 0, c.w, c.h, 1);
    ASSERT_TRUE(open_nav({ "--scale", "1" }, [&] { return one; })) << "index not shown at factor 1";
    ASSERT_TRUE(grab_page(&xs, one, &page));
    rgb_image frame = page;
    ASSERT_EQ(quit_with_esc(), 0);

    page_place p = centred(0, 0, c.w, c.h, c.full_k);
    ASSERT_TRUE(open_nav({}, [&] { return p; })) << "index not shown at factor " << c.full_k;
    rgb_image scaled;
    EXPECT_TRUE(wait_until([&]() -> int {
        return grab_page(&xs, p, &page, &scaled) && block_mismatch(scaled, frame, p.k).empty();
    }, 3000, 50)) << block_mismatch(scaled, frame, p.k);

    ASSERT_TRUE(grab_screen(&xs, &shot));
    EXPECT_TRUE(border_is_black(shot, p));

    // The pointer on the page: its picture is drawn into the frame and scaled
    // with it, so the page is still made of k x k blocks, now differing from
    // the frame without it.
    for (int i = 10; i >= 0; i--) {
        move_pointer(&xs, sx(p, 320) - i * 4, sy(p, 300));
        sleep_ms(10);
    }
    EXPECT_TRUE(wait_until([&]() -> int {
        if (!grab_page(&xs, p, &page, &scaled))
            return 0;
        return !block_mismatch(scaled, frame, p.k).empty() && block_mismatch(scaled, page, p.k).empty();
    }, 3000, 50)) << "no pointer drawn in page blocks";
    // Over the page the desktop's pointer is hidden (the page draws its
    // own); over the black border it is the desktop's.
    EXPECT_EQ(pointer_picture_visible(&xs), 0);
    move_pointer(&xs, 1, 1);
    EXPECT_TRUE(wait_until([&] { return pointer_picture_visible(&xs) == 1; }, 2000, 20))
        << "no desktop pointer over the border";

    click_page(p, link_x(shipped_skin), line_y(shipped_skin, 2));
    EXPECT_TRUE(wait_page(p, a_marker)) << "the link at its scaled place was not followed";
    // No window manager to close the window: Alt+F4 is the reader's own,
    // and ends it without the outro picture's wait.
    key_down(&xs, XK_Alt_L);
    key_tap(&xs, XK_F4);
    key_up(&xs, XK_Alt_L);
    ASSERT_TRUE(wait_reader_exit(&reader, 5000)) << "Alt+F4 did not end the reader";
    EXPECT_EQ(reader_exit_code(&reader), 0);
    // Nothing switched modes: no screen settings written, no temporary file;
    // the last place read (the linked article) is kept.
    EXPECT_EQ(save_files(&tree), std::vector<std::string>({ "bookmarks.cfg", "screen.cfg", "zin.cfg" }));
    EXPECT_EQ(read_file(tree.save + "screen.cfg"), whole_cfg);
}

// Under openbox: full screen at the desktop's size; Alt+Enter gives a
// decorated window of the largest factor that fits the work area; the
// window manager's close request ends the reader at once with exit code 0;
// the window mode is the mode of the next start.
TEST_P(WindowTest, AltEnterGivesAManagedWindowAndTheCloseRequestEndsTheReader)
{
    const screen_case &c = GetParam();
    prepare(c.depth, 1, c.w, c.h);
    use_whole_factors();
    ASSERT_TRUE(start_window_manager(&xs)) << "openbox did not start";
    client_window win;
    page_place p = centred(0, 0, c.w, c.h, c.full_k);
    ASSERT_TRUE(open_nav({}, [&] { return p; }));
    ASSERT_TRUE(wait_client(&win, 1, c.w, c.h)) << "not full screen: " << win.w << "x" << win.h;

    alt_enter();
    int ww = 640 * c.window_k, wh = 480 * c.window_k;
    ASSERT_TRUE(wait_client(&win, 0, ww, wh)) << "window " << win.w << "x" << win.h << " fullscreen "
                                              << win.fullscreen;
    page_place in_window = { win.x, win.y, c.window_k };
    EXPECT_TRUE(wait_page(in_window, index_marker));
    // The window manager framed it, inside the screen.
    EXPECT_GT(win.y, 0) << "no title bar above the window";
    EXPECT_GE(win.x, 0);
    EXPECT_LE(win.x + win.w, c.w);
    EXPECT_LE(win.y + win.h, c.h);
    click_page(in_window, link_x(shipped_skin), line_y(shipped_skin, 2));
    EXPECT_TRUE(wait_page(in_window, a_marker)) << "link in the window not followed";

    // The close request: the shipped skin's outro picture would wait for a
    // key; a closed window does not.
    EXPECT_EQ(run_in_display({ "wmctrl", "-c", nav_title() }), 0);
    ASSERT_TRUE(wait_reader_exit(&reader, 5000)) << "the close request did not end the reader";
    EXPECT_EQ(reader_exit_code(&reader), 0);
    // The last place read (the linked article) is kept too.
    EXPECT_EQ(save_files(&tree), std::vector<std::string>({ "bookmarks.cfg", "screen.cfg", "zin.cfg" }));
    EXPECT_NE(read_file(tree.save + "screen.cfg").find("mode = window"), std::string::npos);

    // The next start opens the window, at the last place read; Alt+Enter
    // brings full screen back.
    ASSERT_TRUE(open_nav({}, [&] {
        client_window w;
        page_place at = { 0, 0, c.window_k };
        if (find_client(&xs, nav_title(), &w)) {
            at.x = w.x;
            at.y = w.y;
        }
        return at;
    }, a_marker));
    EXPECT_TRUE(wait_client(&win, 0, ww, wh));
    alt_enter();
    EXPECT_TRUE(wait_client(&win, 1, c.w, c.h));
    EXPECT_TRUE(wait_page(p, a_marker));
    EXPECT_EQ(run_in_display({ "wmctrl", "-c", nav_title() }), 0);
    ASSERT_TRUE(wait_reader_exit(&reader, 5000));
    EXPECT_EQ(reader_exit_code(&reader), 0);
    EXPECT_NE(read_file(tree.save + "screen.cfg").find("mode = fullscreen"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Screens, WindowTest, ::testing::ValuesIn(screen_cases),
                         [](const ::testing::TestParamInfo<screen_case> &i) { return case_name(i.param); });

// Focus moves away with Alt+Tab while a key is held and comes back: the
// other program comes forward (in both modes), the held key does not go on
// scrolling, and the first key after the return acts once.
class FocusTest : public ScaledReaderTest, public ::testing::WithParamInterface<bool> {
protected:
    unsigned long active_window(void)
    {
        Atom type;
        int format;
        unsigned long n = 0, after;
        unsigned char *data = NULL;
        unsigned long id = 0;
        if (XGetWindowProperty(xs.dpy, DefaultRootWindow(xs.dpy), XInternAtom(xs.dpy, "_NET_ACTIVE_WINDOW", False),
                               0, 1, False, XA_WINDOW, &type, &format, &n, &after, &data) == Success && data && n == 1)
            id = ((unsigned long *)data)[0];
        if (data)
            XFree(data);
        return id;
    }
    void alt_tab(void)
    {
        key_down(&xs, XK_Alt_L);
        key_tap(&xs, XK_Tab);
        key_up(&xs, XK_Alt_L);
    }
    // The long page's offset at `p`; -999 when it cannot be read.
    int offset_at(page_place p)
    {
        int offset;
        if (!grab_page(&xs, p, &page) || !long_article_offset(&page, shipped_skin, &offset))
            return -999;
        return offset;
    }
    // Waits until the offset stays the same for `still_ms`; returns it.
    int settled_offset(page_place p, int still_ms = 600)
    {
        int last = offset_at(p);
        for (int waited = 0; waited < WAIT_MS; waited += still_ms) {
            sleep_ms(still_ms);
            int now = offset_at(p);
            if (now == last && now != -999)
                return now;
            last = now;
        }
        return -999;
    }
};

TEST_P(FocusTest, AltTabWithAKeyHeldLeavesNoKeyStuckAndLosesNoInput)
{
    const int windowed = GetParam();
    prepare(24, 1, 1920, 1080);
    use_whole_factors();
    ASSERT_TRUE(start_window_manager(&xs));
    // Another program, opened before the reader.
    Window other = XCreateSimpleWindow(xs.dpy, DefaultRootWindow(xs.dpy), 100, 100, 300, 200, 0, 0,
                                       WhitePixel(xs.dpy, DefaultScreen(xs.dpy)));
    XStoreName(xs.dpy, other, "other");
    XMapWindow(xs.dpy, other);
    XSync(xs.dpy, False);
    client_window o;
    ASSERT_TRUE(wait_until([&] { return find_client(&xs, "other", &o); }));

    std::string zin = tree.root + "long.zin";
    ASSERT_TRUE(build_issue(zin, long_issue(60)));
    ASSERT_TRUE(start_reader(&reader, &tree, &xs, { windowed ? "--window" : "--fullscreen", zin }));
    const std::string title = "Paginor - long.zin";
    client_window win;
    ASSERT_TRUE(wait_until([&] {
        return find_client(&xs, title, &win) && active_window() == win.id && win.fullscreen == !windowed
            && (windowed ? win.w == 1280 : win.w == 1920);
    })) << "the reader's window did not come up focused";
    page_place p = windowed ? page_place{ win.x, win.y, 2 } : centred(0, 0, 1920, 1080, 2);
    move_pointer(&xs, 1900, 1070);
    for (int waited = 0; waited < WAIT_MS && offset_at(p) != 0; waited += 350) {
        key_tap(&xs, XK_x);   // through the intro picture
        sleep_ms(300);
    }
    ASSERT_EQ(settled_offset(p), 0);

    // Down held; Alt+Tab to the other program while it is held.
    key_down(&xs, XK_Down);
    ASSERT_TRUE(wait_until([&] { return offset_at(p) <= -2 * shipped_skin.line_h; }, 3000)) << "Down did not scroll";
    alt_tab();
    EXPECT_TRUE(wait_until([&] { return active_window() == o.id; }, 3000)) << "Alt+Tab did not reach the other program";
    key_up(&xs, XK_Down);   // let go while the other program has the keyboard
    // The other program is in front: its white shows where it stands.
    EXPECT_TRUE(wait_until([&] {
        rgb_image spot;
        return grab_area(&xs, o.x + 150, o.y + 100, 1, 1, &spot) && near_colour(pixel_at(&spot, 0, 0), 255, 255, 255, 0);
    }, 3000)) << "the other program stayed hidden";
    int stopped = settled_offset(p);
    ASSERT_NE(stopped, -999);
    sleep_ms(500);
    EXPECT_EQ(offset_at(p), stopped) << "the reader went on scrolling without focus";

    alt_tab();
    EXPECT_TRUE(wait_until([&] { return active_window() == win.id; }, 3000)) << "Alt+Tab did not come back";
    sleep_ms(500);
    EXPECT_EQ(offset_at(p), stopped) << "a key stayed held after the focus came back";
    key_tap(&xs, XK_Down);
    EXPECT_TRUE(wait_until([&] { return offset_at(p) == stopped - shipped_skin.line_h; }, 3000))
        << "the first key after the return did not scroll one line: " << offset_at(p) << " from " << stopped;
    sleep_ms(400);
    EXPECT_EQ(offset_at(p), stopped - shipped_skin.line_h) << "one press scrolled more than once";
    EXPECT_EQ(quit_with_esc(), 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, FocusTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &i) {
                             return std::string(i.param ? "Window" : "FullScreen");
                         });

// A close request while the help window is open ends the reader too; a
// window resized by hand keeps the page at the largest factor that fits,
// centred on black.
TEST_F(ScaledReaderTest, ResizedWindowAndAClosedHelpWindow)
{
    prepare(24, 1, 1920, 1080);
    use_whole_factors();
    ASSERT_TRUE(start_window_manager(&xs));
    client_window win;
    ASSERT_TRUE(open_nav({ "--window" }, [&] {
        page_place at = { 0, 0, 2 };
        if (find_client(&xs, nav_title(), &win)) {
            at.x = win.x;
            at.y = win.y;
        }
        return at;
    }));
    ASSERT_TRUE(find_client(&xs, nav_title(), &win));
    EXPECT_EQ(win.w, 1280);
    EXPECT_EQ(win.h, 960);
    // Resized to less than twice the page: factor 1, centred.
    EXPECT_EQ(run_in_display({ "wmctrl", "-r", nav_title(), "-e", "0,100,100,1000,700" }), 0);
    ASSERT_TRUE(wait_until([&] { return find_client(&xs, nav_title(), &win) && win.w == 1000 && win.h == 700; }))
        << win.w << "x" << win.h;
    page_place one = centred(win.x, win.y, win.w, win.h, 1);
    EXPECT_TRUE(wait_page(one, index_marker)) << "the page is not centred at factor 1";
    rgb_image around;
    ASSERT_TRUE(grab_area(&xs, win.x, win.y, win.w, win.h, &around));
    page_place inside = { one.x - win.x, one.y - win.y, 1 };
    EXPECT_TRUE(border_is_black(around, inside));
    // Larger again: factor 2.
    EXPECT_EQ(run_in_display({ "wmctrl", "-r", nav_title(), "-e", "0,50,50,1400,1000" }), 0);
    ASSERT_TRUE(wait_until([&] { return find_client(&xs, nav_title(), &win) && win.w == 1400; }));
    EXPECT_TRUE(wait_page(centred(win.x, win.y, win.w, win.h, 2), index_marker)) << "not at factor 2 again";

    key_tap(&xs, XK_F1);   // the help window
    sleep_ms(500);
    // Its pointer, the library's arrow, is drawn with the page: in 2x2
    // blocks, the desktop's pointer hidden over it.
    page_place two = centred(win.x, win.y, win.w, win.h, 2);
    for (int i = 10; i >= 0; i--) {
        move_pointer(&xs, sx(two, 200) - i * 4, sy(two, 200));
        sleep_ms(10);
    }
    rgb_image scaled, before;
    ASSERT_TRUE(grab_page(&xs, two, &before));
    for (int i = 0; i < 10; i++) {
        move_pointer(&xs, sx(two, 200) + i * 4, sy(two, 200));
        sleep_ms(10);
    }
    EXPECT_TRUE(wait_until([&]() -> int {
        return grab_page(&xs, two, &page, &scaled) && block_mismatch(scaled, page, 2).empty()
            && !block_mismatch(scaled, before, 2).empty();
    }, 3000, 50)) << "the help window's pointer is not drawn in page blocks: "
                     << block_mismatch(scaled, page, 2) << " / " << block_mismatch(scaled, before, 2);

    EXPECT_EQ(pointer_picture_visible(&xs), 0) << "an X cursor over the page in the help window";
    EXPECT_EQ(run_in_display({ "wmctrl", "-c", nav_title() }), 0);
    ASSERT_TRUE(wait_reader_exit(&reader, 5000)) << "the close request did not end the reader in the help window";
    EXPECT_EQ(reader_exit_code(&reader), 0);
    EXPECT_EQ(save_files(&tree), std::vector<std::string>({ "screen.cfg", "zin.cfg" }));
    EXPECT_EQ(read_file(tree.save + "screen.cfg"), whole_cfg);
}

// The README's picture: the demo issue in a window at factor 2 under
// openbox, with its frame, when PAGINOR_SCREENSHOT_DIR names a folder (as
// for the demo tour's pictures).
TEST_F(ScaledReaderTest, ScreenshotOfTheDemoInAWindow)
{
    const char *dir = getenv("PAGINOR_SCREENSHOT_DIR");
    if (!dir)
        GTEST_SKIP() << "PAGINOR_SCREENSHOT_DIR not set";
    prepare(24, 1, 1920, 1080);
    use_whole_factors();
    ASSERT_TRUE(start_window_manager(&xs));
    ASSERT_TRUE(start_reader(&reader, &tree, &xs, { "--window", std::string(PAGINOR_APP_DIR) + "/demo.zin" }));
    client_window win;
    ASSERT_TRUE(wait_until([&] { return find_client(&xs, "Paginor - demo.zin", &win) && win.w == 1280; }));
    move_pointer(&xs, 1, 1);
    sleep_ms(1500);
    key_tap(&xs, XK_x);   // past the intro picture
    sleep_ms(1500);
    long e[4] = { 0, 0, 0, 0 };
    Atom type;
    int format;
    unsigned long n = 0, after;
    unsigned char *data = NULL;
    if (XGetWindowProperty(xs.dpy, win.id, XInternAtom(xs.dpy, "_NET_FRAME_EXTENTS", False), 0, 4, False,
                           XA_CARDINAL, &type, &format, &n, &after, &data) == Success && data && n == 4)
        for (int i = 0; i < 4; i++)
            e[i] = ((long *)data)[i];
    if (data)
        XFree(data);
    rgb_image img;
    ASSERT_TRUE(grab_area(&xs, win.x - (int)e[0], win.y - (int)e[2], win.w + (int)(e[0] + e[1]),
                          win.h + (int)(e[2] + e[3]), &img));
    EXPECT_TRUE(save_png(&img, std::string(dir) + "/window-factor2.png"));
    EXPECT_EQ(quit_with_esc(), 0);
}

// Unknown options and bad factors: one line on standard error and exit
// code 2, no message box; without an issue the usage box (exit 0); --help
// and --version answer on standard output with exit 0. Nothing is opened,
// nothing written.
TEST_F(ScaledReaderTest, UnknownOptionsEndWithOneLineAndTheUsageListsEveryOption)
{
    prepare(24, 1, 1024, 768);
    struct { std::vector<std::string> args; int code; const char *err, *out; bool box; } cases[] = {
        { { "--bogus", "nav.zin" }, 2, "Paginor: unknown option (a file of that name: paginor -- NAME): --bogus", "", false },
        { { "nav.zin", "--windowed" }, 2, "Paginor: unknown option (a file of that name: paginor -- NAME): --windowed", "", false },
        { { "--scale", "0", "nav.zin" }, 2, "Paginor: --scale takes a factor from 1 to 16, not: 0", "", false },
        { { "--scale", "x", "nav.zin" }, 2, "Paginor: --scale takes a factor from 1 to 16, not: x", "", false },
        { { "--window" }, 0, "", "", true },
        { { "nav.zin", "--help" }, 0, "", "Usage: Paginor name.zin\nOr just click on name.zin icon\n", false },
        { { "--version", "--bogus" }, 0, "", "Paginor v 2.0\n", false },
    };
    size_t shown = 0;
    for (const auto &c : cases) {
        std::string what;
        for (const std::string &a : c.args)
            what += " " + a;
        reader = reader_proc();
        reader.pid = -1;
        ASSERT_TRUE(start_reader(&reader, &tree, &xs, c.args));
        ASSERT_TRUE(wait_reader_exit(&reader, WAIT_MS)) << what;
        EXPECT_EQ(reader_exit_code(&reader), c.code) << what;
        std::string err = reader_stderr(&reader), out = reader_stdout(&reader);
        if (c.err[0])
            EXPECT_EQ(err, std::string(c.err) + " (paginor --help lists the options)\n") << what;
        else
            EXPECT_EQ(err, "") << what;
        EXPECT_EQ(out.compare(0, strlen(c.out), c.out), 0) << what << ": " << out;
        if (c.out[0] == 'U')
            for (const char *opt : { "--window", "--fullscreen", "--scale N", "--article NAME", "--article-log",
                                     "--at Y", "--help", "--version", "-s " })
                EXPECT_NE(out.find(opt), std::string::npos) << opt;
        std::vector<std::string> m = recorded_messages(&tree);
        if (c.box)
            shown++;
        ASSERT_EQ(m.size(), shown) << what;
        if (c.box)
            EXPECT_EQ(m.back().compare(0, 55, "Usage: Paginor name.zin\nOr just click on name.zin icon\n"), 0) << m.back();
    }
    EXPECT_EQ(save_files(&tree), std::vector<std::string>({ "zin.cfg" }));
}

// The setup window on a scaled screen: drawn with the page (every pixel in
// 2x2 blocks, its texts where the page puts them), and the pointer it
// places lands on the scaled place of its field.
TEST_F(ScaledReaderTest, SetupWindowIsScaledAndPlacesThePointerOnItsField)
{
    prepare(24, 1, 1920, 1080);
    use_whole_factors();
    page_place p = centred(0, 0, 1920, 1080, 2);
    ASSERT_TRUE(open_nav({}, [&] { return p; }));
    const int black = 0;
    auto setup_shown = [&](const rgb_image *img) {
        return setup_window_shown(img)
            && kit_text_at(img, 110, 187, "System path:", rgb{ black, black, black }, rgb{ 255, 255, 255 });
    };
    // The shipped skin's setup button; the pointer stays there, for the
    // window to move it.
    for (int i = 8; i >= 0; i--) {
        move_pointer(&xs, sx(p, 588) - i * 3, sy(p, 80));
        sleep_ms(10);
    }
    sleep_ms(200);
    click(&xs);
    rgb_image scaled;
    ASSERT_TRUE(wait_until([&] { return grab_page(&xs, p, &page, &scaled) && setup_shown(&page); }))
        << "no setup window";
    EXPECT_EQ(block_mismatch(scaled, page, 2), "");
    // The window put the pointer on its field, page (115, 208).
    Window root, child;
    int rx = -1, ry = -1, wx, wy;
    unsigned int mask;
    ASSERT_TRUE(wait_until([&] {
        XQueryPointer(xs.dpy, DefaultRootWindow(xs.dpy), &root, &child, &rx, &ry, &wx, &wy, &mask);
        return (rx - p.x) / 2 == 115 && (ry - p.y) / 2 == 208;
    }, 3000)) << "pointer at " << rx << "," << ry << ", page " << (rx - p.x) / 2 << "," << (ry - p.y) / 2;
    key_tap(&xs, XK_Escape);   // Cancel: nothing written
    EXPECT_TRUE(wait_until([&] { return grab_page(&xs, p, &page) && !setup_shown(&page); })) << "setup stayed";
    EXPECT_EQ(quit_with_esc(), 0);
    EXPECT_EQ(save_files(&tree), std::vector<std::string>({ "screen.cfg", "zin.cfg" }));
    EXPECT_EQ(read_file(tree.save + "screen.cfg"), whole_cfg);
}

// The saved settings are used at the start; --scale and --window override
// them for one run and leave the file as it was.
TEST_F(ScaledReaderTest, SavedSettingsAndTheOptionsThatOverrideThem)
{
    prepare(24, 1, 1920, 1080);
    const std::string saved = "mode = fullscreen\nscale = 1\n";
    ASSERT_TRUE(write_file(tree.save + "screen.cfg", saved));
    // Saved: full screen at factor 1 on a screen that fits 2.
    page_place one = centred(0, 0, 1920, 1080, 1);
    ASSERT_TRUE(open_nav({}, [&] { return one; })) << "the saved factor 1 was not used";
    rgb_image screen;
    ASSERT_TRUE(grab_screen(&xs, &screen));
    EXPECT_TRUE(border_is_black(screen, one));
    EXPECT_EQ(quit_with_esc(), 0);
    // --scale 2 for this run.
    page_place two = centred(0, 0, 1920, 1080, 2);
    ASSERT_TRUE(open_nav({ "--scale", "2" }, [&] { return two; })) << "--scale 2 not used";
    EXPECT_EQ(quit_with_esc(), 0);
    // --window: without a window manager, a window of the page at the
    // saved factor, centred.
    ASSERT_TRUE(open_nav({ "--window" }, [&] { return one; })) << "--window not used";
    client_window win;
    ASSERT_TRUE(find_client(&xs, nav_title(), &win));
    EXPECT_EQ(win.w, 640);
    EXPECT_EQ(win.h, 480);
    EXPECT_EQ(quit_with_esc(), 0);
    EXPECT_EQ(read_file(tree.save + "screen.cfg"), saved);
}

// The reader's windows on a screen scaled by 2: each shows, block for
// block, what the same window shows at factor 1 (background, frame, button
// outlines and texts in place over the page), and the pointer moves with
// the mouse while the window is open.
TEST_F(ScaledReaderTest, WindowsAtFactorTwoAreTheFactorOneWindowsInBlocks)
{
    prepare(24, 1, 1920, 1080);
    use_whole_factors();
    auto tap = [](xserver *xs, unsigned long mod, unsigned long key) {
        if (mod)
            key_down(xs, mod);
        key_tap(xs, key);
        if (mod)
            key_up(xs, mod);
    };
    struct wcase {
        const char *name;
        unsigned long mod, key;   // 0 key: the setup button is clicked
        int title_y;              // the title, centred on the page
        const char *text;
    };
    const wcase cases[] = {
        { "help", 0, XK_F1, -1, "-PANEL BUTTONS-" },
        { "setup", 0, 0, 166, "SETUP" },
        { "find", XK_Control_L, XK_f, 46, "FIND IN THE ISSUE" },
    };
    for (const wcase &c : cases) {
        rgb_image frame[2];
        for (int k = 1; k <= 2; k++) {
            page_place p = centred(0, 0, 1920, 1080, k);
            std::vector<std::string> opts;
            if (k == 1)
                opts = { "--scale", "1" };
            ASSERT_TRUE(open_nav(opts, [&] { return p; })) << c.name << " factor " << k;
            // The pointer at the same page place in both runs.
            for (int i = 8; i >= 0; i--) {
                move_pointer(&xs, sx(p, c.key ? 200 : 588) - i * k, sy(p, c.key ? 420 : 80));
                sleep_ms(10);
            }
            sleep_ms(200);
            if (c.key)
                tap(&xs, c.mod, c.key);
            else
                click(&xs);
            auto shown = [&](const rgb_image *img) {
                return c.title_y < 0 ? help_page_shown(img, c.text)
                                     : centred_kit_text_at(img, 320, c.title_y, c.text, rgb{ 0, 0, 0 }, rgb{ 255, 255, 255 });
            };
            rgb_image scaled;
            ASSERT_TRUE(wait_until([&] { return grab_page(&xs, p, &page, &scaled) && shown(&page); }))
                << "no " << c.name << " window at factor " << k;
            sleep_ms(400);   // drawn whole
            ASSERT_TRUE(grab_page(&xs, p, &frame[k - 1], &scaled));
            if (k == 2) {
                EXPECT_EQ(block_mismatch(scaled, frame[1], 2), "") << c.name;
                EXPECT_EQ(block_mismatch(scaled, frame[0], 2), "") << c.name << ": not the factor 1 window";
                // The pointer follows the mouse while the window is open.
                rgb_image moved, moved_scaled;
                for (int i = 1; i <= 10; i++) {
                    move_pointer(&xs, sx(p, 320 + i * 3), sy(p, 460));
                    sleep_ms(10);
                }
                EXPECT_TRUE(wait_until([&] {
                    return grab_page(&xs, p, &moved, &moved_scaled) && block_mismatch(moved_scaled, moved, 2).empty()
                        && !block_mismatch(moved_scaled, frame[1], 2).empty();
                }, 3000, 50)) << c.name << ": the pointer did not move in the window";
            }
            key_tap(&xs, XK_Escape);
            EXPECT_TRUE(wait_until([&] { return grab_page(&xs, p, &page) && !shown(&page); })) << c.name << " stayed";
            EXPECT_EQ(quit_with_esc(), 0);
        }
    }
}
