// src/common/allbase.h - starting the graphics library and ending the program
// with a message; owns the loop-end flag and the setup request.
#ifndef PAGINOR_COMMON_ALLBASE_H
#define PAGINOR_COMMON_ALLBASE_H

extern char run_setup;        // 1 when Init was asked for the sound setup; read by InitMsx
extern int application_end;   // 0 while the reader runs; -1 ends the reader loop

// Starts Allegro (install_allegro with atexit, so a later exit shuts it down)
// and check_cpu(). `setup` -1 sets run_setup to 1 first. When the library
// cannot start (no display): one line on standard error, exit code 1.
void Init(signed char setup);

// Shows `message` (UTF-8, lines split at '\n') to the user and returns once
// it was taken. With the reader's screen open: a box drawn over it in the
// shipped font, closed by Enter, Space, Esc or a click on its OK button.
// With a display but no screen: the library's message box (xmessage, which
// has no font for letters beyond ASCII: they come without their marks).
// Without a display: a line on standard error.
void show_message(const char *message);

// A refusal the reader goes on after: "Paginor: message (detail)" on
// standard error (without the brackets when `detail` is NULL), and the box
// of show_message where there is a display.
void show_refusal(const char *message, const char *detail);

// Says `message` on standard error ("Paginor: message"), shows it with
// show_message, shuts Allegro down and ends the process with exit code 1.
// Never returns; a second call while the first is running ends at once
// without a second box.
[[noreturn]] void FatalError(const char *message);
// The same for a caller that has said why on standard error already: the
// box only.
[[noreturn]] void FatalErrorAfterReport(const char *message);

#endif
