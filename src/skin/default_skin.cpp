// src/skin/default_skin.cpp - the built-in skin, drawn in memory when the
// skin file does not load: a white page, a grey top bar with five buttons,
// a scroll column on the right, an exit cross and a link pointer.
#include <stdlib.h>
#include <alfont.h>
#include "skin/skin.h"
#include "skin/skin_internal.h"
#include "common/screen.h"
#include "issue/fonts.h"
#include "common/allbase.h"
#include "common/words.h"
#include "common/uifont.h"

static const char gfx_init_error_s[] = N_("Cannot start the graphics.");

enum { FACE_W = 41, FACE_H = 30, ICON_SIZE = 25 };
// The top of a button label's line in the reader's font (its letters stand
// UI_TEXT_TOP below): lower-case letters where the 8x8 ones were, the
// ascenders below the icon's glyph.
enum { SKIN_LABEL_Y = 8 };

// Created objects in the order of creation, with their sizes; 0 means a full
// screen (res_x x res_y).
static const struct { int slot, w, h; } created_objects[] = {
    {SKIN_BACKGROUND, 0, 0},
    {SKIN_OVERLAY, 0, 0},
    {SKIN_LEFT_PRESSED, FACE_W, FACE_H},
    {SKIN_LEFT_HOVER, FACE_W, FACE_H},
    {SKIN_RIGHT_PRESSED, FACE_W, FACE_H},
    {SKIN_RIGHT_HOVER, FACE_W, FACE_H},
    {SKIN_MENU_PRESSED, FACE_W, FACE_H},
    {SKIN_MENU_HOVER, FACE_W, FACE_H},
    {SKIN_SETUP_PRESSED, FACE_W, FACE_H},
    {SKIN_SETUP_HOVER, FACE_W, FACE_H},
    {SKIN_HELP_PRESSED, FACE_W, FACE_H},
    {SKIN_HELP_HOVER, FACE_W, FACE_H},
    {SKIN_POINTER_LINK, 15, 14},
    {SKIN_UP_PRESSED, 15, 16},
    {SKIN_DOWN_PRESSED, 15, 16},
    {SKIN_EXIT_HOVER, 17, 17},
    {SKIN_EXIT_PRESSED, 17, 17},
};

// The five top buttons: icon colours (-1: the channel follows the ramp),
// glyph and label, in the order the faces are drawn.
static const struct button_face {
    int hover_slot, pressed_slot;
    int r, g, b;
    void (*glyph)(void);
    const char *label;
} button_faces[] = {
    {SKIN_LEFT_HOVER, SKIN_LEFT_PRESSED, 222, -1, 193, generate_menu_icon_left, NULL},
    {SKIN_MENU_HOVER, SKIN_MENU_PRESSED, 128, -1, 245, generate_menu_icon_m, N_("menu")},
    {SKIN_SETUP_HOVER, SKIN_SETUP_PRESSED, 245, -1, 128, generate_menu_icon_s, N_("sets")},
    {SKIN_HELP_HOVER, SKIN_HELP_PRESSED, -1, 210, 70, generate_menu_icon_h, N_("help")},
    {SKIN_RIGHT_HOVER, SKIN_RIGHT_PRESSED, 222, -1, 193, generate_menu_icon_right, NULL},
};

// The entry block made by the generator, so that it can be told apart from
// a loaded skin when the skin is released.
static DATAFILE *generated_skin;

static BITMAP *slot_bitmap(int slot)
{
    return (BITMAP *)skin_data[slot].dat;
}

void generate_menu_icon(int r, int g, int b)
{
    int y, v;
    for (y = 0; y < ICON_SIZE; y++) {
        v = 116 + 4 * y;
        hline(tmp_sprite, 0, y, 24, makecol(r < 0 ? v : r, g < 0 ? v : g, b < 0 ? v : b));
    }
    line(tmp_sprite, 1, 0, 23, 0, col_dark);
    line(tmp_sprite, 0, 1, 0, 23, col_dark);
    line(tmp_sprite, 24, 1, 24, 23, col_dark);
    line(tmp_sprite, 1, 24, 23, 24, col_dark);
    putpixel(tmp_sprite, 0, 0, col_body);
    putpixel(tmp_sprite, 24, 0, col_body);
    putpixel(tmp_sprite, 24, 24, col_body);
    putpixel(tmp_sprite, 0, 24, col_body);
}

// An arrow pointing left, tip at (0, 12): the corners above and below it are
// cut away in the body colour.
void generate_menu_icon_left(void)
{
    triangle(tmp_sprite, 0, 0, 24, 0, 0, 12, col_body);
    line(tmp_sprite, 24, 0, 0, 12, col_dark);
    triangle(tmp_sprite, 0, 12, 25, 25, 0, 25, col_body);
    line(tmp_sprite, 24, 24, 0, 12, col_dark);
}

void generate_menu_icon_right(void)
{
    triangle(tmp_sprite, 0, 0, 24, 0, 24, 12, col_body);
    line(tmp_sprite, 0, 0, 24, 12, col_dark);
    triangle(tmp_sprite, 24, 12, 25, 25, 0, 25, col_body);
    line(tmp_sprite, 0, 24, 24, 12, col_dark);
}

void generate_menu_icon_m(void)
{
    line(tmp_sprite, 7, 12, 7, 23, col_dark);
    line(tmp_sprite, 9, 12, 9, 23, col_dark);
    line(tmp_sprite, 15, 12, 15, 23, col_dark);
    line(tmp_sprite, 17, 12, 17, 23, col_dark);
    putpixel(tmp_sprite, 8, 11, col_dark);
    putpixel(tmp_sprite, 16, 11, col_dark);
    line(tmp_sprite, 8, 12, 8, 23, col_body);
    line(tmp_sprite, 16, 12, 16, 23, col_body);
    line(tmp_sprite, 7, 24, 9, 24, col_body);
    line(tmp_sprite, 15, 24, 17, 24, col_body);
}

// Two grooves: from the right edge at rows 7 to 9, from the left at 16 to 18.
void generate_menu_icon_s(void)
{
    line(tmp_sprite, 24, 7, 24, 9, col_body);
    line(tmp_sprite, 23, 8, 12, 8, col_body);
    line(tmp_sprite, 0, 16, 0, 18, col_body);
    line(tmp_sprite, 1, 17, 11, 17, col_body);
    line(tmp_sprite, 12, 7, 23, 7, col_dark);
    line(tmp_sprite, 12, 9, 23, 9, col_dark);
    line(tmp_sprite, 1, 16, 11, 16, col_dark);
    line(tmp_sprite, 1, 18, 11, 18, col_dark);
    putpixel(tmp_sprite, 11, 8, col_dark);
    putpixel(tmp_sprite, 12, 17, col_dark);
}

// Two notches, from the top and from the bottom edge.
void generate_menu_icon_h(void)
{
    line(tmp_sprite, 11, 0, 13, 0, col_body);
    line(tmp_sprite, 11, 24, 13, 24, col_body);
    line(tmp_sprite, 12, 1, 12, 5, col_body);
    line(tmp_sprite, 12, 19, 12, 23, col_body);
    line(tmp_sprite, 11, 1, 11, 5, col_dark);
    line(tmp_sprite, 13, 1, 13, 5, col_dark);
    line(tmp_sprite, 11, 19, 11, 23, col_dark);
    line(tmp_sprite, 13, 19, 13, 23, col_dark);
    putpixel(tmp_sprite, 12, 6, col_dark);
    putpixel(tmp_sprite, 12, 18, col_dark);
}


static void set_area(area_rect *a, int x1, int y1, int x2, int y2)
{
    a->x1 = x1;
    a->y1 = y1;
    a->x2 = x2;
    a->y2 = y2;
}

static void set_default_areas(void)
{
    int half = res_x / 2;
    set_area(&text_area, 8, 40, res_x - 16, res_y - 8);
    set_area(&up_area, res_x - 15, 31, res_x, 46);
    set_area(&down_area, res_x - 15, res_y - 16, res_x, res_y);
    set_area(&left_area, half - 100, 0, half - 60, 30);
    set_area(&menu_area, half - 60, 0, half - 20, 30);
    set_area(&setup_area, half - 20, 0, half + 20, 30);
    set_area(&help_area, half + 20, 0, half + 60, 30);
    set_area(&right_area, half + 60, 0, half + 100, 30);
    set_area(&exit_area, res_x - 20, 0, res_x - 3, 17);
    set_area(&music_area, 0, 0, 0, 0);
    set_area(&save_area, 0, 0, 0, 0);
}

// Allocates the entry block and every bitmap; a failure ends the program
// before anything is drawn.
static void create_default_objects(void)
{
    int i, w, h;
    BITMAP *bmp;

    tmp_sprite = create_bitmap(ICON_SIZE, ICON_SIZE);
    if (!tmp_sprite)
        FatalError(_(gfx_init_error_s));

    col_bk = makecol(255, 255, 255);
    col_light = makecol(255, 255, 255);
    col_dark = makecol(0, 0, 0);
    col_body = makecol(190, 190, 190);
    col_txt_body = makecol(50, 50, 50);
    col_bar = makecol(220, 220, 220);

    // One entry more than the slots: the DAT_END that ends every datafile.
    skin_data = (DATAFILE *)calloc(SKIN_SLOTS + 1, sizeof(DATAFILE));
    if (!skin_data)
        FatalError(_(gfx_init_error_s));
    for (i = 0; i < SKIN_SLOTS; i++)
        skin_data[i].size = ABSENT_OBJECT_SIZE;
    skin_data[SKIN_SLOTS].type = DAT_END;
    generated_skin = skin_data;

    for (i = 0; i < (int)(sizeof created_objects / sizeof created_objects[0]); i++) {
        w = created_objects[i].w ? created_objects[i].w : res_x;
        h = created_objects[i].h ? created_objects[i].h : res_y;
        bmp = create_bitmap(w, h);
        if (!bmp)
            FatalError(_(gfx_init_error_s));
        // The type tells skin_bitmap() that `dat` is a bitmap.
        skin_data[created_objects[i].slot].type = DAT_BITMAP;
        skin_data[created_objects[i].slot].dat = bmp;
        skin_data[created_objects[i].slot].size = 1;
    }
}

// The top bar of the overlay: body, dark bottom line, shaded ends, grooves
// around the button group and the five grey icons.
static void draw_top_bar(BITMAP *overlay)
{
    static void (*const glyphs[])(void) = {
        generate_menu_icon_left, generate_menu_icon_m, generate_menu_icon_s,
        generate_menu_icon_h, generate_menu_icon_right,
    };
    static const int icon_x[] = {-92, -52, -12, 28, 68};
    int half = res_x / 2, i, v;

    clear_to_color(overlay, makecol(255, 0, 255));
    rectfill(overlay, 0, 0, res_x, 29, col_body);
    hline(overlay, 0, 30, res_x, col_dark);
    for (i = 0; i < 100; i++) {
        v = 90 + i;
        vline(overlay, i, 0, 29, makecol(v, v, v));
    }
    for (i = 0; i < 100; i++) {
        v = 190 - i;
        vline(overlay, res_x - 100 + i, 0, 29, makecol(v, v, v));
    }
    vline(overlay, half - 110, 0, 29, col_dark);
    vline(overlay, half - 111, 0, 29, col_light);
    vline(overlay, half + 111, 0, 29, col_dark);
    vline(overlay, half + 110, 0, 29, col_light);
    for (i = 0; i < 5; i++) {
        generate_menu_icon(-1, -1, -1);
        glyphs[i]();
        draw_sprite(overlay, tmp_sprite, half + icon_x[i], 3);
    }
}

// One 41 x 30 button face: the icon in a raised frame (`raised` non-zero)
// or a sunken one, with the label white over a black shadow.
static void draw_button_face(BITMAP *face, const button_face *bf, int raised)
{
    int top_left = raised ? col_light : col_dark;
    int bottom_right = raised ? col_dark : col_light;

    generate_menu_icon(bf->r, bf->g, bf->b);
    bf->glyph();
    rectfill(face, 0, 0, 40, 29, col_body);
    vline(face, 0, 0, 29, top_left);
    hline(face, 0, 0, 40, top_left);
    vline(face, 40, 1, 29, bottom_right);
    hline(face, 1, 29, 40, bottom_right);
    draw_sprite(face, tmp_sprite, 8, 3);
    if (bf->label) {
        // The reader's own font, in the user's language, its letters' line
        // centred on the icon's lower half; where the font is not there,
        // Allegro's 8x8 font where it always stood.
        FONT *label_font = ui_font();
        int y = label_font == font ? 12 : SKIN_LABEL_Y;
        const char *label = _(bf->label);
        textout_centre_ex(face, label_font, label, 21, y + 1, col_dark, -1);
        textout_centre_ex(face, label_font, label, 20, y, col_light, -1);
    }
}

// The frame of the pressed scroll buttons, 15 x 16: dark top and left,
// light bottom and right.
static void draw_sunken_scroll_button(BITMAP *b)
{
    rectfill(b, 0, 0, 14, 15, col_body);
    line(b, 0, 0, 14, 0, col_dark);
    line(b, 0, 0, 0, 15, col_dark);
    line(b, 0, 15, 14, 15, col_light);
    line(b, 14, 15, 14, 0, col_light);
}

static void draw_scroll_column(BITMAP *overlay)
{
    int right = res_x - 1, bottom = res_y - 1;

    rectfill(overlay, res_x - 15, 31, right, 46, col_body);
    vline(overlay, res_x - 15, 31, 46, col_light);
    hline(overlay, res_x - 15, 31, right, col_light);
    vline(overlay, res_x - 1, 32, 46, col_dark);
    hline(overlay, res_x - 14, 46, right, col_dark);
    triangle(overlay, res_x - 8, 36, res_x - 4, 41, res_x - 12, 41, col_txt_body);

    draw_sunken_scroll_button(slot_bitmap(SKIN_UP_PRESSED));
    triangle(slot_bitmap(SKIN_UP_PRESSED), 7, 5, 11, 10, 3, 10, col_txt_body);

    rectfill(overlay, res_x - 15, 47, right, res_y - 16, col_bar);

    rectfill(overlay, res_x - 15, res_y - 16, right, bottom, col_body);
    vline(overlay, res_x - 15, res_y - 16, 46, col_light);
    hline(overlay, res_x - 15, res_y - 16, right, col_light);
    vline(overlay, res_x - 1, 32, bottom, col_dark);
    hline(overlay, res_x - 15, res_y - 1, right, col_dark);
    triangle(overlay, res_x - 8, res_y - 6, res_x - 4, res_y - 10, res_x - 12, res_y - 10,
             col_txt_body);

    draw_sunken_scroll_button(slot_bitmap(SKIN_DOWN_PRESSED));
    triangle(slot_bitmap(SKIN_DOWN_PRESSED), 7, 10, 11, 6, 3, 6, col_txt_body);
}

// The exit cross on the overlay and the two frames whose inside stays
// transparent, so the cross shows through them.
static void draw_exit(BITMAP *overlay)
{
    int mask = makecol(255, 0, 255);
    BITMAP *hover = slot_bitmap(SKIN_EXIT_HOVER);
    BITMAP *pressed = slot_bitmap(SKIN_EXIT_PRESSED);

    line(overlay, res_x - 15, 5, res_x - 8, 12, col_light);
    line(overlay, res_x - 14, 5, res_x - 7, 12, col_body);
    line(overlay, res_x - 8, 5, res_x - 15, 12, col_light);
    line(overlay, res_x - 7, 5, res_x - 14, 12, col_body);

    rectfill(hover, 0, 0, 16, 16, mask);
    line(hover, 16, 16, 16, 0, col_dark);
    line(hover, 16, 16, 0, 16, col_dark);
    line(hover, 0, 0, 16, 0, col_light);
    line(hover, 0, 0, 0, 16, col_light);

    rectfill(pressed, 0, 0, 16, 16, mask);
    line(pressed, 0, 0, 16, 0, col_dark);
    line(pressed, 0, 0, 0, 16, col_dark);
    line(pressed, 16, 16, 16, 0, col_light);
    line(pressed, 16, 16, 0, 16, col_light);
}

// A black upward triangle with a white edge on its slanted sides.
static void draw_link_pointer(BITMAP *p)
{
    rectfill(p, 0, 0, 15, 14, makecol(255, 0, 255));
    triangle(p, 7, 0, 15, 14, 0, 14, makecol(255, 255, 255));
    triangle(p, 7, 2, 13, 13, 2, 13, makecol(0, 0, 0));
}

void generate_default_skin(void)
{
    int i, n = (int)(sizeof button_faces / sizeof button_faces[0]);
    BITMAP *overlay;

    set_skin_text("TIMES.TTF", 15, makecol(0, 0, 0), makecol(0, 0, 255));
    set_default_areas();
    create_default_objects();

    clear_to_color(slot_bitmap(SKIN_BACKGROUND), col_bk);
    overlay = slot_bitmap(SKIN_OVERLAY);
    draw_top_bar(overlay);
    for (i = 0; i < n; i++)
        draw_button_face(slot_bitmap(button_faces[i].hover_slot), &button_faces[i], 1);
    draw_scroll_column(overlay);
    draw_exit(overlay);
    draw_link_pointer(slot_bitmap(SKIN_POINTER_LINK));
    for (i = 0; i < n; i++)
        draw_button_face(slot_bitmap(button_faces[i].pressed_slot), &button_faces[i], 0);
}

int release_generated_skin(void)
{
    int i;
    if (!generated_skin || skin_data != generated_skin)
        return 0;
    for (i = 0; i < SKIN_SLOTS; i++)
        if (skin_data[i].size != ABSENT_OBJECT_SIZE && skin_data[i].dat)
            destroy_bitmap((BITMAP *)skin_data[i].dat);
    free(skin_data);
    skin_data = generated_skin = NULL;
    if (tmp_sprite)
        destroy_bitmap(tmp_sprite);
    tmp_sprite = NULL;
    return 1;
}
