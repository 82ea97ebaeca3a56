// src/skin/skin.h - the skin: 31 slots used by index, the panel layout, the
// text colours and fonts; loaded from SKINS/50deroz.skn or built in memory.
#ifndef PAGINOR_SKIN_SKIN_H
#define PAGINOR_SKIN_SKIN_H
#include <allegro.h>

enum { SKIN_SLOTS = 31, ABSENT_OBJECT_SIZE = 1030 };

// Slots of the skin datafile.
enum {
    SKIN_INTRO = 1, SKIN_OUTRO = 2, SKIN_BACKGROUND = 3, SKIN_OVERLAY = 4,
    SKIN_UP_PRESSED = 5, SKIN_UP_HOVER = 6, SKIN_DOWN_PRESSED = 7, SKIN_DOWN_HOVER = 8,
    SKIN_LEFT_PRESSED = 9, SKIN_LEFT_HOVER = 10, SKIN_RIGHT_PRESSED = 11, SKIN_RIGHT_HOVER = 12,
    SKIN_MENU_PRESSED = 13, SKIN_MENU_HOVER = 14, SKIN_SETUP_PRESSED = 15, SKIN_SETUP_HOVER = 16,
    SKIN_HELP_PRESSED = 17, SKIN_HELP_HOVER = 18, SKIN_EXIT_PRESSED = 19, SKIN_EXIT_HOVER = 20,
    SKIN_MUSIC_PRESSED = 21, SKIN_MUSIC_HOVER = 22, SKIN_SAVE_PRESSED = 23, SKIN_SAVE_HOVER = 24,
    SKIN_LEFT_DISABLED = 25, SKIN_RIGHT_DISABLED = 26, SKIN_MUSIC_OFF = 27,
    SKIN_POINTER = 28, SKIN_POINTER_PRESSED = 29, SKIN_POINTER_LINK = 30
};

// A panel rectangle; a point is inside when x1 < x < x2 and y1 < y < y2.
struct area_rect {
    int x1, y1, x2, y2;
};
// True when (x, y) lies strictly inside `a`.
int inside_area(const area_rect *a, int x, int y);

extern DATAFILE *skin_data;     // SKIN_SLOTS entries
extern area_rect text_area, up_area, down_area, left_area, right_area, menu_area,
    setup_area, help_area, exit_area, music_area, save_area;
extern int default_font_color, link_font_color, active_font_color;
extern int default_font_bgcolor, active_font_bgcolor;
extern int col_bk, col_bar, col_body, col_dark, col_light, col_txt_body;
extern BITMAP *tmp_sprite;
extern int skin_generation;     // counts reset_skin calls: what was made for a skin ends with it

// Sets every global above to its start value (no skin, zero areas and
// colours, transparent text backgrounds). Frees nothing: a skin, once set,
// lives until the process ends.
void reset_skin(void);

// Frees the skin (loaded or built in) and the default and preformatted
// fonts, then reset_skin(). The reader keeps its skin to the end and never
// calls this; tests and fuzz targets that load many skins do.
void release_skin(void);

// Loads SKINS/50deroz.skn (through the datafile check) and sets the skin's
// values, printing "ok" at (133, 15); otherwise "none: using default" and
// generate_default_skin().
void load_skin(void);
// Builds the built-in skin in memory and sets the same values; needs the
// colour depth set, the text kit started and res_x, res_y. A bitmap or the
// entry block that cannot be allocated ends the program.
void generate_default_skin(void);
// Paints the 25 x 25 icon gradient and outline into tmp_sprite. Each of r, g,
// b is a fixed channel value 0..255, or -1 for a channel following the ramp.
void generate_menu_icon(int r, int g, int b);
// Glyph painters: each draws its glyph over the gradient in tmp_sprite.
void generate_menu_icon_left(void);
void generate_menu_icon_right(void);
void generate_menu_icon_m(void);
void generate_menu_icon_s(void);
void generate_menu_icon_h(void);
// The bitmap of `slot`, or NULL when the slot is absent (size 1030), missing,
// not a bitmap, or a refused picture. Slots 3 and 4 are always present.
BITMAP *skin_bitmap(int slot);

// The face of a panel button that cannot act now (back or forward with
// nothing there, the music switched off), to be drawn opaque at (*x, *y):
// the skin's own picture in `own_slot` (25 back, 26 forward, 27 music off)
// when it is as large as the button's hover sprite in `hover_slot`, else the
// background and overlay under `area` darkened (made once and kept until
// another skin asks). NULL when the area lies off the screen.
BITMAP *skin_dimmed_face(int own_slot, int hover_slot, const area_rect *area, int *x, int *y);

#endif
