// src/windows/setup.cpp - the setup window: the system path, stored in
// SAVE/zin.cfg, drawn straight on the screen.
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <allegro.h>
#include "windows/setup.h"
#include "windows/colors.h"
#include "windows/pacing.h"
#include "common/config.h"
#include "issue/fonts.h"
#include "common/allbase.h"
#include "common/uifont.h"
#include "common/words.h"

static char ok_s[32], cancel_s[64];
static const char config_write_error_s[] = N_("Cannot save SAVE/zin.cfg.");

enum { SETUP_OK = 1, PATH_FIELD_CHARS = PATH_SIZE - 1, SETUP_WARNING_Y = 232 };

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
    make_path_to_write(tmp_str, PATH_SIZE, "SAVE/zin.cfg");
    FILE *f = fopen(tmp_str, "wb");
    if (!f) {
        show_refusal(_(config_write_error_s), strerror(errno));
        return 0;
    }
    int ok = fputc('1', f) != EOF;
    ok = fwrite(sys_path_str, 1, PATH_SIZE, f) == PATH_SIZE && ok;
    ok = fclose(f) == 0 && ok;
    if (!ok) {
        show_refusal(_(config_write_error_s), strerror(errno));
    }
    return ok;
}

// Two lines between the field and the buttons: which font the path lacks,
// and that OK again keeps the path all the same.
static void show_fonts_warning(const char *missing)
{
    char line[160];
    snprintf(line, sizeof line, _("No usable fonts folder: %s is missing."), missing);
    // In the window's own colours: the setup path runs in whatever mode
    // GFX_SAFE gave, where other colours come out as the nearest there is.
    int color = setup_fg;
    scare_mouse();
    rectfill(screen, 110, SETUP_WARNING_Y, 530, SETUP_WARNING_Y + 2 * UI_LINE_H - 1, setup_bg);
    textout_ex(screen, font, line, 110, SETUP_WARNING_Y, color, -1);
    textout_ex(screen, font, _("Press OK again to keep this path."), 110, SETUP_WARNING_Y + UI_LINE_H, color, -1);
    unscare_mouse();
}

void do_setup(void)
{
    ui_font_scope scope;
    window_label(ok_s, sizeof ok_s, _("OK"));
    window_label(cancel_s, sizeof cancel_s, _("Cancel"));
    int ok_w = button_width(ok_s, 60), cancel_w = button_width(cancel_s, 60);
    int ok_x = 320 - (ok_w + 20 + cancel_w) / 2, cancel_x = ok_x + ok_w + 20;
    DIALOG dialog[] = {
        /* (proc)          (x)  (y)  (w)  (h) (fg)      (bg)      (key) (flags)     (d1)              (d2) (dp)          (dp2) (dp3) */
        { path_field_proc, 110, 206, 420, UI_LINE_H, setup_fg, setup_bg, 0, D_SELECTED, PATH_FIELD_CHARS, 0, sys_path_str, NULL, NULL },
        { window_button_proc, ok_x, 282, ok_w, 24, setup_fg, setup_bg, 0,    D_EXIT,     0,                0,   ok_s,         NULL, NULL },
        { window_button_proc, cancel_x, 282, cancel_w, 24, setup_fg, setup_bg, 0, D_EXIT, 0,              0,   cancel_s,     NULL, NULL },
        { NULL,            0,   0,   0,   0,  0,        0,        0,    0,          0,                0,   NULL,         NULL, NULL }
    };
    rectfill(screen, 100, 160, 540, 320, setup_bg);
    rect(screen, 105, 165, 535, 315, setup_br);
    textout_centre_ex(screen, font, _("SETUP"), 320, 166, setup_fg, -1);
    hline(screen, 110, 186, 530, setup_fg);
    textout_ex(screen, font, _("System path:"), 110, 187, setup_fg, -1);
    position_mouse(115, 208);
    // A path without the fonts the reader loads is kept only when OK is
    // pressed again on the same path, after the window said so.
    char warned[PATH_SIZE] = "";
    while (do_paced_dialog(dialog, -1) == SETUP_OK) {
        const char *missing = missing_font_file(sys_path_str);
        if (!missing || (warned[0] && strcmp(warned, sys_path_str) == 0)) {
            write_config();
            break;
        }
        snprintf(warned, sizeof warned, "%s", sys_path_str);
        show_fonts_warning(missing);
    }
}
