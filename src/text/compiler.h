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
// Up to two hexadecimal digits at `text`; 0 when none can be read.
int strhex2byte(const char *text);

#endif
