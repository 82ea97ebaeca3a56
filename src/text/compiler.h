// src/text/compiler.h - the markup compiler: one article's markup into the
// compiled text stream and its links table, laid out for the text area.
#ifndef PAGINOR_TEXT_COMPILER_H
#define PAGINOR_TEXT_COMPILER_H

// Compiles the article `name` of the issue into the current stream, after
// recording it in the history; an article the issue lacks becomes a one-line
// article in the user's language: "Article not found: NAME." ("Nie znaleziono
// artykulu NAME." in Polish, the letters without their marks: the markup is
// read in the code page). Memory short: FatalError.
void compile_text(const char *name);
// The markup of an article still arriving (the issue being unpacked): while
// set, the compiler calls it before it reads at `need` bytes of the markup
// or beyond, and it returns how many bytes are there now (at least `need`,
// or all), or -1 to stop the compilation, whose result is then not used.
extern long (*markup_arriving)(long need);
// Compiles the article `name` (no anchor) from its markup, `len` bytes at
// `markup`, as compile_text compiles it once found in the issue. Returns 0
// when markup_arriving stopped it.
int compile_markup(const char *name, const unsigned char *markup, long len);
// A name may end in "#anchor": the article (the current one when the name
// is only "#anchor") is opened and compiled_anchor_y set to the top of the
// anchor's line, or -1 when no anchor was asked for or the article has none
// of that name (it is then shown from its top). The history records the
// article's name with the anchor.
extern int compiled_anchor_y;
// The top of anchor `name`'s line in the current article (upper case, as
// links name it). Returns 0 when the article has no such anchor.
int text_anchor_y(const char *name, int *y);
// Up to two hexadecimal digits at `text`; 0 when none can be read.
int strhex2byte(const char *text);

#endif
