// src/media/scale_text.cpp - the article's text at the screen's resolution
// (see scale_text.h). Two passes are kept: the one shown and the one being
// recorded; a finished pass takes the shown one's place under the X lock,
// so the presenter, which may run in the library's input thread, always
// reads a whole pass.
#include <pthread.h>
#include <string.h>
#include <allegro.h>
#include <alfont.h>
#include "media/scale_text.h"
#include "media/xscreen.h"   // PAGE_W, PAGE_H

#ifdef ALLEGRO_WITH_XWINDOWS
#include <xalleg.h>
#define TEXT_LOCK() XLOCK()
#define TEXT_UNLOCK() XUNLOCK()
#else
#define TEXT_LOCK()
#define TEXT_UNLOCK()
#endif

enum { RUNS_MAX = 4096, CHARS_MAX = 32768, FONTS_MAX = 64 };

// One string as the renderer drew it, in page pixels.
struct text_run {
    ALFONT_FONT *font;
    int size;              // the font's pixel size at the time
    int colour, fill;      // fill -1: no opaque box
    int x, y;              // where alfont drew it: the line top, the baseline `size` below
    int length;            // its advance
    int first, n;          // its characters in the pass's codes and pens
    int x1, y1, x2, y2;    // the pixels it drew on, within the text area
};

struct text_pass {
    int depth;
    BITMAP *under;         // the page under the strings before they were drawn
    BITMAP *left;          // the page as the pass left it
    unsigned char saved[PAGE_H][PAGE_W];   // 1: under holds the pixel before the text
    int x1, y1, x2, y2;    // the text area in page pixels
    text_run runs[RUNS_MAX];
    int runs_nr;
    unsigned short codes[CHARS_MAX];
    int pens[CHARS_MAX];   // each character's pen from its string's x
    int chars_nr;
    int generation;
};

static text_pass passes[2];
static int shown = -1;         // the pass the frames show; -1 none
static int recording = -1;     // the pass being recorded; -1 none
static BITMAP *recording_area;
static int generations;

// The scaled screen as its presenter last said: open (the X lock exists)
// and the page's size on screen.
static int screen_open, screen_w, screen_h;

// The text drawn at the screen's size for one pass. It is drawn band by
// band of screen rows, each when a frame first needs it: the page under the
// text scaled into the band, the strings that reach the band drawn over it
// cut to it. A band so drawn is still in the cache when the frame's rows
// are made from it, a few microseconds later.
// The bands live in a few slots of rows that stay in the cache; a band
// whose slot another took is drawn again when a frame needs it.
enum { BAND_ROWS = 48, BANDS_MAX = SCALED_MAX / BAND_ROWS + 1, SLOTS = 2 };
static struct {
    BITMAP *bmp;                          // SLOTS bands of rows; or the whole text (eager)
    int slot_band[SLOTS];                 // the band each slot holds; -1 none
    // The bands kept at their place for the redraws of other threads
    // (which may not draw) while this one does other things (a window's
    // dialog): see scaled_text_keep.
    BITMAP *kept;
    unsigned char band_kept[BANDS_MAX];
    int keeping;                          // bands drawn now are kept too
    int valid, generation, w, h;
    const sharp_axis *ax, *ay;
    int sx1, sy1, sx2, sy2;               // the text area on screen
    int eager;                            // draw every band at once (the plain way)
} drawn;

// The thread that records the passes: the only one that may use the text
// kit, so the only one that draws bands.
static pthread_t drawer;
static int drawer_known;

static int on_drawer(void)
{
    return drawer_known && pthread_equal(pthread_self(), drawer);
}

static int bytes_of(int depth)
{
    return (depth + 7) / 8;
}

static int pitch_of(BITMAP *b)
{
    return b->h > 1 ? (int)(b->line[1] - b->line[0]) : b->w * bytes_of(bitmap_color_depth(b));
}

void scaled_text_screen(int open, int w, int h)
{
    screen_open = open;
    screen_w = w;
    screen_h = h;
}

int scaled_text_wanted(void)
{
    return screen_open && (screen_w > PAGE_W || screen_h > PAGE_H);
}

// The pass's two pictures of the page, at `depth`.
static int pass_bitmaps(text_pass *p, int depth)
{
    if (p->under && p->depth == depth)
        return 1;
    if (p->under)
        destroy_bitmap(p->under);
    if (p->left)
        destroy_bitmap(p->left);
    p->under = create_bitmap_ex(depth, PAGE_W, PAGE_H);
    p->left = create_bitmap_ex(depth, PAGE_W, PAGE_H);
    p->depth = depth;
    if (p->under && p->left)
        return 1;
    if (p->under)
        destroy_bitmap(p->under);
    if (p->left)
        destroy_bitmap(p->left);
    p->under = p->left = NULL;
    return 0;
}

static int clampi(int v, int lo, int hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

void scaled_text_begin(BITMAP *area)
{
    recording = -1;
    if (!area || !(is_memory_bitmap(area) || is_system_bitmap(area)) || !scaled_text_wanted()) {
        if (shown >= 0)
            scaled_text_drop();
        return;
    }
    int idx = shown == 0 ? 1 : 0;
    text_pass *p = &passes[idx];
    if (!pass_bitmaps(p, bitmap_color_depth(area)))
        return;
    p->x1 = clampi(area->x_ofs + area->cl, 0, PAGE_W);
    p->y1 = clampi(area->y_ofs + area->ct, 0, PAGE_H);
    p->x2 = clampi(area->x_ofs + area->cr, p->x1, PAGE_W);
    p->y2 = clampi(area->y_ofs + area->cb, p->y1, PAGE_H);
    for (int y = p->y1; y < p->y2; y++)
        memset(&p->saved[y][p->x1], 0, (size_t)(p->x2 - p->x1));
    p->runs_nr = p->chars_nr = 0;
    recording_area = area;
    drawer = pthread_self();
    drawer_known = 1;
    recording = idx;
}

// Keeps in `under` the area's pixels of the page rectangle given, those not
// kept yet (an earlier string's pixels under a later one stay the page's).
// Copies the pixels [x1, x2) of one row from `from` to `to` where `saved`
// is 0, a stretch at a time; marks them saved when `mark`.
static void copy_unsaved(unsigned char *saved, int x1, int x2, const unsigned char *from, unsigned char *to,
                         int bytes, int mark)
{
    for (int x = x1; x < x2;) {
        while (x < x2 && saved[x])
            x++;
        int s = x;
        while (x < x2 && !saved[x])
            x++;
        if (x > s) {
            memcpy(to + (ptrdiff_t)s * bytes, from + (ptrdiff_t)s * bytes, (size_t)(x - s) * bytes);
            if (mark)
                memset(saved + s, 1, (size_t)(x - s));
        }
    }
}

static void keep_under(text_pass *p, int x1, int y1, int x2, int y2)
{
    BITMAP *a = recording_area;
    int bytes = bytes_of(p->depth);
    for (int y = y1; y < y2; y++) {
        const unsigned char *from = a->line[y - a->y_ofs] - (ptrdiff_t)a->x_ofs * bytes;
        copy_unsaved(p->saved[y], x1, x2, from, p->under->line[y], bytes, 1);
    }
}

void scaled_text_run(ALFONT_FONT *f, const unsigned short *s, int x, int y, int colour, int fill)
{
    if (recording < 0 || !f || !s)
        return;
    text_pass *p = &passes[recording];
    int n = 0;
    while (s[n])
        n++;
    if (n == 0 || p->runs_nr >= RUNS_MAX || p->chars_nr + n > CHARS_MAX)
        return;   // not recorded: it stays as the 640x480 page has it
    BITMAP *a = recording_area;
    int px = x + a->x_ofs, py = y + a->y_ofs, size = alfont_text_height(f);
    int pen = 0;
    unsigned short one[2] = { 0, 0 };
    for (int k = 0; k < n; k++) {
        p->codes[p->chars_nr + k] = s[k];
        p->pens[p->chars_nr + k] = pen;
        one[0] = s[k];
        pen += alfont_text_length(f, (const char *)one);
    }
    int x1 = px, y1 = py, x2 = px, y2 = py;
    if (fill != -1) {
        x2 = px + pen;
        y2 = py + size;
    }
    int ix1, iy1, ix2, iy2;
    if (alfont_ink_box(f, (const char *)s, &ix1, &iy1, &ix2, &iy2)) {
        if (x2 <= x1 || y2 <= y1) {
            x1 = px + ix1; y1 = py + iy1; x2 = px + ix2; y2 = py + iy2;
        } else {
            if (px + ix1 < x1) x1 = px + ix1;
            if (py + iy1 < y1) y1 = py + iy1;
            if (px + ix2 > x2) x2 = px + ix2;
            if (py + iy2 > y2) y2 = py + iy2;
        }
    }
    x1 = clampi(x1, p->x1, p->x2);
    x2 = clampi(x2, x1, p->x2);
    y1 = clampi(y1, p->y1, p->y2);
    y2 = clampi(y2, y1, p->y2);
    if (x1 >= x2 || y1 >= y2)
        return;   // nothing of it shows
    keep_under(p, x1, y1, x2, y2);
    text_run *r = &p->runs[p->runs_nr++];
    r->font = f;
    r->size = size;
    r->colour = colour;
    r->fill = fill;
    r->x = px;
    r->y = py;
    r->length = pen;
    r->first = p->chars_nr;
    r->n = n;
    r->x1 = x1; r->y1 = y1; r->x2 = x2; r->y2 = y2;
    p->chars_nr += n;
}

void scaled_text_end(void)
{
    if (recording < 0)
        return;
    text_pass *p = &passes[recording];
    BITMAP *a = recording_area;
    int bytes = bytes_of(p->depth);
    for (int y = p->y1; y < p->y2; y++) {
        const unsigned char *from = a->line[y - a->y_ofs] - (ptrdiff_t)a->x_ofs * bytes;
        memcpy(p->left->line[y] + p->x1 * bytes, from + p->x1 * bytes, (size_t)(p->x2 - p->x1) * bytes);
        // Where no string drew, the page under the text is the page itself.
        copy_unsaved(p->saved[y], p->x1, p->x2, from, p->under->line[y], bytes, 0);
    }
    TEXT_LOCK();
    p->generation = ++generations;
    shown = recording;
    TEXT_UNLOCK();
    recording = -1;
}

// The page rectangle where no text is laid, read by the presenting thread.
static int excluded[4];

void scaled_text_exclude(int x1, int y1, int x2, int y2)
{
    int r[4] = { x1, y1, x2, y2 };
    for (int i = 0; i < 4; i++)
        __atomic_store_n(&excluded[i], r[i], __ATOMIC_RELEASE);
    // The text shows otherwise now: the rows kept with it are made again.
    if (shown >= 0)
        passes[shown].generation = ++generations;
}

void scaled_text_excluded(int *x1, int *y1, int *x2, int *y2)
{
    *x1 = __atomic_load_n(&excluded[0], __ATOMIC_ACQUIRE);
    *y1 = __atomic_load_n(&excluded[1], __ATOMIC_ACQUIRE);
    *x2 = __atomic_load_n(&excluded[2], __ATOMIC_ACQUIRE);
    *y2 = __atomic_load_n(&excluded[3], __ATOMIC_ACQUIRE);
}

void scaled_text_changed_box(BITMAP *page, int box[4])
{
    box[0] = box[1] = box[2] = box[3] = 0;
    if (shown < 0 || !page || !is_linear_bitmap(page))
        return;
    const text_pass *p = &passes[shown];
    int bytes = bytes_of(p->depth);
    if (bitmap_color_depth(page) != p->depth || page->w < p->x2 || page->h < p->y2)
        return;
    int x1 = p->x2, y1 = p->y2, x2 = p->x1, y2 = p->y1;
    for (int y = p->y1; y < p->y2; y++) {
        const unsigned char *a = page->line[y], *b = p->left->line[y];
        for (int x = p->x1; x < p->x2; x++)
            if (memcmp(a + (ptrdiff_t)x * bytes, b + (ptrdiff_t)x * bytes, (size_t)bytes) != 0) {
                x1 = x < x1 ? x : x1;
                x2 = x + 1 > x2 ? x + 1 : x2;
                y1 = y < y1 ? y : y1;
                y2 = y + 1 > y2 ? y + 1 : y2;
            }
    }
    if (x2 > x1 && y2 > y1) {
        box[0] = x1;
        box[1] = y1;
        box[2] = x2;
        box[3] = y2;
    }
}

void scaled_text_drop(void)
{
    if (!screen_open) {
        shown = recording = -1;
        drawn.valid = 0;
        return;
    }
    recording = -1;
    TEXT_LOCK();
    shown = -1;
    drawn.valid = 0;
    TEXT_UNLOCK();
}

// Screen position of page position v along an axis of the scaled size.
static int to_screen(const sharp_axis *a, int v)
{
    return (int)(((long long)v * a->dst_n + a->src_n / 2) / a->src_n);
}

// The first screen pixel whose page pixel is v or later.
static int screen_start(const sharp_axis *a, int v)
{
    return (int)(((long long)v * a->dst_n + a->src_n - 1) / a->src_n);
}

// A font set to a screen size for drawing, and its own size to go back to.
struct font_size_kept {
    ALFONT_FONT *font;
    int size, scaled, usable;
};

// Sets run r's font to its scaled size; 0 when it cannot take it (a bitmap
// font has no larger strike: the string stays as the page has it).
static int scale_font(font_size_kept *kept, int *kept_nr, const text_run *r, int scaled)
{
    for (int i = 0; i < *kept_nr; i++)
        if (kept[i].font == r->font) {
            if (kept[i].scaled != scaled) {
                kept[i].scaled = scaled;
                kept[i].usable = alfont_set_font_size(r->font, 0, scaled) == ALFONT_OK;
            }
            return kept[i].usable;
        }
    if (*kept_nr >= FONTS_MAX)
        return 0;
    font_size_kept *k = &kept[(*kept_nr)++];
    k->font = r->font;
    k->size = alfont_text_height(r->font);
    int ascent = alfont_ascent(r->font) + alfont_descent(r->font);
    k->scaled = scaled;
    k->usable = alfont_set_font_size(r->font, 0, scaled) == ALFONT_OK;
    if (k->usable && r->size > 0) {
        int big = alfont_ascent(r->font) + alfont_descent(r->font);
        k->usable = (long long)big * r->size * 4 >= (long long)ascent * scaled * 3;
    }
    return k->usable;
}

// Draws run r at the scaled size into bmp, whose row 0 is screen row -dy.
static void draw_run(BITMAP *bmp, const text_pass *p, const text_run *r, const sharp_axis *ax,
                     const sharp_axis *ay, int scaled, int dy)
{
    int base = to_screen(ay, r->y + r->size) + dy;
    if (r->fill != -1)
        rectfill(bmp, to_screen(ax, r->x), to_screen(ay, r->y) + dy, to_screen(ax, r->x + r->length) - 1,
                 base - 1, r->fill);
    unsigned short one[2] = { 0, 0 };
    for (int k = 0; k < r->n; k++) {
        one[0] = p->codes[r->first + k];
        alfont_textout_aa(bmp, r->font, (const char *)one, to_screen(ax, r->x + p->pens[r->first + k]),
                          base - scaled, r->colour);
    }
}

// The address screen row 0 would have in drawn.bmp when its row 0 is
// screen row -dy: screen row y is at rows_of(dy) + y * pitch.
static unsigned char *rows_of(int dy)
{
    return (unsigned char *)((uintptr_t)drawn.bmp->line[0] + (intptr_t)dy * pitch_of(drawn.bmp));
}

// Draws the strings of the shown pass into drawn.bmp, cut to its clipping
// rectangle, for the scaled size of ax and ay; only the strings whose
// screen rows reach [y1, y2).
static void draw_runs(const text_pass *p, int y1, int y2, int dy)
{
    const sharp_axis *ax = drawn.ax, *ay = drawn.ay;
    int h = ay->dst_n, bytes = bytes_of(p->depth);
    unsigned green = p->depth == 15 ? 0x3e0 : 0x7e0;
    int format = get_uformat();
    set_uformat(U_UNICODE);
    int mode = alfont_text_mode(-1);
    font_size_kept kept[FONTS_MAX];
    int kept_nr = 0;
    for (int i = 0; i < p->runs_nr; i++) {
        const text_run *r = &p->runs[i];
        int scaled = (int)(((long long)r->size * h + PAGE_H / 2) / PAGE_H);
        // The string's glyphs lie within half a line height of its line
        // box (the em square: accents and descenders reach a fifth or so
        // beyond it), and where its ink on the page lies: what may reach
        // the rows, with room to spare.
        int top = to_screen(ay, r->y) - scaled / 2 - 2, bottom = to_screen(ay, r->y + r->size) + scaled / 2 + 2;
        int sy1, sy2;
        sharp_span(ay, r->y1, r->y2 - r->y1, &sy1, &sy2);
        if (sy1 < top) top = sy1;
        if (sy2 > bottom) bottom = sy2;
        if (bottom <= y1 || top >= y2)
            continue;
        if (scaled >= 1 && scale_font(kept, &kept_nr, r, scaled)) {
            draw_run(drawn.bmp, p, r, ax, ay, scaled, dy);
        } else {
            // As the page has it: the string's pixels of the pass, scaled.
            int x1, x2;
            sharp_span(ax, r->x1, r->x2 - r->x1, &x1, &x2);
            if (sy1 < y1) sy1 = y1;
            if (sy2 > y2) sy2 = y2;
            if (x1 < drawn.sx1) x1 = drawn.sx1;
            if (x2 > drawn.sx2) x2 = drawn.sx2;
            sharp_options o = { 0, NULL, NULL, 0, 0, NULL };
            scale_sharp_with(p->left->line[0], pitch_of(p->left), rows_of(dy), pitch_of(drawn.bmp), ax, ay, x1,
                             sy1, x2, sy2, bytes, green, &o);
        }
    }
    for (int i = 0; i < kept_nr; i++)
        alfont_set_font_size(kept[i].font, 0, kept[i].size);
    alfont_text_mode(mode);
    set_uformat(format);
}

// The slot of band b.
static int slot_of(int b)
{
    return b % SLOTS;
}

// Band b of the shown pass's text at the drawn size into its slot, when
// the slot does not hold it.
static void draw_band(int b)
{
    int slot = slot_of(b);
    if (drawn.slot_band[slot] == b)
        return;
    const text_pass *p = &passes[shown];
    int y1 = drawn.sy1 + b * BAND_ROWS, y2 = y1 + BAND_ROWS;
    if (y2 > drawn.sy2)
        y2 = drawn.sy2;
    int dy = slot * BAND_ROWS - y1;
    sharp_options o = { 0, NULL, NULL, 0, 0, NULL };
    scale_sharp_with(p->under->line[0], pitch_of(p->under), rows_of(dy), pitch_of(drawn.bmp), drawn.ax, drawn.ay,
                     drawn.sx1, y1, drawn.sx2, y2, bytes_of(p->depth), p->depth == 15 ? 0x3e0 : 0x7e0, &o);
    set_clip_rect(drawn.bmp, drawn.sx1, y1 + dy, drawn.sx2 - 1, y2 - 1 + dy);
    draw_runs(p, y1, y2, dy);
    drawn.slot_band[slot] = b;
    if (drawn.keeping && drawn.kept) {
        int bytes = bytes_of(p->depth);
        for (int y = y1; y < y2; y++)
            scale_put_row(drawn.kept->line[y] + (ptrdiff_t)drawn.sx1 * bytes,
                          drawn.bmp->line[y + dy] + (ptrdiff_t)drawn.sx1 * bytes,
                          (size_t)(drawn.sx2 - drawn.sx1) * bytes);
        scale_put_done();
        drawn.band_kept[b] = 1;
    }
}

// Screen row y of the drawn text, or NULL when this thread may not draw it.
static const unsigned char *drawn_row(int y)
{
    if (drawn.eager)
        return drawn.bmp->line[y];
    int b = (y - drawn.sy1) / BAND_ROWS;
    if (drawn.slot_band[slot_of(b)] != b) {
        if (drawn.band_kept[b])
            return drawn.kept->line[y];
        if (!on_drawer())
            return NULL;
        draw_band(b);
    }
    return drawn.bmp->line[slot_of(b) * BAND_ROWS + (y - drawn.sy1) % BAND_ROWS];
}

// The whole text at once, as one picture of the scaled page: the page
// under the text scaled, then every string over it (the plain way, the
// reference the bands match).
static void draw_whole(void)
{
    const text_pass *p = &passes[shown];
    scale_sharp(p->under->line[0], pitch_of(p->under), drawn.bmp->line[0], pitch_of(drawn.bmp), drawn.ax, drawn.ay,
                drawn.sx1, drawn.sy1, drawn.sx2, drawn.sy2, bytes_of(p->depth), p->depth == 15 ? 0x3e0 : 0x7e0);
    set_clip_rect(drawn.bmp, drawn.sx1, drawn.sy1, drawn.sx2 - 1, drawn.sy2 - 1);
    draw_runs(p, drawn.sy1, drawn.sy2, 0);
}

void scaled_text_keep(void)
{
    if (!drawn.valid || drawn.eager || shown < 0 || !on_drawer() || drawn.generation != passes[shown].generation)
        return;
    const text_pass *p = &passes[shown];
    if (!drawn.kept || drawn.kept->w != drawn.w || drawn.kept->h != drawn.h
        || bitmap_color_depth(drawn.kept) != p->depth) {
        if (drawn.kept)
            destroy_bitmap(drawn.kept);
        drawn.kept = create_bitmap_ex(p->depth, drawn.w, drawn.h);
        if (!drawn.kept)
            return;   // the bands stay drawn on demand, by this thread only
    }
    drawn.keeping = 1;
    for (int b = 0; drawn.sy1 + b * BAND_ROWS < drawn.sy2; b++)
        if (!drawn.band_kept[b]) {
            if (drawn.slot_band[slot_of(b)] == b)
                drawn.slot_band[slot_of(b)] = -1;   // drawn again, and kept
            draw_band(b);
        }
}

void scaled_text_draw_at_once(int on)
{
    drawn.eager = on;
    drawn.valid = 0;
}

void scaled_text_prepare(const sharp_axis *ax, const sharp_axis *ay, int format_ok)
{
    if (shown < 0 || !format_ok || ax->dst_n <= 0 || ay->dst_n <= 0) {
        drawn.valid = 0;
        return;
    }
    text_pass *p = &passes[shown];
    int w = ax->dst_n, h = ay->dst_n;
    if (drawn.valid && drawn.generation == p->generation && drawn.w == w && drawn.h == h && drawn.ax == ax
        && drawn.ay == ay)
        return;
    drawn.valid = 0;
    if (!on_drawer())
        return;   // the text kit is not this thread's: the page's text shows until it draws
    int rows = drawn.eager ? h : SLOTS * BAND_ROWS;
    if (!drawn.bmp || drawn.bmp->w != w || drawn.bmp->h != rows || bitmap_color_depth(drawn.bmp) != p->depth) {
        if (drawn.bmp)
            destroy_bitmap(drawn.bmp);
        drawn.bmp = create_bitmap_ex(p->depth, w, rows);
        if (!drawn.bmp)
            return;
    }
    for (int i = 0; i < SLOTS; i++)
        drawn.slot_band[i] = -1;
    memset(drawn.band_kept, 0, sizeof drawn.band_kept);
    drawn.keeping = 0;
    drawn.ax = ax;
    drawn.ay = ay;
    drawn.sx1 = screen_start(ax, p->x1);
    drawn.sx2 = screen_start(ax, p->x2);
    drawn.sy1 = screen_start(ay, p->y1);
    drawn.sy2 = screen_start(ay, p->y2);
    drawn.valid = 1;
    drawn.generation = p->generation;
    drawn.w = w;
    drawn.h = h;
    if (drawn.eager)
        draw_whole();
}

// 1 when page pixel (x, y) of the frame is what the pass left there.
static int unchanged(const text_pass *p, const scaled_target *t, int x, int y, int bytes)
{
    const unsigned char *a = t->page + (ptrdiff_t)y * t->page_pitch + (ptrdiff_t)x * bytes;
    const unsigned char *b = p->left->line[y] + (ptrdiff_t)x * bytes;
    if (bytes == 4)   // the fourth byte is padding on both sides
        return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
    return memcmp(a, b, (size_t)bytes) == 0;
}

// The text's screen spans of one page row, worked out once for all the
// screen rows of that page row within one presentation.
static struct {
    const scaled_target *t;
    const text_pass *p;
    int sx1, sx2, sy1, sy2;       // the text area on screen
    int row;                      // the page row of the spans; -1 none yet
    int incomplete;               // a row went out without its text
    int spans;
    int from[PAGE_W], to[PAGE_W];
} laying;

int scaled_text_begin_laying(const scaled_target *t)
{
    laying.t = NULL;
    if (shown < 0 || !drawn.valid)
        return 0;
    const text_pass *p = &passes[shown];
    if (drawn.generation != p->generation || drawn.w != t->ax->dst_n || drawn.h != t->ay->dst_n
        || t->bytes != bytes_of(p->depth))
        return 0;
    laying.t = t;
    laying.p = p;
    laying.sx1 = screen_start(t->ax, p->x1);
    laying.sx2 = screen_start(t->ax, p->x2);
    laying.sy1 = screen_start(t->ay, p->y1);
    laying.sy2 = screen_start(t->ay, p->y2);
    laying.row = -1;
    laying.incomplete = 0;
    return 1;
}

static void find_spans(int j)
{
    const scaled_target *t = laying.t;
    const text_pass *p = laying.p;
    int bytes = t->bytes;
    laying.row = j;
    laying.spans = 0;
    const int *start = t->ax->start;   // screen_start of every page pixel, worked out with the axis
    const unsigned char *saved = p->saved[j];
    const uint32_t *frame32 = (const uint32_t *)(t->page + (ptrdiff_t)j * t->page_pitch);
    const uint32_t *left32 = (const uint32_t *)p->left->line[j];
    int ex1, ey1, ex2, ey2;
    scaled_text_excluded(&ex1, &ey1, &ex2, &ey2);
    if (j < ey1 || j >= ey2)
        ex1 = ex2 = 0;
    for (int i = p->x1; i < p->x2; i++) {
        if (!saved[i] || (i >= ex1 && i < ex2))
            continue;
        // The fourth byte of a 32-bit pixel is padding on both sides.
        if (bytes == 4 ? ((frame32[i] ^ left32[i]) & 0xffffffu) != 0 : !unchanged(p, t, i, j, bytes))
            continue;
        int a = start[i], b = start[i + 1];
        if (laying.spans > 0 && laying.to[laying.spans - 1] == a) {
            laying.to[laying.spans - 1] = b;
        } else if (a < b) {
            laying.from[laying.spans] = a;
            laying.to[laying.spans++] = b;
        }
    }
}

void scaled_text_lay_row(void *ctx, int y, unsigned char *row, int x0, int x1)
{
    (void)ctx;
    if (!laying.t || y < laying.sy1 || y >= laying.sy2 || x1 <= laying.sx1 || x0 >= laying.sx2)
        return;
    const unsigned char *s = drawn_row(y);
    if (!s) {
        laying.incomplete = 1;
        return;   // not drawn for this size yet: the page's own text shows in this row
    }
    int j = laying.t->ay->from[y];
    if (j != laying.row)
        find_spans(j);
    int bytes = laying.t->bytes;
    for (int k = 0; k < laying.spans; k++) {
        int a = laying.from[k] > x0 ? laying.from[k] : x0, b = laying.to[k] < x1 ? laying.to[k] : x1;
        if (a < b)
            memcpy(row + (ptrdiff_t)(a - x0) * bytes, s + (ptrdiff_t)a * bytes, (size_t)(b - a) * bytes);
    }
}

void scaled_text_compose(const scaled_target *t, int x0, int y0, int x1, int y1)
{
    if (!scaled_text_begin_laying(t))
        return;
    for (int y = y0; y < y1; y++)
        scaled_text_lay_row(NULL, y, t->image + (ptrdiff_t)y * t->pitch + (ptrdiff_t)x0 * t->bytes, x0, x1);
    laying.t = NULL;
}

// Screen row y of the frame into `out`: the filter's row, the text's spans
// taken from the drawn text instead, each pixel copied once.
static void compose_row(void *ctx, int y, const unsigned char *row, unsigned char *out, int x0, int x1)
{
    (void)ctx;
    int bytes = laying.t->bytes;
    const unsigned char *s = NULL;
    if (y >= laying.sy1 && y < laying.sy2 && x1 > laying.sx1 && x0 < laying.sx2) {
        s = drawn_row(y);
        if (!s)
            laying.incomplete = 1;   // not drawn for this size yet: the page's own text shows
    }
    int at = x0;
    if (s) {
        int j = laying.t->ay->from[y];
        if (j != laying.row)
            find_spans(j);
        for (int k = 0; k < laying.spans; k++) {
            int a = laying.from[k] > x0 ? laying.from[k] : x0, b = laying.to[k] < x1 ? laying.to[k] : x1;
            if (a >= b)
                continue;
            memcpy(out + (ptrdiff_t)(at - x0) * bytes, row + (ptrdiff_t)(at - x0) * bytes, (size_t)(a - at) * bytes);
            memcpy(out + (ptrdiff_t)(a - x0) * bytes, s + (ptrdiff_t)a * bytes, (size_t)(b - a) * bytes);
            at = b;
        }
    }
    memcpy(out + (ptrdiff_t)(at - x0) * bytes, row + (ptrdiff_t)(at - x0) * bytes, (size_t)(x1 - at) * bytes);
}

int scaled_page_sharp(const scaled_target *t, int x0, int y0, int x1, int y1, unsigned green_mask)
{
    sharp_options o = { 1, NULL, NULL, 0, 0, NULL };
    laying.incomplete = 0;
    if (scaled_text_begin_laying(t)) {
        o.compose = compose_row;
        o.patch_y0 = laying.sy1;
        o.patch_y1 = laying.sy2;
    }
    scale_sharp_with(t->page, t->page_pitch, t->image, t->pitch, t->ax, t->ay, x0, y0, x1, y1, t->bytes,
                     green_mask, &o);
    laying.t = NULL;
    return !laying.incomplete;
}

int scaled_text_state(void)
{
    if (shown < 0 || !drawn.valid || drawn.generation != passes[shown].generation)
        return 0;
    return drawn.generation;
}

void scaled_text_rows(int *y1, int *y2)
{
    *y1 = *y2 = 0;
    if (shown >= 0) {
        *y1 = passes[shown].y1;
        *y2 = passes[shown].y2;
    }
}
