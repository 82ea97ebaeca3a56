// src/shell/scroll.cpp - a screen at a time, the end stops, the held panel
// arrows and the overlay scroll indicator.
#include <time.h>
#include <allegro.h>
#include "shell/scroll.h"
#include "common/screen.h"
#include "issue/fonts.h"
#include "text/metrics.h"
#include "text/render.h"
#include "text/stream.h"

long scroll_now_ms(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

int line_at(int y, int *top, int *height)
{
    return text_line_at(y, top, height);
}

int screen_step_target(int direction, int page)
{
    int top = -text_start_pos_y;
    int row = direction > 0 ? top + page - 1 : top;
    // Where no line is there: a line of the default font.
    int line = default_font ? text_line_height(default_font) : text_move, line_top, line_height;
    // The line the new screen keeps: the one at the foot going on, the one
    // at the top going back. One taller than the page cannot be kept whole.
    if (line_at(row, &line_top, &line_height) && line_height > 0 && line_height < page)
        line = line_height;
    int step = page - line;
    if (step <= 0)
        step = page > 1 ? page - 1 : 1;
    return text_start_pos_y - direction * step;
}

int lowest_scroll(int page)
{
    int lowest = page - text_end;
    return lowest < 0 ? lowest : 0;
}

void clamp_scroll(int page)
{
    int lowest = lowest_scroll(page);
    if (text_start_pos_y < lowest)
        text_start_pos_y = lowest;
    if (text_start_pos_y > 0)
        text_start_pos_y = 0;
}

static long held_since;
static int held_moved, held_direction;

void held_arrow_scroll(int direction, int new_press)
{
    long now = scroll_now_ms();
    if (new_press || direction != held_direction) {
        held_since = now;
        held_moved = 0;
        held_direction = direction;
    }
    long held = now - held_since;
    long due = 1;
    if (held > HELD_ARROW_DELAY_MS)
        due += (held - HELD_ARROW_DELAY_MS) * HELD_ARROW_LINES_PER_SECOND / 1000;
    if (due > held_moved) {
        text_start_pos_y -= direction * (int)(due - held_moved) * text_move;
        held_moved = (int)due;
    }
}

static int indicator_shown;
static long indicator_until;

void note_article_moved(void)
{
    indicator_shown = 1;
    indicator_until = scroll_now_ms() + INDICATOR_MS;
}

long scroll_indicator_left_ms(void)
{
    if (!indicator_shown)
        return -1;
    long left = indicator_until - scroll_now_ms();
    return left > 0 ? left : 0;
}

void clear_scroll_indicator(void)
{
    indicator_shown = 0;
}

void scroll_indicator_place(int page, int height, int offset, int *y, int *length)
{
    long long len = height > 0 ? (long long)page * page / height : page;
    if (len < INDICATOR_MIN_LENGTH)
        len = INDICATOR_MIN_LENGTH;
    if (len > page)
        len = page;
    long long at = height > 0 ? (long long)(-offset) * page / height : 0;
    if (at + len > page)
        at = page - len;
    if (at < 0)
        at = 0;
    *y = (int)at;
    *length = (int)len;
}

void draw_scroll_indicator(BITMAP *page_bmp)
{
    if (!indicator_shown || !page_bmp)
        return;
    // An article that fits the page has nowhere to be shown in.
    if (scroll_now_ms() >= indicator_until || text_end <= page_bmp->h) {
        indicator_shown = 0;
        return;
    }
    int y, length;
    scroll_indicator_place(page_bmp->h, text_end, text_start_pos_y, &y, &length);
    int x2 = page_bmp->w - 1 - INDICATOR_MARGIN, x1 = x2 - INDICATOR_WIDTH + 1;
    // A light bar in a dark rim: seen over light and dark pages alike.
    rectfill(page_bmp, x1, y, x2, y + length - 1, makecol(32, 32, 32));
    if (length > 2)
        rectfill(page_bmp, x1 + 1, y + 1, x2 - 1, y + length - 2, makecol(208, 208, 208));
}
