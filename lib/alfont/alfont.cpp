// lib/alfont/alfont.cpp - the text kit over FreeType. Each font keeps one
// FT_Face and a glyph cache per pixel size: metrics and coverage maps are
// made the first time a character is asked for and looked up afterwards
// (a direct table below code 256, an open-addressed hash above).
#include "alfont.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum {
    ALF_DIRECT = 256,        // code points looked up by index
    ALF_HASH_START = 64,     // first size of the hash table (a power of two)
    ALF_MAX_SIZE = 2048,     // largest pixel size accepted
    ALF_ERROR_SIZE = 160
};

enum { ALF_UNTRIED, ALF_LOADED, ALF_REFUSED };

// Where a coverage map stands: offset from the pen and above the baseline.
struct alf_map {
    short left, top;
    unsigned short w, h;
    unsigned char *cov;      // w * h bytes, 0 (none) to 255 (full)
};

// One character at one size. The one-bit map holds only 0 and 255.
struct alf_glyph {
    int code;
    short advance;           // whole pixels, from the anti-aliased rendering
    unsigned char state;     // ALF_UNTRIED, ALF_LOADED (`advance` and `aa` there) or ALF_REFUSED
    unsigned char has_mono;  // `mono` was tried
    alf_map aa, mono;
};

struct alf_size {
    int w, h;
    alf_glyph direct[ALF_DIRECT];
    alf_glyph **hash;        // hash_cap slots, NULL where free
    int hash_cap, hash_used;
    alf_size *next;
};

struct ALFONT_FONT {
    FT_Face face;
    alf_size *sizes;         // every size set so far
    alf_size *cur;           // the size last set; NULL before the first
    ALFONT_FONT *next;       // list of loaded fonts, for alfont_exit
    unsigned char *bytes;    // the font file, for fonts loaded from memory
};

// The kit's state between alfont_init and alfont_exit.
static struct {
    FT_Library library;
    int started;
    ALFONT_FONT *fonts;          // every font loaded and not yet destroyed
    int bg;                      // text background: -1 transparent
    char error[ALF_ERROR_SIZE];  // text of the last error
} alf = { NULL, 0, NULL, -1, "" };

static void alf_set_error(const char *what, int code)
{
    if (code)
        snprintf(alf.error, sizeof alf.error, "%s (FreeType error %d)", what, code);
    else
        snprintf(alf.error, sizeof alf.error, "%s", what);
}

const char *alfont_error_string(void)
{
    return alf.error;
}

int alfont_init(void)
{
    if (alf.started)
        return ALFONT_OK;
    FT_Error err = FT_Init_FreeType(&alf.library);
    if (err) {
        alf_set_error("FreeType did not start", err);
        return ALFONT_ERROR;
    }
    alf.started = 1;
    return ALFONT_OK;
}

void alfont_exit(void)
{
    while (alf.fonts)
        alfont_destroy_font(alf.fonts);
    if (alf.started)
        FT_Done_FreeType(alf.library);
    alf.started = 0;
    alf.bg = -1;
}

// ---------------------------------------------------------------------------
// Fonts and sizes

// Wraps an opened face in a font and puts it on the list; NULL (and the
// face closed) when memory runs out.
static ALFONT_FONT *alf_new_font(FT_Face face, unsigned char *bytes)
{
    // FreeType selects a Unicode map by itself; a Windows .FON/.FNT face has
    // only its own code map, which must be chosen, or every character would
    // be the missing glyph. Codes then stand for the font's own bytes.
    if (!face->charmap && face->num_charmaps > 0)
        FT_Set_Charmap(face, face->charmaps[0]);
    ALFONT_FONT *f = (ALFONT_FONT *)calloc(1, sizeof *f);
    if (!f) {
        FT_Done_Face(face);
        free(bytes);
        alf_set_error("out of memory", 0);
        return NULL;
    }
    f->face = face;
    f->bytes = bytes;
    f->next = alf.fonts;
    alf.fonts = f;
    return f;
}

ALFONT_FONT *alfont_load_font(const char *filepathname)
{
    if (!alf.started) {
        alf_set_error("alfont_init was not called", 0);
        return NULL;
    }
    if (!filepathname) {
        alf_set_error("no file name", 0);
        return NULL;
    }
    FT_Face face;
    FT_Error err = FT_New_Face(alf.library, filepathname, 0, &face);
    if (err) {
        alf_set_error("the file is missing or holds no font", err);
        return NULL;
    }
    return alf_new_font(face, NULL);
}

ALFONT_FONT *alfont_load_font_from_mem(const char *data, int size)
{
    if (!alf.started) {
        alf_set_error("alfont_init was not called", 0);
        return NULL;
    }
    if (!data || size <= 0) {
        alf_set_error("no font bytes", 0);
        return NULL;
    }
    // FreeType reads the bytes for as long as the face lives.
    unsigned char *bytes = (unsigned char *)malloc(size);
    if (!bytes) {
        alf_set_error("out of memory", 0);
        return NULL;
    }
    memcpy(bytes, data, size);
    FT_Face face;
    FT_Error err = FT_New_Memory_Face(alf.library, bytes, size, 0, &face);
    if (err) {
        free(bytes);
        alf_set_error("the bytes hold no font", err);
        return NULL;
    }
    return alf_new_font(face, bytes);
}

static void alf_free_glyph(alf_glyph *g)
{
    free(g->aa.cov);
    free(g->mono.cov);
}

static void alf_free_size(alf_size *s)
{
    for (int i = 0; i < ALF_DIRECT; i++)
        alf_free_glyph(&s->direct[i]);
    for (int i = 0; i < s->hash_cap; i++)
        if (s->hash[i]) {
            alf_free_glyph(s->hash[i]);
            free(s->hash[i]);
        }
    free(s->hash);
    free(s);
}

void alfont_destroy_font(ALFONT_FONT *f)
{
    if (!f)
        return;
    for (ALFONT_FONT **p = &alf.fonts; *p; p = &(*p)->next)
        if (*p == f) {
            *p = f->next;
            break;
        }
    while (f->sizes) {
        alf_size *s = f->sizes;
        f->sizes = s->next;
        alf_free_size(s);
    }
    FT_Done_Face(f->face);
    free(f->bytes);
    free(f);
}

// A bitmap-only face takes the strike whose height is nearest to h.
static FT_Error alf_select_strike(FT_Face face, int h)
{
    int best = 0, best_diff = 0x7FFFFFFF;
    for (int i = 0; i < face->num_fixed_sizes; i++) {
        int ppem = (int)((face->available_sizes[i].y_ppem + 32) >> 6);
        if (ppem <= 0)
            ppem = face->available_sizes[i].height;
        int diff = ppem > h ? ppem - h : h - ppem;
        if (diff < best_diff) {
            best = i;
            best_diff = diff;
        }
    }
    return FT_Select_Size(face, best);
}

int alfont_set_font_size(ALFONT_FONT *f, int w, int h)
{
    if (!f || h <= 0 || h > ALF_MAX_SIZE || w < 0 || w > ALF_MAX_SIZE) {
        alf_set_error("no font or a size out of range", 0);
        return ALFONT_ERROR;
    }
    if (w == 0)
        w = h;
    FT_Error err;
    if (FT_IS_SCALABLE(f->face))
        err = FT_Set_Pixel_Sizes(f->face, w, h);
    else if (f->face->num_fixed_sizes > 0)
        err = alf_select_strike(f->face, h);
    else
        err = FT_Err_Invalid_Pixel_Size;
    if (err) {
        alf_set_error("the font cannot take that size", err);
        return ALFONT_ERROR;
    }
    alf_size *s;
    for (s = f->sizes; s; s = s->next)
        if (s->w == w && s->h == h)
            break;
    if (!s) {
        s = (alf_size *)calloc(1, sizeof *s);
        if (!s) {
            alf_set_error("out of memory", 0);
            return ALFONT_ERROR;
        }
        s->w = w;
        s->h = h;
        s->next = f->sizes;
        f->sizes = s;
    }
    f->cur = s;
    return ALFONT_OK;
}

int alfont_text_height(ALFONT_FONT *f)
{
    return f && f->cur ? f->cur->h : 0;
}

// ---------------------------------------------------------------------------
// Glyph cache

static unsigned alf_hash_code(int code)
{
    return (unsigned)code * 2654435761u;
}

static alf_glyph **alf_hash_slot(alf_glyph **table, int cap, int code)
{
    unsigned i = alf_hash_code(code) & (unsigned)(cap - 1);
    while (table[i] && table[i]->code != code)
        i = (i + 1) & (unsigned)(cap - 1);
    return &table[i];
}

static int alf_hash_grow(alf_size *s)
{
    int cap = s->hash_cap ? s->hash_cap * 2 : ALF_HASH_START;
    alf_glyph **table = (alf_glyph **)calloc(cap, sizeof *table);
    if (!table)
        return 0;
    for (int i = 0; i < s->hash_cap; i++)
        if (s->hash[i])
            *alf_hash_slot(table, cap, s->hash[i]->code) = s->hash[i];
    free(s->hash);
    s->hash = table;
    s->hash_cap = cap;
    return 1;
}

// Copies FreeType's bitmap into a coverage map of w * h bytes (0..255).
// Returns NULL only when memory runs out; an empty bitmap gives a 1-byte map.
static unsigned char *alf_copy_bitmap(const FT_Bitmap *bm)
{
    int w = (int)bm->width, h = (int)bm->rows;
    size_t n = (size_t)w * (size_t)h;
    unsigned char *out = (unsigned char *)calloc(n ? n : 1, 1);
    if (!out || !n || !bm->buffer)
        return out;
    for (int y = 0; y < h; y++) {
        const unsigned char *src = bm->buffer + (ptrdiff_t)y * bm->pitch;
        unsigned char *dst = out + (size_t)y * w;
        switch (bm->pixel_mode) {
        case FT_PIXEL_MODE_MONO:
            for (int x = 0; x < w; x++)
                dst[x] = (src[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
            break;
        case FT_PIXEL_MODE_GRAY: {
            int top = bm->num_grays > 1 ? bm->num_grays - 1 : 255;
            for (int x = 0; x < w; x++)
                dst[x] = top == 255 ? src[x] : src[x] >= top ? 255 : (unsigned char)(src[x] * 255 / top);
            break;
        }
        case FT_PIXEL_MODE_GRAY2:
            for (int x = 0; x < w; x++)
                dst[x] = (unsigned char)(((src[x >> 2] >> (6 - 2 * (x & 3))) & 3) * 85);
            break;
        case FT_PIXEL_MODE_GRAY4:
            for (int x = 0; x < w; x++)
                dst[x] = (unsigned char)(((src[x >> 1] >> (4 - 4 * (x & 1))) & 15) * 17);
            break;
        default:
            break;   // colour bitmaps draw as nothing
        }
    }
    return out;
}

// Renders `code` at the face's current size into *m, anti-aliased or one bit
// per pixel; *advance gets the pen step in whole pixels. Returns 0 when
// FreeType refuses the glyph or memory runs out.
static int alf_render(ALFONT_FONT *f, int code, int mono, alf_map *m, short *advance)
{
    FT_Int32 flags = FT_LOAD_RENDER | (mono ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL);
    FT_UInt index = FT_Get_Char_Index(f->face, (FT_ULong)code);
    if (FT_Load_Glyph(f->face, index, flags))
        return 0;
    FT_GlyphSlot slot = f->face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_BITMAP &&
        FT_Render_Glyph(slot, mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL))
        return 0;
    if (slot->bitmap.width > 0xFFFF || slot->bitmap.rows > 0xFFFF)
        return 0;
    m->cov = alf_copy_bitmap(&slot->bitmap);
    if (!m->cov)
        return 0;
    m->left = (short)slot->bitmap_left;
    m->top = (short)slot->bitmap_top;
    m->w = (unsigned short)slot->bitmap.width;
    m->h = (unsigned short)slot->bitmap.rows;
    *advance = (short)(slot->advance.x >> 6);
    return 1;
}

// The cache entry of `code` at the current size, loaded (metrics and the
// anti-aliased map); NULL when the glyph cannot be had.
static alf_glyph *alf_glyph_of(ALFONT_FONT *f, int code)
{
    alf_size *s = f->cur;
    alf_glyph *g;
    if (code >= 0 && code < ALF_DIRECT) {
        g = &s->direct[code];
        if (g->state != ALF_UNTRIED)
            return g->state == ALF_LOADED ? g : NULL;
        g->code = code;
    } else {
        if (s->hash_cap) {
            alf_glyph **slot = alf_hash_slot(s->hash, s->hash_cap, code);
            if (*slot)
                return (*slot)->state == ALF_LOADED ? *slot : NULL;
        }
        if ((s->hash_used + 1) * 2 > s->hash_cap && !alf_hash_grow(s))
            return NULL;
        g = (alf_glyph *)calloc(1, sizeof *g);
        if (!g)
            return NULL;
        g->code = code;
        *alf_hash_slot(s->hash, s->hash_cap, code) = g;
        s->hash_used++;
    }
    // A glyph FreeType refuses is asked for once per size, not at every use.
    g->state = alf_render(f, code, 0, &g->aa, &g->advance) ? ALF_LOADED : ALF_REFUSED;
    return g->state == ALF_LOADED ? g : NULL;
}

// The one-bit map of a loaded glyph, made on first use; NULL when refused.
static const alf_map *alf_mono_of(ALFONT_FONT *f, alf_glyph *g)
{
    if (!g->has_mono) {
        short advance;
        g->has_mono = 1;
        if (!alf_render(f, g->code, 1, &g->mono, &advance))
            return NULL;
    }
    return g->mono.cov ? &g->mono : NULL;
}

int alfont_text_length(ALFONT_FONT *f, const char *str)
{
    if (!f || !f->cur || !str)
        return 0;
    int len = 0, c;
    while ((c = ugetxc(&str)) != 0) {
        alf_glyph *g = alf_glyph_of(f, c);
        if (g)
            len += g->advance;
    }
    return len;
}

int alfont_text_mode(int mode)
{
    int old = alf.bg;
    alf.bg = mode;
    return old;
}

// ---------------------------------------------------------------------------
// Drawing

// Blends channel values: a = 0 keeps `below`, 255 gives `over`.
static inline int alf_mix(int over, int below, int a)
{
    // t / 255 rounded to the nearest, without a division (exact for t < 65536 * 255).
    int t = over * a + below * (255 - a) + 128;
    return (t + (t >> 8)) >> 8;
}

// 15- and 16-bit pixels from 8-bit channels, rounded to the nearest step
// (makecol15/16 cut, which would darken every blended edge).
static inline int alf_pack15(int r, int g, int b)
{
    return (((r * 31 + 127) / 255) << _rgb_r_shift_15) | (((g * 31 + 127) / 255) << _rgb_g_shift_15) |
           (((b * 31 + 127) / 255) << _rgb_b_shift_15);
}

static inline int alf_pack16(int r, int g, int b)
{
    return (((r * 31 + 127) / 255) << _rgb_r_shift_16) | (((g * 63 + 127) / 255) << _rgb_g_shift_16) |
           (((b * 31 + 127) / 255) << _rgb_b_shift_16);
}

struct alf_clip {
    int x1, y1, x2, y2;   // drawable pixels: x1 <= x < x2, y1 <= y < y2
};

static alf_clip alf_clip_of(BITMAP *bmp)
{
    alf_clip c = { 0, 0, bmp->w, bmp->h };
    if (bmp->clip) {
        if (bmp->cl > c.x1) c.x1 = bmp->cl;
        if (bmp->ct > c.y1) c.y1 = bmp->ct;
        if (bmp->cr < c.x2) c.x2 = bmp->cr;
        if (bmp->cb < c.y2) c.y2 = bmp->cb;
    }
    return c;
}

// One row of a coverage map over one row of pixels, per depth: `cov` and
// `n` are the visible part, `rd`/`wr` the addresses of its first pixel.
static void alf_row32(uintptr_t rd, uintptr_t wr, const unsigned char *cov, int n, int color, int tr, int tg,
                      int tb, int solid)
{
    for (int x = 0; x < n; x++) {
        int a = cov[x];
        if (!a)
            continue;
        if (solid || a == 255) {
            bmp_write32(wr + x * 4, color);
            continue;
        }
        int c = bmp_read32(rd + x * 4);
        bmp_write32(wr + x * 4, makecol32(alf_mix(tr, getr32(c), a), alf_mix(tg, getg32(c), a),
                                          alf_mix(tb, getb32(c), a)));
    }
}

static void alf_row24(uintptr_t rd, uintptr_t wr, const unsigned char *cov, int n, int color, int tr, int tg,
                      int tb, int solid)
{
    for (int x = 0; x < n; x++) {
        int a = cov[x];
        if (!a)
            continue;
        if (solid || a == 255) {
            bmp_write24(wr + x * 3, color);
            continue;
        }
        int c = bmp_read24(rd + x * 3);
        bmp_write24(wr + x * 3, makecol24(alf_mix(tr, getr24(c), a), alf_mix(tg, getg24(c), a),
                                          alf_mix(tb, getb24(c), a)));
    }
}

static void alf_row16(uintptr_t rd, uintptr_t wr, const unsigned char *cov, int n, int color, int tr, int tg,
                      int tb, int solid)
{
    for (int x = 0; x < n; x++) {
        int a = cov[x];
        if (!a)
            continue;
        if (solid || a == 255) {
            bmp_write16(wr + x * 2, color);
            continue;
        }
        int c = bmp_read16(rd + x * 2);
        bmp_write16(wr + x * 2, alf_pack16(alf_mix(tr, getr16(c), a), alf_mix(tg, getg16(c), a),
                                           alf_mix(tb, getb16(c), a)));
    }
}

static void alf_row15(uintptr_t rd, uintptr_t wr, const unsigned char *cov, int n, int color, int tr, int tg,
                      int tb, int solid)
{
    for (int x = 0; x < n; x++) {
        int a = cov[x];
        if (!a)
            continue;
        if (solid || a == 255) {
            bmp_write16(wr + x * 2, color);
            continue;
        }
        int c = bmp_read16(rd + x * 2);
        bmp_write16(wr + x * 2, alf_pack15(alf_mix(tr, getr15(c), a), alf_mix(tg, getg15(c), a),
                                           alf_mix(tb, getb15(c), a)));
    }
}

// Eight-bit pixels are palette indices: blends go through the current
// palette and back with makecol8 (the rgb_map table when one is set).
static void alf_row8(uintptr_t rd, uintptr_t wr, const unsigned char *cov, int n, int color, int tr, int tg,
                     int tb, int solid)
{
    for (int x = 0; x < n; x++) {
        int a = cov[x];
        if (!a)
            continue;
        if (solid || a == 255) {
            bmp_write8(wr + x, color);
            continue;
        }
        int c = bmp_read8(rd + x);
        bmp_write8(wr + x, makecol8(alf_mix(tr, getr8(c), a), alf_mix(tg, getg8(c), a), alf_mix(tb, getb8(c), a)));
    }
}

typedef void (*alf_row_fn)(uintptr_t rd, uintptr_t wr, const unsigned char *cov, int n, int color, int tr,
                           int tg, int tb, int solid);

// Draws one coverage map with its top-left pixel at (gx, gy), cut to the
// clip rectangle. `solid` draws every covered pixel in the text colour.
static void alf_draw_map(BITMAP *bmp, const alf_clip *clip, const alf_map *m, int gx, int gy, alf_row_fn row,
                         int bytes_per_pixel, int color, int tr, int tg, int tb, int solid)
{
    int x0 = gx < clip->x1 ? clip->x1 - gx : 0;
    int y0 = gy < clip->y1 ? clip->y1 - gy : 0;
    int x1 = gx + m->w > clip->x2 ? clip->x2 - gx : m->w;
    int y1 = gy + m->h > clip->y2 ? clip->y2 - gy : m->h;
    if (x0 >= x1 || y0 >= y1)
        return;
    uintptr_t offset = (uintptr_t)(gx + x0) * bytes_per_pixel;
    for (int y = y0; y < y1; y++) {
        uintptr_t rd = bmp_read_line(bmp, gy + y) + offset;
        uintptr_t wr = bmp_write_line(bmp, gy + y) + offset;
        row(rd, wr, m->cov + (size_t)y * m->w + x0, x1 - x0, color, tr, tg, tb, solid);
    }
    bmp_unwrite_line(bmp);
}

static void alf_textout(BITMAP *bmp, ALFONT_FONT *f, const char *str, int x, int y, int color, int mono)
{
    if (!bmp || !f || !f->cur || !str)
        return;
    int depth = bitmap_color_depth(bmp), bpp;
    alf_row_fn row;
    switch (depth) {
    case 8: row = alf_row8; bpp = 1; break;
    case 15: row = alf_row15; bpp = 2; break;
    case 16: row = alf_row16; bpp = 2; break;
    case 24: row = alf_row24; bpp = 3; break;
    case 32: row = alf_row32; bpp = 4; break;
    default: return;
    }
    alf_clip clip = alf_clip_of(bmp);
    if (clip.x1 >= clip.x2 || clip.y1 >= clip.y2)
        return;
    if (alf.bg != -1) {
        // The string's box: its length wide and the line height high.
        int bx1 = x, by1 = y, bx2 = x + alfont_text_length(f, str), by2 = y + f->cur->h;
        if (bx1 < clip.x1) bx1 = clip.x1;
        if (by1 < clip.y1) by1 = clip.y1;
        if (bx2 > clip.x2) bx2 = clip.x2;
        if (by2 > clip.y2) by2 = clip.y2;
        if (bx1 < bx2 && by1 < by2)
            rectfill(bmp, bx1, by1, bx2 - 1, by2 - 1, alf.bg);
    }
    int tr = getr_depth(depth, color), tg = getg_depth(depth, color), tb = getb_depth(depth, color);
    int base = y + f->cur->h;
    int c;
    while ((c = ugetxc(&str)) != 0) {
        alf_glyph *g = alf_glyph_of(f, c);
        if (!g)
            continue;
        const alf_map *m = mono ? alf_mono_of(f, g) : &g->aa;
        if (m && m->w && m->h)
            alf_draw_map(bmp, &clip, m, x + m->left, base - m->top, row, bpp, color, tr, tg, tb, mono);
        x += g->advance;
    }
}

void alfont_textout_aa(BITMAP *bmp, ALFONT_FONT *f, const char *str, int x, int y, int color)
{
    alf_textout(bmp, f, str, x, y, color, 0);
}

void alfont_textout(BITMAP *bmp, ALFONT_FONT *f, const char *str, int x, int y, int color)
{
    alf_textout(bmp, f, str, x, y, color, 1);
}
