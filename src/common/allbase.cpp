// src/common/allbase.cpp - starting Allegro and the one way out with a message.
#include <errno.h>
#include <stdio.h>
#include <unistd.h>
#include <stdlib.h>
#include <allegro.h>
#include "common/allbase.h"
#include "common/ending.h"

static const char no_system_s[] = "cannot start the graphics library (is DISPLAY set?)";

void Init(signed char setup)
{
    if (setup == -1)
        run_setup = 1;
    // Without a system driver (no display to talk to) every later call of
    // the library would run on a NULL driver.
    if (install_allegro(SYSTEM_AUTODETECT, &errno, atexit) != 0) {
        fprintf(stderr, "Paginor: %s: %s\n", no_system_s, allegro_error[0] ? allegro_error : "no driver");
        fflush(stderr);
        exit(1);
    }
    // The library puts handlers of its own on the ending signals: one that
    // was ignored at start must stay ignored.
    ending_after_library();
    check_cpu();
}

void FatalError(const char *message)
{
    // A failure inside the message box or the shutdown must not come back
    // here and loop: the second entry ends the process at once.
    static int fatal_entered;
    if (fatal_entered)
        _exit(1);
    fatal_entered = 1;
    allegro_message("%s", message);
    // Without a display the box is a line on a standard stream; it must be
    // out before any exit handler can end the process.
    fflush(NULL);
    allegro_exit();
    exit(1);
}
