// tests/text/utf8_test.cpp - articles in UTF-8 and places inside articles,
// with the real fonts: characters above 255 travel as wide character items
// and are drawn, found and saved as any letter; characters the style's font
// lacks come from the fallback font of the same size; a byte sequence that
// is no UTF-8 becomes the replacement character; a code-page article
// compiles as before; anchors give the top of their line.
#include <gtest/gtest.h>
#include <stdint.h>
#include "compile_fixture.h"
#include "text/plain_text.h"
#include "shell/save.h"

static const std::string head_utf8 = "<HTML><HEAD><META CHARSET=UTF-8></HEAD><BODY>";

// The characters of the stream's wide character items, in order.
static std::vector<unsigned> wide_chars(const std::vector<unsigned char> &s)
{
    std::vector<unsigned> out;
    const unsigned char *p = s.data(), *end = p + s.size();
    int mode = 0;
    while (p < end) {
        if (stream_wide_char(p, end)) {
            out.push_back(get_word(p + 1));
            p += 3;
        } else if (mode == 0 && *p < 32 && *p != TS_PRE && *p != TS_ASCII) {
            p = skip_stream_operands(*p, p + 1, end);
        } else {
            if (*p == TS_PRE && p + 1 < end)
                mode = p[1] == TS_ON ? 2 : 0;
            p++;
        }
    }
    return out;
}

class Utf8 : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fixture_init());
        char_codepage = 0;
        text_area_w = FIXTURE_AREA_W;
    }
    void TearDown() override
    {
        char_codepage = 0;
        text_area_w = FIXTURE_AREA_W;
    }
    std::string plain_of_stream(int form)
    {
        std::vector<unsigned char> out(compiled_text_count + 1);
        long n = plain_text_of_stream(form, out.data(), NULL, (long)out.size());
        return std::string((const char *)out.data(), (size_t)n);
    }
    std::string saved(void)
    {
        FILE *f = tmpfile();
        EXPECT_TRUE(f);
        EXPECT_TRUE(write_article_text(f));
        std::string s;
        rewind(f);
        int c;
        while ((c = fgetc(f)) != EOF)
            s += (char)c;
        fclose(f);
        return s;
    }
};

TEST_F(Utf8, CharactersTravelAsBytesPolishCodesOrWideItems)
{
    // Cyrillic, Greek, Polish letters, Latin-1 letters, an entity.
    std::vector<unsigned char> s = fixture_compile(head_utf8 + "Привет αβ ąó é&amp;</BODY></HTML>");
    ASSERT_EQ(walk_current(), nullptr);
    EXPECT_EQ(wide_chars(s), (std::vector<unsigned>{ 0x41F, 0x440, 0x438, 0x432, 0x435, 0x442, 0x3B1, 0x3B2 }));
    std::vector<unsigned char> polish{ POLISH_CODE_FIRST + 1, POLISH_CODE_FIRST + 11, ' ', 0xE9, '&' };
    EXPECT_NE(std::search(s.begin(), s.end(), polish.begin(), polish.end()), s.end());
    EXPECT_EQ(saved(), "Привет αβ ąó é&");
    // Preformatted text of a UTF-8 article is UTF-8 too; an ascii block keeps its bytes.
    s = fixture_compile(head_utf8 + "<PRE>Да ó\n</PRE><ASCII>\xC3\xA9</ASCII></BODY>");
    ASSERT_EQ(walk_current(), nullptr);
    EXPECT_EQ(wide_chars(s), (std::vector<unsigned>{ 0x414, 0x430 }));
    std::string text = saved();
    EXPECT_NE(text.find("Да ó"), std::string::npos) << text;
    EXPECT_NE(text.find("├⌐"), std::string::npos) << "the ascii font's glyphs of the bytes C3 A9: " << text;
}

TEST_F(Utf8, BytesThatAreNoUtf8BecomeTheReplacementCharacter)
{
    static const struct { const char *bytes; int replaced; } cases[] = {
        { "a\xC3(b", 1 },            // a lead byte without its continuation
        { "a\x80\xBF" "b", 2 },      // stray continuation bytes
        { "a\xC0\xAF" "b", 2 },      // an overlong form: two bytes of no character
        { "a\xED\xA0\x80" "b", 3 },  // a surrogate
        { "a\xF4\x90\x80\x80" "b", 4 },   // beyond U+10FFFF
        { "a\xFF\xFE" "b", 2 },
        { "a\xE2\x82", 2 },          // cut by the article's end
    };
    for (const auto &c : cases) {
        std::vector<unsigned char> s = fixture_compile(head_utf8 + c.bytes);
        ASSERT_EQ(walk_current(), nullptr) << c.bytes;
        EXPECT_EQ(wide_chars(s), std::vector<unsigned>((size_t)c.replaced, 0xFFFD)) << c.bytes;
    }
    // Beyond the Basic Multilingual Plane: one replacement character for the four bytes.
    std::vector<unsigned char> s = fixture_compile(head_utf8 + "a\xF0\x9F\x98\x80" "b");
    EXPECT_EQ(wide_chars(s), std::vector<unsigned>{ 0xFFFD });
}

TEST_F(Utf8, CodePageArticlesCompileAsBeforeAndUtf8DoesNotStayForTheNextArticle)
{
    const std::string cp = "<HTML><HEAD><META CHARSET=WINDOWS-1250></HEAD><BODY>\xB9\xE6 \xC3\xA9 \xD0\xBF</BODY>";
    const std::string none = "<BODY>\xC3\xA9 \xB9 plain</BODY>";
    std::vector<unsigned char> cp_alone = fixture_compile(cp);
    EXPECT_TRUE(wide_chars(cp_alone).empty());
    std::vector<unsigned char> none_after_cp = fixture_compile(none);
    fixture_compile(cp);
    fixture_compile(head_utf8 + "Да");
    EXPECT_EQ(char_codepage, CODEPAGE_UTF8);
    EXPECT_NE(alfont_get_fallback(default_font), nullptr) << "a UTF-8 article draws from the fallback fonts";
    // After a UTF-8 article the code page named before it is in force again,
    // and the fonts draw only their own glyphs, as before it.
    EXPECT_EQ(fixture_compile(none), none_after_cp);
    EXPECT_EQ(alfont_get_fallback(default_font), nullptr);
    EXPECT_EQ(char_codepage, CODEPAGE_WINDOWS);
    EXPECT_EQ(fixture_compile(cp), cp_alone);
}

// A letter of the fallback font that the default font lacks: the first of a
// few scripts DejaVu Sans covers and Liberation Sans does not.
static unsigned fallback_only_letter(void)
{
    for (unsigned c : { 0x10D0u, 0x0561u, 0x0531u, 0x1E9Eu, 0x2C00u })
        if (!alfont_has_glyph(default_font, (int)c) && alfont_get_fallback(default_font) &&
            alfont_has_glyph(alfont_get_fallback(default_font), (int)c))
            return c;
    return 0;
}

static int width_of(ALFONT_FONT *f, unsigned code)
{
    unsigned short s[2] = { (unsigned short)code, 0 };
    set_uformat(U_UNICODE);
    int w = alfont_text_length(f, (const char *)s);
    set_uformat(U_UTF8);
    return w;
}

TEST_F(Utf8, ALetterTheFontLacksIsMeasuredAndDrawnFromTheFallbackOfTheSameSize)
{
    fixture_compile(head_utf8 + "x");
    ALFONT_FONT *fb = alfont_get_fallback(default_font);
    ASSERT_NE(fb, nullptr) << "FONTS/fallback.ttf is shipped";
    unsigned c = fallback_only_letter();
    ASSERT_NE(c, 0u);
    // The kit's width of the letter in the default font is the fallback's at the default font's size.
    ALFONT_FONT *alone = alfont_load_font("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    ASSERT_NE(alone, nullptr);
    alfont_set_font_size(alone, 0, alfont_text_height(default_font));
    EXPECT_EQ(width_of(default_font, c), width_of(alone, c));
    EXPECT_GT(width_of(default_font, c), 0);
    // The bold styles fall back on the bold face.
    for (int i = 0; i < FONT_STYLES_SIZE; i++) {
        ALFONT_FONT *f = font_styles[i].font;
        if (f && alfont_get_fallback(f))
            EXPECT_EQ(alfont_is_bold(f), alfont_is_bold(alfont_get_fallback(f))) << font_styles[i].name;
    }
    // Drawn: the letter's ink in the article is the fallback's ink, pixel for pixel.
    char utf8[4] = { (char)(0xE0 | (c >> 12)), (char)(0x80 | ((c >> 6) & 0x3F)), (char)(0x80 | (c & 0x3F)), 0 };
    fixture_compile(head_utf8 + utf8 + "</BODY>");
    ASSERT_EQ(walk_current(), nullptr);
    int h = 60, w = 100;
    BITMAP *page = create_bitmap(w, h), *ref = create_bitmap(w, h);
    clear_to_color(page, 0);
    clear_to_color(ref, 0);
    default_font_color = makecol(255, 255, 255);
    default_font_bgcolor = -1;
    text_area_bitmap = page;
    text_start_pos_y = 0;
    reset_renderer();
    display_text();
    // The line's baseline: its ascent below the top (the line metrics' first word).
    ASSERT_EQ(compiled_text[0], TS_LINE_METRICS);
    int ascent = (int)get_word(compiled_text + 1);
    unsigned short s[2] = { (unsigned short)c, 0 };
    set_uformat(U_UNICODE);
    alfont_text_mode(-1);
    alfont_textout_aa(ref, alone, (const char *)s, 0, ascent - alfont_text_height(alone), makecol(255, 255, 255));
    set_uformat(U_UTF8);
    int ink = 0, differ = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            ink += getpixel(ref, x, y) != 0;
            differ += getpixel(ref, x, y) != getpixel(page, x, y);
        }
    EXPECT_GT(ink, 10);
    EXPECT_EQ(differ, 0);
    destroy_bitmap(page);
    destroy_bitmap(ref);
    alfont_destroy_font(alone);
    EXPECT_NE(alfont_get_fallback(default_font), nullptr);
}

TEST_F(Utf8, FindFoldsCyrillicAndGreekCaseAndMarksAndSavesUtf8)
{
    std::string m = head_utf8 + "Съешь ЁЛКУ, ΆΛΦΑ Ωмега</BODY>";
    fixture_compile(m);
    std::string folded = plain_of_stream(PLAIN_FOLDED);
    unsigned char q[64];
    for (const char *query : { "съешь", "СЪЕШЬ", "елку", "ёлку", "αλφα", "ωмега" }) {
        int n = plain_query(query, q, sizeof q);
        ASSERT_GT(n, 0);
        EXPECT_NE(folded.find(std::string((const char *)q, (size_t)n)), std::string::npos) << query;
    }
    int n = plain_query("сьешь", q, sizeof q);
    EXPECT_EQ(folded.find(std::string((const char *)q, (size_t)n)), std::string::npos) << "hard and soft signs differ";
    // The markup reads the same text as the stream, and its shown form lines up with it.
    std::vector<unsigned char> a(m.size()), b(m.size());
    long na = plain_text_of_markup((const unsigned char *)m.data(), (long)m.size(), PLAIN_FOLDED, a.data());
    long nb = plain_text_of_markup((const unsigned char *)m.data(), (long)m.size(), PLAIN_SHOWN, b.data());
    EXPECT_EQ(std::string((const char *)a.data(), (size_t)na), folded);
    EXPECT_EQ(na, nb);
    EXPECT_EQ(saved(), "Съешь ЁЛКУ, ΆΛΦΑ Ωмега");
}

TEST_F(Utf8, AnchorsGiveTheTopOfTheirLineAndLinksKeepTheirPlace)
{
    std::string m = head_utf8 + "<A HREF=\"#s2\">to two</A> <A HREF=\"other.htm#Top\">out</A><BR>one<BR>";
    m += "<A NAME=\"s2\"></A><P><FONT CLASS=arial25b>Раздел</FONT><BR>text<BR><H2 id=s3>three</H2></BODY>";
    fixture_compile(m);
    ASSERT_EQ(walk_current(), nullptr);
    ASSERT_GE(link_nr, 2);
    EXPECT_STREQ(links[0].name, "#S2");
    EXPECT_STREQ(links[link_nr - 1].name, "OTHER.HTM#TOP");
    int y2 = -1, y3 = -1;
    ASSERT_TRUE(text_anchor_y("S2", &y2));
    ASSERT_TRUE(text_anchor_y("S3", &y3));
    int y4;
    EXPECT_FALSE(text_anchor_y("S4", &y4));
    // The anchor on the empty line before the heading's break marks the
    // heading's line: three lines of the default font down.
    EXPECT_EQ(y2, 3 * fixture_line_height(default_font));
    int top, height;
    ASSERT_TRUE(text_line_at(y2, &top, &height));
    EXPECT_EQ(top, y2);
    EXPECT_GT(height, fixture_line_height(default_font)) << "the heading's line, in the large style";
    EXPECT_GT(y3, y2);
    // Opening "#S3" opens the current article there, and the history names the article.
    fixture_article("T.HTM", m.data(), m.size());
    release_compiled_text();
    compile_text("#S3");
    EXPECT_EQ(compiled_anchor_y, y3);
    EXPECT_STREQ(links_level[links_level_nr].name, "T.HTM#S3");
    compile_text("T.HTM#NONE");
    EXPECT_EQ(compiled_anchor_y, -1) << "an anchor the article lacks opens it at its top";
    compile_text("T.HTM");
    EXPECT_EQ(compiled_anchor_y, -1);
}
