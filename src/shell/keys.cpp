// src/shell/keys.cpp - scrolling by keys and wheel, leaving by Esc, and the
// commands of single key presses.
#include <allegro.h>
#include "shell/keys.h"
#include "shell/find.h"
#include "shell/focus.h"
#include "shell/history.h"
#include "shell/marks.h"
#include "shell/panel.h"
#include "shell/save.h"
#include "shell/scroll.h"
#include "common/allbase.h"
#include "common/screen.h"
#include "shell/keypress.h"
#include "text/render.h"

// Turns keyboard and wheel input into scroll moves and commands. Two paths run side by side:
// scroll_by_keys asks key_acts about the state of seven keys, while buffered presses are queued by
// take_key_presses through add_key_press and later mapped by key_command and carried out by
// act_on_key_presses. Both move text_start_pos_y, which is 0 at an article's top and falls below 0
// further down. The caller takes presses before acting on them, and clamps the position after the
// scrolling functions.
enum { PRESSES_SIZE = 64 };
static struct { int scancode, c, shifts; } presses[PRESSES_SIZE];
static int presses_nr;

void scroll_by_keys(int page)
{
    // Setting application_end here also stops act_on_key_presses in the same pass, since its loop
    // tests it before each press.
    if (key_acts(KEY_ESC))
        application_end = -1;
    // Separate tests rather than an else chain, because key_acts also takes the press: Up and Down
    // together cancel out, and End wins over Home.
    if (key_acts(KEY_UP))
        text_start_pos_y += text_move;
    if (key_acts(KEY_DOWN))
        text_start_pos_y -= text_move;
    if (key_acts(KEY_PGUP))
        text_start_pos_y = screen_step_target(-1, page);
    if (key_acts(KEY_PGDN))
        text_start_pos_y = screen_step_target(1, page);
    if (key_acts(KEY_HOME))
        text_start_pos_y = 0;
    // With a page of 400 and text_end at 1000 this gives -600. An article shorter than the page
    // gives a value above 0, which is left to the caller's clamp_scroll.
    if (key_acts(KEY_END))
        text_start_pos_y = page - text_end;
}

void scroll_by_wheel(void)
{
    // One reading serves both the distance and the new last_mouse_z, so a turn arriving in between
    // is counted in the next pass instead of lost.
    int z = mouse_z;
    if (z == last_mouse_z)
        return;
    text_start_pos_y += (z - last_mouse_z) * sensitive_mouse_z * text_move;
    last_mouse_z = z;
}

int key_command(int scancode, int c, int shifts)
{
    int alt = shifts & KB_ALT_FLAG, ctrl = shifts & KB_CTRL_FLAG, shift = shifts & KB_SHIFT_FLAG;
    // Alt is decided before the plain keys, so Alt+Left cannot fall through to them; Ctrl and Alt
    // together ask for nothing.
    if (alt && !ctrl) {
        switch (scancode) {
        case KEY_LEFT: return KEYCMD_BACK;
        case KEY_RIGHT: return KEYCMD_FORWARD;
        case KEY_HOME: return KEYCMD_INDEX;
        }
        return KEYCMD_NONE;
    }
    if (ctrl) {
        if (alt)
            return KEYCMD_NONE;
        switch (scancode) {
        case KEY_S: return KEYCMD_SAVE;
        case KEY_F: return KEYCMD_FIND;
        case KEY_D: return KEYCMD_BOOKMARK;
        case KEY_B: return KEYCMD_BOOKMARKS;
        }
        return KEYCMD_NONE;
    }
    // Only Shift can be held here, and it matters just for Space, Tab and F3.
    switch (scancode) {
    case KEY_BACKSPACE: return KEYCMD_BACK;
    case KEY_SPACE: return shift ? KEYCMD_SCREEN_UP : KEYCMD_SCREEN_DOWN;
    case KEY_TAB: return shift ? KEYCMD_FOCUS_PREVIOUS : KEYCMD_FOCUS_NEXT;
    case KEY_ENTER: case KEY_ENTER_PAD: return KEYCMD_FOLLOW_FOCUS;
    case KEY_F1: return KEYCMD_HELP;
    case KEY_M: return KEYCMD_MUSIC;
    case KEY_F3: return shift ? KEYCMD_FIND_PREVIOUS : KEYCMD_FIND_NEXT;
    }
    // The slash wherever the keyboard has it.
    if (c == '/')
        return KEYCMD_FIND;
    return KEYCMD_NONE;
}


void add_key_press(int scancode, int c, int shifts)
{
    if (presses_nr >= PRESSES_SIZE)
        return;
    presses[presses_nr].scancode = scancode;
    presses[presses_nr].c = c;
    presses[presses_nr].shifts = shifts;
    presses_nr++;
}

void take_key_presses(void)
{
    // ureadkey waits when the buffer is empty, so keypressed has to be asked before each reading.
    while (keypressed()) {
        int scancode = 0;
        int c = ureadkey(&scancode);
        // The repeats of a key held on since a window or a picture ended,
        // or since its press opened another article.
        if (key_swallowed(scancode) || key_repeat_guarded(scancode))
            continue;
        add_key_press(scancode, c, key_shifts);
    }
}

int act_on_key_presses(int page)
{
    // The queue counts as empty from here on, so presses left over when application_end stops the
    // loop are not acted on later.
    int n = presses_nr;
    presses_nr = 0;
    // The key of the press that opened another article (its repeats,
    // piled up while it opened, belong to the article it was pressed in).
    int opened = articles_opened, opener = -1, acted = -1;
    for (int i = 0; i < n && !application_end; i++) {
        if (articles_opened != opened) {
            opener = presses[acted].scancode;
            opened = articles_opened;
            guard_key_repeats(opener);
        }
        // For Enter, Enter, Backspace where the first Enter opens an article, the second Enter is
        // skipped and Backspace still acts. An opener of -1 matches no key.
        if (presses[i].scancode == opener)
            continue;
        acted = i;
        switch (key_command(presses[i].scancode, presses[i].c, presses[i].shifts)) {
        case KEYCMD_BACK: history_back(); break;
        case KEYCMD_FORWARD: history_forward(); break;
        case KEYCMD_INDEX: history_index(); break;
        case KEYCMD_SCREEN_DOWN: text_start_pos_y = screen_step_target(1, page); break;
        case KEYCMD_SCREEN_UP: text_start_pos_y = screen_step_target(-1, page); break;
        case KEYCMD_FOCUS_NEXT: move_link_focus(1, page); break;
        case KEYCMD_FOCUS_PREVIOUS: move_link_focus(-1, page); break;
        case KEYCMD_FOLLOW_FOCUS: follow_focused_link(); break;
        case KEYCMD_HELP: show_help_window(); break;
        case KEYCMD_MUSIC: switch_music(); break;
        case KEYCMD_SAVE: save_article(); break;
        case KEYCMD_FIND: open_find_window(page); break;
        case KEYCMD_FIND_NEXT: find_next_hit(1, page); break;
        case KEYCMD_FIND_PREVIOUS: find_next_hit(-1, page); break;
        case KEYCMD_BOOKMARK: add_bookmark_here(); break;
        case KEYCMD_BOOKMARKS: open_bookmarks_window(page); break;
        default: break;
        }
        // Clamped after each command, so the next press in the batch starts from a position within
        // range.
        clamp_scroll(page);
    }
    // The check at the top of the loop runs only when another press follows, so an article opened
    // by the last press is guarded here.
    if (articles_opened != opened && acted >= 0)
        guard_key_repeats(presses[acted].scancode);
    return n;
}
