// bench/alfont/alfont_bench.cpp - a page of Polish text drawn through the text
// kit against a FreeType glyph-cache loop that draws the same pixels, in one
// run. Both draw the same lines (wrapped to 620 px, as many as fill 480 px)
// at the same pixel size, anti-aliased, into a 640x480 32-bit Allegro bitmap
// cleared each frame, each from its own glyph cache: the kit with one call a
// line; the reference loads each glyph once with FreeType as the kit does
// (FT_Set_Pixel_Sizes, FT_LOAD_RENDER, FT_LOAD_TARGET_NORMAL), keeps its
// coverage, offsets and advance in a table by code point, and blends every
// covered pixel of every glyph into the bitmap's lines with the kit's
// rounding (full coverage written as the colour). The first frames of both
// are compared pixel for pixel. Sizes 14, 20 and 25 px. Aim: the kit at
// most 0.5 times the loop's time at each. Prints the figures; asserts
// nothing.
//
//   alfont_bench [font.ttf] [frames]
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <string>
#include <vector>
#include <allegro.h>
#include <alfont.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <unordered_map>

static double now(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// Article text with every Polish letter, small and capital, in UTF-8.
static const char TEXT[] =
    "Zażółć gęślą jaźń. Pchnąć w tę łódź jeża lub ośm skrzyń fig! Gazeta dyskowa numer siedem: recenzje, "
    "porady, kod i muzyka. Wszystko, co trzeba (i trochę więcej). Źdźbło trawy, żółwie łąki, ćma nad "
    "stawem; ŻÓŁĆ, GĘŚLĄ, JAŹŃ, ĆMA, ŁÓDŹ, ŚWIĘTY. Redakcja dziękuje czytelnikom za listy: \"Świetny "
    "numer!\", \"Więcej gier!\" i [nawiasy] {klamry} <znaczniki> #1 0123456789; 50% taniej, a cena 12,99 zł. "
    "Następny numer ukaże się w październiku, a w nim: wywiad z autorem dema, przegląd modułów XM, "
    "kurs asemblera (część czwarta) i ogłoszenia drobne. Bądźcie z nami!";

enum { WRAP_W = 620, AREA_H = 480, LEFT = 8 };

// The text's words wrapped to WRAP_W pixels as the kit measures them, lines
// of size * 1.4 pixels until the area is full (the text repeats).
static std::vector<std::string> wrap(ALFONT_FONT *f, int size)
{
    std::vector<std::string> words;
    const char *p = TEXT;
    while (*p) {
        const char *q = strchr(p, ' ');
        if (!q)
            q = p + strlen(p);
        words.push_back(std::string(p, q));
        p = *q ? q + 1 : q;
    }
    std::vector<std::string> lines;
    int rows = AREA_H * 10 / (size * 14);
    size_t w = 0;
    while ((int)lines.size() < rows) {
        std::string line;
        for (;;) {
            std::string next = line.empty() ? words[w] : line + " " + words[w];
            if (!line.empty() && alfont_text_length(f, next.c_str()) > WRAP_W)
                break;
            line = next;
            w = (w + 1) % words.size();
        }
        lines.push_back(line);
    }
    return lines;
}

// The reference: FreeType's glyphs, cached by code point, blended pixel by
// pixel.
struct ref_glyph {
    int ok, left, top, w, h, advance;
    std::vector<unsigned char> cov;
};

struct ref_font {
    FT_Face face;
    int size;
    ref_glyph direct[0x300];   // Latin, with every Polish letter
    std::unordered_map<int, ref_glyph> other;
    int tried[0x300];
};

static void ref_load(ref_font *f, int code, ref_glyph *g)
{
    g->ok = 0;
    FT_UInt index = FT_Get_Char_Index(f->face, (FT_ULong)code);
    if (FT_Load_Glyph(f->face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL))
        return;
    FT_GlyphSlot slot = f->face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL))
        return;
    const FT_Bitmap &bm = slot->bitmap;
    if (bm.pixel_mode != FT_PIXEL_MODE_GRAY)
        return;
    g->left = slot->bitmap_left;
    g->top = slot->bitmap_top;
    g->w = (int)bm.width;
    g->h = (int)bm.rows;
    g->advance = (int)(slot->advance.x >> 6);
    g->cov.resize((size_t)g->w * g->h);
    for (int y = 0; y < g->h; y++)
        memcpy(&g->cov[(size_t)y * g->w], bm.buffer + (ptrdiff_t)y * bm.pitch, (size_t)g->w);
    g->ok = 1;
}

static const ref_glyph *ref_glyph_of(ref_font *f, int code)
{
    ref_glyph *g;
    if (code >= 0 && code < 0x300) {
        g = &f->direct[code];
        if (!f->tried[code]) {
            f->tried[code] = 1;
            ref_load(f, code, g);
        }
    } else {
        auto it = f->other.find(code);
        if (it == f->other.end()) {
            it = f->other.emplace(code, ref_glyph()).first;
            ref_load(f, code, &it->second);
        }
        g = &it->second;
    }
    return g->ok ? g : NULL;
}

static inline int mix(int over, int below, int a)
{
    int t = over * a + below * (255 - a) + 128;
    return (t + (t >> 8)) >> 8;
}

// One UTF-8 code point from *p.
static int next_code(const unsigned char **p)
{
    const unsigned char *s = *p;
    int c = *s++;
    if (c >= 0xC0 && c < 0xE0 && (s[0] & 0xC0) == 0x80) {
        c = ((c & 0x1F) << 6) | (s[0] & 0x3F);
        s++;
    } else if (c >= 0xE0 && c < 0xF0 && (s[0] & 0xC0) == 0x80 && (s[1] & 0xC0) == 0x80) {
        c = ((c & 0x0F) << 12) | ((s[0] & 0x3F) << 6) | (s[1] & 0x3F);
        s += 2;
    }
    *p = s;
    return c;
}

static void ref_textout(BITMAP *bmp, ref_font *f, const char *str, int x, int y, int r, int g, int b)
{
    uint32_t solid = (uint32_t)makecol32(r, g, b);
    int base = y + f->size;
    const unsigned char *p = (const unsigned char *)str;
    while (*p) {
        const ref_glyph *gl = ref_glyph_of(f, next_code(&p));
        if (!gl)
            continue;
        int gx = x + gl->left, gy = base - gl->top;
        for (int row = 0; row < gl->h; row++) {
            int py = gy + row;
            if (py < 0 || py >= bmp->h)
                continue;
            uint32_t *line = (uint32_t *)bmp->line[py];
            const unsigned char *cov = &gl->cov[(size_t)row * gl->w];
            for (int col = 0; col < gl->w; col++) {
                int px = gx + col, a = cov[col];
                if (px < 0 || px >= bmp->w || a == 0)
                    continue;
                if (a == 255) {
                    line[px] = solid;
                    continue;
                }
                uint32_t d = line[px];
                line[px] = (uint32_t)makecol32(mix(r, getr32(d), a), mix(g, getg32(d), a), mix(b, getb32(d), a));
            }
        }
        x += gl->advance;
    }
}

int main(int argc, char **argv)
{
    const char *path = argc > 1 ? argv[1] : "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf";
    int frames = argc > 2 ? atoi(argv[2]) : 300;
    if (frames < 10)
        frames = 10;
    FT_Library ft;
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0 || alfont_init() != ALFONT_OK || FT_Init_FreeType(&ft)) {
        fprintf(stderr, "alfont_bench: set-up failed\n");
        return 1;
    }
    set_uformat(U_UTF8);
    ALFONT_FONT *kit = alfont_load_font(path);
    if (!kit) {
        fprintf(stderr, "alfont_bench: %s: %s\n", path, alfont_error_string());
        return 1;
    }
    BITMAP *bmp = create_bitmap_ex(32, 640, 480), *ref_bmp = create_bitmap_ex(32, 640, 480);
    if (!bmp || !ref_bmp)
        return 1;
    const int fr = 240, fg = 240, fb = 230;
    int bg = makecol32(20, 30, 60), fg_kit = makecol32(fr, fg, fb);

    printf("page of Polish text wrapped to %d px, %s, %d frames a size, 32 bits per pixel\n", WRAP_W, path, frames);
    printf("%4s %5s %7s %11s %11s %10s %10s %7s %s\n", "px", "lines", "chars", "kit 1st ms", "loop 1st ms", "kit ms",
           "loop ms", "ratio", "pixels");
    int all_met = 1;
    const int sizes[] = { 14, 20, 25 };
    for (int size : sizes) {
        if (alfont_set_font_size(kit, 0, size) != ALFONT_OK)
            return 1;
        ref_font *ref = new ref_font();
        ref->size = size;
        if (FT_New_Face(ft, path, 0, &ref->face) || FT_Set_Pixel_Sizes(ref->face, size, size)) {
            fprintf(stderr, "alfont_bench: FreeType cannot open %s at %d px\n", path, size);
            return 1;
        }
        std::vector<std::string> lines = wrap(kit, size);
        int step = size * 14 / 10;
        long chars = 0;
        for (auto &l : lines)
            chars += (long)l.size();

        auto kit_frame = [&]() {
            clear_to_color(bmp, bg);
            for (size_t i = 0; i < lines.size(); i++)
                alfont_textout_aa(bmp, kit, lines[i].c_str(), LEFT, (int)i * step, fg_kit);
        };
        auto ref_frame = [&]() {
            clear_to_color(ref_bmp, bg);
            for (size_t i = 0; i < lines.size(); i++)
                ref_textout(ref_bmp, ref, lines[i].c_str(), LEFT, (int)i * step, fr, fg, fb);
        };
        // First frames fill each side's glyph cache.
        double t0 = now();
        kit_frame();
        double kit_cold = now() - t0;
        t0 = now();
        ref_frame();
        double ref_cold = now() - t0;
        long differ = 0;
        for (int y = 0; y < 480; y++)
            for (int x = 0; x < 640; x++)
                differ += ((uint32_t *)bmp->line[y])[x] != ((uint32_t *)ref_bmp->line[y])[x];

        // Rounds interleaved so both see the same machine state.
        enum { ROUNDS = 10 };
        int n = frames / ROUNDS;
        double tk = 0, tr = 0;
        for (int r = 0; r < ROUNDS; r++) {
            t0 = now();
            for (int i = 0; i < n; i++)
                kit_frame();
            tk += now() - t0;
            t0 = now();
            for (int i = 0; i < n; i++)
                ref_frame();
            tr += now() - t0;
        }
        n *= ROUNDS;
        double ratio = tk / tr;
        int met = ratio <= 0.5;
        all_met &= met;
        char same[48];
        if (differ)
            snprintf(same, sizeof same, "%ld DIFFER", differ);
        else
            snprintf(same, sizeof same, "the same");
        printf("%4d %5zu %7ld %11.3f %11.3f %10.4f %10.4f %7.3f %s; aim at most 0.5: %s\n", size, lines.size(), chars,
               kit_cold * 1e3, ref_cold * 1e3, tk / n * 1e3, tr / n * 1e3, ratio, same, met ? "met" : "MISSED");
        FT_Done_Face(ref->face);
        delete ref;
    }
    printf("kit / FreeType glyph-cache loop at most 0.5 at 14, 20 and 25 px: %s\n", all_met ? "met" : "MISSED");
    destroy_bitmap(ref_bmp);
    destroy_bitmap(bmp);
    alfont_destroy_font(kit);
    FT_Done_FreeType(ft);
    alfont_exit();
    return 0;
}
