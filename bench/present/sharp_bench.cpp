// bench/present/sharp_bench.cpp - a page of text redrawn and presented at
// any size, its text drawn at the screen's resolution, next to copying the
// scaled frame's bytes with memcpy in the same run.
//
//   sharp_bench [-c cpu] [width height [frames [font.ttf]]]   (defaults 3840 2160 200)
//
// A private Xvfb of the given size at 24 bits; in this process Allegro
// opens the reader's screen as the reader does (InitGfx with the reader's
// flags, full screen, the scaled window: at 3840x2160 a 2880x2160 page,
// factor 4.5), and a text area full of 14 px text (a link line every
// eighth) over a picture-like background. Timed, each a frame with the
// server done with the previous one, as the reader's frames are:
//   - full redraw: the background blitted, display_text (which records the
//     strings and draws them at the screen's size), ShScr (the page scaled
//     with the sharp filter, the text laid over it, sent to the server);
//     the skin around the text is what the last frame showed, as when the
//     reader opens another article or draws its page again;
//   - the same with every pixel of the page new (the background changes
//     from frame to frame): nothing of the last frame can stay;
//   - scroll: the same with the article one line further down each frame;
//   - memcpy of the scaled frame's bytes from one buffer to another.
// Medians; each also with XSync, so the server's own copy is counted.
// Target: a full redraw at 3840x2160 and a scroll at 1920x1080 at most 8 ms.
// "On one core": with -c the process keeps to one processor (its threads:
// the drawing, the library's input thread); under `taskset` the X server,
// started by it, shares that processor too.
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <vector>

#include <allegro.h>
#include <alfont.h>
#include <xalleg.h>

#include "harness.h"
#include "common/screen.h"
#include "issue/fonts.h"
#include "skin/skin.h"
#include "media/video2d.h"
#include "media/xscreen.h"
#include "text/render.h"
#include "text/stream.h"

enum { AREA_X = 9, AREA_Y = 100, AREA_W = 622, AREA_H = 295, SIZE = 14, TARGET_MS = 8 };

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

static const char words[] =
    "Gazeta dyskowa numer siedem: recenzje, porady, kod i muzyka. Wszystko, co trzeba (i troche wiecej)! "
    "The quick brown fox jumps over the lazy dog 0123456789; \"quotes\" & [brackets] {braces} <tags> #1 ";

static std::vector<unsigned char> stream;

// Lines as wide as fit the area, each ended by a 14 px line break; every
// eighth line a coloured link.
static void make_stream(int lines)
{
    int n = (int)sizeof words - 1, k = 0;
    char one[2] = { 0, 0 };
    for (int line = 0; line < lines; line++) {
        if (line % 8 == 3) {
            unsigned char link[] = { TS_COLOR, 250, 200, 0, TS_LINK, TS_ON, 0, 0 };
            stream.insert(stream.end(), link, link + sizeof link);
        }
        int x = 0;
        for (;;) {
            one[0] = words[k % n];
            int w = alfont_text_length(default_font, one);
            if (x + w > AREA_W - 4)
                break;
            stream.push_back((unsigned char)one[0]);
            x += w;
            k++;
        }
        if (line % 8 == 3) {
            unsigned char end[] = { TS_LINK, TS_OFF, TS_FONT_END };
            stream.insert(stream.end(), end, end + sizeof end);
        }
        unsigned char br[] = { TS_LINE_BREAK, SIZE, 0 };
        stream.insert(stream.end(), br, br + sizeof br);
    }
    stream.push_back(TS_END);
    compiled_text = stream.data();
    compiled_text_size = compiled_text_count = (int)stream.size();
}

static BITMAP *background, *other_background, *shown_background;

static void draw_page(void)
{
    blit(shown_background, video_buf, 0, 0, 0, 0, 640, 480);
    reset_renderer();
    display_text();
}

static void server_done(void)
{
    XLOCK();
    XSync(_xwin.display, False);
    XUNLOCK();
}

int main(int argc, char **argv)
{
    // -c N: this process (the reader's side: drawing, scaling, sending) on
    // processor N alone, the X server where the system puts it, as on a
    // desktop whose server is a program of its own.
    int cpu = -1;
    if (argc > 2 && strcmp(argv[1], "-c") == 0) {
        cpu = atoi(argv[2]);
        argv += 2;
        argc -= 2;
    }
    int w = argc > 2 ? atoi(argv[1]) : 3840, h = argc > 2 ? atoi(argv[2]) : 2160;
    int frames = argc > 3 ? atoi(argv[3]) : 200;
    const char *font_file = argc > 4 ? argv[4] : PAGINOR_APP_DIR "/SYSTEM/fonts/arial.ttf";
    xserver xs;
    if (!start_xserver(&xs, 24, w, h)) {
        fprintf(stderr, "sharp_bench: Xvfb did not start\n");
        return 1;
    }
    setenv("DISPLAY", xs.name, 1);
    if (cpu >= 0) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        if (sched_setaffinity(0, sizeof one, &one) != 0) {
            fprintf(stderr, "sharp_bench: cannot keep to processor %d\n", cpu);
            stop_xserver(&xs);
            return 1;
        }
    }
    if (install_allegro(SYSTEM_AUTODETECT, &errno, atexit) != 0) {
        fprintf(stderr, "sharp_bench: Allegro did not start: %s\n", allegro_error);
        stop_xserver(&xs);
        return 1;
    }
    install_timer();
    install_keyboard();
    install_mouse();
    screen_window = 0;
    InitGfx(640, 480, 0, 0, 0x1ee0);
    if (!scaled_screen_open()) {
        fprintf(stderr, "sharp_bench: the scaled window did not open\n");
        return 1;
    }
    for (int i = 0; i < 100 && current_layout().win_w != w; i++)
        rest(10);
    if (alfont_init() != ALFONT_OK || !(default_font = alfont_load_font(font_file))) {
        fprintf(stderr, "sharp_bench: cannot load %s\n", font_file);
        return 2;
    }
    alfont_set_font_size(default_font, 0, SIZE);
    background = create_bitmap(640, 480);
    other_background = create_bitmap(640, 480);
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++) {
            putpixel(background, x, y, makecol(20 + (x * 60) / 640, 20 + (y * 40) / 480, 60 + ((x ^ y) & 31)));
            putpixel(other_background, x, y, makecol(30 + (y * 60) / 480, 20 + (x * 40) / 640, 50 + ((x + y) & 31)));
        }
    shown_background = background;
    text_area_bitmap = create_sub_bitmap(video_buf, AREA_X, AREA_Y, AREA_W, AREA_H);
    text_area_w = AREA_W;
    default_font_color = makecol(240, 240, 240);
    link_font_color = makecol(80, 140, 255);
    default_font_bgcolor = -1;
    make_stream(4000);

    scaled_layout l = current_layout();
    int bytes = _xwin.ximage ? _xwin.ximage->bits_per_pixel / 8 : 4;
    size_t scaled_bytes = (size_t)l.w * l.h * bytes;
    printf("screen %dx%d; page %dx%d (factor %.3f); %d visible lines of %d px text\n", w, h, l.w, l.h,
           l.w / 640.0, AREA_H / SIZE, SIZE);
    std::vector<unsigned char> from(scaled_bytes, 0x5a), to(scaled_bytes, 0);

    text_start_pos_y = 0;
    for (int i = 0; i < 10; i++) {   // warm the glyph caches at both sizes
        draw_page();
        ShScr();
    }
    server_done();
    std::vector<double> redraw, redraw_synced, scroll, scroll_synced, copy, drawing, showing, whole, whole_synced;
    // One frame drawn and shown: its time until ShScr returns, and until the
    // server has done it.
    auto time_frame = [](std::vector<double> *shown, std::vector<double> *synced) {
        server_done();
        double a = now_us();
        draw_page();
        ShScr();
        double b = now_us();
        server_done();
        double c = now_us();
        shown->push_back(b - a);
        synced->push_back(c - a);
    };
    for (int done = 0; done < frames; done++) {
        server_done();
        double a = now_us();
        draw_page();
        double d = now_us();
        ShScr();
        double b = now_us();
        server_done();
        double c = now_us();
        redraw.push_back(b - a);
        redraw_synced.push_back(c - a);
        drawing.push_back(d - a);
        showing.push_back(b - d);

        text_start_pos_y = -((done % 2000) + 1) * SIZE;
        time_frame(&scroll, &scroll_synced);
        text_start_pos_y = 0;

        // Every pixel of the page new: the other background under the text;
        // then the usual one again, untimed, for the next frames.
        shown_background = other_background;
        time_frame(&whole, &whole_synced);
        shown_background = background;
        draw_page();
        ShScr();
        server_done();

        a = now_us();
        memcpy(to.data(), from.data(), scaled_bytes);
        __asm__ __volatile__("" : : "r"(to.data()) : "memory");
        copy.push_back(now_us() - a);
    }
    double r = median(redraw), s = median(scroll), m = median(copy), wh = median(whole);
    printf("full redraw and ShScr:            %8.1f us   (with the server's copy %8.1f us)\n", r,
           median(redraw_synced));
    printf("  every pixel of the page new:    %8.1f us   (with the server's copy %8.1f us)\n", wh,
           median(whole_synced));
    printf("  of which drawing the page:      %8.1f us   (the 640x480 frame, and its text at the screen's size)\n",
           median(drawing));
    printf("  of which ShScr:                 %8.1f us   (scaled, the text laid over, sent)\n", median(showing));
    printf("scroll a line and ShScr:          %8.1f us   (with the server's copy %8.1f us)\n", s,
           median(scroll_synced));
    printf("memcpy of the scaled frame:       %8.1f us   (%zu bytes)\n", m, scaled_bytes);
    printf("ratios to memcpy: redraw %.2f (every pixel new %.2f), scroll %.2f; target at most %d ms: redraw %s "
           "(every pixel new %s), scroll %s\n",
           r / m, wh / m, s / m, TARGET_MS, r <= TARGET_MS * 1000 ? "met" : "MISSED",
           wh <= TARGET_MS * 1000 ? "met" : "MISSED", s <= TARGET_MS * 1000 ? "met" : "MISSED");
    allegro_exit();
    stop_xserver(&xs);
    return 0;
}
