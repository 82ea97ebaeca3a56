// bench/alfont/alfont_bench.cpp - one text area as the renderer draws it (21
// lines of 80 characters, 14 px, anti-aliased, one-character strings, into a
// 640x480 32-bit bitmap) through the text kit's glyph cache, against FreeType
// rasterising the same characters itself (FT_Load_Char with FT_LOAD_RENDER),
// in one run. Target: the kit at most a fifth of FreeType's time.
//
//   alfont_bench [font.ttf] [frames]
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <allegro.h>
#include <alfont.h>
#include <ft2build.h>
#include FT_FREETYPE_H

enum { LINES = 21, COLUMNS = 80, SIZE = 14 };

static double now(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// Article-like text: words of letters, digits and punctuation, a line each.
static char page[LINES][COLUMNS + 1];

static void make_page(void)
{
    static const char words[] =
        "Gazeta dyskowa numer siedem: recenzje, porady, kod i muzyka. Wszystko, co trzeba (i troche wiecej)! "
        "The quick brown fox jumps over the lazy dog 0123456789; \"quotes\" & [brackets] {braces} <tags> #1 ";
    int n = (int)sizeof words - 1, k = 0;
    for (int l = 0; l < LINES; l++) {
        for (int c = 0; c < COLUMNS; c++)
            page[l][c] = words[(k + c) % n];
        page[l][COLUMNS] = 0;
        k += 37;
    }
}

// One frame through the kit: every character its own string, the pen moved
// by its length, lines 20 pixels apart.
static void draw_page(BITMAP *bmp, ALFONT_FONT *f, int color)
{
    char one[2] = { 0, 0 };
    for (int l = 0; l < LINES; l++) {
        int x = 4;
        for (int c = 0; c < COLUMNS; c++) {
            one[0] = page[l][c];
            alfont_textout_aa(bmp, f, one, x, 8 + l * 20, color);
            x += alfont_text_length(f, one);
        }
    }
}

// The same characters rasterised by FreeType, nothing drawn.
static long rasterise_page(FT_Face face)
{
    long pixels = 0;
    for (int l = 0; l < LINES; l++)
        for (int c = 0; c < COLUMNS; c++)
            if (!FT_Load_Char(face, (unsigned char)page[l][c], FT_LOAD_RENDER))
                pixels += face->glyph->bitmap.rows * face->glyph->bitmap.width;
    return pixels;
}

int main(int argc, char **argv)
{
    const char *path = argc > 1 ? argv[1] : "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf";
    int frames = argc > 2 ? atoi(argv[2]) : 200;
    if (frames < 1)
        frames = 1;
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0 || alfont_init() != ALFONT_OK)
        return 1;
    make_page();
    ALFONT_FONT *f = alfont_load_font(path);
    if (!f) {
        fprintf(stderr, "alfont_bench: %s: %s\n", path, alfont_error_string());
        return 1;
    }
    alfont_set_font_size(f, 0, SIZE);
    BITMAP *bmp = create_bitmap_ex(32, 640, 480);
    int color = makecol32(240, 240, 230);

    FT_Library lib;
    FT_Face face;
    if (FT_Init_FreeType(&lib) || FT_New_Face(lib, path, 0, &face) || FT_Set_Pixel_Sizes(face, 0, SIZE))
        return 1;

    clear_to_color(bmp, makecol32(20, 30, 60));
    double t0 = now();
    draw_page(bmp, f, color);   // fills the cache
    double cold = now() - t0;

    // Interleave the two in rounds so both see the same machine state.
    double kit = 0, ref = 0;
    long sink = 0;
    enum { ROUNDS = 10 };
    for (int r = 0; r < ROUNDS; r++) {
        int n = frames / ROUNDS > 0 ? frames / ROUNDS : 1;
        t0 = now();
        for (int i = 0; i < n; i++) {
            clear_to_color(bmp, makecol32(20, 30, 60));
            draw_page(bmp, f, color);
        }
        kit += now() - t0;
        t0 = now();
        for (int i = 0; i < n; i++)
            sink += rasterise_page(face);
        ref += now() - t0;
    }
    int n = (frames / ROUNDS > 0 ? frames / ROUNDS : 1) * ROUNDS;
    // The kit's figure includes clearing the 640x480 bitmap each frame; that
    // is measured apart so the ratio can be read both ways.
    t0 = now();
    for (int i = 0; i < n; i++)
        clear_to_color(bmp, makecol32(20, 30, 60));
    double clear = now() - t0;

    printf("text area: %d lines x %d characters, %d px, %d frames\n", LINES, COLUMNS, SIZE, n);
    printf("first frame (cache filling):  %8.3f ms\n", cold * 1e3);
    printf("kit, cached, per frame:       %8.3f ms (clear of the bitmap %.3f ms of it)\n", kit / n * 1e3, clear / n * 1e3);
    printf("FreeType rasterising, frame:  %8.3f ms (%ld pixels)\n", ref / n * 1e3, sink / n);
    printf("ratio kit / FreeType:         %8.3f (target <= 0.200)\n", kit / ref);
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    destroy_bitmap(bmp);
    alfont_exit();
    return 0;
}
