// src/media/xconnection.h - a display connection that is gone (the X server
// ended, a logout, xkill) ends the reader at once: the place kept, the
// guarded files removed, one line on standard error, exit code 1. Without
// it the X library's own exit meets the library's input thread, which holds
// the X lock, and the reader hangs for ever.
#ifndef PAGINOR_MEDIA_XCONNECTION_H
#define PAGINOR_MEDIA_XCONNECTION_H

// Puts the reader's own handler of a lost connection in place (the X
// library's I/O error handler, for every display the process opens).
void watch_display_connection(void);

#endif
