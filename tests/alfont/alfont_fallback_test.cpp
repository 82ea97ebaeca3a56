// Tests of the text kit's fallback font: a character the font has no glyph
// for is measured and drawn from the fallback at the font's size, in both
// drawing kinds; one fallback serves fonts of several sizes at once; the
// font's own glyphs and a face with a map of its own are left alone; a
// destroyed fallback is forgotten.
#include <alfont.h>
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <errno.h>
#include <stdlib.h>
#include <vector>

static const char SANS[] = "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf";
static const char DEJAVU[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
static const char DEJAVU_BOLD[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

// Georgian an (U+10D0) and the Greek alpha: DejaVu has both, Liberation only the alpha.
static const char GEORGIAN[] = "\xE1\x83\x90";
static const char ALPHA[] = "\xCE\xB1";

class AlfontFallback : public ::testing::Test {
  protected:
    void SetUp() override
    {
        static int allegro = install_allegro(SYSTEM_NONE, &errno, atexit);
        ASSERT_EQ(allegro, 0);
        set_uformat(U_UTF8);
        set_color_depth(32);
        ASSERT_EQ(alfont_init(), ALFONT_OK);
        alfont_text_mode(-1);
    }
    void TearDown() override { alfont_exit(); }
    ALFONT_FONT *open(const char *path, int size)
    {
        ALFONT_FONT *f = alfont_load_font(path);
        EXPECT_NE(f, nullptr) << path;
        if (f)
            alfont_set_font_size(f, 0, size);
        return f;
    }
    // The pixels `s` draws in `f` at the pen (4, 4).
    std::vector<int> drawing(ALFONT_FONT *f, const char *s, int mono)
    {
        BITMAP *b = create_bitmap(120, 80);
        clear_to_color(b, 0);
        if (mono)
            alfont_textout(b, f, s, 4, 4, makecol(255, 255, 255));
        else
            alfont_textout_aa(b, f, s, 4, 4, makecol(255, 255, 255));
        std::vector<int> px;
        for (int y = 0; y < b->h; y++)
            for (int x = 0; x < b->w; x++)
                px.push_back(getpixel(b, x, y));
        destroy_bitmap(b);
        return px;
    }
    static int ink(const std::vector<int> &px)
    {
        int n = 0;
        for (int p : px)
            n += p != 0;
        return n;
    }
};

TEST_F(AlfontFallback, AMissingGlyphComesFromTheFallbackAtTheFontsSizeInBothKinds)
{
    ALFONT_FONT *sans = open(SANS, 20), *fb = open(DEJAVU, 31), *ref = open(DEJAVU, 20);
    ASSERT_TRUE(sans && fb && ref);
    ASSERT_FALSE(alfont_has_glyph(sans, 0x10D0));
    ASSERT_TRUE(alfont_has_glyph(fb, 0x10D0));
    std::vector<int> missing = drawing(sans, GEORGIAN, 0);
    int own_alpha = alfont_text_length(sans, ALPHA);
    alfont_set_fallback(sans, fb);
    EXPECT_EQ(alfont_get_fallback(sans), fb);
    EXPECT_EQ(alfont_text_length(sans, GEORGIAN), alfont_text_length(ref, GEORGIAN));
    for (int mono : { 0, 1 }) {
        std::vector<int> got = drawing(sans, GEORGIAN, mono), want = drawing(ref, GEORGIAN, mono);
        EXPECT_GT(ink(want), 20);
        EXPECT_TRUE(got == want) << (mono ? "one bit" : "anti-aliased");
    }
    EXPECT_FALSE(drawing(sans, GEORGIAN, 0) == missing) << "still the font's missing glyph";
    // The font's own glyph stays its own; the ink box follows the fallback too.
    EXPECT_EQ(alfont_text_length(sans, ALPHA), own_alpha);
    int x1, y1, x2, y2, rx1, ry1, rx2, ry2;
    ASSERT_TRUE(alfont_ink_box(sans, GEORGIAN, &x1, &y1, &x2, &y2));
    ASSERT_TRUE(alfont_ink_box(ref, GEORGIAN, &rx1, &ry1, &rx2, &ry2));
    EXPECT_EQ(std::vector<int>({ x1, y1, x2, y2 }), std::vector<int>({ rx1, ry1, rx2, ry2 }));
    // The fallback's own size is untouched by serving another.
    EXPECT_EQ(alfont_text_height(fb), 31);
    EXPECT_EQ(alfont_text_length(fb, GEORGIAN), alfont_text_length(open(DEJAVU, 31), GEORGIAN));
}

TEST_F(AlfontFallback, OneFallbackServesFontsOfSeveralSizesInTurn)
{
    ALFONT_FONT *small = open(SANS, 12), *large = open(SANS, 40), *fb = open(DEJAVU, 16);
    ALFONT_FONT *ref_small = open(DEJAVU, 12), *ref_large = open(DEJAVU, 40);
    alfont_set_fallback(small, fb);
    alfont_set_fallback(large, fb);
    // Glyphs rendered for one size in between the other's.
    static const char *const letters[] = { "\xE1\x83\x91", "\xE1\x83\x92", "\xE1\x83\x93", "\xE1\x83\x94" };
    for (const char *s : letters) {
        EXPECT_EQ(alfont_text_length(small, s), alfont_text_length(ref_small, s)) << s;
        EXPECT_EQ(alfont_text_length(large, s), alfont_text_length(ref_large, s)) << s;
        EXPECT_TRUE(drawing(large, s, 0) == drawing(ref_large, s, 0)) << s;
        EXPECT_TRUE(drawing(small, s, 1) == drawing(ref_small, s, 1)) << s;
    }
    // The fonts' own metrics stay theirs.
    EXPECT_EQ(alfont_ascent(small), alfont_ascent(open(SANS, 12)));
    EXPECT_EQ(alfont_descent(large), alfont_descent(open(SANS, 40)));
}

TEST_F(AlfontFallback, ADestroyedFallbackIsForgottenAndAnotherTakesItsPlace)
{
    ALFONT_FONT *sans = open(SANS, 20), *fb = open(DEJAVU, 20), *bold = open(DEJAVU_BOLD, 20);
    std::vector<int> missing = drawing(sans, GEORGIAN, 0);
    alfont_set_fallback(sans, fb);
    std::vector<int> regular = drawing(sans, GEORGIAN, 0);
    EXPECT_FALSE(regular == missing);
    alfont_set_fallback(sans, bold);
    EXPECT_TRUE(drawing(sans, GEORGIAN, 0) == drawing(bold, GEORGIAN, 0)) << "the glyph is chosen anew";
    EXPECT_TRUE(alfont_is_bold(bold));
    EXPECT_FALSE(alfont_is_bold(fb));
    alfont_destroy_font(bold);
    EXPECT_EQ(alfont_get_fallback(sans), nullptr);
    EXPECT_TRUE(drawing(sans, GEORGIAN, 0) == missing) << "the font's own missing glyph again";
    // A font is no fallback of itself.
    alfont_set_fallback(fb, fb);
    EXPECT_EQ(alfont_get_fallback(fb), nullptr);
}
