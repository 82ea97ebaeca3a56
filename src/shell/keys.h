// src/shell/keys.h - the keys and the wheel: scrolling by the held keys and
// by wheel turns, Esc leaving, the scroll position kept in range; and the
// commands of single key presses (moves in the history, a screen with Space,
// the link focus, windows, music, saving).
#ifndef PAGINOR_SHELL_KEYS_H
#define PAGINOR_SHELL_KEYS_H

extern int last_mouse_z, sensitive_mouse_z;

// Effects of the keys Esc, Up, Down, PgUp, PgDn, Home, End, each on its own
// and in that order, for each one held now or pressed since the last pass
// (a tap shorter than a pass acts once); a key swallowed by
// swallow_held_input acts again once let go. `page` is the text area's
// height; PgUp and PgDn move a screen keeping one line (scroll.h).
void scroll_by_keys(int page);

// Wheel movement since last_mouse_z, toward the top for positive turns.
void scroll_by_wheel(void);

// What a single key press asks for. The held keys of scroll_by_keys (Esc,
// the arrows, Page Up and Down, Home, End) ask for none of these.
enum key_command {
    KEYCMD_NONE, KEYCMD_BACK, KEYCMD_FORWARD, KEYCMD_INDEX, KEYCMD_SCREEN_DOWN, KEYCMD_SCREEN_UP,
    KEYCMD_FOCUS_NEXT, KEYCMD_FOCUS_PREVIOUS, KEYCMD_FOLLOW_FOCUS, KEYCMD_HELP, KEYCMD_MUSIC,
    KEYCMD_SAVE, KEYCMD_FIND, KEYCMD_FIND_NEXT, KEYCMD_FIND_PREVIOUS, KEYCMD_BOOKMARK, KEYCMD_BOOKMARKS
};
// The command of a press: Allegro's `scancode`, the character `c` it typed
// (0 when none) and the KB_*_FLAG bits of `shifts` held with it.
// Backspace and Alt+Left: back; Alt+Right: forward; Alt+Home: the index;
// Space and Shift+Space: a screen down and up; Tab and Shift+Tab: the next
// and previous link; Enter: the focused link; F1: help; M: music;
// Ctrl+S: save; Ctrl+F and "/": find; F3 and Shift+F3: the next and the
// previous hit; Ctrl+D: a bookmark; Ctrl+B: the bookmarks.
int key_command(int scancode, int c, int shifts);

// Records a press for the next act_on_key_presses; beyond 64 waiting
// presses the rest are dropped.
void add_key_press(int scancode, int c, int shifts);
// Records the presses waiting in the keyboard buffer, with the shift keys
// held as each is taken, and empties the buffer; the repeats of a swallowed
// key are dropped.
void take_key_presses(void);
// Carries out the commands of the taken presses in order; `page` is the
// text area's height. Once a press has opened another article, the later
// presses of that key in the same batch (its repeats, piled up while the
// article opened) are dropped, and so are its repeats while it is held on
// (guard_key_repeats). Returns the number of presses.
int act_on_key_presses(int page);

#endif
