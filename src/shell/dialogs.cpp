// src/shell/dialogs.cpp - the setup window (the system path, stored in
// SAVE/zin.cfg) and the help window, both drawn straight on the screen.
#include <stdio.h>
#include <string.h>
#include <allegro.h>
#include "issue/fonts.h"
#include "shell/dialogs.h"
#include "shell/paginor.h"

static char ok_s[] = "OK";
static char cancel_s[] = "Cancel";
static const char config_write_error_s[] = "Nie mozna zapisac SAVE/zin.cfg.";

enum { SETUP_OK = 1, PATH_FIELD_CHARS = PATH_SIZE - 1, SETUP_WARNING_Y = 258 };

int path_field_proc(int msg, DIALOG *d, int c)
{
    // The field counts characters, but in UTF-8 a character can take up to
    // four bytes: refuse one whose bytes would not fit the path buffer.
    if (msg == MSG_UCHAR && c >= ' ' && uisok(c)
        && ustrsizez((const char *)d->dp) + ucwidth(c) > PATH_SIZE)
        return D_USED_CHAR;
    return d_edit_proc(msg, d, c);
}

int write_config(void)
{
    make_path(tmp_str, PATH_SIZE, "SAVE/zin.cfg");
    FILE *f = fopen(tmp_str, "wb");
    if (!f) {
        allegro_message(config_write_error_s);
        return 0;
    }
    int ok = fputc('1', f) != EOF;
    ok = fwrite(sys_path_str, 1, PATH_SIZE, f) == PATH_SIZE && ok;
    ok = fclose(f) == 0 && ok;
    if (!ok)
        allegro_message(config_write_error_s);
    return ok;
}

// Two lines between the field and the buttons: which font the path lacks,
// and that OK again keeps the path all the same.
static void show_fonts_warning(const char *missing)
{
    char line[64];
    snprintf(line, sizeof line, "No usable fonts folder: %s is missing.", missing);
    // In the window's own colours: the setup path runs in whatever mode
    // GFX_SAFE gave, where other colours come out as the nearest there is.
    int color = setup_fg;
    scare_mouse();
    rectfill(screen, 110, SETUP_WARNING_Y - 2, 530, SETUP_WARNING_Y + 20, setup_bg);
    textout_ex(screen, font, line, 110, SETUP_WARNING_Y, color, -1);
    textout_ex(screen, font, "Press OK again to keep this path.", 110, SETUP_WARNING_Y + 12, color, -1);
    unscare_mouse();
}

void do_setup(void)
{
    DIALOG dialog[] = {
        /* (proc)          (x)  (y)  (w)  (h) (fg)      (bg)      (key) (flags)     (d1)              (d2) (dp)          (dp2) (dp3) */
        { path_field_proc, 110, 200, 400, 48, setup_fg, setup_bg, 0,    D_SELECTED, PATH_FIELD_CHARS, 0,   sys_path_str, NULL, NULL },
        { d_button_proc,   250, 290, 60,  20, setup_fg, setup_bg, 0,    D_EXIT,     0,                0,   ok_s,         NULL, NULL },
        { d_button_proc,   330, 290, 60,  20, setup_fg, setup_bg, 0,    D_EXIT,     0,                0,   cancel_s,     NULL, NULL },
        { NULL,            0,   0,   0,   0,  0,        0,        0,    0,          0,                0,   NULL,         NULL, NULL }
    };
    rectfill(screen, 100, 160, 540, 320, setup_bg);
    rect(screen, 105, 165, 535, 315, setup_br);
    textout_centre_ex(screen, font, "SETUP", 320, 170, setup_fg, -1);
    hline(screen, 110, 180, 530, setup_fg);
    textout_ex(screen, font, "System path:", 110, 190, setup_fg, -1);
    position_mouse(115, 200);
    // A path without the fonts the reader loads is kept only when OK is
    // pressed again on the same path, after the window said so.
    char warned[PATH_SIZE] = "";
    while (do_dialog(dialog, -1) == SETUP_OK) {
        const char *missing = missing_font_file(sys_path_str);
        if (!missing || (warned[0] && strcmp(warned, sys_path_str) == 0)) {
            write_config();
            break;
        }
        snprintf(warned, sizeof warned, "%s", sys_path_str);
        show_fonts_warning(missing);
    }
}

// The help text: y, heading (drawn in the heading colour) or not, text.
static const struct {
    int y, heading;
    const char *text;
} help_lines[] = {
    { 150, 1, "-PRZYCISKI NA PANELU-" },
    { 160, 0, "gora, dol   - przewijanie tekstu" },
    { 170, 0, "lewo, prawo - historia artykulow (wstecz/dalej)" },
    { 180, 0, "menu        - powrot do menu glownego" },
    { 190, 0, "setup       - ustawienia" },
    { 200, 0, "help        - niniejsze okno" },
    { 210, 0, "music       - wl/wyl muzyki" },
    { 220, 0, "save        - nagranie artykulu na dysk" },
    { 230, 0, "exit        - wyjscie z programu" },
    { 240, 1, "-MYSZ-" },
    { 250, 0, "lewy        - wejscie w artykul" },
    { 260, 0, "rolka       - przewijanie tekstu" },
    { 270, 1, "-KLAWIATURA-" },
    { 280, 0, "gora, dol   - przewijanie tekstu" },
    { 290, 0, "esc         - wyjscie z programu" },
};

int do_help(void)
{
    DIALOG dialog[] = {
        /* (proc)        (x)  (y)  (w) (h) (fg)      (bg)      (key) (flags) (d1) (d2) (dp)  (dp2) (dp3) */
        { d_button_proc, 295, 310, 60, 20, setup_fg, setup_bg, 0,    D_EXIT, 0,   0,   ok_s, NULL, NULL },
        { NULL,          0,   0,   0,  0,  0,        0,        0,    0,      0,   0,   NULL, NULL, NULL }
    };
    rectfill(screen, 100, 120, 540, 340, setup_bg);
    rect(screen, 105, 125, 535, 335, setup_br);
    textout_centre_ex(screen, font, "POMOC", 320, 130, setup_fg, -1);
    hline(screen, 110, 140, 530, setup_fg);
    int heading_color = makecol(50, 50, 200);
    for (const auto &line : help_lines)
        textout_ex(screen, font, line.text, 110, line.y,
                   line.heading ? heading_color : setup_fg, -1);
    return do_dialog(dialog, -1);
}
