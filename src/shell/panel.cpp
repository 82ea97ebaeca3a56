// src/shell/panel.cpp - the panel buttons: their faces and their clicks.
#include <allegro.h>
#include "shell/panel.h"
#include "shell/history.h"
#include "shell/keypress.h"
#include "shell/pointer.h"
#include "shell/save.h"
#include "shell/scroll.h"
#include "common/allbase.h"
#include "common/config.h"
#include "common/screen.h"
#include "media/video2d.h"
#include "media/msxmid.h"
#include "skin/skin.h"
#include "windows/setup.h"
#include "windows/help.h"

// The panel buttons in the order they are drawn and handled.
enum { BUTTONS = 10 };
static void click_back(void) { history_back(); }
static void click_menu(void) { history_index(); }
void after_window(void)
{
    swallow_held_input();
    pass_x = mouse_x;
    pass_y = mouse_y;
}

static void click_setup(void)
{
    show_mouse(screen);
    do_setup();
    show_mouse(NULL);
    after_window();
}
void show_help_window(void)
{
    show_mouse(screen);
    do_help();
    show_mouse(NULL);
    after_window();
}
static void click_help(void) { show_help_window(); }
static void click_forward(void) { history_forward(); }
// Set for the pass whose press of the left button is new: a held arrow
// starts its count of lines anew.
static int arrow_press_new;
static void click_up(void) { held_arrow_scroll(-1, arrow_press_new); }
static void click_down(void) { held_arrow_scroll(1, arrow_press_new); }
static void click_exit(void) { application_end = -1; }
void switch_music(void)
{
    music = music ? 0 : -1;
    SetMsxPlaying(music);
}
static void click_music(void) { switch_music(); }

static void click_save(void) { save_article(); }

// Drawing and clicks both walk this table, so a button's face and its action share one area and
// one active flag. Keep BUTTONS equal to the number of rows: a missing row would be filled with
// null pointers, which both loops would then use.
static const struct {
    area_rect *area;
    int *active;        // the arrow flag that must be -1, or NULL
    int hover, pressed; // skin slots
    void (*click)(void);
    int repeats;        // acts on every pass while held
} buttons[BUTTONS] = {
    { &left_area, &left_arrow_active, SKIN_LEFT_HOVER, SKIN_LEFT_PRESSED, click_back, 0 },
    { &menu_area, NULL, SKIN_MENU_HOVER, SKIN_MENU_PRESSED, click_menu, 0 },
    { &setup_area, NULL, SKIN_SETUP_HOVER, SKIN_SETUP_PRESSED, click_setup, 0 },
    { &help_area, NULL, SKIN_HELP_HOVER, SKIN_HELP_PRESSED, click_help, 0 },
    { &right_area, &right_arrow_active, SKIN_RIGHT_HOVER, SKIN_RIGHT_PRESSED, click_forward, 0 },
    { &up_area, NULL, SKIN_UP_HOVER, SKIN_UP_PRESSED, click_up, 1 },
    { &down_area, NULL, SKIN_DOWN_HOVER, SKIN_DOWN_PRESSED, click_down, 1 },
    { &exit_area, NULL, SKIN_EXIT_HOVER, SKIN_EXIT_PRESSED, click_exit, 0 },
    { &music_area, NULL, SKIN_MUSIC_HOVER, SKIN_MUSIC_PRESSED, click_music, 0 },
    { &save_area, NULL, SKIN_SAVE_HOVER, SKIN_SAVE_PRESSED, click_save, 0 },
};

// True when button b reacts at (x, y) now.
static int button_at(int b, int x, int y)
{
    // A greyed arrow neither lights up nor clicks, because both loops ask here.
    if (buttons[b].active && !*buttons[b].active)
        return 0;
    return inside_area(buttons[b].area, x, y);
}

void draw_unavailable_faces(void)
{
    static const struct {
        area_rect *area;
        int *flag;   // the face shows while it is 0
        int own, hover;
    } faces[] = {
        { &left_area, &left_arrow_active, SKIN_LEFT_DISABLED, SKIN_LEFT_HOVER },
        { &right_area, &right_arrow_active, SKIN_RIGHT_DISABLED, SKIN_RIGHT_HOVER },
        { &music_area, &music, SKIN_MUSIC_OFF, SKIN_MUSIC_HOVER },
    };
    for (const auto &f : faces) {
        if (*f.flag)
            continue;
        int x, y;
        BITMAP *face = skin_dimmed_face(f.own, f.hover, f.area, &x, &y);
        // The skin's own face may leave its corners to the panel below.
        if (face)
            masked_blit(face, video_buf, 0, 0, x, y, face->w, face->h);
    }
}

void draw_button_sprites(int pressed)
{
    for (int b = 0; b < BUTTONS; b++) {
        // Faces follow the live pointer, whereas handle_clicks tests pass_x and pass_y, which may
        // be the place where a short press went down.
        if (!button_at(b, mouse_x, mouse_y))
            continue;
        BITMAP *sprite = skin_bitmap(pressed ? buttons[b].pressed : buttons[b].hover);
        if (sprite)
            draw_sprite(video_buf, sprite, buttons[b].area->x1, buttons[b].area->y1);
    }
}

void handle_clicks(int went_down)
{
    static int left_held;
    if (!(pass_b & 1)) {
        press_handled = 0;   // a pass that sees the button up ends the press
        left_held = 0;
        return;
    }
    arrow_press_new = (went_down & 1) || !left_held;
    left_held = 1;
    int fresh = !press_handled;
    for (int b = 0; b < BUTTONS; b++)
        if (button_at(b, pass_x, pass_y) && (buttons[b].repeats || fresh)) {
            buttons[b].click();
            if (!buttons[b].repeats)
                press_handled = 1;
        }
}
