// src/media/xscreen.h - the reader's window on an X11 desktop: the 640x480
// screen shown at the largest size that fits, full screen at the desktop's own
// resolution or in a managed window, with the pointer read in page
// coordinates and the window's close request passed on.
//
// The library's own X11 windowed driver keeps the 640x480 screen bitmap, its
// input and its window; this module shows that screen scaled in place of
// the library's unscaled copy, lays the drawing window out centred on black
// inside the managed window, maps pointer events from window to page
// coordinates before the library reads them, and handles the keys of the
// window itself (Alt+Enter and F11 switch modes, Alt+F4 closes when no
// window manager does it).
#ifndef PAGINOR_MEDIA_XSCREEN_H
#define PAGINOR_MEDIA_XSCREEN_H

enum { PAGE_W = 640, PAGE_H = 480 };

// Asked before the screen opens, in force afterwards: -1 a managed window,
// 0 full screen. Alt+Enter and F11 switch it.
extern volatile int screen_window;
// The largest factor the page may be scaled by; 0: the largest that fits.
extern int scale_limit;
// 1: the page takes whole factors only, every page pixel a square block
// (the text too); 0: any factor, the largest size that fits, with the
// sharp filter and the article's text at the screen's resolution.
extern int scale_whole;
// -1 once the user closed the window (its close button, Alt+F4, the window
// manager's close request); the reader then ends without the outro.
extern volatile int window_closed;

// After set_gfx_mode with the library's X11 windowed driver at 640x480:
// takes over presentation, pointer mapping and the window's keys, and shows
// the window in the mode screen_window asks for. Returns 1, or 0 (nothing
// changed) when the display cannot be served this way.
int OpenScaledScreen(void);
// 1 while OpenScaledScreen's presentation is in force.
int scaled_screen_open(void);
// Sends what was drawn to the X server now, without waiting for it. (The
// redraw hook already sends each rectangle as it makes it, so this has
// nothing left to do; it stays the presenter's one call after a frame.)
void SendScaledScreen(void);
// Draws the recorded article text at the screen's size (see scale_text.h)
// when the page's size changed since; from the thread that draws the pages,
// before a frame goes to the screen. Nothing while no scaled screen is open.
void prepare_scaled_text(void);

// Before this thread leaves the page to the library's input thread for a
// while (a window's dialog, whose pointer that thread draws): the article's
// text at the screen's size is drawn whole and kept, so the page around
// the window keeps it sharp wherever the pointer passes. Nothing while no
// scaled screen is open.
void keep_scaled_text(void);
// Makes page pixels [x1, x2) x [y1, y2) on the screen again from the
// page, its text included as it shows now, and sends them. Nothing while
// no scaled screen is open.
void present_page_box_again(int x1, int y1, int x2, int y2);

// Where the page is now: its size on screen, the whole factor below it,
// its top-left corner inside the window, and the window's size. All 0
// while no scaled screen is open.
struct scaled_layout {
    int factor;        // the whole part of the factor
    int x, y;          // page's top-left corner in window pixels
    int win_w, win_h;  // the managed window's size
    int w, h;          // the page's size in window pixels
};
scaled_layout current_layout(void);

// Marks the window closed and ends the waits and windows in progress (an
// Esc press goes into the keyboard buffer). Called on the close request.
void request_window_close(void);

// Asks the X server to send a held key's repeats as presses alone, without
// the release before each. The X driver tells a repeat from a new press by
// the press already waiting behind the release, which on a busy machine is
// not always there yet: the repeat then reads as a new press. Call once the
// keyboard is installed; nothing without X.
void keys_repeat_without_releases(void);

#endif
