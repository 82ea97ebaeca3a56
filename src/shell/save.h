// src/shell/save.h - the save button: the current article as UTF-8 text in
// SAVE/<name>.txt.
#ifndef PAGINOR_SHELL_SAVE_H
#define PAGINOR_SHELL_SAVE_H
#include <stdio.h>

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
