// src/skin/skin_text.cpp - the text of a skin, the same set-up for the loaded
// and the built-in skin: the default and preformatted fonts and the colours.
#include <alfont.h>
#include "skin/skin.h"
#include "skin/skin_internal.h"
#include "common/paths.h"
#include "issue/fonts.h"

void set_skin_text(const char *font_name, int font_size, int text_color, int link_color)
{
    copy_or_die(default_font_name, FONT_NAME_SIZE, font_name);
    default_font_size = font_size;
    default_font_color = text_color;
    link_font_color = link_color;
    active_font_color = default_font_color;
    default_font_bgcolor = -1;
    active_font_bgcolor = default_font_bgcolor;
    alfont_text_mode(active_font_bgcolor);
    // Allegro's old name for the built-in font's background, still honoured.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    text_mode(active_font_bgcolor);
#pragma GCC diagnostic pop
    load_font(&default_font, default_font_name, default_font_size);
    copy_or_die(pre_font_name, FONT_NAME_SIZE, "DOSAPP.FON");
    pre_font_size = 12;
    load_font(&pre_font, pre_font_name, pre_font_size);
}
