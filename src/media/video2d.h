// src/media/video2d.h - the video mode and the frame buffer: InitGfx walks
// colour depths, drivers and buffer kinds until one works; ShScr presents.
#ifndef PAGINOR_MEDIA_VIDEO2D_H
#define PAGINOR_MEDIA_VIDEO2D_H
#include <allegro.h>

enum {
    VIDEO_TRIPLE_BUFFER = 0x4,
    VIDEO_PAGE_FLIP = 0x8,
    VIDEO_DIRECT = 0x10,
    VIDEO_SYSTEM_BITMAP = 0x20,
    VIDEO_MEMORY_BITMAP = 0x40,
    VIDEO_FULLSCREEN = 0x80,
    VIDEO_WINDOWED = 0x100,
    VIDEO_DEPTH_32 = 0x200,
    VIDEO_DEPTH_24 = 0x400,
    VIDEO_DEPTH_16 = 0x800,
    VIDEO_DEPTH_15 = 0x1000,
    VIDEO_DEPTH_8 = 0x2000
};

extern int x_resolution, y_resolution;
extern int bits_per_pixel, bytes_per_pixel;
extern int refresh_rate;
extern char showing_mode;           // 0 before InitGfx; 1..5 (see ShScr)
extern BITMAP *video_buf;           // the bitmap the next frame is drawn into
extern BITMAP *page0, *page1, *page2;
extern int page;

// Opens the screen (0 for width, height or depth: the desktop's) and sets the
// globals above, or ends the program with "! Error setting video mode.\n".
void InitGfx(int width, int height, int depth, int refresh, int flags);
// Presents video_buf as the showing mode requires; nothing before InitGfx.
void ShScr(void);

#endif
