// src/text/metrics.h - how tall a font's type stands: the ascent above the
// baseline and the descent below it that every character an article can
// draw in it keeps within (the face's own ascender and descender, and the
// ink of the ASCII and Polish letters that reach past them: accented
// capitals, ogonki).
// The layout sets lines with them and the renderer draws on their baselines.
#ifndef PAGINOR_TEXT_METRICS_H
#define PAGINOR_TEXT_METRICS_H
#include <alfont.h>

struct type_box {
    int ascent;    // pixels above the baseline
    int descent;   // pixels below it
    int size;      // the pixel size: alfont draws the baseline that far below y
};

// Height of a line set in font `f` alone: its ascent plus its descent (the
// pixel size for a font without either).
int text_line_height(ALFONT_FONT *f);
// The box of font `f` at its current size (all 0 for no font). Measured on
// first use and kept until text_metrics_forget.
type_box text_type_box(ALFONT_FONT *f);
// The ink of character `code` (Unicode) in font `f` above and below the
// baseline, for a character beyond the letters every type box holds.
void text_glyph_box(ALFONT_FONT *f, unsigned short code, int *ascent, int *descent);
// `on`: gives the default, preformatted and style fonts their fallback,
// loaded once (at the first UTF-8 article) from the runtime tree's FONTS
// folder: the one of their weight and kind (bold or not, fixed width or
// not); a fallback that is not there leaves the fonts without one. Off:
// the fonts draw only their own glyphs, as every article in a code page is
// drawn, whatever was read before it.
void text_use_fallbacks(int on);
// Forgets every measured font (fonts were replaced or resized).
void text_metrics_forget(void);

#endif
