// src/media/media_state.cpp - the media layer's globals, kept apart from its
// functions so that any module's tests link without the whole program.
#include "media/video2d.h"
#include "media/msxmid.h"

int x_resolution, y_resolution;
int bits_per_pixel, bytes_per_pixel;
int refresh_rate;
char showing_mode;
BITMAP *video_buf;
BITMAP *page0, *page1, *page2;
int page;

MIDASmodule module;
MIDASmodulePlayHandle playHandle;
intptr_t consoleHwnd;
MIDASplayStatus status;
int msx_position, msx_pattern, msx_row, msx_sync_info;
