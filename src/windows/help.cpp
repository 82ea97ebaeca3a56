// src/windows/help.cpp - the help window, drawn straight on the screen.
#include <allegro.h>
#include "windows/help.h"
#include "windows/colors.h"
#include "windows/pacing.h"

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

// The second page: the keys that do more than the panel's buttons, and
// what every window does with Esc.
static const struct {
    int y, heading;
    const char *text;
} key_lines[] = {
    { 150, 1, "-KLAWIATURA: WIECEJ-" },
    { 160, 0, "spacja      - ekran w dol (z shift: w gore)" },
    { 170, 0, "backspace   - wstecz (takze alt+lewo)" },
    { 180, 0, "alt+prawo   - dalej" },
    { 190, 0, "alt+home    - powrot do menu glownego" },
    { 200, 0, "tab         - nastepny link (z shift: poprzedni)" },
    { 210, 0, "enter       - wejscie w wybrany link" },
    { 220, 0, "f1          - niniejsze okno" },
    { 230, 0, "m           - wl/wyl muzyki" },
    { 240, 0, "ctrl+s      - nagranie artykulu na dysk" },
    { 250, 0, "ctrl+f, /   - szukanie w numerze" },
    { 260, 0, "f3          - nastepne trafienie (z shift: poprz.)" },
    { 270, 0, "ctrl+d      - zakladka w tym miejscu" },
    { 280, 0, "ctrl+b      - zakladki i ostatnio czytane" },
    { 290, 0, "esc w oknie - zamkniecie okna" },
};

enum { PAGE_TOP = 148, PAGE_BOTTOM = 305, PAGE_LEFT = 110, PAGE_RIGHT = 530 };

static char more_s[] = "Klawisze >";
static char back_s[] = "< Panel";

// The text of the window: page d1 (0 the panel, 1 the keys).
static int help_text_proc(int msg, DIALOG *d, int c)
{
    (void)c;
    if (msg != MSG_DRAW)
        return D_O_K;
    rectfill(screen, PAGE_LEFT, PAGE_TOP, PAGE_RIGHT, PAGE_BOTTOM, setup_bg);
    int heading_color = makecol(50, 50, 200);
    if (d->d1 == 0) {
        for (const auto &line : help_lines)
            textout_ex(screen, font, line.text, 110, line.y, line.heading ? heading_color : setup_fg, -1);
    } else {
        for (const auto &line : key_lines)
            textout_ex(screen, font, line.text, 110, line.y, line.heading ? heading_color : setup_fg, -1);
    }
    return D_O_K;
}

// The page button: turns the text (the object in dp2) to its other page.
static int help_page_proc(int msg, DIALOG *d, int c)
{
    int ret = window_button_proc(msg, d, c);
    if (ret & D_CLOSE) {
        DIALOG *text = (DIALOG *)d->dp2;
        text->d1 = !text->d1;
        d->dp = text->d1 ? back_s : more_s;
        d->flags &= ~D_SELECTED;
        text->flags |= D_DIRTY;
        d->flags |= D_DIRTY;
        ret &= ~D_CLOSE;
    }
    return ret;
}

int do_help(void)
{
    DIALOG dialog[] = {
        /* (proc)          (x)  (y)  (w)  (h)  (fg)      (bg)      (key) (flags) (d1) (d2) (dp)    (dp2) (dp3) */
        { window_button_proc, 295, 310, 60,  20,  setup_fg, setup_bg, '\r', D_EXIT, 0,   0,   ok_s,   NULL, NULL },
        { help_page_proc,  375, 310, 90,  20,  setup_fg, setup_bg, 0,    D_EXIT, 0,   0,   more_s, NULL, NULL },
        { help_text_proc,  110, 148, 420, 158, setup_fg, setup_bg, 0,    0,      0,   0,   NULL,   NULL, NULL },
        { NULL,            0,   0,   0,   0,   0,        0,        0,    0,      0,   0,   NULL,   NULL, NULL }
    };
    dialog[1].dp2 = &dialog[2];
    rectfill(screen, 100, 120, 540, 340, setup_bg);
    rect(screen, 105, 125, 535, 335, setup_br);
    textout_centre_ex(screen, font, "POMOC", 320, 130, setup_fg, -1);
    hline(screen, 110, 140, 530, setup_fg);
    return do_paced_dialog(dialog, -1);
}
