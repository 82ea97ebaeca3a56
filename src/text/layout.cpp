// src/text/layout.cpp - line layout while an article compiles: measures every
// character in the font it is drawn in and places it, wraps words at their
// break points, ends lines, places pictures, follows the renderer's pen
// through rules and raw blocks, records one link rectangle per line a link
// covers, and centres rows.
#include <stdlib.h>
#include <string.h>
#include <allegro.h>
#include <alfont.h>
#include "text/layout.h"
#include "text/polish.h"
#include "text/layout_internal.h"
#include "text/metrics.h"
#include "issue/issue.h"
#include "issue/fonts.h"
#include "common/allbase.h"
#include "skin/skin.h"
#include "common/screen.h"
#include "common/words.h"

enum { DOS_CODEPAGE = 437, RAW_FONTS = 2 };

int layout_break_pending;

// The last break point of the current row: a placed space or the end of a
// placed image. A wrap goes back to it and reads the word again on a new line,
// so codes and entities inside the word are written anew after the break.
static struct {
    int valid;
    int space;            // a space stands at the break point (it gives way to the line break)
    int stream_count;     // stream length after the space or the image
    int markup_pos;       // markup index to read next
    compile_state state;
    char token[TOKEN_SIZE];
} break_point;

unsigned char layout_converted[256];
int layout_width_of[FONT_SLOTS][256];
int layout_ascent[FONT_SLOTS], layout_descent[FONT_SLOTS];
int layout_type_ascent[FONT_SLOTS], layout_type_descent[FONT_SLOTS];
static int raw_width_of[RAW_FONTS][256];   // ascii font, preformatted font; -1 not measured yet
static int raw_height[RAW_FONTS];

// The target of each link by its number among the finished ones: every
// entry the link gets copies it. Kept apart from the entries so that a wrap,
// which forgets the entries made after its break point, keeps the name of a
// link begun before it.
static char link_name[LINKS_SIZE][LINK_NAME_SIZE];
static int links_capacity;   // entries `links` has room for

// The text an entry holds, whose place the row's baseline decides: the
// entry's y extent is completed when its row ends.
static struct entry_text {
    unsigned char text, pictures;
    int ty1, ty2;   // the text's box, less the row's baseline offset
} entry_text[LINK_ENTRIES_MAX];

// Ink of the code page's upper characters per font, packed as ascent * 256
// + descent; -1 not measured yet. Forgotten with the widths.
static int glyph_ink[FONT_SLOTS][256];

// Wide characters (from U+0100, of UTF-8 articles) measured per font: the
// advance and the ink above and below the baseline, as the text kit draws
// them (from the font, or from its fallback). Open addressing; a full table
// measures anew.
enum { WIDE_CACHE_SIZE = 4096, WIDE_SLOT_PRE = 255 };
static struct wide_measure {
    unsigned short code;     // 0: free
    unsigned char slot;      // FONT_SLOT_* or WIDE_SLOT_PRE
    short width, ascent, descent;
} wide_cache[WIDE_CACHE_SIZE];

static ALFONT_FONT *slot_font[FONT_SLOTS];

static const wide_measure *measure_wide(int slot, unsigned short code)
{
    static wide_measure spare;
    unsigned i = (code * 40503u + (unsigned)slot * 977u) & (WIDE_CACHE_SIZE - 1);
    wide_measure *m = NULL;
    for (int probe = 0; probe < 16; probe++, i = (i + 1) & (WIDE_CACHE_SIZE - 1)) {
        if (wide_cache[i].code == code && wide_cache[i].slot == slot)
            return &wide_cache[i];
        if (!wide_cache[i].code) {
            m = &wide_cache[i];
            break;
        }
    }
    if (!m)
        m = &spare;
    ALFONT_FONT *f = slot == WIDE_SLOT_PRE ? pre_font : slot_font[slot];
    unsigned short s[2] = { code, 0 };
    int format = get_uformat();
    set_uformat(U_UNICODE);
    int w = f ? alfont_text_length(f, (const char *)s) : 0;
    set_uformat(format);
    int a = 0, d = 0;
    text_glyph_box(f, code, &a, &d);
    m->code = code;
    m->slot = (unsigned char)slot;
    m->width = (short)(w < 0 ? 0 : w > 32767 ? 32767 : w);
    m->ascent = (short)(a < 0 ? 0 : a > 32767 ? 32767 : a);
    m->descent = (short)(d < 0 ? 0 : d > 32767 ? 32767 : d);
    return m;
}

void layout_codepage_changed(void)
{
    memset(wide_cache, 0, sizeof wide_cache);
    for (int b = 0; b < 256; b++) {
        unsigned char out = (unsigned char)b;
        konwersja_polskich_liter((unsigned char)b, &out);
        layout_converted[b] = out;
    }
    memset(layout_width_of, 0xff, sizeof layout_width_of);   // every width -1
    memset(glyph_ink, 0xff, sizeof glyph_ink);
    memset(raw_width_of, 0xff, sizeof raw_width_of);
}

// The 16-bit Unicode string of byte `b` in code page `codepage`, for bytes
// from 128 up (Polish letter codes too when `polish_codes`), as the renderer
// draws it.
static void unicode_char(unsigned short s[2], unsigned char b, int polish_codes, int codepage)
{
    if (polish_codes && b >= POLISH_CODE_FIRST && b < POLISH_CODE_FIRST + POLISH_LETTERS)
        s[0] = polish_unicode[b - POLISH_CODE_FIRST];
    else
        s[0] = codepage_to_unicode(codepage, b);
    s[1] = 0;
}

// Width of the string of one character as alfont measures it: bytes below
// 128 in UTF-8, the others as one 16-bit Unicode character.
static int alfont_char_width(ALFONT_FONT *f, unsigned char b, int polish_codes, int codepage)
{
    if (!f)
        return 0;
    if (b < 128) {
        char s[2] = { (char)b, 0 };
        return alfont_text_length(f, s);
    }
    unsigned short s[2];
    unicode_char(s, b, polish_codes, codepage);
    int format = get_uformat();
    set_uformat(U_UNICODE);
    int w = alfont_text_length(f, (const char *)s);
    set_uformat(format);
    return w;
}

// Width of text byte `c` in font `slot` as the renderer draws it: plain
// characters as a one-character string, Polish letters (a byte the
// conversion turns into a letter code, or a letter code the text holds as
// it is) as their Unicode letter, the other bytes from 128 up as the code
// page's character.
int layout_measure(int slot, unsigned char c)
{
    return layout_width_of[slot][c] = alfont_char_width(slot_font[slot], layout_converted[c], 1, char_codepage);
}

void layout_raise_for_glyph(int slot, unsigned char c)
{
    int v = glyph_ink[slot][c];
    if (v < 0) {
        unsigned short s[2];
        unicode_char(s, layout_converted[c], 1, char_codepage);
        int a, d;
        text_glyph_box(slot_font[slot], s[0], &a, &d);
        v = glyph_ink[slot][c] = (a < 0 ? 0 : a > 255 ? 255 : a) * 256 + (d < 0 ? 0 : d > 255 ? 255 : d);
    }
    int a = v >> 8, d = v & 255, changed = 0;
    if (cs.line_ascent < a) {
        cs.line_ascent = a;
        changed = 1;
    }
    if (cs.line_descent < d) {
        cs.line_descent = d;
        changed = 1;
    }
    if (changed)
        cs.line_height = cs.line_ascent + cs.line_descent;
}

// The line gets at least `a` above its baseline and `d` below it.
static void raise_line_to(int a, int d)
{
    if (cs.line_ascent < a || cs.line_descent < d) {
        if (cs.line_ascent < a)
            cs.line_ascent = a;
        if (cs.line_descent < d)
            cs.line_descent = d;
        cs.line_height = cs.line_ascent + cs.line_descent;
    }
}

static void stream_wide(unsigned int code)
{
    stream_byte(TS_WIDE_CHAR);
    stream_word(code > 0xFFFF ? 0xFFFD : (int)code);
}

int layout_place_wide(unsigned int code, int pos)
{
    if (code > 0xFFFF)
        code = 0xFFFD;   // the stream's word holds the Basic Multilingual Plane
    int slot = cs.font;
    const wide_measure *m = measure_wide(slot, (unsigned short)code);
    int w = m->width, before = cs.pen_x;
    cs.pen_x = before + w;
    if (cs.pen_x >= text_area_w - w && before > 0)
        return layout_break_line(pos);
    if (cs.line_ascent < layout_ascent[slot] || cs.line_descent < layout_descent[slot])
        layout_raise_line(slot);
    // Its glyph (perhaps the fallback's) may reach past the font's type box.
    raise_line_to(m->ascent, m->descent);
    stream_wide(code);
    cs.line_count++;
    cs.text_on_line = 1;
    if (cs.link_open == LINK_RECORDED) {
        layout_link_text(before, cs.pen_x, slot);
        // The link covers the glyph's ink too.
        if (cs.seg_ty1 > cs.pen_y - m->ascent)
            cs.seg_ty1 = cs.pen_y - m->ascent;
        if (cs.seg_ty2 < cs.pen_y + m->descent)
            cs.seg_ty2 = cs.pen_y + m->descent;
    }
    cs.word_length++;
    cs.last_was_space = 0;
    cs.row_width = cs.pen_x;
    return -1;
}

// The type box of a slot's font is measured when the font is first chosen.
static void measure_slot(int slot)
{
    type_box b = text_type_box(slot_font[slot]);
    layout_type_ascent[slot] = b.ascent;
    layout_type_descent[slot] = b.descent;
    layout_ascent[slot] = b.ascent > layout_ascent[FONT_SLOT_DEFAULT] ? b.ascent : layout_ascent[FONT_SLOT_DEFAULT];
    layout_descent[slot] = b.descent > layout_descent[FONT_SLOT_DEFAULT] ? b.descent : layout_descent[FONT_SLOT_DEFAULT];
}

static void start_fonts(void)
{
    // Fallback glyphs are for UTF-8 articles alone (their declaration turns them on).
    text_use_fallbacks(0);
    text_metrics_forget();
    slot_font[FONT_SLOT_DEFAULT] = default_font;
    for (int i = 0; i < FONT_STYLES_SIZE; i++) {
        slot_font[1 + i] = font_styles[i].font;
        layout_ascent[1 + i] = -1;   // not measured yet
    }
    layout_ascent[FONT_SLOT_DEFAULT] = layout_descent[FONT_SLOT_DEFAULT] = 0;
    measure_slot(FONT_SLOT_DEFAULT);
    cs_line_default = layout_ascent[FONT_SLOT_DEFAULT] + layout_descent[FONT_SLOT_DEFAULT];
    raw_height[0] = dos_font ? text_height(dos_font) : 0;
    raw_height[1] = pre_font ? text_line_height(pre_font) : 0;   // set like type, as the renderer draws it
}

void layout_font_class(int index)
{
    // The renderer keeps its font for a style that has none loaded.
    if (index >= 0 && index < FONT_STYLES_SIZE && font_styles[index].font) {
        cs.font = (unsigned char)(1 + index);
        if (layout_ascent[cs.font] < 0)
            measure_slot(cs.font);
    }
}

void layout_font_end(void)
{
    cs.font = FONT_SLOT_DEFAULT;
}

// ---- links

// Room for entry `n`, growing the table; at most LINK_ENTRIES_MAX entries.
static int entry_room(int n)
{
    if (n >= LINK_ENTRIES_MAX)
        return 0;
    if (n < links_capacity)
        return 1;
    int cap = links_capacity * 2;
    if (cap > LINK_ENTRIES_MAX)
        cap = LINK_ENTRIES_MAX;
    link_entry *grown = (link_entry *)realloc(links, (size_t)cap * sizeof(link_entry));
    if (!grown)
        FatalError(_("Out of memory."));
    memset(grown + links_capacity, 0, (size_t)(cap - links_capacity) * sizeof(link_entry));
    links = grown;
    links_capacity = cap;
    return 1;
}

// A new entry of the open link: the box x1..x2 by y1..y2 in layout pixels.
static link_entry *add_entry(int x1, int y1, int x2, int y2)
{
    if (!entry_room(cs.entries_done))
        return NULL;
    entry_text[cs.entries_done].text = 0;
    entry_text[cs.entries_done].pictures = 1;
    link_entry *e = &links[cs.entries_done++];
    memcpy(e->name, link_name[cs.links_done], LINK_NAME_SIZE);
    e->kind = LINK_KIND_ARTICLE;
    e->x1 = text_area.x1 + x1;
    e->y1 = text_area.y1 + y1;
    e->x2 = text_area.x1 + x2;
    e->y2 = text_area.y1 + y2;
    return e;
}

static void grow_box(int *x1, int *y1, int *x2, int *y2, int bx1, int by1, int bx2, int by2)
{
    if (bx1 < *x1)
        *x1 = bx1;
    if (by1 < *y1)
        *y1 = by1;
    if (bx2 > *x2)
        *x2 = bx2;
    if (by2 > *y2)
        *y2 = by2;
}

// The box (*bx1, *by1)-(*bx2, *by2) becomes the given one when `*seen` is
// 0, else it grows to hold it; the link's segment is open from then on.
static void take_into_box(unsigned char *seen, int *bx1, int *by1, int *bx2, int *by2, int x1, int y1, int x2, int y2)
{
    if (!*seen) {
        *seen = 1;
        *bx1 = x1;
        *by1 = y1;
        *bx2 = x2;
        *by2 = y2;
    } else {
        grow_box(bx1, by1, bx2, by2, x1, y1, x2, y2);
    }
    cs.seg_open = 1;
}

void layout_link_extend(int x1, int y1, int x2, int y2)
{
    take_into_box(&cs.seg_pictures, &cs.seg_x1, &cs.seg_y1, &cs.seg_x2, &cs.seg_y2, x1, y1, x2, y2);
}

void layout_link_text(int x1, int x2, int slot)
{
    int y1 = cs.pen_y - layout_type_ascent[slot], y2 = cs.pen_y + layout_type_descent[slot];
    take_into_box(&cs.seg_text, &cs.seg_tx1, &cs.seg_ty1, &cs.seg_tx2, &cs.seg_ty2, x1, y1, x2, y2);
}

// The open link's text and pictures on the current row become an entry;
// its text's y extent waits for the row's baseline (row_end).
static void flush_segment(void)
{
    if (!cs.seg_open)
        return;
    cs.seg_open = 0;
    int pictures = cs.seg_pictures, text = cs.seg_text;
    cs.seg_pictures = cs.seg_text = 0;
    if (cs.link_open != LINK_RECORDED)
        return;
    int x1 = pictures ? cs.seg_x1 : cs.seg_tx1, x2 = pictures ? cs.seg_x2 : cs.seg_tx2;
    if (pictures && text) {
        if (cs.seg_tx1 < x1)
            x1 = cs.seg_tx1;
        if (cs.seg_tx2 > x2)
            x2 = cs.seg_tx2;
    }
    int n = cs.entries_done;
    if (!add_entry(x1, pictures ? cs.seg_y1 : 0, x2, pictures ? cs.seg_y2 : 0))
        return;
    entry_text[n].pictures = (unsigned char)pictures;
    entry_text[n].text = (unsigned char)text;
    entry_text[n].ty1 = cs.seg_ty1;
    entry_text[n].ty2 = cs.seg_ty2;
}

// The entries made within the row get the y extent of their text, now that
// the row's baseline is known.
static void place_row_entries(void)
{
    for (int i = cs.row_first_entry; i < cs.entries_done; i++) {
        const struct entry_text *t = &entry_text[i];
        if (!t->text)
            continue;
        link_entry *e = &links[i];
        int y1 = text_area.y1 + t->ty1 + cs.line_ascent, y2 = text_area.y1 + t->ty2 + cs.line_ascent;
        if (!t->pictures || y1 < e->y1)
            e->y1 = y1;
        if (!t->pictures || y2 > e->y2)
            e->y2 = y2;
    }
}

// ---- rows

static void row_begin(void)
{
    cs.row_start = compiled_text_count;
    cs.row_width = 0;
    cs.row_first_entry = cs.entries_done;
    cs.row_centered = cs.center_on;
}

// Ends the row in progress. A centred row gets its x offset at its start and
// the link entries made within it move by the same offset.
// A row with text gets its baseline at its start: the renderer draws each
// character of it on that one baseline.
static void row_end(void)
{
    break_point.valid = 0;
    flush_segment();
    place_row_entries();
    int centred = cs.row_centered && cs.row_width > 0;
    int metrics = cs.line_ascent > 0 || cs.line_descent > 0;
    int n = (centred ? 3 : 0) + (metrics ? 5 : 0);
    if (n) {
        if (compiled_text_count + n > compiled_text_size)
            stream_grow(n);
        unsigned char *at = compiled_text + cs.row_start;
        memmove(at + n, at, (size_t)(compiled_text_count - cs.row_start));
        compiled_text_count += n;
        if (metrics) {
            at[0] = TS_LINE_METRICS;
            put_word(at + 1, cs.line_ascent);
            put_word(at + 3, cs.line_descent);
            at += 5;
        }
        if (centred) {
            int offset = (text_area_w - cs.row_width) / 2;
            if (offset < 0)
                offset = 0;
            at[0] = TS_LINE_OFFSET;
            put_word(at + 1, offset);
            for (int i = cs.row_first_entry; i < cs.entries_done; i++) {
                links[i].x1 += offset;
                links[i].x2 += offset;
            }
        }
    }
    cs.row_serial++;
}

void layout_start(void)
{
    break_point.valid = 0;
    layout_break_pending = 0;
    links_capacity = LINKS_SIZE;
    anchors_start();
    layout_codepage_changed();
    start_fonts();
    row_begin();
}

void layout_take_break_point(int next)
{
    break_point.valid = 1;
    break_point.space = layout_break_pending == BREAK_AT_SPACE;
    break_point.stream_count = compiled_text_count;
    break_point.markup_pos = next;
    break_point.state = cs;
    memcpy(break_point.token, cs_token, (size_t)cs.token_len + 1);
    layout_break_pending = 0;
}

void layout_end_line(int h)
{
    if (h < 0)
        h = 0;
    int empty = !cs.text_on_line && cs.pen_x == 0;
    row_end();
    stream_byte(TS_LINE_BREAK);
    stream_word(h);
    cs.pen_y += h;
    anchors_row_ended(empty, cs.pen_y);
    cs.pen_x = 0;
    cs.plain_x = 0;
    cs.line_height = cs.line_ascent = cs.line_descent = 0;
    cs.line_count = 0;
    cs.word_length = 0;
    cs.text_on_line = 0;
    if (cs.picture_lines > 0)
        cs.picture_lines--;
    cs.last_height = h;
    row_begin();
}

int layout_break_height(void)
{
    return (cs.line_height != 0 || cs.picture_lines != 0) ? cs.line_height : cs_line_default;
}

// Goes back to the break point of the row and ends the line there. The
// space at the break point gives way to the line break, and so leaves the
// open link's text on the row.
static int wrap(void)
{
    int codepage = cs.codepage;
    cs = break_point.state;
    memcpy(cs_token, break_point.token, (size_t)cs.token_len + 1);
    compiled_text_count = break_point.stream_count;
    if (break_point.space) {
        compiled_text_count--;
        // The space gives way: the link's text on the row ends before it.
        if (cs.seg_text && cs.seg_tx2 > cs.space_x)
            cs.seg_tx2 = cs.space_x;
        if (cs.seg_text && cs.seg_tx2 <= cs.seg_tx1)
            cs.seg_text = 0;
        if (!cs.seg_text && !cs.seg_pictures)
            cs.seg_open = 0;
    }
    if (cs.codepage != codepage) {
        char_codepage = cs.codepage;
        layout_codepage_changed();
    }
    int next = break_point.markup_pos;
    layout_end_line(cs.line_height);
    return next;
}

int layout_break_line(int pos)
{
    if (cs.word_length == cs.line_count || !break_point.valid) {
        layout_end_line(cs.line_height);
        return pos;
    }
    return wrap();
}

// ---- pictures

void layout_place_picture(const char *token, int logo)
{
    int source = TS_ON;
    const char *name = token;
    if (strncmp(token, "DATA/", 5) == 0) {
        source = TS_DATA_PICTURE;
        name = token + 5;
    }
    int w, h;
    if (!name[0] || !is_lookup_name(token) || !find_picture_size(token, &w, &h)) {
        cs.picture_lines = 0;
        return;
    }
    // An image that does not fit the rest of the line starts the next one;
    // one wider than the text area then stands alone on its line (what
    // follows no longer fits beside it).
    if (!logo && cs.pen_x > 0 && cs.pen_x + w > text_area_w)
        layout_end_line(cs.line_height);
    stream_byte(logo ? TS_LOGO : TS_IMAGE);
    stream_byte(source);
    for (const char *p = name; *p; p++)
        stream_byte((unsigned char)*p);
    stream_byte(TS_NAME_END);
    if (logo) {
        cs.logo = 0;
        return;
    }
    // The pen goes down past the picture, and past text already on the line
    // when that is taller, so that what follows is drawn over neither.
    int down = h > cs.line_height ? h : cs.line_height;
    cs.picture_lines = 2;
    stream_byte(TS_IMAGE_ADVANCE);
    stream_word(w + space_width);
    stream_word(down);
    if (cs.link_open == LINK_RECORDED)
        layout_link_extend(cs.pen_x, cs.pen_y, cs.pen_x + w, cs.pen_y + h);
    cs.word_length = 0;
    cs.image = 0;
    cs.pen_x += w;
    cs.plain_x += w;
    cs.row_width = cs.pen_x;
    cs.pen_x += space_width;
    cs.pen_y += down;
    cs.last_height = down;
    layout_break_pending = BREAK_AT_PICTURE;
}

// ---- links

void layout_begin_link(const char *token)
{
    if (cs.link_open != LINK_RECORDED && cs.links_done >= LINKS_SIZE) {
        cs.link_open = LINK_DROPPED;
        return;
    }
    if (cs.link_open == LINK_RECORDED) {
        // A second link before "/A" takes the place of the open one, from here on.
        cs.entries_done = cs.link_first;
        if (cs.row_first_entry > cs.entries_done)
            cs.row_first_entry = cs.entries_done;
        cs.seg_open = cs.seg_pictures = cs.seg_text = 0;
    }
    cs.link_first = cs.entries_done;
    stream_byte(TS_LINK);
    stream_byte(TS_ON);
    size_t n = strlen(token);
    if (n >= LINK_NAME_SIZE)
        n = LINK_NAME_SIZE - 1;
    char *name = link_name[cs.links_done];
    memset(name, 0, LINK_NAME_SIZE);
    memcpy(name, token, n);
    cs.link_begin_x = cs.pen_x;
    cs.link_begin_y = cs.pen_y;
    stream_word(cs.link_first);
    cs.link_open = LINK_RECORDED;
}

void layout_end_link(void)
{
    if (cs.link_open == LINK_DROPPED) {
        cs.link_open = LINK_NONE;
        return;
    }
    if (cs.link_open == LINK_RECORDED) {
        flush_segment();
        // A link around no text or picture still counts, with an entry of no
        // width where it began: as tall as its line while the pen stayed on it.
        if (cs.entries_done == cs.link_first) {
            int bottom = cs.pen_y == cs.link_begin_y ? cs.pen_y + cs.line_height : cs.link_begin_y;
            add_entry(cs.link_begin_x, cs.link_begin_y, cs.link_begin_x, bottom);
        }
        cs.links_done++;
        cs.link_open = LINK_NONE;
    }
    stream_byte(TS_LINK);
    stream_byte(TS_OFF);
}

// ---- rules and raw blocks

// The renderer draws a rule a last line height below the pen, returns to the
// left edge and goes on a second one below it: the layout follows, so that
// link corners below a rule match what is drawn. A line with text ends
// first, so the rule is drawn below it rather than through it (a picture
// has already moved the pen below itself).
void layout_rule(void)
{
    if (cs.line_height > 0)
        layout_end_line(cs.line_height);
    else
        row_end();
    stream_byte(TS_RULE);
    cs.pen_y += 2 * cs.last_height;
    anchors_row_ended(1, cs.pen_y);
    cs.pen_x = 0;
    cs.plain_x = 0;
    row_begin();
}

static int raw_font(void)
{
    return cs.mode == MODE_ASCII ? 0 : 1;
}

// Width of raw byte `b` as the renderer draws it: the ascii font's own glyph
// for the byte, or the preformatted font's glyph of the byte's character.
static int raw_width(unsigned char b)
{
    int f = raw_font();
    int w = raw_width_of[f][b];
    if (w >= 0)
        return w;
    if (f == 0) {
        w = 0;
        if (dos_font) {
            char s[2] = { (char)b, 0 };
            int format = get_uformat();
            set_uformat(U_ASCII);
            w = text_length(dos_font, s);
            set_uformat(format);
        }
    } else {
        w = alfont_char_width(pre_font, b, 0, char_codepage ? char_codepage : DOS_CODEPAGE);
    }
    return raw_width_of[f][b] = w;
}

// A raw block starts at the left edge: a line with text ends before it, and
// the line feed that usually follows the begin tag then moves no further;
// after a picture the pen only returns to the left edge. The block is a row
// of its own, never centred.
void layout_raw_begin(int mode)
{
    if (cs.line_height > 0) {
        layout_end_line(cs.line_height);
        cs.raw_skip_newline = 1;
    } else if (cs.pen_x > 0) {
        layout_end_line(0);
    } else {
        row_end();
    }
    stream_byte(mode == MODE_ASCII ? TS_ASCII : TS_PRE);
    stream_byte(TS_ON);
    cs.mode = (unsigned char)mode;
    cs.pen_x = 0;
    cs.plain_x = 0;
    row_begin();
}

static void raw_newline(void)
{
    stream_byte(10);
    cs.pen_y += raw_height[raw_font()];
    cs.pen_x = 0;
}

void layout_raw_byte(unsigned char c)
{
    if (c == 10) {
        if (!cs.raw_skip_newline)
            raw_newline();
        cs.raw_skip_newline = 0;
        return;
    }
    if (c == 13 && cs.raw_skip_newline)
        return;
    if (c == 9 || (c == 13 && cs.mode == MODE_PRE))
        c = ' ';
    if (c < 32)
        return;
    cs.raw_skip_newline = 0;
    int w = raw_width(c);
    if (cs.pen_x > 0 && cs.pen_x + w > text_area_w)
        raw_newline();
    stream_byte(c);
    cs.pen_x += w;
}

void layout_raw_wide(unsigned int code)
{
    if (code > 0xFFFF)
        code = 0xFFFD;
    cs.raw_skip_newline = 0;
    int w = cs.mode == MODE_PRE ? measure_wide(WIDE_SLOT_PRE, (unsigned short)code)->width : 0;
    if (cs.pen_x > 0 && cs.pen_x + w > text_area_w)
        raw_newline();
    stream_wide(code);
    cs.pen_x += w;
}

// The renderer returns to the left edge after a raw block, on the block's
// last line: text after a block whose last line holds characters goes on a
// new line below it.
void layout_raw_end(void)
{
    int h = raw_height[raw_font()];
    if (cs.mode == MODE_ASCII) {
        stream_byte(TS_ASCII);
        stream_byte(TS_ASCII_END);
    } else {
        stream_byte(TS_PRE);
        stream_byte(TS_OFF);
    }
    cs.mode = MODE_NORMAL;
    cs.raw_skip_newline = 0;
    if (cs.pen_x > 0) {
        layout_end_line(h);
        return;
    }
    row_end();
    cs.plain_x = 0;
    cs.line_height = cs.line_ascent = cs.line_descent = 0;
    cs.line_count = 0;
    cs.word_length = 0;
    cs.text_on_line = 0;
    row_begin();
}

void layout_center(int on)
{
    cs.center_on = (unsigned char)on;
    if (on)
        cs.row_centered = 1;
}

// The entries of a link that "/A" never closed do not count.
static void finish_links(void)
{
    if (cs.link_open == LINK_RECORDED)
        cs.entries_done = cs.link_first;
}

void layout_finish(void)
{
    // A last line taller than the default font ends with its own height, so
    // that the article's height the renderer sums holds all of it.
    if (cs.mode == MODE_NORMAL && cs.pen_x > 0 && cs.line_height > cs_line_default)
        layout_end_line(cs.line_height);
    else
        row_end();
    finish_links();
}
