// src/media/scale_text.h - the article's text at the screen's resolution
// over the scaled page.
//
// The page is composed at 640x480 as always, text included. While the page
// is shown larger, the text renderer also hands every string it draws to
// this module (font, characters with their pen positions, colour, the
// opaque box alfont fills): the pass is recorded with what lay under the
// strings before they were drawn and with the page as the pass left it.
// Before a frame goes to the screen, the recorded text is drawn by the text
// kit at the scaled size onto the scaled page without its 640x480 text,
// each character at the scaled position of its pen; the presenter then lays
// that over the scaled frame wherever the frame still shows what the pass
// left (so the pointer, the panel's sprites, a window or a mark drawn later
// stay on top). The layout is untouched: the same lines, links and pen
// positions in page pixels at every size.
#ifndef PAGINOR_MEDIA_SCALE_TEXT_H
#define PAGINOR_MEDIA_SCALE_TEXT_H
#include <allegro.h>
#include <alfont.h>
#include "media/scale.h"

// The presenter's word on the screen: open (1) or not, and the page's size
// on it. Called with the X lock held.
void scaled_text_screen(int open, int w, int h);
// 1 while a pass should be recorded: the page is shown larger than 640x480.
int scaled_text_wanted(void);
// A pass of the text renderer begins drawing into `area`, a sub-bitmap of
// the page (its clipping rectangle the text area).
void scaled_text_begin(BITMAP *area);
// The renderer is about to draw the 16-bit Unicode string `s` in font `f`
// with alfont_textout_aa at (x, y) of the area in `colour`; `fill` is the
// opaque background alfont fills first, or -1. Set in U_UNICODE, as the
// renderer draws it. A string that does not fit the record stays 640x480.
void scaled_text_run(ALFONT_FONT *f, const unsigned short *s, int x, int y, int colour, int fill);
// The pass is done: what it recorded is what the next frames show.
void scaled_text_end(void);
// Nothing recorded is shown any more (the page shows something else: the
// intro or outro picture).
void scaled_text_drop(void);
// Page pixels [x1, x2) x [y1, y2) where no text is laid however the frame
// looks there: a window over the page, whose pixels may equal what the
// pass left (white on white) while it shows nothing of the article. An
// empty rectangle (x2 <= x1) excludes nothing. A change gives the text a
// new state (scaled_text_state), so the rows it showed on are made again.
void scaled_text_exclude(int x1, int y1, int x2, int y2);
// The rectangle excluded now, as given to scaled_text_exclude.
void scaled_text_excluded(int *x1, int *y1, int *x2, int *y2);
// The box [box[0], box[2]) x [box[1], box[3]) of the text area's pixels of
// `page` (the frame being composed) that differ from what the shown pass
// left: a window drawn over the page since. All 0 for none.
void scaled_text_changed_box(BITMAP *page, int box[4]);

// For the presenter: screen pixels of the scaled page at size w x h.
struct scaled_target {
    unsigned char *image;          // the scaled page, pixel (0, 0)
    int pitch, bytes;
    const unsigned char *page;     // the 640x480 frame being shown, same format
    int page_pitch;
    const sharp_axis *ax, *ay;     // the scaled size's weights
};
// Readies the recorded text for the scaled size of ax and ay, when it was
// not readied for it yet: the frames then draw it band by band of screen
// rows as they need it. Only the thread that draws the pages
// uses the text kit; on any other nothing is drawn and the page's own text
// shows until that thread readies it. With the X lock held. `format_ok`: the frame's pixels are
// those of the page's colour depth.
void scaled_text_prepare(const sharp_axis *ax, const sharp_axis *ay, int format_ok);
// Draws every band of the readied text and keeps them all, so that redraws
// on another thread (the library's, drawing the pointer while a window's
// dialog runs) lay the text too. From the thread that draws the pages, with
// the X lock held.
void scaled_text_keep(void);
// 1: scaled_text_prepare draws the whole text at once, as one picture, the
// plain way the bands must match (for tests); 0 (the default): band by band
// as the frames need them.
void scaled_text_draw_at_once(int on);
// Screen pixels [x0, x1) x [y0, y1) of t made from its frame with the sharp
// filter, the text laid over each row as it is made; green_mask as
// scale_sharp's. 0 when some row went out without its text (not drawn yet
// for this size, and this thread may not draw it).
int scaled_page_sharp(const scaled_target *t, int x0, int y0, int x1, int y1, unsigned green_mask);
// What the frames lay over the page now: a number that changes with every
// pass and size drawn, 0 for nothing.
int scaled_text_state(void);
// The page rows [*y1, *y2) the shown text covers (0, 0: none).
void scaled_text_rows(int *y1, int *y2);
// Lays the text drawn by scaled_text_prepare over screen pixels [x0, x1) x
// [y0, y1) of t, wherever the frame still shows what the pass left. Nothing
// when the text was drawn for another size or another pass.
void scaled_text_compose(const scaled_target *t, int x0, int y0, int x1, int y1);
// The same row by row, for scale_sharp_patched: scaled_text_begin_laying
// returns 1 when there is text to lay over t now; then scaled_text_lay_row
// (a sharp_row_patch) lays it over each screen row as it is made.
int scaled_text_begin_laying(const scaled_target *t);
void scaled_text_lay_row(void *ctx, int y, unsigned char *row, int x0, int x1);

#endif
