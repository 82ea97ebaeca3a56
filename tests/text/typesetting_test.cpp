// tests/text/typesetting_test.cpp - lines set like type, drawn with the real
// fonts at their real sizes: the ink of one line never overlaps the next
// line's, words of different sizes stand on one baseline, a picture that
// does not fit the rest of a line starts the next one, link entries hold all
// the ink of their text, and the find mark holds all the ink of its word.
#include <gtest/gtest.h>
#include <stdint.h>
#include "compile_fixture.h"
#include "text/plain_text.h"

static const int page_rgb[3] = { 30, 40, 60 };

static inline uint32_t px(BITMAP *b, int x, int y)
{
    return ((uint32_t *)b->line[y])[x];
}

struct ink_box {
    int x1 = 1 << 30, y1 = 1 << 30, x2 = -1, y2 = -1;   // pixels x1 <= x < x2, y1 <= y < y2
    int n = 0;
    void add(int x, int y)
    {
        x1 = std::min(x1, x);
        y1 = std::min(y1, y);
        x2 = std::max(x2, x + 1);
        y2 = std::max(y2, y + 1);
        n++;
    }
};

class Typesetting : public ::testing::Test {
protected:
    BITMAP *page = NULL;
    uint32_t page_px = 0;
    void SetUp() override
    {
        ASSERT_TRUE(fixture_init()) << "no font to measure with";
        char_codepage = 0;
        text_area_w = FIXTURE_AREA_W;
        default_font_color = makecol(240, 240, 200);
        link_font_color = makecol(90, 220, 250);
        default_font_bgcolor = -1;
        page_px = makecol(page_rgb[0], page_rgb[1], page_rgb[2]);
    }
    void TearDown() override
    {
        if (page)
            destroy_bitmap(page);
        text_area_w = FIXTURE_AREA_W;
        char_codepage = 0;
        mark_from = mark_to = -1;
        text_start_pos_y = 0;
    }
    // Compiles `markup` and draws it whole, from its top, into `page`.
    void draw(const std::string &markup, int w = FIXTURE_AREA_W, int h = 300)
    {
        text_area_w = w;
        fixture_compile(markup);
        ASSERT_EQ(walk_current(), nullptr) << markup;
        redraw(w, h);
    }
    void redraw(int w = FIXTURE_AREA_W, int h = 300)
    {
        if (page)
            destroy_bitmap(page);
        page = create_bitmap(w, h);
        clear_to_color(page, page_px);
        text_area_bitmap = page;
        text_start_pos_y = 0;
        reset_renderer();
        display_text();
    }
    // Ink: every pixel the drawing changed.
    ink_box ink(int x1 = 0, int x2 = -1)
    {
        ink_box b;
        if (x2 < 0)
            x2 = page->w;
        for (int y = 0; y < page->h; y++)
            for (int x = x1; x < x2; x++)
                if (px(page, x, y) != page_px)
                    b.add(x, y);
        return b;
    }
    std::vector<char> ink_mask(void)
    {
        std::vector<char> m((size_t)page->w * page->h);
        for (int y = 0; y < page->h; y++)
            for (int x = 0; x < page->w; x++)
                m[(size_t)y * page->w + x] = px(page, x, y) != page_px;
        return m;
    }
};

static std::string hex_colour(const int rgb[3])
{
    char s[8];
    snprintf(s, sizeof s, "%02X%02X%02X", rgb[0], rgb[1], rgb[2]);
    return s;
}

// Descenders above, accented Polish capitals and ogonki below, in Windows-1250.
static const char *const descenders = "gjpqy gjpqy";
static const char *const accents = "\x8F\xAF\x8C\xC6\xD1\xA5\xCA\xD3\xA3 \x9F\xBF\x9C\xE6\xF1\xB9\xEA\xF3\xB3";

// The two lines, one of them drawn in the page's colour (so without ink):
// line 0 or line 1 alone, at its place in the article.
static std::string two_lines(const std::string &upper_style, const std::string &lower_style, int show,
                             const char *charset = "WINDOWS-1250", const char *upper = descenders,
                             const char *lower = accents)
{
    std::string hidden = " COLOR=#" + hex_colour(page_rgb);
    std::string m = std::string("<HTML><HEAD><META CHARSET=") + charset + "></HEAD><BODY>";
    m += "<FONT CLASS=" + upper_style + (show == 0 ? "" : hidden) + ">" + upper + "</FONT><BR>";
    m += "<FONT CLASS=" + lower_style + (show == 1 ? "" : hidden) + ">" + lower + "</FONT><BR>";
    return m + "</BODY></HTML>";
}

// UTF-8: Cyrillic, Greek and Georgian (which the fonts lack: drawn from the
// fallback font) with their descenders above, tall capitals below.
static const char *const utf8_descenders = "gjpy щдцу ჯყფ ξζβ ǫ";
static const char *const utf8_accents = "ǺẪ ЙЁЇ ბთძ ΆΏ ĄŹ";

TEST_F(Typesetting, DescendersNeverOverlapTheAccentsOfTheLineBelowInAnyStyle)
{
    int pairs = 0;
    for (int i = -1; i < FONT_STYLES_SIZE; i++) {
        // Each style over itself, over the default font and over a larger or smaller style.
        std::string upper = i < 0 ? "NONE" : font_styles[i].name;
        for (int j : { i, -1, (i + 11) % FONT_STYLES_SIZE }) {
            std::string lower = j < 0 ? "NONE" : font_styles[j].name;
            draw(two_lines(upper, lower, 0));
            std::vector<char> top = ink_mask();
            ink_box top_box = ink();
            draw(two_lines(upper, lower, 1));
            std::vector<char> bottom = ink_mask();
            ink_box bottom_box = ink();
            ASSERT_GT(top_box.n, 50) << upper;
            ASSERT_GT(bottom_box.n, 50) << lower;
            int overlap = 0;
            for (size_t k = 0; k < top.size(); k++)
                overlap += top[k] && bottom[k];
            EXPECT_EQ(overlap, 0) << upper << " over " << lower;
            EXPECT_LE(top_box.y2, bottom_box.y1) << upper << " over " << lower << ": the lines' ink shares rows";
            pairs++;
        }
    }
    EXPECT_EQ(pairs, 3 * (FONT_STYLES_SIZE + 1));
}

TEST_F(Typesetting, Utf8LinesOfMixedScriptsNeverOverlapWithTheFallbacksGlyphs)
{
    for (int i = -1; i < FONT_STYLES_SIZE; i++) {
        std::string upper = i < 0 ? "NONE" : font_styles[i].name;
        for (int j : { i, -1 }) {
            std::string lower = j < 0 ? "NONE" : font_styles[j].name;
            draw(two_lines(upper, lower, 0, "UTF-8", utf8_descenders, utf8_accents));
            std::vector<char> top = ink_mask();
            ink_box top_box = ink();
            draw(two_lines(upper, lower, 1, "UTF-8", utf8_descenders, utf8_accents));
            std::vector<char> bottom = ink_mask();
            ink_box bottom_box = ink();
            ASSERT_GT(top_box.n, 50) << upper;
            ASSERT_GT(bottom_box.n, 50) << lower;
            EXPECT_LE(top_box.y2, bottom_box.y1) << upper << " over " << lower << ": the lines' ink shares rows";
            EXPECT_GE(top_box.y1, 0) << upper << ": ink above the article's top";
        }
    }
}

TEST_F(Typesetting, FindMarkHoldsAllTheInkOfAWordInOtherScripts)
{
    for (const char *style : { "TIMES25", "ARIAL25B" }) {
        SCOPED_TRACE(style);
        mark_from = mark_to = -1;
        draw(std::string("<HTML><HEAD><META CHARSET=UTF-8></HEAD><BODY><FONT CLASS=") + style +
             ">Йоჯყ</FONT></BODY></HTML>");
        ink_box word = ink();
        ASSERT_GT(word.n, 40);
        // The stream indexes of the word's characters, as find takes them.
        std::vector<unsigned char> text(compiled_text_count + 1);
        std::vector<int> where(text.size());
        long n = plain_text_of_stream(PLAIN_FOLDED, text.data(), where.data(), (long)text.size());
        long first = 0;
        while (first < n && text[first] == ' ')
            first++;
        ASSERT_GE(n - first, 4) << "the four letters are text find reads";
        mark_from = where[first];
        mark_to = where[first + 3] + 1;
        redraw();
        EXPECT_EQ(mark_seen, 2);
        ink_box box = ink();
        EXPECT_LE(box.x1, word.x1);
        EXPECT_LE(box.y1, word.y1);
        EXPECT_GE(box.x2, word.x2);
        EXPECT_GE(box.y2, word.y2);
        int unfilled = 0;
        for (int y = box.y1; y < box.y2; y++)
            for (int x = box.x1; x < box.x2; x++)
                unfilled += px(page, x, y) == page_px;
        EXPECT_EQ(unfilled, 0) << "the box is filled whole";
    }
}

// The row below the lowest ink of each "H" (which has no descender): its baseline.
TEST_F(Typesetting, MixedSizesOnOneLineShareOneBaseline)
{
    std::string m = "<BODY>H ";
    for (int i = 0; i < FONT_STYLES_SIZE; i++)
        m += "<FONT CLASS=" + std::string(font_styles[i].name) + ">H</FONT> ";
    m += "H<BR>H";
    draw(m, 1400);
    // The line is as tall as its tallest ascent over its deepest descent.
    int ascent = 0, descent = 0;
    for (int i = -1; i < FONT_STYLES_SIZE; i++) {
        type_box t = text_type_box(i < 0 ? default_font : font_styles[i].font);
        ascent = std::max(ascent, t.ascent);
        descent = std::max(descent, t.descent);
    }
    int row_h = ascent + descent;
    // Columns of ink on the first line, each an H.
    std::vector<int> bases;
    int x = 0;
    while (x < page->w) {
        int start = x;
        ink_box b;
        for (; x < page->w; x++) {
            int before = b.n;
            for (int y = 0; y < row_h; y++)
                if (px(page, x, y) != page_px)
                    b.add(x, y);
            if (b.n == before)
                break;   // a blank column
        }
        if (x == start)
            x++;
        else
            bases.push_back(b.y2);
    }
    ASSERT_EQ(bases.size(), (size_t)FONT_STYLES_SIZE + 2) << "one H of each style and two of the default font";
    for (size_t k = 1; k < bases.size(); k++)
        EXPECT_EQ(bases[k], bases[0]) << "H number " << k;
    std::vector<unsigned char> s(compiled_text, compiled_text + compiled_text_count);
    std::vector<unsigned char> brk{ TS_LINE_BREAK, (unsigned char)(ascent + descent), 0 };
    EXPECT_NE(std::search(s.begin(), s.end(), brk.begin(), brk.end()), s.end());
    EXPECT_EQ(bases[0], ascent);
}

// The fixture's pictures are filled with (10, 20, 30).
static int picture_pixels(BITMAP *b, int *x1, int *y1)
{
    int n = 0;
    uint32_t c = makecol(10, 20, 30);
    *x1 = *y1 = 1 << 30;
    for (int y = 0; y < b->h; y++)
        for (int x = 0; x < b->w; x++)
            if (px(b, x, y) == c) {
                n++;
                *x1 = std::min(*x1, x);
                *y1 = std::min(*y1, y);
            }
    return n;
}

TEST_F(Typesetting, PictureThatDoesNotFitTheRestOfALineStartsTheNext)
{
    fixture_bitmap("W300.BMP", 300, 40);
    fixture_bitmap("W700.BMP", 700, 30);
    std::string words;
    while (alfont_text_length(default_font, words.c_str()) < 350)
        words += "words ";
    draw("<BODY>" + words + "<IMG SRC=\"w300.bmp\">after", 600);
    int x1, y1;
    EXPECT_EQ(picture_pixels(page, &x1, &y1), 300 * 40) << "the picture is shown whole";
    int line = fixture_line_height(default_font);
    EXPECT_EQ(x1, 0);
    EXPECT_EQ(y1, line) << "on the next line";
    // The text after it stands at its right edge plus a space, at its bottom.
    ink_box after;
    for (int y = line; y < page->h; y++)
        for (int x = 300; x < 600; x++)
            if (px(page, x, y) != page_px && px(page, x, y) != makecol(10, 20, 30))
                after.add(x, y);
    EXPECT_GT(after.n, 0);
    EXPECT_GE(after.x1, 300 + space_width);
    EXPECT_GE(after.y1, line + 40);

    // Wider than the text area: alone on its line, cut only by the area's edge.
    draw("<BODY>before <IMG SRC=\"w700.bmp\"> after", 600);
    EXPECT_EQ(picture_pixels(page, &x1, &y1), 600 * 30);
    EXPECT_EQ(x1, 0);
    EXPECT_EQ(y1, line);
    ink_box below = ink(0, 600);
    ink_box text_after;
    for (int y = line + 30; y < page->h; y++)
        for (int x = 0; x < 600; x++)
            if (px(page, x, y) != page_px)
                text_after.add(x, y);
    EXPECT_GT(text_after.n, 0) << "the text after it goes on below it";
    EXPECT_EQ(text_after.x1 < 40, true) << "from the left edge";
    EXPECT_GT(below.n, text_after.n);

    // A logo keeps to the right edge at the line's top and moves nothing,
    // whatever stands before it on the line.
    draw("<BODY>" + words + "<LOGO SRC=\"w300.bmp\">after", 600);
    std::vector<unsigned char> s = without_line_metrics(std::vector<unsigned char>(compiled_text, compiled_text + compiled_text_count));
    EXPECT_EQ(std::count(s.begin(), s.end(), (unsigned char)TS_LINE_BREAK), 0) << "a logo broke the line";
    EXPECT_GT(picture_pixels(page, &x1, &y1), 300 * 40 * 9 / 10);   // "after" is drawn over it
    EXPECT_EQ(x1, 600 - 300 - 8);
    EXPECT_EQ(y1, 0);

    // A picture that fits stays on the line, as before.
    fixture_bitmap("W100.BMP", 100, 20);
    draw("<BODY>ab<IMG SRC=\"w100.bmp\">", 600);
    EXPECT_EQ(picture_pixels(page, &x1, &y1), 100 * 20);
    EXPECT_EQ(x1, alfont_text_length(default_font, "ab"));
    EXPECT_EQ(y1, 0);
}

// The ink of a link's text in any style, its descenders and the accents
// of its capitals included, lies within the link's entries.
TEST_F(Typesetting, LinkEntriesHoldAllTheInkOfTheirText)
{
    for (int i = -1; i < FONT_STYLES_SIZE; i++) {
        std::string style = i < 0 ? "NONE" : font_styles[i].name;
        default_font_color = page_px;   // only the link's text has ink
        draw("<HTML><HEAD><META CHARSET=WINDOWS-1250></HEAD><BODY>ab <A HREF=x><FONT CLASS=" + style +
             ">g\xB9j\x8F\xAF\xCA" "y</FONT></A> cd<BR>next</BODY></HTML>");
        default_font_color = makecol(240, 240, 200);
        ASSERT_EQ(link_nr, 1) << style;
        ink_box b = ink();
        ASSERT_GT(b.n, 30) << style;
        const link_entry &e = links[0];
        EXPECT_LE(e.x1 - text_area.x1, b.x1) << style;
        EXPECT_LE(e.y1 - text_area.y1, b.y1) << style << ": accents above the entry";
        EXPECT_GE(e.x2 - text_area.x1, b.x2 - 1) << style;
        EXPECT_GE(e.y2 - text_area.y1, b.y2) << style << ": descenders below the entry";
    }
}

// The find mark over a word in a large serif and a large bold style: its box
// holds all of the word's ink, and the word is drawn inside it in the colour
// that contrasts with it.
TEST_F(Typesetting, FindMarkHoldsAllTheInkOfItsWordAndKeepsItReadable)
{
    for (const char *style : { "TIMES25", "ARIAL25B", "TIMES25I" }) {
        SCOPED_TRACE(style);
        mark_from = mark_to = -1;
        std::string m = "<HTML><HEAD><META CHARSET=WINDOWS-1250></HEAD><BODY><FONT CLASS=" + std::string(style) +
                        ">fj\x8F" "gly\xB9</FONT></BODY></HTML>";
        draw(m);
        // The word's stream indexes, and its ink unmarked.
        const unsigned char *s = compiled_text;
        int from = -1;
        for (int i = 0; i + 1 < compiled_text_count; i++)
            if (s[i] == 'f' && s[i + 1] == 'j')
                from = i;
        ASSERT_GE(from, 0);
        int to = from + 7;   // f j Ź g l y ą
        ink_box word = ink();
        ASSERT_GT(word.n, 40);
        int full = 0;   // pixels the glyphs cover whole
        for (int y = 0; y < page->h; y++)
            for (int x = 0; x < page->w; x++)
                full += px(page, x, y) == (uint32_t)default_font_color;
        ASSERT_GT(full, 10);

        mark_from = from;
        mark_to = to;
        redraw();
        EXPECT_EQ(mark_seen, 2);
        // The box: the changed pixels over the word's place, all of them in it filled.
        ink_box box = ink();
        EXPECT_LE(box.x1, word.x1);
        EXPECT_LE(box.y1, word.y1);
        EXPECT_GE(box.x2, word.x2);
        EXPECT_GE(box.y2, word.y2);
        int unfilled = 0, contrast = 0, filled = 0;
        uint32_t black = makecol(0, 0, 0);
        for (int y = box.y1; y < box.y2; y++)
            for (int x = box.x1; x < box.x2; x++) {
                uint32_t p = px(page, x, y);
                unfilled += p == page_px;
                contrast += p == black;
                filled += p == (uint32_t)default_font_color;
            }
        EXPECT_EQ(unfilled, 0) << "the box is filled whole";
        EXPECT_GT(filled, contrast) << "the box is in the text's colour";
        EXPECT_EQ(contrast, full) << "the word is drawn in black over the light box, glyph for glyph";
        // The mark stays within the word's line.
        EXPECT_GE(box.y1, 0);
        EXPECT_LE(box.y2, text_end);
    }
}

// The lines the shell pages by: every row of the article lies in exactly one
// line, the lines follow each other without gaps up to the article's end,
// and each is as tall as the renderer moves past it.
TEST_F(Typesetting, LineAtARowIsTheLineTheRendererDrawsThere)
{
    fixture_bitmap("PIC.BMP", 50, 33);
    draw("<BODY>first<BR><FONT CLASS=TIMES25>tall g</FONT><BR><IMG SRC=\"pic.bmp\">x<BR><HR>after"
         "<PRE>a\nb</PRE><ASCII>c\n</ASCII>last");
    int end = text_end, top = -1, height = -1;
    ASSERT_GT(end, 100);
    std::vector<std::pair<int, int>> lines;
    for (int y = 0; y < end; y++) {
        ASSERT_TRUE(text_line_at(y, &top, &height)) << y;
        ASSERT_LE(top, y);
        ASSERT_GT(top + height, y);
        if (lines.empty() || lines.back().first != top)
            lines.push_back({ top, height });
    }
    EXPECT_FALSE(text_line_at(end, &top, &height));
    EXPECT_FALSE(text_line_at(-1, &top, &height));
    for (size_t i = 1; i < lines.size(); i++)
        EXPECT_EQ(lines[i].first, lines[i - 1].first + lines[i - 1].second) << i;
    ASSERT_GE(lines.size(), 8u);
    EXPECT_EQ(lines[0], std::make_pair(0, fixture_line_height(default_font)));
    EXPECT_EQ(lines[1].second, fixture_line_height(font_styles[18].font)) << "the TIMES25 line";
    EXPECT_EQ(lines[2].second, 33) << "the picture's advance";
}

// At every scroll position the Up and Down keys reach (steps of the default
// font's pixel size), the text area shows exactly the rows of the whole
// article drawn at once: every line stands where it stands in the whole,
// and a line cut by the area's top or foot is drawn cut, never left out.
TEST_F(Typesetting, EveryScrollPositionShowsTheRowsOfTheWholeArticle)
{
    fixture_bitmap("PIC.BMP", 50, 33);
    std::string m = "<HTML><HEAD><META CHARSET=WINDOWS-1250></HEAD><BODY>";
    for (int i = 0; i < 6; i++) {
        m += "plain text gjpq \x8F\xAF <FONT CLASS=" + std::string(font_styles[(i * 7) % FONT_STYLES_SIZE].name) +
             " BGCOLOR=#405060>styled gy</FONT> and <A HREF=x>a link g</A><BR>";
        m += "<FONT CLASS=IMPACT25>\xA5\xCA big</FONT> small<IMG SRC=\"pic.bmp\">after<BR><HR>";
        m += "<PRE>pre line\nsecond</PRE><ASCII>ascii\n</ASCII><CENTER>centred g</CENTER><BR>";
    }
    m += "</BODY></HTML>";
    text_area_w = 400;
    fixture_compile(m);
    ASSERT_EQ(walk_current(), nullptr);
    const int area_h = 150;
    redraw(400, 4000);
    int whole_h = text_end;
    ASSERT_GT(whole_h, 3 * area_h);
    BITMAP *whole = page;
    page = NULL;
    int step = alfont_text_height(default_font), checked = 0;
    for (int offset = 0; offset < whole_h; offset += step) {
        BITMAP *area = create_bitmap(400, area_h);
        clear_to_color(area, page_px);
        text_area_bitmap = area;
        text_start_pos_y = -offset;
        reset_renderer();
        display_text();
        int differ = 0;
        for (int y = 0; y < area_h && offset + y < whole->h; y++)
            for (int x = 0; x < 400; x++)
                if (px(area, x, y) != px(whole, x, offset + y) && differ++ < 3)
                    ADD_FAILURE() << "at " << x << "," << y << " of offset " << offset << ": " << std::hex
                                  << px(area, x, y) << " instead of " << px(whole, x, offset + y) << std::dec;
        destroy_bitmap(area);
        int lt = 0, lh = 0;
        text_line_at(offset, &lt, &lh);
        EXPECT_EQ(differ, 0) << "at scroll offset " << offset << ", in the line " << lt << " + " << lh;
        if (differ)
            break;
        checked++;
    }
    destroy_bitmap(whole);
    text_start_pos_y = 0;
    EXPECT_GT(checked, whole_h / step - 1);
}
