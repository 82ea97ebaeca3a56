// Tests of the text kit on memory bitmaps: sizes, advances, placement,
// blending, the text background, depths, text formats and clipping.
#include <alfont.h>
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <algorithm>
#include <string>
#include <vector>

// Checks the alfont calls by drawing into Allegro memory bitmaps and comparing pixels or measures
// with a separate reference: FreeType called directly, a second drawing, or a raster font built
// byte by byte. Allegro is started once for the whole program, while the fixture restarts alfont
// around each test and resets the text format, palette and text mode, which are global and would
// otherwise carry over. A drawing test paints a known background, draws, then scans the bitmap
// with the small pixel helpers. Tests also demand a minimum amount of ink where a blank bitmap
// could satisfy the other checks.
static const char SANS[] = "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf";
static const char SERIF_BOLD[] = "/usr/share/fonts/truetype/liberation/LiberationSerif-Bold.ttf";
static const char TERMINUS_PCF[] = "/usr/share/fonts/X11/misc/ter-u12n_unicode.pcf.gz";
static const char TERMINUS_OTB[] = "/usr/share/fonts/opentype/terminus/terminus-normal.otb";

// Runs once before the first test. The fixture below relies on it, because bitmaps and colour
// conversion need Allegro to be installed.
class AlfontEnv : public ::testing::Environment {
  public:
    // SYSTEM_NONE starts Allegro without a window or display, which is enough for memory bitmaps.
    // Passing atexit lets Allegro register its own shutdown, so there is no matching TearDown
    // here.
    void SetUp() override { ASSERT_EQ(install_allegro(SYSTEM_NONE, &errno, atexit), 0); }
};
// The static initialiser registers the environment before main runs, so no main of our own is
// needed. Googletest takes ownership of the object and deletes it; do not delete it through this
// pointer.
static ::testing::Environment *const alfont_env = ::testing::AddGlobalTestEnvironment(new AlfontEnv);

// Gives each test a newly initialised alfont in UTF-8, with a transparent text background. A test
// may change the format or mode freely, since both ends of the fixture put them back.
class Alfont : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // String literals in the tests are UTF-8 bytes, so Allegro must decode them that way. A
        // test that wants another format switches after this point.
        set_uformat(U_UTF8);
        set_color_depth(32);
        // Allegro palette components run from 0 to 63, hence the division by 4: index 255 gives 63
        // and index 100 gives 25. Four neighbouring indices share one grey, which the 8-bit test
        // has to allow for.
        PALETTE grey;   // 8-bit pixels name these greys
        for (int i = 0; i < 256; i++)
            grey[i].r = grey[i].g = grey[i].b = i / 4;
        // Only selects the palette for colour conversion; there is no display whose colours could
        // be set.
        select_palette(grey);
        ASSERT_EQ(alfont_init(), ALFONT_OK);
        // Mode -1 leaves the pixels around the glyphs alone; a colour value makes the text box
        // opaque.
        alfont_text_mode(-1);
    }
    void TearDown() override
    {
        // Runs even after a failed ASSERT has left a test early, so a test stopped while in
        // another text format or in opaque mode cannot disturb the next one.
        alfont_text_mode(-1);
        set_uformat(U_UTF8);
        // Also releases the fonts a test did not destroy, so a test may end with fonts still
        // loaded.
        alfont_exit();
    }
    // Loads a font and sets its pixel height. ASSERT macros need a function returning void, so
    // failures are only recorded here and null is returned; callers must check the pointer
    // themselves before using it.
    ALFONT_FONT *open(const char *path, int size)
    {
        ALFONT_FONT *f = alfont_load_font(path);
        EXPECT_NE(f, nullptr) << path << ": " << alfont_error_string();
        if (f)
            EXPECT_EQ(alfont_set_font_size(f, 0, size), ALFONT_OK);
        return f;
    }
};

// The advance of `code` measured with FreeType alone, the way the kit is
// documented to measure it: hinted, cut to whole pixels. Bitmap faces take
// the strike of `strike_index`.
static int freetype_advance(const char *path, int size, unsigned code, int strike_index = -1)
{
    // A private library instance, so the reference value shares no state with the kit under test.
    FT_Library lib;
    FT_Face face;
    if (FT_Init_FreeType(&lib))
        return -1;
    // Stays -1 when the face, the size or the glyph cannot be loaded. The tests then compare
    // against a value that no correct advance gives, so a broken reference shows up as a failure.
    int adv = -1;
    if (!FT_New_Face(lib, path, 0, &face)) {
        // With a strike index the `size` argument is ignored, which is why callers pass 0 for it.
        // Index 0 is a valid strike, so the test is for zero or more.
        FT_Error err = strike_index >= 0 ? FT_Select_Size(face, strike_index) : FT_Set_Pixel_Sizes(face, 0, size);
        // FT_LOAD_DEFAULT keeps hinting on. The advance is in 1/64 pixel units and the shift drops
        // the fraction: 650 units, a little over 10 pixels, gives 10.
        if (!err && !FT_Load_Char(face, code, FT_LOAD_DEFAULT))
            adv = (int)(face->glyph->advance.x >> 6);
        FT_Done_Face(face);
    }
    FT_Done_FreeType(lib);
    return adv;
}

// Returns a bitmap filled with one colour, given as 8-bit channels and packed for the depth asked
// for. The caller owns it and destroys it; null comes back if it cannot be created.
static BITMAP *make_bitmap(int depth, int w, int h, int r, int g, int b)
{
    BITMAP *bmp = create_bitmap_ex(depth, w, h);
    if (bmp)
        clear_to_color(bmp, makecol_depth(depth, r, g, b));
    return bmp;
}

// One pixel as channels from 0 to 255, whatever depth it was read from.
struct rgb_px {
    int r, g, b;
};

// Unpacks a pixel by the bitmap's own depth and scales each channel to 0..255, so pixels of
// bitmaps with different depths can be compared channel by channel.
static rgb_px pixel_rgb(BITMAP *bmp, int x, int y)
{
    int d = bitmap_color_depth(bmp), c = getpixel(bmp, x, y);
    return rgb_px{ getr_depth(d, c), getg_depth(d, c), getb_depth(d, c) };
}

// Rows and columns that hold a pixel different from `bg`; -1 when none.
struct extent {
    // Both corners are inclusive, so a single changed pixel has x1 == x2 and y1 == y2. With no
    // change the corners are -1 and count is 0.
    int x1, y1, x2, y2, count;
};

// Scans the whole bitmap for pixels that differ from `bg`, a raw pixel value packed for this
// bitmap's depth. Changed pixels at (5, 2) and (3, 4) give x1 = 3, y1 = 2, x2 = 5, y2 = 4 and
// count = 2.
static extent changed_extent(BITMAP *bmp, int bg)
{
    extent e = { -1, -1, -1, -1, 0 };
    for (int y = 0; y < bmp->h; y++)
        for (int x = 0; x < bmp->w; x++)
            if (getpixel(bmp, x, y) != bg) {
                // The minimum needs the count test, because no coordinate is below the starting -1
                // and x1 would never be set. The maxima work from -1 without it.
                if (e.count == 0 || x < e.x1) e.x1 = x;
                if (e.count == 0 || y < e.y1) e.y1 = y;
                if (x > e.x2) e.x2 = x;
                if (y > e.y2) e.y2 = y;
                // Must come after the four comparisons, which use a count of 0 to recognise the
                // first changed pixel.
                e.count++;
            }
    return e;
}

// Compares size and raw pixel values, so both bitmaps should have the same depth; equal colours
// packed for different depths would count as different.
static bool same_pixels(BITMAP *a, BITMAP *b)
{
    if (a->w != b->w || a->h != b->h)
        return false;
    for (int y = 0; y < a->h; y++)
        for (int x = 0; x < a->w; x++)
            if (getpixel(a, x, y) != getpixel(b, x, y))
                return false;
    return true;
}

// The reported height is the size asked for, not the height of the strike a bitmap font ends up
// using. Sizes 13 and 21 are there for that difference.
TEST_F(Alfont, HeightIsTheSizeLastSet)
{
    struct { const char *path; int size; } cases[] = {
        { SANS, 14 }, { SANS, 25 }, { SANS, 7 }, { SERIF_BOLD, 20 },
        { TERMINUS_PCF, 12 }, { TERMINUS_PCF, 13 },   // 13: no such strike, the size set is still reported
        { TERMINUS_OTB, 16 }, { TERMINUS_OTB, 21 },
    };
    for (auto &c : cases) {
        ALFONT_FONT *f = open(c.path, c.size);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(alfont_text_height(f), c.size) << c.path;
        alfont_destroy_font(f);
    }
}

// Guards against measures kept from one size being used at another: the length at 14 must come
// back exactly after a spell at 25.
TEST_F(Alfont, SizeChangesBackAndForthKeepEachSizesMeasures)
{
    ALFONT_FONT *f = open(SANS, 14);
    ASSERT_NE(f, nullptr);
    const char *s = "Wszystko gra, 0123!";
    int at14 = alfont_text_length(f, s);
    ASSERT_EQ(alfont_set_font_size(f, 0, 25), ALFONT_OK);
    int at25 = alfont_text_length(f, s);
    EXPECT_GT(at25, at14);
    ASSERT_EQ(alfont_set_font_size(f, 0, 14), ALFONT_OK);
    EXPECT_EQ(alfont_text_length(f, s), at14);
    EXPECT_EQ(alfont_text_height(f), 14);
    alfont_destroy_font(f);
}

// Adds up the FreeType advance of every character and expects the kit's length to equal that sum.
// Each advance is cut to whole pixels before adding, so fractions do not build up along the
// string.
TEST_F(Alfont, LengthIsTheSumOfWholePixelAdvancesWithoutKerning)
{
    // "AV", "To" and "Wa" are classic kerning pairs: a kerned sum would be shorter.
    struct { const char *path; int size; const char *text; } cases[] = {
        { SANS, 14, "AVATAR To Wa" }, { SANS, 25, "AVATAR To Wa" }, { SERIF_BOLD, 15, "Yo! AV LT" },
        { SANS, 14, "\xc5\xbc\xc3\xb3\xc5\x82w" },   // "żółw" in UTF-8
    };
    for (auto &c : cases) {
        ALFONT_FONT *f = open(c.path, c.size);
        ASSERT_NE(f, nullptr);
        int expected = 0;
        const char *p = c.text;
        int code;
        // ugetxc decodes one character in the current text format and moves p past it. The last
        // case is seven bytes but four characters, so it adds four advances.
        while ((code = ugetxc(&p)) != 0)
            expected += freetype_advance(c.path, c.size, code);
        EXPECT_EQ(alfont_text_length(f, c.text), expected) << c.text << " at " << c.size;
        alfont_destroy_font(f);
    }
}

// Sets sizes between, below and above the strikes and compares the advance with that of the
// expected strike. A tie goes to the smaller one: 15 lies between 14 and 16 and takes index 1,
// which is 14. Sizes 3 and 40 take the first and last strike.
TEST_F(Alfont, BitmapFontsTakeTheNearestStrike)
{
    // terminus-normal.otb has strikes 12, 14, 16, 18, 20, 22, 24, 28, 32 (indices 0..8).
    struct { int size, strike; } cases[] = { { 12, 0 }, { 13, 0 }, { 15, 1 }, { 17, 2 }, { 23, 5 }, { 40, 8 }, { 3, 0 } };
    ALFONT_FONT *f = open(TERMINUS_OTB, 12);
    ASSERT_NE(f, nullptr);
    for (auto &c : cases) {
        ASSERT_EQ(alfont_set_font_size(f, 0, c.size), ALFONT_OK);
        int expected = freetype_advance(TERMINUS_OTB, 0, 'M', c.strike);
        // Without this a failed reference of -1 would only show as a puzzling length of -2 in the
        // next check.
        ASSERT_GT(expected, 0);
        EXPECT_EQ(alfont_text_length(f, "MM"), 2 * expected) << "size " << c.size;
    }
    alfont_destroy_font(f);
    ALFONT_FONT *pcf = open(TERMINUS_PCF, 12);
    ASSERT_NE(pcf, nullptr);
    // Doubling the advance of 'a' covers "ab" because Terminus is monospaced.
    EXPECT_EQ(alfont_text_length(pcf, "ab"), 2 * freetype_advance(TERMINUS_PCF, 0, 'a', 0));
    alfont_destroy_font(pcf);
}

// Covers three kinds of bad path, namely one that does not exist, a file with other content and a
// directory, and then sizes that are not positive.
TEST_F(Alfont, RefusesWhatIsNoFont)
{
    char not_a_font[] = "/tmp/alfont_test_XXXXXX";
    // mkstemp replaces the X characters in the array with a unique name, so the path must be a
    // writable array and not a literal.
    int fd = mkstemp(not_a_font);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "this is no font at all\n", 23), 23);
    close(fd);
    const char *paths[] = { "/nonexistent/arial.ttf", not_a_font, "/tmp" };
    for (const char *p : paths) {
        EXPECT_EQ(alfont_load_font(p), nullptr) << p;
        EXPECT_STRNE(alfont_error_string(), "") << p;
    }
    unlink(not_a_font);
    ALFONT_FONT *f = open(SANS, 14);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(alfont_set_font_size(f, 0, 0), ALFONT_ERROR);
    EXPECT_EQ(alfont_set_font_size(f, 0, -5), ALFONT_ERROR);
    // Height 14 after the two refused calls shows that a bad size is rejected before the font's
    // state is touched.
    EXPECT_EQ(alfont_text_height(f), 14);   // a refused size leaves the last one
    alfont_destroy_font(f);
}

TEST_F(Alfont, FontsLoadedBeforeExitAreReleasedByIt)
{
    // Under ASan a font left behind by alfont_exit shows as a leak; after
    // exit and init the kit must work as new.
    for (int round = 0; round < 2; round++) {
        // The pointers are dropped on purpose: after this only alfont_exit can release the two
        // fonts.
        ASSERT_NE(open(SANS, 14), nullptr);
        ASSERT_NE(open(TERMINUS_PCF, 12), nullptr);
        alfont_exit();
        ASSERT_EQ(alfont_init(), ALFONT_OK);
    }
    // Left loaded for the fixture's TearDown, which calls alfont_exit once more.
    EXPECT_NE(alfont_load_font(SANS), nullptr);
}

// Fixes the vertical placement: y is the top of the line and the baseline lies `size` pixels below
// it. With y = 10 and size 14, the lowest row of "H" is 23.
TEST_F(Alfont, GlyphsStandOnTheBaselineAtTopPlusSize)
{
    // "H" has no descender: its lowest row is the one just above the baseline.
    struct { const char *path; int size; } cases[] = { { SANS, 14 }, { SANS, 25 }, { SERIF_BOLD, 20 }, { TERMINUS_PCF, 12 } };
    for (auto &c : cases) {
        ALFONT_FONT *f = open(c.path, c.size);
        ASSERT_NE(f, nullptr);
        BITMAP *bmp = make_bitmap(32, 80, 80, 255, 255, 255);
        int y = 10;
        // One-bit drawing keeps faint edge pixels from widening the measured extent.
        alfont_textout(bmp, f, "H", 5, y, makecol32(0, 0, 0));
        extent e = changed_extent(bmp, makecol32(255, 255, 255));
        ASSERT_GT(e.count, 0) << c.path;
        EXPECT_EQ(e.y2, y + c.size - 1) << c.path << " at " << c.size;
        EXPECT_GT(e.y1, y) << c.path;   // cap height is below the line top
        destroy_bitmap(bmp);
        alfont_destroy_font(f);
    }
}

// Draws the string once whole and once character by character, and expects identical bitmaps. This
// holds only while advances are whole pixels and no kerning is applied, so a change to either
// breaks callers that move the pen themselves.
TEST_F(Alfont, OneCharacterStringsDrawTheSameAsTheWholeString)
{
    // The reader draws one character at a time and moves the pen by its length.
    ALFONT_FONT *f = open(SANS, 14);
    ASSERT_NE(f, nullptr);
    const char *text = "Tajny kod: AV-17 (jf)";
    BITMAP *whole = make_bitmap(32, 240, 30, 250, 240, 200);
    BITMAP *chars = make_bitmap(32, 240, 30, 250, 240, 200);
    int color = makecol32(20, 40, 120);
    alfont_textout_aa(whole, f, text, 3, 4, color);
    int x = 3;
    for (const char *p = text; *p; p++) {
        // One byte per step is enough because the text is plain ASCII; a multi-byte UTF-8
        // character would be torn apart here.
        char one[2] = { *p, 0 };
        alfont_textout_aa(chars, f, one, x, 4, color);
        x += alfont_text_length(f, one);
    }
    EXPECT_EQ(x - 3, alfont_text_length(f, text));
    EXPECT_TRUE(same_pixels(whole, chars));
    destroy_bitmap(whole);
    destroy_bitmap(chars);
    alfont_destroy_font(f);
}

// Recovers the blending weight of every changed pixel from the three colour channels and checks
// that they agree. A pixel with 100 below, 250 as text and 175 as result has weight 0.5, and the
// other channels must give about the same.
TEST_F(Alfont, AntiAliasedTextBlendsCoverageOverThePixelsBelow)
{
    ALFONT_FONT *f = open(SANS, 20);
    ASSERT_NE(f, nullptr);
    // A background that differs per pixel, so blending against anything but
    // the pixel below shows.
    BITMAP *bmp = create_bitmap_ex(32, 200, 40);
    BITMAP *below = create_bitmap_ex(32, 200, 40);
    for (int y = 0; y < 40; y++)
        for (int x = 0; x < 200; x++)
            putpixel(below, x, y, makecol32(x, 255 - y * 4, (x * 7 + y * 3) & 255));
    // Both bitmaps start out equal, so `below` still holds the original pixel under each one
    // drawn.
    blit(below, bmp, 0, 0, 0, 0, 200, 40);
    const rgb_px text = { 250, 10, 130 };
    alfont_textout_aa(bmp, f, "Ogrodnik & Swiety", 4, 6, makecol32(text.r, text.g, text.b));
    int partial = 0, full = 0;
    for (int y = 0; y < 40; y++)
        for (int x = 0; x < 200; x++) {
            rgb_px p = pixel_rgb(bmp, x, y), b = pixel_rgb(below, x, y);
            // Skips pixels the text did not alter; they carry no weight to check.
            if (p.r == b.r && p.g == b.g && p.b == b.b)
                continue;
            // Each channel lies between the pixel below and the text colour,
            // all channels with one weight (up to rounding).
            int ch[3][3] = { { p.r, b.r, text.r }, { p.g, b.g, text.g }, { p.b, b.b, text.b } };
            // -1 means that no channel has given a weight yet. Later channels are compared with
            // the one before.
            double w = -1;
            for (auto &c : ch) {
                EXPECT_GE(c[0], std::min(c[1], c[2])) << x << "," << y;
                EXPECT_LE(c[0], std::max(c[1], c[2])) << x << "," << y;
                // A channel with a small span says little about the weight. At a span of 61 one
                // unit of rounding shifts it by about 0.016, within the 0.03 allowed; at a span of
                // 10 it would shift it by 0.1.
                if (abs(c[2] - c[1]) > 60) {
                    double cw = (double)(c[0] - c[1]) / (c[2] - c[1]);
                    if (w >= 0)
                        EXPECT_NEAR(cw, w, 0.03) << x << "," << y;
                    w = cw;
                }
            }
            if (p.r == text.r && p.g == text.g && p.b == text.b)
                full++;
            else
                partial++;
        }
    // Both kinds of pixel must occur in numbers. A blank bitmap would pass the loop, and so would
    // text drawn without smooth edges.
    EXPECT_GT(full, 30);
    EXPECT_GT(partial, 30);
    destroy_bitmap(bmp);
    destroy_bitmap(below);
    alfont_destroy_font(f);
}

// With black text on white every blend is a neutral grey, so unequal channels would reveal a
// mixed-up channel or weight. Solid and grey pixels are counted apart, and both have to appear.
TEST_F(Alfont, PartlyCoveredPixelsLieStrictlyBetweenBackgroundAndText)
{
    ALFONT_FONT *f = open(SANS, 14);
    ASSERT_NE(f, nullptr);
    BITMAP *bmp = make_bitmap(32, 160, 30, 255, 255, 255);
    alfont_textout_aa(bmp, f, "Ala ma kota.", 2, 2, makecol32(0, 0, 0));
    int grey = 0, black = 0;
    for (int y = 0; y < bmp->h; y++)
        for (int x = 0; x < bmp->w; x++) {
            rgb_px p = pixel_rgb(bmp, x, y);
            EXPECT_TRUE(p.r == p.g && p.g == p.b);
            if (p.r == 0)
                black++;
            else if (p.r < 255)
                grey++;
        }
    EXPECT_GT(grey, 20);
    EXPECT_GT(black, 20);
    destroy_bitmap(bmp);
    alfont_destroy_font(f);
}

// The plain text call must not blend at all, neither for outline fonts nor for a bitmap font: each
// pixel is exactly the paper or the text colour.
TEST_F(Alfont, OneBitTextLeavesOnlyTheTwoColours)
{
    struct { const char *path; int size; } cases[] = { { SANS, 14 }, { SERIF_BOLD, 25 }, { TERMINUS_PCF, 12 } };
    for (auto &c : cases) {
        ALFONT_FONT *f = open(c.path, c.size);
        ASSERT_NE(f, nullptr);
        int bg = makecol32(200, 220, 240), fg = makecol32(90, 0, 30);
        BITMAP *bmp = make_bitmap(32, 200, 40, 200, 220, 240);
        alfont_textout(bmp, f, "Zazolc gesla jazn", 2, 4, fg);
        int ink = 0;
        for (int y = 0; y < bmp->h; y++)
            for (int x = 0; x < bmp->w; x++) {
                int p = getpixel(bmp, x, y);
                // An ASSERT rather than an EXPECT, so that one wrong drawing reports its first bad
                // pixel and not thousands.
                ASSERT_TRUE(p == bg || p == fg) << c.path << " " << x << "," << y;
                ink += p == fg;
            }
        EXPECT_GT(ink, 40) << c.path;
        destroy_bitmap(bmp);
        alfont_destroy_font(f);
    }
}

// In opaque mode the box runs from x to x + length and from y to y + height, right and bottom
// edges excluded. Both drawing calls are held to the same box.
TEST_F(Alfont, OpaqueBackgroundFillsExactlyTheStringsBox)
{
    ALFONT_FONT *f = open(SANS, 20);
    ASSERT_NE(f, nullptr);
    int paper = makecol32(0, 128, 0), bg = makecol32(250, 250, 0), fg = makecol32(0, 0, 200);
    // alfont_text_mode returns the mode it replaces: here the -1 set by the fixture, and at the
    // end of the test this bg.
    EXPECT_EQ(alfont_text_mode(bg), -1);
    const char *texts[] = { "HIH", "H", "Polska gazeta" };   // the last has descenders below the box
    for (int mono = 0; mono < 2; mono++)
        for (const char *t : texts) {
            BITMAP *bmp = make_bitmap(32, 240, 60, 0, 128, 0);
            int x = 11, y = 9, len = alfont_text_length(f, t), h = alfont_text_height(f);
            if (mono)
                alfont_textout(bmp, f, t, x, y, fg);
            else
                alfont_textout_aa(bmp, f, t, x, y, fg);
            int bg_count = 0;
            for (int py = 0; py < bmp->h; py++)
                for (int px = 0; px < bmp->w; px++) {
                    int p = getpixel(bmp, px, py);
                    bool inside = px >= x && px < x + len && py >= y && py < y + h;
                    // A blend of bg and fg has equal red and green, while paper has red 0 and
                    // green 128. So a pixel equal to paper inside the box can only be one that was
                    // not filled.
                    if (inside)
                        EXPECT_NE(p, paper) << t << " " << px << "," << py;
                    else if (strchr(t, 'g') == NULL)
                        EXPECT_EQ(p, paper) << t << " " << px << "," << py;
                    else
                        EXPECT_NE(p, bg) << t << " " << px << "," << py;   // ink may reach out, the box does not
                    bg_count += p == bg;
                }
            // More than a third of the box has to show pure background, so a box filled with the
            // text colour would not pass.
            EXPECT_GT(bg_count, len * h / 3) << t;
            destroy_bitmap(bmp);
        }
    EXPECT_EQ(alfont_text_mode(-1), bg);
    alfont_destroy_font(f);
}

// Edge pixels in opaque mode must be mixed with the box colour, not with what was on the bitmap.
// Half coverage by black over white gives equal channels; over the red paper it would give red
// about 128 with green and blue 0.
TEST_F(Alfont, OpaqueEdgesShadeFromTheBackgroundColour)
{
    ALFONT_FONT *f = open(SANS, 14);
    ASSERT_NE(f, nullptr);
    BITMAP *bmp = make_bitmap(32, 120, 30, 255, 0, 0);   // red paper: must not show through
    alfont_text_mode(makecol32(255, 255, 255));
    alfont_textout_aa(bmp, f, "omo", 0, 0, makecol32(0, 0, 0));
    int len = alfont_text_length(f, "omo"), grey = 0;
    // The scan stays within the string's box, 14 rows by its length, since the red paper outside
    // it is not grey.
    for (int y = 0; y < 14; y++)
        for (int x = 0; x < len; x++) {
            rgb_px p = pixel_rgb(bmp, x, y);
            EXPECT_TRUE(p.r == p.g && p.g == p.b) << x << "," << y;
            grey += p.r > 0 && p.r < 255;
        }
    EXPECT_GT(grey, 10);
    destroy_bitmap(bmp);
    alfont_destroy_font(f);
}

// Draws one string at 32 bits as the reference and repeats it at 24, 16 and 15 bits with the same
// colours, comparing the unpacked channels.
TEST_F(Alfont, SameStringSamePixelsAtEveryTrueColourDepth)
{
    ALFONT_FONT *f = open(SANS, 14);
    ASSERT_NE(f, nullptr);
    const char *t = "Gazeta #7: kwiecien";
    BITMAP *ref = make_bitmap(32, 180, 24, 240, 230, 200);
    alfont_textout_aa(ref, f, t, 2, 3, makecol32(16, 32, 96));
    // Makes sure the reference holds text, as blank bitmaps would match at every depth.
    ASSERT_GT(changed_extent(ref, makecol32(240, 230, 200)).count, 50);
    // Largest error per channel: one quantisation step of the depth's
    // channel, for the colours and once more for the blended result.
    struct { int depth, tol_r, tol_g, tol_b; } cases[] = { { 24, 0, 0, 0 }, { 16, 16, 8, 16 }, { 15, 16, 16, 16 } };
    // A 5-bit channel moves in steps of 8, so two steps allow 16. Green has 6 bits at depth 16, a
    // step of 4 and a tolerance of 8; at depth 15 it has 5 bits as well. Depth 24 keeps all 8 bits
    // and must match exactly.
    for (auto &c : cases) {
        BITMAP *bmp = make_bitmap(c.depth, 180, 24, 240, 230, 200);
        alfont_textout_aa(bmp, f, t, 2, 3, makecol_depth(c.depth, 16, 32, 96));
        for (int y = 0; y < 24; y++)
            for (int x = 0; x < 180; x++) {
                rgb_px a = pixel_rgb(ref, x, y), b = pixel_rgb(bmp, x, y);
                ASSERT_LE(abs(a.r - b.r), c.tol_r) << c.depth << " " << x << "," << y;
                ASSERT_LE(abs(a.g - b.g), c.tol_g) << c.depth << " " << x << "," << y;
                ASSERT_LE(abs(a.b - b.b), c.tol_b) << c.depth << " " << x << "," << y;
            }
        destroy_bitmap(bmp);
    }
    destroy_bitmap(ref);
    alfont_destroy_font(f);
}

// An 8-bit pixel is a palette index, so a blend has to end up at the index of a suitable grey.
// Indices between text 0 and paper 255 show that this happened.
TEST_F(Alfont, EightBitTextBlendsThroughThePalette)
{
    ALFONT_FONT *f = open(SANS, 25);   // the fixture's palette is a grey ramp
    ASSERT_NE(f, nullptr);
    BITMAP *bmp = create_bitmap_ex(8, 160, 34);
    clear_to_color(bmp, 255);
    alfont_textout_aa(bmp, f, "Sowa Hop", 2, 2, 0);
    int partial = 0, ink = 0;
    for (int y = 0; y < bmp->h; y++)
        for (int x = 0; x < bmp->w; x++) {
            int p = getpixel(bmp, x, y);
            ink += p == 0;
            // Indices 252 to 255 all hold the lightest grey, 63, and look the same as the paper.
            // They are left out so that only visibly shaded pixels count.
            partial += p > 0 && p < 252;
        }
    EXPECT_GT(ink, 10);
    EXPECT_GT(partial, 10);
    destroy_bitmap(bmp);
    alfont_destroy_font(f);
}

// Draws the same letter from 16-bit text and from UTF-8 and expects equal pixels and lengths. The
// UTF-8 pair C4 85 decodes to 4 * 64 + 5 = 0x105, the same code as the bytes 05 01.
TEST_F(Alfont, PolishLetterInSixteenBitUnicodeDrawsItsGlyph)
{
    struct { const char *path; int size; } cases[] = { { SANS, 20 }, { TERMINUS_PCF, 12 } };
    for (auto &c : cases) {
        ALFONT_FONT *f = open(c.path, c.size);
        ASSERT_NE(f, nullptr);
        int fg = makecol32(0, 0, 0), bg = makecol32(255, 255, 255);
        BITMAP *wide = make_bitmap(32, 40, 40, 255, 255, 255);
        BITMAP *utf8 = make_bitmap(32, 40, 40, 255, 255, 255);
        BITMAP *plain = make_bitmap(32, 40, 40, 255, 255, 255);
        // U+0105 (a with ogonek), one 16-bit character low byte first, then a zero character.
        char s16[16] = { 0x05, 0x01, 0, 0 };
        // The format is global and applies to every string read afterwards. It has to be U_UNICODE
        // for both calls on s16 and back to UTF-8 before the next literals are drawn.
        set_uformat(U_UNICODE);
        alfont_textout_aa(wide, f, s16, 4, 4, fg);
        int wide_len = alfont_text_length(f, s16);
        set_uformat(U_UTF8);
        alfont_textout_aa(utf8, f, "\xc4\x85", 4, 4, fg);
        alfont_textout_aa(plain, f, "a", 4, 4, fg);
        EXPECT_GT(changed_extent(wide, bg).count, 10) << c.path;
        EXPECT_TRUE(same_pixels(wide, utf8)) << c.path;
        EXPECT_EQ(wide_len, alfont_text_length(f, "\xc4\x85"));
        // The ogonek hangs below the baseline, where a plain "a" has nothing.
        EXPECT_GT(changed_extent(wide, bg).y2, changed_extent(plain, bg).y2) << c.path;
        destroy_bitmap(wide);
        destroy_bitmap(utf8);
        destroy_bitmap(plain);
        alfont_destroy_font(f);
    }
}

// The byte E9 alone is the whole letter in this format, while UTF-8 spells the same code as C3 A9.
// Equal lengths show that the current format, not a fixed one, decides how bytes are read.
TEST_F(Alfont, AsciiFormatReadsBytesAsLatin1)
{
    ALFONT_FONT *f = open(SANS, 14);
    ASSERT_NE(f, nullptr);
    set_uformat(U_ASCII);
    int ascii_len = alfont_text_length(f, "\xe9t\xe9");   // "été" in Latin-1 bytes
    set_uformat(U_UTF8);
    EXPECT_EQ(ascii_len, alfont_text_length(f, "\xc3\xa9t\xc3\xa9"));
    alfont_destroy_font(f);
}

// Feeds truncated sequences to the measuring and both drawing calls. In the last case E2 announces
// three bytes but only one more follows before the zero. What is drawn is left open; only a
// negative length or a bad read fails.
TEST_F(Alfont, BrokenUtf8StopsAtTheStringsEnd)
{
    // Lone lead and continuation bytes (as a preformatted block can hold)
    // must not make the reader step over the terminating zero.
    ALFONT_FONT *f = open(SANS, 14);
    ASSERT_NE(f, nullptr);
    const char *cases[] = { "\xc5", "\x80", "\xff", "A\xe2\x82" };
    for (const char *s : cases) {
        // The block is exactly the string and its zero, two bytes for the first case, so even one
        // byte too many lies outside the allocation.
        size_t n = strlen(s) + 1;
        char *exact = (char *)malloc(n);   // ASan sees any read past the zero
        memcpy(exact, s, n);
        EXPECT_GE(alfont_text_length(f, exact), 0);
        BITMAP *bmp = make_bitmap(32, 40, 20, 0, 0, 0);
        alfont_textout_aa(bmp, f, exact, 1, 1, makecol32(255, 255, 255));
        alfont_textout(bmp, f, exact, 1, 1, makecol32(255, 255, 255));
        destroy_bitmap(bmp);
        free(exact);
    }
    alfont_destroy_font(f);
}

// Tries every depth, both text modes and both drawing calls, with pen positions from far outside
// to inside and across each edge. The text has tails below and an accent above, so glyphs cross
// the upper and lower edges too.
TEST_F(Alfont, DrawingNeverLeavesTheClipRectangle)
{
    ALFONT_FONT *f = open(SERIF_BOLD, 25);
    ASSERT_NE(f, nullptr);
    const int depths[] = { 8, 15, 16, 24, 32 };
    const int xs[] = { -400, -30, -7, 0, 5, 30, 45, 200 }, ys[] = { -400, -30, -8, 0, 12, 28, 300 };
    for (int depth : depths)
        for (int opaque = 0; opaque < 2; opaque++)
            for (int mono = 0; mono < 2; mono++) {
                // A 50x30 drawing area inside a larger bitmap, then a clip
                // rectangle inside the area: nothing may change outside it.
                BITMAP *parent = create_bitmap_ex(depth, 90, 70);
                clear_to_color(parent, makecol_depth(depth, 10, 20, 30));
                // A sub-bitmap shares the memory of its parent, so a write past its edge lands in
                // the parent and can be seen there.
                BITMAP *area = create_sub_bitmap(parent, 20, 20, 50, 30);
                // Allegro clip corners are inclusive. Shifted by the area's origin at (20, 20),
                // they allow columns 26 to 60 and rows 24 to 42 of the parent, the limits used in
                // the scan.
                set_clip_rect(area, 6, 4, 40, 22);
                BITMAP *before = create_bitmap_ex(depth, 90, 70);
                // The snapshot must be taken before the first text is drawn, since it is the
                // reference for the pixels outside the clip.
                blit(parent, before, 0, 0, 0, 0, 90, 70);
                alfont_text_mode(opaque ? makecol_depth(depth, 200, 0, 0) : -1);
                for (int x : xs)
                    for (int y : ys) {
                        if (mono)
                            alfont_textout(area, f, "Wgj\xc5\x9a", x, y, makecol_depth(depth, 255, 255, 255));
                        else
                            alfont_textout_aa(area, f, "Wgj\xc5\x9a", x, y, makecol_depth(depth, 255, 255, 255));
                    }
                int inside_changes = 0;
                for (int y = 0; y < 70; y++)
                    for (int x = 0; x < 90; x++) {
                        bool inside = x >= 26 && x <= 60 && y >= 24 && y <= 42;
                        if (!inside)
                            ASSERT_EQ(getpixel(parent, x, y), getpixel(before, x, y))
                                << "depth " << depth << " opaque " << opaque << " mono " << mono << " at " << x << "," << y;
                        else
                            inside_changes += getpixel(parent, x, y) != getpixel(before, x, y);
                    }
                // Some of the positions lie inside the clip, so drawing that was clipped away
                // entirely would fail here.
                EXPECT_GT(inside_changes, 0) << depth;
                destroy_bitmap(before);
                // The sub-bitmap goes before its parent, whose memory it uses.
                destroy_bitmap(area);
                destroy_bitmap(parent);
            }
    alfont_destroy_font(f);
}

// With clipping switched off, Allegro's own clip state no longer limits the drawing, so the text
// calls must still stop at the bitmap's edges. The parent around the area again records any stray
// write.
TEST_F(Alfont, ClippingOffStillKeepsToTheBitmap)
{
    ALFONT_FONT *f = open(SANS, 25);
    ASSERT_NE(f, nullptr);
    BITMAP *parent = make_bitmap(32, 60, 60, 0, 0, 0);
    BITMAP *area = create_sub_bitmap(parent, 20, 20, 20, 20);
    set_clip_state(area, 0);
    // Opaque mode puts the box fill to the test as well as the glyphs.
    alfont_text_mode(makecol32(9, 9, 9));
    // The first text starts above and to the left of the area. The second, 25 rows high from row
    // 8, runs past the bottom of a bitmap with 20 rows.
    alfont_textout_aa(area, f, "MWM", -12, -10, makecol32(255, 255, 255));
    alfont_textout(area, f, "MWM", 5, 8, makecol32(255, 255, 255));
    for (int y = 0; y < 60; y++)
        for (int x = 0; x < 60; x++)
            if (x < 20 || x >= 40 || y < 20 || y >= 40)
                ASSERT_EQ(getpixel(parent, x, y), 0) << x << "," << y;
    destroy_bitmap(area);
    destroy_bitmap(parent);
    alfont_destroy_font(f);
}

// Empty or null text, a null font, a null bitmap and a font without a size must all draw nothing,
// and the measures return 0.
TEST_F(Alfont, NullsAndEmptyStringsDoNothing)
{
    ALFONT_FONT *f = open(SANS, 14);
    ASSERT_NE(f, nullptr);
    BITMAP *bmp = make_bitmap(32, 20, 20, 1, 2, 3);
    // An opaque mode makes the check stricter: a box filled for an empty string would show, even
    // without glyphs.
    alfont_text_mode(makecol32(200, 0, 0));
    alfont_textout_aa(bmp, f, "", 0, 0, 0);
    alfont_textout_aa(bmp, f, NULL, 0, 0, 0);
    alfont_textout_aa(bmp, NULL, "x", 0, 0, 0);
    alfont_textout_aa(NULL, f, "x", 0, 0, 0);
    EXPECT_EQ(changed_extent(bmp, makecol32(1, 2, 3)).count, 0);
    EXPECT_EQ(alfont_text_length(f, ""), 0);
    EXPECT_EQ(alfont_text_length(NULL, "x"), 0);
    EXPECT_EQ(alfont_text_height(NULL), 0);
    // Loaded without setting a size, so its height is 0 and drawing with it must change nothing.
    // The fixture releases both fonts of this test.
    ALFONT_FONT *unsized = alfont_load_font(SANS);
    ASSERT_NE(unsized, nullptr);
    EXPECT_EQ(alfont_text_height(unsized), 0);
    alfont_textout(bmp, unsized, "x", 0, 0, 0);
    EXPECT_EQ(changed_extent(bmp, makecol32(1, 2, 3)).count, 0);
    destroy_bitmap(bmp);
}

// Loads each font from a buffer and from its file, then compares lengths and pixels. The Terminus
// file is gzip-compressed, so the memory path must cope with packed bytes just as the file path
// does.
TEST_F(Alfont, FontFromMemoryKeepsItsOwnCopyOfTheBytes)
{
    const char *paths[] = { SANS, TERMINUS_PCF };
    for (const char *path : paths) {
        FILE *fp = fopen(path, "rb");
        ASSERT_NE(fp, nullptr);
        std::string bytes;
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, fp)) > 0)
            bytes.append(buf, n);
        fclose(fp);
        char *scratch = (char *)malloc(bytes.size());
        memcpy(scratch, bytes.data(), bytes.size());
        ALFONT_FONT *mem = alfont_load_font_from_mem(scratch, (int)bytes.size());
        // Overwriting before the free makes a font that still points into the buffer read wrong
        // data, even if the freed memory would otherwise keep its contents for a while.
        memset(scratch, 0xAA, bytes.size());   // the font must not read these any more
        free(scratch);
        ASSERT_NE(mem, nullptr) << path;
        ASSERT_EQ(alfont_set_font_size(mem, 0, 12), ALFONT_OK);
        ALFONT_FONT *file = open(path, 12);
        ASSERT_NE(file, nullptr);
        const char *t = "Mem\xc3\xb3ria 42";
        EXPECT_EQ(alfont_text_length(mem, t), alfont_text_length(file, t)) << path;
        BITMAP *a = make_bitmap(32, 120, 20, 0, 0, 0), *b = make_bitmap(32, 120, 20, 0, 0, 0);
        alfont_textout_aa(a, mem, t, 1, 1, makecol32(255, 255, 255));
        alfont_textout_aa(b, file, t, 1, 1, makecol32(255, 255, 255));
        // Two blank bitmaps would also be equal, so one of them has to hold ink.
        EXPECT_GT(changed_extent(a, 0).count, 20) << path;
        EXPECT_TRUE(same_pixels(a, b)) << path;
        destroy_bitmap(a);
        destroy_bitmap(b);
        alfont_destroy_font(mem);
        alfont_destroy_font(file);
    }
    EXPECT_EQ(alfont_load_font_from_mem("no font here", 12), nullptr);
    EXPECT_EQ(alfont_load_font_from_mem(NULL, 10), nullptr);
}

// A Windows raster font resource (FNT version 2) of the characters "A".."C",
// `height` rows, `ascent` above the baseline; glyph i is (5 + i) pixels wide
// and sets pixel (x, y) when (x + 2 * y + i) % 3 == 0.
static std::vector<unsigned char> make_fnt(int height, int ascent)
{
    enum { HEADER = 118, FIRST = 'A', LAST = 'C', COUNT = LAST - FIRST + 1 };
    // The header is followed by a table of four bytes per character, width and then offset, with
    // one extra entry at the end. The first glyph therefore starts at 118 + 4 * 4 = 134.
    std::vector<unsigned char> f(HEADER + (COUNT + 1) * 4, 0);
    // Values are stored low byte first. Both helpers index into the vector by position, so they
    // stay valid while push_back makes it grow.
    auto put16 = [&](size_t at, int v) { f[at] = v & 255; f[at + 1] = (v >> 8) & 255; };
    auto put32 = [&](size_t at, unsigned v) { put16(at, v & 0xFFFF); put16(at + 2, v >> 16); };
    for (int i = 0; i <= COUNT; i++) {   // the last entry is the sentinel
        int w = i < COUNT ? 5 + i : 0;
        put16(HEADER + i * 4, w);
        // The current end of the vector is where this glyph's bytes will go, so the offset must be
        // stored before they are appended. At height 10 the entries are 134, 144, 154 and, for the
        // sentinel, 164.
        put16(HEADER + i * 4 + 2, (int)f.size());
        // The format stores bitmaps by byte column: all rows of the first eight pixels, then all
        // rows of the next eight. Widths 5 to 7 need just one column.
        for (int col = 0; col < (w + 7) / 8; col++)
            for (int y = 0; y < height; y++) {
                unsigned char bits = 0;
                for (int b = 0; b < 8; b++) {
                    int x = col * 8 + b;
                    if (x < w && (x + 2 * y + i) % 3 == 0)
                        bits |= 0x80 >> b;
                }
                f.push_back(bits);
            }
    }
    // Remembered for the header, which refers to the face name by its offset from the start of the
    // resource.
    size_t face_name = f.size();
    for (const char *c = "Proba"; *c; c++)
        f.push_back(*c);
    f.push_back(0);
    put16(0, 0x200);                 // version
    // The size can be filled in only now that the glyphs and the name with its closing zero are in
    // place: 170 bytes at height 10.
    put32(2, (unsigned)f.size());   // file size
    put16(68, height);               // points, at 72 dpi: one point a pixel
    put16(70, 72);                   // vertical resolution
    put16(72, 72);                   // horizontal resolution
    put16(74, ascent);
    put16(83, 400);                  // weight
    f[85] = 0;                       // ANSI character set
    put16(88, height);               // pixel height
    put16(91, 6);                    // average width
    put16(93, 7);                    // maximum width
    f[95] = FIRST;
    f[96] = LAST;
    f[97] = 0;                       // default: the first character
    f[98] = 0;
    put32(105, (unsigned)face_name);
    return f;
}

// The same resource inside a minimal .FON: an MZ stub pointing at an NE
// header whose resource table lists one RT_FONT entry.
static std::vector<unsigned char> make_fon(const std::vector<unsigned char> &fnt)
{
    // The font is placed on a multiple of 16 because the resource table gives positions and
    // lengths in units of 1 << SHIFT bytes.
    enum { NE_AT = 64, RES_AT = 128, FNT_AT = 160, SHIFT = 4 };
    std::vector<unsigned char> f(FNT_AT, 0);
    auto put16 = [&](size_t at, int v) { f[at] = v & 255; f[at + 1] = (v >> 8) & 255; };
    f[0] = 'M';
    f[1] = 'Z';
    put16(0x3C, NE_AT);
    f[NE_AT] = 'N';
    f[NE_AT + 1] = 'E';
    // Offsets in the NE header count from that header, not from the file start, so 128 is stored
    // as 64.
    put16(NE_AT + 0x24, RES_AT - NE_AT);        // resource table
    // The table takes 24 bytes: 2 for the shift, 8 for the type entry, 12 for the single resource
    // and 2 for the zero that ends the list. That zero is already there from the initial fill.
    put16(NE_AT + 0x26, RES_AT - NE_AT + 24);   // resident names, just past it
    put16(RES_AT, SHIFT);
    put16(RES_AT + 2, 0x8008);                  // RT_FONT
    put16(RES_AT + 4, 1);
    // 160 >> 4 stores 10.
    put16(RES_AT + 10, FNT_AT >> SHIFT);        // where, in 16-byte units
    // The length is rounded up to whole units: 170 bytes become 11 units, or 176 bytes.
    put16(RES_AT + 12, (int)((fnt.size() + 15) >> SHIFT));
    put16(RES_AT + 16, 0x8001);                 // resource id
    f.insert(f.end(), fnt.begin(), fnt.end());
    // Pads the file to match that rounded length. 160 + 170 = 330 grows to 336, which is exactly
    // 160 + 176, so the declared resource does not run past the end of the file.
    f.resize((f.size() + 15) & ~(size_t)15, 0);
    return f;
}

// Draws the three known glyphs and compares each pixel with the formula that produced them, once
// from the bare resource and once from the .FON wrapping.
TEST_F(Alfont, WindowsRasterFontsDrawTheirOwnBitmaps)
{
    const int height = 10, ascent = 8;
    std::vector<unsigned char> fnt = make_fnt(height, ascent);
    struct { const char *what; std::vector<unsigned char> bytes; } cases[] = {
        { "FNT", fnt }, { "FON", make_fon(fnt) },
    };
    for (auto &c : cases) {
        char path[] = "/tmp/alfont_fon_XXXXXX";
        int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, c.bytes.data(), c.bytes.size()), (ssize_t)c.bytes.size());
        close(fd);
        ALFONT_FONT *f = open(path, 12);   // no 12 px strike: the only one, 10, is taken
        // Removing the name before the first ASSERT on the font leaves no file behind if loading
        // failed. The drawing below must then work without the path.
        unlink(path);
        ASSERT_NE(f, nullptr) << c.what;
        EXPECT_EQ(alfont_text_height(f), 12);
        EXPECT_EQ(alfont_text_length(f, "ABC"), 5 + 6 + 7) << c.what;
        BITMAP *bmp = make_bitmap(32, 40, 30, 0, 0, 0);
        int x = 3, y = 4, fg = makecol32(255, 255, 255);
        alfont_textout_aa(bmp, f, "ABC", x, y, fg);
        // Each glyph's top row is `ascent` above the baseline at y + 12.
        int top = y + 12 - ascent, pen = x, wrong = 0;
        for (int i = 0; i < 3; i++) {
            int w = 5 + i;
            for (int gy = 0; gy < height; gy++)
                for (int gx = 0; gx < w; gx++)
                    wrong += (getpixel(bmp, pen + gx, top + gy) == fg) != ((gx + 2 * gy + i) % 3 == 0);
            pen += w;
        }
        EXPECT_EQ(wrong, 0) << c.what;
        // The loop above looks only inside the glyph cells. Matching the total of changed pixels
        // with the total from the formula rules out ink anywhere else.
        EXPECT_EQ(changed_extent(bmp, 0).count, [&] {
            int n = 0;
            for (int i = 0; i < 3; i++)
                for (int gy = 0; gy < height; gy++)
                    for (int gx = 0; gx < 5 + i; gx++)
                        n += (gx + 2 * gy + i) % 3 == 0;
            return n;
        }()) << c.what;
        destroy_bitmap(bmp);
        alfont_destroy_font(f);
    }
}

// The face's ascender and descender in whole pixels, as FreeType gives them at the size.
static void freetype_metrics(const char *path, int size, int *ascent, int *descent)
{
    FT_Library lib;
    FT_Face face;
    *ascent = *descent = -1;
    if (FT_Init_FreeType(&lib))
        return;
    if (!FT_New_Face(lib, path, 0, &face)) {
        // Adding 63 before the shift rounds up: 833 units give 14 pixels, while exactly 832 give
        // 13. The descender is negative below the baseline, so its sign is turned first and the
        // result is a positive depth.
        if (!FT_Set_Pixel_Sizes(face, 0, size)) {
            *ascent = (int)((face->size->metrics.ascender + 63) >> 6);
            *descent = (int)((-face->size->metrics.descender + 63) >> 6);
        }
        FT_Done_Face(face);
    }
    FT_Done_FreeType(lib);
}

// The ink box is the box of the pixels the anti-aliased drawing changes at
// (0, 0); ascent and descent are the face's own, rounded up to whole pixels.
TEST_F(Alfont, InkBoxIsWhatTheDrawingCoversAndTheFaceGivesItsAscentAndDescent)
{
    // The strings have tails, brackets and a "j", whose ink can reach below the baseline or left
    // of the pen.
    struct { const char *path; int size; const char *s; } cases[] = {
        { SANS, 14, "gjpqy" }, { SANS, 25, "Hx" }, { SERIF_BOLD, 20, "f(j)|" }, { TERMINUS_PCF, 12, "Wgy" },
    };
    for (auto &c : cases) {
        ALFONT_FONT *f = open(c.path, c.size);
        ASSERT_NE(f, nullptr);
        BITMAP *bmp = make_bitmap(32, 200, 80, 255, 255, 255);
        // Drawn 20 pixels in from both edges so that no ink is cut.
        alfont_textout_aa(bmp, f, c.s, 20, 20, makecol32(0, 0, 0));
        extent e = changed_extent(bmp, makecol32(255, 255, 255));
        int x1, y1, x2, y2;
        ASSERT_TRUE(alfont_ink_box(f, c.s, &x1, &y1, &x2, &y2)) << c.path;
        EXPECT_EQ(x1 + 20, e.x1) << c.path << " " << c.s;
        EXPECT_EQ(y1 + 20, e.y1) << c.path << " " << c.s;
        // The right and bottom edges of the ink box are exclusive, while those of the measured
        // extent are inclusive, hence the + 1.
        EXPECT_EQ(x2 + 20, e.x2 + 1) << c.path << " " << c.s;
        EXPECT_EQ(y2 + 20, e.y2 + 1) << c.path << " " << c.s;
        // Compares addresses, not text, which works because the table holds the same array
        // pointer. The bitmap font is left out since the reference asks FreeType for a pixel size
        // instead of picking a strike.
        if (c.path != TERMINUS_PCF) {
            int a, d;
            freetype_metrics(c.path, c.size, &a, &d);
            EXPECT_EQ(alfont_ascent(f), a) << c.path;
            EXPECT_EQ(alfont_descent(f), d) << c.path;
        }
        EXPECT_GT(alfont_ascent(f), 0);
        EXPECT_GE(alfont_descent(f), 0);
        destroy_bitmap(bmp);
        alfont_destroy_font(f);
    }
    // No ink: spaces, an empty string, no font.
    ALFONT_FONT *f = open(SANS, 14);
    // The starting 5s show that a call which finds no ink still writes its outputs and sets them
    // to zero.
    int x1 = 5, y1 = 5, x2 = 5, y2 = 5;
    EXPECT_FALSE(alfont_ink_box(f, "   ", &x1, &y1, &x2, &y2));
    EXPECT_EQ(x1 + y1 + x2 + y2, 0);
    EXPECT_FALSE(alfont_ink_box(f, "", &x1, &y1, &x2, &y2));
    EXPECT_FALSE(alfont_ink_box(NULL, "g", &x1, &y1, &x2, &y2));
    EXPECT_EQ(alfont_ascent(NULL), 0);
    EXPECT_EQ(alfont_descent(NULL), 0);
    alfont_destroy_font(f);
}
