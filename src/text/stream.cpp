// src/text/stream.cpp - the compiled text stream: its words, its buffer while
// an article compiles (it grows rather than being written past), its release.
#include <stdlib.h>
#include "text/stream.h"
#include "text/layout.h"
#include "text/compile_internal.h"
#include "common/allbase.h"
#include "common/words.h"

void put_word(unsigned char *dest, int value)
{
    dest[0] = (unsigned char)(value & 255);
    dest[1] = (unsigned char)((value >> 8) & 255);
}

unsigned int get_word(const unsigned char *src)
{
    return (unsigned int)src[0] + 256u * (unsigned int)src[1];
}

const unsigned char *skip_stream_operands(unsigned char code, const unsigned char *next, const unsigned char *end)
{
    long n;
    switch (code) {
    case TS_COLOR: case TS_BGCOLOR: n = 3; break;
    case TS_FONT_CLASS: case TS_LINE_OFFSET: case TS_WIDE_CHAR: n = 2; break;
    case TS_CENTER: n = 1; break;
    case TS_LINK: n = (next < end && *next == TS_ON) ? 3 : 1; break;
    case TS_IMAGE_ADVANCE: case TS_LINE_METRICS: n = 4; break;
    case TS_LOGO: case TS_IMAGE:
        // The source byte, then the name up to and with its end byte.
        if (next < end)
            next++;
        while (next < end && *next != TS_NAME_END)
            next++;
        return next < end ? next + 1 : end;
    default: n = 0; break;
    }
    return end - next < n ? end : next + n;
}

void release_compiled_text(void)
{
    compiled_text_serial++;
    free(links);
    links = NULL;
    free(compiled_text);
    compiled_text = NULL;
    dst_ptr = NULL;
    src_ptr = NULL;
    compiled_text_size = 0;
    compiled_text_count = 0;
}

void stream_open(int capacity)
{
    if (capacity < 1)
        capacity = 1;
    compiled_text_serial++;
    free(compiled_text);
    compiled_text = (unsigned char *)malloc((size_t)capacity);
    if (!compiled_text)
        FatalError(_("Out of memory."));
    compiled_text_size = capacity;
    compiled_text_count = 0;
    dst_ptr = compiled_text;
}

// The usual article needs less than twice its markup; line breaks of forced
// single-character lines and inserted line offsets can need more.
void stream_grow(int n)
{
    long need = (long)compiled_text_count + n;
    long cap = (long)compiled_text_size * 2;
    if (cap < need)
        cap = need;
    if (cap < 64)
        cap = 64;
    if (cap > 0x7fffffffL)
        FatalError(_("Out of memory."));
    unsigned char *p = (unsigned char *)realloc(compiled_text, (size_t)cap);
    if (!p)
        FatalError(_("Out of memory."));
    compiled_text = p;
    compiled_text_serial++;
    compiled_text_size = (int)cap;
    dst_ptr = compiled_text + compiled_text_count;
}
