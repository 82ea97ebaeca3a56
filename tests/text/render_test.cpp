// tests/text/render_test.cpp - the renderer drawing hand-written streams into
// a memory bitmap with the shipped fonts, checked pixel by pixel against the
// text kit drawing the same text on its own.
#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>
#include <allegro.h>
#include <alfont.h>
#include <gtest/gtest.h>
#include "compile_fixture.h"
#include "issue/fonts.h"
#include "issue/issue.h"
#include "issue/jpeg_internal.h"
#include "common/screen.h"
#include "skin/skin.h"
#include "text/polish.h"
#include "text/render.h"
#include "text/stream.h"

namespace {

enum { AREA_W = 623, AREA_H = 295, FONT_PX = 14, PRE_PX = 12 };

ALFONT_FONT *sans, *sans_bold;
BITMAP *ref;   // what the text should look like
int bg;        // the text area's background before drawing

// A font of the runtime tree's system font folder.
ALFONT_FONT *load_at(const char *system_name, int size)
{
    std::string path = std::string(PAGINOR_APP_DIR) + "/SYSTEM/fonts/" + system_name;
    ALFONT_FONT *f = alfont_load_font(path.c_str());
    if (f)
        alfont_set_font_size(f, 0, size);
    return f;
}

// A stream written by hand, item by item.
struct stream_maker {
    std::vector<unsigned char> b;
    stream_maker &bytes(std::initializer_list<int> v)
    {
        for (int x : v)
            b.push_back((unsigned char)x);
        return *this;
    }
    stream_maker &word(int v) { return bytes({ v & 255, (v >> 8) & 255 }); }
    stream_maker &text(const char *s)
    {
        while (*s)
            b.push_back((unsigned char)*s++);
        return *this;
    }
    stream_maker &line_break(int h) { return bytes({ TS_LINE_BREAK }).word(h); }
    stream_maker &color(int r, int g, int bl) { return bytes({ TS_COLOR, r, g, bl }); }
    stream_maker &bgcolor(int r, int g, int bl) { return bytes({ TS_BGCOLOR, r, g, bl }); }
    stream_maker &font_class(int n) { return bytes({ TS_FONT_CLASS }).word(n); }
    stream_maker &picture(int code, int where, const char *name)
    {
        return bytes({ code, where }).text(name).bytes({ TS_NAME_END });
    }
    stream_maker &advance(int x, int y) { return bytes({ TS_IMAGE_ADVANCE }).word(x).word(y); }
};

// The compiled stream the renderer reads: the bytes, then the rest of the
// capacity filled with letters that must never be drawn.
std::vector<unsigned char> buffer;

void render(const std::vector<unsigned char> &s)
{
    buffer.assign(s.size() * 2 + 16, 'W');
    memcpy(buffer.data(), s.data(), s.size());
    compiled_text = buffer.data();
    compiled_text_size = (int)buffer.size();
    compiled_text_count = (int)s.size();
    reset_renderer();
    display_text();
}

uint32_t pixel(BITMAP *b, int x, int y) { return ((uint32_t *)b->line[y])[x]; }

// Every pixel of the text area (of its first `rows` rows) equals the reference.
::testing::AssertionResult same_picture(BITMAP *got, BITMAP *want, int rows = -1)
{
    for (int y = 0; y < (rows < 0 ? want->h : rows); y++)
        for (int x = 0; x < want->w; x++)
            if (pixel(got, x, y) != pixel(want, x, y))
                return ::testing::AssertionFailure()
                       << "first difference at (" << x << ", " << y << "): " << std::hex
                       << pixel(got, x, y) << " instead of " << pixel(want, x, y);
    return ::testing::AssertionSuccess();
}

int ink_pixels(BITMAP *b, int x1, int y1, int x2, int y2)
{
    int n = 0;
    for (int y = y1; y <= y2; y++)
        for (int x = x1; x <= x2; x++)
            if (x >= 0 && y >= 0 && x < b->w && y < b->h && pixel(b, x, y) != (uint32_t)bg)
                n++;
    return n;
}

int width(ALFONT_FONT *f, const char *s) { return alfont_text_length(f, s); }

// One 16-bit character as the text kit reads it under U_UNICODE.
void draw_unicode(BITMAP *b, ALFONT_FONT *f, int code, int x, int y, int color, int mono)
{
    char s[4] = { (char)(code & 255), (char)(code >> 8), 0, 0 };
    set_uformat(U_UNICODE);
    if (mono)
        alfont_textout(b, f, s, x, y, color);
    else
        alfont_textout_aa(b, f, s, x, y, color);
    set_uformat(U_UTF8);
}

int unicode_width(ALFONT_FONT *f, int code)
{
    char s[4] = { (char)(code & 255), (char)(code >> 8), 0, 0 };
    set_uformat(U_UNICODE);
    int w = alfont_text_length(f, s);
    set_uformat(U_UTF8);
    return w;
}

// Pictures of a datafile made in memory.
struct picture_file {
    std::vector<DATAFILE> objects;
    std::vector<DATAFILE_PROPERTY> props;
    void make(std::initializer_list<std::pair<const char *, BITMAP *>> list)
    {
        props.clear();
        objects.clear();
        props.reserve(list.size() * 2);
        for (auto &p : list) {
            props.push_back({ (char *)p.first, DAT_NAME });
            props.push_back({ NULL, DAT_END });
        }
        int i = 0;
        for (auto &p : list) {
            objects.push_back({ p.second, DAT_BITMAP, 0, &props[i * 2] });
            i++;
        }
        objects.push_back({ NULL, DAT_END, 0, NULL });
    }
};

BITMAP *solid(int w, int h, int color)
{
    BITMAP *b = create_bitmap(w, h);
    clear_to_color(b, color);
    return b;
}

// The globals a test sets, saved before and put back after it, so the other
// tests of this binary find the world they set up.
struct saved_globals {
    ALFONT_FONT *default_font, *pre_font;
    FONT *dos_font;
    font_style styles[FONT_STYLES_SIZE];
    DATAFILE *zin_data, *zin_data_data;
    BITMAP *text_area_bitmap;
    int text_area_w, text_start_pos_y, colors[3];
    unsigned char char_codepage;
    unsigned char *compiled_text;   // the compiler's own buffer: never one of ours
    int compiled_text_size, compiled_text_count;
    void save()
    {
        compiled_text = ::compiled_text;
        compiled_text_size = ::compiled_text_size;
        compiled_text_count = ::compiled_text_count;
        default_font = ::default_font;
        pre_font = ::pre_font;
        dos_font = ::dos_font;
        memcpy(styles, font_styles, sizeof styles);
        zin_data = ::zin_data;
        zin_data_data = ::zin_data_data;
        text_area_bitmap = ::text_area_bitmap;
        text_area_w = ::text_area_w;
        text_start_pos_y = ::text_start_pos_y;
        colors[0] = default_font_color;
        colors[1] = link_font_color;
        colors[2] = default_font_bgcolor;
        char_codepage = ::char_codepage;
    }
    // `stream`: the test drew streams of its own, so the compiler's comes back.
    void restore(int stream)
    {
        if (stream) {
            ::compiled_text = compiled_text;
            ::compiled_text_size = compiled_text_size;
            ::compiled_text_count = compiled_text_count;
        }
        ::default_font = default_font;
        ::pre_font = pre_font;
        ::dos_font = dos_font;
        memcpy(font_styles, styles, sizeof styles);
        ::zin_data = zin_data;
        ::zin_data_data = zin_data_data;
        ::text_area_bitmap = text_area_bitmap;
        ::text_area_w = text_area_w;
        ::text_start_pos_y = text_start_pos_y;
        default_font_color = colors[0];
        link_font_color = colors[1];
        default_font_bgcolor = colors[2];
        ::char_codepage = char_codepage;
        set_uformat(U_UTF8);
        alfont_text_mode(-1);
    }
};

ALFONT_FONT *test_pre_font;

// Where alfont draws a preformatted line whose top is `top`: the font's
// baseline its ascent below the top (alfont's y is the baseline less the
// pixel size); and the height of such a line.
static int pre_y(ALFONT_FONT *f, int top)
{
    type_box b = text_type_box(f);
    return top + b.ascent - b.size;
}
FONT *test_dos_font;
BITMAP *test_area;

class RenderTest : public ::testing::Test {
protected:
    saved_globals saved;
    void TearDown() override { saved.restore(1); }

    static void SetUpTestSuite()
    {
        install_allegro(SYSTEM_NONE, &errno, atexit);
        set_color_depth(32);
        ASSERT_EQ(alfont_init(), ALFONT_OK);
        sans = load_at("arial.ttf", FONT_PX);
        sans_bold = load_at("arialbd.ttf", FONT_PX);
        test_pre_font = load_at("DOSAPP.FON", PRE_PX);
        ASSERT_TRUE(sans && sans_bold && test_pre_font) << "the runtime tree's fonts are not built";
        std::string dos = std::string(PAGINOR_APP_DIR) + "/FONTS/dos_font.dat";
        DATAFILE *dos_data = load_datafile(dos.c_str());
        ASSERT_TRUE(dos_data && dos_data[0].type == DAT_FONT) << dos;
        test_dos_font = (FONT *)dos_data[0].dat;
        test_area = create_bitmap(AREA_W, AREA_H);
        ref = create_bitmap(AREA_W, AREA_H);
    }

    void SetUp() override
    {
        saved.save();
        set_uformat(U_UTF8);
        pre_font = test_pre_font;
        dos_font = test_dos_font;
        text_area_bitmap = test_area;
        default_font = sans;
        memset(font_styles, 0, sizeof font_styles);
        font_styles[1].font = sans_bold;
        text_area_w = AREA_W;
        text_start_pos_y = 0;
        char_codepage = CODEPAGE_NONE;
        default_font_color = makecol(230, 230, 230);
        link_font_color = makecol(40, 90, 250);
        default_font_bgcolor = -1;
        zin_data = zin_data_data = NULL;
        bg = makecol(60, 70, 80);
        clear_to_color(text_area_bitmap, bg);
        clear_to_color(ref, bg);
        alfont_text_mode(-1);
    }
};

// The visible band is decided by a line's top: a line starting one row above
// the text area is left out, one starting on its last row is drawn and cut.
// A line partly above or below the text area is drawn, cut by its edges;
// only a line wholly outside is passed over.
TEST_F(RenderTest, LinePartlyOutsideTheAreaIsDrawnCut)
{
    int last = AREA_H - 1;
    int lines_between = last + 1 - FONT_PX;   // from the second line's top to the last row
    stream_maker s;
    s.bgcolor(200, 0, 0).text("Gone").line_break(FONT_PX).text("Above").line_break(FONT_PX).text("Inside");
    s.line_break(lines_between).text("Last row").line_break(FONT_PX).text("Below").line_break(FONT_PX);
    s.bytes({ TS_END });
    text_start_pos_y = -1 - FONT_PX;
    render(s.b);

    int red = makecol(200, 0, 0);
    alfont_text_mode(red);
    alfont_textout_aa(ref, sans, "Above", 0, -1, default_font_color);
    alfont_textout_aa(ref, sans, "Inside", 0, FONT_PX - 1, default_font_color);
    alfont_textout_aa(ref, sans, "Last row", 0, last, default_font_color);
    alfont_text_mode(-1);
    EXPECT_TRUE(same_picture(text_area_bitmap, ref));
    // The line at -1 shows on the rows it covers, the cut line on the last row.
    EXPECT_EQ(pixel(text_area_bitmap, 0, 0), (uint32_t)red);
    EXPECT_GT(ink_pixels(text_area_bitmap, 0, 0, AREA_W - 1, FONT_PX - 2), 0);
    EXPECT_EQ(pixel(text_area_bitmap, 0, last), (uint32_t)red);
    EXPECT_EQ(text_end, 4 * FONT_PX + lines_between);
}

TEST_F(RenderTest, RuleAtTheStartAndAfterALine)
{
    int white = makecol(255, 255, 255), black = makecol(0, 0, 0);
    stream_maker first;
    first.bytes({ TS_RULE }).text("A").line_break(FONT_PX).bytes({ TS_END });
    text_start_pos_y = 0;
    render(first.b);
    EXPECT_EQ(text_end, FONT_PX);   // nothing before the rule: it moves by 0 twice
    hline(ref, 0, 0, AREA_W, white);
    hline(ref, 0, 1, AREA_W, black);
    alfont_textout_aa(ref, sans, "A", 0, 0, default_font_color);
    EXPECT_TRUE(same_picture(text_area_bitmap, ref));

    // After a 14 px line the rule stands 14 px lower and the text after it 14
    // px below the rule; the article grows by twice the line height.
    clear_to_color(text_area_bitmap, bg);
    clear_to_color(ref, bg);
    stream_maker later;
    later.text("A").line_break(FONT_PX).text("B").bytes({ TS_RULE }).text("C").line_break(FONT_PX);
    later.bytes({ TS_END });
    text_start_pos_y = 5;
    render(later.b);
    EXPECT_EQ(text_end, FONT_PX + 2 * FONT_PX + FONT_PX);
    int rule_y = 5 + 2 * FONT_PX;
    alfont_textout_aa(ref, sans, "A", 0, 5, default_font_color);
    alfont_textout_aa(ref, sans, "B", 0, 5 + FONT_PX, default_font_color);
    hline(ref, 0, rule_y, AREA_W, white);
    hline(ref, 0, rule_y + 1, AREA_W, black);
    alfont_textout_aa(ref, sans, "C", 0, rule_y + FONT_PX, default_font_color);
    EXPECT_TRUE(same_picture(text_area_bitmap, ref));
}

// The article's height is every downward move of the pen, whatever the
// scroll offset and whether anything was drawn.
TEST_F(RenderTest, HeightSumsEveryDownwardMove)
{
    BITMAP *pic = solid(10, 33, makecol(1, 2, 3));
    picture_file issue;
    issue.make({ { "P", pic } });
    zin_data = issue.objects.data();
    int dos_h = text_height(dos_font);
    struct {
        const char *what;
        stream_maker s;
        int height;
    } cases[] = {
        { "line breaks, zero ones too", stream_maker().text("a").line_break(20).line_break(0).line_break(7), 27 },
        { "image advance", stream_maker().picture(TS_IMAGE, TS_ON, "P").advance(14, 33).line_break(3), 36 },
        { "rule after an image", stream_maker().picture(TS_IMAGE, TS_ON, "P").advance(14, 33).bytes({ TS_RULE }), 99 },
        { "preformatted newlines", stream_maker().bytes({ TS_PRE, TS_ON }).text("x\ny\n").bytes({ TS_PRE, TS_OFF }), 2 * PRE_PX },
        { "ascii newlines", stream_maker().bytes({ TS_ASCII, TS_ON, 'x', 10, 10, TS_ASCII, TS_ASCII_END }), 2 * dos_h },
        { "logo moves nothing", stream_maker().picture(TS_LOGO, TS_ON, "P").line_break(5), 5 },
    };
    for (auto &c : cases) {
        c.s.bytes({ TS_END });
        for (int offset : { 0, -1000, 100 }) {
            text_start_pos_y = offset;
            render(c.s.b);
            EXPECT_EQ(text_end, c.height) << c.what << " at offset " << offset;
            EXPECT_EQ(cursor_y, offset + c.height) << c.what;
        }
    }
    destroy_bitmap(pic);
}

// A preformatted block that the article never closes: drawn in the
// preformatted font from its first character, then the pass stops at the
// stream's end; the next pass starts in normal mode and draws the same.
TEST_F(RenderTest, StreamEndingInsidePreformattedBlock)
{
    stream_maker s;
    s.text("N").bytes({ TS_PRE, TS_ON }).text("ab\ncd").bytes({ TS_END });
    int nw = width(sans, "N");
    alfont_textout_aa(ref, sans, "N", 0, 0, default_font_color);
    int pre_h = text_line_height(pre_font);
    alfont_textout(ref, pre_font, "ab", nw, pre_y(pre_font, 0), default_font_color);
    alfont_textout(ref, pre_font, "cd", 0, pre_y(pre_font, pre_h), default_font_color);
    for (int pass = 0; pass < 2; pass++) {
        clear_to_color(text_area_bitmap, bg);
        render(s.b);
        EXPECT_TRUE(same_picture(text_area_bitmap, ref)) << "pass " << pass;
        // The raw newline, and the block's last line that no newline ends.
        EXPECT_EQ(text_end, pre_h + pre_h);
        EXPECT_EQ(display_mode, DISPLAY_PRE);
    }
}

TEST_F(RenderTest, LinkColourAndFontEnd)
{
    int red = makecol(250, 0, 0);
    stream_maker s;
    s.color(250, 0, 0).text("a").bytes({ TS_LINK, TS_ON }).word(0).text("b").bytes({ TS_LINK, TS_OFF });
    s.text("c").bytes({ TS_FONT_END }).line_break(FONT_PX);
    // A font end inside a link: font and colour back to the defaults.
    s.bytes({ TS_LINK, TS_ON }).word(1).font_class(1).text("d").bytes({ TS_FONT_END }).text("e");
    s.bytes({ TS_LINK, TS_OFF, TS_END });
    render(s.b);

    int x = 0;
    alfont_textout_aa(ref, sans, "a", x, 0, red);
    x += width(sans, "a");
    alfont_textout_aa(ref, sans, "b", x, 0, link_font_color);
    x += width(sans, "b");
    alfont_textout_aa(ref, sans, "c", x, 0, default_font_color);
    alfont_textout_aa(ref, sans_bold, "d", 0, FONT_PX, link_font_color);
    alfont_textout_aa(ref, sans, "e", width(sans_bold, "d"), FONT_PX, default_font_color);
    EXPECT_TRUE(same_picture(text_area_bitmap, ref));
}

// An image at the pen, the text after it at its right edge plus a space and
// at its bottom; on a line that starts above the text area the picture still
// stands where the line's text would put it.
TEST_F(RenderTest, ImageAtThePenAndTextAfterIt)
{
    BITMAP *pic = solid(20, 30, makecol(0, 200, 0));
    picture_file issue, common;
    issue.make({ { "PIC", pic } });
    common.make({ { "SHARED", pic } });
    zin_data = issue.objects.data();
    zin_data_data = common.objects.data();
    int space = width(sans, " ");

    stream_maker s;
    // A centred-line offset, a style change and a stray byte before the picture.
    s.bytes({ TS_LINE_OFFSET }).word(7).text("A").font_class(1).text("B").bytes({ 12 }).text("C");
    s.picture(TS_IMAGE, TS_ON, "PIC").advance(20 + space, 30).text("D").line_break(FONT_PX);
    s.picture(TS_IMAGE, TS_DATA_PICTURE, "SHARED").advance(20 + space, 30);
    s.picture(TS_IMAGE, TS_ON, "MISSING").advance(20 + space, 30).text("E").bytes({ TS_END });
    int x_pic = 7 + width(sans, "A") + width(sans_bold, "BC");
    int bottom = 30 + FONT_PX + 30 + 30;

    for (int top : { 0, -10 }) {
        SCOPED_TRACE(top);
        clear_to_color(text_area_bitmap, bg);
        clear_to_color(ref, bg);
        text_start_pos_y = top;
        render(s.b);
        // The line at -10 is drawn cut by the area's top edge.
        alfont_textout_aa(ref, sans, "A", 7, top, default_font_color);
        alfont_textout_aa(ref, sans_bold, "BC", 7 + width(sans, "A"), top, default_font_color);
        draw_sprite(ref, pic, x_pic, top);
        alfont_textout_aa(ref, sans_bold, "D", x_pic + 20 + space, top + 30, default_font_color);
        draw_sprite(ref, pic, 0, top + 30 + FONT_PX);
        alfont_textout_aa(ref, sans_bold, "E", 2 * (20 + space), top + bottom, default_font_color);
        EXPECT_TRUE(same_picture(text_area_bitmap, ref));
        // The downward moves, and the line of "E" that no break ends.
        EXPECT_EQ(text_end, bottom + FONT_PX);
    }
    destroy_bitmap(pic);
}

// An article's last line without a break after it counts in its height, so
// End shows it; a break at the end adds nothing more.
TEST_F(RenderTest, LastLineWithoutBreakCountsInTheHeight)
{
    stream_maker open_line, closed_line, empty;
    open_line.text("one").line_break(FONT_PX).text("two").bytes({ TS_END });
    closed_line.text("one").line_break(FONT_PX).text("two").line_break(FONT_PX).bytes({ TS_END });
    empty.bytes({ TS_END });
    struct { stream_maker *s; int height; } cases[] = {
        { &open_line, 2 * FONT_PX }, { &closed_line, 2 * FONT_PX }, { &empty, 0 },
    };
    for (auto &c : cases) {
        for (int top : { 0, -100 }) {   // also when the last line lies above the text area
            text_start_pos_y = top;
            render(c.s->b);
            EXPECT_EQ(text_end, c.height) << "top " << top;
        }
    }
}

TEST_F(RenderTest, LogoAtTheRightEdgeWithoutMovingThePen)
{
    BITMAP *logo = solid(40, 25, makecol(200, 200, 0));
    BITMAP *shared = solid(30, 10, makecol(0, 200, 200));
    picture_file issue, common;
    issue.make({ { "LOGO", logo } });
    common.make({ { "LOGO", shared } });
    zin_data = issue.objects.data();
    zin_data_data = common.objects.data();
    stream_maker s;
    s.text("a").picture(TS_LOGO, TS_ON, "LOGO").text("b").line_break(FONT_PX);
    s.picture(TS_LOGO, TS_DATA_PICTURE, "LOGO").text("c").bytes({ TS_END });
    render(s.b);
    alfont_textout_aa(ref, sans, "a", 0, 0, default_font_color);
    draw_sprite(ref, logo, AREA_W - 40 - 8, 0);
    alfont_textout_aa(ref, sans, "b", width(sans, "a"), 0, default_font_color);
    draw_sprite(ref, shared, AREA_W - 30 - 8, FONT_PX);
    alfont_textout_aa(ref, sans, "c", 0, FONT_PX, default_font_color);
    EXPECT_TRUE(same_picture(text_area_bitmap, ref));
    EXPECT_EQ(pixel(text_area_bitmap, AREA_W - 9, 0), (uint32_t)makecol(200, 200, 0));
    EXPECT_EQ(pixel(text_area_bitmap, AREA_W - 8, 0), (uint32_t)bg);
    destroy_bitmap(logo);
    destroy_bitmap(shared);
}

// Polish letter codes, and the other upper bytes through the article's code
// page, draw the Unicode letters; the text format is UTF-8 again after them.
TEST_F(RenderTest, UpperBytesDrawTheirUnicodeLetters)
{
    struct {
        int codepage;
        int byte;
        int unicode;
    } cases[] = {
        { CODEPAGE_NONE, 140, 0x015A },      // Polish letter code of Ś
        { CODEPAGE_MAZOVIA, 145, 0x017C },   // codes stay Polish letters in any code page
        { CODEPAGE_NONE, 0xE9, 0x00E9 },     // Windows-1252 é
        { CODEPAGE_ISO, 0xB5, 0x013E },      // ISO-8859-2 ľ
        { CODEPAGE_WINDOWS, 0x9A, 0x0161 },  // Windows-1250 š
        { CODEPAGE_LATIN2, 0xD8, 0x011B },   // DOS 852 ě
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.byte);
        clear_to_color(text_area_bitmap, bg);
        clear_to_color(ref, bg);
        char_codepage = (unsigned char)c.codepage;
        render(stream_maker().text("x").bytes({ c.byte }).text("y").bytes({ TS_END }).b);
        int x = width(sans, "x");
        alfont_textout_aa(ref, sans, "x", 0, 0, default_font_color);
        draw_unicode(ref, sans, c.unicode, x, 0, default_font_color, 0);
        alfont_textout_aa(ref, sans, "y", x + unicode_width(sans, c.unicode), 0, default_font_color);
        EXPECT_TRUE(same_picture(text_area_bitmap, ref));
        EXPECT_GT(ink_pixels(text_area_bitmap, x, 0, x + unicode_width(sans, c.unicode) - 1, FONT_PX), 0);
        EXPECT_EQ(get_uformat(), U_UTF8);
    }
}

TEST_F(RenderTest, LongLineOfLettersAndPolishCodesDrawsAsOneString)
{
    // Hundreds of characters between two codes, more than one drawing call
    // takes: the picture and the pen after them are those of the whole line
    // drawn at once, and a picture after the line stands at its end.
    std::vector<unsigned char> line;
    std::vector<unsigned short> wide;
    for (int i = 0; i < 700; i++) {
        unsigned char b = i % 7 == 3 ? (unsigned char)(POLISH_CODE_FIRST + i % POLISH_LETTERS)
                                     : (unsigned char)("Zazolc gesla jazn "[i % 18]);
        line.push_back(b);
        wide.push_back(b < 128 ? b : polish_unicode[b - POLISH_CODE_FIRST]);
    }
    wide.push_back(0);
    char_codepage = CODEPAGE_NONE;
    stream_maker s;
    s.b = line;
    s.line_break(FONT_PX + 2).text("ab").bytes({ TS_END });
    render(s.b);
    set_uformat(U_UNICODE);
    alfont_textout_aa(ref, sans, (const char *)wide.data(), 0, 0, default_font_color);
    int line_width = alfont_text_length(sans, (const char *)wide.data());
    set_uformat(U_UTF8);
    alfont_textout_aa(ref, sans, "ab", 0, FONT_PX + 2, default_font_color);
    EXPECT_TRUE(same_picture(text_area_bitmap, ref));
    EXPECT_GT(line_width, AREA_W);
    EXPECT_GT(ink_pixels(text_area_bitmap, AREA_W - 60, 0, AREA_W - 1, FONT_PX), 20);
    EXPECT_EQ(get_uformat(), U_UTF8);

    // The pen after the line: an image advance places what follows at the
    // line's end, so a short line, then a picture, lines up with the width.
    clear_to_color(text_area_bitmap, bg);
    clear_to_color(ref, bg);
    std::vector<unsigned char> shortline(line.begin(), line.begin() + 40);
    wide.assign(40, 0);
    for (int i = 0; i < 40; i++)
        wide[i] = shortline[i] < 128 ? shortline[i] : polish_unicode[shortline[i] - POLISH_CODE_FIRST];
    wide.push_back(0);
    stream_maker t;
    t.b = shortline;
    t.text("|").bytes({ TS_END });
    render(t.b);
    set_uformat(U_UNICODE);
    alfont_textout_aa(ref, sans, (const char *)wide.data(), 0, 0, default_font_color);
    int w40 = alfont_text_length(sans, (const char *)wide.data());
    set_uformat(U_UTF8);
    alfont_textout_aa(ref, sans, "|", w40, 0, default_font_color);
    EXPECT_TRUE(same_picture(text_area_bitmap, ref));
    EXPECT_EQ(cursor_x, w40 + width(sans, "|"));
}

TEST_F(RenderTest, PreformattedUpperBytesThroughTheCodePage)
{
    struct {
        int codepage;
        int byte;
        int unicode;
    } cases[] = {
        { CODEPAGE_NONE, 0xB0, 0x2591 },      // DOS 437 light shade
        { CODEPAGE_NONE, 0x86, 0x00E5 },      // DOS 437 å, not the Polish letter code 134
        { CODEPAGE_MAZOVIA, 0x86, 0x0105 },   // Mazovia ą
        { CODEPAGE_ISO, 0xB1, 0x0105 },       // ISO-8859-2 ą
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.byte);
        clear_to_color(text_area_bitmap, bg);
        clear_to_color(ref, bg);
        char_codepage = (unsigned char)c.codepage;
        render(stream_maker().bytes({ TS_PRE, TS_ON, c.byte, 'k', TS_PRE, TS_OFF, TS_END }).b);
        draw_unicode(ref, pre_font, c.unicode, 0, pre_y(pre_font, 0), default_font_color, 1);
        alfont_textout(ref, pre_font, "k", unicode_width(pre_font, c.unicode), pre_y(pre_font, 0), default_font_color);
        EXPECT_TRUE(same_picture(text_area_bitmap, ref));
        EXPECT_GT(ink_pixels(text_area_bitmap, 0, 0, unicode_width(pre_font, c.unicode) - 1, PRE_PX), 0);
    }
}

// Byte 0xB0 of an ascii block is the DOS font's light shade: a sparse even
// pattern over the whole cell, the same as the font draws for it.
TEST_F(RenderTest, AsciiBlockDrawsTheDosFontsOwnGlyphs)
{
    render(stream_maker().text("a").bytes({ TS_ASCII, TS_ON, 0xB0, 0xB0, 10, 0xDB, 10, TS_ASCII, TS_ASCII_END }).text("b").bytes({ TS_END }).b);
    int xa = width(sans, "a");
    int cw = text_length(dos_font, "A"), ch = text_height(dos_font);
    alfont_textout_aa(ref, sans, "a", 0, 0, default_font_color);
    set_uformat(U_ASCII);
    textout_ex(ref, dos_font, "\xB0\xB0", xa, 0, default_font_color, -1);
    textout_ex(ref, dos_font, "\xDB", 0, ch, default_font_color, -1);
    set_uformat(U_UTF8);
    alfont_textout_aa(ref, sans, "b", 0, 2 * ch, default_font_color);
    EXPECT_TRUE(same_picture(text_area_bitmap, ref));

    int shade = ink_pixels(text_area_bitmap, xa, 0, xa + cw - 1, ch - 1);
    int full = ink_pixels(text_area_bitmap, 0, ch, cw - 1, 2 * ch - 1);
    EXPECT_EQ(full, cw * ch);                  // 0xDB: the full block
    EXPECT_GT(shade, cw * ch / 6);             // 0xB0: about a quarter of the cell
    EXPECT_LT(shade, cw * ch / 2);
    EXPECT_GT(ink_pixels(text_area_bitmap, xa, ch - 4, xa + cw - 1, ch - 1), 0);
}

// A byte that no item takes is passed over on its own; drawing goes on.
TEST_F(RenderTest, StrayBytesArePassedOver)
{
    struct {
        const char *what;
        stream_maker s;
        ALFONT_FONT *f;
        int mono;
    } cases[] = {
        { "control bytes in text", stream_maker().text("ab").bytes({ 12, 27, 14, 30 }).text("cd"), sans, 0 },
        { "codes with a wrong second byte", stream_maker().text("ab").bytes({ TS_CENTER, 7, 'c', TS_LINK, 'd' }), sans, 0 },
        { "control bytes in a preformatted block", stream_maker().bytes({ TS_PRE, TS_ON, 'a', 'b', 1, 26, 'c', 'd', TS_PRE, TS_OFF }), pre_font, 1 },
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        clear_to_color(text_area_bitmap, bg);
        clear_to_color(ref, bg);
        c.s.bytes({ TS_END });
        render(c.s.b);
        if (c.mono)
            alfont_textout(ref, c.f, "abcd", 0, pre_y(c.f, 0), default_font_color);
        else
            alfont_textout_aa(ref, c.f, "abcd", 0, 0, default_font_color);
        EXPECT_TRUE(same_picture(text_area_bitmap, ref));
    }
}

// Items cut off by the stream's end are never read past it: their code is
// passed over and their operand bytes read on their own (100 is 'd').
TEST_F(RenderTest, CutOffItemsAtTheStreamsEnd)
{
    struct {
        std::vector<unsigned char> tail;
        const char *drawn;
    } cases[] = {
        { { TS_COLOR, 1 }, "a" }, { { TS_LINE_BREAK, 4 }, "a" }, { { TS_IMAGE, TS_ON, 'P' }, "adP" },
        { { TS_LINK, TS_ON, 0 }, "ad" }, { { TS_IMAGE_ADVANCE, 1, 0, 1 }, "a" }, { { TS_PRE }, "a" },
        { { TS_LOGO, TS_DATA_PICTURE, 'Q', 'R' }, "aeQR" },
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.drawn);
        clear_to_color(text_area_bitmap, bg);
        clear_to_color(ref, bg);
        // Only the bytes, with no room after them: a read past the end shows
        // under the address sanitizer.
        std::vector<unsigned char> exact = { 'a' };
        exact.insert(exact.end(), c.tail.begin(), c.tail.end());
        compiled_text = exact.data();
        compiled_text_size = compiled_text_count = (int)exact.size();
        reset_renderer();
        display_text();
        alfont_textout_aa(ref, sans, c.drawn, 0, 0, default_font_color);
        EXPECT_TRUE(same_picture(text_area_bitmap, ref));
    }
}

TEST_F(RenderTest, CentredLineStartsAtItsOffset)
{
    render(stream_maker().bytes({ TS_CENTER, TS_ON, TS_LINE_OFFSET }).word(250).text("mid").line_break(FONT_PX).bytes({ TS_CENTER, TS_OFF }).text("left").bytes({ TS_END }).b);
    alfont_textout_aa(ref, sans, "mid", 250, 0, default_font_color);
    alfont_textout_aa(ref, sans, "left", 0, FONT_PX, default_font_color);
    EXPECT_TRUE(same_picture(text_area_bitmap, ref));
    EXPECT_EQ(active_center, 0);
}

TEST_F(RenderTest, ColoursAndOpaqueBackground)
{
    stream_maker s;
    s.bgcolor(0, 0, 90).color(255, 255, 0).text("on").bytes({ TS_FONT_END }).text("off").bytes({ TS_END });
    render(s.b);
    alfont_text_mode(makecol(0, 0, 90));
    alfont_textout_aa(ref, sans, "on", 0, 0, makecol(255, 255, 0));
    alfont_text_mode(-1);
    alfont_textout_aa(ref, sans, "off", width(sans, "on"), 0, default_font_color);
    EXPECT_TRUE(same_picture(text_area_bitmap, ref));
    // The next pass starts over with the defaults, background included.
    clear_to_color(text_area_bitmap, bg);
    clear_to_color(ref, bg);
    render(stream_maker().text("x").bytes({ TS_END }).b);
    alfont_textout_aa(ref, sans, "x", 0, 0, default_font_color);
    EXPECT_TRUE(same_picture(text_area_bitmap, ref));
}

// Streams written by the compiler, drawn: the two sides agree on the format.
// The compile fixture's issue and fonts are this file's own; every test puts
// them in place and leaves the globals as it found them.
saved_globals compile_world;
int compile_world_ready;

class RenderCompiled : public ::testing::Test {
protected:
    saved_globals saved;
    BITMAP *area = NULL, *want = NULL;
    void SetUp() override
    {
        saved.save();
        if (!compile_world_ready) {
            ASSERT_TRUE(fixture_init());
            compile_world.save();
            compile_world_ready = 1;
        }
        compile_world.restore(0);
        zin_data = fixture_issue_get()->objects;
        zin_data_data = fixture_common_data();
        fixture_bitmap("PIC.BMP", 50, 20);
        char_codepage = 0;
        area = create_bitmap(FIXTURE_AREA_W, FIXTURE_AREA_H);
        want = create_bitmap(FIXTURE_AREA_W, FIXTURE_AREA_H);
        bg = makecol(60, 70, 80);
        clear_to_color(area, bg);
        clear_to_color(want, bg);
        text_area_bitmap = area;
        text_start_pos_y = 0;
        default_font_color = makecol(230, 230, 230);
        link_font_color = makecol(40, 90, 250);
        default_font_bgcolor = -1;
    }
    void TearDown() override
    {
        saved.restore(0);
        destroy_bitmap(area);
        destroy_bitmap(want);
    }
    // Where text of the default font is drawn on a line of it whose top is
    // `top` (alfont's y: the baseline less the pixel size), the line's ascent
    // at least `ascent`.
    static int text_y(int top, int ascent = 0)
    {
        type_box b = text_type_box(default_font);
        return top + std::max(b.ascent, ascent) - b.size;
    }
    void draw(const std::string &markup)
    {
        fixture_compile(markup);
        ASSERT_EQ(walk_current(), nullptr) << markup;
        reset_renderer();
        display_text();
    }
};

TEST_F(RenderCompiled, LinkInsideAColouredSection)
{
    draw("<BODY><FONT COLOR=#FF0000>a<A HREF=\"x.htm\">b</A>c</FONT>d");
    int red = makecol(255, 0, 0), x = 0, y = text_y(0);
    alfont_textout_aa(want, default_font, "a", x, y, red);
    x += width(default_font, "a");
    alfont_textout_aa(want, default_font, "b", x, y, link_font_color);
    x += width(default_font, "b");
    alfont_textout_aa(want, default_font, "cd", x, y, default_font_color);
    EXPECT_TRUE(same_picture(area, want));
}

TEST_F(RenderCompiled, ImageBetweenWords)
{
    draw("<BODY>A<IMG SRC=\"pic.bmp\">B<BR>C");
    BITMAP *pic = (BITMAP *)find_datafile_object(zin_data, "PIC.BMP")->dat;
    int xa = width(default_font, "A");
    alfont_textout_aa(want, default_font, "A", 0, text_y(0), default_font_color);
    draw_sprite(want, pic, xa, 0);
    alfont_textout_aa(want, default_font, "B", xa + 50 + space_width, text_y(20), default_font_color);
    EXPECT_TRUE(same_picture(area, want, 20 + FIXTURE_FONT_SIZE)) << "first line";
    // The line break after the image row ends it; C stands below.
    EXPECT_GT(ink_pixels(area, 0, 20 + FIXTURE_FONT_SIZE, width(default_font, "C"), FIXTURE_AREA_H - 1), 0);
}

// The bytes of the fixture photograph (64x48) as a baseline JPEG made by cjpeg.
std::vector<unsigned char> fixture_photo_jpeg(void)
{
    char path[] = "/tmp/paginor_photoXXXXXX";
    int fd = mkstemp(path);
    if (fd < 0)
        abort();
    close(fd);
    std::string cmd = std::string("cjpeg -outfile ") + path + " '" + PAGINOR_FIXTURES + "/issue/jpeg/photo.ppm'";
    std::vector<unsigned char> out;
    if (system(cmd.c_str()) == 0) {
        FILE *f = fopen(path, "rb");
        int c;
        while (f && (c = fgetc(f)) != EOF)
            out.push_back((unsigned char)c);
        if (f)
            fclose(f);
    }
    unlink(path);
    return out;
}

TEST_F(RenderCompiled, JpegPicturesAreDecodedWhenTheyComeIntoView)
{
    std::vector<unsigned char> jpg = fixture_photo_jpeg();
    ASSERT_FALSE(jpg.empty());
    fixture_jpeg("TOP.JPG", jpg.data(), jpg.size());
    fixture_jpeg("LOW.JPG", jpg.data(), jpg.size());
    clear_jpg_cache();
    std::string markup = "<BODY>A<IMG SRC=\"top.jpg\">B";
    for (int i = 0; i < 40; i++)
        markup += "<BR>line";
    markup += "<BR><IMG SRC=\"low.jpg\">";
    fixture_compile(markup);
    // The layout took the sizes from the headers: nothing is decoded yet.
    EXPECT_EQ(jpg_cache_count(), 0);
    reset_renderer();
    display_text();
    // Only the picture in view was decoded, and it stands where a bitmap would.
    EXPECT_EQ(jpg_cache_count(), 1);
    BITMAP *top = find_picture("top.jpg");
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->w, 64);
    int xa = width(default_font, "A");
    alfont_textout_aa(want, default_font, "A", 0, text_y(0), default_font_color);
    draw_sprite(want, top, xa, 0);
    alfont_textout_aa(want, default_font, "B", xa + 64 + space_width, text_y(48), default_font_color);
    EXPECT_TRUE(same_picture(area, want, 48 + FIXTURE_FONT_SIZE));
    EXPECT_EQ(jpg_cache_count(), 1);

    // Scrolled to the end, the lower picture is drawn and so decoded.
    ASSERT_GT(text_end, FIXTURE_AREA_H);
    text_start_pos_y = -(text_end - FIXTURE_AREA_H);
    clear_to_color(area, bg);
    reset_renderer();
    display_text();
    EXPECT_EQ(jpg_cache_count(), 2);
    BITMAP *low = find_picture("low.jpg");
    ASSERT_NE(low, nullptr);
    int found = -1;
    for (int y = 0; y + 48 <= FIXTURE_AREA_H && found < 0; y++) {
        int same = 1;
        for (int r = 0; r < 48 && same; r++)
            for (int x = 0; x < 64 && same; x++)
                same = getpixel(low, x, r) == bitmap_mask_color(low) || getpixel(area, x, y + r) == getpixel(low, x, r);
        found = same ? y : -1;
    }
    EXPECT_GE(found, 0) << "the whole lower picture (but its mask colour) is on the screen";
}

TEST_F(RenderCompiled, CentredLineStandsInTheMiddle)
{
    draw("<BODY><CENTER>middle of the line</CENTER>");
    int left = FIXTURE_AREA_W, right = -1;
    for (int y = 0; y < FIXTURE_FONT_SIZE + 4; y++)
        for (int x = 0; x < FIXTURE_AREA_W; x++)
            if (pixel(area, x, y) != (uint32_t)bg) {
                left = x < left ? x : left;
                right = x > right ? x : right;
            }
    ASSERT_GE(right, 0);
    EXPECT_NEAR(left, FIXTURE_AREA_W - 1 - right, 3);
}

TEST_F(RenderCompiled, CodePageLettersAndPolishLetters)
{
    draw("<HEAD><META CHARSET=ISO-8859-2></HEAD><BODY>\xB1\xB5x");
    // The line is as tall as the letter beyond the type box needs (l with caron).
    int x = unicode_width(default_font, 0x0105), ascent, descent;
    text_glyph_box(default_font, 0x013E, &ascent, &descent);
    int y = text_y(0, ascent);
    draw_unicode(want, default_font, 0x0105, 0, y, default_font_color, 0);
    draw_unicode(want, default_font, 0x013E, x, y, default_font_color, 0);
    x += unicode_width(default_font, 0x013E);
    alfont_textout_aa(want, default_font, "x", x, y, default_font_color);
    EXPECT_TRUE(same_picture(area, want));
}

TEST_F(RenderCompiled, UnclosedPreformattedBlock)
{
    draw("<BODY><PRE>ab\ncd");
    type_box b = text_type_box(pre_font);
    alfont_textout(want, pre_font, "ab", 0, b.ascent - b.size, default_font_color);
    alfont_textout(want, pre_font, "cd", 0, text_line_height(pre_font) + b.ascent - b.size, default_font_color);
    EXPECT_TRUE(same_picture(area, want));
    clear_to_color(area, bg);
    reset_renderer();
    display_text();
    EXPECT_TRUE(same_picture(area, want)) << "second pass";
}

}  // namespace

// Picture names of any bytes a stream holds are checked before Allegro's
// find_datafile_object sees them, which loops for ever on some that are no
// UTF-8: each pass ends (a child process, ended by an alarm were it to
// hang), the broken name draws nothing and the good one beside it draws.
TEST_F(RenderTest, PictureNamesThatAreNoUtf8EndThePassAndDrawNothing)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    BITMAP *logo = solid(20, 10, makecol(200, 200, 0));
    picture_file issue;
    issue.make({ { "LOGO", logo }, { "\xC5\xBB\xC3\xB3\xC5\x82w", logo } });
    zin_data = issue.objects.data();
    // Six-byte forms give Allegro codes of 2^30 and more, whose encoding it
    // looks for for ever; the others are cut or stray sequences.
    const char *broken[] = { "\xFD\xBF\xBF\xBF\xBF\xBF", "x\xFD\x80\x80\x80\x80\x80y", "\x80", "a\xC3",
                             "\xF8\x88\x80\x80\x80", "\xFF", "\xE0\x80", "\xC5\xBB\xC3\xB3\xC5" };
    for (const char *name : broken) {
        SCOPED_TRACE(::testing::PrintToString(std::string(name)));
        stream_maker s;
        s.picture(TS_IMAGE, TS_ON, name).picture(TS_LOGO, TS_ON, "LOGO").bytes({ TS_END });
        EXPECT_EXIT(
            {
                alarm(10);
                render(s.b);
                // Only the good logo, at the right edge.
                int ok = pixel(text_area_bitmap, AREA_W - 9, 0) == (uint32_t)makecol(200, 200, 0) &&
                         pixel(text_area_bitmap, 0, 0) == (uint32_t)bg;
                _exit(ok ? 0 : 3);
            },
            ::testing::ExitedWithCode(0), "");
    }
    // A name of whole UTF-8 letters is found.
    stream_maker s;
    s.picture(TS_IMAGE, TS_ON, "\xC5\xBB\xC3\xB3\xC5\x82w").bytes({ TS_END });
    render(s.b);
    EXPECT_EQ(pixel(text_area_bitmap, 0, 0), (uint32_t)makecol(200, 200, 0));
    destroy_bitmap(logo);
}
