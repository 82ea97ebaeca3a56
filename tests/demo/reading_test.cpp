// tests/demo/reading_test.cpp - reading through long articles with the real
// reader at 1920x1080 (the page at factor 2) under the shipped skin: paging
// shows every line whole on some screen (against a tall drawing of the whole
// article by the text engine), the end stops, the overlay scroll indicator,
// back and forward to where each article was left, the start at the last
// place read (or the index), a double click that acts once, the panel's
// feedback, and Up and Down drawing exactly what the engine draws there.
#include <X11/keysym.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include <allegro.h>

#include "engine.h"
#include "session.h"
#include "common/screen.h"
#include "common/uifont.h"
#include "shell/scroll.h"
#include "skin/skin.h"
#include "text/compiler.h"
#include "text/render.h"
#include "text/stream.h"

namespace {

const std::string app = PAGINOR_APP_DIR;

// Where the page stands on the 1920x1080 screen: centred at factor 2.
const int PAGE_X = (1920 - 1280) / 2, PAGE_Y = (1080 - 960) / 2, K = 2;
const skin_geometry &g = shipped_skin;
const int PAGE_H = 295;                 // the shipped skin's text area height
// Columns at the text area's right edge where the indicator may stand.
const int EDGE = INDICATOR_WIDTH + INDICATOR_MARGIN + 2;

// The shipped skin's panel buttons, page pixels strictly inside each.
const int BACK_X = 300, BACK_Y = 436, FORWARD_X = 361, FORWARD_Y = 436;
const int DOWN_X = 342, DOWN_Y = 458, MUSIC_X = 497, MUSIC_Y = 436;

// ------------------------------------------------------------ engine drawings

// An article drawn whole by the engine, top to bottom, on black and on white:
// a pixel that is the same on both is ink drawn opaque (the glyphs' cores,
// text backgrounds, rules), whatever the page below it.
struct tall_drawing {
    int w = 0, h = 0;                         // h: the article's height
    std::vector<rgb> ink;                     // w * h; valid where `opaque`
    std::vector<unsigned char> opaque;        // w * h
    std::vector<std::pair<int, int>> bands;   // each line: top, height
};

// Compiles `name` (upper case) as the engine's current article.
void compile_article(const std::string &name)
{
    release_compiled_text();
    links_level_nr = links_level_history_nr = 0;
    compile_text(upper(name).c_str());
}

// The article's height as a pass from its top sums it.
int article_height(void)
{
    BITMAP *probe = create_bitmap(text_area_w, text_area_h);
    text_area_bitmap = probe;
    text_start_pos_y = 0;
    reset_renderer();
    display_text();
    text_area_bitmap = NULL;
    destroy_bitmap(probe);
    return text_end;
}

BITMAP *draw_tall(int height, int background, std::vector<std::pair<int, int>> *bands)
{
    BITMAP *b = create_bitmap(text_area_w, height);
    clear_to_color(b, background);
    text_area_bitmap = b;
    text_start_pos_y = 0;
    reset_renderer();
    display_text();
    text_area_bitmap = NULL;
    // The lines as the renderer moves its pen down the article.
    for (int y = 0; bands && y < height;) {
        int top, h;
        if (text_line_at(y, &top, &h) && h > 0 && top + h > y) {
            bands->push_back({ top, h });
            y = top + h;
        } else {
            y++;
        }
    }
    return b;
}

tall_drawing tall_of(const std::string &name)
{
    tall_drawing t;
    compile_article(name);
    t.h = article_height();
    t.w = text_area_w;
    BITMAP *black = draw_tall(t.h, makecol(0, 0, 0), &t.bands);
    BITMAP *white = draw_tall(t.h, makecol(255, 255, 255), NULL);
    t.ink.resize((size_t)t.w * t.h);
    t.opaque.resize((size_t)t.w * t.h);
    for (int y = 0; y < t.h; y++)
        for (int x = 0; x < t.w; x++) {
            int a = getpixel(black, x, y), b = getpixel(white, x, y);
            size_t i = (size_t)y * t.w + x;
            t.ink[i] = { getr(a), getg(a), getb(a) };
            t.opaque[i] = abs(getr(a) - getr(b)) <= 4 && abs(getg(a) - getg(b)) <= 4 && abs(getb(a) - getb(b)) <= 4;
        }
    destroy_bitmap(black);
    destroy_bitmap(white);
    return t;
}

// The text area as the reader draws it at scroll offset `offset`: the
// skin's background there, the article over it.
BITMAP *draw_at(const std::string &name, int offset)
{
    compile_article(name);
    article_height();
    BITMAP *b = create_bitmap(text_area_w, text_area_h);
    blit(skin_bitmap(SKIN_BACKGROUND), b, text_area.x1, text_area.y1, 0, 0, text_area_w, text_area_h);
    text_area_bitmap = b;
    text_start_pos_y = offset;
    reset_renderer();
    display_text();
    text_area_bitmap = NULL;
    text_start_pos_y = 0;
    return b;
}

// ------------------------------------------------------------ test issues

// About twenty screens of prose in the default font, with headings and lines
// of larger styles between the paragraphs (lines of several heights).
std::string prose_article(void)
{
    static const char *words[] = { "reader", "page", "line", "issue", "magazine", "story", "letter", "screen",
                                   "music", "picture", "gallery", "editor", "font", "style", "paper", "disk",
                                   "winter", "summer", "demo", "party", "code", "pixel", "module", "tracker" };
    std::string s = "<html><body>\n";
    unsigned seed = 7;
    for (int p = 0; p < 64; p++) {
        if (p % 6 == 0)
            s += "<font class=\"arial25b\" color=\"#FFC850\">Chapter " + std::to_string(p / 6 + 1) + "</font><br>\n";
        if (p % 6 == 3)
            s += "<font class=\"times20\">A quieter line in a serif of twenty</font> and plain words after it.<br>\n";
        for (int w = 0; w < 70; w++) {
            seed = seed * 1103515245u + 12345u;
            s += words[(seed >> 16) % (sizeof words / sizeof words[0])];
            s += w % 11 == 10 ? ". " : " ";
        }
        s += "<br>\n<br>\n";
    }
    return s + "</body></html>\n";
}

std::string zin_cfg(void) { return "ident = \"reading\"\n"; }

// An article of coloured lines (as long_article draws them) with a link to
// b.htm after the block of each line.
std::string linked_long_article(const article_marker &m, int lines)
{
    std::string s = "<html><body>\n" + marker_line(m);
    for (int k = 1; k < lines; k++) {
        rgb c = line_colour(k);
        char line[200];
        snprintf(line, sizeof line,
                 "<font color=\"#%02x%02x%02x\" bgcolor=\"#%02x%02x%02x\">MMMMMMMMMM</font> <a href=\"b.htm\">next</a><br>\n",
                 c.r, c.g, c.b, c.r, c.g, c.b);
        s += line;
    }
    return s + "</body></html>\n";
}

// The index links to a.htm on line 2; a.htm is long, every line linking to
// b.htm; b.htm is short.
std::vector<dat_object> visits_issue(void)
{
    std::string index = "<html><body>\n" + marker_line(index_marker) + "<br>\n<a href=\"a.htm\">LINKTOAAAAAAAAAAAAAAAAAAAA</a><br>\n</body></html>\n";
    std::string b = "<html><body>\n" + marker_line(b_marker) + "</body></html>\n";
    return { { "zin.cfg", zin_cfg() }, { "index.htm", index }, { "a.htm", linked_long_article(a_marker, 60) },
             { "b.htm", b }, { "music.xm", minimal_xm() } };
}

// ------------------------------------------------------------ the fixture

class Reading : public ReaderTest {
protected:
    rgb_image page;

    void SetUp() override
    {
        ReaderTest::SetUp();
        prepare(24, 1, 1920, 1080);
        // Whole factors, so that the page stands at factor 2 in blocks.
        ASSERT_TRUE(write_file(tree.save + "screen.cfg", "fit = whole\n"));
    }
    // The 640x480 page the screen shows: the top-left pixel of each block.
    int grab_page(rgb_image *out)
    {
        rgb_image big;
        if (!grab_area(&xs, PAGE_X, PAGE_Y, 640 * K, 480 * K, &big))
            return 0;
        out->w = 640;
        out->h = 480;
        out->px.resize(640 * 480 * 3);
        for (int y = 0; y < 480; y++)
            for (int x = 0; x < 640; x++)
                memcpy(&out->px[(y * 640 + x) * 3], &big.px[((size_t)(y * K) * big.w + x * K) * 3], 3);
        return 1;
    }
    int wait_page(const std::function<int(const rgb_image *)> &cond, int timeout_ms = WAIT_MS)
    {
        return wait_until([&] { return grab_page(&page) && cond(&page); }, timeout_ms, 30);
    }
    // The page once it has stopped changing (two reads in a row alike).
    void settled_page(void)
    {
        rgb_image before;
        grab_page(&before);
        for (int i = 0; i < 40; i++) {
            sleep_ms(60);
            grab_page(&page);
            if (page.px == before.px)
                return;
            before = page;
        }
    }
    // Starts the reader on `args` and waits until `cond` holds on the page,
    // tapping x through the intro picture.
    int start(const std::vector<std::string> &args, const std::function<int(const rgb_image *)> &cond)
    {
        reader = reader_proc();
        reader.pid = -1;
        if (!start_reader(&reader, &tree, &xs, args))
            return 0;
        move_pointer(&xs, 5, 5);
        for (long waited = 0; waited < WAIT_MS; waited += 400) {
            if (wait_page(cond, 400)) {
                // Onto a bare part of the panel and off the page again, so
                // that the reader has seen the pointer leave (it keeps
                // drawing its own where it last saw it on the page).
                point_page(200, 440);
                move_pointer(&xs, 5, 5);
                sleep_ms(300);
                return 1;
            }
            if (!reader_running(&reader))
                return 0;
            key_tap(&xs, XK_x);
        }
        return 0;
    }
    int shows(const rgb_image *img, const article_marker &m) { return shows_marker(img, g, m); }
public:
    void point_at(int x, int y) { point_page(x, y); }

protected:
    // The pointer to page pixel (x, y) in steps, as a hand moves it.
    void point_page(int x, int y)
    {
        for (int i = 8; i >= 0; i--) {
            move_pointer(&xs, PAGE_X + x * K + 1 - i * 3, PAGE_Y + y * K + 1);
            sleep_ms(10);
        }
        sleep_ms(150);
    }
    void click_page(int x, int y)
    {
        point_page(x, y);
        click(&xs);
        sleep_ms(50);
        move_pointer(&xs, 5, 5);
    }
    void with(unsigned long modifier, unsigned long keysym)
    {
        key_down(&xs, modifier);
        key_tap(&xs, keysym);
        key_up(&xs, modifier);
    }
    // The offset of the coloured long article on the page; 1 when found.
    int offset_of(const rgb_image *img, int *offset) { return long_article_offset(img, g, offset); }
};

// The indicator on `img`: the rows of its light middle at the text area's
// right edge. Returns 0 when none is drawn.
int indicator_rows(const rgb_image *img, int *first, int *last)
{
    int x = g.text_x2 - 1 - INDICATOR_MARGIN - INDICATOR_WIDTH / 2;
    *first = *last = -1;
    for (int y = g.text_y1; y < g.text_y2; y++)
        if (near_colour(pixel_at(img, x, y), 208, 208, 208, 6)) {
            if (*first < 0)
                *first = y;
            *last = y;
        }
    return *first >= 0;
}

// Any pixel of the indicator's rim or middle at the right edge.
int indicator_drawn(const rgb_image *img)
{
    int first, last;
    if (indicator_rows(img, &first, &last))
        return 1;
    int x = g.text_x2 - 1 - INDICATOR_MARGIN;
    for (int y = g.text_y1; y < g.text_y2; y++)
        if (near_colour(pixel_at(img, x, y), 32, 32, 32, 4) && near_colour(pixel_at(img, x - 3, y), 32, 32, 32, 4))
            return 1;
    return 0;
}

// ------------------------------------------------------------ paging

// Where the screen's text area stands in the tall drawing: the offset in
// [from, to] at which the most opaque ink matches (and least does not).
int find_offset(const tall_drawing &t, const rgb_image *img, int from, int to)
{
    int best = -1;
    long best_score = -1;
    for (int off = from; off <= to; off++) {
        long score = 0;
        for (int r = 0; r < PAGE_H && off + r < t.h; r++)
            for (int x = 0; x < t.w - EDGE; x++) {
                size_t i = (size_t)(off + r) * t.w + x;
                if (!t.opaque[i])
                    continue;
                rgb c = pixel_at(img, g.text_x1 + x, g.text_y1 + r);
                score += near_colour(c, t.ink[i].r, t.ink[i].g, t.ink[i].b, 16) ? 1 : -4;
            }
        if (score > best_score) {
            best_score = score;
            best = off;
        }
    }
    return best;
}

// 1 when every opaque ink pixel of rows [a, b] of the article shows on `img`
// scrolled to `off` (the rows within the page).
int rows_seen(const tall_drawing &t, const rgb_image *img, int off, int a, int b)
{
    if (a < off || b >= off + PAGE_H)
        return 0;
    for (int y = a; y <= b; y++)
        for (int x = 0; x < t.w - EDGE; x++) {
            size_t i = (size_t)y * t.w + x;
            if (!t.opaque[i])
                continue;
            rgb c = pixel_at(img, g.text_x1 + x, g.text_y1 + y - off);
            if (!near_colour(c, t.ink[i].r, t.ink[i].g, t.ink[i].b, 16))
                return 0;
        }
    return 1;
}

// 1 when the text area of both pages is the same, the indicator's columns
// left out.
int same_text(const rgb_image *a, const rgb_image *b)
{
    for (int y = g.text_y1; y < g.text_y2; y++)
        if (memcmp(&a->px[(y * 640 + g.text_x1) * 3], &b->px[(y * 640 + g.text_x1) * 3],
                   (size_t)(g.text_x2 - g.text_x1 - EDGE) * 3) != 0)
            return 0;
    return 1;
}

class Paging : public Reading, public ::testing::WithParamInterface<const char *> {};

// Page Down from the top to the end: every line with ink is seen whole on at
// least one screen; at the end Page Down, Down, the wheel and the held down
// arrow change nothing on the page.
TEST_P(Paging, EveryLineIsSeenWholeOnSomeScreenAndTheEndStops)
{
    std::string which = GetParam(), zin, common, name;
    std::vector<std::string> args;
    if (which == "typography") {
        zin = app + "/demo.zin";
        common = app + "/DATA/paginor.dat";
        name = "fonts.htm";
        args = { "--article", name, zin };
    } else {
        zin = tree.root + "prose.zin";
        name = "index.htm";
        ASSERT_TRUE(build_issue(zin, { { "zin.cfg", zin_cfg() }, { "index.htm", prose_article() }, { "music.xm", minimal_xm() } }));
        args = { zin };
    }
    ASSERT_TRUE(engine_open(zin, common, 1)) << "the issue does not load in the engine";
    tall_drawing t = tall_of(name);
    ASSERT_GT(t.h, PAGE_H) << "the article fits one screen";
    if (which == "prose")
        ASSERT_GE(t.h, 19 * PAGE_H) << "the prose article is not some twenty screens long";
    const article_view &top = engine_view(name);
    ASSERT_TRUE(start(args, [&](const rgb_image *img) { return engine_match(img, top) > 0.995; }))
        << "the article did not open at its top";

    std::vector<rgb_image> screens;
    std::vector<int> offsets;
    settled_page();
    screens.push_back(page);
    offsets.push_back(0);
    for (int i = 0; i < 200; i++) {
        rgb_image before = page;
        key_tap(&xs, XK_Page_Down);
        int moved = wait_page([&](const rgb_image *img) { return !same_text(img, &before); }, 800);
        if (!moved)
            break;
        settled_page();
        int off = find_offset(t, &page, offsets.back(), std::min(offsets.back() + PAGE_H, t.h - PAGE_H));
        ASSERT_GT(off, offsets.back()) << "Page Down did not move on (screen " << screens.size() << ")";
        screens.push_back(page);
        offsets.push_back(off);
    }
    EXPECT_EQ(offsets.back(), t.h - PAGE_H) << "paging did not end with the last line at the foot";

    // Every line: its opaque ink rows, seen whole on some screen.
    int lines = 0;
    std::vector<std::string> unseen;
    for (const auto &band : t.bands) {
        int a = -1, b = -1;
        for (int y = band.first; y < band.first + band.second && y < t.h; y++)
            for (int x = 0; x < t.w - EDGE; x++)
                if (t.opaque[(size_t)y * t.w + x]) {
                    if (a < 0)
                        a = y;
                    b = y;
                    break;
                }
        if (a < 0)
            continue;
        lines++;
        int seen = 0;
        for (size_t s = 0; s < screens.size() && !seen; s++)
            seen = rows_seen(t, &screens[s], offsets[s], a, b);
        if (!seen) {
            std::string where;
            for (size_t s = 0; s < screens.size(); s++)
                if (offsets[s] < b + 1 && a < offsets[s] + PAGE_H) {
                    where += " screen " + std::to_string(s) + " at " + std::to_string(offsets[s]);
                    // The rows lie within this screen: what is missing is
                    // ink of a line cut at the screen's top (a line partly
                    // above the text area, which the renderer leaves out).
                    if (a >= offsets[s] && b < offsets[s] + PAGE_H)
                        for (const auto &o : t.bands)
                            if (o.first < offsets[s] && o.first + o.second > offsets[s])
                                where += " (whole there but for the ink of the line at " + std::to_string(o.first) +
                                         ", cut at the screen's top)";
                }
            unseen.push_back("line at " + std::to_string(band.first) + " (ink rows " + std::to_string(a) + "-" +
                             std::to_string(b) + ") partly on" + where);
        }
    }
    EXPECT_GT(lines, 10);
    std::string report;
    for (const std::string &u : unseen)
        report += "\n  " + u;
    EXPECT_TRUE(unseen.empty()) << unseen.size() << " of " << lines << " lines never seen whole:" << report;

    // At the end nothing moves the page any more. The pointer rests on a
    // bare part of the panel, before and after (off the page the reader
    // keeps the last place it saw it at).
    const int rest_x = 200, rest_y = 440;
    point_page(rest_x, rest_y);
    sleep_ms(2 * INDICATOR_MS);
    settled_page();
    rgb_image end = page;
    ASSERT_FALSE(indicator_drawn(&end)) << "the indicator stayed";
    key_tap(&xs, XK_Page_Down);
    key_tap(&xs, XK_Down);
    wheel(&xs, -3);
    point_page(DOWN_X, DOWN_Y);
    button_down(&xs, 1);
    sleep_ms(1000);
    button_up(&xs, 1);
    point_page(rest_x, rest_y);
    // A key the reader has no use for, once it has seen the pointer leave:
    // the page is drawn once more, without the arrow's hover face (which
    // stays where the overlay is transparent until the next redraw).
    sleep_ms(500);
    key_tap(&xs, XK_x);
    sleep_ms(400);
    settled_page();
    int changed = 0;
    for (size_t i = 0; i < end.px.size(); i++)
        changed += end.px[i] != page.px[i];
    EXPECT_EQ(changed, 0) << "keys, wheel or the held arrow moved the page past its end";
    if (changed) {
        std::string dir = std::string(PAGINOR_BINARY_DIR) + "/e2e-failures/";
        save_png(&end, dir + "paging-end-before-" + which + ".png");
        save_png(&page, dir + "paging-end-after-" + which + ".png");
        int x1 = 640, y1 = 480, x2 = -1, y2 = -1;
        for (int y = 0; y < 480; y++)
            for (int x = 0; x < 640; x++)
                if (memcmp(&end.px[(y * 640 + x) * 3], &page.px[(y * 640 + x) * 3], 3)) {
                    x1 = std::min(x1, x); y1 = std::min(y1, y); x2 = std::max(x2, x); y2 = std::max(y2, y);
                }
        ADD_FAILURE() << "changed in " << x1 << "," << y1 << " - " << x2 << "," << y2;
    }
    EXPECT_FALSE(indicator_drawn(&page)) << "the indicator showed for a page that did not move";
    EXPECT_EQ(quit_with_esc(), 0);
}

INSTANTIATE_TEST_SUITE_P(Articles, Paging, ::testing::Values("typography", "prose"));

// ------------------------------------------------------------ the indicator

// The indicator shows while the article moves, its length the visible
// part's share of the article and its place the visible part's place in it,
// and is gone two seconds after; an article that fits never shows one.
TEST_F(Reading, TheIndicatorFollowsTheVisiblePartAndGoesAfterwards)
{
    // The longest article of coloured lines the offset can be read from.
    const int lines = 64, height = lines * g.line_pitch;
    std::string zin = tree.root + "long.zin";
    ASSERT_TRUE(build_issue(zin, long_issue(lines)));
    ASSERT_TRUE(start({ zin }, [&](const rgb_image *img) { return shows(img, index_marker); }));
    ASSERT_FALSE(indicator_drawn(&page)) << "an indicator before anything moved";

    struct move {
        unsigned long key;
        int times;
    } moves[] = { { XK_Page_Down, 1 }, { XK_Down, 5 }, { XK_Page_Up, 1 }, { XK_End, 1 }, { XK_Page_Up, 2 } };
    for (const move &m : moves) {
        int before = 1;
        offset_of(&page, &before);
        for (int i = 0; i < m.times; i++)
            key_tap(&xs, m.key);
        int offset = before;
        ASSERT_TRUE(wait_page([&](const rgb_image *img) { return offset_of(img, &offset) && offset != before; }, 3000));
        settled_page();
        ASSERT_TRUE(offset_of(&page, &offset));
        int first, last, want_y, want_len;
        ASSERT_TRUE(indicator_rows(&page, &first, &last)) << "no indicator while the article moved, offset " << offset;
        scroll_indicator_place(PAGE_H, height, offset, &want_y, &want_len);
        // The light middle lies within the rim, one row in at each end.
        EXPECT_NEAR(first - g.text_y1, want_y + 1, 1) << "the indicator's place at offset " << offset;
        EXPECT_NEAR(last - first + 1, want_len - 2, 1) << "the indicator's length at offset " << offset;
        EXPECT_GT(want_len, PAGE_H / 4) << "a three-screen article's indicator is a third of the page";
        EXPECT_LT(want_len, PAGE_H / 2);
    }
    // Two seconds after the last move it is gone, and the page is the same.
    rgb_image moving = page;
    sleep_ms(2000);
    ASSERT_TRUE(grab_page(&page));
    EXPECT_FALSE(indicator_drawn(&page)) << "the indicator stayed after the article stopped";
    int offset = 0;
    ASSERT_TRUE(offset_of(&page, &offset));
    int before = 0;
    offset_of(&moving, &before);
    EXPECT_EQ(offset, before);
    // The reader waits idle, with the indicator shown and after it went:
    // no redrawing while nothing moves.
    key_tap(&xs, XK_Up);
    double cpu = process_cpu_seconds(reader.pid);
    sleep_ms(1500);
    double used = process_cpu_seconds(reader.pid) - cpu;
    ASSERT_GE(cpu, 0);
    EXPECT_LT(used, 0.3 * 1.5) << "the reader used " << used << " s of processor time in 1.5 s while still";
    cpu = process_cpu_seconds(reader.pid);
    sleep_ms(1500);
    used = process_cpu_seconds(reader.pid) - cpu;
    EXPECT_LT(used, 0.3 * 1.5) << "the reader used " << used << " s of processor time in 1.5 s after the indicator";
    EXPECT_EQ(quit_with_esc(), 0);

    // An article that fits the page: nothing to show, whatever is pressed.
    std::string nav = tree.root + "nav.zin";
    ASSERT_TRUE(build_issue(nav, navigation_issue()));
    ASSERT_TRUE(start({ "--index", nav }, [&](const rgb_image *img) { return shows(img, index_marker); }));
    key_tap(&xs, XK_Down);
    key_tap(&xs, XK_Page_Down);
    wheel(&xs, -2);
    for (int i = 0; i < 10; i++) {
        ASSERT_TRUE(grab_page(&page));
        EXPECT_FALSE(indicator_drawn(&page)) << "an indicator on an article that fits";
        sleep_ms(50);
    }
    EXPECT_TRUE(shows(&page, index_marker)) << "an article that fits scrolled";
    EXPECT_EQ(quit_with_esc(), 0);
}

// ------------------------------------------------------------ places

// Back and forward return to where an article was left; a restart opens the
// last place read; --index and "start = index" keep the start at the index.
TEST_F(Reading, BackForwardAndARestartReturnToWhereTheArticleWasLeft)
{
    std::string zin = tree.root + "visits.zin";
    ASSERT_TRUE(build_issue(zin, visits_issue()));
    ASSERT_TRUE(engine_open(zin, "", 1));
    std::vector<link_entry> a_links = engine_view("a.htm").links;
    ASSERT_GT(a_links.size(), 30u);
    ASSERT_TRUE(start({ zin }, [&](const rgb_image *img) { return shows(img, index_marker); }));
    click_page(g.text_x1 + 60, g.text_y1 + 2 * g.line_pitch + g.line_pitch / 2);
    ASSERT_TRUE(wait_page([&](const rgb_image *img) { return shows(img, a_marker); })) << "the link to A was not followed";

    // Half-way into A: 20 lines of its 60 (the end stop lies at 39 lines).
    for (int i = 0; i < 20; i++)
        key_tap(&xs, XK_Down);
    int left_at = 0;
    ASSERT_TRUE(wait_page([&](const rgb_image *img) { return offset_of(img, &left_at) && left_at == -20 * g.line_h; }))
        << "A did not scroll 20 lines";
    // A link to B on a line in view (entries one a line, the marker first).
    const link_entry &l = a_links[25];
    int ly = (l.y1 + l.y2) / 2 + left_at;
    ASSERT_GT(ly, g.text_y1 + 4);
    ASSERT_LT(ly, g.text_y2 - 4);
    click_page((l.x1 + l.x2) / 2, ly);
    ASSERT_TRUE(wait_page([&](const rgb_image *img) { return shows(img, b_marker); })) << "the link to B was not followed";

    auto at_left_place = [&](const rgb_image *img) {
        int off;
        return offset_of(img, &off) && off == left_at;
    };
    click_page(BACK_X, BACK_Y);
    EXPECT_TRUE(wait_page(at_left_place, 3000)) << "back did not return to where A was left";
    click_page(FORWARD_X, FORWARD_Y);
    EXPECT_TRUE(wait_page([&](const rgb_image *img) { return shows(img, b_marker); })) << "forward did not open B";
    with(XK_Alt_L, XK_Left);
    EXPECT_TRUE(wait_page(at_left_place, 3000)) << "Alt+Left did not return to where A was left";
    // Back again to the index, and forward: A where it was left still.
    click_page(BACK_X, BACK_Y);
    EXPECT_TRUE(wait_page([&](const rgb_image *img) { return shows(img, index_marker); }));
    click_page(FORWARD_X, FORWARD_Y);
    EXPECT_TRUE(wait_page(at_left_place, 3000)) << "forward did not return to where A was left";
    ASSERT_EQ(quit_with_esc(), 0);

    // A restart opens the last place read, after the intro.
    ASSERT_TRUE(start({ zin }, at_left_place)) << "the restart did not open the last place read";
    // Back from there leads to the index.
    click_page(BACK_X, BACK_Y);
    EXPECT_TRUE(wait_page([&](const rgb_image *img) { return shows(img, index_marker); }));
    click_page(FORWARD_X, FORWARD_Y);
    EXPECT_TRUE(wait_page(at_left_place, 3000));
    ASSERT_EQ(quit_with_esc(), 0);

    // --index starts at the index.
    ASSERT_TRUE(start({ "--index", zin }, [&](const rgb_image *img) { return shows(img, index_marker); }))
        << "--index did not start at the index";
    sleep_ms(300);
    ASSERT_TRUE(grab_page(&page));
    EXPECT_TRUE(shows(&page, index_marker));
    ASSERT_EQ(quit_with_esc(), 0);

    // So does "start = index" in SAVE/screen.cfg, kept when the mode is saved.
    ASSERT_TRUE(write_file(tree.save + "screen.cfg", "mode = fullscreen\nscale = 0\nstart = index\nfit = whole\n"));
    ASSERT_TRUE(start({ zin }, [&](const rgb_image *img) { return shows(img, index_marker); }))
        << "start = index did not start at the index";
    ASSERT_EQ(quit_with_esc(), 0);
}

// ------------------------------------------------------------ presses

// Two presses 90 ms apart at page pixel (x, y), as a double click.
void double_click_at(Reading *t, xserver *xs, int x, int y);

// A double click on "Back to the contents" at the foot of the typography
// tour opens the index, and the index stays; and where the new article has
// a link under the pointer (the demo's index has none there), the second
// press does not follow it.
TEST_F(Reading, ADoubleClickOnALinkOpensItsArticleAndNothingMore)
{
    std::string zin = app + "/demo.zin";
    ASSERT_TRUE(engine_open(zin, app + "/DATA/paginor.dat", 1));
    compile_article("fonts.htm");
    int height = article_height();
    const article_view &fonts = engine_view("fonts.htm");
    const article_view &index = engine_view("index.htm");
    const link_entry *back = NULL;
    for (const link_entry &l : fonts.links)
        if (upper(l.name) == "INDEX.HTM")
            back = &l;
    ASSERT_TRUE(back) << "no link back to the contents in the typography tour";
    int end_offset = PAGE_H - height;
    int x = (back->x1 + back->x2) / 2, y = (back->y1 + back->y2) / 2 + end_offset;
    ASSERT_TRUE(start({ "--article", "fonts.htm", zin }, [&](const rgb_image *img) { return engine_match(img, fonts) > 0.995; }));
    key_tap(&xs, XK_End);
    sleep_ms(300);
    double_click_at(this, &xs, x, y);
    EXPECT_TRUE(wait_page([&](const rgb_image *img) { return engine_match(img, index) > 0.995; }))
        << "the double click did not open the index";
    sleep_ms(1000);
    ASSERT_TRUE(grab_page(&page));
    EXPECT_GT(engine_match(&page, index), 0.995) << "the index did not stay";
    ASSERT_EQ(quit_with_esc(), 0);

    // A.htm's link to the index stands where the index's link to A does.
    std::string index_page = "<html><body>\n" + marker_line(index_marker) +
                             "<br>\n<a href=\"a.htm\">LINKTOAAAAAAAAAAAAAAAAAAAA</a><br>\n</body></html>\n";
    std::string a_page = "<html><body>\n" + marker_line(a_marker) +
                         "<br>\n<a href=\"index.htm\">BACKTOTHEINDEXXXXXXXXXXXXX</a><br>\n</body></html>\n";
    std::string nav = tree.root + "twice.zin";
    ASSERT_TRUE(build_issue(nav, { { "zin.cfg", zin_cfg() }, { "index.htm", index_page }, { "a.htm", a_page },
                                   { "music.xm", minimal_xm() } }));
    ASSERT_TRUE(start({ "--index", nav }, [&](const rgb_image *img) { return shows(img, index_marker); }));
    int lx = g.text_x1 + 60, ly = g.text_y1 + 2 * g.line_pitch + g.line_pitch / 2;
    double_click_at(this, &xs, lx, ly);
    EXPECT_TRUE(wait_page([&](const rgb_image *img) { return shows(img, a_marker); })) << "the double click opened no A";
    sleep_ms(1000);
    ASSERT_TRUE(grab_page(&page));
    EXPECT_TRUE(shows(&page, a_marker)) << "the second press followed A's link back to the index";
    double_click_at(this, &xs, lx, ly);
    EXPECT_TRUE(wait_page([&](const rgb_image *img) { return shows(img, index_marker); }));
    sleep_ms(1000);
    ASSERT_TRUE(grab_page(&page));
    EXPECT_TRUE(shows(&page, index_marker)) << "the second press followed the index's link to A";
    // A click of its own, after the double click's time, acts again.
    click_page(lx, ly);
    EXPECT_TRUE(wait_page([&](const rgb_image *img) { return shows(img, a_marker); })) << "a later click did nothing";
    EXPECT_EQ(quit_with_esc(), 0);
}

void double_click_at(Reading *t, xserver *xs, int x, int y)
{
    t->point_at(x, y);
    button_down(xs, 1);
    sleep_ms(40);
    button_up(xs, 1);
    sleep_ms(90);
    button_down(xs, 1);
    sleep_ms(40);
    button_up(xs, 1);
    move_pointer(xs, 5, 5);
}

// A key held on after its press opened another article: its repeats do
// not go on (Backspace held goes back once), while a held Down repeats.
TEST_F(Reading, AKeyThatOpenedAnArticleDoesNotRepeatIntoTheNext)
{
    std::string zin = tree.root + "visits.zin";
    ASSERT_TRUE(build_issue(zin, visits_issue()));
    ASSERT_TRUE(engine_open(zin, "", 1));
    std::vector<link_entry> a_links = engine_view("a.htm").links;
    ASSERT_TRUE(start({ zin }, [&](const rgb_image *img) { return shows(img, index_marker); }));
    click_page(g.text_x1 + 60, g.text_y1 + 2 * g.line_pitch + g.line_pitch / 2);
    ASSERT_TRUE(wait_page([&](const rgb_image *img) { return shows(img, a_marker); }));
    // The key repeats on this server: Down held scrolls on.
    key_down(&xs, XK_Down);
    sleep_ms(1200);
    key_up(&xs, XK_Down);
    int offset = 0;
    ASSERT_TRUE(wait_page([&](const rgb_image *img) { return offset_of(img, &offset) && offset <= -3 * g.line_h; }, 3000))
        << "a held key does not repeat here (offset " << offset << ")";
    key_tap(&xs, XK_Home);
    ASSERT_TRUE(wait_page([&](const rgb_image *img) { return shows(img, a_marker); }));
    const link_entry &l = a_links[3];
    click_page((l.x1 + l.x2) / 2, (l.y1 + l.y2) / 2);
    ASSERT_TRUE(wait_page([&](const rgb_image *img) { return shows(img, b_marker); }));
    // index, A, B: Backspace held steps back to A alone.
    key_down(&xs, XK_BackSpace);
    sleep_ms(1500);
    key_up(&xs, XK_BackSpace);
    EXPECT_TRUE(wait_page([&](const rgb_image *img) { return shows(img, a_marker); }, 3000)) << "Backspace did not go back";
    sleep_ms(500);
    ASSERT_TRUE(grab_page(&page));
    EXPECT_TRUE(shows(&page, a_marker)) << "the held Backspace went on back through the history";
    // Pressed again, it goes back again.
    key_tap(&xs, XK_BackSpace);
    EXPECT_TRUE(wait_page([&](const rgb_image *img) { return shows(img, index_marker); }, 3000));
    EXPECT_EQ(quit_with_esc(), 0);
}

// ------------------------------------------------------------ feedback

// Back and forward are dimmed while they cannot act, the music button while
// the music is off; Ctrl+D shows a notice at the text area's foot; the outro
// says after two seconds that a key or a click closes it.
TEST_F(Reading, ThePanelShowsWhatCannotActAndCtrlDSaysItKeptThePlace)
{
    std::string zin = tree.root + "visits.zin";
    ASSERT_TRUE(build_issue(zin, visits_issue()));
    ASSERT_TRUE(start({ zin }, [&](const rgb_image *img) { return shows(img, index_marker); }));
    auto brightness = [&](const rgb_image *img, int x1, int y1, int x2, int y2) {
        long sum = 0, n = 0;
        for (int y = y1; y <= y2; y++)
            for (int x = x1; x <= x2; x++, n++) {
                rgb c = pixel_at(img, x, y);
                sum += c.r + c.g + c.b;
            }
        return (double)sum / n;
    };
    settled_page();
    double back_off = brightness(&page, 272, 425, 329, 447), forward_off = brightness(&page, 333, 425, 389, 447);
    double music_on = brightness(&page, 466, 397, 528, 476);
    click_page(g.text_x1 + 60, g.text_y1 + 2 * g.line_pitch + g.line_pitch / 2);
    ASSERT_TRUE(wait_page([&](const rgb_image *img) { return shows(img, a_marker); }));
    settled_page();
    double back_on = brightness(&page, 272, 425, 329, 447), forward_still = brightness(&page, 333, 425, 389, 447);
    EXPECT_LT(back_off, back_on * 0.6) << "back was not dimmed with nowhere to go back to";
    EXPECT_NEAR(forward_still, forward_off, 1.0) << "forward changed with still nowhere to go";
    click_page(BACK_X, BACK_Y);
    ASSERT_TRUE(wait_page([&](const rgb_image *img) { return shows(img, index_marker); }));
    settled_page();
    EXPECT_GT(brightness(&page, 333, 425, 389, 447), forward_off / 0.6) << "forward stayed dimmed with A ahead";

    key_tap(&xs, XK_m);
    EXPECT_TRUE(wait_page([&](const rgb_image *img) { return brightness(img, 466, 397, 528, 476) < music_on * 0.6; }, 3000))
        << "the music button did not show the music off";
    key_tap(&xs, XK_m);
    EXPECT_TRUE(wait_page([&](const rgb_image *img) { return fabs(brightness(img, 466, 397, 528, 476) - music_on) < 1.0; }, 3000))
        << "the music button did not show the music on again";

    with(XK_Control_L, XK_d);
    EXPECT_TRUE(wait_page([&](const rgb_image *img) {
        return kit_text_at(img, g.text_x1 + 4, g.text_y2 - UI_LINE_H, "Bookmark added: index.htm", rgb{ 255, 255, 255 },
                           rgb{ 32, 32, 32 });
    }, 3000)) << "Ctrl+D showed no notice";
    EXPECT_TRUE(file_exists(tree.save + "bookmarks.cfg"));

    // The outro: no hint at first, then the hint; a key still closes it.
    key_tap(&xs, XK_Escape);
    const char *hint = "Press a key or click to close";
    int w = 8 * (int)strlen(hint) + 16, hx = (640 - w) / 2 + 8, hy = 480 - 16 - 8 + 4;   // the library's 8x8 font
    sleep_ms(800);
    ASSERT_TRUE(grab_page(&page));
    EXPECT_FALSE(text_at(&page, hx, hy, hint, 255, 255, 255)) << "the hint came at once";
    EXPECT_TRUE(wait_page([&](const rgb_image *img) { return text_at(img, hx, hy, hint, 255, 255, 255); }, 4000))
        << "the outro said nothing about how to close it";
    EXPECT_TRUE(reader_running(&reader));
    key_tap(&xs, XK_x);
    EXPECT_TRUE(wait_reader_exit(&reader, 5000)) << "a key did not close the outro";
    EXPECT_EQ(reader_exit_code(&reader), 0);
}

// ------------------------------------------------------------ Up and Down

// Read with Up and Down alone, the page at each place reached is exactly
// what the engine draws there (once the indicator has gone), and the panel
// around it stays as it was.
TEST_F(Reading, UpAndDownDrawEachPlaceAsTheEngineDoes)
{
    const int lines = 40;
    std::string zin = tree.root + "long.zin";
    ASSERT_TRUE(build_issue(zin, long_issue(lines)));
    ASSERT_TRUE(engine_open(zin, "", 1));
    ASSERT_TRUE(start({ zin }, [&](const rgb_image *img) { return shows(img, index_marker); }));
    // The pointer rests on a bare part of the panel all along.
    point_page(200, 440);
    sleep_ms(500);
    settled_page();
    rgb_image first = page;
    const int lowest = PAGE_H - lines * g.line_pitch;
    std::vector<int> places;
    for (int off = 0; off > lowest; off -= g.line_h)
        places.push_back(off);
    places.push_back(lowest);
    // Down to the end, then Up twice.
    std::vector<std::pair<unsigned long, int>> steps;
    for (size_t i = 1; i < places.size(); i++)
        steps.push_back({ XK_Down, places[i] });
    steps.push_back({ XK_Down, lowest });
    steps.push_back({ XK_Up, lowest + g.line_h });
    steps.push_back({ XK_Up, lowest + 2 * g.line_h });
    auto compare = [&](int want) {
        SCOPED_TRACE("offset " + std::to_string(want));
        BITMAP *drawn = draw_at("index.htm", want);
        long off = 0;
        int bx1 = text_area_w, by1 = text_area_h, bx2 = -1, by2 = -1;
        for (int y = 0; y < text_area_h; y++)
            for (int x = 0; x < text_area_w; x++) {
                int p = getpixel(drawn, x, y);
                if (!near_colour(pixel_at(&page, text_area.x1 + x, text_area.y1 + y), getr(p), getg(p), getb(p), 2)) {
                    off++;
                    bx1 = std::min(bx1, x);
                    by1 = std::min(by1, y);
                    bx2 = std::max(bx2, x);
                    by2 = std::max(by2, y);
                }
            }
        destroy_bitmap(drawn);
        EXPECT_EQ(off, 0) << "text area pixels unlike the engine's drawing, within " << bx1 << "," << by1 << " - "
                          << bx2 << "," << by2 << " of the text area";
        long panel = 0;
        for (int y = 0; y < 480; y++)
            for (int x = 0; x < 640; x++)
                if (!(x >= g.text_x1 && x < g.text_x2 && y >= g.text_y1 && y < g.text_y2))
                    panel += memcmp(&page.px[(y * 640 + x) * 3], &first.px[(y * 640 + x) * 3], 3) != 0;
        EXPECT_EQ(panel, 0) << "the panel around the page changed";
    };
    compare(0);
    for (const auto &s : steps) {
        key_tap(&xs, s.first);
        int offset = 1;
        ASSERT_TRUE(wait_page([&](const rgb_image *img) { return offset_of(img, &offset) && offset == s.second; }, 3000))
            << "not at " << s.second << " (at " << offset << ")";
        ASSERT_TRUE(wait_page([&](const rgb_image *img) { return !indicator_drawn(img); }, 3000));
        settled_page();
        compare(s.second);
    }
    EXPECT_EQ(quit_with_esc(), 0);
}

}  // namespace
