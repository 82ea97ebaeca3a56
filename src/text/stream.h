// src/text/stream.h - the compiled text stream of the current article: the
// buffer the compiler writes and the renderer walks, and its 16-bit words.
#ifndef PAGINOR_TEXT_STREAM_H
#define PAGINOR_TEXT_STREAM_H

// Item codes of normal mode.
enum {
    TS_COLOR = 0, TS_BGCOLOR = 1, TS_FONT_CLASS = 2,
    TS_LINE_OFFSET = 3,   // ours: word, x offset of the (centred) line that starts here
    TS_FONT_END = 4, TS_RULE = 5,
    TS_CENTER = 6, TS_LOGO = 7, TS_LINK = 8, TS_IMAGE = 9, TS_LINE_BREAK = 10,
    TS_IMAGE_ADVANCE = 11, TS_PRE = 15,
    TS_LINE_METRICS = 16, // ours: word ascent, word descent: the text of the line that starts
                          // here stands on a baseline `ascent` below the line's top
    TS_WIDE_CHAR = 17,    // ours, in normal and preformatted text: word, a character from
                          // U+0100 up (of a UTF-8 article), drawn and measured as any other
    TS_END = 26, TS_ASCII = 31,
    TS_ON = 100, TS_DATA_PICTURE = 101, TS_ASCII_END = 101, TS_OFF = 255,
    TS_NAME_END = 13
};

extern unsigned char *compiled_text;
extern int compiled_text_size;      // capacity in bytes
extern int compiled_text_count;     // bytes written; after compilation the length
extern unsigned char *dst_ptr;      // write position while compiling
extern unsigned char *src_ptr;      // read position (markup while compiling, stream while rendering)
// Counts the streams made, grown and released: what was made for one stream
// (the renderer's line index) knows it is not for the next, even at the same address.
extern unsigned int compiled_text_serial;

// Stores the low 16 bits of `value`, low byte first.
void put_word(unsigned char *dest, int value);
// Reads a 16-bit little-endian word.
unsigned int get_word(const unsigned char *src);
// Skips the operands of normal-mode code `code` (below 32), with `next` the
// byte after it and `end` the stream's end; a picture item's source byte and
// its name up to byte 13 included. Returns the byte after them, never past `end`.
const unsigned char *skip_stream_operands(unsigned char code, const unsigned char *next, const unsigned char *end);
// The character of a wide character item at p (TS_WIDE_CHAR then its
// word), when the stream holds all three bytes before `end`; else 0.
static inline unsigned int stream_wide_char(const unsigned char *p, const unsigned char *end)
{
    return end - p >= 3 && p[0] == TS_WIDE_CHAR ? get_word(p + 1) : 0;
}
// Frees the stream and the links table of the current article.
void release_compiled_text(void);

#endif
