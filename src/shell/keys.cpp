// src/shell/keys.cpp - scrolling by keys and wheel, and leaving by Esc.
#include <allegro.h>
#include "shell/keys.h"
#include "common/allbase.h"
#include "common/screen.h"
#include "text/render.h"

void scroll_by_keys(int page)
{
    if (key[KEY_ESC])
        application_end = -1;
    if (key[KEY_UP])
        text_start_pos_y += text_move;
    if (key[KEY_DOWN])
        text_start_pos_y -= text_move;
    if (key[KEY_PGUP])
        text_start_pos_y += page;
    if (key[KEY_PGDN])
        text_start_pos_y -= page;
    if (key[KEY_HOME])
        text_start_pos_y = 0;
    if (key[KEY_END])
        text_start_pos_y = page - text_end;
}

void scroll_by_wheel(void)
{
    int z = mouse_z;
    if (z == last_mouse_z)
        return;
    text_start_pos_y += (z - last_mouse_z) * sensitive_mouse_z * text_move;
    last_mouse_z = z;
}

void clamp_scroll(void)
{
    if (text_start_pos_y > 0)
        text_start_pos_y = 0;
}
