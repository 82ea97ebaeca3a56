// src/shell/pointer.h - the pointer and the links: the link under the
// pointer, presses kept from the mouse driver until a pass takes them, the
// place a pass acts at, and following the chosen link.
#ifndef PAGINOR_SHELL_POINTER_H
#define PAGINOR_SHELL_POINTER_H
#include <allegro.h>

extern int choosen_link;                // link under the pointer in the last frame, or -1
extern BITMAP *active_mouse_sprite;

// Index of the first link of the current article under (x, y) with the
// scroll offset applied and y inside the text area's rows; -1 when none.
int find_link_under(int x, int y);

// The mouse driver's report of a change (MOUSE_FLAG_* in `flags`) with
// mouse_x, mouse_y and mouse_b already new: a button going down is kept,
// with the place it went down at, until a pass takes it.
void note_mouse_change(int flags);
// Has the mouse driver report each button press as it happens, so a click
// that is let go again before the next pass still counts (call once, after
// install_mouse).
void catch_short_presses(void);
// True when a button went down since the last pass took its presses.
int press_pending(void);
// Drops the presses not yet taken (after a window of its own had the mouse).
void forget_presses(void);
// forget_presses, and the buttons held now act nowhere until let go.
void swallow_held_buttons(void);
// A press of the left button opened another article at (x, y): the
// presses of the same double click (within DOUBLE_CLICK_MS of it and
// PRESS_GUARD_PX of that place, one already waiting included) act nowhere
// on the new page (the text area; the panel's buttons act as ever).
void guard_after_opening(int x, int y);
enum { DOUBLE_CLICK_MS = 400, PRESS_GUARD_PX = 8 };
// mouse_b without the buttons swallowed and still held.
int held_buttons(void);

// The pointer a pass acts on, set by take_pointer: where it is and the
// buttons held now (held_buttons), or, for a press already let go, the place it went down
// at with its buttons.
extern int pass_x, pass_y, pass_b;
// Sets pass_x, pass_y and pass_b and takes the pending press; returns the
// buttons that went down since the last pass.
int take_pointer(void);

// True once the press now down has acted: everything but the scroll buttons
// acts once per press. A pass that sees the button up clears it.
extern int press_handled;

// Follows the link chosen in the last frame (choosen_link) when the left
// button is down at pass_x, pass_y, the press has not acted yet and no
// article was opened in this pass (articles_opened still `opened_before`).
void follow_chosen_link(int opened_before);

#endif
