// src/shell/first_article.h - the first article compiled on a thread of its
// own while the issue still unpacks: its bytes are compiled and laid out as
// they arrive, so that the first page need not wait for the rest of the
// issue, nor for its own compilation after the unpacking.
#ifndef PAGINOR_SHELL_FIRST_ARTICLE_H
#define PAGINOR_SHELL_FIRST_ARTICLE_H

// Before unpack_issue (the skin in place): the article `name` (no anchor),
// when it is at least FIRST_ARTICLE_EARLY_BYTES long, is compiled as soon as
// its bytes begin to arrive, once `prepare` has put what the compiler needs
// in place (the font styles; 0: it cannot, and the article compiles after
// the unpacking).
enum { FIRST_ARTICLE_EARLY_BYTES = 1 << 20 };
void first_article_expect(const char *name, int (*prepare)(void));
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
