// src/windows/pacing.cpp - a window's dialog run turn by turn, resting
// between turns.
#include <allegro.h>
#include "windows/pacing.h"

int do_paced_dialog(DIALOG *dialog, int focus)
{
    DIALOG_PLAYER *player = init_dialog(dialog, focus);
    // Allegro's do_dialog runs update_dialog flat out; a turn only looks at
    // the input and redraws what changed, so resting between turns loses
    // nothing the user can see.
    while (update_dialog(player))
        rest(WINDOW_TURN_MS);
    return shutdown_dialog(player);
}

int window_button_proc(int msg, DIALOG *d, int c)
{
    if (msg == MSG_CLICK && !gui_mouse_b() && (d->flags & D_EXIT) && !(d->flags & D_DISABLED)) {
        int x = gui_mouse_x(), y = gui_mouse_y();
        if (x >= d->x && y >= d->y && x < d->x + d->w && y < d->y + d->h)
            return D_CLOSE;
        return D_O_K;
    }
    return d_button_proc(msg, d, c);
}
