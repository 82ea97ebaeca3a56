// tools/mkzin/translit.h - characters in the reader's code pages: the byte
// that shows a character, look-alikes for the characters a code page lacks,
// and other scripts written in Latin letters by ICU's transliterator
// (Cyrillic as "История" -> "Istoriya").
#ifndef PAGINOR_MKZIN_TRANSLIT_H
#define PAGINOR_MKZIN_TRANSLIT_H
#include <stddef.h>
#include <string>
#include <vector>

enum { CP437 = 437 };

// The byte that shows code point `c` in the reader, or 0 when none does.
// Normal text (`pre` 0): bytes below 128 as themselves; 146..255 through
// `codepage` (CODEPAGE_NONE reads as Windows-1252); the Polish letters of a
// code page 1..4 at their places in it, which the reader turns into its
// letter codes. Bytes 128..145 are the reader's Polish letter codes and
// are never written as other characters. Preformatted text (`pre` 1):
// every byte from 128 through the code page, DOS 437 when it is none
// (CP437 itself for the ascii blocks' font).
unsigned char codepage_byte(unsigned int c, int codepage, int pre);

// A character only Windows-1250 holds, and one only Windows-1252 holds:
// what decides an issue's code page.
int needs_central_european(unsigned int c);
int needs_western(unsigned int c);
// A letter that none of the reader's code pages holds and the reader's
// fallback font draws (Cyrillic, Greek, ...): an article with such letters
// is written in UTF-8.
int needs_utf8(unsigned int c);

// Blanks and characters without a glyph that carry no text.
int is_blank_char(unsigned int c);
int is_invisible_char(unsigned int c);
// A blank at which no line may break (U+00A0, U+202F, U+2007).
int is_nonbreaking(unsigned int c);

// UTF-8: the next code point at *p before `end` (advanced; invalid bytes
// give U+FFFD one at a time), whether `n` bytes are valid UTF-8 (shortest
// forms, no surrogates, at most U+10FFFF), and one code point appended.
unsigned int utf8_next(const char **p, const char *end);
int utf8_valid(const unsigned char *s, size_t n);
void utf8_put(std::string *s, unsigned int c);

// One change made so that text fits a code page.
enum { CHANGE_LOOKALIKE, CHANGE_LATIN, CHANGE_LOST };
struct text_change {
    size_t at;                  // byte offset of the changed characters in the input
    int kind;                   // CHANGE_LOOKALIKE (table or iconv), CHANGE_LATIN (ICU), CHANGE_LOST ("?")
    unsigned int code;          // the first character changed
    int count;                  // characters changed
    std::string from, to;       // UTF-8: what stood, what stands instead
};

// `n` bytes of UTF-8 text rewritten so that every character is one that
// `codepage` shows (normal or preformatted text, as codepage_byte): the
// characters it lacks become look-alikes ("..." for U+2026, "L" for U+0141
// in Windows-1252), runs of letters of other scripts are written in Latin
// letters by ICU ("Russian-Latin/BGN; Any-Latin", then "Latin-ASCII" for a
// letter still not held), and what nothing can write becomes "?". Blanks,
// invisible and control characters pass as they are, for the caller.
// Each change is appended to *changes (when not NULL).
std::string hold_in_codepage(const char *utf8, size_t n, int codepage, int pre, std::vector<text_change> *changes);

// The name of a code page as a report says it: "Windows-1252" for
// CODEPAGE_NONE, "Windows-1250", "ISO-8859-2", "Mazovia", "DOS 852", "DOS 437".
const char *codepage_name(int codepage, int pre);

#endif
