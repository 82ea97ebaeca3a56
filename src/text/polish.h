// src/text/polish.h - the eighteen Polish letters in four code pages and
// their codes 128..145 in the compiled stream.
#ifndef PAGINOR_TEXT_POLISH_H
#define PAGINOR_TEXT_POLISH_H

enum { POLISH_LETTERS = 18, POLISH_CODE_FIRST = 128 };
// CODEPAGE_UTF8: the article is UTF-8. Its characters below 256 stand in
// the stream as their byte (as ISO-8859-1 would, Polish letters as codes),
// the others as wide character items.
enum { CODEPAGE_NONE = 0, CODEPAGE_MAZOVIA = 1, CODEPAGE_LATIN2 = 2, CODEPAGE_WINDOWS = 3, CODEPAGE_ISO = 4,
       CODEPAGE_UTF8 = 5 };

extern unsigned char char_codepage;     // 0 none, 1..4 the tables below, 5 UTF-8
extern const unsigned char chartable_pol_mazovia[POLISH_LETTERS];
extern const unsigned char chartable_pol_latin2[POLISH_LETTERS];
extern const unsigned char chartable_pol_windows[POLISH_LETTERS];
extern const unsigned char chartable_pol_iso[POLISH_LETTERS];
extern const unsigned short polish_unicode[POLISH_LETTERS];

// If `byte` is a Polish letter of the selected code page, *out = 128 + its
// index; otherwise *out is left as it is.
void konwersja_polskich_liter(unsigned char byte, unsigned char *out);

// Unicode of byte `b` (128..255) in code page `codepage` (0 gives
// Windows-1252; codepage 1..4 as above; 437 gives DOS code page 437). Bytes
// below 128 are themselves; a byte a code page leaves undefined gives the C1
// control of the same value.
unsigned short codepage_to_unicode(int codepage, unsigned char b);

// The Polish letter code (128..145) of Unicode character `code`, or -1.
int polish_code_of(unsigned int code);

// Decodes the UTF-8 character at p (p < end): returns its code and sets *n
// to the bytes it takes. A byte sequence that is no UTF-8 character (a stray
// or missing continuation byte, an overlong form, a surrogate, beyond
// U+10FFFF) gives U+FFFD for its first byte alone, or for the start of a
// character the end cuts.
unsigned int utf8_decode(const unsigned char *p, const unsigned char *end, int *n);

#endif
