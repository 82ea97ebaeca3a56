// tests/e2e/sharp_test.cpp - the page at any size: it fills the screen or
// the window at the largest size of its shape, centred on black, the
// pictures and the skin scaled with the sharp filter and the article's text
// drawn at the screen's resolution on the unchanged layout; clicks land on
// the same links at every size.
#include <X11/keysym.h>
#include <errno.h>
#include <math.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "session.h"

namespace {

// Where the page stands on the screen and how large it is.
struct page_rect {
    int x, y, w, h;
};

page_rect fitted(int area_x, int area_y, int area_w, int area_h)
{
    int w = area_w, h = area_w * 3 / 4;
    if (h > area_h) {
        h = area_h;
        w = area_h * 4 / 3;
    }
    page_rect r = { area_x + (area_w - w) / 2, area_y + (area_h - h) / 2, w, h };
    return r;
}

// The first screen pixel of page pixel i along a side of n screen pixels
// for `page` page pixels.
int first_of(int i, int n, int page)
{
    return (int)(((long long)i * n + page - 1) / page);
}

// The page read back from the screen: each page pixel the average of the
// screen pixels that belong to it.
rgb_image page_of(const rgb_image &big, int page_w = 640, int page_h = 480)
{
    rgb_image p;
    p.w = page_w;
    p.h = page_h;
    p.px.assign((size_t)page_w * page_h * 3, 0);
    for (int j = 0; j < page_h; j++) {
        int y0 = first_of(j, big.h, page_h), y1 = first_of(j + 1, big.h, page_h);
        for (int i = 0; i < page_w; i++) {
            int x0 = first_of(i, big.w, page_w), x1 = first_of(i + 1, big.w, page_w);
            long sum[3] = { 0, 0, 0 }, n = 0;
            for (int y = y0; y < y1; y++)
                for (int x = x0; x < x1; x++, n++)
                    for (int c = 0; c < 3; c++)
                        sum[c] += big.px[((size_t)y * big.w + x) * 3 + c];
            for (int c = 0; c < 3; c++)
                p.px[((size_t)j * page_w + i) * 3 + c] = (unsigned char)(n ? (sum[c] + n / 2) / n : 0);
        }
    }
    return p;
}

const unsigned char *px(const rgb_image &img, int x, int y)
{
    return &img.px[((size_t)y * img.w + x) * 3];
}

// The sharp filter's screen pixel (x, y) for `frame` shown at w x h: the
// page pixels under it weighted by how much of it each covers.
void sharp_pixel(const rgb_image &frame, int w, int h, int x, int y, double out[3])
{
    out[0] = out[1] = out[2] = 0;
    double fx = (double)w / frame.w, fy = (double)h / frame.h;
    int i0 = (int)(x / fx), j0 = (int)(y / fy);
    for (int j = j0; j <= j0 + 1 && j < frame.h; j++)
        for (int i = i0; i <= i0 + 1 && i < frame.w; i++) {
            double cx = fmin(x + 1, (i + 1) * fx) - fmax(x, i * fx);
            double cy = fmin(y + 1, (j + 1) * fy) - fmax(y, j * fy);
            if (cx <= 0 || cy <= 0)
                continue;
            for (int c = 0; c < 3; c++)
                out[c] += cx * cy * px(frame, i, j)[c];
        }
}

// Page pixels of the text area where the frame shows text: pixels of
// another colour than the area's most common one, and their neighbours.
std::vector<char> text_ink(const rgb_image &frame, const skin_geometry &g)
{
    std::vector<char> ink((size_t)frame.w * frame.h, 0);
    // The background: the colour of the most pixels in the area.
    std::vector<std::pair<unsigned, int>> counts;
    unsigned bg = 0;
    int best = 0;
    {
        std::vector<unsigned> all;
        for (int y = g.text_y1; y < g.text_y2; y++)
            for (int x = g.text_x1; x < g.text_x2; x++) {
                const unsigned char *p = px(frame, x, y);
                all.push_back((unsigned)p[0] << 16 | p[1] << 8 | p[2]);
            }
        std::sort(all.begin(), all.end());
        for (size_t i = 0; i < all.size();) {
            size_t k = i;
            while (k < all.size() && all[k] == all[i])
                k++;
            if ((int)(k - i) > best) {
                best = (int)(k - i);
                bg = all[i];
            }
            i = k;
        }
    }
    for (int y = g.text_y1; y < g.text_y2; y++)
        for (int x = g.text_x1; x < g.text_x2; x++) {
            const unsigned char *p = px(frame, x, y);
            if (((unsigned)p[0] << 16 | p[1] << 8 | p[2]) == bg)
                continue;
            for (int dy = -1; dy <= 1; dy++)
                for (int dx = -1; dx <= 1; dx++) {
                    int u = x + dx, v = y + dy;
                    if (u >= 0 && v >= 0 && u < frame.w && v < frame.h)
                        ink[(size_t)v * frame.w + u] = 1;
                }
        }
    return ink;
}

// The first screen pixel outside the text that is not the sharp filter's
// pixel of `frame` (within rounding), or "".
// tol: the rounding of the screen's channels (a 16-bit desktop keeps 5 or 6
// bits of each).
std::string sharp_mismatch(const rgb_image &big, const rgb_image &frame, const std::vector<char> &ink,
                           double tol = 3.5)
{
    for (int y = 0; y < big.h; y++)
        for (int x = 0; x < big.w; x++) {
            int i = (int)((long long)x * frame.w / big.w), j = (int)((long long)y * frame.h / big.h);
            int i2 = (int)((long long)(x + 1) * frame.w / big.w), j2 = (int)((long long)(y + 1) * frame.h / big.h);
            if (ink[(size_t)j * frame.w + i] || (i2 < frame.w && ink[(size_t)j * frame.w + i2])
                || (j2 < frame.h && ink[(size_t)j2 * frame.w + i]))
                continue;
            double want[3];
            sharp_pixel(frame, big.w, big.h, x, y, want);
            for (int c = 0; c < 3; c++)
                if (fabs(px(big, x, y)[c] - want[c]) > tol)
                    return "screen pixel " + std::to_string(x) + "," + std::to_string(y) + " channel "
                        + std::to_string(c) + " is " + std::to_string(px(big, x, y)[c]) + ", the filter gives "
                        + std::to_string(want[c]);
        }
    return "";
}

// 1 when every screen pixel outside `r` is black.
int border_is_black(const rgb_image &screen, page_rect r)
{
    for (int y = 0; y < screen.h; y++)
        for (int x = 0; x < screen.w; x++) {
            if (x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h)
                continue;
            const unsigned char *c = px(screen, x, y);
            if (c[0] || c[1] || c[2])
                return 0;
        }
    return 1;
}

// Colour changes between neighbouring screen pixels of the text area, in
// rows and columns: those inside one page pixel's square and those across
// two page pixels.
struct edge_count {
    long inside, across;
};

edge_count text_edges(const rgb_image &big, const skin_geometry &g)
{
    edge_count e = { 0, 0 };
    int x1 = first_of(g.text_x1, big.w, 640), x2 = first_of(g.text_x2, big.w, 640);
    int y1 = first_of(g.text_y1, big.h, 480), y2 = first_of(g.text_y2, big.h, 480);
    for (int y = y1; y < y2 - 1; y++)
        for (int x = x1; x < x2 - 1; x++) {
            const unsigned char *a = px(big, x, y);
            for (int d = 0; d < 2; d++) {
                int u = x + (d == 0), v = y + (d == 1);
                const unsigned char *b = px(big, u, v);
                if (abs(a[0] - b[0]) + abs(a[1] - b[1]) + abs(a[2] - b[2]) < 24)
                    continue;
                int same = d == 0 ? (long long)x * 640 / big.w == (long long)u * 640 / big.w
                                  : (long long)y * 480 / big.h == (long long)v * 480 / big.h;
                if (same)
                    e.inside++;
                else
                    e.across++;
            }
        }
    return e;
}

// 1 when every ink pixel of `a` has ink of `b` within `r` pixels.
int ink_near(const std::vector<char> &a, const std::vector<char> &b, int w, int h, std::string *where, int r = 1)
{
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            if (!a[(size_t)y * w + x])
                continue;
            int found = 0;
            for (int dy = -r; dy <= r && !found; dy++)
                for (int dx = -r; dx <= r && !found; dx++) {
                    int u = x + dx, v = y + dy;
                    found = u >= 0 && v >= 0 && u < w && v < h && b[(size_t)v * w + u];
                }
            if (!found) {
                *where = std::to_string(x) + "," + std::to_string(y);
                return 0;
            }
        }
    return 1;
}

// Text pixels of the text area: far from the area's background colour `bg`.
std::vector<char> ink_of(const rgb_image &page, const skin_geometry &g, const unsigned char *bg)
{
    std::vector<char> ink((size_t)page.w * page.h, 0);
    for (int y = g.text_y1; y < g.text_y2; y++)
        for (int x = g.text_x1; x < g.text_x2; x++) {
            const unsigned char *p = px(page, x, y);
            ink[(size_t)y * page.w + x] = abs(p[0] - bg[0]) + abs(p[1] - bg[1]) + abs(p[2] - bg[2]) > 200;
        }
    return ink;
}

std::string nav_title(void) { return "Paginor - nav.zin"; }

// A page as the web has them (UTF-8 Polish text, headings, a list, a long
// paragraph that breaks over several lines), for mkzin import.
const char web_page[] =
    "<!DOCTYPE html><html lang=\"pl\"><head><meta charset=\"utf-8\"><title>Strona</title></head><body>\n"
    "<h1>Zażółć gęślą jaźń</h1>\n"
    "<p>Pchnąć w tę łódź jeża lub ośm skrzyń fig. Ten akapit jest długi, żeby łamał się na kilka wierszy "
    "w obszarze tekstu, tak jak zwykła strona z sieci, i dalszy ciąg zdania, który zawija się dalej.</p>\n"
    "<h2>Drugi tytuł</h2>\n<ul><li>pierwszy punkt listy</li><li>drugi punkt, nieco dłuższy od pierwszego</li></ul>\n"
    "<p>Koniec strony z <b>pogrubieniem</b> i <i>kursywą</i>.</p>\n</body></html>\n";

} // namespace

class SharpTest : public ReaderTest {
protected:
    rgb_image big;

    int grab_rect(page_rect r, rgb_image *img) { return grab_area(&xs, r.x, r.y, r.w, r.h, img); }

    // 1 when the page at `r` shows marker `m` (read from the page's pixels).
    int shows(page_rect r, const article_marker &m)
    {
        return grab_rect(r, &big) && shows_marker(&(const rgb_image &)page_of(big), shipped_skin, m);
    }

    // Starts the reader on `zin` with `options`, the pointer on the border,
    // and waits until the page at the place `place` gives shows `m`.
    int open_at(const std::string &zin, const std::vector<std::string> &options,
                const std::function<page_rect()> &place, const article_marker &m = index_marker)
    {
        std::vector<std::string> args = options;
        args.push_back(zin);
        reader = reader_proc();
        reader.pid = -1;
        if (!start_reader(&reader, &tree, &xs, args))
            return 0;
        move_pointer(&xs, 1, 1);
        for (long waited = 0; waited < WAIT_MS; waited += 350) {
            if (wait_until([&] { return shows(place(), m); }, 300, 30)) {
                // The pointer to the same page pixel at every size: the
                // page draws it, and frames compared hold it alike.
                move_to_page(place(), POINTER_X, POINTER_Y);
                sleep_ms(300);
                return 1;
            }
            if (!reader_running(&reader))
                return 0;
            key_tap(&xs, XK_x);
        }
        return 0;
    }

    std::string nav(void)
    {
        std::string zin = tree.root + "nav.zin";
        if (!file_exists(zin))
            build_issue(zin, navigation_issue());
        return zin;
    }

    // The reader's managed window, as in_window last found it.
    client_window win;

    // Where the page stands in the reader's managed window (640x480 at the
    // origin while no window is found).
    page_rect in_window(void)
    {
        page_rect r = { 0, 0, 640, 480 };
        if (find_client(&xs, nav_title(), &win))
            r = fitted(win.x, win.y, win.w, win.h);
        return r;
    }

    // Asks the window manager for a window of w x h at (at, at) and waits
    // until the window is that size.
    int resize_window(int at, int w, int h)
    {
        std::string geometry = "0," + std::to_string(at) + "," + std::to_string(at) + "," + std::to_string(w) + ","
            + std::to_string(h);
        if (run_command({ "env", std::string("DISPLAY=") + xs.name, "wmctrl", "-r", nav_title(), "-e", geometry }) != 0)
            return 0;
        return wait_until([&] { return find_client(&xs, nav_title(), &win) && win.w == w && win.h == h; });
    }

    // Closes the reader's window through the window manager; 1 when the
    // reader then ends.
    int close_window(void)
    {
        return run_command({ "env", std::string("DISPLAY=") + xs.name, "wmctrl", "-c", nav_title() }) == 0
            && wait_reader_exit(&reader, 5000);
    }

    // The factor-1 frame of the navigation index (the screen at least 640x480).
    int factor_one_frame(rgb_image *frame)
    {
        page_rect one = { (xs.width - 640) / 2, (xs.height - 480) / 2, 640, 480 };
        if (!open_at(nav(), { "--scale", "1" }, [&] { return one; }))
            return 0;
        int ok = grab_rect(one, frame);
        return quit_with_esc() == 0 && ok;
    }

    // Where the pointer rests while pages are compared: a bare part of the
    // text area.
    enum { POINTER_X = 600, POINTER_Y = 380 };

    // Moves the pointer to page pixel (x, y) of the page at `r`, in steps
    // as a hand does, so the reader sees it arrive.
    void move_to_page(page_rect r, int x, int y)
    {
        int sx = r.x + (int)(((2LL * x + 1) * r.w) / 1280), sy = r.y + (int)(((2LL * y + 1) * r.h) / 960);
        for (int i = 8; i >= 0; i--) {
            move_pointer(&xs, sx - i * 3, sy);
            sleep_ms(10);
        }
    }

    // Clicks page pixel (x, y) of the page at `r`.
    void click_page(page_rect r, int x, int y)
    {
        move_to_page(r, x, y);
        sleep_ms(200);
        click(&xs);
        sleep_ms(100);
        move_to_page(r, POINTER_X, POINTER_Y);
    }
};

struct fill_case {
    int w, h, depth;
    page_rect page;
};

class FullScreenFillTest : public SharpTest, public ::testing::WithParamInterface<fill_case> {};

// Full screen at any size: the page takes the largest size of its shape,
// centred on black; outside the text every screen pixel is the sharp
// filter's of the factor-1 frame; a click at the scaled place of a link
// follows it.
TEST_P(FullScreenFillTest, PageFillsTheScreenSharplyAndClicksFollowLinks)
{
    const fill_case &c = GetParam();
    prepare(c.depth, 1, c.w, c.h);
    rgb_image frame;
    ASSERT_TRUE(factor_one_frame(&frame));
    EXPECT_EQ(fitted(0, 0, c.w, c.h).w, c.page.w);
    ASSERT_TRUE(open_at(nav(), {}, [&] { return c.page; })) << "index not shown at " << c.page.w << "x" << c.page.h;
    std::vector<char> ink = text_ink(frame, shipped_skin);
    std::string mismatch;
    EXPECT_TRUE(wait_until([&] {
        return grab_rect(c.page, &big) && (mismatch = sharp_mismatch(big, frame, ink, c.depth == 24 ? 3.5 : 9)).empty();
    }, 3000, 100)) << mismatch;
    ASSERT_TRUE(grab_screen(&xs, &shot));
    EXPECT_TRUE(border_is_black(shot, c.page));

    click_page(c.page, shipped_skin.text_x1 + 60,
               shipped_skin.text_y1 + 2 * shipped_skin.line_pitch + shipped_skin.line_pitch / 2);
    EXPECT_TRUE(wait_until([&] { return shows(c.page, a_marker); })) << "the link at its scaled place was not followed";
    EXPECT_EQ(quit_with_esc(), 0);
}

INSTANTIATE_TEST_SUITE_P(Screens, FullScreenFillTest,
                         ::testing::Values(fill_case{ 1366, 768, 24, { 171, 0, 1024, 768 } },
                                           fill_case{ 3840, 2160, 24, { 480, 0, 2880, 2160 } },
                                           fill_case{ 1920, 1080, 16, { 240, 0, 1440, 1080 } }),
                         [](const ::testing::TestParamInfo<fill_case> &i) {
                             return std::to_string(i.param.w) + "x" + std::to_string(i.param.h) + "_"
                                 + std::to_string(i.param.depth) + "bit";
                         });

// At 3840x2160 the text is drawn finer than the page's pixels: most colour
// changes of the text area lie inside one page pixel's square. With
// `fit = whole` the page takes factor 4 as it always did: every 4x4 block
// is the factor-1 frame's pixel, and no change lies inside one.
TEST_F(SharpTest, TextIsDrawnAtTheScreensResolution)
{
    prepare(24, 1, 3840, 2160);
    rgb_image frame;
    ASSERT_TRUE(factor_one_frame(&frame));
    page_rect any = { 480, 0, 2880, 2160 };
    ASSERT_TRUE(open_at(nav(), {}, [&] { return any; }));
    sleep_ms(300);
    ASSERT_TRUE(grab_rect(any, &big));
    edge_count e = text_edges(big, shipped_skin);
    EXPECT_GT(e.inside, e.across) << "inside " << e.inside << ", across " << e.across;
    EXPECT_GT(e.inside + e.across, 1000);
    // The same words where they were: the page read back has its text where
    // the factor-1 frame has it.
    rgb_image back = page_of(big);
    unsigned char bg[3];
    memcpy(bg, px(frame, shipped_skin.text_x2 - 2, shipped_skin.text_y2 - 2), 3);
    std::vector<char> a = ink_of(frame, shipped_skin, bg), b = ink_of(back, shipped_skin, bg);
    std::string where;
    EXPECT_TRUE(ink_near(a, b, 640, 480, &where)) << "factor-1 text missing at " << where;
    EXPECT_TRUE(ink_near(b, a, 640, 480, &where)) << "text where factor 1 has none at " << where;
    ASSERT_EQ(quit_with_esc(), 0);

    ASSERT_TRUE(write_file(tree.save + "screen.cfg", "fit = whole\n"));
    page_rect four = { 640, 120, 2560, 1920 };
    ASSERT_TRUE(open_at(nav(), {}, [&] { return four; }));
    sleep_ms(300);
    ASSERT_TRUE(grab_rect(four, &big));
    e = text_edges(big, shipped_skin);
    EXPECT_EQ(e.inside, 0) << "whole factor: inside " << e.inside << ", across " << e.across;
    EXPECT_GT(e.across, 1000);
    std::vector<char> none((size_t)640 * 480, 0);
    EXPECT_EQ(sharp_mismatch(big, frame, none, 0.5), "");
    ASSERT_EQ(quit_with_esc(), 0);
}

// At 1920x1080 with `fit = whole`: factor 2, every 2x2 block (outside the
// text and in it) is the factor-1 frame's pixel, as whole factors always
// were.
TEST_F(SharpTest, WholeFitKeepsSquareBlocksOutsideTheText)
{
    prepare(24, 1, 1920, 1080);
    rgb_image frame;
    ASSERT_TRUE(factor_one_frame(&frame));
    ASSERT_TRUE(write_file(tree.save + "screen.cfg", "mode = fullscreen\nscale = 0\nfit = whole\n"));
    page_rect two = { 320, 60, 1280, 960 };
    ASSERT_TRUE(open_at(nav(), {}, [&] { return two; }));
    std::string first;
    EXPECT_TRUE(wait_until([&] {
        if (!grab_rect(two, &big))
            return 0;
        first = "";
        for (int y = 0; y < big.h && first.empty(); y++)
            for (int x = 0; x < big.w && first.empty(); x++)
                if (memcmp(px(big, x, y), px(frame, x / 2, y / 2), 3) != 0)
                    first = std::to_string(x) + "," + std::to_string(y);
        return (int)first.empty();
    }, 3000, 100)) << "screen pixel " << first << " is not its page pixel";
    ASSERT_EQ(quit_with_esc(), 0);
    EXPECT_EQ(read_file(tree.save + "screen.cfg"), "mode = fullscreen\nscale = 0\nfit = whole\n");
}

// The layout does not change with the size: on screens that give factors
// 1, 1.6, 2, 3 and 4.5 the page read back has its text where the factor-1
// frame has it (the navigation index, the demo's story with its centred
// titles in three fonts, and a web page brought in by mkzin import), the
// link focus stands round the same
// words, and a click at the scaled place of a link follows it.
TEST_F(SharpTest, SameLinesAndLinksAtEveryFactor)
{
    struct { const char *factor; int w; } sizes[] = { { "1", 640 }, { "1.6", 1024 }, { "2", 1280 },
                                                     { "3", 1920 }, { "4.5", 2880 } };
    const std::string demo = std::string(PAGINOR_APP_DIR) + "/demo.zin";
    prepare(24, 1, 640, 480);
    // The imported page: mkzin import, then build.
    const std::string mkzin = std::string(PAGINOR_BINARY_DIR) + "/tools/mkzin/mkzin";
    const std::string imported = tree.root + "imported.zin";
    ASSERT_TRUE(write_file(tree.root + "page.html", web_page));
    ASSERT_EQ(run_command({ mkzin, "import", "-o", tree.root + "imported", tree.root + "page.html" }), 0);
    ASSERT_EQ(run_command({ mkzin, "build", "-i", "web", "-o", imported, tree.root + "imported" }), 0);
    const char *names[] = { "navigation", "demo", "imported" };
    for (int issue = 0; issue < 3; issue++) {
        std::vector<char> want, want_focus;
        unsigned char bg[3] = { 0, 0, 0 };
        for (const auto &f : sizes) {
            SCOPED_TRACE(std::string(names[issue]) + " at factor " + f.factor);
            int w = f.w, h = f.w * 3 / 4;
            stop_xserver(&xs);
            ASSERT_TRUE(start_xserver(&xs, 24, w, h));
            page_rect r = { 0, 0, w, h };
            if (issue == 0) {
                // At the index each time, not at the article the last
                // run's click opened.
                ASSERT_TRUE(open_at(nav(), { "--index" }, [&] { return r; }));
            } else {
                if (issue == 1)
                    ASSERT_TRUE(start_reader(&reader, &tree, &xs, { "--article", "story.htm", demo }));
                else
                    ASSERT_TRUE(start_reader(&reader, &tree, &xs, { "--article", "index.htm", imported }));
                move_to_page(r, POINTER_X, 470);
                // Drawn and still: two reads a while apart alike.
                rgb_image last;
                ASSERT_TRUE(wait_until([&] {
                    sleep_ms(300);
                    int same = grab_rect(r, &big) && last.px == big.px;
                    last = big;
                    return same;
                }));
            }
            ASSERT_TRUE(grab_rect(r, &big));
            rgb_image back = page_of(big);
            if (want.empty()) {
                memcpy(bg, px(back, shipped_skin.text_x2 - 2, shipped_skin.text_y2 - 2), 3);
                want = ink_of(back, shipped_skin, bg);
                long n = std::count(want.begin(), want.end(), 1);
                ASSERT_GT(n, 500) << "too little text to compare";
            }
            std::vector<char> got = ink_of(back, shipped_skin, bg);
            // Within two page pixels: the text kit hints a large font's
            // glyphs anew at each size (an accent's edge may move by a
            // pixel); a line broken elsewhere moves whole words.
            std::string where;
            EXPECT_TRUE(ink_near(want, got, 640, 480, &where, 2)) << "factor-1 text missing at " << where;
            EXPECT_TRUE(ink_near(got, want, 640, 480, &where, 2)) << "text where factor 1 has none at " << where;
            if (issue == 0) {
                // Tab draws the link focus round the first link: round the
                // same words at every factor.
                key_tap(&xs, XK_Tab);
                sleep_ms(500);
                ASSERT_TRUE(grab_rect(r, &big));
                got = ink_of(page_of(big), shipped_skin, bg);
                if (want_focus.empty())
                    want_focus = got;
                EXPECT_NE(want_focus, want) << "no link focus drawn";
                EXPECT_TRUE(ink_near(want_focus, got, 640, 480, &where, 2)) << "focus or text missing at " << where;
                EXPECT_TRUE(ink_near(got, want_focus, 640, 480, &where, 2)) << "focus or text misplaced at " << where;
                click_page(r, shipped_skin.text_x1 + 60,
                           shipped_skin.text_y1 + 2 * shipped_skin.line_pitch + shipped_skin.line_pitch / 2);
                EXPECT_TRUE(wait_until([&] { return shows(r, a_marker); })) << "the link was not followed";
            }
            EXPECT_EQ(quit_with_esc(), 0);
        }
    }
}

// Under openbox: the window opens at the largest page the work area takes;
// resized by hand, the page follows the window's size at any factor, centred on black (a 900x700 window holds a
// 900x675 page, 4:3 kept; a 1400x1000 one a 1333x1000 page, the window's
// height), and a click at a link's scaled place follows it.
TEST_F(SharpTest, WindowResizedByHandKeepsTheLargestPageThatFits)
{
    prepare(24, 1, 1920, 1080);
    ASSERT_TRUE(start_window_manager(&xs));
    ASSERT_TRUE(open_at(nav(), { "--window" }, [&] { return in_window(); }));
    // Opened as large as the work area takes at any factor: above the whole
    // factor 2 (1280x960), the page's shape.
    ASSERT_TRUE(find_client(&xs, nav_title(), &win));
    EXPECT_GT(win.h, 960);
    EXPECT_LE(abs(win.w * 3 - win.h * 4), 4) << win.w << "x" << win.h;
    struct { int w, h, page_w, page_h; } sizes[] = { { 900, 700, 900, 675 }, { 1400, 1000, 1333, 1000 } };
    for (const auto &s : sizes) {
        SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
        ASSERT_TRUE(resize_window(50, s.w, s.h)) << win.w << "x" << win.h;
        page_rect r = in_window();
        EXPECT_EQ(r.w, s.page_w);
        EXPECT_EQ(r.h, s.page_h);
        EXPECT_TRUE(wait_until([&] { return shows(r, index_marker); })) << "the page is not at " << r.w << "x" << r.h;
        rgb_image around;
        ASSERT_TRUE(grab_area(&xs, win.x, win.y, win.w, win.h, &around));
        page_rect inside = { r.x - win.x, r.y - win.y, r.w, r.h };
        EXPECT_TRUE(border_is_black(around, inside));
        // The page's own edge pixels are not black: it fills that rectangle.
        const unsigned char *corner = px(around, inside.x + inside.w - 1, inside.y + inside.h - 1);
        EXPECT_GT(corner[0] + corner[1] + corner[2], 0);
    }
    page_rect r = in_window();
    click_page(r, shipped_skin.text_x1 + 60, shipped_skin.text_y1 + 2 * shipped_skin.line_pitch + shipped_skin.line_pitch / 2);
    EXPECT_TRUE(wait_until([&] { return shows(r, a_marker); })) << "the link in the resized window was not followed";
    EXPECT_TRUE(close_window());
}

// Under openbox on a 3840x2160 screen: the first frame the window shows
// after a resize has its text drawn at the new size's resolution, not the
// page's text scaled (the still page is drawn again only every two
// seconds, so a resize that showed scaled text would keep it that long).
TEST_F(SharpTest, TextIsSharpInTheFirstFrameAfterAResize)
{
    prepare(24, 1, 3840, 2160);
    ASSERT_TRUE(start_window_manager(&xs));
    ASSERT_TRUE(open_at(nav(), { "--window" }, [&] { return in_window(); }));
    // Factors 3.125 and 4.375: a page pixel is three or more screen pixels,
    // so the page's own text scaled changes colour inside a page pixel's
    // square at most as often as across two (only at the filter's mixed
    // pixel), and text at the screen's resolution far more often.
    struct { int w, h; } sizes[] = { { 2000, 1500 }, { 3000, 2100 } };
    for (const auto &s : sizes) {
        SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
        ASSERT_TRUE(resize_window(60, s.w, s.h)) << win.w << "x" << win.h;
        page_rect r = in_window();
        // The first read-back that shows the page at its new size.
        ASSERT_TRUE(wait_until([&] { return shows(r, index_marker); })) << "the page is not at " << r.w << "x" << r.h;
        edge_count e = text_edges(big, shipped_skin);
        EXPECT_GT(e.inside, e.across) << "inside " << e.inside << ", across " << e.across;
        EXPECT_GT(e.inside + e.across, 1000);
    }
    EXPECT_TRUE(close_window());
}

// The shared memory segments that process `pid` made and has attached (an
// older segment of the same process number, left by another program, has
// none attached).
std::vector<int> segments_attached_by(pid_t pid)
{
    std::vector<int> ids;
    struct shm_info info;
    int last = shmctl(0, SHM_INFO, (struct shmid_ds *)&info);
    for (int i = 0; i <= last; i++) {
        struct shmid_ds ds;
        int id = shmctl(i, SHM_STAT, &ds);
        if (id >= 0 && ds.shm_cpid == pid && ds.shm_nattch > 0)
            ids.push_back(id);
    }
    return ids;
}

// How many of the segments `ids` still exist (marked for removal or not).
int segments_left(const std::vector<int> &ids)
{
    int n = 0;
    for (int id : ids) {
        struct shmid_ds ds;
        n += shmctl(id, IPC_STAT, &ds) == 0;
    }
    return n;
}

// A reader killed outright leaves no shared memory behind: its images'
// segments (the library's page and the scaled page) go with it once the
// server lets go of them.
TEST_F(SharpTest, KilledReaderLeavesNoSharedMemory)
{
    // Segments left by other programs may have used up the system's
    // number of them: then the reader cannot make any either.
    int probe = shmget(IPC_PRIVATE, 4096, IPC_CREAT | 0600);
    if (probe < 0)
        GTEST_SKIP() << "the system has no shared memory segment left: " << strerror(errno);
    shmctl(probe, IPC_RMID, NULL);
    prepare(24, 1, 1920, 1080);
    page_rect any = fitted(0, 0, 1920, 1080);
    ASSERT_TRUE(open_at(nav(), {}, [&] { return any; }));
    std::vector<int> ids = segments_attached_by(reader.pid);
    EXPECT_GE(ids.size(), 2u) << "the screen's images are not in shared memory";
    kill(reader.pid, SIGKILL);
    ASSERT_TRUE(wait_reader_exit(&reader, 5000));
    EXPECT_TRUE(wait_until([&] { return segments_left(ids) == 0; })) << segments_left(ids) << " left";
}

// At 3840x2160 with the help window open: the library's thread draws the
// pointer over the page while the window's dialog runs, and where the
// pointer passed over the article's text, the text is as sharp as before
// (the same screen pixels), not the page's text scaled.
TEST_F(SharpTest, PointerOverTheTextBesideAWindowLeavesItSharp)
{
    prepare(24, 1, 3840, 2160);
    page_rect any = { 480, 0, 2880, 2160 };
    ASSERT_TRUE(open_at(nav(), {}, [&] { return any; }));
    move_pointer(&xs, 5, 5);   // over the border: the page shows no pointer
    sleep_ms(300);
    // The left margin of the text area, beside the help window.
    const int x1 = shipped_skin.text_x1, x2 = shipped_skin.text_x1 + 70;
    const int y1 = shipped_skin.text_y1, y2 = shipped_skin.text_y1 + 3 * shipped_skin.line_pitch;
    page_rect strip = { any.x + first_of(x1, any.w, 640), any.y + first_of(y1, any.h, 480),
                        first_of(x2, any.w, 640) - first_of(x1, any.w, 640),
                        first_of(y2, any.h, 480) - first_of(y1, any.h, 480) };
    rgb_image before, after, whole;
    ASSERT_TRUE(grab_rect(strip, &before));
    ASSERT_TRUE(grab_rect(any, &whole));
    edge_count e = text_edges(whole, shipped_skin);
    ASSERT_GT(e.inside, e.across);   // sharp to begin with
    key_tap(&xs, XK_F1);
    ASSERT_TRUE(wait_until([&] {
        rgb_image now;
        return grab_rect(any, &now) && memcmp(px(now, any.w / 2, any.h / 2), px(whole, any.w / 2, any.h / 2), 3) != 0;
    })) << "no help window";
    for (int x = x1 + 2; x < x2; x += 6) {
        move_to_page(any, x, y1 + shipped_skin.line_pitch);
        sleep_ms(40);
    }
    {
        // The pointer is there, over the text, while the window is open.
        rgb_image mid;
        move_to_page(any, x1 + 30, y1 + shipped_skin.line_pitch);
        sleep_ms(100);
        ASSERT_TRUE(grab_rect(strip, &mid));
        long d = 0;
        for (int y = 0; y < strip.h; y++)
            for (int x = 0; x < strip.w; x++)
                d += memcmp(px(before, x, y), px(mid, x, y), 3) != 0;
        EXPECT_GT(d, 500) << "no pointer over the text";
    }
    move_pointer(&xs, 5, 5);
    sleep_ms(300);
    ASSERT_TRUE(grab_rect(strip, &after));
    long differ = 0;
    for (int y = 0; y < strip.h; y++)
        for (int x = 0; x < strip.w; x++)
            differ += memcmp(px(before, x, y), px(after, x, y), 3) != 0;
    EXPECT_EQ(differ, 0) << "screen pixels of the text changed where the pointer passed";
    key_tap(&xs, XK_Escape);
    sleep_ms(200);
    ASSERT_EQ(quit_with_esc(), 0);
}

// A window over the article at a size the page's pixels do not divide: the
// window is the sharp filter's picture of the factor-1 frame with the
// window, nothing of the article's screen-resolution text in it (the
// demo's white letters stand where the window's white comes, and the text
// was laid there).
TEST_F(SharpTest, AWindowOverTheArticleShowsNothingOfTheTextUnderIt)
{
    prepare(24, 1, 1366, 768);
    page_rect one = { (1366 - 640) / 2, (768 - 480) / 2, 640, 480 };
    const std::string demo = std::string(PAGINOR_APP_DIR) + "/demo.zin";
    // The demo's index past its intro picture, still, the pointer off it.
    auto open_demo = [&](std::vector<std::string> args, page_rect r) -> int {
        args.push_back("--index");
        args.push_back(demo);
        reader = reader_proc();
        reader.pid = -1;
        if (!start_reader(&reader, &tree, &xs, args))
            return 0;
        move_pointer(&xs, 1, 1);
        rgb_image first, now;
        if (!wait_until([&] { return grab_rect(r, &first); }))
            return 0;
        sleep_ms(500);
        key_tap(&xs, XK_x);   // past the intro picture
        return wait_until([&] {
            sleep_ms(300);
            return grab_rect(r, &now) && grab_rect(r, &big) && now.px == big.px && now.px != first.px;
        });
    };
    auto help_open = [&](page_rect r, rgb_image *shot) -> int {
        rgb_image before;
        if (!grab_rect(r, &before))
            return 0;
        key_tap(&xs, XK_F1);
        int shown = wait_until([&] {
            rgb_image now;
            return grab_rect(r, &now) && memcmp(px(now, r.w / 2, r.h / 2), px(before, r.w / 2, r.h / 2), 3) != 0;
        });
        move_pointer(&xs, 1, 1);   // off the page
        sleep_ms(400);
        return shown && grab_rect(r, shot);
    };
    rgb_image plain, with_help;
    ASSERT_TRUE(open_demo({ "--scale", "1" }, one));
    ASSERT_TRUE(grab_rect(one, &plain));
    ASSERT_TRUE(help_open(one, &with_help)) << "no help window at factor 1";
    key_tap(&xs, XK_Escape);
    sleep_ms(200);
    ASSERT_EQ(quit_with_esc(), 0);

    // The window's box: where the two factor-1 frames differ, a pixel in.
    int x1 = 640, y1 = 480, x2 = -1, y2 = -1;
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++)
            if (memcmp(px(plain, x, y), px(with_help, x, y), 3) != 0) {
                x1 = std::min(x1, x);
                y1 = std::min(y1, y);
                x2 = std::max(x2, x);
                y2 = std::max(y2, y);
            }
    ASSERT_GT(x2 - x1, 100);
    ASSERT_GT(y2 - y1, 100);
    std::vector<char> outside((size_t)640 * 480, 1);
    for (int y = y1 + 1; y < y2; y++)
        for (int x = x1 + 1; x < x2; x++)
            outside[(size_t)y * 640 + x] = 0;

    page_rect any = { 171, 0, 1024, 768 };
    ASSERT_TRUE(open_demo({}, any));
    ASSERT_TRUE(help_open(any, &big)) << "no help window";
    EXPECT_EQ(sharp_mismatch(big, with_help, outside, 3.5), "")
        << "the window's box " << x1 << "," << y1 << " to " << x2 << "," << y2;
    key_tap(&xs, XK_Escape);
    sleep_ms(200);
    ASSERT_EQ(quit_with_esc(), 0);
}
