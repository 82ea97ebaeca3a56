// src/windows/pacing.cpp - a window's dialog run turn by turn, resting
// between turns.
#include <allegro.h>
#include <stdio.h>
#include "media/scale_text.h"
#include "media/xscreen.h"
#include "windows/pacing.h"

// The buttons that went down since the dialog manager last asked for the
// buttons, recorded by the mouse driver's report as they happen (from its
// own thread). A press let go within the same input pass (a click with no
// time between down and up) never shows in mouse_b, so a turn that only
// looked at mouse_b would see no click at all.
static int caught_presses;
static void (*before_callback)(int flags);

static void note_dialog_press(int flags)
{
    int down = ((flags & MOUSE_FLAG_LEFT_DOWN) ? 1 : 0) | ((flags & MOUSE_FLAG_RIGHT_DOWN) ? 2 : 0)
        | ((flags & MOUSE_FLAG_MIDDLE_DOWN) ? 4 : 0);
    if (down)
        __atomic_or_fetch(&caught_presses, down, __ATOMIC_ACQ_REL);
    if (before_callback)
        before_callback(flags);
}

// The dialog manager asks for the buttons once at the start of a turn: a
// press caught since then counts as held for that turn, so the object under
// the pointer gets its click; when the object asks again the press is let
// go, and a window button takes it as a whole click.
static int dialog_mouse_b(void)
{
    return mouse_b | __atomic_exchange_n(&caught_presses, 0, __ATOMIC_ACQ_REL);
}

// The page rectangle [box[0], box[2]) x [box[1], box[3]) that the dialog's
// objects cover, with room for a shadow and a focus frame.
static void dialog_box(const DIALOG *dialog, int box[4])
{
    enum { SHADOW = 4 };
    box[0] = box[1] = box[2] = box[3] = 0;
    int any = 0;
    for (const DIALOG *d = dialog; d->proc; d++) {
        if (d->w <= 0 || d->h <= 0)
            continue;
        int r[4] = { d->x - SHADOW, d->y - SHADOW, d->x + d->w + SHADOW, d->y + d->h + SHADOW };
        if (!any) {
            for (int i = 0; i < 4; i++)
                box[i] = r[i];
            any = 1;
            continue;
        }
        for (int i = 0; i < 2; i++) {
            box[i] = r[i] < box[i] ? r[i] : box[i];
            box[i + 2] = r[i + 2] > box[i + 2] ? r[i + 2] : box[i + 2];
        }
    }
}

// Grows `box` to hold `more` too (an empty one adds nothing).
static void grow_box(int box[4], const int more[4])
{
    if (more[2] <= more[0] || more[3] <= more[1])
        return;
    if (box[2] <= box[0] || box[3] <= box[1]) {
        for (int i = 0; i < 4; i++)
            box[i] = more[i];
        return;
    }
    for (int i = 0; i < 2; i++) {
        box[i] = more[i] < box[i] ? more[i] : box[i];
        box[i + 2] = more[i + 2] > box[i + 2] ? more[i + 2] : box[i + 2];
    }
}

int do_paced_dialog(DIALOG *dialog, int focus)
{
    // A dialog opened from another one keeps the catching already there.
    int outer = mouse_callback == note_dialog_press;
    int (*before_b)(void) = gui_mouse_b;
    __atomic_store_n(&caught_presses, 0, __ATOMIC_RELEASE);
    if (!outer) {
        before_callback = mouse_callback;
        mouse_callback = note_dialog_press;
    }
    gui_mouse_b = dialog_mouse_b;
    // The article's sharp text stays off the window (its objects, and the
    // frame drawn before them), whose pixels may equal the page's under it
    // (white on white); what the window showed of it already is made again.
    int was[4], box[4], frame[4];
    scaled_text_excluded(&was[0], &was[1], &was[2], &was[3]);
    dialog_box(dialog, box);
    scaled_text_changed_box(gui_get_screen(), frame);
    grow_box(box, frame);
    grow_box(box, was);
    scaled_text_exclude(box[0], box[1], box[2], box[3]);
    prepare_scaled_text();
    present_page_box_again(box[0], box[1], box[2], box[3]);
    keep_scaled_text();   // the library's thread draws the pointer over the page meanwhile
    DIALOG_PLAYER *player = init_dialog(dialog, focus);
    // Allegro's do_dialog runs update_dialog flat out; a turn only looks at
    // the input and redraws what changed, so resting between turns loses
    // nothing the user can see.
    while (update_dialog(player))
        rest(WINDOW_TURN_MS);
    int closed_by = shutdown_dialog(player);
    scaled_text_exclude(was[0], was[1], was[2], was[3]);
    if (!outer)
        mouse_callback = before_callback;
    gui_mouse_b = before_b;
    return closed_by;
}

int window_button_proc(int msg, DIALOG *d, int c)
{
    // The dialog manager offers a key to the object with the focus first;
    // Enter there is that button's press (else a button whose shortcut is
    // Enter would take it).
    if (msg == MSG_CHAR && (d->flags & D_GOTFOCUS) && !(d->flags & D_DISABLED)
        && ((c >> 8) == KEY_ENTER || (c >> 8) == KEY_ENTER_PAD))
        return d_button_proc(MSG_KEY, d, 0) | D_USED_CHAR;
    if (msg == MSG_CLICK && !gui_mouse_b() && (d->flags & D_EXIT) && !(d->flags & D_DISABLED)) {
        int x = gui_mouse_x(), y = gui_mouse_y();
        if (x >= d->x && y >= d->y && x < d->x + d->w && y < d->y + d->h)
            return D_CLOSE;
        return D_O_K;
    }
    return d_button_proc(msg, d, c);
}

int window_status_proc(int msg, DIALOG *d, int c)
{
    (void)c;
    if (msg == MSG_DRAW) {
        rectfill(screen, d->x, d->y, d->x + d->w - 1, d->y + d->h - 1, d->bg);
        textout_ex(screen, font, (const char *)d->dp, d->x, d->y, d->fg, -1);
    }
    return D_O_K;
}

void window_label(char *out, int size, const char *label)
{
    snprintf(out, size, "%s", label);
}

int button_width(const char *label, int min_w)
{
    int w = text_length(font, label) + 24;
    return w > min_w ? w : min_w;
}
