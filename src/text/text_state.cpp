// src/text/text_state.cpp - the text engine's globals, kept apart from its
// functions so that any module's tests link without the whole program.
#include "text/stream.h"
#include "text/polish.h"
#include "text/layout.h"
#include "text/render.h"
#include "text/compile_internal.h"

unsigned char *compiled_text;
int compiled_text_size, compiled_text_count;
unsigned char *dst_ptr, *src_ptr;
unsigned int compiled_text_serial;

unsigned char char_codepage;

link_entry *links;
int link_nr;
int space_width;
int cursor_x, cursor_y;

int pix_to_next_line;
int text_end;
unsigned char display_mode;
ALFONT_FONT *active_font;
int active_center;
char text_string[TEXT_STRING_SIZE];
int mark_from = -1, mark_to = -1;
int mark_seen, mark_x1, mark_y1, mark_x2, mark_y2;

compile_state cs;
char cs_token[TOKEN_SIZE];
int cs_font_height;
int cs_line_default;
