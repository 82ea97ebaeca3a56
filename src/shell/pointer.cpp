// src/shell/pointer.cpp - the pointer and the links: presses kept until a
// pass takes them, the link under the pointer, following the chosen link.
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <allegro.h>
#include "shell/pointer.h"
#include "shell/history.h"
#include "common/paths.h"
#include "common/screen.h"
#include "skin/skin.h"
#include "text/layout.h"

int find_link_under(int x, int y)
{
    if (!links || !(text_area.y1 < y && y < text_area.y2))
        return -1;
    for (int n = 0; n < link_nr; n++) {
        const link_entry *l = &links[n];
        if (l->x1 < x && x < l->x2 && l->y1 + text_start_pos_y < y
            && y < l->y2 + text_start_pos_y)
            return n;
    }
    return -1;
}

// A press the mouse driver reported that no pass has taken yet: the buttons
// that went down (bits 32 up) and the place the first of them went down at
// (x in bits 16-31, y in bits 0-15); 0 when none. The driver reports from a
// thread of its own, so it is only read and written whole. Without it a click
// let go before the next pass (a short one, or one during a long pass such as
// an article being compiled) would never be seen: the passes only look at
// the buttons held at that moment.
static unsigned long long pending_press;

// The buttons held since a wait or a window ended on them, until let go:
// they act nowhere else. Cleared bit by bit from the driver's thread.
static int swallowed_buttons;

// After a press opened another article: until guard_until_ms, a press of
// the left button within PRESS_GUARD_PX of (guard_x, guard_y) is the rest of
// the same double click, kept from the new page. Read by the driver's thread.
static long guard_until_ms;
static int guard_x, guard_y;
// When the press now pending went down (the first of them).
static long pending_press_ms;
// When the left button last went down.
static long left_down_ms;

static long clock_ms(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

static int guarded(long at_ms, int x, int y)
{
    if (at_ms >= __atomic_load_n(&guard_until_ms, __ATOMIC_ACQUIRE))
        return 0;
    // Only the page changed under the pointer: the panel's buttons stay
    // where they were, and pressed again they act again.
    if (!(text_area.y1 < y && y < text_area.y2 && text_area.x1 < x && x < text_area.x2))
        return 0;
    int dx = x - __atomic_load_n(&guard_x, __ATOMIC_ACQUIRE);
    int dy = y - __atomic_load_n(&guard_y, __ATOMIC_ACQUIRE);
    return dx >= -PRESS_GUARD_PX && dx <= PRESS_GUARD_PX && dy >= -PRESS_GUARD_PX && dy <= PRESS_GUARD_PX;
}

void note_mouse_change(int flags)
{
    int went_up = ((flags & MOUSE_FLAG_LEFT_UP) ? 1 : 0) | ((flags & MOUSE_FLAG_RIGHT_UP) ? 2 : 0)
        | ((flags & MOUSE_FLAG_MIDDLE_UP) ? 4 : 0);
    int went_down = ((flags & MOUSE_FLAG_LEFT_DOWN) ? 1 : 0) | ((flags & MOUSE_FLAG_RIGHT_DOWN) ? 2 : 0)
        | ((flags & MOUSE_FLAG_MIDDLE_DOWN) ? 4 : 0);
    // Let go, or down again (so let go in between): no longer swallowed.
    if (went_up | went_down)
        __atomic_and_fetch(&swallowed_buttons, ~(went_up | went_down), __ATOMIC_ACQ_REL);
    if (!went_down)
        return;
    long now = clock_ms();
    if (went_down & 1) {
        __atomic_store_n(&left_down_ms, now, __ATOMIC_RELEASE);
        if (guarded(now, mouse_x, mouse_y)) {
            // Held on, it acts nowhere either, until let go.
            __atomic_or_fetch(&swallowed_buttons, 1, __ATOMIC_ACQ_REL);
            went_down &= ~1;
            if (!went_down)
                return;
        }
    }
    unsigned long long place = ((unsigned long long)(mouse_x & 0xffff) << 16) | (unsigned long long)(mouse_y & 0xffff);
    unsigned long long old = __atomic_load_n(&pending_press, __ATOMIC_ACQUIRE), next;
    do {
        // A second press before the pass keeps the place of the first.
        next = (old >> 32) ? old : place;
        next |= (unsigned long long)went_down << 32;
    } while (!__atomic_compare_exchange_n(&pending_press, &old, next, 0, __ATOMIC_ACQ_REL,
                                          __ATOMIC_ACQUIRE));
    if (!(old >> 32))
        __atomic_store_n(&pending_press_ms, now, __ATOMIC_RELEASE);
}

void guard_after_opening(int x, int y)
{
    long pressed = __atomic_load_n(&left_down_ms, __ATOMIC_ACQUIRE);
    __atomic_store_n(&guard_x, x, __ATOMIC_RELEASE);
    __atomic_store_n(&guard_y, y, __ATOMIC_RELEASE);
    __atomic_store_n(&guard_until_ms, pressed + DOUBLE_CLICK_MS, __ATOMIC_RELEASE);
    // A second press that came while the article was being opened.
    unsigned long long p = __atomic_load_n(&pending_press, __ATOMIC_ACQUIRE);
    if ((p >> 32) & 1) {
        int px = (int)((p >> 16) & 0xffff), py = (int)(p & 0xffff);
        if (guarded(__atomic_load_n(&pending_press_ms, __ATOMIC_ACQUIRE), px, py)) {
            forget_presses();
            if (mouse_b & 1)
                __atomic_or_fetch(&swallowed_buttons, 1, __ATOMIC_ACQ_REL);
        }
    }
}

void catch_short_presses(void)
{
    forget_presses();
    mouse_callback = note_mouse_change;
}

int press_pending(void)
{
    return (__atomic_load_n(&pending_press, __ATOMIC_ACQUIRE) >> 32) != 0;
}

void forget_presses(void)
{
    __atomic_store_n(&pending_press, 0ULL, __ATOMIC_RELEASE);
}

void swallow_held_buttons(void)
{
    forget_presses();
    __atomic_store_n(&swallowed_buttons, mouse_b & 7, __ATOMIC_RELEASE);
}

int held_buttons(void)
{
    return mouse_b & ~__atomic_load_n(&swallowed_buttons, __ATOMIC_ACQUIRE);
}

// The pointer a pass acts on: where it is and the buttons held now, or, for
// a press already let go, the place it went down at with its buttons.
int pass_x, pass_y, pass_b;

// Sets pass_x, pass_y and pass_b and takes the pending press; returns the
// buttons that went down since the last pass.
int take_pointer(void)
{
    unsigned long long p = __atomic_exchange_n(&pending_press, 0ULL, __ATOMIC_ACQ_REL);
    int went_down = (int)(p >> 32);
    pass_x = mouse_x;
    pass_y = mouse_y;
    pass_b = held_buttons();
    if (went_down & ~pass_b) {
        pass_b |= went_down;
        pass_x = (int)((p >> 16) & 0xffff);
        pass_y = (int)(p & 0xffff);
    }
    return went_down;
}

// A click lasts several passes of the loop (a frame each), so only the
// scroll buttons act on every pass while held. Everything else (the history
// moves, links, windows, the music switch, leaving, saving) acts once per
// press: held down, back would otherwise run through the whole history and a
// link would go on to whatever link lies under the pointer in its article.
int press_handled;

void follow_chosen_link(int opened_before)
{
    if (choosen_link == -1 || !(pass_b & 1) || articles_opened != opened_before)
        return;
    if (press_handled)
        return;
    press_handled = 1;
    if (!links || choosen_link >= link_nr)
        return;
    memset(tmp_str, 0, sizeof tmp_str);
    snprintf(tmp_str, PATH_SIZE, "%s", links[choosen_link].name);
    if (links[choosen_link].kind == LINK_KIND_ARTICLE)
        history_follow(tmp_str);
}
