// src/media/xconnection.cpp - the X library's I/O error handler: the end of
// the reader when its display connection is gone.
#include <allegro.h>
#include "media/xconnection.h"
#include "common/ending.h"
#include "common/paths.h"
#include "common/words.h"
#include <errno.h>
#include <stdio.h>
#include <string.h>

#ifdef ALLEGRO_WITH_XWINDOWS
#include <X11/Xlib.h>

// Runs on the thread whose X call met the closed connection, holding the X
// lock: nothing here talks to the X server, and it never returns (the X
// library would end the process through exit, whose handlers wait on that
// lock).
// A memory limit ends the connection too (Xlib cannot grow its buffers while
// an issue loads): then the line says so, naming the issue, as a refusal of
// the load does.
static int connection_lost(Display *)
{
    static char why[ISSUE_PATH_SIZE + 96];
    if (errno == ENOMEM)
        snprintf(why, sizeof why, _("%s%sout of memory (the display connection could not go on)"), zin_file_name,
                 zin_file_name[0] ? ": " : "");
    else
        snprintf(why, sizeof why, "%s", _("the connection to the X server was lost"));
    ending_now(0, why);
}

void watch_display_connection(void)
{
    XSetIOErrorHandler(connection_lost);
}

#else

void watch_display_connection(void) {}

#endif
