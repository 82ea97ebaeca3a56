// src/windows/pacing.h - running a window's dialog without holding a
// processor core: the dialog manager's own loop never rests.
#ifndef PAGINOR_WINDOWS_PACING_H
#define PAGINOR_WINDOWS_PACING_H
#include <allegro.h>

// How long a window's dialog rests between its turns: the reader's wait
// tests its input as often.
enum { WINDOW_TURN_MS = 2 };

// do_dialog(dialog, focus) with a rest of WINDOW_TURN_MS between the turns
// of the dialog manager; returns the index of the object that closed the
// dialog, or -1 (Esc).
int do_paced_dialog(DIALOG *dialog, int focus);

// d_button_proc for the windows' buttons, which also counts a click let go
// before the button looked at it. The dialog manager sends the click once
// it has seen the button down over the object; the library's button then
// follows the held button until it is let go, and takes a press already
// let go by then (a short click, or a turn that came late on a busy
// machine) for nothing. Here such a press acts as a whole click when the
// pointer is still on the button.
int window_button_proc(int msg, DIALOG *d, int c);

// Enter on a window button that has the focus presses that button, before
// any button whose shortcut Enter is.

// Copies a translated label into a dialog object's text buffer.
void window_label(char *out, int size, const char *label);
// The width of a button showing `label` in the current font: room round
// the text, at least `min_w`.
int button_width(const char *label, int min_w);

// A window's line of status text: the string `dp` in fg over the object's
// rectangle filled with bg, drawn again whenever the dialog redraws it.
int window_status_proc(int msg, DIALOG *d, int c);

#endif
