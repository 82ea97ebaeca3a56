// src/shell/find.h - finding in the issue from the reader: the find window
// over the page, opening a hit as a link opens its article, the hit scrolled
// into view and marked until the next move, the next and previous hit.
#ifndef PAGINOR_SHELL_FIND_H
#define PAGINOR_SHELL_FIND_H

// The find window; a chosen hit is opened (`page` is the text area's height).
void open_find_window(int page);
// The next (`step` 1) or previous (-1) hit of the last search, round from the
// last to the first and back; without hits, the find window.
void find_next_hit(int step, int page);
// Opens hit h of the last search: its article through the history, scrolled
// so that the hit stands a third of the way down the page (as far as the
// article reaches), the hit marked.
void go_to_hit(int h, int page);
// The hit last opened, or -1.
int current_hit(void);
// Counts the hits opened.
extern int hits_opened;

// Called after the article is drawn; the renderer has drawn the marked hit
// already (mark_from, mark_to: text/render.h), so this draws nothing more.
void draw_hit_mark(void);
// Drops the mark.
void clear_hit_mark(void);

#endif
