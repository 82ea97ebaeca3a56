// tests/e2e/utf8_test.cpp - articles in UTF-8 and links to places inside
// articles in the real reader: a Russian article shows its Cyrillic letters
// (and a Georgian word the font lacks, from the fallback font) exactly as
// the text kit draws them, find finds a Cyrillic word typed in lower case,
// save writes it in UTF-8; a table of contents' link scrolls to its section
// and back returns, and "index.htm#x" from another article opens there.
#include <X11/keysym.h>
#include <allegro.h>
#include <alfont.h>

#include <string>

#include "session.h"

namespace {

const skin_geometry &g = builtin_skin;   // Times 15 (Liberation Serif) as the default font

// Yellow over black: no pixel of the skin is a shade of it.
const char word_line[] = "<font color=\"#ffff00\" bgcolor=\"#000000\">Привет МИР ჯადო</font><br>\n";
const char word_utf8[] = "Привет МИР ჯადო";

std::string russian_article(void)
{
    return "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"
           "<title>Пример</title></head><body>\n" +
           marker_line(index_marker) + word_line + "Съешь же ещё этих мягких французских булок<br>\n</body></html>\n";
}

// The shades of yellow in rows y1 <= y < y2 of the text area, cropped to
// their box: the value of the red (= green) channel of each, 0 elsewhere.
struct shade_map {
    int w = 0, h = 0;
    std::vector<int> v;
};

template <typename Pixel> shade_map crop_shades(int x1, int y1, int x2, int y2, Pixel pixel)
{
    int bx1 = x2, by1 = y2, bx2 = x1, by2 = y1;
    for (int y = y1; y < y2; y++)
        for (int x = x1; x < x2; x++) {
            rgb c = pixel(x, y);
            if (c.r > 0 && c.r == c.g && c.b == 0) {
                bx1 = std::min(bx1, x);
                by1 = std::min(by1, y);
                bx2 = std::max(bx2, x + 1);
                by2 = std::max(by2, y + 1);
            }
        }
    shade_map m;
    if (bx1 >= bx2)
        return m;
    m.w = bx2 - bx1;
    m.h = by2 - by1;
    for (int y = by1; y < by2; y++)
        for (int x = bx1; x < bx2; x++) {
            rgb c = pixel(x, y);
            m.v.push_back(c.r > 0 && c.r == c.g && c.b == 0 ? c.r : 0);
        }
    return m;
}

// The text kit's drawing of the word in the reader's default font (with the
// shipped fallback font, as the reader gives it), yellow over black.
shade_map kit_drawing(void)
{
    start_allegro_once();
    alfont_init();
    ALFONT_FONT *f = alfont_load_font(PAGINOR_APP_DIR "/SYSTEM/fonts/TIMES.TTF");
    ALFONT_FONT *fb = alfont_load_font(PAGINOR_APP_DIR "/FONTS/fallback.ttf");
    shade_map m;
    if (!f || !fb)
        return m;
    alfont_set_font_size(f, 0, g.line_h);
    alfont_set_fallback(f, fb);
    set_color_depth(24);
    BITMAP *b = create_bitmap_ex(24, 400, 60);
    clear_to_color(b, makecol24(0, 0, 0));
    int format = get_uformat();
    set_uformat(U_UTF8);
    alfont_text_mode(-1);
    alfont_textout_aa(b, f, word_utf8, 10, 10, makecol24(255, 255, 0));
    set_uformat(format);
    m = crop_shades(0, 0, b->w, b->h, [&](int x, int y) {
        int c = getpixel(b, x, y);
        return rgb{ getr24(c), getg24(c), getb24(c) };
    });
    destroy_bitmap(b);
    alfont_destroy_font(f);
    alfont_destroy_font(fb);
    return m;
}

class Utf8Reader : public ReaderTest {
protected:
    void with(unsigned long modifier, unsigned long keysym)
    {
        key_down(&xs, modifier);
        key_tap(&xs, keysym);
        key_up(&xs, modifier);
    }
};

TEST_F(Utf8Reader, ARussianArticleShowsItsLettersAsTheTextKitDrawsThemFindsAndSavesThem)
{
    prepare();
    remove_skin();
    // The keyboard gets Cyrillic keys before the reader starts.
    ASSERT_TRUE(map_keysyms(&xs, { XK_Cyrillic_em, XK_Cyrillic_i, XK_Cyrillic_er }));
    std::string zin = tree.root + "russian.zin";
    ASSERT_TRUE(build_issue(zin, { { "zin.cfg", std::string("ident = \"ru\"\n") }, { "index.htm", russian_article() } }));
    ASSERT_TRUE(open_issue(zin, g, index_marker));
    sleep_ms(300);
    ASSERT_TRUE(grab_screen(&xs, &shot));
    // The word's line is the second one: the marker's line above it.
    int top = g.text_y1 + g.line_pitch;
    shade_map screen = crop_shades(g.text_x1, top, g.text_x2, top + 2 * g.line_pitch,
                                   [&](int x, int y) { return pixel_at(&shot, x, y); });
    shade_map kit = kit_drawing();
    ASSERT_GT(kit.w, 60) << "the text kit drew nothing";
    EXPECT_EQ(screen.w, kit.w);
    EXPECT_EQ(screen.h, kit.h);
    EXPECT_TRUE(screen.v == kit.v) << "the Cyrillic and Georgian letters on screen are not the text kit's";
    if (!(screen.v == kit.v))
        save_png(&shot, PAGINOR_BINARY_DIR "/e2e-failures/utf8_russian.png");

    // Find: "мир" typed in lower case finds "МИР".
    with(XK_Control_L, XK_f);
    ASSERT_TRUE(wait_for_screen(&xs, &shot, [](const rgb_image *img) {
        return centred_kit_text_at(img, 320, 46, "FIND IN THE ISSUE", rgb{ 0, 0, 0 }, rgb{ 255, 255, 255 });
    }, 3000)) << "Ctrl+F opened no find window";
    for (unsigned long k : { XK_Cyrillic_em, XK_Cyrillic_i, XK_Cyrillic_er })
        key_tap(&xs, k);
    key_tap(&xs, XK_Return);
    EXPECT_TRUE(wait_for_screen(&xs, &shot, [&](const rgb_image *img) {
        return kit_text_at(img, 40, 98, "Found: 1", rgb{ 0, 0, 0 }, rgb{ 255, 255, 255 });
    }, 3000)) << "the Cyrillic word was not found once";
    key_tap(&xs, XK_Escape);
    ASSERT_TRUE(wait_marker(g, index_marker));

    // Save: the text in UTF-8.
    with(XK_Control_L, XK_s);
    std::string file = tree.save + "index.htm.txt";
    ASSERT_TRUE(wait_until([&] { return read_file(file).find("булок") != std::string::npos; }, 3000))
        << read_file(file);
    std::string text = read_file(file);
    EXPECT_NE(text.find(word_utf8), std::string::npos) << text;
    EXPECT_NE(text.find("Съешь же ещё этих мягких французских булок"), std::string::npos) << text;
    EXPECT_EQ(quit_with_esc(), 0);
}

// ---------------------------------------------------------------- anchors

enum { TOC_LINES = 60, SECTION_LINE = 30 };
const article_marker toc_b_marker = { "b.htm", 0, 0, 200 };

// Line 0 the marker, line 1 the table of contents' link to the section,
// line 2 a link to b.htm, then coloured lines; the anchor stands on an empty
// line before line SECTION_LINE (as a heading's anchor does).
std::string toc_article(void)
{
    std::string s = "<html><head><meta charset=\"utf-8\"></head><body>\n" + marker_line(index_marker);
    s += "<a href=\"#раздел\">Раздел 30</a><br>\n<a href=\"b.htm\">к статье b</a><br>\n";
    for (int k = 3; k < TOC_LINES; k++) {
        if (k == SECTION_LINE)
            s += "<a name=\"раздел\"></a><p>";
        rgb c = line_colour(k);
        char line[160];
        snprintf(line, sizeof line, "<font color=\"#%02x%02x%02x\" bgcolor=\"#%02x%02x%02x\">MMMMMMMMMM</font><br>\n",
                 c.r, c.g, c.b, c.r, c.g, c.b);
        s += line;
    }
    return s + "</body></html>\n";
}

class Anchors : public ReaderTest {
protected:
    // The coloured line at the top row of the text area, or -1.
    int line_at_top(const rgb_image *img)
    {
        return decode_line(pixel_at(img, g.text_x1 + 20, g.text_y1 + 1));
    }
    int shows_section(void)
    {
        return wait_for_screen(&xs, &shot, [&](const rgb_image *img) { return line_at_top(img) == SECTION_LINE; },
                               3000);
    }
    void click_line(int line)
    {
        point(g.text_x1 + 12, g.text_y1 + line * g.line_pitch + g.line_pitch / 2);
        click(&xs);
    }
};

TEST_F(Anchors, ATableOfContentsLinkScrollsToItsSectionBackReturnsAndAnotherArticleOpensThere)
{
    prepare();
    remove_skin();
    std::string b = "<html><body>\n" + marker_line(toc_b_marker) +
                    "<a href=\"index.htm#раздел\">к разделу</a><br>\n</body></html>\n";
    std::string zin = tree.root + "toc.zin";
    ASSERT_TRUE(build_issue(zin, { { "zin.cfg", std::string("ident = \"toc\"\n") }, { "index.htm", toc_article() },
                                   { "b.htm", b } }));
    ASSERT_TRUE(open_issue(zin, g, index_marker));
    // The table of contents a scroll step down: back returns it there.
    key_tap(&xs, XK_Down);
    rgb_image toc, back;
    sleep_ms(300);
    ASSERT_TRUE(grab_area(&xs, g.text_x1, g.text_y1, g.text_x2 - g.text_x1, g.text_y2 - g.text_y1, &toc));
    // Scrolled: the first coloured line stands higher than at the top.
    int first_line_y = 0;
    while (first_line_y < toc.h && decode_line(pixel_at(&toc, 100, first_line_y)) != 3)
        first_line_y++;
    ASSERT_EQ(first_line_y, 3 * g.line_pitch - g.line_h) << "Down did not scroll a step";
    point(g.text_x1 + 12, g.text_y1 + g.line_pitch + g.line_pitch / 2 - g.line_h);
    click(&xs);
    EXPECT_TRUE(shows_section()) << "the link did not scroll the section to the top";
    key_tap(&xs, XK_BackSpace);
    // Where it was: a column of the coloured lines, away from the pointer
    // and the scroll indicator, shows the same rows.
    auto column = [](const rgb_image *img) {
        std::vector<int> c;
        for (int y = 0; y < img->h; y++) {
            rgb p = pixel_at(img, 100, y);
            c.push_back(p.r * 65536 + p.g * 256 + p.b);
        }
        return c;
    };
    EXPECT_TRUE(wait_until([&] {
        return grab_area(&xs, g.text_x1, g.text_y1, g.text_x2 - g.text_x1, g.text_y2 - g.text_y1, &back) &&
               column(&back) == column(&toc);
    }, 3000)) << "back did not return to the table of contents where it was";
    key_tap(&xs, XK_Home);
    ASSERT_TRUE(wait_marker(g, index_marker));
    // From another article: b.htm's link opens the index at the section.
    click_line(2);
    ASSERT_TRUE(wait_marker(g, toc_b_marker)) << "b.htm did not open";
    click_line(1);
    EXPECT_TRUE(shows_section()) << "index.htm#... did not open the index at the section";
    key_tap(&xs, XK_BackSpace);
    EXPECT_TRUE(wait_marker(g, toc_b_marker)) << "back did not return to b.htm";
    EXPECT_EQ(quit_with_esc(), 0);
}

}  // namespace
