// src/text/layout_internal.h - the line layout's side of a compilation
// (layout.cpp), called by the scanner (compiler.cpp). Not for other modules.
#ifndef PAGINOR_TEXT_LAYOUT_INTERNAL_H
#define PAGINOR_TEXT_LAYOUT_INTERNAL_H
#include "text/compile_internal.h"
#include "text/layout.h"
#include "common/screen.h"

enum { BREAK_AT_SPACE = 1, BREAK_AT_PICTURE = 2 };
extern int layout_break_pending;   // 0 or BREAK_AT_*: the byte just read placed a break point
// Starts the layout of a compilation: pen, rows, links, widths, break point.
void layout_start(void);
// Called when char_codepage changed: conversions and widths are looked up anew.
void layout_codepage_changed(void);
extern unsigned char layout_converted[256];   // each text byte after the Polish conversion
extern int layout_width_of[256];              // its width in the default font; -1 not measured yet
// Measures text byte `c` into layout_width_of and returns the width.
int layout_measure(unsigned char c);
// Breaks the line before the character just measured (read at markup index
// `pos`): a forced break, or a wrap back to the row's break point. Returns the
// markup index to read next.
int layout_break_line(int pos);

// Places text byte `c`, read at markup index `pos`. Returns -1 when it was
// placed; otherwise the line was broken and the result is the markup index
// to read next (the same byte for a forced break, the word's start for a wrap).
static inline int layout_place_char(unsigned char c, int pos)
{
    if (cs.line_height < cs_font_height)
        cs.line_height = cs_font_height;
    int w = layout_width_of[c];
    if (w < 0)
        w = layout_measure(c);
    int before = cs.pen_x;
    cs.pen_x = before + w;
    // A character that does not fit even at the left edge stays there on its own.
    if (cs.pen_x >= text_area_w - w && before > 0)
        return layout_break_line(pos);
    stream_byte(layout_converted[c]);
    cs.line_count++;
    cs.text_on_line = 1;
    if (c == ' ') {
        cs.word_length = 0;
        cs.last_was_space = 1;
        layout_break_pending = BREAK_AT_SPACE;
    } else {
        cs.word_length++;
        cs.last_was_space = 0;
        cs.row_width = cs.pen_x;
    }
    return -1;
}
// Ends the line with a line break of height `h`.
void layout_end_line(int h);
// Places a picture named by `token` as an image (logo 0) or a logo (logo -1).
void layout_place_picture(const char *token, int logo);
void layout_begin_link(const char *token);
void layout_end_link(void);
// Writes a rule; the pen moves down as the renderer's does (twice the last line height).
void layout_rule(void);
// The centre flag of later rows; "on" also centres the row in progress.
void layout_center(int on);
// Ends the row in progress at the end of the article.
void layout_finish(void);
// Called by the scanner after each byte: records the break point that the
// byte placed (a space or an image), with `next` as the markup index to resume at.
void layout_take_break_point(int next);

#endif
