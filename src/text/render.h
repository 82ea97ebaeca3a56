// src/text/render.h - the text renderer: one pass over the compiled stream
// into text_area_bitmap, summing the article's height.
#ifndef PAGINOR_TEXT_RENDER_H
#define PAGINOR_TEXT_RENDER_H
#include <alfont.h>

enum { TEXT_STRING_SIZE = 16, DISPLAY_NORMAL = 0, DISPLAY_ASCII = 1, DISPLAY_PRE = 2 };

extern int pix_to_next_line;       // last line height
extern int text_end;               // the article's height after a pass
extern unsigned char display_mode;
extern ALFONT_FONT *active_font;
extern int active_center;
extern char text_string[TEXT_STRING_SIZE];

// Resets the pass state the caller owns: pen at (0, 0), src_ptr at the stream's
// start, active_font = default_font.
void reset_renderer(void);
// Draws the current article into text_area_bitmap; sets text_end.
void display_text(void);

#endif
