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

// Shows `message` in a message box, shuts Allegro down and ends the process
// with exit code 1. Never returns; a second call while the first is running
// ends at once without a second box.
[[noreturn]] void FatalError(const char *message);

#endif
