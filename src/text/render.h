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

// A marked run of characters: stream indexes [mark_from, mark_to), or
// mark_from -1 for none. Each pass of display_text sets mark_seen to 0, to 1
// once it met the first character and to 2 once it met the last one too,
// with the pen before the first one in (mark_x1, mark_y1) and after the last
// one in (mark_x2, mark_y2): y the top of the character's line from the
// article's top, x in the text area, or -1 for a character passed over
// outside the visible band.
extern int mark_from, mark_to;
extern int mark_seen, mark_x1, mark_y1, mark_x2, mark_y2;

// Resets the pass state the caller owns: pen at (0, 0), src_ptr at the stream's
// start, active_font = default_font.
void reset_renderer(void);
// Draws the current article into text_area_bitmap: from the line index
// when the pass starts at the stream's top (as reset_renderer leaves it) and
// the index is the current stream's, only the lines that can reach the text
// area (the first found by a binary search), the state at their start taken
// from the index; else a walk from src_ptr to the end code. Both draw the
// same pixels. A pass reads at most the compiled_text_count bytes written;
// sets text_end to the sum of every downward move, plus the height of a
// last line that no break ends when it holds any character (the current
// mode's font height). A line is drawn when its top lies in
// 0 <= y < the bitmap's height, whole (the bitmap cuts it); pictures and rules
// wherever they fall. Characters outside that band still move the pen (their
// widths are added only when a picture on the line needs the pen), so a
// picture stands at the same place at every scroll offset. Upper bytes not
// taken by the Polish letter codes are drawn through the article's code
// page (Windows-1252 without one; code page 437 in preformatted blocks
// without one). A byte that no item takes is passed over on its own.
// Leaves the text format at U_UTF8. Reports nothing. The mark's place
// (mark_seen and the rest) is where this pass met it: a pass by the index
// meets only the marked characters of the lines it walks.
void display_text(void);
// The same pass, always walking the whole stream from src_ptr: what the
// index's passes must agree with.
void display_text_whole(void);
// Sets text_end to the current article's height and the mark's place as a
// pass from the top meets it (x -1: not measured), drawing nothing, by the
// line index; a stream without one is drawn from its top (display_text
// after reset_renderer).
void measure_article(void);

// The line index of the current article: each line's first byte in the
// stream, its top, how far down its drawing reaches and the pass state at
// its start (font, colours, reading mode, last line height, baseline, pen
// x). Built by compile_text once the stream is complete; a stream written
// otherwise has none until this is called for it, and is walked whole.
// Never touches the renderer's globals. Memory short: no index (the article
// is walked whole). The index of a released stream is freed by the next build.
void index_compiled_text(void);
// The memory the index holds, in bytes, and its lines (0 without one).
long line_index_bytes(void);
int line_index_lines(void);

// The line of the current article that holds row `y` of the unscrolled
// article (0 its top row): *top gets the line's top row and *height its
// height, as the renderer moves its pen (a line break's height, a picture's
// advance, a rule's two steps, a raw block's line). For paging: the line
// cut by the text area's foot (y = its height - text_start_pos_y) starts
// the next screen when the page moves by *top. Returns 0, leaving both
// alone, when y lies above the article or at or below its end. A binary
// search of the line index (a stream without one is walked); the pass
// state of display_text is not touched.
int text_line_at(int y, int *top, int *height);

#endif
