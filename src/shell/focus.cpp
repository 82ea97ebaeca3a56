// src/shell/focus.cpp - the link focus of the keyboard.
#include <stdio.h>
#include <string.h>
#include <allegro.h>
#include "shell/focus.h"
#include "shell/history.h"
#include "media/video2d.h"
#include "common/paths.h"
#include "common/screen.h"
#include "skin/skin.h"
#include "text/layout.h"

static int focus = -1;
static int focus_opened;     // articles_opened when the focus was set

int focused_link(void)
{
    if (focus_opened != articles_opened || !links || focus >= link_nr)
        focus = -1;
    return focus;
}

void clear_link_focus(void)
{
    focus = -1;
}

// The entries of the link that entry n belongs to, [*first, *end): a link
// has one entry for each line it covers, side by side in the table, all with
// its target (side by side links to one target make one stop).
static void link_span(int n, int *first, int *end)
{
    int a = n, b = n + 1;
    while (a > 0 && strcmp(links[a - 1].name, links[n].name) == 0)
        a--;
    while (b < link_nr && strcmp(links[b].name, links[n].name) == 0)
        b++;
    *first = a;
    *end = b;
}

// Scrolls so that the link of entry n stands inside the text area's rows,
// moving as little as it takes; a link taller than the area shows its top.
static void scroll_to_link(int n, int page)
{
    int first, end;
    link_span(n, &first, &end);
    int top = links[first].y1, bottom = links[first].y2;
    for (int i = first; i < end; i++) {
        if (links[i].y1 < top)
            top = links[i].y1;
        if (links[i].y2 > bottom)
            bottom = links[i].y2;
    }
    top -= text_area.y1;
    bottom -= text_area.y1;
    if (bottom + text_start_pos_y > page)
        text_start_pos_y = page - bottom;
    if (top + text_start_pos_y < 0)
        text_start_pos_y = -top;
    if (text_start_pos_y > 0)
        text_start_pos_y = 0;
}

void move_link_focus(int step, int page)
{
    int at = focused_link();
    if (!links || link_nr <= 0) {
        focus = -1;
        return;
    }
    int first, end;
    if (at < 0) {
        at = step > 0 ? 0 : link_nr - 1;
    } else if (step > 0) {
        link_span(at, &first, &end);
        at = end < link_nr ? end : 0;
    } else {
        link_span(at, &first, &end);
        at = first > 0 ? first - 1 : link_nr - 1;
    }
    link_span(at, &first, &end);
    at = first;
    focus = at;
    focus_opened = articles_opened;
    scroll_to_link(at, page);
}

int follow_focused_link(void)
{
    int at = focused_link();
    if (at < 0)
        return 0;
    char name[LINK_NAME_SIZE];
    snprintf(name, sizeof name, "%s", links[at].name);
    focus = -1;
    if (links[at].kind == LINK_KIND_ARTICLE)
        history_follow(name);
    return 1;
}

void draw_link_focus(void)
{
    int at = focused_link();
    if (at < 0 || !video_buf)
        return;
    int first, end;
    link_span(at, &first, &end);
    set_clip_rect(video_buf, text_area.x1 + 1, text_area.y1 + 1, text_area.x2 - 1, text_area.y2 - 1);
    for (int i = first; i < end; i++) {
        const link_entry *l = &links[i];
        rect(video_buf, l->x1 - 2, l->y1 + text_start_pos_y - 1, l->x2 + 1, l->y2 + text_start_pos_y, link_font_color);
    }
    set_clip_rect(video_buf, 0, 0, video_buf->w - 1, video_buf->h - 1);
}
