// src/text/layout_internal.h - the line layout's side of a compilation
// (layout.cpp), called by the scanner (compiler.cpp). Not for other modules.
#ifndef PAGINOR_TEXT_LAYOUT_INTERNAL_H
#define PAGINOR_TEXT_LAYOUT_INTERNAL_H
#include "text/compile_internal.h"
#include "text/layout.h"
#include "text/polish.h"
#include "common/screen.h"
#include "issue/fonts.h"

enum { BREAK_AT_SPACE = 1, BREAK_AT_PICTURE = 2 };
extern int layout_break_pending;   // 0 or BREAK_AT_*: the byte just read placed a break point
// Starts the layout of a compilation: pen, rows, links, widths, break point.
void layout_start(void);
// Called when char_codepage changed: conversions and widths are looked up anew.
void layout_codepage_changed(void);
extern unsigned char layout_converted[256];   // each text byte after the Polish conversion
// Fonts the layout measures with: the default font, then the 30 styles.
enum { FONT_SLOT_DEFAULT = 0, FONT_SLOTS = 1 + FONT_STYLES_SIZE };
extern int layout_width_of[FONT_SLOTS][256];  // each text byte's width per font; -1 not measured yet
// What a character of each font needs of its line: the baseline at least
// layout_ascent below the line's top and the line at least layout_descent
// deep below it (the font's own type box, and never less than the default
// font's: a line of text is at least a line of the default font).
extern int layout_ascent[FONT_SLOTS];
extern int layout_descent[FONT_SLOTS];
extern int layout_type_ascent[FONT_SLOTS];    // the font's own ascent and descent: the box its text fills
extern int layout_type_descent[FONT_SLOTS];
// The line gets at least what a character of font `slot` needs.
static inline void layout_raise_line(int slot)
{
    if (cs.line_ascent < layout_ascent[slot])
        cs.line_ascent = layout_ascent[slot];
    if (cs.line_descent < layout_descent[slot])
        cs.line_descent = layout_descent[slot];
    cs.line_height = cs.line_ascent + cs.line_descent;
}
// The line gets at least the ink of text byte `c` (from 146 up) in font `slot`.
void layout_raise_for_glyph(int slot, unsigned char c);
// Measures text byte `c` in font `slot` into layout_width_of and returns the width.
int layout_measure(int slot, unsigned char c);
// Adds the box x1..x2 by y1..y2 (layout pixels, end exclusive) of a picture to the open link on this row.
void layout_link_extend(int x1, int y1, int x2, int y2);
// Adds text in font `slot` from x1 to x2 at the pen's line to the open link on this row.
void layout_link_text(int x1, int x2, int slot);
// Breaks the line before the character just measured (read at markup index
// `pos`): a forced break, or a wrap back to the row's break point. Returns the
// markup index to read next.
int layout_break_line(int pos);

// Places text byte `c`, read at markup index `pos`, measured in the font it
// is drawn in. `entity` marks the character of an entity: it is no break
// point and no space that a following space is skipped after. Returns -1
// when it was placed; otherwise the line was broken and the result is the
// markup index to read next (the same byte for a forced break, the word's
// start for a wrap).
static inline int layout_place(unsigned char c, int pos, int entity)
{
    int slot = cs.font;
    int w = layout_width_of[slot][c];
    if (w < 0)
        w = layout_measure(slot, c);
    // Measured as well in the default font, as articles written for the
    // reader that measured everything so were laid out: a line breaks where
    // it broke then, and earlier where its text as drawn does not fit.
    int plain = 0;
    if (!entity) {
        plain = layout_width_of[FONT_SLOT_DEFAULT][c];
        if (plain < 0)
            plain = layout_measure(FONT_SLOT_DEFAULT, c);
    }
    int before = cs.pen_x;
    cs.pen_x = before + w;
    cs.plain_x += plain;
    // A character that does not fit even at the left edge stays there on its own.
    if ((cs.pen_x >= text_area_w - w || (plain && cs.plain_x >= text_area_w - plain)) && before > 0)
        return layout_break_line(pos);
    if (cs.line_ascent < layout_ascent[slot] || cs.line_descent < layout_descent[slot])
        layout_raise_line(slot);
    // A character of the code page beyond the letters the type box holds
    // may reach further.
    if (layout_converted[c] >= POLISH_CODE_FIRST + POLISH_LETTERS)
        layout_raise_for_glyph(slot, c);
    stream_byte(layout_converted[c]);
    cs.line_count++;
    cs.text_on_line = 1;
    if (cs.link_open == LINK_RECORDED)
        layout_link_text(before, cs.pen_x, slot);
    if (entity) {
        cs.word_length++;
        cs.last_was_space = 0;
        if (c != ' ')
            cs.row_width = cs.pen_x;
    } else if (c == ' ') {
        cs.word_length = 0;
        cs.last_was_space = 1;
        cs.space_x = before;
        layout_break_pending = BREAK_AT_SPACE;
    } else {
        cs.word_length++;
        cs.last_was_space = 0;
        cs.row_width = cs.pen_x;
    }
    return -1;
}

// Places character `code` of a UTF-8 article from U+0100 up, read at markup
// index `pos`, as a wide character item: measured with the glyph the text
// kit draws for it; results as layout_place.
int layout_place_wide(unsigned int code, int pos);
// A character from U+0100 up in a preformatted block of a UTF-8 article.
void layout_raw_wide(unsigned int code);

static inline int layout_place_char(unsigned char c, int pos)
{
    return layout_place(c, pos, 0);
}
// Anchors (anchors.cpp): emptied at the start of a compilation; an anchor
// named `name` read at markup index `pos` stands on the line of the pen; a
// row ends, holding nothing when `empty`, and the next one begins at pen y
// `next_y`.
void anchors_start(void);
void anchor_record(const char *name, int pos);
void anchors_row_ended(int empty, int next_y);
// Ends the line with a line break of height `h`.
void layout_end_line(int h);
// Places a picture named by `token` as an image (logo 0) or a logo (logo -1).
void layout_place_picture(const char *token, int logo);
void layout_begin_link(const char *token);
void layout_end_link(void);
// Writes a rule: a line with text ends first; the pen returns to the
// left edge and moves down as the renderer's does (twice the last line height).
void layout_rule(void);
// The font characters are drawn in from here: style `index`, or the default font.
void layout_font_class(int index);
void layout_font_end(void);
// A raw block of `mode` begins at the left edge: a line with text ends first; writes the begin code.
void layout_raw_begin(int mode);
// One byte of the raw block in progress: measured in the block's font; a
// line that would run past the right edge goes on on the next line.
void layout_raw_byte(unsigned char c);
// The raw block in progress ends: writes the end code; text after it starts on a new line.
void layout_raw_end(void);
// Height of an explicit line break here: the line height, or the default
// font's on an empty line unless a picture has just moved the pen down.
int layout_break_height(void);
// The centre flag of later rows; "on" also centres the row in progress.
void layout_center(int on);
// Ends the row in progress at the end of the article.
void layout_finish(void);
// Called by the scanner after each byte: records the break point that the
// byte placed (a space or an image), with `next` as the markup index to resume at.
void layout_take_break_point(int next);

#endif
