// src/skin/skin_internal.h - what the skin's two sources share between them:
// the loaded skin (skin.cpp) and the built-in one (default_skin.cpp).
#ifndef PAGINOR_SKIN_SKIN_INTERNAL_H
#define PAGINOR_SKIN_SKIN_INTERNAL_H

// Frees the built-in skin's objects, its entry block and tmp_sprite when
// skin_data is the built-in skin; returns 1 then, 0 when it is not
// (default_skin.cpp).
int release_generated_skin(void);

// The text of a skin: the default font (file and pixel size) with the text
// and link colours, transparent text backgrounds in both text systems, then
// the preformatted font. A font that does not load ends the program
// (skin_text.cpp).
void set_skin_text(const char *font_name, int font_size, int text_color, int link_color);

#endif
