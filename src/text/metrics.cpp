// src/text/metrics.cpp - the ascent and descent of a font's type, measured
// once per font over every character the renderer can draw in normal text.
#include <allegro.h>
#include "text/metrics.h"
#include "text/polish.h"

enum { KEPT_FONTS = 64, SAMPLE_MAX = 128 };

static struct {
    ALFONT_FONT *font;
    int size;
    type_box box;
} kept[KEPT_FONTS];
static int kept_nr;

void text_metrics_forget(void)
{
    kept_nr = 0;
}

// The letters every line is set for: printable ASCII and the Polish
// letters (their accented capitals and ogonki reach past many faces' own
// ascender and descender). The other characters of the code pages are
// measured where a line holds them (text_glyph_box).
static int sample_chars(unsigned short *s)
{
    int n = 0;
    for (int c = 32; c < 127; c++)
        s[n++] = (unsigned short)c;
    for (int i = 0; i < POLISH_LETTERS; i++)
        s[n++] = polish_unicode[i];
    s[n] = 0;
    return n;
}

static type_box measure(ALFONT_FONT *f)
{
    static unsigned short sample[SAMPLE_MAX + 1];
    static int sample_n;
    if (!sample_n)
        sample_n = sample_chars(sample);
    type_box b;
    b.size = alfont_text_height(f);
    b.ascent = alfont_ascent(f);
    b.descent = alfont_descent(f);
    int format = get_uformat();
    set_uformat(U_UNICODE);
    int x1, y1, x2, y2;
    if (alfont_ink_box(f, (const char *)sample, &x1, &y1, &x2, &y2)) {
        // The ink box is drawn with the baseline at the pixel size.
        if (b.size - y1 > b.ascent)
            b.ascent = b.size - y1;
        if (y2 - b.size > b.descent)
            b.descent = y2 - b.size;
    }
    set_uformat(format);
    return b;
}

type_box text_type_box(ALFONT_FONT *f)
{
    type_box none = { 0, 0, 0 };
    if (!f)
        return none;
    int size = alfont_text_height(f);
    for (int i = 0; i < kept_nr; i++)
        if (kept[i].font == f && kept[i].size == size)
            return kept[i].box;
    type_box b = measure(f);
    if (kept_nr < KEPT_FONTS) {
        kept[kept_nr].font = f;
        kept[kept_nr].size = size;
        kept[kept_nr].box = b;
        kept_nr++;
    }
    return b;
}

void text_glyph_box(ALFONT_FONT *f, unsigned short code, int *ascent, int *descent)
{
    *ascent = *descent = 0;
    if (!f)
        return;
    unsigned short s[2] = { code, 0 };
    int format = get_uformat();
    set_uformat(U_UNICODE);
    int x1, y1, x2, y2, size = alfont_text_height(f);
    if (alfont_ink_box(f, (const char *)s, &x1, &y1, &x2, &y2)) {
        *ascent = size - y1;
        *descent = y2 - size;
    }
    set_uformat(format);
}

int text_line_height(ALFONT_FONT *f)
{
    type_box b = text_type_box(f);
    return b.ascent + b.descent > 0 ? b.ascent + b.descent : b.size;
}
