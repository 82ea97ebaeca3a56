// src/windows/help.cpp - the help window, drawn straight on the screen.
#include <allegro.h>
#include "windows/help.h"
#include "windows/colors.h"

static char ok_s[] = "OK";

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
