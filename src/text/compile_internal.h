// src/text/compile_internal.h - the working state of one article compilation
// (kept in text_state.cpp), shared by the scanner (compiler.cpp), the line
// layout (layout.cpp) and the stream writer (stream.cpp). Not for other modules.
#ifndef PAGINOR_TEXT_COMPILE_INTERNAL_H
#define PAGINOR_TEXT_COMPILE_INTERNAL_H
#include "text/stream.h"

enum { TOKEN_SIZE = 256, TOKEN_LAST = 254 };

// Scanner states; the numbers are the ones the markup design gives them.
enum {
    SCAN_TEXT = 0, SCAN_TAG = 1, SCAN_TOKEN_END = 2, SCAN_TAG_END = 3,
    SCAN_SKIP = 4, SCAN_ASCII = 5, SCAN_ENTITY = 6, SCAN_PRE = 7
};

// Reading mode of the stream being written (the renderer's display_mode).
enum { MODE_NORMAL = 0, MODE_ASCII = 1, MODE_PRE = 2 };

// Everything a wrap rolls back to a break point, besides the stream length,
// the read position and the token (kept apart: usually empty, copied by length).
struct compile_state {
    // scanner
    unsigned char state, quote;
    unsigned char body, head, anchor, anchor_end, font_state, image, logo, charset;
    unsigned char href_count, class_count, color_count, bgcolor_count, source_count;
    unsigned char name_count;   // 2 at an anchor's NAME or ID; its value is the token that brings it to 0
    unsigned char requests;     // REQ_* bits waiting for their emission row
    unsigned char mode;         // MODE_* of the stream at the write position
    unsigned char codepage;     // char_codepage as this point of the markup left it
    int token_len;
    // layout
    int pen_x, pen_y;
    int plain_x;                // pen x of the line measured as all in the default font, entities without width
    int line_height, line_count, word_length;   // line height: line_ascent + line_descent
    int line_ascent, line_descent;   // the line's baseline below its top, and its depth below the baseline
    unsigned char text_on_line, last_was_space;
    unsigned char center_on, row_centered;
    unsigned char font;         // FONT_SLOT_* of the font characters are drawn in now
    unsigned char raw_skip_newline;   // a raw block began on a new line: its first line feed is void
    int space_x;                // pen x where the last placed space began
    int picture_lines;          // picture line counter
    int last_height;            // last line break height or image advance (the renderer's)
    int row_start;              // stream index where the current row began
    int row_width;              // pen x after the row's last non-space content
    int row_first_entry;        // links table entries made before the row began
    int row_serial;             // number of rows ended so far
    // links
    int links_done;             // finished links: at most LINKS_SIZE
    int entries_done;           // links table entries of finished links and of the open one
    int link_first;             // first entry of the open link
    int link_begin_x, link_begin_y;   // the pen where the open link began
    unsigned char link_open;    // LINK_NONE, LINK_RECORDED or LINK_DROPPED
    unsigned char seg_open;     // the open link has text or a picture on the current row
    unsigned char seg_pictures, seg_text;   // which of the two the box holds
    int seg_x1, seg_y1, seg_x2, seg_y2;   // the box of its pictures, in layout pixels
    int seg_tx1, seg_ty1, seg_tx2, seg_ty2;   // the box of its text, y less the row's baseline offset
};

enum { FONT_NONE = 0, FONT_OPEN = 1, FONT_CLOSING = 2 };
enum { LINK_NONE = 0, LINK_RECORDED = 1, LINK_DROPPED = 2 };
enum {
    REQ_ASCII_BEGIN = 1, REQ_ASCII_END = 2, REQ_PRE_BEGIN = 4, REQ_PRE_END = 8,
    REQ_RULE = 16, REQ_CENTER_ON = 32, REQ_CENTER_OFF = 64, REQ_BREAK = 128
};

extern compile_state cs;

// True when `name` can be handed to find_datafile_object: Allegro reads names
// as UTF-8 and loops forever on some broken sequences, which markup can hold
// (issue.h, which the picture lookup checks it with too).
int is_lookup_name(const char *name);
extern char cs_token[TOKEN_SIZE];
extern int cs_font_height;      // alfont_text_height(default_font) of this compilation
extern int cs_line_default;     // height of a line of the default font: its ascent plus its descent

// ---- stream writer (stream.cpp)
// Allocates the stream at `capacity` bytes (at least 1) and empties it. Memory short: FatalError.
void stream_open(int capacity);
// Makes room for `n` more bytes, growing the buffer; memory short: FatalError.
void stream_grow(int n);

static inline void stream_byte(int b)
{
    if (compiled_text_count >= compiled_text_size)
        stream_grow(1);
    compiled_text[compiled_text_count++] = (unsigned char)b;
}

static inline void stream_word(int value)
{
    if (compiled_text_count + 2 > compiled_text_size)
        stream_grow(2);
    put_word(compiled_text + compiled_text_count, value);
    compiled_text_count += 2;
}

#endif
