// src/windows/colors.cpp - the colours of the windows.
#include <allegro.h>
#include "windows/colors.h"

int setup_fg, setup_bg, setup_br;

void set_setup_colors(void)
{
    setup_fg = makecol(0, 0, 0);
    setup_bg = makecol(255, 255, 255);
    setup_br = makecol(128, 128, 128);
}
