// src/shell/find.cpp - finding in the issue from the reader.
#include <stdlib.h>
#include <string.h>
#include <allegro.h>
#include "shell/find.h"
#include "shell/history.h"
#include "shell/panel.h"
#include "shell/pointer.h"
#include "common/screen.h"
#include "search/search.h"
#include "text/plain_text.h"
#include "text/render.h"
#include "text/stream.h"
#include "windows/find.h"

static int hit_at = -1;
int hits_opened;

int current_hit(void)
{
    return hit_at < search_hits_nr ? hit_at : -1;
}

void clear_hit_mark(void)
{
    mark_from = mark_to = -1;
}

// Marks the occurrence of the query in the current article that stands for
// hit h: the one with as many before it as the hit has (the last one when
// the compiled text holds fewer). Returns 0 when it holds none.
static int mark_occurrence(const search_hit *hit)
{
    clear_hit_mark();
    long size = compiled_text_count;
    if (size <= 0 || search_query_len <= 0)
        return 0;
    unsigned char *out = (unsigned char *)malloc((size_t)size);
    int *where = (int *)malloc((size_t)size * sizeof(int));
    int found = 0;
    if (out && where) {
        long n = plain_text_of_stream(PLAIN_FOLDED, out, where, size);
        const unsigned char *p = out, *end = out + n;
        int k = 0;
        while (p < end) {
            const unsigned char *q = (const unsigned char *)memmem(p, (size_t)(end - p), search_query, (size_t)search_query_len);
            if (!q)
                break;
            long i = q - out;
            mark_from = where[i];
            mark_to = where[i + search_query_len - 1] + 1;
            found = 1;
            if (k++ == hit->nth)
                break;
            p = q + search_query_len;
        }
    }
    free(out);
    free(where);
    return found;
}

void go_to_hit(int h, int page)
{
    if (h < 0 || h >= search_hits_nr)
        return;
    hit_at = h;
    hits_opened++;
    const search_hit *hit = &search_hits[h];
    history_follow(search_article_name(hit->article));
    if (!mark_occurrence(hit) || !text_area_bitmap)
        return;
    // A pass from the top finds the hit's line and the article's height.
    measure_current_article();
    if (mark_seen < 1)
        return;
    place_page_at(page / 3 - mark_y1, page);
}

void open_find_window(int page)
{
    show_mouse(screen);
    int h = do_find();
    show_mouse(NULL);
    after_window();
    if (h >= 0)
        go_to_hit(h, page);
}

void find_next_hit(int step, int page)
{
    if (search_hits_nr <= 0) {
        open_find_window(page);
        return;
    }
    int h = current_hit();
    if (h < 0)
        h = step > 0 ? 0 : search_hits_nr - 1;
    else
        h = (h + step + search_hits_nr) % search_hits_nr;
    go_to_hit(h, page);
}

void draw_hit_mark(void)
{
    // The renderer draws the mark with the marked word (display_text): the
    // word's type box in the text's colour, the word over it in the colour
    // that contrasts. Nothing is left to draw over the page here.
}
