// src/media/video2d_internal.h - the library calls InitGfx and ShScr make,
// gathered in one table so that tests can put recording fakes in their place.
#ifndef PAGINOR_MEDIA_VIDEO2D_INTERNAL_H
#define PAGINOR_MEDIA_VIDEO2D_INTERNAL_H
#include <allegro.h>

struct video_calls {
    // Desktop size; false when the system driver cannot tell.
    int (*desktop_resolution)(int *width, int *height);
    int (*desktop_depth)(void);
    int (*refresh_rate)(void);
    void (*request_refresh)(int rate);
    void (*set_depth)(int depth);
    int (*set_mode)(int driver, int width, int height);
    int (*capabilities)(void);
    void (*enable_triple)(void);
    BITMAP *(*make_video_bitmap)(int width, int height);
    BITMAP *(*make_system_bitmap)(int width, int height);
    BITMAP *(*make_memory_bitmap)(int width, int height);
    void (*release_bitmap)(BITMAP *bmp);
    BITMAP *(*screen_bitmap)(void);
    int (*scroll_pending)(void);
    void (*request_page)(BITMAP *page);
    void (*show_page)(BITMAP *page);
    void (*copy_to_screen)(BITMAP *frame, int width, int height);
};

extern video_calls video;

// One row of the driver table: which request flag the driver serves.
struct video_driver {
    int flag;        // VIDEO_FULLSCREEN or VIDEO_WINDOWED
    int driver;      // the library's driver id
};

enum { VIDEO_DRIVERS_MAX = 5 };
extern const video_driver video_drivers[];
extern const int video_drivers_nr;

// Puts the library's own calls back into `video`.
void reset_video_calls(void);
// Sets every global of the video module to its start value (no mode).
void reset_video_state(void);

#endif
