// src/shell/focus.cpp - the link focus of the keyboard.
#include <stdio.h>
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

// Scrolls so that link n stands inside the text area's rows, moving as
// little as it takes; a link taller than the area shows its top.
static void scroll_to_link(int n, int page)
{
    const link_entry *l = &links[n];
    int top = l->y1 - text_area.y1, bottom = l->y2 - text_area.y1;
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
    if (at < 0)
        at = step > 0 ? 0 : link_nr - 1;
    else
        at = (at + step + link_nr) % link_nr;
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
    const link_entry *l = &links[at];
    set_clip_rect(video_buf, text_area.x1 + 1, text_area.y1 + 1, text_area.x2 - 1, text_area.y2 - 1);
    rect(video_buf, l->x1 - 2, l->y1 + text_start_pos_y - 1, l->x2 + 1, l->y2 + text_start_pos_y, link_font_color);
    set_clip_rect(video_buf, 0, 0, video_buf->w - 1, video_buf->h - 1);
}
