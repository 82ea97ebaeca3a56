// src/shell/loop_internal.h - the reader loop's parts, open for its tests.
#ifndef PAGINOR_SHELL_LOOP_INTERNAL_H
#define PAGINOR_SHELL_LOOP_INTERNAL_H
#include <stdio.h>

// Opens an article: releases the current one and compiles `name`, which
// records it in the history. Tests put a fake in its place.
extern void (*open_article)(const char *name);
// Counts the articles opened through the history moves; the loop compares it
// to tell whether a click already opened another article in this pass.
extern int articles_opened;

// Effects of the held keys (key-state table), each on its own, in the order
// Esc, Up, Down, PgUp, PgDn, Home, End; `page` is the text area's height.
void scroll_by_keys(int page);
// Wheel movement since last_mouse_z, toward the top for positive turns.
void scroll_by_wheel(void);
// Keeps text_start_pos_y at or below 0.
void clamp_scroll(void);
// Index of the first link of the current article under (x, y) with the
// scroll offset applied and y inside the text area's rows; -1 when none.
int find_link_under(int x, int y);

// The mouse driver's report of a change (MOUSE_FLAG_* in `flags`) with
// mouse_x, mouse_y and mouse_b already new: a button going down is kept,
// with the place it went down at, until a pass takes it.
void note_mouse_change(int flags);

// What a pass does after its wait: the panel buttons under the pointer (left
// button down, or pressed at its place since the last pass and already let
// go), then the link chosen in the last frame unless a button
// already opened another article, then keys, wheel and the clamp; `page` is
// the text area's height.
void act_on_input(int page);

// Reduces an article name to letters, digits, '.', '-', '_' into out (of
// `size` bytes, at least 2); a name with none of them gives "article".
void reduce_article_name(const char *name, char *out, int size);
// Writes the current compiled stream to f as UTF-8 text, one line per laid
// out line; never reads past compiled_text_count. Returns 0 on a write error.
int write_article_text(FILE *f);
// The save button: SAVE/<reduced name>.txt of the current article; a file
// that cannot be written shows a message box.
void save_article(void);

#endif
