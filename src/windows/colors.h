// src/windows/colors.h - the colours every window is drawn in.
#ifndef PAGINOR_WINDOWS_COLORS_H
#define PAGINOR_WINDOWS_COLORS_H

extern int setup_fg, setup_bg, setup_br;

// setup_fg, setup_bg, setup_br for the mode now in force: black, white, grey.
void set_setup_colors(void);

#endif
