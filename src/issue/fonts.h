// src/issue/fonts.h - the reader's fonts: the skin's default font, the
// preformatted font, the ascii bitmap font and the 30 named font styles.
#ifndef PAGINOR_ISSUE_FONTS_H
#define PAGINOR_ISSUE_FONTS_H
#include <allegro.h>
#include <alfont.h>
#include "common/paths.h"

enum { FONT_NAME_SIZE = 32, STYLE_NAME_SIZE = 20, FONT_STYLES_SIZE = 30 };

struct font_style {
    ALFONT_FONT *font;
    char name[STYLE_NAME_SIZE];   // upper case, at most 19 characters
};

extern ALFONT_FONT *default_font;
extern char default_font_name[FONT_NAME_SIZE];
extern int default_font_size;
extern ALFONT_FONT *pre_font;
extern char pre_font_name[FONT_NAME_SIZE];
extern int pre_font_size;
extern DATAFILE *dos_font_data;
extern FONT *dos_font;
extern font_style font_styles[FONT_STYLES_SIZE];
extern int font_styles_nr;
extern char font_path[PATH_SIZE];

// Loads sys_path_str + "/fonts/" + file (exact name first, then ignoring
// case) into *handle at `size` pixels. A font that does not load ends the
// program with "Nie znaleziono czcionki." (and, on standard error, the file
// and that "paginor -s" sets the folder).
void load_font(ALFONT_FONT **handle, const char *file, int size);
// load_font into the next style record and stores `name` with a-z in upper
// case, cut to STYLE_NAME_SIZE - 1 characters. Does nothing once all
// FONT_STYLES_SIZE records are made.
void create_font_style(const char *name, const char *file, int size);
// Loads FONTS/dos_font.dat (ends the program with "Nie znaleziono
// czcionki." when it is missing, unreadable or its first object is no font)
// and creates the 30 styles in table order.
void load_font_styles(void);
// The first font file that the reader loads from `system_path` + "/fonts"
// (the preformatted font and the style files, found as load_font finds
// them) and that is not there; NULL when every one is.
const char *missing_font_file(const char *system_path);
// Sets every font global back to its start value (nothing is released).
void reset_fonts(void);

#endif
