// lib/alfont/alfont.h - a small text kit over FreeType: TrueType and bitmap
// fonts at a pixel size, measured in whole-pixel advances and drawn into any
// Allegro bitmap, anti-aliased or one bit per pixel. Knows nothing of its users.
#ifndef ALFONT_ALFONT_H
#define ALFONT_ALFONT_H
#include <allegro.h>

typedef struct ALFONT_FONT ALFONT_FONT;

enum { ALFONT_OK = 0, ALFONT_ERROR = -1 };

// Starts the kit; must come before the first font. Returns ALFONT_OK or ALFONT_ERROR.
int alfont_init(void);
// Ends the kit; fonts still loaded are released.
void alfont_exit(void);
// How many times the kit has been started: a font kept from an earlier
// start no longer exists.
unsigned alfont_starts(void);

// Loads a TrueType or bitmap font (TTF, OTF, Windows .FON, PCF, ...). Returns
// NULL when the file is missing or no font; alfont_error_string() says why.
ALFONT_FONT *alfont_load_font(const char *filepathname);
// Loads a font from `size` bytes at `data`; the kit keeps its own copy.
// Returns NULL when the bytes hold no font.
ALFONT_FONT *alfont_load_font_from_mem(const char *data, int size);
void alfont_destroy_font(ALFONT_FONT *f);

// Selects the pixel size: `h` pixels high, `w` 0 meaning the same as `h`. A
// bitmap font takes its nearest strike. Returns ALFONT_OK or ALFONT_ERROR.
int alfont_set_font_size(ALFONT_FONT *f, int w, int h);
// Characters the font has no glyph for are measured and drawn from
// `fallback` at the same pixel size (when it has them): the kit picks per
// character, so measuring and drawing agree. NULL removes it. A font that
// is destroyed is removed as the fallback of every font.
void alfont_set_fallback(ALFONT_FONT *f, ALFONT_FONT *fallback);
ALFONT_FONT *alfont_get_fallback(ALFONT_FONT *f);
// True when the font's own face has a glyph for Unicode character `code`.
int alfont_has_glyph(ALFONT_FONT *f, int code);
// True when the face says it is bold; when all its glyphs have one width.
int alfont_is_bold(ALFONT_FONT *f);
int alfont_is_fixed_width(ALFONT_FONT *f);
// The pixel size last set: the line height that text is laid out with; 0
// before the first size is set.
int alfont_text_height(ALFONT_FONT *f);
// The face's own ascender and descender at the size last set, in whole
// pixels (the ascender rounded up, the descender's depth below the baseline
// rounded up, both at least 0); 0 before the first size is set.
int alfont_ascent(ALFONT_FONT *f);
int alfont_descent(ALFONT_FONT *f);
// The box of the anti-aliased ink that alfont_textout_aa draws for `str`
// at (0, 0), that is with the line top at 0 and the baseline at the pixel
// size: the pixels *x1 <= x < *x2 by *y1 <= y < *y2 with any coverage.
// Returns 0 (and all four 0) when the string has no ink.
int alfont_ink_box(ALFONT_FONT *f, const char *str, int *x1, int *y1, int *x2, int *y2);
// Sum of the whole-pixel advances of the string's glyphs, no kerning. The
// string is read in Allegro's current text format (set_uformat).
int alfont_text_length(ALFONT_FONT *f, const char *str);

// Background of all later drawing: -1 transparent, else a colour (a pixel
// value of the target bitmap) that first fills the string's box, the pixels
// x .. x + length - 1 by y .. y + height - 1, so that strings drawn side by
// side tile without overlap. Returns the previous mode.
int alfont_text_mode(int mode);

// Draws with the line top at y and the baseline at y + the pixel size; each
// glyph stands at the pen plus its left bearing and the pen moves on by the
// glyph's whole-pixel advance, as alfont_text_length counts. _aa blends each
// glyph pixel's coverage over the pixel below it (over the filled box when
// the background is opaque, so edges shade from that colour); the plain form
// draws one bit per pixel in `color` only. Any depth of 8, 15, 16, 24 or 32
// bits (8-bit blends through the current palette); clipped to the bitmap's
// clipping rectangle, and to the bitmap itself when clipping is off. Glyphs
// are rasterised once per font, size and kind, then drawn from the cache.
void alfont_textout_aa(BITMAP *bmp, ALFONT_FONT *f, const char *str, int x, int y, int color);
void alfont_textout(BITMAP *bmp, ALFONT_FONT *f, const char *str, int x, int y, int color);

// Text of the last error, for the caller's message.
const char *alfont_error_string(void);
// 1 when the last failure was for want of memory (a font file that is
// there and not empty, which FreeType could not map or read into memory).
int alfont_failed_for_memory(void);

#endif
