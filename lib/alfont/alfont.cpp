// lib/alfont/alfont.cpp - the text kit over FreeType. Each font keeps one
// FT_Face and a glyph cache per pixel size: metrics and coverage maps are
// made the first time a character is asked for and looked up afterwards
// (a direct table below code 256, an open-addressed hash above).
#include "alfont.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

enum {
    ALF_DIRECT = 256,        // code points looked up by index
    ALF_HASH_START = 64,     // first size of the hash table (a power of two)
    ALF_MAX_SIZE = 2048,     // largest pixel size accepted
    ALF_ERROR_SIZE = 160
};

// ALF_FALLBACK: the face has no glyph for the code and the font's fallback
// has one, which stands in for it.
enum { ALF_UNTRIED, ALF_LOADED, ALF_REFUSED, ALF_FALLBACK };

// Where a coverage map stands: offset from the pen and above the baseline.
// Rows are `stride` bytes apart, a multiple of four with the columns past
// `w` at 0, so that a row can be blended four whole pixels at a time. Each
// row also keeps the columns that hold coverage, widened outwards to whole
// groups of four (`span`: lo, hi per row; lo == hi when the row is empty),
// and the map the box of all of them: the pixels a drawing touches.
struct alf_map {
    short left, top;
    unsigned short w, h;
    unsigned short stride;
    unsigned short ink_x1, ink_x2, ink_y1, ink_y2;   // the rows' spans together; ink_y1 == ink_y2 when empty
    unsigned char *cov;      // stride * h bytes, 0 (none) to 255 (full), then the spans
    const unsigned short *span;   // 2 * h values inside the block of `cov`
};

// One character at one size. The one-bit map holds only 0 and 255.
struct alf_glyph {
    int code;
    short advance;           // whole pixels, from the anti-aliased rendering
    unsigned char state;     // ALF_UNTRIED, ALF_LOADED (`advance` and `aa` there), ALF_REFUSED or ALF_FALLBACK
    unsigned char has_mono;  // `mono` was tried
    alf_map aa, mono;
};

struct alf_size {
    int w, h;
    ALFONT_FONT *font;       // the font the size belongs to
    alf_glyph direct[ALF_DIRECT];
    alf_glyph **hash;        // hash_cap slots, NULL where free
    int hash_cap, hash_used;
    alf_size *next;
};

struct ALFONT_FONT {
    FT_Face face;
    alf_size *sizes;         // every size set so far
    alf_size *cur;           // the size last set; NULL before the first
    alf_size *ft_at;         // the size the face is set to in FreeType (glyphs render at it)
    ALFONT_FONT *fallback;   // draws the characters the face has no glyph for; NULL none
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
    int out_of_memory;           // the last error was for want of memory
} alf = { NULL, 0, NULL, -1, "", 0 };

static void alf_set_error(const char *what, int code)
{
    alf.out_of_memory = code == FT_Err_Out_Of_Memory || strcmp(what, "out of memory") == 0;
    if (code)
        snprintf(alf.error, sizeof alf.error, "%s (FreeType error %d)", what, code);
    else
        snprintf(alf.error, sizeof alf.error, "%s", what);
}

const char *alfont_error_string(void)
{
    return alf.error;
}

int alfont_failed_for_memory(void)
{
    return alf.out_of_memory;
}

// FreeType reports a font it could not bring into memory as a file it cannot
// open or read (no error of its own for it): a file that is there and not
// empty, for which a buffer of twice its size cannot be had either, failed
// for want of memory.
static int alf_short_of_memory_for(const char *path)
{
    // No stdio: its buffer would need the memory that may have run out.
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    struct stat st;
    int there = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
    close(fd);
    if (!there)
        return 0;
    size_t want = (size_t)st.st_size * 2 + (256 << 10);
    void *room = malloc(want);
    free(room);
    return room == NULL;
}

// How often the kit was started: fonts of an earlier start are gone.
static unsigned alf_starts;

unsigned alfont_starts(void)
{
    return alf_starts;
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
    alf_starts++;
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
    if (err && err != FT_Err_Out_Of_Memory && alf_short_of_memory_for(filepathname)) {
        alf_set_error("out of memory", 0);
        return NULL;
    }
    if (err) {
        alf_set_error(err == FT_Err_Out_Of_Memory ? "out of memory" : "the file is missing or holds no font", err);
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
    // Fonts that fell back on this one draw their own missing glyph again.
    for (ALFONT_FONT *o = alf.fonts; o; o = o->next)
        if (o->fallback == f)
            alfont_set_fallback(o, NULL);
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

// Sets the face to `w` by `h` pixels in FreeType.
static FT_Error alf_face_size(ALFONT_FONT *f, int w, int h)
{
    if (FT_IS_SCALABLE(f->face))
        return FT_Set_Pixel_Sizes(f->face, w, h);
    if (f->face->num_fixed_sizes > 0)
        return alf_select_strike(f->face, h);
    return FT_Err_Invalid_Pixel_Size;
}

// The glyph cache of size w by h of font f, made on first use (the face's
// FreeType size is not touched); NULL when memory runs out.
static alf_size *alf_size_of(ALFONT_FONT *f, int w, int h)
{
    alf_size *s;
    for (s = f->sizes; s; s = s->next)
        if (s->w == w && s->h == h)
            return s;
    s = (alf_size *)calloc(1, sizeof *s);
    if (!s)
        return NULL;
    s->w = w;
    s->h = h;
    s->font = f;
    s->next = f->sizes;
    f->sizes = s;
    return s;
}

// The face is set to size s in FreeType before a glyph of s is rendered
// (a fallback font serves several sizes at once).
static int alf_face_at(ALFONT_FONT *f, alf_size *s)
{
    if (f->ft_at == s)
        return 1;
    if (alf_face_size(f, s->w, s->h))
        return 0;
    f->ft_at = s;
    return 1;
}

int alfont_set_font_size(ALFONT_FONT *f, int w, int h)
{
    if (!f || h <= 0 || h > ALF_MAX_SIZE || w < 0 || w > ALF_MAX_SIZE) {
        alf_set_error("no font or a size out of range", 0);
        return ALFONT_ERROR;
    }
    if (w == 0)
        w = h;
    FT_Error err = alf_face_size(f, w, h);
    if (err) {
        alf_set_error("the font cannot take that size", err);
        return ALFONT_ERROR;
    }
    alf_size *s = alf_size_of(f, w, h);
    if (!s) {
        alf_set_error("out of memory", 0);
        return ALFONT_ERROR;
    }
    f->cur = s;
    f->ft_at = s;
    return ALFONT_OK;
}

// A glyph the face lacks (its missing glyph, or one taken from the
// fallback) is chosen anew at its next use.
static void alf_forget_missing(ALFONT_FONT *f, alf_glyph *g)
{
    if (g->state == ALF_UNTRIED || (g->state != ALF_FALLBACK && FT_Get_Char_Index(f->face, (FT_ULong)g->code)))
        return;
    alf_free_glyph(g);
    memset(&g->aa, 0, sizeof g->aa);
    memset(&g->mono, 0, sizeof g->mono);
    g->has_mono = 0;
    g->advance = 0;
    g->state = ALF_UNTRIED;
}

static void alf_forget_fallbacks(ALFONT_FONT *f)
{
    for (alf_size *s = f->sizes; s; s = s->next) {
        for (int i = 0; i < ALF_DIRECT; i++)
            alf_forget_missing(f, &s->direct[i]);
        for (int i = 0; i < s->hash_cap; i++)
            if (s->hash[i])
                alf_forget_missing(f, s->hash[i]);
    }
}

void alfont_set_fallback(ALFONT_FONT *f, ALFONT_FONT *fallback)
{
    if (!f || f == fallback || f->fallback == fallback)
        return;
    f->fallback = fallback;
    alf_forget_fallbacks(f);
}

int alfont_is_fixed_width(ALFONT_FONT *f)
{
    return f && FT_IS_FIXED_WIDTH(f->face);
}

ALFONT_FONT *alfont_get_fallback(ALFONT_FONT *f)
{
    return f ? f->fallback : NULL;
}

int alfont_has_glyph(ALFONT_FONT *f, int code)
{
    return f && code > 0 && FT_Get_Char_Index(f->face, (FT_ULong)code) != 0;
}

int alfont_is_bold(ALFONT_FONT *f)
{
    return f && (f->face->style_flags & FT_STYLE_FLAG_BOLD) != 0;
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

// Copies FreeType's bitmap into coverage map m (0..255 a pixel, rows of
// m->stride bytes) and works out its spans. Returns 0 only when memory runs
// out; an empty bitmap gives a map of no rows.
static int alf_copy_bitmap(const FT_Bitmap *bm, alf_map *m)
{
    int w = (int)bm->width, h = (int)bm->rows;
    int stride = (w + 3) & ~3;
    size_t n = (size_t)stride * (size_t)h;
    // The spans follow the coverage, two-byte aligned (n is a multiple of four).
    unsigned char *out = (unsigned char *)calloc(n + (size_t)h * 2 * sizeof(unsigned short) + 1, 1);
    if (!out)
        return 0;
    unsigned short *span = (unsigned short *)(out + n);
    m->cov = out;
    m->span = span;
    m->w = (unsigned short)w;
    m->h = (unsigned short)h;
    m->stride = (unsigned short)stride;
    m->ink_x1 = m->ink_x2 = m->ink_y1 = m->ink_y2 = 0;
    if (!n || !bm->buffer)
        return 1;
    for (int y = 0; y < h; y++) {
        const unsigned char *src = bm->buffer + (ptrdiff_t)y * bm->pitch;
        unsigned char *dst = out + (size_t)y * stride;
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
    int any = 0;
    for (int y = 0; y < h; y++) {
        const unsigned char *row = out + (size_t)y * stride;
        int lo = 0, hi = w;
        while (lo < w && !row[lo])
            lo++;
        while (hi > lo && !row[hi - 1])
            hi--;
        if (lo == hi) {
            span[2 * y] = span[2 * y + 1] = 0;
            continue;
        }
        lo &= ~3;
        hi = (hi + 3) & ~3;
        span[2 * y] = (unsigned short)lo;
        span[2 * y + 1] = (unsigned short)hi;
        if (!any || lo < m->ink_x1) m->ink_x1 = (unsigned short)lo;
        if (!any || hi > m->ink_x2) m->ink_x2 = (unsigned short)hi;
        if (!any) m->ink_y1 = (unsigned short)y;
        m->ink_y2 = (unsigned short)(y + 1);
        any = 1;
    }
    return 1;
}

// Renders `code` at the face's current size into *m, anti-aliased or one bit
// per pixel; *advance gets the pen step in whole pixels. Returns 0 when
// FreeType refuses the glyph or memory runs out.
static int alf_render(alf_size *s, int code, int mono, alf_map *m, short *advance)
{
    ALFONT_FONT *f = s->font;
    if (!alf_face_at(f, s))
        return 0;
    FT_Int32 flags = FT_LOAD_RENDER | (mono ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL);
    FT_UInt index = FT_Get_Char_Index(f->face, (FT_ULong)code);
    if (FT_Load_Glyph(f->face, index, flags))
        return 0;
    FT_GlyphSlot slot = f->face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_BITMAP &&
        FT_Render_Glyph(slot, mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL))
        return 0;
    if (slot->bitmap.width > 0xFFF0 || slot->bitmap.rows > 0xFFFF)
        return 0;
    if (!alf_copy_bitmap(&slot->bitmap, m))
        return 0;
    m->left = (short)slot->bitmap_left;
    m->top = (short)slot->bitmap_top;
    *advance = (short)(slot->advance.x >> 6);
    return 1;
}

// The cache entry of `code` in size s, loaded (metrics and the
// anti-aliased map); NULL when the glyph cannot be had. A code the face has
// no glyph for comes from the font's fallback at the same size when that
// has one.
static alf_glyph *alf_glyph_in(alf_size *s, int code, int may_fall_back, alf_size **owner)
{
    *owner = s;
    alf_glyph *g;
    if (code >= 0 && code < ALF_DIRECT) {
        g = &s->direct[code];
        g->code = code;
    } else {
        if (s->hash_cap) {
            alf_glyph **slot = alf_hash_slot(s->hash, s->hash_cap, code);
            if (*slot) {
                g = *slot;
                goto found;
            }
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
found:
    if (g->state == ALF_UNTRIED) {
        ALFONT_FONT *fb = s->font->fallback;
        // Only a face whose codes are Unicode lacks a character; the codes of
        // a face with a map of its own stand for its bytes.
        FT_CharMap map = s->font->face->charmap;
        if (may_fall_back && fb && code > 0 && map && map->encoding == FT_ENCODING_UNICODE
            && !FT_Get_Char_Index(s->font->face, (FT_ULong)code)
            && FT_Get_Char_Index(fb->face, (FT_ULong)code)) {
            g->state = ALF_FALLBACK;
        } else {
            // A glyph FreeType refuses is asked for once per size, not at every use.
            g->state = alf_render(s, code, 0, &g->aa, &g->advance) ? ALF_LOADED : ALF_REFUSED;
        }
    }
    if (g->state == ALF_FALLBACK) {
        ALFONT_FONT *fb = s->font->fallback;
        alf_size *fs = fb ? alf_size_of(fb, s->w, s->h) : NULL;
        // One step only: the fallback's own fallback is not asked.
        return fs ? alf_glyph_in(fs, code, 0, owner) : NULL;
    }
    return g->state == ALF_LOADED ? g : NULL;
}

// The glyph `code` of font f at its current size; *owner gets the size
// (of f or of its fallback) that holds it.
static alf_glyph *alf_glyph_of(ALFONT_FONT *f, int code, alf_size **owner)
{
    return alf_glyph_in(f->cur, code, 1, owner);
}

// The one-bit map of a loaded glyph of size s, made on first use; NULL when refused.
static const alf_map *alf_mono_of(alf_size *s, alf_glyph *g)
{
    if (!g->has_mono) {
        short advance;
        g->has_mono = 1;
        if (!alf_render(s, g->code, 1, &g->mono, &advance))
            return NULL;
    }
    return g->mono.cov ? &g->mono : NULL;
}

// FreeType's size metrics are 26.6 fixed point.
static int alf_whole_up(long v)
{
    return v > 0 ? (int)((v + 63) >> 6) : 0;
}

int alfont_ascent(ALFONT_FONT *f)
{
    if (!f || !f->cur || !f->face->size || !alf_face_at(f, f->cur))
        return 0;
    return alf_whole_up(f->face->size->metrics.ascender);
}

int alfont_descent(ALFONT_FONT *f)
{
    if (!f || !f->cur || !f->face->size || !alf_face_at(f, f->cur))
        return 0;
    return alf_whole_up(-f->face->size->metrics.descender);
}

int alfont_ink_box(ALFONT_FONT *f, const char *str, int *x1, int *y1, int *x2, int *y2)
{
    int bx1 = 0, by1 = 0, bx2 = 0, by2 = 0, any = 0;
    if (f && f->cur && str) {
        int x = 0, base = f->cur->h, c;
        while ((c = ugetxc(&str)) != 0) {
            alf_size *owner;
            alf_glyph *g = alf_glyph_of(f, c, &owner);
            if (!g)
                continue;
            const alf_map *m = &g->aa;
            // The rows and columns that hold coverage, not the map's margins.
            int cx1 = m->w, cy1 = m->h, cx2 = 0, cy2 = 0;
            for (int yy = 0; yy < m->h; yy++)
                for (int xx = 0; xx < m->w; xx++)
                    if (m->cov[(size_t)yy * m->stride + xx]) {
                        if (xx < cx1) cx1 = xx;
                        if (xx >= cx2) cx2 = xx + 1;
                        if (yy < cy1) cy1 = yy;
                        if (yy >= cy2) cy2 = yy + 1;
                    }
            if (cx1 < cx2) {
                int gx = x + m->left, gy = base - m->top;
                if (!any || gx + cx1 < bx1) bx1 = gx + cx1;
                if (!any || gy + cy1 < by1) by1 = gy + cy1;
                if (!any || gx + cx2 > bx2) bx2 = gx + cx2;
                if (!any || gy + cy2 > by2) by2 = gy + cy2;
                any = 1;
            }
            x += g->advance;
        }
    }
    if (x1) *x1 = bx1;
    if (y1) *y1 = by1;
    if (x2) *x2 = bx2;
    if (y2) *y2 = by2;
    return any;
}

int alfont_text_length(ALFONT_FONT *f, const char *str)
{
    if (!f || !f->cur || !str)
        return 0;
    int len = 0, c;
    while ((c = ugetxc(&str)) != 0) {
        alf_size *owner;
        alf_glyph *g = alf_glyph_of(f, c, &owner);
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
//
// A string is drawn glyph by glyph, each glyph row by row straight into the
// bitmap's lines (a memory bitmap's own line table; the driver's bank calls
// otherwise). A row blends several pixels at a time where SSE2 is there: four
// 24- or 32-bit pixels, or eight 15- or 16-bit pixels, in 16-bit lanes with
// the same rounding as the one-pixel blend, so every path gives the same
// pixels. Runs of empty coverage are passed over four or eight at a time,
// runs of full coverage written as the text colour. A glyph whose inked box
// lies inside the clip rectangle of a 15-, 16-, 24- or 32-bit memory bitmap is
// drawn whole by one function: only the columns of each row that hold
// coverage (widened to groups of four, which the map's padding allows),
// every group through the same blend with no test per pixel.

#if defined(__SSE2__)
#include <emmintrin.h>
#define ALF_SIMD 1
#else
#define ALF_SIMD 0
#endif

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

// What a row needs to know of the text colour and the target's format.
struct alf_pen {
    int color;            // the text colour as a pixel of the target
    int tr, tg, tb;       // its channels, 0..255
    int solid;            // every covered pixel takes `color` (one-bit text)
    unsigned chan32;      // 32 bits: the bytes that hold the three channels
    int rs, gs, bs;       // 15/16 bits: the channels' shifts
};

// Allegro reads 5- and 6-bit channels through tables; the wide 15/16-bit
// path widens them by repeating their top bits, which is what the tables
// hold. Checked once: tables of any other kind keep those depths one pixel
// at a time.
static int alf_wide16_checked, alf_wide16_ok;

static int alf_wide16(void)
{
    if (!alf_wide16_checked) {
        alf_wide16_ok = 1;
        for (int i = 0; i < 32; i++)
            if (_rgb_scale_5[i] != ((i << 3) | (i >> 2)))
                alf_wide16_ok = 0;
        for (int i = 0; i < 64; i++)
            if (_rgb_scale_6[i] != ((i << 2) | (i >> 4)))
                alf_wide16_ok = 0;
        alf_wide16_checked = 1;
    }
    return alf_wide16_ok;
}

// One pixel of each depth, the reference every wider path matches.
static inline uint32_t alf_one32(uint32_t c, int a, const alf_pen *p)
{
    return makecol32(alf_mix(p->tr, getr32(c), a), alf_mix(p->tg, getg32(c), a), alf_mix(p->tb, getb32(c), a));
}

static inline int alf_one24(int c, int a, const alf_pen *p)
{
    return makecol24(alf_mix(p->tr, getr24(c), a), alf_mix(p->tg, getg24(c), a), alf_mix(p->tb, getb24(c), a));
}

static inline int alf_one16(int c, int a, const alf_pen *p)
{
    return alf_pack16(alf_mix(p->tr, getr16(c), a), alf_mix(p->tg, getg16(c), a), alf_mix(p->tb, getb16(c), a));
}

static inline int alf_one15(int c, int a, const alf_pen *p)
{
    return alf_pack15(alf_mix(p->tr, getr15(c), a), alf_mix(p->tg, getg15(c), a), alf_mix(p->tb, getb15(c), a));
}

#if ALF_SIMD
// Four 32-bit pixels blended byte by byte towards `over` (a pixel's four
// bytes in 16-bit lanes, twice) with each pixel's coverage in its four bytes
// (`a`): the channels as alf_mix gives them, (t + (t >> 8)) >> 8 being
// t * 257 >> 16 for t < 65536. Coverage 0 gives each byte as it was and 255
// the colour's.
static inline __m128i alf_blend4(__m128i px, __m128i a, __m128i over)
{
    const __m128i zero = _mm_setzero_si128(), c255 = _mm_set1_epi16(255), c128 = _mm_set1_epi16(128),
                  c257 = _mm_set1_epi16(257);
    __m128i alo = _mm_unpacklo_epi8(a, zero), ahi = _mm_unpackhi_epi8(a, zero);
    __m128i blo = _mm_unpacklo_epi8(px, zero), bhi = _mm_unpackhi_epi8(px, zero);
    __m128i tlo = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(over, alo), _mm_mullo_epi16(blo, _mm_sub_epi16(c255, alo))),
                                c128);
    __m128i thi = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(over, ahi), _mm_mullo_epi16(bhi, _mm_sub_epi16(c255, ahi))),
                                c128);
    return _mm_packus_epi16(_mm_mulhi_epu16(tlo, c257), _mm_mulhi_epu16(thi, c257));
}

// Each pixel's coverage spread over its four bytes, for selecting whole pixels.
static inline __m128i alf_spread4(uint32_t a4)
{
    __m128i a = _mm_cvtsi32_si128((int)a4);
    a = _mm_unpacklo_epi8(a, a);
    return _mm_unpacklo_epi16(a, a);
}

static inline __m128i alf_select(__m128i mask, __m128i yes, __m128i no)
{
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}
#endif

// One row of a coverage map over one row of pixels, per depth: `cov` and
// `n` are the visible part, `rd`/`wr` the addresses of its first pixel.
static void alf_row32(uintptr_t rd, uintptr_t wr, const unsigned char *cov, int n, const alf_pen *p)
{
    const uint32_t *src = (const uint32_t *)rd;
    uint32_t *dst = (uint32_t *)wr;
    int x = 0;
#if ALF_SIMD
    const __m128i zero = _mm_setzero_si128(), ones = _mm_set1_epi8(-1);
    __m128i colorv = _mm_set1_epi32(p->color), chan = _mm_set1_epi32((int)p->chan32);
    __m128i over = _mm_unpacklo_epi8(colorv, zero);
    for (; x + 4 <= n; x += 4) {
        uint32_t a4;
        memcpy(&a4, cov + x, 4);
        if (!a4)
            continue;
        if (a4 == 0xFFFFFFFFu || p->solid) {
            if (a4 == 0xFFFFFFFFu) {
                _mm_storeu_si128((__m128i *)(dst + x), colorv);
                continue;
            }
            __m128i px = _mm_loadu_si128((const __m128i *)(src + x));
            __m128i set = _mm_xor_si128(_mm_cmpeq_epi8(alf_spread4(a4), zero), ones);
            _mm_storeu_si128((__m128i *)(dst + x), alf_select(set, colorv, px));
            continue;
        }
        __m128i px = _mm_loadu_si128((const __m128i *)(src + x));
        __m128i a = alf_spread4(a4);
        __m128i mixed = _mm_and_si128(alf_blend4(px, a, over), chan);
        mixed = alf_select(_mm_cmpeq_epi8(a, ones), colorv, mixed);
        mixed = alf_select(_mm_cmpeq_epi8(a, zero), px, mixed);
        _mm_storeu_si128((__m128i *)(dst + x), mixed);
    }
#endif
    for (; x < n; x++) {
        int a = cov[x];
        if (!a)
            continue;
        dst[x] = p->solid || a == 255 ? (uint32_t)p->color : alf_one32(src[x], a, p);
    }
}

static inline uint32_t alf_get24(const unsigned char *q)
{
    return (uint32_t)q[0] | (uint32_t)q[1] << 8 | (uint32_t)q[2] << 16;
}

static inline void alf_put24(unsigned char *q, uint32_t c)
{
    q[0] = (unsigned char)c;
    q[1] = (unsigned char)(c >> 8);
    q[2] = (unsigned char)(c >> 16);
}

// Three bytes a pixel are all channels: four pixels are widened to 32 bits
// for the blend and written back three bytes each.
static void alf_row24(uintptr_t rd, uintptr_t wr, const unsigned char *cov, int n, const alf_pen *p)
{
    const unsigned char *src = (const unsigned char *)rd;
    unsigned char *dst = (unsigned char *)wr;
    int x = 0;
#if ALF_SIMD
    const __m128i zero = _mm_setzero_si128();
    __m128i over = _mm_unpacklo_epi8(_mm_set1_epi32(p->color), zero);
    for (; x + 4 <= n; x += 4) {
        uint32_t a4;
        memcpy(&a4, cov + x, 4);
        if (!a4)
            continue;
        if (a4 == 0xFFFFFFFFu) {
            for (int i = 0; i < 4; i++)
                alf_put24(dst + (x + i) * 3, (uint32_t)p->color);
            continue;
        }
        uint32_t in[4], out[4];
        for (int i = 0; i < 4; i++)
            in[i] = alf_get24(src + (x + i) * 3);
        if (p->solid) {
            for (int i = 0; i < 4; i++)
                if (cov[x + i])
                    alf_put24(dst + (x + i) * 3, (uint32_t)p->color);
            continue;
        }
        _mm_storeu_si128((__m128i *)out, alf_blend4(_mm_loadu_si128((const __m128i *)in), alf_spread4(a4), over));
        for (int i = 0; i < 4; i++)
            if (cov[x + i])
                alf_put24(dst + (x + i) * 3, out[i]);
    }
#endif
    for (; x < n; x++) {
        int a = cov[x];
        if (!a)
            continue;
        alf_put24(dst + x * 3, p->solid || a == 255 ? (uint32_t)p->color : (uint32_t)alf_one24(alf_get24(src + x * 3), a, p));
    }
}

#if ALF_SIMD
// Eight 15- or 16-bit pixels: each channel widened to 8 bits in 16-bit
// lanes, blended, and rounded back to its step as alf_pack15/16 round.
static inline __m128i alf_blend8_16(__m128i px, __m128i a, const alf_pen *p, int gbits)
{
    const __m128i c255 = _mm_set1_epi16(255), c128 = _mm_set1_epi16(128), c257 = _mm_set1_epi16(257);
    const __m128i m5 = _mm_set1_epi16(31), mg = _mm_set1_epi16(gbits == 6 ? 63 : 31);
    __m128i ia = _mm_sub_epi16(c255, a);
    __m128i r = _mm_and_si128(_mm_srl_epi16(px, _mm_cvtsi32_si128(p->rs)), m5);
    __m128i g = _mm_and_si128(_mm_srl_epi16(px, _mm_cvtsi32_si128(p->gs)), mg);
    __m128i b = _mm_and_si128(_mm_srl_epi16(px, _mm_cvtsi32_si128(p->bs)), m5);
    r = _mm_or_si128(_mm_slli_epi16(r, 3), _mm_srli_epi16(r, 2));
    b = _mm_or_si128(_mm_slli_epi16(b, 3), _mm_srli_epi16(b, 2));
    if (gbits == 6)
        g = _mm_or_si128(_mm_slli_epi16(g, 2), _mm_srli_epi16(g, 4));
    else
        g = _mm_or_si128(_mm_slli_epi16(g, 3), _mm_srli_epi16(g, 2));
    __m128i tr = _mm_set1_epi16((short)p->tr), tg = _mm_set1_epi16((short)p->tg), tb = _mm_set1_epi16((short)p->tb);
    __m128i vr = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(tr, a), _mm_mullo_epi16(r, ia)), c128);
    __m128i vg = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(tg, a), _mm_mullo_epi16(g, ia)), c128);
    __m128i vb = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(tb, a), _mm_mullo_epi16(b, ia)), c128);
    vr = _mm_srli_epi16(_mm_add_epi16(vr, _mm_srli_epi16(vr, 8)), 8);
    vg = _mm_srli_epi16(_mm_add_epi16(vg, _mm_srli_epi16(vg, 8)), 8);
    vb = _mm_srli_epi16(_mm_add_epi16(vb, _mm_srli_epi16(vb, 8)), 8);
    // (v * steps + 127) / 255 as (t + 1) * 257 >> 16, exact for t < 65535.
    const __m128i c31 = _mm_set1_epi16(31), cg = _mm_set1_epi16(gbits == 6 ? 63 : 31);
    vr = _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(vr, c31), c128), c257);
    vg = _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(vg, cg), c128), c257);
    vb = _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(vb, c31), c128), c257);
    return _mm_or_si128(_mm_or_si128(_mm_sll_epi16(vr, _mm_cvtsi32_si128(p->rs)),
                                     _mm_sll_epi16(vg, _mm_cvtsi32_si128(p->gs))),
                        _mm_sll_epi16(vb, _mm_cvtsi32_si128(p->bs)));
}
#endif

static void alf_row16_any(uintptr_t rd, uintptr_t wr, const unsigned char *cov, int n, const alf_pen *p,
                          int gbits)
{
    const uint16_t *src = (const uint16_t *)rd;
    uint16_t *dst = (uint16_t *)wr;
    int x = 0;
#if ALF_SIMD
    if (alf_wide16()) {
        const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi16(255);
        __m128i colorv = _mm_set1_epi16((short)p->color);
        for (; x + 8 <= n; x += 8) {
            uint64_t a8;
            memcpy(&a8, cov + x, 8);
            if (!a8)
                continue;
            if (a8 == ~(uint64_t)0) {
                _mm_storeu_si128((__m128i *)(dst + x), colorv);
                continue;
            }
            __m128i px = _mm_loadu_si128((const __m128i *)(src + x));
            __m128i a = _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i *)(cov + x)), zero);
            __m128i none = _mm_cmpeq_epi16(a, zero);
            __m128i out = p->solid ? colorv : alf_select(_mm_cmpeq_epi16(a, full), colorv,
                                                          alf_blend8_16(px, a, p, gbits));
            _mm_storeu_si128((__m128i *)(dst + x), alf_select(none, px, out));
        }
    }
#endif
    for (; x < n; x++) {
        int a = cov[x];
        if (!a)
            continue;
        if (p->solid || a == 255)
            dst[x] = (uint16_t)p->color;
        else
            dst[x] = (uint16_t)(gbits == 6 ? alf_one16(src[x], a, p) : alf_one15(src[x], a, p));
    }
}

static void alf_row16(uintptr_t rd, uintptr_t wr, const unsigned char *cov, int n, const alf_pen *p)
{
    alf_row16_any(rd, wr, cov, n, p, 6);
}

static void alf_row15(uintptr_t rd, uintptr_t wr, const unsigned char *cov, int n, const alf_pen *p)
{
    alf_row16_any(rd, wr, cov, n, p, 5);
}

// Eight-bit pixels are palette indices: blends go through the current
// palette and back with makecol8 (the rgb_map table when one is set).
static void alf_row8(uintptr_t rd, uintptr_t wr, const unsigned char *cov, int n, const alf_pen *p)
{
    const unsigned char *src = (const unsigned char *)rd;
    unsigned char *dst = (unsigned char *)wr;
    for (int x = 0; x < n; x++) {
        int a = cov[x];
        if (!a)
            continue;
        if (p->solid || a == 255) {
            dst[x] = (unsigned char)p->color;
            continue;
        }
        int c = src[x];
        dst[x] = (unsigned char)makecol8(alf_mix(p->tr, getr8(c), a), alf_mix(p->tg, getg8(c), a),
                                         alf_mix(p->tb, getb8(c), a));
    }
}

typedef void (*alf_row_fn)(uintptr_t rd, uintptr_t wr, const unsigned char *cov, int n, const alf_pen *p);

// Draws one coverage map with its top-left pixel at (gx, gy), cut to the
// clip rectangle.
static void alf_draw_map(BITMAP *bmp, const alf_clip *clip, const alf_map *m, int gx, int gy, alf_row_fn row,
                         int bytes_per_pixel, const alf_pen *p)
{
    int x0 = gx < clip->x1 ? clip->x1 - gx : 0;
    int y0 = gy < clip->y1 ? clip->y1 - gy : 0;
    int x1 = gx + m->w > clip->x2 ? clip->x2 - gx : m->w;
    int y1 = gy + m->h > clip->y2 ? clip->y2 - gy : m->h;
    if (x0 >= x1 || y0 >= y1)
        return;
    uintptr_t offset = (uintptr_t)(gx + x0) * bytes_per_pixel;
    const unsigned char *cov = m->cov + (size_t)y0 * m->stride + x0;
    if (is_memory_bitmap(bmp)) {
        // A memory bitmap's lines are its own table (a sub-bitmap's already
        // start at its left edge): no bank calls.
        for (int y = y0; y < y1; y++, cov += m->stride) {
            uintptr_t line = (uintptr_t)bmp->line[gy + y] + offset;
            row(line, line, cov, x1 - x0, p);
        }
        return;
    }
    for (int y = y0; y < y1; y++, cov += m->stride) {
        uintptr_t rd = bmp_read_line(bmp, gy + y) + offset;
        uintptr_t wr = bmp_write_line(bmp, gy + y) + offset;
        row(rd, wr, cov, x1 - x0, p);
    }
    bmp_unwrite_line(bmp);
}

#if ALF_SIMD
// One whole glyph over a 32-bit memory bitmap whose clip rectangle holds
// its inked box (the spans widened to groups of four): each row's span four
// pixels at a time with no test per pixel. Coverage 0 leaves a pixel as it
// is and 255 gives the colour, both through the same blend (alf_mix is
// exact at both ends); the text colour has no bits outside the three
// channels, so a covered pixel's pad byte is 0 as makecol32 makes it and
// an uncovered one keeps its own. One-bit text takes the colour wherever
// there is coverage.
static void alf_glyph32(BITMAP *bmp, const alf_map *m, int gx, int gy, const alf_pen *p)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i colorv = _mm_set1_epi32(p->color), over = _mm_unpacklo_epi8(colorv, zero),
                  chan = _mm_set1_epi32((int)p->chan32);
    const unsigned char *cov = m->cov + (size_t)m->ink_y1 * m->stride;
    const unsigned short *span = m->span + 2 * m->ink_y1;
    unsigned char *const *lines = bmp->line + gy;
    for (int y = m->ink_y1; y < m->ink_y2; y++, cov += m->stride, span += 2) {
        uint32_t *d = (uint32_t *)lines[y] + gx;
        int x = span[0], end = span[1];
        if (p->solid) {
            for (; x < end; x += 4) {
                uint32_t a4;
                memcpy(&a4, cov + x, 4);
                __m128i px = _mm_loadu_si128((const __m128i *)(d + x));
                __m128i none = _mm_cmpeq_epi8(alf_spread4(a4), zero);
                _mm_storeu_si128((__m128i *)(d + x), alf_select(none, px, colorv));
            }
            continue;
        }
        for (; x < end; x += 4) {
            uint32_t a4;
            memcpy(&a4, cov + x, 4);
            __m128i a = alf_spread4(a4);
            __m128i px = _mm_loadu_si128((const __m128i *)(d + x));
            __m128i out = _mm_and_si128(alf_blend4(px, a, over), _mm_or_si128(chan, _mm_cmpeq_epi8(a, zero)));
            _mm_storeu_si128((__m128i *)(d + x), out);
        }
    }
}

// Eight (or, at a span's end, four) 15- or 16-bit pixels under coverage
// `a` (one 16-bit lane a pixel) as alf_row16_any leaves them.
template <int GBITS>
static inline __m128i alf_mix16(__m128i px, __m128i a, __m128i colorv, const alf_pen *p)
{
    const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi16(255);
    __m128i out = p->solid ? colorv : alf_select(_mm_cmpeq_epi16(a, full), colorv, alf_blend8_16(px, a, p, GBITS));
    return alf_select(_mm_cmpeq_epi16(a, zero), px, out);
}

// One whole glyph over a 15- or 16-bit memory bitmap whose clip rectangle
// holds its inked box: each row's span eight pixels at a time, the last
// four alone when the span ends there.
template <int GBITS>
static void alf_glyph16(BITMAP *bmp, const alf_map *m, int gx, int gy, const alf_pen *p)
{
    const __m128i zero = _mm_setzero_si128(), colorv = _mm_set1_epi16((short)p->color);
    const unsigned char *cov = m->cov + (size_t)m->ink_y1 * m->stride;
    const unsigned short *span = m->span + 2 * m->ink_y1;
    unsigned char *const *lines = bmp->line + gy;
    for (int y = m->ink_y1; y < m->ink_y2; y++, cov += m->stride, span += 2) {
        uint16_t *d = (uint16_t *)lines[y] + gx;
        int x = span[0], end = span[1];
        for (; x + 8 <= end; x += 8) {
            __m128i a = _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i *)(cov + x)), zero);
            __m128i px = _mm_loadu_si128((const __m128i *)(d + x));
            _mm_storeu_si128((__m128i *)(d + x), alf_mix16<GBITS>(px, a, colorv, p));
        }
        if (x < end) {
            uint32_t a4;
            memcpy(&a4, cov + x, 4);
            __m128i a = _mm_unpacklo_epi8(_mm_cvtsi32_si128((int)a4), zero);
            __m128i px = _mm_loadl_epi64((const __m128i *)(d + x));
            _mm_storel_epi64((__m128i *)(d + x), alf_mix16<GBITS>(px, a, colorv, p));
        }
    }
}

// One whole glyph over a 24-bit memory bitmap whose clip rectangle holds
// its inked box: four pixels (twelve bytes, read and written as eight and
// four, never past the group) widened to 32-bit lanes, blended as the
// 32-bit path blends (every byte of a 24-bit pixel is a channel), and
// packed back. The lanes' top bytes stay 0 (the colour's is cut off), so
// the packing can put the lanes side by side with plain ors.
static void alf_glyph24(BITMAP *bmp, const alf_map *m, int gx, int gy, const alf_pen *p)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i colorv = _mm_set1_epi32(p->color & 0xFFFFFF), over = _mm_unpacklo_epi8(colorv, zero);
    const unsigned char *cov = m->cov + (size_t)m->ink_y1 * m->stride;
    const unsigned short *span = m->span + 2 * m->ink_y1;
    unsigned char *const *lines = bmp->line + gy;
    for (int y = m->ink_y1; y < m->ink_y2; y++, cov += m->stride, span += 2) {
        unsigned char *d = lines[y] + (ptrdiff_t)gx * 3;
        for (int x = span[0], end = span[1]; x < end; x += 4) {
            uint32_t a4;
            memcpy(&a4, cov + x, 4);
            unsigned char *q = d + x * 3;
            uint64_t lo;
            uint32_t hi;
            memcpy(&lo, q, 8);
            memcpy(&hi, q + 8, 4);
            __m128i px = _mm_set_epi32((int)(hi >> 8), (int)((lo >> 48 | (uint64_t)hi << 16) & 0xFFFFFF),
                                       (int)((lo >> 24) & 0xFFFFFF), (int)(lo & 0xFFFFFF));
            __m128i a = alf_spread4(a4), out;
            if (p->solid) {
                out = alf_select(_mm_cmpeq_epi8(a, zero), px, colorv);
            } else {
                out = alf_blend4(px, a, over);
            }
            uint32_t o[4];
            _mm_storeu_si128((__m128i *)o, out);
            lo = (uint64_t)o[0] | (uint64_t)o[1] << 24 | (uint64_t)o[2] << 48;
            hi = o[2] >> 16 | o[3] << 8;
            memcpy(q, &lo, 8);
            memcpy(q + 8, &hi, 4);
        }
    }
}
#endif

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
    alf_pen pen;
    pen.color = color;
    pen.tr = getr_depth(depth, color);
    pen.tg = getg_depth(depth, color);
    pen.tb = getb_depth(depth, color);
    pen.solid = mono;
    pen.chan32 = (0xFFu << _rgb_r_shift_32) | (0xFFu << _rgb_g_shift_32) | (0xFFu << _rgb_b_shift_32);
    pen.rs = depth == 15 ? _rgb_r_shift_15 : _rgb_r_shift_16;
    pen.gs = depth == 15 ? _rgb_g_shift_15 : _rgb_g_shift_16;
    pen.bs = depth == 15 ? _rgb_b_shift_15 : _rgb_b_shift_16;
    // 32-bit memory bitmaps take whole glyphs four pixels at a time when the
    // colour is a plain one of the three channels (one-bit text any colour).
    // 15- and 16-bit ones eight at a time where Allegro's channel tables are
    // the usual ones.
    int fast32 = ALF_SIMD && depth == 32 && is_memory_bitmap(bmp) && (mono || !((unsigned)color & ~pen.chan32));
    int fast16 = ALF_SIMD && (depth == 15 || depth == 16) && is_memory_bitmap(bmp) && alf_wide16();
    int fast24 = ALF_SIMD && depth == 24 && is_memory_bitmap(bmp);
    int base = y + f->cur->h;
    int c;
    while ((c = ugetxc(&str)) != 0) {
        alf_size *owner;
        alf_glyph *g = alf_glyph_of(f, c, &owner);
        if (!g)
            continue;
        const alf_map *m = mono ? alf_mono_of(owner, g) : &g->aa;
        if (m && m->ink_y1 < m->ink_y2) {
            int gx = x + m->left, gy = base - m->top;
#if ALF_SIMD
            int inside = gx + m->ink_x1 >= clip.x1 && gx + m->ink_x2 <= clip.x2 && gy + m->ink_y1 >= clip.y1 &&
                         gy + m->ink_y2 <= clip.y2;
            if (inside && fast32)
                alf_glyph32(bmp, m, gx, gy, &pen);
            else if (inside && fast16 && depth == 16)
                alf_glyph16<6>(bmp, m, gx, gy, &pen);
            else if (inside && fast16)
                alf_glyph16<5>(bmp, m, gx, gy, &pen);
            else if (inside && fast24)
                alf_glyph24(bmp, m, gx, gy, &pen);
            else
#endif
                alf_draw_map(bmp, &clip, m, gx, gy, row, bpp, &pen);
        }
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
