// src/media/xconnection.cpp - the X library's I/O error handler: the end of
// the reader when its display connection is gone.
#include <allegro.h>
#include "media/xconnection.h"
#include "common/ending.h"

#ifdef ALLEGRO_WITH_XWINDOWS
#include <X11/Xlib.h>

// Runs on the thread whose X call met the closed connection, holding the X
// lock: nothing here talks to the X server, and it never returns (the X
// library would end the process through exit, whose handlers wait on that
// lock).
static int connection_lost(Display *)
{
    ending_now(0, "the connection to the X server was lost");
}

void watch_display_connection(void)
{
    XSetIOErrorHandler(connection_lost);
}

#else

void watch_display_connection(void) {}

#endif
