// src/shell/scroll.h - moving through the article: a screen at a time with
// one line kept, the end stops, the panel's held arrows at a steady rate,
// and the overlay indicator of where the page stands in the article.
#ifndef PAGINOR_SHELL_SCROLL_H
#define PAGINOR_SHELL_SCROLL_H
#include <allegro.h>

// The line of the current article that holds row `y` (pixels from its top),
// as the renderer moves its pen (text_line_at): sets *top and *height and
// returns 1, or returns 0 when no line holds it.
int line_at(int y, int *top, int *height);

// The scroll offset a screen on (`direction` 1) or back (-1) from the
// present one: the text area's height `page` less the height of the line
// at the foot (for a screen on) or at the top (back), so that line stands
// whole on the new screen; the default font's line height where no line is
// there. Not yet kept within the end stops.
int screen_step_target(int direction, int page);

// The lowest scroll offset: the article's last line at the foot of the
// page; 0 for an article that fits.
int lowest_scroll(int page);
// Keeps text_start_pos_y between lowest_scroll(page) and 0.
void clamp_scroll(int page);

// A panel arrow held down: one line at once, then, after a short delay, a
// steady number of lines a second however often the loop passes.
// `direction` 1 scrolls toward the end; `new_press` starts the count anew.
void held_arrow_scroll(int direction, int new_press);
enum { HELD_ARROW_DELAY_MS = 300, HELD_ARROW_LINES_PER_SECOND = 15 };

// The overlay indicator: shown for INDICATOR_MS after each movement of the
// article, never for an article that fits the page.
enum { INDICATOR_MS = 1000 };
void note_article_moved(void);
// Draws the indicator over the right edge of the text area into `page_bmp`
// (text_area_bitmap) while it lasts: its length is the visible part's share
// of the article, its place the visible part's place in it.
void draw_scroll_indicator(BITMAP *page_bmp);
// Milliseconds until it goes (0: it has gone but is still drawn), or -1
// when none is shown.
long scroll_indicator_left_ms(void);
void clear_scroll_indicator(void);
// Where the indicator stands in a page of height `page` for an article of
// height `height` scrolled to `offset`: its first row and its row count.
void scroll_indicator_place(int page, int height, int offset, int *y, int *length);
enum { INDICATOR_WIDTH = 4, INDICATOR_MARGIN = 2, INDICATOR_MIN_LENGTH = 8 };

long scroll_now_ms(void);

#endif
