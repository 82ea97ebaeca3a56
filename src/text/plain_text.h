// src/text/plain_text.h - an article's text as the reader shows it, one byte
// per character, for finding words: from the markup (as the compiler reads
// it: tags dropped, entities and code pages decoded, raw blocks kept) or from
// the compiled stream of the current article.
#ifndef PAGINOR_TEXT_PLAIN_TEXT_H
#define PAGINOR_TEXT_PLAIN_TEXT_H
#include <stdint.h>

// The two forms of a character. PLAIN_FOLDED: letters in lower case and
// without diacritics (Polish and the other Latin letters), for matching.
// PLAIN_SHOWN: the case kept, for showing in the built-in font. In both
// every character is one byte, so the two forms of a text line up:
// whitespace runs become one byte (a space, or in PLAIN_SHOWN a newline when
// a line ends in the run; none before the first character), and a character
// without a plain Latin letter becomes PLAIN_OTHER.
enum { PLAIN_FOLDED = 0, PLAIN_SHOWN = 1, PLAIN_OTHER = 0x1A };

// The byte of Unicode character `code` in `form` (whitespace: ' ').
unsigned char plain_char(unsigned int code, int form);

// Writes the text of `len` bytes of markup to out (room for `len` bytes: the
// text is never longer than its markup) and returns its length. Each article
// starts without a code page, as the compiler does for an article of its own.
long plain_text_of_markup(const unsigned char *markup, long len, int form, unsigned char *out);

// The same for the current compiled stream (compiled_text_count bytes): at
// most `size` bytes to out and, when `where` is not NULL, the stream index
// each byte comes from. Returns the length.
long plain_text_of_stream(int form, unsigned char *out, int *where, long size);

// The text of the markup as its Unicode characters, one for each byte the
// two forms give, so that a place in the folded text is the same place
// here: whitespace as in PLAIN_SHOWN (' ' or '\n'), every other character
// as it is shown, with its case and diacritics, in any script; a control
// character, which shows nothing, U+FFFD. `out` has room for `len`
// characters. Returns the number written.
long plain_codes_of_markup(const unsigned char *markup, long len, uint32_t *out);

// The character of Unicode character `code` in that text.
unsigned int plain_code(unsigned int code);

// The Unicode letter a byte of PLAIN_FOLDED stands for: the byte itself
// below 128, the small basic letter of a Cyrillic or Greek byte, 0 for
// PLAIN_OTHER and for a byte no character folds to.
unsigned int plain_folded_code(unsigned char folded);

// Writes the UTF-8 bytes of `code` (U+FFFD for one that is no character)
// to out (room for 4) and returns their number.
int plain_utf8(unsigned int code, char *out);

// Folds the UTF-8 text `query` as PLAIN_FOLDED does (whitespace runs become
// one space; none at either end); a character without a plain Latin letter
// becomes a byte no text holds. At most size - 1 bytes and a terminator.
// Returns the length.
int plain_query(const char *query, unsigned char *out, int size);

#endif
