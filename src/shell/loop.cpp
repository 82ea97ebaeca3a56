// src/shell/loop.cpp - the reader loop: a pass draws the page, waits for
// input with its frames, then acts on it.
#include <time.h>
#include <allegro.h>
#include "media/idle.h"
#include "shell/loop.h"
#include "shell/paginor.h"
#include "shell/find.h"
#include "shell/focus.h"
#include "shell/history.h"
#include "shell/keys.h"
#include "shell/panel.h"
#include "shell/pointer.h"
#include "shell/save.h"
#include "shell/scroll.h"
#include "common/allbase.h"
#include "common/config.h"
#include "common/screen.h"
#include "media/video2d.h"
#include "media/msxmid.h"
#include "media/xscreen.h"
#include "skin/skin.h"
#include "text/render.h"

static void draw_page(void)
{
    reset_renderer();
    acquire_bitmap(video_buf);
    show_mouse(NULL);
    blit(skin_bitmap(SKIN_BACKGROUND), video_buf, 0, 0, 0, 0, res_x, res_y);
    display_text();
    draw_hit_mark();
    draw_scroll_indicator(text_area_bitmap);
    draw_link_focus();
    draw_save_notice(video_buf, text_area.x1, text_area.y2, text_area.x2);
    release_bitmap(video_buf);
}

static long now_ms(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

// The input test of a turn: a key, a button or the wheel ends the wait.
int key_or_button_waiting(void)
{
    if (do_poll_keyb)
        poll_keyboard();
    int waiting = keypressed();
    if (do_poll_mouse)
        poll_mouse();
    return waiting || held_buttons() || press_pending();
}

static void test_input(void)
{
    if (key_or_button_waiting())
        action = -1;
    if (!held_buttons())
        press_handled = 0;   // released: the next press acts again
    if (mouse_z != last_mouse_z)
        action = -1;
}

// A frame of the wait: the overlay, the panel sprites and the pointer over
// the drawn page, then the input test.
static void draw_wait_frame(void)
{
    choosen_link = -1;
    acquire_bitmap(video_buf);
    active_mouse_sprite = skin_bitmap(SKIN_POINTER);
    show_mouse(NULL);
    set_mouse_sprite(NULL);
    masked_blit(skin_bitmap(SKIN_OVERLAY), video_buf, 0, 0, 0, 0, res_x, res_y);
    draw_unavailable_faces();
    draw_button_sprites(0);

    choosen_link = find_link_under(mouse_x, mouse_y);
    if (choosen_link != -1 && skin_bitmap(SKIN_POINTER_LINK))
        active_mouse_sprite = skin_bitmap(SKIN_POINTER_LINK);

    if (mouse_b & 1) {
        if (skin_bitmap(SKIN_POINTER_PRESSED))
            active_mouse_sprite = skin_bitmap(SKIN_POINTER_PRESSED);
        draw_button_sprites(1);
    }

    test_input();

    set_mouse_sprite(active_mouse_sprite);
    show_mouse(video_buf);
    release_bitmap(video_buf);
    ShScr();
}

// A wait frame depends only on the page and the pointer: its position and
// the left button. A frame goes out when they changed, at most one per
// display refresh or so; in between the wait sleeps on the display until
// input arrives or the next frame is due, so a still page costs next to
// nothing and a key is acted on as soon as it arrives. A still page is
// drawn again every REFRESH_MS all the same; each such turn costs some five
// wakeups (the sleep and the X server's round trips of two input passes),
// so it comes rarely: all input is taken by this wait, so the refresh only
// guards against a change nobody reported.
enum { REFRESH_MS = 2000, FRAME_MS = 16 };

struct pointer_state {
    int x, y, left;
};

static pointer_state current_pointer(void)
{
    pointer_state p = { mouse_x, mouse_y, mouse_b & 1 };
    return p;
}

static int same_pointer(pointer_state a, pointer_state b)
{
    return a.x == b.x && a.y == b.y && a.left == b.left;
}

// Milliseconds until something drawn on the page for a while goes (the
// save notice, the scroll indicator): 0 when one has gone and the page must
// be drawn again, -1 when none is there.
static long page_change_left_ms(void)
{
    long notice = save_notice_left_ms(), indicator = scroll_indicator_left_ms();
    if (notice < 0)
        return indicator;
    if (indicator < 0)
        return notice;
    return notice < indicator ? notice : indicator;
}

// Called once, when the reader's first frame has gone to the screen.
static void (*after_first_frame)(void);

static void wait_for_input(void)
{
    action = 0;
    pointer_state shown = current_pointer();
    int drawn = 0;
    long next_frame = 0;
    idle_begin();
    for (int turn = 0; !action; turn++) {
        // Input that came in is handled first, then tested: a test that
        // finds nothing may sleep until more comes. The first turn draws
        // its frame at once (the page was just drawn), without the round
        // trip of an input pass: the frame's presentation runs a pass of
        // its own, and the next turn takes and tests what came meanwhile.
        if (turn > 0)
            idle_take_input();
        long now = now_ms();
        pointer_state p = current_pointer();
        // A frame now and then also when nothing seems to have changed: the
        // screen never stays behind the pointer for long, whatever Allegro
        // reported in between.
        int changed = !drawn || !same_pointer(p, shown) || now >= next_frame + REFRESH_MS;
        int draw = changed && now >= next_frame;
        if (!draw) {
            test_input();
            // A pass that ends on a moved pointer acts on the link under
            // it where it is now.
            draw = action && changed;
        }
        if (draw) {
            shown = p;
            drawn = 1;
            draw_wait_frame();
            next_frame = now + FRAME_MS;
            if (after_first_frame) {
                void (*call)(void) = after_first_frame;
                after_first_frame = NULL;
                call();
            }
            // The frame's presentation ran an input pass of its own: what
            // it took is tested on the next turn, before any sleep.
            continue;
        }
        // The save notice or the scroll indicator ended: the page is drawn
        // again without it.
        long page_change = page_change_left_ms();
        if (!action && page_change == 0) {
            draw_page();
            drawn = 0;
            continue;
        }
        if (!action) {
            // Until the next frame is due: the pacing of a changed pointer,
            // or the refresh of a still one; or until a notice or the
            // indicator ends.
            long due = (changed ? next_frame : next_frame + REFRESH_MS) - now_ms();
            if (page_change >= 0 && page_change < due)
                due = page_change;
            idle_sleep(due > 0 ? (int)due : 0);
        }
    }
    idle_end();
    // A held button ends every wait at once. Those passes are paced too,
    // so that holding a button does not run the loop flat out.
    long left = next_frame - now_ms();
    if (held_buttons() && !press_pending() && !keypressed() && mouse_z == last_mouse_z && left > 0)
        rest(left > FRAME_MS ? FRAME_MS : (unsigned int)left);
}

void act_on_input(int page)
{
    int opened = articles_opened, position = text_start_pos_y, hits = hits_opened, marked = mark_from;
    int went_down = take_pointer();
    // Down again since the last pass: a new press, even if no pass saw the
    // button up in between.
    if (went_down & 1)
        press_handled = 0;
    // A press already let go chooses the link where it went down.
    if (pass_x != mouse_x || pass_y != mouse_y)
        choosen_link = find_link_under(pass_x, pass_y);
    handle_clicks(went_down);
    follow_chosen_link(opened);
    // The rest of a double click that opened another article acts nowhere.
    if (articles_opened != opened && (pass_b & 1))
        guard_after_opening(pass_x, pass_y);
    scroll_by_keys(page);
    int presses = act_on_key_presses(page);
    scroll_by_wheel();
    clamp_scroll(page);
    // The save notice belongs to the article it was saved from.
    if (articles_opened != opened)
        clear_save_notice();
    // The indicator shows while the article moves.
    if (articles_opened != opened)
        clear_scroll_indicator();
    else if (text_start_pos_y != position)
        note_article_moved();
    // A found hit stays marked until the next move: a key, another article
    // or another place (unless the move went to another hit).
    if (mark_from >= 0 && marked >= 0 && hits_opened == hits
        && (presses || articles_opened != opened || text_start_pos_y != position))
        clear_hit_mark();
}

void run_reader_loop(void (*first_page_shown)(void))
{
    after_first_frame = first_page_shown;
    forget_presses();   // presses in the windows and pictures before the reader
    while (1) {
        if (window_closed)
            application_end = -1;   // the window was closed: leave as by the exit area
        if (application_end)
            break;
        // Without a module there is no play status to ask for.
        if (music && module)
            UpdMsxInfo();
        draw_page();
        wait_for_input();
        take_key_presses();
        act_on_input(text_area_bitmap->h);
    }
}
