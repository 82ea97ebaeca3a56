// src/common/allbase.cpp - starting Allegro, message boxes and the one way
// out with a message.
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>
#include <stdlib.h>
#include <allegro.h>
#include "common/allbase.h"
#include "common/ending.h"
#include "common/uifont.h"
#include "common/words.h"

static const char no_system_s[] = N_("cannot start the graphics library (is DISPLAY set?)");

void Init(signed char setup)
{
    if (setup == -1)
        run_setup = 1;
    // Without a system driver (no display to talk to) every later call of
    // the library would run on a NULL driver.
    ending_library_starts();
    if (install_allegro(SYSTEM_AUTODETECT, &errno, atexit) != 0) {
        ending_after_library();
        fprintf(stderr, "Paginor: %s: %s\n", _(no_system_s), allegro_error[0] ? allegro_error : _("no driver"));
        fflush(stderr);
        exit(1);
    }
    // The library puts handlers of its own on the ending signals: one that
    // was ignored at start must stay ignored.
    ending_after_library();
    check_cpu();
}

// ---- the box drawn over the reader's screen ----

enum { BOX_LINES = 12, BOX_MIN_W = 240, BOX_MAX_W = 600, BOX_PAD = 20, OK_W = 80, OK_H = 24 };

// The message cut into lines at '\n' and where a line would be wider than
// the box may be (at a space when there is one), each at most `room` bytes.
static int box_lines(FONT *f, const char *message, char lines[][256], int room)
{
    int n = 0;
    const char *s = message;
    while (*s && n < BOX_LINES) {
        int len = 0, last_space = -1;
        while (s[len] && s[len] != '\n' && len < room - 1) {
            char probe[256];
            memcpy(probe, s, len + 1);
            probe[len + 1] = 0;
            if (len > 0 && text_length(f, probe) > BOX_MAX_W - 2 * BOX_PAD)
                break;
            if (s[len] == ' ')
                last_space = len;
            len++;
        }
        // Cut inside a line: at its last space, else (a long path) where it
        // is, on a character's first byte.
        if (s[len] && s[len] != '\n' && last_space > 0)
            len = last_space;
        while (len > 0 && s[len] && ((unsigned char)s[len] & 0xC0) == 0x80)
            len--;
        if (len == 0 && *s && *s != '\n')
            len = 1;
        memcpy(lines[n], s, len);
        lines[n][len] = 0;
        n++;
        s += len;
        if (*s == '\n' || *s == ' ')
            s++;
    }
    return n;
}

static int box_key_closes(int k)
{
    int sc = k >> 8;
    return sc == KEY_ENTER || sc == KEY_ENTER_PAD || sc == KEY_ESC || sc == KEY_SPACE;
}

static void draw_message_box(const char *message)
{
    ui_font_scope scope;
    FONT *f = font;
    char lines[BOX_LINES][256];
    int n = box_lines(f, message, lines, 256);
    int w = BOX_MIN_W;
    for (int i = 0; i < n; i++)
        if (text_length(f, lines[i]) + 2 * BOX_PAD > w)
            w = text_length(f, lines[i]) + 2 * BOX_PAD;
    if (w > SCREEN_W)
        w = SCREEN_W;
    int h = BOX_PAD + n * text_height(f) + BOX_PAD / 2 + OK_H + BOX_PAD / 2 + 4;
    int x = (SCREEN_W - w) / 2, y = (SCREEN_H - h) / 2;
    int black = makecol(0, 0, 0), white = makecol(255, 255, 255), grey = makecol(128, 128, 128);
    int mouse = mouse_driver != NULL;
    if (mouse)
        scare_mouse();
    acquire_screen();
    rectfill(screen, x, y, x + w - 1, y + h - 1, white);
    rect(screen, x, y, x + w - 1, y + h - 1, black);
    rect(screen, x + 4, y + 4, x + w - 5, y + h - 5, grey);
    for (int i = 0; i < n; i++)
        textout_ex(screen, f, lines[i], x + BOX_PAD, y + BOX_PAD - 4 + i * text_height(f), black, -1);
    int bx = x + (w - OK_W) / 2, by = y + h - 8 - OK_H;
    rectfill(screen, bx, by, bx + OK_W - 1, by + OK_H - 1, white);
    rect(screen, bx, by, bx + OK_W - 1, by + OK_H - 1, black);
    rect(screen, bx + 1, by + 1, bx + OK_W - 2, by + OK_H - 2, black);
    textout_centre_ex(screen, f, _("OK"), bx + OK_W / 2, by + (OK_H - text_height(f)) / 2, black, -1);
    release_screen();
    if (mouse)
        unscare_mouse();
    if (!keyboard_driver)
        install_keyboard();
    clear_keybuf();
    // The box stays until a key that closes it or a click on OK; a button
    // held when it opened must be let go first.
    int was_down = mouse && (mouse_b & 1);
    for (;;) {
        if (keyboard_needs_poll())
            poll_keyboard();
        if (keypressed() && box_key_closes(readkey()))
            break;
        if (mouse) {
            if (mouse_needs_poll())
                poll_mouse();
            int down = mouse_b & 1;
            if (!down && was_down && mouse_x >= bx && mouse_x < bx + OK_W && mouse_y >= by && mouse_y < by + OK_H)
                break;
            was_down = down;
        }
        rest(10);
    }
}

void show_message(const char *message)
{
    if (!system_driver || system_driver->id == SYSTEM_NONE) {
        fprintf(stderr, "Paginor: %s\n", message);
        fflush(stderr);
        return;
    }
    if (gfx_driver && screen && !is_planar_bitmap(screen)) {
        draw_message_box(message);
        return;
    }
    char plain[1024];
    words_in_ascii(message, plain, sizeof plain);
    allegro_message("%s", plain);
}

void show_refusal(const char *message, const char *detail)
{
    if (detail)
        fprintf(stderr, "Paginor: %s (%s)\n", message, detail);
    else
        fprintf(stderr, "Paginor: %s\n", message);
    fflush(stderr);
    if (system_driver && system_driver->id != SYSTEM_NONE)
        show_message(message);
}

[[noreturn]] static void end_with(const char *message, int say_on_stderr)
{
    // A failure inside the message box or the shutdown must not come back
    // here and loop: the second entry ends the process at once.
    static int fatal_entered;
    if (fatal_entered)
        _exit(1);
    fatal_entered = 1;
    int display = system_driver && system_driver->id != SYSTEM_NONE;
    if (say_on_stderr || !display) {
        int len = (int)strlen(message);
        while (len > 0 && message[len - 1] == '\n')
            len--;
        fprintf(stderr, "Paginor: %.*s\n", len, message);
    }
    fflush(stderr);
    if (display)
        show_message(message);
    // Without a display the box is a line on a standard stream; it must be
    // out before any exit handler can end the process.
    fflush(NULL);
    allegro_exit();
    exit(1);
}

void FatalError(const char *message)
{
    end_with(message, 1);
}

void FatalErrorAfterReport(const char *message)
{
    end_with(message, 0);
}
