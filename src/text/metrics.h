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
// Gives the default, preformatted and style fonts their fallback, loaded
// once from the runtime tree's FONTS folder: the one of their weight and
// kind (bold or not, fixed width or not). A fallback that is not there
// leaves the fonts without one.
void text_attach_fallbacks(void);
// Forgets every measured font (fonts were replaced or resized).
void text_metrics_forget(void);

#endif
