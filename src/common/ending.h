// src/common/ending.h - ending the reader by a signal or a lost display:
// SIGINT, SIGTERM, SIGHUP and SIGQUIT are blocked from the entry's first
// instruction in every thread and taken by a thread of their own
// (sigwaitinfo), so no signal handler ever runs inside the reader or its
// libraries. A signal asks the reader to end as by its close button (the
// last place read is kept) and, once the shutdown is through, ends the
// process by that same signal; where the reader cannot end so in time
// (start-up, a wait that does not return), the signal's thread ends it at
// once: keeps the place, removes the guarded files, and dies by the signal.
// A signal ignored when the reader started (nohup, `&` in a script) stays
// ignored.
#ifndef PAGINOR_COMMON_ENDING_H
#define PAGINOR_COMMON_ENDING_H
#include <signal.h>

enum {
    ENDING_FILES = 4,             // guarded file slots
    ENDING_FILE_UNPACKED = 0,     // the unpacked issue while its name stands
    ENDING_FILE_MUSIC = 1,        // the music module until the sound layer took it
    ENDING_GRACE_MS = 1500        // how long the reader may take to end by itself
};

// The signal the reader is ending by (0: none). Set by the signal's thread.
extern volatile sig_atomic_t ending_signal;

// Set by the layers above (NULL: none). `ask` asks the main thread to end
// as after the close button; it is called on the signal's thread, and once
// this returns (it waits for a call under way) the old one is no longer
// called. `keep` keeps the last place read; it is called once, on whatever
// thread ends the reader at once. Neither may wait on the main thread.
void ending_set_ask(void (*ask)(void));
void ending_set_keep_place(void (*keep)(void));

// The entry's first call: blocks the four signals, notes which were ignored
// at start, starts the signal's thread (a fork's child gets the signals
// unblocked again). Calling it again does nothing.
void ending_start(void);
// Before the graphics library starts: it puts handlers of its own on these
// signals (ones that shut the library down from inside the handler), so an
// ending at once waits until ending_after_library (two seconds at most)
// rather than meet them half put in place.
void ending_library_starts(void);
// After the graphics library started: the signals ignored at start are
// ignored again, the others get their default action back (they stay
// blocked and go to the signal's thread), and an ending may go on.
void ending_after_library(void);

// A file removed if the reader ends at once (`path` is copied; "" or NULL
// clears the slot). Safe to call from any thread.
void ending_guard_file(int slot, const char *path);

// Makes the file at `path` new (whatever stood at the name unlinked, never
// followed: O_CREAT | O_EXCL | O_NOFOLLOW, mode 0600) and guards it in
// `slot`, with no moment between the two an ending at once could fall in:
// once an ending has removed the guarded files, a caller waits here until
// the process is gone. The descriptor, or -1 with errno set.
int ending_create_guarded_file(int slot, const char *path);

// The main thread has shut down: when a signal asked for the end, the
// process ends by it now (never returns then); else it returns.
void ending_finish(void);

// Ends the reader at once from any thread, with nothing left behind: keeps
// the last place read (once), removes the guarded files, then dies by
// `sig`, or with exit code 1 after one line `why` on standard error when
// `sig` is 0 (a display connection that is gone). Never returns.
[[noreturn]] void ending_now(int sig, const char *why);

#endif
