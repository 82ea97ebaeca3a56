// tools/mkskin/mkskin.cpp - draws the artwork of the shipped skin for the
// fixed panel of the loaded skin and writes it as BMP files, one per slot,
// for `dat` to assemble into SKINS/50deroz.skn.
//
//   mkskin <out-dir> <liberation-font-dir>
//
// Writes intro.bmp (turned into a JPEG by the build), outro.bmp, slot03.bmp
// (background), slot04.bmp (panel overlay), slot05.bmp .. slot24.bmp (pressed
// and hover sprites, each the size of its button's rectangle), slot28.bmp ..
// slot30.bmp (pointers) and absentNN.bin (1030-byte placeholders).
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <allegro.h>
#include <ft2build.h>
#include FT_FREETYPE_H

enum { PIC_W = 640, PIC_H = 480, ABSENT_SIZE = 1030 };

struct rgb_color {
    int r, g, b;
};

// The panel of the loaded skin (x1, y1, x2, y2; the reader's hit areas).
struct panel_rect {
    int x1, y1, x2, y2;
};
static const panel_rect text_rect = {8, 100, 631, 395};
// The page's frame stands this many pixels clear of the text area on every
// side, so that text drawn to the area's edge never touches it.
enum { FRAME_GAP = 3 };

enum button_kind { B_UP, B_DOWN, B_LEFT, B_RIGHT, B_MENU, B_SETUP, B_HELP, B_EXIT, B_MUSIC, B_SAVE };

// Buttons in slot order: pressed slot, hover slot = pressed + 1. `y2` of the
// setup button stops above the text area, which its hit area overlaps.
static const struct button_def {
    button_kind kind;
    int pressed_slot;
    panel_rect r;
    const char *label;
} buttons[] = {
    {B_UP, 5, {310, 449, 330, 467}, NULL},
    {B_DOWN, 7, {332, 449, 352, 467}, NULL},
    {B_LEFT, 9, {271, 424, 330, 448}, "back"},
    {B_RIGHT, 11, {332, 424, 390, 448}, "next"},
    {B_MENU, 13, {599, 0, 639, 43}, "index"},
    {B_SETUP, 15, {575, 59, 602, 98}, NULL},
    {B_HELP, 17, {616, 45, 639, 91}, NULL},
    {B_EXIT, 19, {20, 396, 124, 477}, "EXIT"},
    {B_MUSIC, 21, {465, 396, 529, 477}, "MUSIC"},
    {B_SAVE, 23, {565, 396, 619, 477}, "SAVE"},
};
enum { BUTTON_COUNT = sizeof buttons / sizeof buttons[0] };

// Palette: ink for the page, slate for the panel, cream type, a rose accent
// and the cyan of the reader's links for everything that reacts.
static const rgb_color ink_top = {17, 22, 40}, ink_bottom = {11, 14, 27};
static const rgb_color slate_top = {46, 44, 68}, slate_bottom = {28, 27, 44};
static const rgb_color cream = {244, 234, 212}, rose = {226, 92, 132};
static const rgb_color cyan = {81, 226, 239}, shadow = {8, 8, 16};
static const rgb_color plate_top = {70, 66, 98}, plate_bottom = {44, 41, 66};

static FT_Library ft;
static FT_Face serif_face, sans_face, italic_face;

static int mix(int a, int b, int num, int den)
{
    return a + (b - a) * num / (den ? den : 1);
}

static int color_at(rgb_color a, rgb_color b, int num, int den)
{
    return makecol(mix(a.r, b.r, num, den), mix(a.g, b.g, num, den), mix(a.b, b.b, num, den));
}

static int rgb(rgb_color c)
{
    return makecol(c.r, c.g, c.b);
}

// Blends colour `c` over the pixel at (x, y) with coverage `a` (0..255).
static void blend_pixel(BITMAP *bmp, int x, int y, rgb_color c, int a)
{
    int p;
    if (x < 0 || y < 0 || x >= bmp->w || y >= bmp->h || a <= 0)
        return;
    if (a > 255)
        a = 255;
    p = getpixel(bmp, x, y);
    putpixel(bmp, x, y, makecol(mix(getr(p), c.r, a, 255), mix(getg(p), c.g, a, 255),
                                mix(getb(p), c.b, a, 255)));
}

static void vertical_gradient(BITMAP *bmp, int x1, int y1, int x2, int y2, rgb_color top,
                              rgb_color bottom)
{
    for (int y = y1; y <= y2; y++)
        hline(bmp, x1, y, x2, color_at(top, bottom, y - y1, y2 - y1));
}

// Width in pixels of `text` set in `face` at `size` pixels, with `spacing`
// extra pixels after every letter.
static int text_width(FT_Face face, int size, const char *text, int spacing)
{
    int w = 0;
    FT_Set_Pixel_Sizes(face, 0, size);
    for (const char *s = text; *s; s++) {
        if (FT_Load_Char(face, (unsigned char)*s, FT_LOAD_DEFAULT))
            continue;
        w += (int)(face->glyph->advance.x >> 6) + spacing;
    }
    return w - (text[0] ? spacing : 0);
}

// Draws anti-aliased `text` with its baseline at y; returns the pen's end.
static int draw_text(BITMAP *bmp, FT_Face face, int size, const char *text, int x, int y,
                     rgb_color c, int spacing)
{
    FT_Set_Pixel_Sizes(face, 0, size);
    for (const char *s = text; *s; s++) {
        if (FT_Load_Char(face, (unsigned char)*s, FT_LOAD_RENDER))
            continue;
        FT_GlyphSlot g = face->glyph;
        for (unsigned row = 0; row < g->bitmap.rows; row++)
            for (unsigned col = 0; col < g->bitmap.width; col++)
                blend_pixel(bmp, x + g->bitmap_left + (int)col, y - g->bitmap_top + (int)row, c,
                            g->bitmap.buffer[row * g->bitmap.pitch + col]);
        x += (int)(g->advance.x >> 6) + spacing;
    }
    return x;
}

static void draw_text_centre(BITMAP *bmp, FT_Face face, int size, const char *text, int cx,
                             int y, rgb_color c, int spacing)
{
    draw_text(bmp, face, size, text, cx - text_width(face, size, text, spacing) / 2, y, c,
              spacing);
}

// A soft disc of colour `c`, strongest (`a`) in its middle.
static void glow(BITMAP *bmp, int cx, int cy, int radius, rgb_color c, int a)
{
    for (int y = cy - radius; y <= cy + radius; y++)
        for (int x = cx - radius; x <= cx + radius; x++) {
            double d = sqrt((double)(x - cx) * (x - cx) + (double)(y - cy) * (y - cy)) / radius;
            if (d < 1.0)
                blend_pixel(bmp, x, y, c, (int)(a * (1.0 - d) * (1.0 - d)));
        }
}

// ---------------------------------------------------------------- plates

enum plate_state { PLATE_NORMAL, PLATE_HOVER, PLATE_PRESSED };

// A bevelled plate with rounded corners over (x, y, w, h) of `bmp`.
static void draw_plate(BITMAP *bmp, int x, int y, int w, int h, plate_state st)
{
    rgb_color top = plate_top, bottom = plate_bottom, edge = {120, 112, 150};
    rgb_color lit = {150, 142, 182}, dark = {14, 13, 24};
    int x2 = x + w - 1, y2 = y + h - 1;
    if (st == PLATE_HOVER) {
        top = {92, 88, 128};
        bottom = {56, 54, 86};
        edge = cyan;
        lit = {170, 240, 246};
    } else if (st == PLATE_PRESSED) {
        top = {24, 23, 38};
        bottom = {44, 41, 66};
        edge = rose;
        lit = dark;
        dark = {90, 84, 120};
    }
    vertical_gradient(bmp, x + 1, y + 1, x2 - 1, y2 - 1, top, bottom);
    hline(bmp, x + 2, y, x2 - 2, rgb(edge));
    hline(bmp, x + 2, y2, x2 - 2, rgb(edge));
    vline(bmp, x, y + 2, y2 - 2, rgb(edge));
    vline(bmp, x2, y + 2, y2 - 2, rgb(edge));
    putpixel(bmp, x + 1, y + 1, rgb(edge));
    putpixel(bmp, x2 - 1, y + 1, rgb(edge));
    putpixel(bmp, x + 1, y2 - 1, rgb(edge));
    putpixel(bmp, x2 - 1, y2 - 1, rgb(edge));
    // Inner bevel: light along the top, dark along the bottom (swapped when pressed).
    hline(bmp, x + 2, y + 1, x2 - 2, rgb(lit));
    hline(bmp, x + 2, y2 - 1, x2 - 2, rgb(dark));
}

// ---------------------------------------------------------------- icons

static void icon_arrow(BITMAP *bmp, int cx, int cy, int dir, int s, int c)
{
    switch (dir) {
    case B_UP: triangle(bmp, cx, cy - s, cx + s, cy + s / 2, cx - s, cy + s / 2, c); break;
    case B_DOWN: triangle(bmp, cx, cy + s, cx + s, cy - s / 2, cx - s, cy - s / 2, c); break;
    case B_LEFT: triangle(bmp, cx - s, cy, cx + s / 2, cy - s, cx + s / 2, cy + s, c); break;
    default: triangle(bmp, cx + s, cy, cx - s / 2, cy - s, cx - s / 2, cy + s, c); break;
    }
}

static void icon_menu(BITMAP *bmp, int cx, int cy, int c)
{
    for (int i = -1; i <= 1; i++) {
        rectfill(bmp, cx - 9, cy + i * 6 - 1, cx - 7, cy + i * 6 + 1, c);
        rectfill(bmp, cx - 4, cy + i * 6 - 1, cx + 9, cy + i * 6 + 1, c);
    }
}

static void icon_gear(BITMAP *bmp, int cx, int cy, int c, int hole)
{
    for (int i = 0; i < 8; i++) {
        double a = i * M_PI / 4;
        int tx = cx + (int)lround(cos(a) * 8), ty = cy + (int)lround(sin(a) * 8);
        rectfill(bmp, tx - 1, ty - 1, tx + 1, ty + 1, c);
    }
    circlefill(bmp, cx, cy, 6, c);
    circlefill(bmp, cx, cy, 2, hole);
}

static void icon_power(BITMAP *bmp, int cx, int cy, int c)
{
    for (int deg = 40; deg <= 320; deg++) {
        double a = (deg - 90) * M_PI / 180;
        for (double r = 11.0; r <= 14.0; r += 0.5)
            putpixel(bmp, cx + (int)lround(cos(a) * r), cy + (int)lround(sin(a) * r), c);
    }
    rectfill(bmp, cx - 1, cy - 17, cx + 1, cy - 3, c);
}

static void icon_note(BITMAP *bmp, int cx, int cy, int c)
{
    ellipsefill(bmp, cx - 8, cy + 9, 5, 4, c);
    ellipsefill(bmp, cx + 8, cy + 6, 5, 4, c);
    rectfill(bmp, cx - 4, cy - 9, cx - 3, cy + 9, c);
    rectfill(bmp, cx + 12, cy - 12, cx + 13, cy + 6, c);
    for (int i = 0; i < 4; i++)
        line(bmp, cx - 4, cy - 9 + i, cx + 13, cy - 12 + i, c);
}

static void icon_disk(BITMAP *bmp, int cx, int cy, int c, int hole)
{
    rectfill(bmp, cx - 12, cy - 12, cx + 12, cy + 12, c);
    triangle(bmp, cx + 8, cy - 13, cx + 13, cy - 13, cx + 13, cy - 8, hole);
    rectfill(bmp, cx - 6, cy - 12, cx + 5, cy - 5, hole);
    rectfill(bmp, cx + 1, cy - 11, cx + 3, cy - 6, c);
    rectfill(bmp, cx - 8, cy + 1, cx + 8, cy + 11, hole);
    hline(bmp, cx - 6, cy + 4, cx + 6, c);
    hline(bmp, cx - 6, cy + 7, cx + 6, c);
}

// The face of one button, inside its plate at (x, y); `st` picks colours.
static void draw_button_face(BITMAP *bmp, const button_def *b, int x, int y, plate_state st)
{
    int w = b->r.x2 - b->r.x1 + 1, h = b->r.y2 - b->r.y1 + 1;
    int off = st == PLATE_PRESSED ? 1 : 0;
    rgb_color ink = st == PLATE_HOVER ? cyan : st == PLATE_PRESSED ? rose : cream;
    int c = rgb(ink), hole = makecol(52, 49, 76);
    int cx = x + w / 2 + off, cy = y + h / 2 + off;

    draw_plate(bmp, x, y, w, h, st);
    if (st == PLATE_HOVER)
        hole = makecol(74, 70, 106);
    else if (st == PLATE_PRESSED)
        hole = makecol(32, 30, 48);
    switch (b->kind) {
    case B_UP:
    case B_DOWN: icon_arrow(bmp, cx, cy, b->kind, 5, c); break;
    case B_LEFT:
        icon_arrow(bmp, x + 12 + off, cy, B_LEFT, 6, c);
        draw_text(bmp, sans_face, 11, b->label, x + 22 + off, cy + 4, ink, 1);
        break;
    case B_RIGHT:
        icon_arrow(bmp, x + w - 13 + off, cy, B_RIGHT, 6, c);
        draw_text(bmp, sans_face, 11, b->label, x + 8 + off, cy + 4, ink, 1);
        break;
    case B_MENU:
        icon_menu(bmp, cx, y + 15 + off, c);
        draw_text_centre(bmp, sans_face, 9, b->label, cx, y + 36 + off, ink, 1);
        break;
    case B_SETUP: icon_gear(bmp, cx, cy, c, hole); break;
    case B_HELP: draw_text_centre(bmp, serif_face, 26, "?", cx, cy + 9, ink, 0); break;
    case B_EXIT:
        icon_power(bmp, cx, y + 34 + off, c);
        draw_text_centre(bmp, sans_face, 12, b->label, cx, y + 68 + off, ink, 3);
        break;
    case B_MUSIC:
        icon_note(bmp, cx, y + 32 + off, c);
        draw_text_centre(bmp, sans_face, 11, b->label, cx, y + 68 + off, ink, 2);
        break;
    case B_SAVE:
        icon_disk(bmp, cx, y + 32 + off, c, hole);
        draw_text_centre(bmp, sans_face, 11, b->label, cx, y + 68 + off, ink, 2);
        break;
    }
}

// ---------------------------------------------------------------- pictures

static void draw_page(BITMAP *bmp)
{
    vertical_gradient(bmp, 0, 0, PIC_W - 1, PIC_H - 1, slate_top, slate_bottom);
    vertical_gradient(bmp, text_rect.x1 - FRAME_GAP, text_rect.y1 - FRAME_GAP, text_rect.x2 - 1 + FRAME_GAP,
                      text_rect.y2 - 1 + FRAME_GAP, ink_top, ink_bottom);
}

// The panel: slate everywhere but the text area, which is left in the mask
// colour so the page and the article show through.
static void draw_overlay(BITMAP *bmp)
{
    int mask = makecol(255, 0, 255);
    vertical_gradient(bmp, 0, 0, PIC_W - 1, PIC_H - 1, slate_top, slate_bottom);
    // Faint diagonal hatching on the panel, like the grain of a printed cover.
    for (int y = 0; y < PIC_H; y++)
        for (int x = (y % 6); x < PIC_W; x += 6)
            blend_pixel(bmp, x, y, shadow, 40);

    // Masthead.
    glow(bmp, 150, 40, 150, rose, 34);
    draw_text(bmp, serif_face, 60, "Paginor", 26, 76, shadow, 0);
    draw_text(bmp, serif_face, 60, "Paginor", 23, 73, cream, 0);
    int tx = text_width(serif_face, 60, "Paginor", 0) + 23;
    draw_text(bmp, sans_face, 10, "THE DISK MAGAZINE READER", tx + 14, 50, rose, 2);
    draw_text(bmp, italic_face, 13, "articles, pictures and music", tx + 14, 70, cream, 0);
    hline(bmp, 23, 86, 560, rgb(rose));
    hline(bmp, 23, 88, 560, makecol(120, 60, 90));

    // The frame of the page: a rose hairline FRAME_GAP pixels clear of the
    // text area, the page showing through between them.
    rect(bmp, text_rect.x1 - 1 - FRAME_GAP, text_rect.y1 - 1 - FRAME_GAP, text_rect.x2 + FRAME_GAP,
         text_rect.y2 + FRAME_GAP, rgb(rose));
    rectfill(bmp, text_rect.x1 - FRAME_GAP, text_rect.y1 - FRAME_GAP, text_rect.x2 - 1 + FRAME_GAP,
             text_rect.y2 - 1 + FRAME_GAP, mask);

    // Bottom panel: a colophon between the exit plate and the page buttons.
    draw_text(bmp, italic_face, 14, "turn the page", 146, 432, cream, 0);
    draw_text(bmp, sans_face, 9, "WHEEL OR KEYS", 146, 450, rose, 1);
    draw_text_centre(bmp, sans_face, 9, "PAGE", 331, 416, cream, 3);
    // A printer's ornament between the page buttons and the music plate.
    for (int i = -1; i <= 1; i++) {
        int cx = 428 + i * 12, cy = 437, r = i ? 3 : 4;
        triangle(bmp, cx - r, cy, cx, cy - r, cx + r, cy, rgb(i ? cream : rose));
        triangle(bmp, cx - r, cy, cx, cy + r, cx + r, cy, rgb(i ? cream : rose));
    }
    hline(bmp, 400, 437, 410, makecol(120, 60, 90));
    hline(bmp, 446, 437, 456, makecol(120, 60, 90));

    for (int i = 0; i < BUTTON_COUNT; i++)
        draw_button_face(bmp, &buttons[i], buttons[i].r.x1, buttons[i].r.y1, PLATE_NORMAL);
}

// A sprite for one button: its plate in the given state, mask outside it.
static BITMAP *make_button_sprite(const button_def *b, plate_state st)
{
    BITMAP *bmp = create_bitmap(b->r.x2 - b->r.x1 + 1, b->r.y2 - b->r.y1 + 1);
    clear_to_color(bmp, makecol(255, 0, 255));
    draw_button_face(bmp, b, 0, 0, st);
    // The rounded corners stay transparent.
    int mask = makecol(255, 0, 255), x2 = bmp->w - 1, y2 = bmp->h - 1;
    putpixel(bmp, 0, 0, mask);
    putpixel(bmp, 1, 0, mask);
    putpixel(bmp, 0, 1, mask);
    putpixel(bmp, x2, 0, mask);
    putpixel(bmp, x2 - 1, 0, mask);
    putpixel(bmp, x2, 1, mask);
    putpixel(bmp, 0, y2, mask);
    putpixel(bmp, 1, y2, mask);
    putpixel(bmp, 0, y2 - 1, mask);
    putpixel(bmp, x2, y2, mask);
    putpixel(bmp, x2 - 1, y2, mask);
    putpixel(bmp, x2, y2 - 1, mask);
    return bmp;
}

// Full-screen cover page: dusk gradient, soft lights, the title.
static void draw_cover(BITMAP *bmp, const char *kicker, const char *title, const char *line1,
                       const char *line2)
{
    rgb_color top = {14, 14, 34}, bottom = {92, 32, 74};
    vertical_gradient(bmp, 0, 0, PIC_W - 1, PIC_H - 1, top, bottom);
    static const struct { int x, y, r; rgb_color c; int a; } lights[] = {
        {90, 380, 120, {226, 92, 132}, 70},  {540, 120, 160, {81, 226, 239}, 40},
        {420, 420, 90, {244, 180, 120}, 50}, {200, 90, 70, {180, 120, 240}, 40},
        {600, 400, 60, {226, 92, 132}, 60},  {320, 250, 220, {60, 40, 120}, 50},
    };
    for (const auto &l : lights)
        glow(bmp, l.x, l.y, l.r, l.c, l.a);
    for (int i = 0; i < 60; i++) {
        int x = (i * 137 + 41) % PIC_W, y = (i * 89 + 17) % 260;
        blend_pixel(bmp, x, y, cream, 90 + (i * 37) % 140);
    }
    draw_text_centre(bmp, sans_face, 13, kicker, 320, 150, rose, 4);
    draw_text_centre(bmp, serif_face, 104, title, 324, 264, shadow, 0);
    draw_text_centre(bmp, serif_face, 104, title, 320, 260, cream, 0);
    hline(bmp, 170, 300, 470, rgb(rose));
    draw_text_centre(bmp, italic_face, 20, line1, 320, 336, cream, 0);
    draw_text_centre(bmp, sans_face, 11, line2, 320, 440, cream, 3);
}

// ---------------------------------------------------------------- pointers

// Pointer shapes: '#' outline, 'o' fill, ' ' transparent. Hot spot at (0, 0).
static const char *const arrow_shape[] = {
    "#           ", "##          ", "#o#         ", "#oo#        ", "#ooo#       ",
    "#oooo#      ", "#ooooo#     ", "#oooooo#    ", "#ooooooo#   ", "#oooooooo#  ",
    "#ooooo#####", "#oo#oo#     ", "#o# #oo#    ", "##  #oo#    ", "#    #oo#   ",
    "     #oo#   ", "      ##    ",
};
// The link pointer: a hand whose index finger tip stands at the top left.
static const char *const hand_shape[] = {
    " ##           ", "#oo#          ", "#oo#          ", "#oo#          ",
    "#oo###        ", "#oo#oo###     ", "#oo#oo#oo###  ", "#oo#oo#oo#oo# ",
    "#oo#oo#oo#oo##", "#oooooooooo#o#", "#oooooooooooo#", "#oooooooooooo#",
    " #ooooooooooo#", " #oooooooooo# ", "  #ooooooooo# ", "  #ooooooooo# ",
    "  ###########  ",
};

static BITMAP *make_pointer(const char *const *shape, int rows, rgb_color fill, rgb_color edge)
{
    int w = 0;
    for (int y = 0; y < rows; y++)
        if ((int)strlen(shape[y]) > w)
            w = (int)strlen(shape[y]);
    BITMAP *bmp = create_bitmap(w, rows);
    clear_to_color(bmp, makecol(255, 0, 255));
    for (int y = 0; y < rows; y++)
        for (int x = 0; shape[y][x]; x++) {
            if (shape[y][x] == '#')
                putpixel(bmp, x, y, rgb(edge));
            else if (shape[y][x] == 'o')
                putpixel(bmp, x, y, rgb(fill));
        }
    return bmp;
}

// ---------------------------------------------------------------- output

static char out_dir[512];

static void save(BITMAP *bmp, const char *name)
{
    char path[768];
    snprintf(path, sizeof path, "%s/%s", out_dir, name);
    if (save_bmp(path, bmp, NULL) != 0) {
        fprintf(stderr, "mkskin: cannot write %s\n", path);
        exit(1);
    }
    destroy_bitmap(bmp);
}

static void save_absent(int slot)
{
    char path[768];
    static const char fill[ABSENT_SIZE] = {0};
    snprintf(path, sizeof path, "%s/absent%02d.bin", out_dir, slot);
    FILE *f = fopen(path, "wb");
    if (!f || fwrite(fill, 1, ABSENT_SIZE, f) != ABSENT_SIZE || fclose(f) != 0) {
        fprintf(stderr, "mkskin: cannot write %s\n", path);
        exit(1);
    }
}

static FT_Face open_face(const char *dir, const char *file)
{
    char path[768];
    FT_Face face;
    snprintf(path, sizeof path, "%s/%s", dir, file);
    if (FT_New_Face(ft, path, 0, &face)) {
        fprintf(stderr, "mkskin: cannot load font %s\n", path);
        exit(1);
    }
    return face;
}

int main(int argc, char **argv)
{
    char name[32];
    if (argc != 3) {
        fprintf(stderr, "usage: mkskin <out-dir> <liberation-font-dir>\n");
        return 2;
    }
    snprintf(out_dir, sizeof out_dir, "%s", argv[1]);
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0 || FT_Init_FreeType(&ft)) {
        fprintf(stderr, "mkskin: cannot start Allegro or FreeType\n");
        return 1;
    }
    set_color_depth(32);
    serif_face = open_face(argv[2], "LiberationSerif-Bold.ttf");
    sans_face = open_face(argv[2], "LiberationSans-Bold.ttf");
    italic_face = open_face(argv[2], "LiberationSerif-Italic.ttf");

    BITMAP *bmp = create_bitmap(PIC_W, PIC_H);
    draw_cover(bmp, "WELCOME TO", "Paginor", "a reader for disk magazines",
               "PRESS A KEY OR CLICK TO OPEN THE ISSUE");
    save(bmp, "intro.bmp");
    bmp = create_bitmap(PIC_W, PIC_H);
    draw_cover(bmp, "THANKS FOR READING", "Paginor", "see you in the next issue",
               "THE SCENE NEVER SLEEPS");
    save(bmp, "outro.bmp");
    bmp = create_bitmap(PIC_W, PIC_H);
    draw_page(bmp);
    save(bmp, "slot03.bmp");
    bmp = create_bitmap(PIC_W, PIC_H);
    draw_overlay(bmp);
    save(bmp, "slot04.bmp");
    for (int i = 0; i < BUTTON_COUNT; i++) {
        snprintf(name, sizeof name, "slot%02d.bmp", buttons[i].pressed_slot);
        save(make_button_sprite(&buttons[i], PLATE_PRESSED), name);
        snprintf(name, sizeof name, "slot%02d.bmp", buttons[i].pressed_slot + 1);
        save(make_button_sprite(&buttons[i], PLATE_HOVER), name);
    }
    int arrow_rows = (int)(sizeof arrow_shape / sizeof arrow_shape[0]);
    int hand_rows = (int)(sizeof hand_shape / sizeof hand_shape[0]);
    save(make_pointer(arrow_shape, arrow_rows, cream, shadow), "slot28.bmp");
    save(make_pointer(arrow_shape, arrow_rows, rose, shadow), "slot29.bmp");
    save(make_pointer(hand_shape, hand_rows, cyan, shadow), "slot30.bmp");
    save_absent(0);
    save_absent(25);
    save_absent(26);
    save_absent(27);
    return 0;
}
END_OF_MAIN()
