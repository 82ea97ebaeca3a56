// src/common/uifont.h - the font of the reader's own words (windows, message
// boxes, notices, start-up lines): a TrueType font with every Polish letter,
// drawn anti-aliased by the text kit behind an Allegro FONT, so that the
// library's dialog objects and textout draw with it too.
#ifndef PAGINOR_COMMON_UIFONT_H
#define PAGINOR_COMMON_UIFONT_H
#include <allegro.h>

// The shipped font, under exe_path, and its pixel size. A text line is
// UI_LINE_H pixels high: the letters (accents and descenders included) with
// two free pixel rows above and below them, so that a list's focus frame on
// a line's outer rows never touches a letter.
#define UI_FONT_FILE "FONTS/DejaVuSans.ttf"
enum { UI_FONT_PX = 12, UI_LINE_H = 19, UI_TEXT_TOP = 2 };

// The font as an Allegro FONT (text_height gives UI_LINE_H; the letters'
// line top stands UI_TEXT_TOP below the y given to textout). Loaded on first
// use; where the font file cannot be loaded, Allegro's own font.
FONT *ui_font(void);
// 1 when ui_font() is the shipped font (not Allegro's stand-in).
int ui_font_loaded(void);
// Releases the font; before alfont_exit. A later ui_font() loads it again.
void release_ui_font(void);

// While an object of this type lives, Allegro's `font` (which the dialog
// objects draw with) is ui_font(); the one before comes back at its end.
struct ui_font_scope {
    FONT *before;
    ui_font_scope();
    ~ui_font_scope();
};

// The start-up lines, drawn on the screen in white: line `row` (0 the first)
// says `text`; progress_word writes the result `word` a space after it.
void progress_line(int row, const char *text);
void progress_word(int row, const char *word);
// The rectangle of the place progress_word writes in, `w` pixels wide.
void progress_word_place(int row, int w, int *x, int *y, int *h);

#endif
