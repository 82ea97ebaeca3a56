// src/windows/setup.cpp - the setup window: the system path, stored in
// SAVE/zin.cfg, drawn straight on the screen.
#include <stdio.h>
#include <allegro.h>
#include "windows/setup.h"
#include "windows/colors.h"
#include "common/config.h"

static char ok_s[] = "OK";
static char cancel_s[] = "Cancel";
static const char config_write_error_s[] = "Nie mozna zapisac SAVE/zin.cfg.";

enum { SETUP_OK = 1, PATH_FIELD_CHARS = PATH_SIZE - 1 };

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
    if (do_dialog(dialog, -1) == SETUP_OK)
        write_config();
}
