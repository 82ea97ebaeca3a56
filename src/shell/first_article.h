// src/shell/first_article.h - the first article compiled on a thread of its
// own while the issue still unpacks: its bytes are compiled and laid out as
// they arrive, so that the first page need not wait for the rest of the
// issue, nor for its own compilation after the unpacking.
#ifndef PAGINOR_SHELL_FIRST_ARTICLE_H
#define PAGINOR_SHELL_FIRST_ARTICLE_H

// Before unpack_issue (the skin and the font styles in place): the article
// `name` (no anchor) is compiled as soon as its bytes begin to arrive.
void first_article_expect(const char *name);
// After unpack_issue: waits for that compilation. Returns 1 when it is the
// current article as compile_text(name) would have made it (the same
// object of the loaded issue, no picture asked for, not stopped); 0 when
// the article is to be compiled as ever (nothing of the attempt is kept).
int first_article_take(const char *name);
// Around drawing with the text kit while the compilation may run (the
// progress lines): the two never use it at once.
void first_article_lock_text(void);
void first_article_unlock_text(void);

#endif
