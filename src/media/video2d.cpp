// src/media/video2d.cpp - the screen mode and the frame buffer: InitGfx walks
// the allowed colour depths, drivers and buffer kinds; ShScr presents a frame.
#include <allegro.h>
#ifdef ALLEGRO_WITH_XWINDOWS
#include <allegro/platform/aintunix.h>
#endif
#include "common/allbase.h"
#include "media/video2d.h"
#include "media/video2d_internal.h"
#include "media/xscreen.h"
#include "common/words.h"

// The drivers a request may try, in the order they are tried. Windows builds
// name the DirectX and GDI drivers; elsewhere the library picks its own
// full-screen or windowed driver (X11 full screen, X11 window).
const video_driver video_drivers[] = {
#ifdef ALLEGRO_WINDOWS
    { VIDEO_FULLSCREEN, GFX_DIRECTX_ACCEL },
    { VIDEO_FULLSCREEN, GFX_DIRECTX_SOFT },
    { VIDEO_WINDOWED, GFX_DIRECTX_WIN },
    { VIDEO_WINDOWED, GFX_DIRECTX_OVL },
    { VIDEO_WINDOWED, GFX_GDI },
#elif defined(ALLEGRO_WITH_XWINDOWS)
    // The scaled X11 window first (full screen or a window, as screen_window
    // asks); the library's own drivers where it cannot be had.
    { VIDEO_FULLSCREEN, GFX_XWINDOWS },
    { VIDEO_FULLSCREEN, GFX_AUTODETECT_FULLSCREEN },
    { VIDEO_WINDOWED, GFX_XWINDOWS },
    { VIDEO_WINDOWED, GFX_AUTODETECT_WINDOWED },
#else
    { VIDEO_FULLSCREEN, GFX_AUTODETECT_FULLSCREEN },
    { VIDEO_WINDOWED, GFX_AUTODETECT_WINDOWED },
#endif
};
const int video_drivers_nr = sizeof video_drivers / sizeof video_drivers[0];
static_assert(sizeof video_drivers / sizeof video_drivers[0] <= VIDEO_DRIVERS_MAX,
              "driver table larger than its limit");

// The size taken when width or height is 0 and the desktop's is unknown.
enum { FALLBACK_WIDTH = 640, FALLBACK_HEIGHT = 480 };

static const char mode_error_s[] = N_("! Error setting video mode.\n");

static int lib_desktop_resolution(int *width, int *height)
{
    return get_desktop_resolution(width, height) == 0;
}
static int lib_desktop_depth(void) { return desktop_color_depth(); }
static int lib_refresh_rate(void) { return get_refresh_rate(); }
static void lib_request_refresh(int rate) { request_refresh_rate(rate); }
static void lib_set_depth(int depth) { set_color_depth(depth); }
static int lib_set_mode(int driver, int width, int height)
{
    if (set_gfx_mode(driver, width, height, 0, 0) != 0)
        return -1;
#ifdef ALLEGRO_WITH_XWINDOWS
    // The plain windowed driver serves only as the base of the scaled
    // screen; without it the next driver of the table is tried.
    if (driver == GFX_XWINDOWS && !OpenScaledScreen())
        return -1;
#endif
    return 0;
}
static int lib_capabilities(void) { return gfx_capabilities; }
static void lib_enable_triple(void) { enable_triple_buffer(); }
static BITMAP *lib_video_bitmap(int w, int h) { return create_video_bitmap(w, h); }
static BITMAP *lib_system_bitmap(int w, int h) { return create_system_bitmap(w, h); }
static BITMAP *lib_memory_bitmap(int w, int h) { return create_bitmap(w, h); }
static void lib_release_bitmap(BITMAP *bmp) { destroy_bitmap(bmp); }
static BITMAP *lib_screen(void) { return screen; }
static int lib_scroll_pending(void) { return poll_scroll(); }
static void lib_request_page(BITMAP *bmp) { request_video_bitmap(bmp); }
static void lib_show_page(BITMAP *bmp) { show_video_bitmap(bmp); }
static void lib_copy_to_screen(BITMAP *frame, int width, int height)
{
    blit(frame, screen, 0, 0, 0, 0, width, height);
#ifdef ALLEGRO_WITH_XWINDOWS
    // The X driver only queues the window update; its background thread
    // sends the queue on its next input pass, up to 10 ms later. The scaled
    // window sends it now without waiting for the server to have drawn it;
    // the library's own window gets that input pass run here (without a
    // window it does nothing).
    if (scaled_screen_open())
        SendScaledScreen();
    else
        _xwin_handle_input();
#endif
}

static const video_calls library_calls = {
    lib_desktop_resolution, lib_desktop_depth, lib_refresh_rate, lib_request_refresh,
    lib_set_depth, lib_set_mode, lib_capabilities, lib_enable_triple,
    lib_video_bitmap, lib_system_bitmap, lib_memory_bitmap, lib_release_bitmap,
    lib_screen, lib_scroll_pending, lib_request_page, lib_show_page, lib_copy_to_screen,
};

video_calls video = library_calls;

void reset_video_calls(void)
{
    video = library_calls;
}

void reset_video_state(void)
{
    x_resolution = y_resolution = 0;
    bits_per_pixel = bytes_per_pixel = 0;
    refresh_rate = 0;
    showing_mode = 0;
    video_buf = NULL;
    page0 = page1 = page2 = NULL;
    page = 0;
}

// Tries the drivers the flags allow, in table order; true once one set the mode.
static int set_mode_with_drivers(int flags)
{
    for (int i = 0; i < video_drivers_nr; i++) {
        if (!(flags & video_drivers[i].flag))
            continue;
        if (video.set_mode(video_drivers[i].driver, x_resolution, y_resolution) == 0)
            return 1;
    }
    return 0;
}

static void release_pages(void)
{
    BITMAP **pages[3] = { &page0, &page1, &page2 };
    for (int i = 0; i < 3; i++) {
        if (*pages[i])
            video.release_bitmap(*pages[i]);
        *pages[i] = NULL;
    }
}

static int try_triple_buffer(void)
{
    if (!(video.capabilities() & GFX_CAN_TRIPLE_BUFFER))
        video.enable_triple();
    page0 = video.make_video_bitmap(x_resolution, y_resolution);
    page1 = video.make_video_bitmap(x_resolution, y_resolution);
    page2 = video.make_video_bitmap(x_resolution, y_resolution);
    if ((video.capabilities() & GFX_CAN_TRIPLE_BUFFER) && page0 && page1 && page2) {
        showing_mode = 1;
        page = 1;
        video_buf = page1;
        return 1;
    }
    release_pages();
    return 0;
}

static int try_page_flip(void)
{
    page0 = video.make_video_bitmap(x_resolution, y_resolution);
    page1 = video.make_video_bitmap(x_resolution, y_resolution);
    if (page0 && page1) {
        showing_mode = 2;
        page = 1;
        video_buf = page1;
        return 1;
    }
    release_pages();
    return 0;
}

// Makes the frame buffer, trying the allowed kinds in order; true once one
// works (showing_mode and video_buf set).
static int make_frame_buffer(int flags)
{
    if ((flags & VIDEO_TRIPLE_BUFFER) && try_triple_buffer())
        return 1;
    if ((flags & VIDEO_PAGE_FLIP) && try_page_flip())
        return 1;
    if (flags & VIDEO_DIRECT) {
        BITMAP *scr = video.screen_bitmap();
        if (scr && !is_planar_bitmap(scr)) {
            showing_mode = 3;
            video_buf = scr;
            return 1;
        }
    }
    if (flags & VIDEO_SYSTEM_BITMAP) {
        video_buf = video.make_system_bitmap(x_resolution, y_resolution);
        if (video_buf) {
            showing_mode = 4;
            return 1;
        }
    }
    if (flags & VIDEO_MEMORY_BITMAP) {
        video_buf = video.make_memory_bitmap(x_resolution, y_resolution);
        if (video_buf) {
            showing_mode = 5;
            return 1;
        }
    }
    return 0;
}

// The depth steps: the flag that allows a depth, the lowest starting depth
// that may come down to it, and its bytes per pixel. Only 32 needs an exact
// start: a 24-bit desktop never tries 32.
static const struct {
    int flag, min_start, depth, bytes;
} depth_steps[] = {
    { VIDEO_DEPTH_32, 32, 32, 4 },
    { VIDEO_DEPTH_24, 24, 24, 3 },
    { VIDEO_DEPTH_16, 16, 16, 2 },
    { VIDEO_DEPTH_15, 15, 15, 2 },
    { VIDEO_DEPTH_8, 8, 8, 1 },
};

// One walk down the depth steps with the drivers `flags` allow; true once a
// mode and a frame buffer work.
static int walk_depths(int start_depth, int flags)
{
    bits_per_pixel = start_depth;
    for (const auto &step : depth_steps) {
        if (!(flags & step.flag))
            continue;
        if (step.depth == 32 ? bits_per_pixel != 32 : bits_per_pixel < step.min_start)
            continue;
        bits_per_pixel = step.depth;
        bytes_per_pixel = step.bytes;
        video.set_depth(bits_per_pixel);
        if (!set_mode_with_drivers(flags))
            continue;
        if (make_frame_buffer(flags))
            return 1;
    }
    return 0;
}

void InitGfx(int width, int height, int depth, int refresh, int flags)
{
    int desk_w = 0, desk_h = 0;
    if ((width == 0 || height == 0) && !video.desktop_resolution(&desk_w, &desk_h)) {
        desk_w = FALLBACK_WIDTH;
        desk_h = FALLBACK_HEIGHT;
    }
    x_resolution = width ? width : desk_w;
    y_resolution = height ? height : desk_h;
    int start_depth = depth ? depth : video.desktop_depth();

    if (refresh == 0) {
        refresh_rate = video.refresh_rate();
    } else {
        refresh_rate = refresh;
        video.request_refresh(refresh);
    }

    if (walk_depths(start_depth, flags))
        return;
#ifndef ALLEGRO_WINDOWS
    // A desktop that cannot switch modes still opens the reader, in a window.
    if ((flags & VIDEO_FULLSCREEN) && !(flags & VIDEO_WINDOWED)
        && walk_depths(start_depth, (flags & ~VIDEO_FULLSCREEN) | VIDEO_WINDOWED))
        return;
#endif
    FatalError(_(mode_error_s));
}

void ShScr(void)
{
    switch (showing_mode) {
    case 1:
        while (video.scroll_pending())
            ;
        video.request_page(video_buf);
        page = (page + 1) % 3;
        video_buf = page == 0 ? page0 : page == 1 ? page1 : page2;
        break;
    case 2:
        video.show_page(video_buf);
        page = 1 - page;
        video_buf = page == 0 ? page0 : page1;
        break;
    case 4:
    case 5:
        prepare_scaled_text();
        video.copy_to_screen(video_buf, x_resolution, y_resolution);
        break;
    default:
        break;
    }
}
