// src/text/render.cpp - the text renderer: one pass over the compiled stream
// of the current article, drawing the lines that fall into the text area and
// summing the article's height.
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <allegro.h>
#include <alfont.h>
#include "issue/fonts.h"
#include "issue/issue.h"
#include "media/scale_text.h"
#include "common/paths.h"
#include "common/screen.h"
#include "skin/skin.h"
#include "text/layout.h"
#include "text/metrics.h"
#include "text/polish.h"
#include "text/render.h"
#include "text/stream.h"

enum { DOS_CODEPAGE = 437, LOGO_MARGIN = 8, FIRST_PRINTABLE = 32 };

// The rows of normal mode in the order a step tests them. One step runs the
// rows in this order, each at most once; an item whose row comes before the
// last one served waits for the next step.
enum {
    ROW_NONE, ROW_COLOR, ROW_BGCOLOR, ROW_FONT, ROW_FONT_END, ROW_RULE, ROW_CENTER_ON,
    ROW_CENTER_OFF, ROW_LINK_ON, ROW_LINK_OFF, ROW_LOGO, ROW_IMAGE, ROW_LINE_BREAK,
    ROW_IMAGE_ADVANCE, ROW_LINE_OFFSET, ROW_LINE_METRICS, ROW_PRE, ROW_END, ROW_ASCII, ROW_CHAR, ROW_WIDE
};

// One decoded item of normal mode.
struct render_item {
    int row;      // ROW_NONE: no item starts here (a stray byte, or a cut-off item)
    int length;   // bytes of the whole item
    const unsigned char *name;   // logo and image: the picture's name
    int name_length;
    int common;   // logo and image: from the common data file
};

// End of the bytes a pass may read: the written stream, never the capacity's
// unwritten rest.
static const unsigned char *stream_end;

// The pen's x lacks the widths of characters passed over outside the visible
// band since pending_from (drawn with pending_font from x = cursor_x). Only a
// picture needs that x; the widths are added when one comes.
static int pending_x;
static const unsigned char *pending_from;
static ALFONT_FONT *pending_font;

// The baseline of the line in progress, from its line metrics item: the
// text stands row_ascent below the line's top and the line is row_ascent +
// row_descent tall. row_ascent -1: the line has none, and each font draws
// its text with the line's top at the pen (its baseline a pixel size below).
static int row_ascent = -1, row_descent;

// What a pass is for. PASS_DRAW draws the lines in the text area. The two
// others draw nothing (every line counts as outside the text area, so
// characters are passed over and no picture is decoded): PASS_INDEX notes
// each line's start in the line index and how far down its drawing can
// reach; PASS_MEASURE only follows the pen to where the marked run lies.
enum { PASS_DRAW, PASS_INDEX, PASS_MEASURE };
static int pass_kind;
// The pen moved down since the last line start noted; the pass ends at the
// next line start (pass_stopped) once that line's top is at or below
// stop_row (the text area's foot when drawing from the index).
static int pass_moved, pass_stopped, stop_row = INT_MAX;
// Where the text and background colours come from, kept beside their
// values so that a line's start can give them again in the colours of the
// moment: COLOUR_DEFAULT, COLOUR_LINK (text only) or 0xRRGGBB.
enum { COLOUR_DEFAULT = -1, COLOUR_LINK = -2 };
static int colour_source, bg_source;
// Indexing: the lowest row (exclusive, the top being the line's top) that
// drawing from the line in progress can reach; the line metrics' height
// since the last line break (the height text_line_at gives a last line
// that no break ends).
static int line_reach, metrics_since_break;
static void note_line_start(int by_rule);

// Length of a picture name ending in byte 13, at most up to `end`; -1 when
// the stream ends first.
static int name_length(const unsigned char *p, const unsigned char *end)
{
    const unsigned char *q = (const unsigned char *)memchr(p, TS_NAME_END, end - p);
    return q ? (int)(q - p) : -1;
}

// Decodes the normal-mode item at p (p < end).
static void decode_item(const unsigned char *p, const unsigned char *end, render_item *it)
{
    long left = end - p;
    unsigned char second = left > 1 ? p[1] : 0;
    it->row = ROW_NONE;
    it->length = 1;
    switch (p[0]) {
    case TS_COLOR:
    case TS_BGCOLOR:
        if (left >= 4) {
            it->row = p[0] == TS_COLOR ? ROW_COLOR : ROW_BGCOLOR;
            it->length = 4;
        }
        break;
    case TS_FONT_CLASS:
    case TS_LINE_OFFSET:
        if (left >= 3) {
            it->row = p[0] == TS_FONT_CLASS ? ROW_FONT : ROW_LINE_OFFSET;
            it->length = 3;
        }
        break;
    case TS_FONT_END: it->row = ROW_FONT_END; break;
    case TS_RULE: it->row = ROW_RULE; break;
    case TS_CENTER:
        if (left >= 2 && (second == TS_ON || second == TS_OFF)) {
            it->row = second == TS_ON ? ROW_CENTER_ON : ROW_CENTER_OFF;
            it->length = 2;
        }
        break;
    case TS_LINK:
        if (left >= 4 && second == TS_ON) {
            it->row = ROW_LINK_ON;
            it->length = 4;
        } else if (left >= 2 && second == TS_OFF) {
            it->row = ROW_LINK_OFF;
            it->length = 2;
        }
        break;
    case TS_LOGO:
    case TS_IMAGE:
        if (left >= 3 && (second == TS_ON || second == TS_DATA_PICTURE)) {
            int n = name_length(p + 2, end);
            if (n >= 0) {
                it->row = p[0] == TS_LOGO ? ROW_LOGO : ROW_IMAGE;
                it->length = 2 + n + 1;
                it->name = p + 2;
                it->name_length = n;
                it->common = second == TS_DATA_PICTURE;
            }
        }
        break;
    case TS_LINE_BREAK:
        if (left >= 3) {
            it->row = ROW_LINE_BREAK;
            it->length = 3;
        }
        break;
    case TS_IMAGE_ADVANCE:
    case TS_LINE_METRICS:
        if (left >= 5) {
            it->row = p[0] == TS_IMAGE_ADVANCE ? ROW_IMAGE_ADVANCE : ROW_LINE_METRICS;
            it->length = 5;
        }
        break;
    case TS_PRE:
        if (left >= 2 && second == TS_ON) {
            it->row = ROW_PRE;
            it->length = 2;
        }
        break;
    case TS_END: it->row = ROW_END; break;
    case TS_WIDE_CHAR:
        if (left >= 3) {
            it->row = ROW_WIDE;
            it->length = 3;
        }
        break;
    case TS_ASCII:
        if (left >= 2 && second == TS_ON) {
            it->row = ROW_ASCII;
            it->length = 2;
        }
        break;
    default:
        if (p[0] >= FIRST_PRINTABLE)
            it->row = ROW_CHAR;
        break;
    }
}

// Font of style `index`, or `current` when the index names no loaded style.
static ALFONT_FONT *style_font(unsigned int index, ALFONT_FONT *current)
{
    if (index < FONT_STYLES_SIZE && font_styles[index].font)
        return font_styles[index].font;
    return current;
}

// Puts character `b` of normal or preformatted text into text_string and
// selects the text format it is written in: bytes below 128 as themselves,
// the Polish letter codes (normal mode only) and every other byte through
// the code page as one 16-bit Unicode character.
static void set_text_char(unsigned char b, int polish_codes, int codepage)
{
    if (b < 128) {
        text_string[0] = (char)b;
        text_string[1] = 0;
        return;
    }
    unsigned int code;
    if (polish_codes && b < POLISH_CODE_FIRST + POLISH_LETTERS)
        code = polish_unicode[b - POLISH_CODE_FIRST];
    else
        code = codepage_to_unicode(codepage, b);
    text_string[0] = (char)(code & 255);
    text_string[1] = (char)(code >> 8);
    text_string[2] = 0;
    text_string[3] = 0;
    set_uformat(U_UNICODE);
}

// Puts character `code` of a wide character item into text_string as one
// 16-bit Unicode character and selects that format.
static void set_wide_char(unsigned int code)
{
    text_string[0] = (char)(code & 255);
    text_string[1] = (char)(code >> 8);
    text_string[2] = 0;
    text_string[3] = 0;
    set_uformat(U_UNICODE);
}

// A run of normal-mode characters as 16-bit Unicode (Polish letter codes
// and the code page as in set_text_char), for one drawing call.
enum { TEXT_RUN_SIZE = 256 };
static unsigned short text_run[TEXT_RUN_SIZE + 1];

// Puts the characters from p (at most up to end, at most TEXT_RUN_SIZE of
// them) into text_run and selects 16-bit Unicode. Returns how many it took.
static int set_text_run(const unsigned char *p, const unsigned char *end)
{
    int n = 0;
    for (; p + n < end && n < TEXT_RUN_SIZE; n++) {
        unsigned char b = p[n];
        if (b < 128)
            text_run[n] = b;
        else if (b < POLISH_CODE_FIRST + POLISH_LETTERS)
            text_run[n] = polish_unicode[b - POLISH_CODE_FIRST];
        else
            text_run[n] = codepage_to_unicode(char_codepage, b);
    }
    text_run[n] = 0;
    set_uformat(U_UNICODE);
    return n;
}

// Height of a line in the current mode's font: the line metrics' in normal mode.
static int last_line_height(void)
{
    if (display_mode == DISPLAY_ASCII)
        return dos_font ? text_height(dos_font) : 0;
    if (display_mode == DISPLAY_PRE)
        return pre_font ? text_line_height(pre_font) : 0;
    if (row_ascent >= 0)
        return row_ascent + row_descent;
    return default_font ? alfont_text_height(default_font) : 0;
}

// A line whose top is at the pen is drawn when any row of it lies in the
// text area (the bitmap cuts it); only lines wholly outside are passed over.
static int in_visible_band(void)
{
    int h;
    if (display_mode == DISPLAY_NORMAL)
        h = row_ascent >= 0 ? row_ascent + row_descent : alfont_text_height(active_font);
    else
        h = last_line_height();
    if (h < 1)
        h = 1;
    if (pass_kind != PASS_DRAW) {
        if (cursor_y + h > line_reach)
            line_reach = cursor_y + h;
        return 0;
    }
    return cursor_y + h > 0 && cursor_y < text_area_bitmap->h;
}

static void move_down(int height)
{
    cursor_y += height;
    text_end += height;
    pass_moved = 1;
}

// Characters were drawn or passed over since the pen last returned: a last
// line that no break ends holds them, whether or not it was in view (the
// pen's x alone does not tell: passed over characters do not move it, nor
// do characters without width).
static int line_chars;

// The pen returns to the left edge: any widths still owed are void.
static void return_pen(void)
{
    cursor_x = 0;
    pending_x = 0;
    line_chars = 0;
}

// First byte below 32 in [p, end), or end. Eight bytes at a time: a byte is
// 32 or more exactly when bit 7 of ((byte & 0x60) + 0x60) | byte is set, and
// that sum stays within its byte.
static const unsigned char *skip_characters(const unsigned char *p, const unsigned char *end)
{
    const uint64_t bits56 = 0x6060606060606060ull, bit7 = 0x8080808080808080ull;
    while (end - p >= 8) {
        uint64_t w;
        memcpy(&w, p, 8);
        if (((((w & bits56) + bits56) | w) & bit7) != bit7)
            break;
        p += 8;
    }
    while (p < end && *p >= FIRST_PRINTABLE)
        p++;
    return p;
}

// Adds to the pen's x the widths of the characters between pending_from and
// `to` that were passed over outside the visible band, following the font
// changes and line offsets among them as the pass did.
static void settle_pen_x(const unsigned char *to)
{
    if (!pending_x)
        return;
    ALFONT_FONT *f = pending_font;
    const unsigned char *p = pending_from;
    render_item it;
    while (p < to) {
        decode_item(p, to, &it);
        switch (it.row) {
        case ROW_FONT: f = style_font(get_word(p + 1), f); break;
        case ROW_FONT_END: f = default_font; break;
        case ROW_LINE_OFFSET: cursor_x += get_word(p + 1); break;
        case ROW_CHAR:
            set_text_char(*p, 1, char_codepage);
            cursor_x += alfont_text_length(f, text_string);
            set_uformat(U_UTF8);
            break;
        case ROW_WIDE:
            set_wide_char(get_word(p + 1));
            cursor_x += alfont_text_length(f, text_string);
            set_uformat(U_UTF8);
            break;
        default: break;
        }
        p += it.length;
    }
    pending_x = 0;
}

// The bitmap of a logo or image item (a bitmap or a decoded JPEG) drawn
// with its top at cursor_y, or NULL when it is missing, refused, its name
// does not fit the name buffer, or it lies wholly above or below the text
// area (so that pictures off screen are not decoded).
static BITMAP *item_picture(const render_item *it)
{
    int n = snprintf(tmp_str, PATH_SIZE, "%s%.*s", it->common ? "DATA/" : "", it->name_length,
                     (const char *)it->name);
    int w, h;
    if (n < 0 || n >= PATH_SIZE || (int)strlen(tmp_str) != n || !find_picture_size(tmp_str, &w, &h))
        return NULL;
    if (pass_kind != PASS_DRAW) {
        if (cursor_y + h > line_reach)
            line_reach = cursor_y + h;
        return NULL;
    }
    if (cursor_y + h <= 0 || cursor_y >= text_area_bitmap->h)
        return NULL;
    return find_picture(tmp_str);
}

// The marked run: where this pass meets its first and its last character
// (see render.h).
static void mark_first(int x)
{
    mark_x1 = x;
    mark_y1 = cursor_y - text_start_pos_y;
    mark_seen = 1;
}
static void mark_last(int x)
{
    mark_x2 = x;
    mark_y2 = cursor_y - text_start_pos_y;
    mark_seen = 2;
}

// Characters passed over outside the visible band, from `from` to src_ptr:
// their line is known, their place on it is not.
static void note_mark_run(const unsigned char *from)
{
    long a = from - compiled_text, b = src_ptr - compiled_text;
    if (a <= mark_from && mark_from < b)
        mark_first(-1);
    if (mark_seen && a < mark_to && mark_to <= b)
        mark_last(-1);
}

// The `n` characters at src_ptr, put into text_run and about to be drawn at
// cursor_x in the active font: the pen before a character is the width of
// the ones before it in the run.
static void note_mark_in_run(int n)
{
    long a = src_ptr - compiled_text;
    if (a <= mark_from && mark_from < a + n) {
        int k = (int)(mark_from - a);
        unsigned short keep = text_run[k];
        text_run[k] = 0;
        mark_first(cursor_x + alfont_text_length(active_font, (const char *)text_run));
        text_run[k] = keep;
    }
    if (mark_seen && a < mark_to && mark_to <= a + n) {
        int k = (int)(mark_to - a);
        unsigned short keep = text_run[k];
        text_run[k] = 0;
        mark_last(cursor_x + alfont_text_length(active_font, (const char *)text_run));
        text_run[k] = keep;
    }
}

// The colour drawn on a mark filled with colour `c`: black or white,
// whichever stands further from it.
static int contrast_colour(int c)
{
    int depth = bitmap_color_depth(text_area_bitmap);
    int light = getr_depth(depth, c) * 299 + getg_depth(depth, c) * 587 + getb_depth(depth, c) * 114;
    return light > 128 * 1000 ? makecol(0, 0, 0) : makecol(255, 255, 255);
}

// Draws the string `s` (16-bit Unicode) at the pen in the active font and
// moves the pen past it. On a line with metrics its characters stand on the
// line's baseline and an opaque background fills the font's type box (the
// box its link entry covers). A marked string is drawn in reverse: its box
// (the type box, widened to hold all of its ink) is filled in the text
// colour and the glyphs are drawn over it in the colour that contrasts.
// A wide character (`ink_rows`) may reach above or below the type box (a
// glyph of the fallback font): its box takes in the rows of its ink, as its
// link entry does.
static void draw_piece(const unsigned short *s, int marked, int ink_rows = 0)
{
    const char *str = (const char *)s;
    int len = alfont_text_length(active_font, str);
    int y = cursor_y, top = cursor_y, bottom = cursor_y + alfont_text_height(active_font);
    if (row_ascent >= 0) {
        type_box b = text_type_box(active_font);
        y = cursor_y + row_ascent - b.size;
        top = cursor_y + row_ascent - b.ascent;
        bottom = cursor_y + row_ascent + b.descent;
        int ix1, iy1, ix2, iy2;
        if (ink_rows && alfont_ink_box(active_font, str, &ix1, &iy1, &ix2, &iy2)) {
            if (y + iy1 < top) top = y + iy1;
            if (y + iy2 > bottom) bottom = y + iy2;
        }
    }
    if (marked) {
        int x1 = cursor_x, x2 = cursor_x + len, ix1, iy1, ix2, iy2;
        if (alfont_ink_box(active_font, str, &ix1, &iy1, &ix2, &iy2)) {
            if (cursor_x + ix1 < x1) x1 = cursor_x + ix1;
            if (cursor_x + ix2 > x2) x2 = cursor_x + ix2;
            if (y + iy1 < top) top = y + iy1;
            if (y + iy2 > bottom) bottom = y + iy2;
        }
        int old = alfont_text_mode(-1);
        if (x1 < x2 && top < bottom)
            rectfill(text_area_bitmap, x1, top, x2 - 1, bottom - 1, active_font_color);
        scaled_text_run(active_font, s, cursor_x, y, contrast_colour(active_font_color), -1);
        alfont_textout_aa(text_area_bitmap, active_font, str, cursor_x, y, contrast_colour(active_font_color));
        alfont_text_mode(old);
    } else if (row_ascent >= 0 && active_font_bgcolor != -1) {
        int old = alfont_text_mode(-1);
        if (len > 0 && top < bottom)
            rectfill(text_area_bitmap, cursor_x, top, cursor_x + len - 1, bottom - 1, active_font_bgcolor);
        scaled_text_run(active_font, s, cursor_x, y, active_font_color, -1);
        alfont_textout_aa(text_area_bitmap, active_font, str, cursor_x, y, active_font_color);
        alfont_text_mode(old);
    } else {
        // The background alfont fills first, if any, for the text drawn
        // again at the screen's size.
        int fill = alfont_text_mode(-1);
        alfont_text_mode(fill);
        scaled_text_run(active_font, s, cursor_x, y, active_font_color, fill);
        alfont_textout_aa(text_area_bitmap, active_font, str, cursor_x, y, active_font_color);
    }
    cursor_x += len;
}

// Draws the `n` characters of text_run (from src_ptr) in pieces: before,
// within and after the marked run.
static void draw_text_run(int n)
{
    int from = 0, to = 0;
    if (mark_from >= 0) {
        long a = src_ptr - compiled_text;
        long f = mark_from > a ? mark_from - a : 0, t = mark_to < a + n ? mark_to - a : n;
        if (f < t) {
            from = (int)f;
            to = (int)t;
        }
    }
    if (from == to) {
        draw_piece(text_run, 0);
        return;
    }
    int cuts[4] = { 0, from, to, n };
    for (int i = 0; i < 3; i++) {
        if (cuts[i] == cuts[i + 1])
            continue;
        unsigned short keep = text_run[cuts[i + 1]];
        text_run[cuts[i + 1]] = 0;
        draw_piece(text_run + cuts[i], i == 1);
        text_run[cuts[i + 1]] = keep;
    }
}

// Draws or passes over the character at src_ptr in the active font.
static void normal_char(void)
{
    line_chars = 1;
    if (!in_visible_band()) {
        if (!pending_x) {
            pending_x = -1;
            pending_from = src_ptr;
            pending_font = active_font;
        }
        const unsigned char *from = src_ptr;
        src_ptr = (unsigned char *)skip_characters(src_ptr, stream_end);
        if (mark_from >= 0)
            note_mark_run(from);
        return;
    }
    // The characters up to the next code draw as one string: the pen ends
    // where it would after each character in turn.
    const unsigned char *end = skip_characters(src_ptr, stream_end);
    while (src_ptr < end) {
        int n = set_text_run(src_ptr, end);
        if (mark_from >= 0)
            note_mark_in_run(n);
        draw_text_run(n);
        src_ptr += n;
    }
    set_uformat(U_UTF8);
}

// Draws or passes over the wide character item at src_ptr in the active
// font (the text kit takes the glyph from the font's fallback when the font
// lacks it), marked as the characters of a run are.
static void wide_char(void)
{
    const unsigned char *item = src_ptr;
    long at = item - compiled_text;
    src_ptr += 3;
    line_chars = 1;
    if (!in_visible_band()) {
        if (!pending_x) {
            pending_x = -1;
            pending_from = item;
            pending_font = active_font;
        }
        if (mark_from >= 0)
            note_mark_run(item);
        return;
    }
    int x0 = cursor_x, marked = mark_from >= 0 && mark_from < at + 3 && at < mark_to;
    text_run[0] = (unsigned short)get_word(item + 1);
    text_run[1] = 0;
    set_uformat(U_UNICODE);
    draw_piece(text_run, marked, 1);
    set_uformat(U_UTF8);
    if (mark_from >= 0) {
        if (at <= mark_from && mark_from < at + 3)
            mark_first(x0);
        if (mark_seen && at < mark_to && mark_to <= at + 3)
            mark_last(cursor_x);
    }
}

// The rows of normal mode, in order. Returns 1 when the pass ends.
static int normal_group(void)
{
    int last_row = ROW_NONE;
    render_item it;
    while (display_mode == DISPLAY_NORMAL && src_ptr < stream_end && !pass_stopped) {
        decode_item(src_ptr, stream_end, &it);
        if (it.row == ROW_NONE || it.row <= last_row)
            return 0;
        last_row = it.row;
        const unsigned char *p = src_ptr;
        switch (it.row) {
        case ROW_COLOR:
            active_font_color = makecol(p[1], p[2], p[3]);
            colour_source = p[1] << 16 | p[2] << 8 | p[3];
            break;
        case ROW_BGCOLOR:
            active_font_bgcolor = makecol(p[1], p[2], p[3]);
            bg_source = p[1] << 16 | p[2] << 8 | p[3];
            alfont_text_mode(active_font_bgcolor);
            break;
        case ROW_FONT: active_font = style_font(get_word(p + 1), active_font); break;
        case ROW_FONT_END:
            active_font = default_font;
            active_font_color = default_font_color;
            active_font_bgcolor = default_font_bgcolor;
            colour_source = bg_source = COLOUR_DEFAULT;
            alfont_text_mode(active_font_bgcolor);
            break;
        case ROW_RULE: {
            int w = pass_kind == PASS_DRAW ? text_area_bitmap->w : 0;
            row_ascent = -1;
            move_down(pix_to_next_line);
            if (pass_kind == PASS_DRAW) {
                hline(text_area_bitmap, 0, cursor_y, w, makecol(255, 255, 255));
                hline(text_area_bitmap, 0, cursor_y + 1, w, makecol(0, 0, 0));
            } else if (cursor_y + 2 > line_reach) {
                line_reach = cursor_y + 2;
            }
            return_pen();
            move_down(pix_to_next_line);
            break;
        }
        case ROW_CENTER_ON: active_center = -1; break;
        case ROW_CENTER_OFF: active_center = 0; break;
        case ROW_LINK_ON:
            active_font_color = link_font_color;
            colour_source = COLOUR_LINK;
            break;
        case ROW_LINK_OFF:
            active_font_color = default_font_color;
            colour_source = COLOUR_DEFAULT;
            break;
        case ROW_LOGO: {
            BITMAP *b = item_picture(&it);
            if (b)
                draw_sprite(text_area_bitmap, b, text_area_w - b->w - LOGO_MARGIN, cursor_y);
            break;
        }
        case ROW_IMAGE: {
            BITMAP *b = item_picture(&it);
            settle_pen_x(p);
            if (b)
                draw_sprite(text_area_bitmap, b, cursor_x, cursor_y);
            break;
        }
        case ROW_LINE_BREAK:
            row_ascent = -1;
            metrics_since_break = 0;
            pix_to_next_line = get_word(p + 1);
            return_pen();
            move_down(pix_to_next_line);
            break;
        case ROW_IMAGE_ADVANCE:
            settle_pen_x(p);
            cursor_x += get_word(p + 1);
            pix_to_next_line = get_word(p + 3);
            move_down(pix_to_next_line);
            break;
        case ROW_LINE_OFFSET: cursor_x += get_word(p + 1); break;
        case ROW_LINE_METRICS:
            row_ascent = (int)get_word(p + 1);
            row_descent = (int)get_word(p + 3);
            metrics_since_break = row_ascent + row_descent;
            break;
        case ROW_PRE: display_mode = DISPLAY_PRE; row_ascent = -1; break;
        case ROW_END: return 1;
        case ROW_ASCII: display_mode = DISPLAY_ASCII; row_ascent = -1; break;
        case ROW_CHAR: normal_char(); return 0;
        case ROW_WIDE: wide_char(); return 0;
        }
        src_ptr += it.length;
        if (pass_moved)
            note_line_start(it.row == ROW_RULE);
    }
    return 0;
}

// Draws or passes over one raw character: the ascii font's own glyph for the
// byte, or the preformatted font's glyph of the byte's character.
static void raw_char(void)
{
    line_chars = 1;
    if (!in_visible_band()) {
        const unsigned char *from = src_ptr;
        while (display_mode == DISPLAY_PRE && stream_wide_char(src_ptr, stream_end))
            src_ptr += 3;
        src_ptr = (unsigned char *)skip_characters(src_ptr, stream_end);
        if (mark_from >= 0)
            note_mark_run(from);
        return;
    }
    int x0 = cursor_x;
    long at = src_ptr - compiled_text;
    unsigned int wide = display_mode == DISPLAY_PRE ? stream_wide_char(src_ptr, stream_end) : 0;
    int item_length = wide ? 3 : 1;
    unsigned char b = *src_ptr;
    src_ptr += item_length;
    // A marked character is drawn in reverse over its cell, as normal text is.
    int colour = active_font_color;
    int marked = mark_from >= 0 && mark_from < at + item_length && at < mark_to;
    if (marked)
        colour = contrast_colour(active_font_color);
    if (display_mode == DISPLAY_ASCII) {
        text_string[0] = (char)b;
        text_string[1] = 0;
        set_uformat(U_ASCII);
        int w = text_length(dos_font, text_string);
        if (marked && w > 0)
            rectfill(text_area_bitmap, x0, cursor_y, x0 + w - 1, cursor_y + text_height(dos_font) - 1, active_font_color);
        textout_ex(text_area_bitmap, dos_font, text_string, cursor_x, cursor_y, colour, -1);
        cursor_x += w;
    } else {
        // A preformatted line is set like type too: its characters stand
        // on the font's baseline, its ascent below the line's top.
        if (wide)
            set_wide_char(wide);
        else
            set_text_char(b, 0, char_codepage ? char_codepage : DOS_CODEPAGE);
        int w = alfont_text_length(pre_font, text_string);
        type_box box = text_type_box(pre_font);
        int y = cursor_y + box.ascent - box.size;
        if (marked) {
            int old = alfont_text_mode(-1);
            if (w > 0)
                rectfill(text_area_bitmap, x0, cursor_y, x0 + w - 1, cursor_y + text_line_height(pre_font) - 1,
                         active_font_color);
            alfont_textout(text_area_bitmap, pre_font, text_string, cursor_x, y, colour);
            alfont_text_mode(old);
        } else {
            alfont_textout(text_area_bitmap, pre_font, text_string, cursor_x, y, colour);
        }
        cursor_x += w;
    }
    set_uformat(U_UTF8);
    if (mark_from >= 0) {
        if (at <= mark_from && mark_from < at + item_length)
            mark_first(x0);
        if (mark_seen && at < mark_to && mark_to <= at + item_length)
            mark_last(cursor_x);
    }
}

// The rows of a raw mode: character, newline, end of the block.
static void raw_group(unsigned char mode, unsigned char end_code)
{
    if (display_mode != mode || pass_stopped)
        return;
    if (src_ptr < stream_end && (*src_ptr >= FIRST_PRINTABLE || (mode == DISPLAY_PRE && stream_wide_char(src_ptr, stream_end))))
        raw_char();
    if (src_ptr < stream_end && *src_ptr == TS_LINE_BREAK) {
        return_pen();
        move_down(mode == DISPLAY_ASCII ? (dos_font ? text_height(dos_font) : 0)
                                        : (pre_font ? text_line_height(pre_font) : 0));
        src_ptr++;
        note_line_start(0);
        if (pass_stopped)
            return;
    }
    unsigned char code = mode == DISPLAY_ASCII ? TS_ASCII : TS_PRE;
    if (stream_end - src_ptr >= 2 && src_ptr[0] == code && src_ptr[1] == end_code) {
        display_mode = DISPLAY_NORMAL;
        return_pen();
        src_ptr += 2;
    }
}

void reset_renderer(void)
{
    src_ptr = compiled_text;
    cursor_x = 0;
    cursor_y = 0;
    active_font = default_font;
}

// The state every pass starts from (the pen's place aside).
static void pass_reset(void)
{
    text_end = 0;
    active_font_color = default_font_color;
    active_font_bgcolor = default_font_bgcolor;
    colour_source = bg_source = COLOUR_DEFAULT;
    alfont_text_mode(default_font_bgcolor);
    display_mode = DISPLAY_NORMAL;
    pix_to_next_line = 0;
    active_center = 0;
    pending_x = 0;
    line_chars = 0;
    row_ascent = -1;
    row_descent = 0;
    mark_seen = 0;
    metrics_since_break = 0;
}

// Sets stream_end to the end of the written stream, never the unwritten
// rest of the capacity.
static void set_stream_end(void)
{
    int length = compiled_text_count < compiled_text_size ? compiled_text_count : compiled_text_size;
    stream_end = compiled_text + (length > 0 ? length : 0);
}

// The steps of a pass from src_ptr to the end code, the stream's end or a
// stop at a line's start.
static void run_steps(void)
{
    pass_stopped = 0;
    pass_moved = 0;
    for (int steps = 0; steps < compiled_text_size && src_ptr < stream_end && !pass_stopped; steps++) {
        const unsigned char *step_start = src_ptr;
        if (normal_group())
            break;
        raw_group(DISPLAY_ASCII, TS_ASCII_END);
        raw_group(DISPLAY_PRE, TS_OFF);
        // A byte that no row takes is passed over on its own.
        if (src_ptr == step_start)
            src_ptr++;
    }
}

// ---- the line index of the current article
//
// A line is what lies between two downward moves of the pen (a line break,
// a picture's advance, a rule's two steps, a raw block's newline). The
// index holds, for every line, where its bytes start, its top, and the pass
// state at its start, as a pass from the top would have it there; a pass
// may start at any line and draws what a pass from the top draws from
// there. Built once per article by a pass that draws nothing.

// One line: its first byte, its top in the unscrolled article, the lowest
// row (exclusive) that the drawing of this line or any line before it can
// reach (so the lines before the first one reaching the text area draw
// nothing there), and its state.
struct line_start {
    uint32_t offset;
    int32_t top;
    int32_t reach;
    uint32_t state;
};

// The pass state at a line's start: the pen's x (left inside a line by a
// picture's advance), the font, where the colours come from, the reading
// mode, the last line height, the centre flag, the baseline of a line with
// metrics, and whether a rule's two steps made the move that began it. Few
// lines differ in it: lines share their states.
struct line_state {
    ALFONT_FONT *font;
    int x, colour, bg, pix, center, ascent, descent, mode, by_rule;
};

enum { STATE_LOOK_BACK = 16, INDEX_FIRST_LINES = 1024 };

static struct {
    line_start *lines;
    int lines_nr, lines_cap;
    line_state *states;
    int states_nr, states_cap;
    // What the index was made for; any other stream is walked from its top.
    const unsigned char *stream;
    unsigned int serial;
    int count, size;
    const void *fonts[3];   // default_font, pre_font, dos_font
    int height;             // the article's height, text_end of a pass
    int last_line_h;        // the line metrics' height of a last line that no break ends
    int failed;             // memory ran short while building
} line_index;

static void forget_line_index(void)
{
    free(line_index.lines);
    free(line_index.states);
    memset(&line_index, 0, sizeof line_index);
}

long line_index_bytes(void)
{
    return (long)line_index.lines_cap * (long)sizeof(line_start) +
           (long)line_index.states_cap * (long)sizeof(line_state);
}

int line_index_lines(void)
{
    return line_index.stream ? line_index.lines_nr : 0;
}

// The index was made for the current stream with the current fonts.
static int index_fits(void)
{
    return line_index.stream && line_index.stream == compiled_text && line_index.serial == compiled_text_serial &&
           line_index.count == compiled_text_count &&
           line_index.size == compiled_text_size && line_index.fonts[0] == default_font &&
           line_index.fonts[1] == pre_font && line_index.fonts[2] == (const void *)dos_font;
}

// Grows `*p` (of `*cap` elements of `size` bytes) to hold `need`; 0 when memory is short.
static int grow_array(void **p, int *cap, int need, size_t size)
{
    if (need <= *cap)
        return 1;
    long n = *cap ? (long)*cap * 2 : INDEX_FIRST_LINES;
    if (n < need)
        n = need;
    if (n > INT_MAX / 2)
        return 0;
    void *q = realloc(*p, (size_t)n * size);
    if (!q)
        return 0;
    *p = q;
    *cap = (int)n;
    return 1;
}

static int same_state(const line_state *a, const line_state *b)
{
    return a->font == b->font && a->x == b->x && a->colour == b->colour && a->bg == b->bg && a->pix == b->pix &&
           a->center == b->center && a->ascent == b->ascent && a->descent == b->descent && a->mode == b->mode &&
           a->by_rule == b->by_rule;
}

// The state of the pass now, as the number of a state of the index; -1
// when memory is short.
static int state_number(int by_rule)
{
    line_state st;
    st.font = active_font;
    st.x = cursor_x;
    st.colour = colour_source;
    st.bg = bg_source;
    st.pix = pix_to_next_line;
    st.center = active_center;
    st.ascent = row_ascent;
    st.descent = row_descent;
    st.mode = display_mode;
    st.by_rule = by_rule;
    for (int i = line_index.states_nr - 1; i >= 0 && i >= line_index.states_nr - STATE_LOOK_BACK; i--)
        if (same_state(&line_index.states[i], &st))
            return i;
    if (!grow_array((void **)&line_index.states, &line_index.states_cap, line_index.states_nr + 1, sizeof st))
        return -1;
    line_index.states[line_index.states_nr] = st;
    return line_index.states_nr++;
}

// A line starts at src_ptr with its top at the pen: its entry follows the
// last one, which now knows how far down its drawing reached.
static void index_line(int by_rule)
{
    if (line_index.failed)
        return;
    int reach = INT_MIN;
    if (line_index.lines_nr > 0) {
        line_start *prev = &line_index.lines[line_index.lines_nr - 1];
        if (line_reach > prev->reach)
            prev->reach = line_reach;
        reach = prev->reach;
    }
    int state = state_number(by_rule);
    if (state < 0 ||
        !grow_array((void **)&line_index.lines, &line_index.lines_cap, line_index.lines_nr + 1, sizeof(line_start))) {
        line_index.failed = 1;
        return;
    }
    line_start *l = &line_index.lines[line_index.lines_nr++];
    l->offset = (uint32_t)(src_ptr - compiled_text);
    l->top = cursor_y;
    l->reach = reach;
    l->state = (uint32_t)state;
    line_reach = cursor_y;
}

static void note_line_start(int by_rule)
{
    pass_moved = 0;
    if (pass_kind == PASS_INDEX)
        index_line(by_rule);
    else if (cursor_y >= stop_row || (pass_kind == PASS_MEASURE && mark_seen == 2))
        pass_stopped = 1;
}

void index_compiled_text(void)
{
    forget_line_index();
    if (!compiled_text || !default_font)
        return;
    // Building the index is no pass anyone sees: what a pass leaves in the
    // renderer's globals stays as it was.
    unsigned char *saved_src = src_ptr;
    int saved_x = cursor_x, saved_y = cursor_y, saved_end = text_end, saved_colour = active_font_color,
        saved_bg = active_font_bgcolor, saved_pix = pix_to_next_line, saved_center = active_center,
        saved_from = mark_from, saved_to = mark_to, saved_seen = mark_seen;
    unsigned char saved_mode = display_mode;
    ALFONT_FONT *saved_font = active_font;
    int saved_text_mode = alfont_text_mode(default_font_bgcolor);

    pass_kind = PASS_INDEX;
    mark_from = mark_to = -1;
    pass_reset();
    src_ptr = compiled_text;
    cursor_x = cursor_y = 0;
    active_font = default_font;
    set_stream_end();
    index_line(0);
    run_steps();
    index_line(0);   // the end: the last line learns its reach; this entry is dropped again
    if (!line_index.failed) {
        line_index.lines_nr--;
        // The index stays as long as its article: no room beyond its lines.
        line_start *fit = (line_start *)realloc(line_index.lines, (size_t)line_index.lines_nr * sizeof(line_start));
        if (fit) {
            line_index.lines = fit;
            line_index.lines_cap = line_index.lines_nr;
        }
        line_index.height = text_end + (cursor_x > 0 || line_chars ? last_line_height() : 0);
        line_index.last_line_h = metrics_since_break;
        line_index.stream = compiled_text;
        line_index.serial = compiled_text_serial;
        line_index.count = compiled_text_count;
        line_index.size = compiled_text_size;
        line_index.fonts[0] = default_font;
        line_index.fonts[1] = pre_font;
        line_index.fonts[2] = dos_font;
    } else {
        forget_line_index();
    }
    pass_kind = PASS_DRAW;
    set_uformat(U_UTF8);

    alfont_text_mode(saved_text_mode);
    src_ptr = saved_src;
    cursor_x = saved_x;
    cursor_y = saved_y;
    text_end = saved_end;
    active_font_color = saved_colour;
    active_font_bgcolor = saved_bg;
    pix_to_next_line = saved_pix;
    active_center = saved_center;
    mark_from = saved_from;
    mark_to = saved_to;
    mark_seen = saved_seen;
    display_mode = saved_mode;
    active_font = saved_font;
}

// Resumes the pass at line `l`, in the colours of the moment.
static void enter_line(const line_start *l)
{
    const line_state *st = &line_index.states[l->state];
    src_ptr = compiled_text + l->offset;
    cursor_y = l->top + text_start_pos_y;
    text_end = l->top;
    cursor_x = st->x;
    pending_x = 0;
    line_chars = 0;
    active_font = st->font;
    colour_source = st->colour;
    active_font_color = st->colour == COLOUR_DEFAULT ? default_font_color
                        : st->colour == COLOUR_LINK  ? link_font_color
                                                     : makecol(st->colour >> 16 & 255, st->colour >> 8 & 255, st->colour & 255);
    bg_source = st->bg;
    active_font_bgcolor = st->bg == COLOUR_DEFAULT ? default_font_bgcolor
                                                   : makecol(st->bg >> 16 & 255, st->bg >> 8 & 255, st->bg & 255);
    alfont_text_mode(active_font_bgcolor);
    display_mode = (unsigned char)st->mode;
    pix_to_next_line = st->pix;
    active_center = st->center;
    row_ascent = st->ascent;
    row_descent = st->descent;
}

// The first line whose drawing (or that of a line before it) reaches below
// row `row` of the unscrolled article; lines_nr when none does.
static int first_line_reaching(int row)
{
    int lo = 0, hi = line_index.lines_nr;
    while (lo < hi) {
        int mid = lo + (hi - lo) / 2;
        if (line_index.lines[mid].reach > row)
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

// The last line whose top is at or above row `y` (y >= 0).
static int line_holding_row(int y)
{
    int lo = 0, hi = line_index.lines_nr;
    while (lo < hi) {
        int mid = lo + (hi - lo) / 2;
        if (line_index.lines[mid].top <= y)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo - 1;
}

// The last line that starts at or before stream index `at`.
static int line_holding_byte(long at)
{
    int lo = 0, hi = line_index.lines_nr;
    while (lo < hi) {
        int mid = lo + (hi - lo) / 2;
        if ((long)line_index.lines[mid].offset <= at)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo > 0 ? lo - 1 : 0;
}

// A drawing pass over the lines that can reach the text area, from the
// first of them to the first line whose top lies at or below the area's
// foot.
static void draw_from_index(void)
{
    int first = first_line_reaching(-text_start_pos_y);
    if (first < line_index.lines_nr) {
        enter_line(&line_index.lines[first]);
        stop_row = text_area_bitmap->h;
        run_steps();
        stop_row = INT_MAX;
    }
    text_end = line_index.height;
}

// One drawing pass (see display_text); by the line index when `by_index`
// and the index is the stream's, else over the whole stream from src_ptr.
static void draw_pass(int by_index)
{
    cursor_y = text_start_pos_y;
    pass_reset();
    if (!compiled_text || !src_ptr || !text_area_bitmap)
        return;
    set_stream_end();
    if (src_ptr < compiled_text || src_ptr > stream_end)
        return;
    pass_kind = PASS_DRAW;
    // A page shown larger draws the strings again at the screen's size.
    scaled_text_begin(text_area_bitmap);
    if (by_index && src_ptr == compiled_text && cursor_x == 0 && active_font == default_font && index_fits()) {
        draw_from_index();
    } else {
        run_steps();
        // An article whose last line has no break after it still ends below
        // that line: count it, so that End shows the last line rather than
        // the one before it.
        if (cursor_x > 0 || line_chars)
            text_end += last_line_height();
    }
    set_uformat(U_UTF8);
    scaled_text_end();
}

void display_text(void)
{
    draw_pass(1);
}

void display_text_whole(void)
{
    draw_pass(0);
}

void measure_article(void)
{
    reset_renderer();
    if (!index_fits()) {
        display_text();
        return;
    }
    pass_reset();
    if (mark_from >= 0) {
        set_stream_end();
        pass_kind = PASS_MEASURE;
        enter_line(&line_index.lines[line_holding_byte(mark_from)]);
        run_steps();
        pass_kind = PASS_DRAW;
        set_uformat(U_UTF8);
    }
    text_end = line_index.height;
}

int text_line_at(int y, int *top, int *height)
{
    if (compiled_text && y >= 0 && index_fits()) {
        int i = line_holding_row(y);
        if (i < 0)
            return 0;
        const line_start *l = &line_index.lines[i];
        if (i + 1 < line_index.lines_nr) {
            const line_start *next = &line_index.lines[i + 1];
            int h = next->top - l->top, half = line_index.states[next->state].pix;
            // A rule's two steps are two lines.
            if (line_index.states[next->state].by_rule && half > 0 && 2 * half == h) {
                *top = y < l->top + half ? l->top : l->top + half;
                *height = half;
                return 1;
            }
            *top = l->top;
            *height = h;
            return 1;
        }
        if (line_index.last_line_h > 0 && y < l->top + line_index.last_line_h) {
            *top = l->top;
            *height = line_index.last_line_h;
            return 1;
        }
        return 0;
    }
    if (!compiled_text || y < 0)
        return 0;
    int length = compiled_text_count < compiled_text_size ? compiled_text_count : compiled_text_size;
    const unsigned char *p = compiled_text, *end = compiled_text + (length > 0 ? length : 0);
    int mode = DISPLAY_NORMAL, pen = 0, last = 0, line_h = 0;
    // Each downward move ends a line [pen, pen + move): the one holding y answers.
#define LINE_MOVE(h)                                        \
    do {                                                    \
        int h_ = (h);                                       \
        if (h_ > 0 && y < pen + h_) {                       \
            *top = pen;                                     \
            *height = h_;                                   \
            return 1;                                       \
        }                                                   \
        pen += h_ > 0 ? h_ : 0;                             \
    } while (0)
    render_item it;
    while (p < end) {
        if (mode != DISPLAY_NORMAL) {
            unsigned char code = mode == DISPLAY_ASCII ? TS_ASCII : TS_PRE;
            unsigned char off = mode == DISPLAY_ASCII ? TS_ASCII_END : TS_OFF;
            if (mode == DISPLAY_PRE && stream_wide_char(p, end)) {
                p += 3;
            } else if (*p == TS_LINE_BREAK) {
                LINE_MOVE(mode == DISPLAY_ASCII ? (dos_font ? text_height(dos_font) : 0)
                                                : (pre_font ? text_line_height(pre_font) : 0));
                p++;
            } else if (end - p >= 2 && p[0] == code && p[1] == off) {
                mode = DISPLAY_NORMAL;
                p += 2;
            } else {
                p++;
            }
            continue;
        }
        decode_item(p, end, &it);
        switch (it.row) {
        case ROW_LINE_BREAK:
            last = (int)get_word(p + 1);
            LINE_MOVE(last);
            line_h = 0;
            break;
        case ROW_IMAGE_ADVANCE:
            last = (int)get_word(p + 3);
            LINE_MOVE(last);
            break;
        case ROW_RULE:
            LINE_MOVE(last);
            LINE_MOVE(last);
            break;
        case ROW_LINE_METRICS: line_h = (int)(get_word(p + 1) + get_word(p + 3)); break;
        case ROW_PRE: mode = DISPLAY_PRE; break;
        case ROW_ASCII: mode = DISPLAY_ASCII; break;
        case ROW_END:
            p = end;
            continue;
        case ROW_CHAR:
            p = skip_characters(p, end);
            continue;
        default: break;
        }
        p += it.length;
    }
    // A last line that no break ends.
    if (line_h > 0)
        LINE_MOVE(line_h);
#undef LINE_MOVE
    return 0;
}
