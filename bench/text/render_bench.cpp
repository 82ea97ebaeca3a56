// bench/text/render_bench.cpp - the renderer's cost, in one run against
// references measured beside it:
//  1. a full redraw of the page (the background blitted into the 640x480
//     frame buffer, then display_text of a text area full of 14 px text)
//     against the same blit plus the text kit drawing the same visible
//     characters on its own, one-character strings at the same places;
//     target: at most 1.5 times the reference;
//  2. the walk over a 1 MB article's stream scrolled wholly out of the text
//     area (nothing drawn), the stream without its line index (a walk of the
//     whole stream); target: at most 1 ms;
//  3. with the line index, a redraw of a screen at the top, in the middle
//     and at the end of a 50 MB article, and the index's build and memory;
//     target: every redraw at most 1 ms.
//
//   render_bench [font.ttf] [frames]
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <vector>
#include <allegro.h>
#include <alfont.h>
#include "issue/fonts.h"
#include "media/video2d.h"
#include "common/screen.h"
#include "skin/skin.h"
#include "text/polish.h"
#include "text/render.h"
#include "text/stream.h"

enum { FRAME_W = 640, FRAME_H = 480, AREA_X = 9, AREA_Y = 40, AREA_W = 623, AREA_H = 295,
       SIZE = 14, ARTICLE_BYTES = 1 << 20 };

static double now(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

static const char words[] =
    "Gazeta dyskowa numer siedem: recenzje, porady, kod i muzyka. Wszystko, co trzeba (i troche wiecej)! "
    "The quick brown fox jumps over the lazy dog 0123456789; \"quotes\" & [brackets] {braces} <tags> #1 ";

// One visible character of the page and where it stands.
struct placed_char {
    char c;
    short x, y;
};

static std::vector<unsigned char> stream;
static std::vector<placed_char> visible;

// Lines of text as wide as fit the area, each ended by a 14 px line break;
// the characters that land inside the area are recorded. Every eighth line
// carries a colour change and a link, as articles do.
static void make_stream(int bytes, int record)
{
    stream.clear();
    visible.clear();
    int n = (int)sizeof words - 1, k = 0, y = 0;
    char one[2] = { 0, 0 };
    for (int line = 0; (int)stream.size() < bytes - 200; line++) {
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
            if (record && y < AREA_H)
                visible.push_back({ one[0], (short)x, (short)y });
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
        y += SIZE;
    }
    stream.push_back(TS_END);
}

static void use_stream(void)
{
    compiled_text = stream.data();
    compiled_text_size = compiled_text_count = (int)stream.size();
}

static BITMAP *background;

static void redraw_page(void)
{
    blit(background, video_buf, 0, 0, 0, 0, FRAME_W, FRAME_H);
    reset_renderer();
    display_text();
}

static void reference_page(void)
{
    blit(background, video_buf, 0, 0, 0, 0, FRAME_W, FRAME_H);
    char one[2] = { 0, 0 };
    for (const placed_char &p : visible) {
        one[0] = p.c;
        alfont_textout_aa(text_area_bitmap, default_font, one, p.x, p.y, default_font_color);
    }
}

// Best of `rounds` rounds of `frames` calls, in seconds per call.
static double time_per_call(void (*f)(void), int frames, int rounds)
{
    double best = 1e9;
    for (int r = 0; r < rounds; r++) {
        double t = now();
        for (int i = 0; i < frames; i++)
            f();
        t = (now() - t) / frames;
        if (t < best)
            best = t;
    }
    return best;
}

int main(int argc, char **argv)
{
    const char *font_file = argc > 1 ? argv[1] : PAGINOR_APP_DIR "/SYSTEM/fonts/arial.ttf";
    int frames = argc > 2 ? atoi(argv[2]) : 200;
    install_allegro(SYSTEM_NONE, &errno, atexit);
    set_color_depth(32);
    if (alfont_init() != ALFONT_OK || !(default_font = alfont_load_font(font_file))) {
        fprintf(stderr, "render_bench: cannot load %s\n", font_file);
        return 2;
    }
    alfont_set_font_size(default_font, 0, SIZE);
    video_buf = create_bitmap(FRAME_W, FRAME_H);
    background = create_bitmap(FRAME_W, FRAME_H);
    for (int y = 0; y < FRAME_H; y++)
        for (int x = 0; x < FRAME_W; x++)
            putpixel(background, x, y, makecol(x & 255, y & 255, (x ^ y) & 255));
    text_area_bitmap = create_sub_bitmap(video_buf, AREA_X, AREA_Y, AREA_W, AREA_H);
    text_area_w = AREA_W;
    default_font_color = makecol(240, 240, 240);
    link_font_color = makecol(80, 140, 255);
    default_font_bgcolor = -1;

    // 1. A full redraw: a page with twice the area's height of text, from its top.
    make_stream(8000, 1);
    use_stream();
    text_start_pos_y = 0;
    for (int i = 0; i < 20; i++) {   // warm the glyph cache and the processor
        redraw_page();
        reference_page();
    }
    double page = 0, ref = 0;
    // Alternate the two in short rounds so both see the same machine state.
    for (int r = 0; r < 5; r++) {
        double p = time_per_call(redraw_page, frames / 5 + 1, 1);
        double q = time_per_call(reference_page, frames / 5 + 1, 1);
        page = r == 0 || p < page ? p : page;
        ref = r == 0 || q < ref ? q : ref;
    }
    double ratio = page / ref;
    printf("full redraw: %zu visible characters; renderer %.1f us, blit + text kit %.1f us, ratio %.2f (target <= 1.50)\n",
           visible.size(), page * 1e6, ref * 1e6, ratio);

    // 2. The walk over a 1 MB article scrolled wholly above the text area.
    make_stream(ARTICLE_BYTES, 0);
    use_stream();
    text_start_pos_y = 0;
    reset_renderer();
    display_text();
    int height = text_end;
    text_start_pos_y = -height - AREA_H;
    double walk = time_per_call(redraw_page, 3, 10) -
                  time_per_call([] { blit(background, video_buf, 0, 0, 0, 0, FRAME_W, FRAME_H); }, 3, 10);
    printf("off-screen walk: %zu bytes, %d px high, %.3f ms (target <= 1.000)\n", stream.size(), height,
           walk * 1e3);

    // 3. By the line index: a screen anywhere in a 50 MB article.
    make_stream(50 << 20, 0);
    use_stream();
    double build = now();
    index_compiled_text();
    build = now() - build;
    text_start_pos_y = 0;
    reset_renderer();
    display_text();
    int big_height = text_end;
    printf("line index: %zu bytes, %d lines, %ld bytes (%.1f a line), built in %.1f ms\n", stream.size(),
           line_index_lines(), line_index_bytes(), (double)line_index_bytes() / line_index_lines(), build * 1e3);
    double worst = 0;
    const char *where[] = { "top", "middle", "end" };
    int offsets[] = { 0, -(big_height / 2), -(big_height - AREA_H) };
    for (int i = 0; i < 3; i++) {
        text_start_pos_y = offsets[i];
        double t = time_per_call(redraw_page, frames / 5 + 1, 5);
        worst = t > worst ? t : worst;
        printf("redraw by the index, %s of the 50 MB article: %.3f ms (target <= 1.000)\n", where[i], t * 1e3);
    }

    int ok = ratio <= 1.5 && walk <= 1e-3 && worst <= 1e-3;
    printf("%s\n", ok ? "PASS" : "FAIL");
    return ok ? 0 : 1;
}
