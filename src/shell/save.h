// src/shell/save.h - the save button: the current article as UTF-8 text in
// SAVE/<name>.txt.
#ifndef PAGINOR_SHELL_SAVE_H
#define PAGINOR_SHELL_SAVE_H
#include <stdio.h>
#include <allegro.h>

// Reduces an article name to letters, digits, '.', '-', '_' into out (of
// `size` bytes, at least 2); a name with none of them gives "article".
void reduce_article_name(const char *name, char *out, int size);
// Writes the current compiled stream to f as UTF-8 text, one line per laid
// out line; never reads past compiled_text_count. Returns 0 on a write error.
int write_article_text(FILE *f);
// The save button: SAVE/<reduced name>.txt of the current article, every
// character as the one the reader draws, in UTF-8. Sets save_notice to where
// it was saved, or why it could not be (a file left half written is
// removed); the notice shows on the page for a few seconds.
void save_article(void);

enum { SAVE_NOTICE_SIZE = 512 };
extern char save_notice[SAVE_NOTICE_SIZE];   // empty when no notice shows
// Draws save_notice, while it lasts, on a strip at the foot of the text area
// (x1 to x2, above y2) of `page`.
void draw_save_notice(BITMAP *page, int x1, int y2, int x2);
// Shows `text` in the notice strip as the save's notice shows.
void show_notice(const char *text);
// Milliseconds until the notice ends (0: it has ended but is still drawn),
// or -1 when no notice is there.
long save_notice_left_ms(void);
// Takes the notice off (it belongs to the article it was saved from).
void clear_save_notice(void);

#endif
