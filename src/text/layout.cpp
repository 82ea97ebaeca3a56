// src/text/layout.cpp - line layout while an article compiles: measures and
// places characters, wraps words at their break points, ends lines, places
// pictures, records link rectangles and centres rows.
#include <string.h>
#include <allegro.h>
#include <alfont.h>
#include "text/layout.h"
#include "text/polish.h"
#include "text/layout_internal.h"
#include "issue/issue.h"
#include "issue/fonts.h"
#include "skin/skin.h"
#include "common/screen.h"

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
int layout_width_of[256];
static int link_begin_row[LINKS_SIZE]; // row serial in which each entry's x1 was set

void layout_codepage_changed(void)
{
    for (int b = 0; b < 256; b++) {
        unsigned char out = (unsigned char)b;
        konwersja_polskich_liter((unsigned char)b, &out);
        layout_converted[b] = out;
        layout_width_of[b] = -1;
    }
}

// Width of text byte `c` as the renderer draws it: plain characters as a
// one-character string, Polish letters (a byte the conversion turns into a
// letter code, or a letter code the text holds as it is) as their Unicode
// letter, the other bytes from 128 up as the code page's character.
static int measure(unsigned char c)
{
    if (c < 128) {
        char s[2] = { (char)c, 0 };
        return alfont_text_length(default_font, s);
    }
    unsigned char code = layout_converted[c];
    unsigned short s[2] = { 0, 0 };
    if (code < POLISH_CODE_FIRST + POLISH_LETTERS)
        s[0] = polish_unicode[code - POLISH_CODE_FIRST];
    else
        s[0] = codepage_to_unicode(char_codepage, code);
    int format = get_uformat();
    set_uformat(U_UNICODE);
    int w = alfont_text_length(default_font, (const char *)s);
    set_uformat(format);
    return w;
}

int layout_measure(unsigned char c)
{
    return layout_width_of[c] = measure(c);
}

static void row_begin(void)
{
    cs.row_start = compiled_text_count;
    cs.row_width = 0;
    cs.row_first_link = cs.links_done;
    cs.row_centered = cs.center_on;
}

// Ends the row in progress. A centred row gets its x offset at its start and
// the link corners set within it move by the same offset.
static void row_end(void)
{
    break_point.valid = 0;
    if (cs.row_centered && cs.row_width > 0) {
        int offset = (text_area_w - cs.row_width) / 2;
        if (offset < 0)
            offset = 0;
        if (compiled_text_count + 3 > compiled_text_size)
            stream_grow(3);
        unsigned char *at = compiled_text + cs.row_start;
        memmove(at + 3, at, (size_t)(compiled_text_count - cs.row_start));
        at[0] = TS_LINE_OFFSET;
        put_word(at + 1, offset);
        compiled_text_count += 3;
        for (int i = cs.row_first_link; i < cs.links_done; i++) {
            links[i].x2 += offset;
            if (link_begin_row[i] == cs.row_serial)
                links[i].x1 += offset;
        }
        if (cs.link_open == LINK_RECORDED && cs.links_done < LINKS_SIZE &&
            link_begin_row[cs.links_done] == cs.row_serial)
            links[cs.links_done].x1 += offset;
    }
    cs.row_serial++;
}

void layout_start(void)
{
    break_point.valid = 0;
    layout_break_pending = 0;
    layout_codepage_changed();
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
    row_end();
    stream_byte(TS_LINE_BREAK);
    stream_word(h);
    cs.pen_y += h;
    cs.pen_x = 0;
    cs.line_height = 0;
    cs.line_count = 0;
    cs.word_length = 0;
    cs.text_on_line = 0;
    if (cs.picture_lines > 0)
        cs.picture_lines--;
    cs.last_height = h;
    row_begin();
}

// Goes back to the break point of the row and ends the line there.
static int wrap(void)
{
    int codepage = cs.codepage;
    cs = break_point.state;
    memcpy(cs_token, break_point.token, (size_t)cs.token_len + 1);
    compiled_text_count = break_point.stream_count;
    if (break_point.space)
        compiled_text_count--;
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
    stream_byte(logo ? TS_LOGO : TS_IMAGE);
    stream_byte(source);
    for (const char *p = name; *p; p++)
        stream_byte((unsigned char)*p);
    stream_byte(TS_NAME_END);
    if (logo) {
        cs.logo = 0;
        return;
    }
    cs.picture_lines = 2;
    stream_byte(TS_IMAGE_ADVANCE);
    stream_word(w + space_width);
    stream_word(h);
    cs.word_length = 0;
    cs.image = 0;
    cs.pen_x += w;
    cs.row_width = cs.pen_x;
    cs.pen_y += h;
    cs.last_height = h;
    layout_break_pending = BREAK_AT_PICTURE;
}

void layout_begin_link(const char *token)
{
    if (cs.link_open != LINK_RECORDED && cs.links_done >= LINKS_SIZE) {
        cs.link_open = LINK_DROPPED;
        return;
    }
    link_entry *e = &links[cs.links_done];
    stream_byte(TS_LINK);
    stream_byte(TS_ON);
    size_t n = strlen(token);
    if (n >= LINK_NAME_SIZE)
        n = LINK_NAME_SIZE - 1;
    memcpy(e->name, token, n);
    e->name[n] = 0;
    e->kind = LINK_KIND_ARTICLE;
    e->x1 = text_area.x1 + cs.pen_x;
    e->y1 = text_area.y1 + cs.pen_y;
    link_begin_row[cs.links_done] = cs.row_serial;
    stream_word(cs.links_done);
    cs.link_open = LINK_RECORDED;
}

void layout_end_link(void)
{
    if (cs.link_open == LINK_DROPPED) {
        cs.link_open = LINK_NONE;
        return;
    }
    if (cs.link_open == LINK_RECORDED) {
        link_entry *e = &links[cs.links_done];
        e->x2 = text_area.x1 + cs.pen_x;
        e->y2 = text_area.y1 + cs.pen_y + cs.line_height;
        cs.links_done++;
        cs.link_open = LINK_NONE;
    }
    stream_byte(TS_LINK);
    stream_byte(TS_OFF);
}

// The renderer draws a rule a last line height below the pen and goes on a
// second one below it: the layout follows, so link corners below a rule match
// what is drawn.
void layout_rule(void)
{
    stream_byte(TS_RULE);
    cs.pen_y += 2 * cs.last_height;
}

void layout_center(int on)
{
    cs.center_on = (unsigned char)on;
    if (on)
        cs.row_centered = 1;
}

void layout_finish(void)
{
    row_end();
}
