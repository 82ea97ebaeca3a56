// The text kit's drawing against a plain reference: each glyph rasterised by
// FreeType here, placed at the pen, and blended one pixel and one channel at a
// time with floating-point rounding, at every depth. The kit blends several
// pixels at once; its pixels must be the reference's, bit for bit, whatever
// the alignment, the clipping, the bitmap kind (whole or sub-bitmap) and the
// pixels below (pad bytes included).
#include <alfont.h>
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string>
#include <vector>

static const char SANS[] = "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf";
static const char SERIF_BOLD[] = "/usr/share/fonts/truetype/liberation/LiberationSerif-Bold.ttf";
static const char SANS_ITALIC[] = "/usr/share/fonts/truetype/liberation/LiberationSans-Italic.ttf";
static const char MONO[] = "/usr/share/fonts/truetype/liberation/LiberationMono-Regular.ttf";
static const char NARROW_BOLD[] = "/usr/share/fonts/truetype/liberation/LiberationSansNarrow-Bold.ttf";
static const char DEJAVU[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Polish letters, wide full-coverage glyphs (the block and the rule draw
// runs of pixels at full coverage) and thin strokes.
static const char TEXT[] = "Za\xc5\xbc\xc3\xb3\xc5\x82\xc4\x87 g\xc4\x99\xc5\x9bl\xc4\x85 ja\xc5\xba\xc5\x84 "
                           "\xc5\xbb\xc3\x93\xc5\x81\xc4\x86 \xe2\x96\x88\xe2\x96\x88_\xe2\x80\x94 Wilki & il1|";

class AlfontBlend : public ::testing::Test {
  protected:
    void SetUp() override
    {
        set_uformat(U_UTF8);
        PALETTE pal;   // a colour cube and greys, so 8-bit blends have somewhere to go
        for (int i = 0; i < 256; i++) {
            pal[i].r = (i & 7) * 9;
            pal[i].g = ((i >> 3) & 7) * 9;
            pal[i].b = ((i >> 6) & 3) * 21;
        }
        select_palette(pal);
        ASSERT_EQ(alfont_init(), ALFONT_OK);
        alfont_text_mode(-1);
    }
    void TearDown() override
    {
        alfont_text_mode(-1);
        alfont_exit();
    }
};

// One glyph as FreeType renders it, coverage 0..255 a pixel.
struct ref_glyph {
    int left, top, w, h, advance;
    std::vector<unsigned char> cov;
};

// A character the face has no glyph for comes from `fallback` (when given)
// if that has one.
static std::vector<ref_glyph> reference_glyphs(const char *path, int size, const char *utf8, bool mono,
                                               const char *fallback = nullptr)
{
    std::vector<ref_glyph> out;
    FT_Library lib;
    FT_Face own, spare = nullptr;
    if (FT_Init_FreeType(&lib))
        return out;
    if (FT_New_Face(lib, path, 0, &own) || FT_Set_Pixel_Sizes(own, size, size) ||
        (fallback && (FT_New_Face(lib, fallback, 0, &spare) || FT_Set_Pixel_Sizes(spare, size, size)))) {
        FT_Done_FreeType(lib);
        return out;
    }
    const char *p = utf8;
    int code;
    while ((code = ugetxc(&p)) != 0) {
        FT_Face face = own;
        if (spare && !FT_Get_Char_Index(own, code) && FT_Get_Char_Index(spare, code))
            face = spare;
        // The pen moves by the anti-aliased rendering's advance in both kinds.
        FT_UInt index = FT_Get_Char_Index(face, code);
        if (FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL))
            continue;
        ref_glyph g;
        g.advance = (int)(face->glyph->advance.x >> 6);
        if (mono && FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO))
            continue;
        FT_GlyphSlot s = face->glyph;
        g.left = s->bitmap_left;
        g.top = s->bitmap_top;
        g.w = (int)s->bitmap.width;
        g.h = (int)s->bitmap.rows;
        g.cov.resize((size_t)g.w * g.h);
        for (int y = 0; y < g.h; y++)
            for (int x = 0; x < g.w; x++) {
                const unsigned char *row = s->bitmap.buffer + y * s->bitmap.pitch;
                g.cov[y * g.w + x] = mono ? ((row[x >> 3] >> (7 - (x & 7))) & 1) * 255 : row[x];
            }
        out.push_back(g);
    }
    FT_Done_FreeType(lib);   // closes the faces
    return out;
}

static int ref_mix(int over, int below, int a)
{
    return (int)floor((over * a + below * (255.0 - a)) / 255.0 + 0.5);
}

static int ref_step(int v, int steps)
{
    return (int)floor(v * steps / 255.0 + 0.5);
}

// The pixel that one glyph pixel of coverage `a` leaves over `below`.
static int ref_pixel(int depth, int below, int a, int color)
{
    if (a == 0)
        return below;
    if (a == 255)
        return color;
    int r = ref_mix(getr_depth(depth, color), getr_depth(depth, below), a);
    int g = ref_mix(getg_depth(depth, color), getg_depth(depth, below), a);
    int b = ref_mix(getb_depth(depth, color), getb_depth(depth, below), a);
    switch (depth) {
    case 15:
        return ref_step(r, 31) << _rgb_r_shift_15 | ref_step(g, 31) << _rgb_g_shift_15 | ref_step(b, 31) << _rgb_b_shift_15;
    case 16:
        return ref_step(r, 31) << _rgb_r_shift_16 | ref_step(g, 63) << _rgb_g_shift_16 | ref_step(b, 31) << _rgb_b_shift_16;
    case 24: return r << _rgb_r_shift_24 | g << _rgb_g_shift_24 | b << _rgb_b_shift_24;
    case 32: return r << _rgb_r_shift_32 | g << _rgb_g_shift_32 | b << _rgb_b_shift_32;   // pad byte 0
    default: return makecol8(r, g, b);
    }
}

static unsigned raw_get(BITMAP *bmp, int x, int y)
{
    switch (bitmap_color_depth(bmp)) {
    case 8: return bmp->line[y][x];
    case 15:
    case 16: return ((uint16_t *)bmp->line[y])[x];
    case 24: return bmp->line[y][x * 3] | bmp->line[y][x * 3 + 1] << 8 | bmp->line[y][x * 3 + 2] << 16;
    default: return ((uint32_t *)bmp->line[y])[x];
    }
}

static void raw_put(BITMAP *bmp, int x, int y, unsigned c)
{
    switch (bitmap_color_depth(bmp)) {
    case 8: bmp->line[y][x] = (unsigned char)c; break;
    case 15:
    case 16: ((uint16_t *)bmp->line[y])[x] = (uint16_t)c; break;
    case 24:
        bmp->line[y][x * 3] = (unsigned char)c;
        bmp->line[y][x * 3 + 1] = (unsigned char)(c >> 8);
        bmp->line[y][x * 3 + 2] = (unsigned char)(c >> 16);
        break;
    default: ((uint32_t *)bmp->line[y])[x] = c; break;
    }
}

// Every pixel different, every bit used: 32-bit pixels carry pad bytes.
static void fill_noise(BITMAP *bmp, unsigned seed)
{
    int d = bitmap_color_depth(bmp);
    unsigned mask = d == 8 ? 0xFF : d <= 16 ? 0xFFFF : d == 24 ? 0xFFFFFF : 0xFFFFFFFF;
    for (int y = 0; y < bmp->h; y++)
        for (int x = 0; x < bmp->w; x++) {
            unsigned h = (unsigned)(x * 73856093u) ^ (unsigned)(y * 19349663u) ^ seed;
            h ^= h >> 13;
            h *= 0x5bd1e995u;
            h ^= h >> 15;
            raw_put(bmp, x, y, h & mask);
        }
}

// Draws `glyphs` the reference way into `bmp`, pen at x, line top at y,
// cut to x1 <= x < x2, y1 <= y < y2.
static void reference_draw(BITMAP *bmp, const std::vector<ref_glyph> &glyphs, int size, int x, int y, int color,
                           int x1, int y1, int x2, int y2)
{
    int d = bitmap_color_depth(bmp);
    for (const ref_glyph &g : glyphs) {
        for (int gy = 0; gy < g.h; gy++)
            for (int gx = 0; gx < g.w; gx++) {
                int px = x + g.left + gx, py = y + size - g.top + gy;
                if (px < x1 || px >= x2 || py < y1 || py >= y2)
                    continue;
                raw_put(bmp, px, py, ref_pixel(d, raw_get(bmp, px, py), g.cov[gy * g.w + gx], color));
            }
        x += g.advance;
    }
}

struct diff_count {
    int differ, changed;
};

static diff_count compare(BITMAP *kit, BITMAP *ref, BITMAP *before)
{
    diff_count c = { 0, 0 };
    for (int y = 0; y < kit->h; y++)
        for (int x = 0; x < kit->w; x++) {
            c.differ += raw_get(kit, x, y) != raw_get(ref, x, y);
            c.changed += raw_get(ref, x, y) != raw_get(before, x, y);
        }
    return c;
}

TEST_F(AlfontBlend, EveryDepthMatchesTheOnePixelReferenceBitForBit)
{
    const int depths[] = { 8, 15, 16, 24, 32 };
    const int sizes[] = { 14, 20, 25 };
    struct { const char *path; int mono; } kinds[] = { { SANS, 0 }, { SERIF_BOLD, 0 }, { SANS, 1 } };
    // Pen positions 0..8 put every glyph at every alignment of a 4- and
    // 8-pixel group; the clip rectangle cuts through glyphs on all sides.
    const int W = 420, H = 40;
    for (auto &k : kinds)
        for (int size : sizes) {
            std::vector<ref_glyph> glyphs = reference_glyphs(k.path, size, TEXT, k.mono);
            ASSERT_GT(glyphs.size(), 30u);
            ALFONT_FONT *f = alfont_load_font(k.path);
            ASSERT_NE(f, nullptr);
            ASSERT_EQ(alfont_set_font_size(f, 0, size), ALFONT_OK);
            for (int depth : depths)
                for (int pen = 0; pen <= 8; pen++) {
                    int clipped = pen % 3 == 2;
                    int x1 = clipped ? 11 : 0, y1 = clipped ? 5 : 0, x2 = clipped ? W - 37 : W,
                        y2 = clipped ? H - 9 : H;
                    BITMAP *kit = create_bitmap_ex(depth, W, H), *ref = create_bitmap_ex(depth, W, H),
                           *before = create_bitmap_ex(depth, W, H);
                    fill_noise(before, (unsigned)(depth * 31 + pen + size));
                    blit(before, kit, 0, 0, 0, 0, W, H);
                    blit(before, ref, 0, 0, 0, 0, W, H);
                    if (clipped)
                        set_clip_rect(kit, x1, y1, x2 - 1, y2 - 1);
                    int color = makecol_depth(depth, 40 + pen * 20, 230 - size, 90 + pen * 7);
                    int x = pen - 4 + (clipped ? 0 : 4), y = pen % 4 - 2 + (clipped ? 0 : 2);
                    if (k.mono)
                        alfont_textout(kit, f, TEXT, x, y, color);
                    else
                        alfont_textout_aa(kit, f, TEXT, x, y, color);
                    reference_draw(ref, glyphs, size, x, y, color, x1, y1, x2, y2);
                    diff_count c = compare(kit, ref, before);
                    EXPECT_EQ(c.differ, 0) << k.path << " mono " << k.mono << " size " << size << " depth " << depth
                                           << " pen " << pen;
                    EXPECT_GT(c.changed, 200) << "the reference drew nothing at depth " << depth;
                    destroy_bitmap(kit);
                    destroy_bitmap(ref);
                    destroy_bitmap(before);
                }
            alfont_destroy_font(f);
        }
}

TEST_F(AlfontBlend, FullCoverageRunsAndPartialGroupsBothOccur)
{
    // The comparison above only proves the wide paths if the text reaches
    // them: groups of four pixels all fully covered, and groups mixing
    // full, partial and empty coverage.
    std::vector<ref_glyph> glyphs = reference_glyphs(SANS, 20, TEXT, false);
    int full4 = 0, mixed4 = 0;
    for (const ref_glyph &g : glyphs)
        for (int y = 0; y < g.h; y++)
            for (int x = 0; x + 4 <= g.w; x += 4) {
                int full = 0, none = 0;
                for (int i = 0; i < 4; i++) {
                    full += g.cov[y * g.w + x + i] == 255;
                    none += g.cov[y * g.w + x + i] == 0;
                }
                full4 += full == 4;
                mixed4 += full > 0 && none > 0 && full + none < 4;
            }
    EXPECT_GT(full4, 20);
    EXPECT_GT(mixed4, 20);
}

TEST_F(AlfontBlend, SubBitmapDrawsWhatItsParentDrawsAtTheOffset)
{
    // A sub-bitmap's lines start inside its parent's: text drawn into it
    // lands where the same text drawn into the parent at the offset does,
    // cut to the sub-bitmap.
    ALFONT_FONT *f = alfont_load_font(SANS);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(alfont_set_font_size(f, 0, 20), ALFONT_OK);
    const int depths[] = { 8, 15, 16, 24, 32 };
    for (int depth : depths) {
        BITMAP *a = create_bitmap_ex(depth, 300, 60), *b = create_bitmap_ex(depth, 300, 60);
        fill_noise(a, 7);
        blit(a, b, 0, 0, 0, 0, 300, 60);
        BITMAP *sub = create_sub_bitmap(a, 13, 9, 200, 30);
        int color = makecol_depth(depth, 250, 200, 10);
        alfont_textout_aa(sub, f, TEXT, -5, 2, color);
        set_clip_rect(b, 13, 9, 13 + 200 - 1, 9 + 30 - 1);
        alfont_textout_aa(b, f, TEXT, 13 - 5, 9 + 2, color);
        int differ = 0;
        for (int y = 0; y < 60; y++)
            for (int x = 0; x < 300; x++)
                differ += raw_get(a, x, y) != raw_get(b, x, y);
        EXPECT_EQ(differ, 0) << "depth " << depth;
        destroy_bitmap(sub);
        destroy_bitmap(a);
        destroy_bitmap(b);
    }
    alfont_destroy_font(f);
}

// The sum of the glyphs' advances: what the kit measures the string as.
static int reference_length(const std::vector<ref_glyph> &glyphs)
{
    int len = 0;
    for (const ref_glyph &g : glyphs)
        len += g.advance;
    return len;
}

// The opaque background's box, x .. x + length - 1 by y .. y + size - 1,
// cut to x1 <= x < x2, y1 <= y < y2.
static void reference_fill(BITMAP *bmp, int x, int y, int length, int size, int bg, int x1, int y1, int x2, int y2)
{
    for (int py = y; py < y + size; py++)
        for (int px = x; px < x + length; px++)
            if (px >= x1 && px < x2 && py >= y1 && py < y2)
                raw_put(bmp, px, py, (unsigned)bg);
}

TEST_F(AlfontBlend, RealTextInEveryModeMatchesTheReference)
{
    // Lines of article text in the fonts the reader's pages use, at the
    // sizes they use, over noise (pad bytes included): anti-aliased and one
    // bit per pixel, transparent and over an opaque box, at every depth, the
    // text colour a plain one and (32 bits) one with pad bits, placed wholly
    // inside, cut by a clip rectangle, hanging off every edge of the bitmap
    // and in a sub-bitmap. A second line in another colour overlaps the first,
    // so text blends over text; the italic face's glyphs overlap each other.
    // Georgian is in none of the Liberation faces: with DejaVu as the
    // fallback it is drawn from there, without one as the face's missing glyph.
    static const char LINE1[] = "Zażółć gęślą jaźń — „Pchnąć w tę łódź jeża” fijord ŻÓŁĆ 12,99 zł";
    static const char LINE2[] = "Wj ff ŚWIĘTY ćma ქართ → Ωmega {[|]} ~ %";
    struct { const char *path, *fallback; } faces[] = {
        { SANS, DEJAVU }, { SANS_ITALIC, nullptr }, { SERIF_BOLD, nullptr },
        { MONO, nullptr }, { NARROW_BOLD, DEJAVU }, { DEJAVU, nullptr },
    };
    const int depths[] = { 8, 15, 16, 24, 32 };
    const int sizes[] = { 14, 20, 25 };
    enum { INSIDE, CLIPPED, OFF_EDGES, SUB_BITMAP, PLACES };
    const int W = 360, H = 64;
    int cases = 0;
    for (auto &face : faces)
        for (int size : sizes) {
            ALFONT_FONT *f = alfont_load_font(face.path);
            ALFONT_FONT *fb = face.fallback ? alfont_load_font(face.fallback) : nullptr;
            ASSERT_NE(f, nullptr) << face.path;
            ASSERT_EQ(alfont_set_font_size(f, 0, size), ALFONT_OK);
            if (face.fallback) {
                ASSERT_NE(fb, nullptr);
                alfont_set_fallback(f, fb);
            }
            for (int mono = 0; mono <= 1; mono++) {
                std::vector<ref_glyph> g1 = reference_glyphs(face.path, size, LINE1, mono, face.fallback);
                std::vector<ref_glyph> g2 = reference_glyphs(face.path, size, LINE2, mono, face.fallback);
                ASSERT_GT(g1.size(), 50u);
                ASSERT_EQ(alfont_text_length(f, LINE1), reference_length(g1)) << face.path << " " << size;
                ASSERT_EQ(alfont_text_length(f, LINE2), reference_length(g2)) << face.path << " " << size;
                for (int depth : depths)
                    for (int opaque = 0; opaque <= 1; opaque++)
                        for (int padded = 0; padded <= (depth == 32); padded++)
                            for (int place = 0; place < PLACES; place++) {
                                cases++;
                                BITMAP *kit = create_bitmap_ex(depth, W, H), *ref = create_bitmap_ex(depth, W, H),
                                       *before = create_bitmap_ex(depth, W, H);
                                fill_noise(before, (unsigned)(cases * 7919));
                                blit(before, kit, 0, 0, 0, 0, W, H);
                                blit(before, ref, 0, 0, 0, 0, W, H);
                                int x1 = 0, y1 = 0, x2 = W, y2 = H;
                                int x = 2 + cases % 4, y = 3;
                                BITMAP *target = kit, *sub = nullptr;
                                int ox = 0, oy = 0;   // where the target's (0, 0) is in `kit`
                                if (place == CLIPPED) {
                                    x1 = 9, y1 = size / 2, x2 = W - 41, y2 = H - 12;
                                    set_clip_rect(kit, x1, y1, x2 - 1, y2 - 1);
                                } else if (place == OFF_EDGES) {
                                    x = -7 - cases % 3, y = -size / 3;
                                } else if (place == SUB_BITMAP) {
                                    ox = 13, oy = 7, x1 = ox, y1 = oy, x2 = W - 27, y2 = H - 13;
                                    sub = target = create_sub_bitmap(kit, ox, oy, x2 - x1, y2 - y1);
                                    x = 8 - cases % 4, y = -2;
                                }
                                // The second line lower by half a line, far enough down
                                // at the edges that its lower rows leave the bitmap.
                                int x_2 = x + 5, y_2 = place == OFF_EDGES ? H - size / 2 - 1 : y + size / 2 + 1;
                                int c1 = makecol_depth(depth, 240, 230 - size, 40 + mono * 90);
                                int c2 = makecol_depth(depth, 30, 90 + size, 250);
                                if (padded)   // every bit outside the three channels set
                                    c1 = (int)((unsigned)c1 | ~(0xFFu << _rgb_r_shift_32 | 0xFFu << _rgb_g_shift_32 |
                                                                0xFFu << _rgb_b_shift_32));
                                int bg1 = opaque ? makecol_depth(depth, 20, 40, 70) : -1;
                                int bg2 = opaque ? makecol_depth(depth, 200, 190, 180) : -1;
                                alfont_text_mode(bg1);
                                (mono ? alfont_textout : alfont_textout_aa)(target, f, LINE1, x, y, c1);
                                alfont_text_mode(bg2);
                                (mono ? alfont_textout : alfont_textout_aa)(target, f, LINE2, x_2, y_2, c2);
                                alfont_text_mode(-1);
                                if (opaque)
                                    reference_fill(ref, x + ox, y + oy, reference_length(g1), size, bg1, x1, y1, x2,
                                                   y2);
                                reference_draw(ref, g1, size, x + ox, y + oy, c1, x1, y1, x2, y2);
                                if (opaque)
                                    reference_fill(ref, x_2 + ox, y_2 + oy, reference_length(g2), size, bg2, x1, y1, x2,
                                                   y2);
                                reference_draw(ref, g2, size, x_2 + ox, y_2 + oy, c2, x1, y1, x2, y2);
                                diff_count c = compare(kit, ref, before);
                                EXPECT_EQ(c.differ, 0) << face.path << " size " << size << " mono " << mono
                                                       << " depth " << depth << " opaque " << opaque << " padded "
                                                       << padded << " place " << place;
                                EXPECT_GT(c.changed, opaque ? 2000 : 500) << "the reference drew little";
                                if (sub)
                                    destroy_bitmap(sub);
                                destroy_bitmap(kit);
                                destroy_bitmap(ref);
                                destroy_bitmap(before);
                            }
            }
            alfont_destroy_font(f);
            if (fb)
                alfont_destroy_font(fb);
        }
}
