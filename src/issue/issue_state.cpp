// src/issue/issue_state.cpp - the issue data's globals, kept apart from its
// functions so that any module's tests link without the whole program.
#include "issue/issue.h"
#include "issue/fonts.h"

DATAFILE *zin_data, *zin_data_data, *data_object;
char ident_str[IDENT_SIZE];
char zin_data_file_name[PATH_SIZE];
unsigned long long zin_file_hash;
int zin_file_hash_known;

ALFONT_FONT *default_font;
char default_font_name[FONT_NAME_SIZE];
int default_font_size;
ALFONT_FONT *pre_font;
char pre_font_name[FONT_NAME_SIZE];
int pre_font_size;
DATAFILE *dos_font_data;
FONT *dos_font;
font_style font_styles[FONT_STYLES_SIZE];
int font_styles_nr;
char font_path[PATH_SIZE];
