// src/media/idle.h - waiting for input without polling: while the reader
// waits, the graphics library's background input pass (a thread that wakes
// every millisecond and asks the X server for events a hundred times a
// second) is held, and the wait sleeps on the display connection itself,
// handing what arrives to the library's input handling at once. The timer
// thread rests meanwhile (see use_quiet_timer).
#ifndef PAGINOR_MEDIA_IDLE_H
#define PAGINOR_MEDIA_IDLE_H

// Starts a wait: holds the library's background input pass. Waits nest;
// each idle_begin needs its idle_end.
void idle_begin(void);
// Ends a wait: the background input pass runs again.
void idle_end(void);
// Inside a wait: runs the library's input pass now, so that input read
// from the display is handled (keys, buttons, pointer and wheel updated).
void idle_take_input(void);
// Inside a wait: sleeps until the display has more input or `ms`
// milliseconds have passed (0: does not sleep). Returns at once when input
// was read from the display but not handled yet. Returns 1 when input is
// there, 0 on a time-out. Call it right after idle_take_input and the test
// of what it handled, with nothing drawn in between: a frame's own input
// pass may take input that no test saw. Without a display (or on another platform) it rests `ms` milliseconds.
int idle_sleep(int ms);
// How many waits are open (for tests).
int idle_depth(void);

// The library's timers (its pointer redraw) run on a thread of ours that
// rests while idle_sleep sleeps on the display: called before
// install_timer, which then starts that thread instead of the library's.
// Without the X11 system driver nothing changes.
void use_quiet_timer(void);
// Parks (1) or resumes (0) that thread; the parked span does not count as
// time for the timers. Nothing when the library's own timer runs.
void park_timer(int on);
// 1 while the thread is parked (for tests).
int timer_parked(void);

#endif
