// src/skin/skin_state.cpp - the skin's globals, kept apart from its functions
// so that any module's tests link without the whole program.
#include "skin/skin.h"

// Shared skin state that either loader fills in; reset_skin() only drops the pointers, so
// release_skin() frees what they own first.
DATAFILE *skin_data;
area_rect text_area, up_area, down_area, left_area, right_area, menu_area,
    setup_area, help_area, exit_area, music_area, save_area;
int default_font_color, link_font_color, active_font_color;
int default_font_bgcolor = -1, active_font_bgcolor = -1;
int col_bk, col_bar, col_body, col_dark, col_light, col_txt_body;
BITMAP *tmp_sprite;
int skin_generation;

int inside_area(const area_rect *a, int x, int y)
{
    // Strict on all sides: a zeroed area holds no point, and x = 260 between 220..260 and 260..300
    // hits neither.
    return a->x1 < x && x < a->x2 && a->y1 < y && y < a->y2;
}

void reset_skin(void)
{
    static const area_rect none = {0, 0, 0, 0};
    skin_data = NULL;
    // A later skin may land at the freed block's address; the changed count still makes
    // skin_dimmed_face() discard its old faces.
    skin_generation++;
    text_area = up_area = down_area = left_area = right_area = menu_area = none;
    setup_area = help_area = exit_area = music_area = save_area = none;
    default_font_color = link_font_color = active_font_color = 0;
    default_font_bgcolor = active_font_bgcolor = -1;
    col_bk = col_bar = col_body = col_dark = col_light = col_txt_body = 0;
    tmp_sprite = NULL;
}
