// bench/present/present_bench.cpp - what presenting a frame costs in the
// scaled window, next to copying the scaled frame's bytes with memcpy.
//
//   present_bench [width height [depth [frames]]]   (defaults 1920 1080 24 300)
//
// A private Xvfb of the given size; in this process Allegro opens the
// reader's screen exactly as the reader does (InitGfx with the reader's
// flags, full screen, the scaled window), a 640x480 frame of real content
// (a photograph-like gradient with text) and a second one with every pixel
// changed are drawn once and shown in turn (video_buf set to each), and
// then, in turns of 10:
//   - ShScr() as the reader calls it, once a frame with the server done with
//     the previous one (the reader's frames are at least a display refresh
//     apart): the frame copied to the screen bitmap, scaled into the
//     window's image and sent to the server;
//   - memcpy of width*k x height*k pixels of the window's format (the bytes
//     a scaled frame has) from one buffer to another, as many times;
//   - ten ShScr() back to back, the server still busy with the previous
//     frames (for reading the figure: the library's input thread then waits
//     on the server while holding the display);
//   - ShScr() followed by XSync, so the server's own copy is counted too.
// Medians of the per-frame times, and the ratio ShScr / memcpy. Target: at
// most 2.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <vector>

#include <allegro.h>
#include <xalleg.h>

#include "harness.h"
#include "media/video2d.h"
#include "media/xscreen.h"
#include "media/scale.h"

enum { TURN = 10, TARGET_RATIO = 2 };

static double now_us(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

static double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

static void draw_frame(BITMAP *b, int shift)
{
    for (int y = 0; y < b->h; y++)
        for (int x = 0; x < b->w; x++)
            putpixel(b, x, y, makecol((x * 255) / b->w, (y * 255) / b->h, ((x ^ y) + shift) & 0xff));
    for (int i = 0; i < 40; i++)
        textprintf_ex(b, font, 8, 8 + i * 11, makecol(255, 255, 255), -1,
                      "Line %2d of a page of text presented at a whole-number factor", i);
}

int main(int argc, char **argv)
{
    int w = argc > 2 ? atoi(argv[1]) : 1920, h = argc > 2 ? atoi(argv[2]) : 1080;
    int depth = argc > 3 ? atoi(argv[3]) : 24, frames = argc > 4 ? atoi(argv[4]) : 300;
    xserver xs;
    if (!start_xserver(&xs, depth, w, h)) {
        fprintf(stderr, "present_bench: Xvfb did not start\n");
        return 1;
    }
    setenv("DISPLAY", xs.name, 1);
    if (install_allegro(SYSTEM_AUTODETECT, &errno, atexit) != 0) {
        fprintf(stderr, "present_bench: Allegro did not start: %s\n", allegro_error);
        stop_xserver(&xs);
        return 1;
    }
    install_timer();
    install_keyboard();
    install_mouse();
    screen_window = 0;
    InitGfx(640, 480, 0, 0, 0x1ee0);
    if (!scaled_screen_open()) {
        fprintf(stderr, "present_bench: the scaled window did not open\n");
        return 1;
    }
    // Let the window settle at its full-screen size.
    for (int i = 0; i < 100 && current_layout().win_w != w; i++)
        rest(10);
    scaled_layout l = current_layout();
    int bytes = _xwin.ximage ? _xwin.ximage->bits_per_pixel / 8 : 4;
    size_t scaled_bytes = (size_t)l.w * l.h * bytes;
    int whole = l.w == 640 * l.factor && l.h == 480 * l.factor;
    printf("screen %dx%d at %d bits; page %dx%d (%s, factor %.3f), %d bytes a pixel in the window; "
           "Allegro depth %d\n", w, h, depth, l.w, l.h, whole ? "square blocks" : "sharp filter",
           l.w / 640.0, bytes, bitmap_color_depth(video_buf));
    static sharp_axis ax, ay;
    sharp_axis_make(&ax, 640, l.w);
    sharp_axis_make(&ay, 480, l.h);
    printf("scaled frame: %zu bytes\n", scaled_bytes);

    // Two frames, every pixel of one unlike the other's, shown in turn: the
    // scaled image never already shows the frame it is given (the screen
    // leaves alone the rows it already shows).
    BITMAP *frames_of[2] = { video_buf, create_bitmap(640, 480) };
    draw_frame(frames_of[0], 0);
    draw_frame(frames_of[1], 85);
    int turn = 0;
    auto next_frame = [&] { video_buf = frames_of[turn++ & 1]; };
    std::vector<unsigned char> from(scaled_bytes), to(scaled_bytes);
    memset(from.data(), 0x5a, from.size());
    memset(to.data(), 0, to.size());
    // Warm both paths.
    for (int i = 0; i < 10; i++) {
        next_frame();
        ShScr();
        memcpy(to.data(), from.data(), scaled_bytes);
    }
    XSync(_xwin.display, False);

    std::vector<double> present, back_to_back, copy, synced, scale_only, blit_only;
    for (int done = 0; done < frames; done += TURN) {
        for (int i = 0; i < TURN; i++) {
            XLOCK();
            XSync(_xwin.display, False);   // the server done with the last frame
            XUNLOCK();
            next_frame();
            double a = now_us();
            ShScr();
            present.push_back(now_us() - a);
        }
        XSync(_xwin.display, False);
        double t0 = now_us();
        for (int i = 0; i < TURN; i++) {
            next_frame();
            ShScr();
        }
        double t1 = now_us();
        XSync(_xwin.display, False);   // the server catches up outside the timing
        double t2 = now_us();
        for (int i = 0; i < TURN; i++) {
            memcpy(to.data(), from.data(), scaled_bytes);
            // Keep the copy from being folded away.
            __asm__ __volatile__("" : : "r"(to.data()) : "memory");
        }
        double t3 = now_us();
        for (int i = 0; i < TURN; i++) {
            next_frame();
            ShScr();
            XSync(_xwin.display, False);
        }
        double t4 = now_us();
        double t5 = now_us();
        for (int i = 0; i < TURN; i++) {
            const unsigned char *page = (const unsigned char *)_xwin.ximage->data;
            if (whole)
                scale_pixels(page, _xwin.ximage->bytes_per_line, to.data(), l.w * bytes, 640, 480, bytes,
                             l.factor);
            else
                scale_sharp(page, _xwin.ximage->bytes_per_line, to.data(), l.w * bytes, &ax, &ay, 0, 0,
                            l.w, l.h, bytes, (unsigned)_xwin.ximage->green_mask);
        }
        double t6 = now_us();
        for (int i = 0; i < TURN; i++) {
            next_frame();
            blit(video_buf, screen, 0, 0, 0, 0, 640, 480);
        }
        double t7 = now_us();
        XSync(_xwin.display, False);
        scale_only.push_back((t6 - t5) / TURN);
        blit_only.push_back((t7 - t6) / TURN);
        back_to_back.push_back((t1 - t0) / TURN);
        copy.push_back((t3 - t2) / TURN);
        synced.push_back((t4 - t3) / TURN);
    }
    double p = median(present), c = median(copy), s = median(synced);
    printf("ShScr (scale and send):          %8.1f us a frame\n", p);
    printf("ShScr, ten back to back:         %8.1f us a frame\n", median(back_to_back));
    printf("memcpy of the scaled frame:      %8.1f us\n", c);
    printf("ShScr and XSync (server copy):   %8.1f us\n", s);
    printf("  of which the scaling alone:    %8.1f us\n", median(scale_only));
    printf("  blit to the screen bitmap:     %8.1f us (Allegro; includes our scaling and the send)\n", median(blit_only));
    printf("ratio ShScr / memcpy: %.2f (target at most %d: %s)\n", p / c, TARGET_RATIO,
           p / c <= TARGET_RATIO ? "met" : "MISSED");
    printf("ratio with the server's copy: %.2f\n", s / c);
    video_buf = frames_of[0];
    destroy_bitmap(frames_of[1]);
    allegro_exit();
    stop_xserver(&xs);
    return 0;
}
