// tests/demo/line_index_test.cpp - drawing by the line index of the compiled
// article: at every scroll position of real articles (the demo issue's, a
// long page of real documentation text) a pass that walks only the lines in
// view draws the same pixels as a pass over the whole stream, with the real
// fonts, skin and pictures; the state a line inherits from earlier lines
// (font, colours, a link, a raw block, a centred line, a picture's advance,
// a tall logo) is right on the first line in view; find's mark and the link
// focus far down a big article stand where a walk from the top puts them.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <allegro.h>

#include "engine.h"
#include "../../bench/real_text.h"
#include "issue/issue.h"
#include "media/video2d.h"
#include "shell/find.h"
#include "shell/focus.h"
#include "common/screen.h"
#include "search/search.h"
#include "skin/skin.h"
#include "text/compiler.h"
#include "text/layout.h"
#include "text/render.h"
#include "text/stream.h"

static const std::string app = PAGINOR_APP_DIR;

// Two drawings of the text area: by the index and by the whole walk.
struct frames {
    BITMAP *by_index = nullptr, *whole = nullptr;
    frames()
    {
        by_index = create_bitmap(text_area_w, text_area_h);
        whole = create_bitmap(text_area_w, text_area_h);
    }
    ~frames()
    {
        destroy_bitmap(by_index);
        destroy_bitmap(whole);
    }
};

static void draw_into(BITMAP *b, int whole)
{
    blit(skin_bitmap(SKIN_BACKGROUND), b, text_area.x1, text_area.y1, 0, 0, b->w, b->h);
    text_area_bitmap = b;
    reset_renderer();
    if (whole)
        display_text_whole();
    else
        display_text();
}

// The first row where the two differ, or -1.
static int first_difference(BITMAP *a, BITMAP *b)
{
    for (int y = 0; y < a->h; y++)
        if (memcmp(a->line[y], b->line[y], (size_t)a->w * 4) != 0)
            return y;
    return -1;
}

// Draws the current article at scroll offset -y both ways; a failure names
// what differs.
static ::testing::AssertionResult same_at(frames &f, int y, const std::string &what)
{
    text_start_pos_y = -y;
    draw_into(f.whole, 1);
    int whole_end = text_end;
    draw_into(f.by_index, 0);
    int row = first_difference(f.by_index, f.whole);
    if (row >= 0)
        return ::testing::AssertionFailure() << what << " at scroll " << y << ": row " << row << " differs";
    if (text_end != whole_end)
        return ::testing::AssertionFailure() << what << " at scroll " << y << ": height " << text_end << " against "
                                             << whole_end;
    return ::testing::AssertionSuccess();
}

static void open_compiled(const std::string &name)
{
    release_compiled_text();
    links_level_nr = links_level_history_nr = 0;
    mark_from = mark_to = -1;
    compile_text(name.c_str());
}

// Rows of `b` in [y1, y2) holding a pixel of colour `c` (clipped to the bitmap).
static int rows_with(BITMAP *b, int y1, int y2, int c, int x1 = 0, int x2 = -1)
{
    int n = 0;
    if (x2 < 0)
        x2 = b->w;
    for (int y = y1 < 0 ? 0 : y1; y < y2 && y < b->h; y++)
        for (int x = x1; x < x2; x++)
            if ((int)((uint32_t *)b->line[y])[x] == c) {
                n++;
                break;
            }
    return n;
}

TEST(LineIndex, DemoArticlesDrawTheSameByTheIndexAtEveryScroll)
{
    ASSERT_TRUE(engine_open(app + "/demo.zin", app + "/DATA/paginor.dat", 1));
    std::vector<std::string> names;
    for (DATAFILE *d = zin_data; d && d->type != DAT_END; d++) {
        std::string n = get_datafile_property(d, DAT_NAME);
        if (d->type == DAT_DATA && n.size() > 4 && upper(n.substr(n.size() - 4)) == ".HTM")
            names.push_back(upper(n));
    }
    ASSERT_GE(names.size(), 5u) << "the demo issue's articles";
    frames f;
    int longer = 0;
    for (const std::string &name : names) {
        open_compiled(name);
        ASSERT_GT(line_index_lines(), 0) << name << ": compiled with its index";
        text_start_pos_y = 0;
        measure_article();
        int end = text_end;
        longer += end > text_area_h;
        // Every third row from above the top to below the end: each line's
        // top meets the area's top and foot at many offsets.
        for (int y = -5; y < end + 20; y += 3)
            ASSERT_TRUE(same_at(f, y, name));
    }
    EXPECT_GE(longer, 2) << "some demo articles are longer than a page";
}

// An issue of real text, pictures, colours and links, a few MB long, held in
// memory as the loaded issue (the demo's skin, fonts and common data around it).
struct memory_issue {
    DATAFILE objects[4];
    DATAFILE_PROPERTY props[3][2];
    std::string markup;
};

static BITMAP *solid_bitmap(int w, int h, int r, int g, int b)
{
    BITMAP *bmp = create_bitmap(w, h);
    clear_to_color(bmp, makecol(r, g, b));
    return bmp;
}

static void put_object(memory_issue *is, int i, const char *name, int type, void *dat, long size)
{
    is->props[i][0].dat = (char *)name;
    is->props[i][0].type = DAT_NAME;
    is->props[i][1].dat = NULL;
    is->props[i][1].type = DAT_END;
    is->objects[i].prop = is->props[i];
    is->objects[i].type = type;
    is->objects[i].dat = dat;
    is->objects[i].size = size;
}

// `text` without its links: the article's own links are then few enough
// for the links table to hold them all, the last one included.
static std::string without_links(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (text[i] == '<') {
            size_t j = i + 1;
            if (j < text.size() && text[j] == '/')
                j++;
            if (j + 1 < text.size() && (text[j] == 'a' || text[j] == 'A') && (text[j + 1] == ' ' || text[j + 1] == '>')) {
                size_t close = text.find('>', j);
                if (close == std::string::npos)
                    break;
                i = close + 1;
                continue;
            }
        }
        out += text[i++];
    }
    return out;
}

class BigArticle : public ::testing::Test {
protected:
    static memory_issue *issue;
    static const int tall_h = 700, pic_h = 60;
    static void SetUpTestSuite()
    {
        std::string text = without_links(real_bodies(3u << 20));
        if (text.size() < (1u << 20) || !engine_open(app + "/demo.zin", app + "/DATA/paginor.dat", 1))
            return;
        // Every so often: a picture with text after it on its line, a tall logo,
        // a coloured run over several lines and a link.
        std::string page = "<HTML><BODY>";
        size_t step = text.size() / 12;
        // Between two pages (real_bodies puts a paragraph between them), never inside a raw block.
        for (size_t at = 0; at < text.size(); at += step) {
            size_t cut = text.find("\n<p>\n", at + step);
            if (cut == std::string::npos)
                cut = text.size();
            // A tall logo between two pages halfway, far from the coloured
            // run and the link (the lines it reaches are drawn from its line).
            size_t half = text.find("\n<p>\n", at + step / 2);
            if (half == std::string::npos || half > cut)
                half = cut;
            page += text.substr(at, half - at);
            page += "</PRE><P><LOGO SRC=\"tall.bmp\">";
            page += text.substr(half, cut - half);
            // A page may leave a preformatted block open: it ends here.
            page += "</PRE><P><IMG SRC=\"pic.bmp\">after the picture<BR>"
                    "<FONT COLOR=\"#FF00FF\" BGCOLOR=\"#00FFFF\">coloured words over several lines, ";
            for (int i = 0; i < 30; i++)
                page += "more coloured words ";
            page += "</FONT><A HREF=\"index.htm\">a link whose words run on over the end of their line ";
            for (int i = 0; i < 12; i++)
                page += "and on ";
            page += "</A><P>";
            at = cut - step;
        }
        page += "</PRE>The last words: ZZQUUXMARK <A HREF=\"last.htm\">the last link</A> and more.<BR></BODY></HTML>";
        issue = new memory_issue;
        issue->markup = page;
        put_object(issue, 0, "index.htm", DAT_DATA, (void *)issue->markup.data(), (long)issue->markup.size());
        put_object(issue, 1, "PIC.BMP", DAT_BITMAP, solid_bitmap(50, pic_h, 0, 200, 100), 0);
        put_object(issue, 2, "TALL.BMP", DAT_BITMAP, solid_bitmap(40, tall_h, 250, 10, 20), 0);
        issue->objects[3].type = DAT_END;
        issue->objects[3].dat = NULL;
        issue->objects[3].prop = NULL;
    }
    void SetUp() override
    {
        if (!issue)
            GTEST_SKIP() << "no real text under /usr/share/doc";
        zin_data = issue->objects;
        search_release();
        open_compiled("INDEX.HTM");
        ASSERT_GT(line_index_lines(), 10000);
        text_start_pos_y = 0;
        measure_article();
        end = text_end;
    }
    void TearDown() override
    {
        mark_from = mark_to = -1;
        text_start_pos_y = 0;
    }
    int end = 0;
};
memory_issue *BigArticle::issue;

TEST_F(BigArticle, DrawsTheSameByTheIndexAtScrollsAllOverItAndSaysWhatTheIndexCosts)
{
    frames f;
    // Offsets spread over the whole article, each beside its neighbours, and the end.
    srand(7);
    std::vector<int> ys = { 0, 1, end - text_area_h, end - text_area_h + 1, end - 1, end };
    for (int i = 0; i < 150; i++) {
        int y = (int)((long long)rand() * end / RAND_MAX);
        ys.push_back(y);
        ys.push_back(y + 1);
    }
    for (int y : ys)
        ASSERT_TRUE(same_at(f, y, "the big article"));
    // A few words a line.
    double per_line = (double)line_index_bytes() / line_index_lines();
    printf("line index: %d lines of %d bytes, %ld bytes (%.1f a line)\n", line_index_lines(), compiled_text_count,
           line_index_bytes(), per_line);
    EXPECT_LE(per_line, 40.0);
}

// A line whose state comes from earlier lines, at the top of the text area
// and a row into it.
// Every coloured run the page holds gives its text and background colours,
// whatever real markup (classes of other tags, quoted values) stands before it.
TEST_F(BigArticle, EveryColouredRunGivesItsColours)
{
    const std::string tag = "<FONT COLOR=\"#FF00FF\" BGCOLOR=\"#00FFFF\">";
    int tags = 0;
    for (size_t at = issue->markup.find(tag); at != std::string::npos; at = issue->markup.find(tag, at + 1))
        tags++;
    int runs = 0;
    const unsigned char *p = compiled_text, *end = compiled_text + compiled_text_count;
    while (p < end && *p != TS_END) {
        // Raw blocks hold no items; a run always stands in normal mode.
        if ((*p == TS_PRE || *p == TS_ASCII) && end - p >= 2 && p[1] == TS_ON) {
            unsigned char close = *p == TS_PRE ? TS_OFF : TS_ASCII_END;
            unsigned char code = *p;
            for (p += 2; p + 1 < end && !(p[0] == code && p[1] == close); p++)
                ;
            p += 2;
            continue;
        }
        if (*p >= 32) {
            p++;
            continue;
        }
        if (*p == TS_COLOR && end - p >= 8 && memcmp(p + 1, "\377\0\377", 3) == 0 && p[4] == TS_BGCOLOR &&
            memcmp(p + 5, "\0\377\377", 3) == 0)
            runs++;
        p = *p == TS_LINE_BREAK ? p + 3 : skip_stream_operands(*p, p + 1, end);
    }
    EXPECT_GE(tags, 10);
    EXPECT_EQ(runs, tags);
}

TEST_F(BigArticle, TheStateOpenedOnEarlierLinesHoldsOnTheFirstLineInView)
{
    frames f;
    int cyan = makecol(0, 255, 255), logo_red = makecol(250, 10, 20);
    int checked_colour = 0, checked_link = 0, checked_logo = 0, checked_after_picture = 0;
    // The coloured runs: where each begins and the text colour its stream gives it.
    std::vector<std::pair<int, int>> runs;
    for (int i = 0; i + 20 < compiled_text_count; i++) {
        if (compiled_text[i] != TS_COLOR || compiled_text[i + 4] != TS_BGCOLOR ||
            memcmp(compiled_text + i + 5, "\0\377\377", 3) != 0)
            continue;
        const unsigned char *c = compiled_text + i + 1, *first = compiled_text + i;
        while (first < compiled_text + compiled_text_count && *first < 32)
            first = skip_stream_operands(*first, first + 1, compiled_text + compiled_text_count);
        mark_from = (int)(first - compiled_text);
        mark_to = mark_from + 1;
        text_start_pos_y = 0;
        measure_article();
        ASSERT_EQ(mark_seen, 2);
        runs.push_back({ mark_y1, makecol(c[0], c[1], c[2]) });
    }
    mark_from = mark_to = -1;
    ASSERT_GE(runs.size(), 6u);
    // Each place: the line at the given row of the article, as the first line in view.
    for (int y = 0, top, height; y < end && text_line_at(y, &top, &height); y = top + height) {
        text_start_pos_y = -top;
        draw_into(f.by_index, 0);
        int line_rows = height < text_area_h ? height : text_area_h;
        int has_bg = rows_with(f.by_index, 0, line_rows, cyan);
        if (has_bg && checked_colour < 20) {
            ASSERT_TRUE(same_at(f, top, "a coloured line"));
            ASSERT_TRUE(same_at(f, top + 1, "a coloured line, a row up"));
            size_t run = 0;
            while (run + 1 < runs.size() && runs[run + 1].first <= top)
                run++;
            EXPECT_GT(rows_with(f.by_index, 0, line_rows, runs[run].second), 0) << "the run's text colour at " << top;
            checked_colour++;
        }
        if (rows_with(f.by_index, 0, line_rows, link_font_color) && !has_bg && checked_link < 20) {
            ASSERT_TRUE(same_at(f, top, "a line of a link"));
            ASSERT_TRUE(same_at(f, top + 3, "a line of a link, three rows up"));
            checked_link++;
        }
        if (checked_colour >= 20 && checked_link >= 6)
            break;
    }
    EXPECT_GE(checked_colour, 20) << "coloured lines begun on earlier lines";
    EXPECT_GE(checked_link, 6) << "link lines in the link colour";

    // Each link's second line at the top: drawn in the link colour from its left edge.
    int second_lines = 0;
    for (int i = 0; i + 1 < link_nr; i++) {
        if (strcmp(links[i].name, links[i + 1].name) != 0 || links[i + 1].y1 <= links[i].y1)
            continue;
        int second = links[i + 1].y1 - text_area.y1;
        int top, height;
        ASSERT_TRUE(text_line_at(second + 1, &top, &height));
        ASSERT_TRUE(same_at(f, top, "a link's second line"));
        EXPECT_GT(rows_with(f.by_index, 0, height, link_font_color, links[i + 1].x1 - text_area.x1,
                            links[i + 1].x2 - text_area.x1), 0)
            << "the link goes on in its colour on its second line, at " << top;
        second_lines++;
    }
    EXPECT_GE(second_lines, 12) << "links over two lines";

    // The tall logos: with their top above the area, their lower part still shows.
    for (int y = 0, top, height; y < end && text_line_at(y, &top, &height) && checked_logo < 6;) {
        y = top + height;
        text_start_pos_y = -top;
        draw_into(f.by_index, 0);
        if (!rows_with(f.by_index, 0, 2, logo_red))
            continue;
        int scroll = top + tall_h - 20;
        ASSERT_TRUE(same_at(f, scroll, "a logo reaching into the area from above"));
        EXPECT_GT(rows_with(f.by_index, 0, 20, logo_red), 15) << "the logo's foot at the area's top, from " << top;
        EXPECT_EQ(rows_with(f.by_index, 21, text_area_h, logo_red), 0);
        checked_logo++;
        y = top + tall_h + text_area_h;   // past this logo
    }
    EXPECT_GE(checked_logo, 6);

    // Text after a picture on its line starts right of it: the line whose pen
    // the picture's advance left inside it, at the top of the area.
    for (int i = 0; i < compiled_text_count - 4 && checked_after_picture < 6; i++) {
        if (memcmp(compiled_text + i, "after the picture", 17) != 0)
            continue;
        mark_from = i;
        mark_to = i + 5;
        text_start_pos_y = 0;
        measure_article();
        ASSERT_EQ(mark_seen, 2);
        int line_top = mark_y1;
        mark_from = mark_to = -1;
        ASSERT_TRUE(same_at(f, line_top, "the line after a picture"));
        ASSERT_TRUE(same_at(f, line_top - pic_h + 5, "a picture's foot"));
        checked_after_picture++;
    }
    EXPECT_GE(checked_after_picture, 6);
}

TEST_F(BigArticle, FindMarksAWordFarDownWhereTheWholeWalkPutsIt)
{
    ASSERT_EQ(search_issue("zzquuxmark"), 1);
    int page = text_area_h;
    text_area_bitmap = create_bitmap(text_area_w, text_area_h);
    go_to_hit(0, page);
    destroy_bitmap(text_area_bitmap);
    ASSERT_GE(mark_from, 0);
    ASSERT_EQ(mark_seen, 2);
    int y1 = mark_y1, placed = text_start_pos_y;
    EXPECT_GT(y1, end - 3 * page) << "the hit stands at the article's end";

    frames f;
    // The whole walk from the top meets the mark on the same line.
    text_start_pos_y = 0;
    draw_into(f.whole, 1);
    EXPECT_EQ(mark_y1, y1);
    EXPECT_EQ(mark_seen, 2);
    // Where find placed the page, the mark is drawn, on its line only.
    ASSERT_TRUE(same_at(f, -placed, "the marked page"));
    BITMAP *plain = create_bitmap(text_area_w, text_area_h);
    int from = mark_from, to = mark_to;
    mark_from = mark_to = -1;
    text_start_pos_y = placed;
    draw_into(plain, 0);
    mark_from = from;
    mark_to = to;
    int line = y1 + placed, changed = 0, elsewhere = 0;
    for (int y = 0; y < text_area_h; y++) {
        int differs = memcmp(plain->line[y], f.by_index->line[y], (size_t)text_area_w * 4) != 0;
        if (y >= line && y < line + 2 * text_move)
            changed += differs;
        else
            elsewhere += differs;
    }
    destroy_bitmap(plain);
    EXPECT_GT(changed, text_move / 2) << "the marked word is drawn in reverse";
    EXPECT_EQ(elsewhere, 0);
    clear_hit_mark();
    search_release();
}

TEST_F(BigArticle, TheLinkFocusFarDownFramesTheLastLinkAsDrawn)
{
    int page = text_area_h;
    // The page as the loop draws it: the focus frame goes over the frame buffer.
    BITMAP *saved_video = video_buf;
    video_buf = create_bitmap(SCREEN_W > 0 ? SCREEN_W : 640, 480);
    BITMAP *area = create_sub_bitmap(video_buf, text_area.x1, text_area.y1, text_area_w, text_area_h);
    clear_link_focus();
    move_link_focus(-1, page);   // back from no focus: the last link
    int at = focused_link();
    ASSERT_EQ(at, link_nr - 1);
    EXPECT_LT(text_start_pos_y, -(end - 3 * page)) << "the page moved to the article's end";
    int y1 = links[at].y1 + text_start_pos_y - text_area.y1, y2 = links[at].y2 + text_start_pos_y - text_area.y1;
    ASSERT_GE(y1, 0);
    ASSERT_LE(y2, page);

    std::vector<std::vector<uint32_t>> drawn[2];
    for (int whole = 0; whole < 2; whole++) {
        clear_bitmap(video_buf);
        draw_into(area, whole);
        text_area_bitmap = area;
        draw_link_focus();
        for (int y = 0; y < video_buf->h; y++)
            drawn[whole].emplace_back((uint32_t *)video_buf->line[y], (uint32_t *)video_buf->line[y] + video_buf->w);
    }
    EXPECT_TRUE(drawn[0] == drawn[1]) << "the focused page by the index and by the whole walk";
    // The frame in the link colour around the link, the link's words inside it.
    int frame_top = links[at].y1 + text_start_pos_y - 1, inside = 0;
    EXPECT_EQ((int)drawn[0][frame_top][links[at].x1 + 2], link_font_color);
    for (int y = frame_top + 1; y < links[at].y2 + text_start_pos_y; y++)
        for (int x = links[at].x1; x < links[at].x2; x++)
            inside += (int)drawn[0][y][x] == link_font_color;
    EXPECT_GT(inside, 10) << "the link's words in the link colour";
    clear_link_focus();
    destroy_bitmap(area);
    destroy_bitmap(video_buf);
    video_buf = saved_video;
}

// Paging asks the index for the line at a row: the answers are the lines a
// walk over the stream finds (the walk that a stream without an index gets).
TEST_F(BigArticle, TheLineAtARowIsTheOneTheWalkFinds)
{
    std::vector<int> rows = { 0, 1, end - 1, end, end + 5 };
    srand(11);
    for (int i = 0; i < 300; i++)
        rows.push_back((int)((long long)rand() * end / RAND_MAX));
    std::vector<unsigned char> copy(compiled_text, compiled_text + compiled_text_size);
    for (int y : rows) {
        int top = -1, height = -1, found = text_line_at(y, &top, &height);
        // The same bytes elsewhere have no index: text_line_at walks them.
        unsigned char *saved = compiled_text;
        compiled_text = copy.data();
        int walk_top = -1, walk_height = -1, walk_found = text_line_at(y, &walk_top, &walk_height);
        compiled_text = saved;
        ASSERT_EQ(found, walk_found) << y;
        EXPECT_EQ(top, walk_top) << y;
        EXPECT_EQ(height, walk_height) << y;
    }
}
