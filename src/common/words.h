// src/common/words.h - the reader's words in the user's language: gettext
// over the "paginor" catalogues, chosen from LANGUAGE, LC_ALL, LC_MESSAGES
// and LANG like every GNU program; English (the words in the source) for C
// and for languages without a catalogue.
#ifndef PAGINOR_COMMON_WORDS_H
#define PAGINOR_COMMON_WORDS_H
#include <libintl.h>

// A word the user sees, translated (always UTF-8, as Allegro's text format).
#define _(text) gettext(text)
// A word kept untranslated where it stands (a table) and translated where it
// is shown with _(); xgettext collects both.
#define N_(text) text

// Sets the user's locale (numbers stay in the C form) and binds the
// catalogues: the "locale" folder beside the executable (the portable tree)
// when there is one, else the installed prefix's share/locale. Safe to call
// more than once; only the first call acts.
void start_words(void);

// The folder the catalogues were bound to ("" before start_words).
const char *words_folder(void);

// Copies `text` (UTF-8) into `out` of `size` bytes with the Latin letters
// beyond ASCII written without their marks ("Błąd" -> "Blad") and any other
// character as '?': for a box shown by a program that has no font for them.
void words_in_ascii(const char *text, char *out, int size);

// `reason` (an English reason from a table, perhaps followed by ": " and a
// detail such as a file name or the system's error text) in the user's
// language, in `out` of `size` bytes; returns out.
const char *reason_words(const char *reason, char *out, int size);

#endif
