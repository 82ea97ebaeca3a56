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

#endif
