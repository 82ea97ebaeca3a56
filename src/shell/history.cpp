// src/shell/history.cpp - moving in the history of visited articles.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "shell/history.h"
#include "common/allbase.h"
#include "common/screen.h"
#include "text/compiler.h"
#include "text/render.h"
#include "text/stream.h"
#include "common/words.h"

static const char history_memory_s[] = N_("Out of memory.");

static void open_compiled_article(const char *name)
{
    release_compiled_text();
    compile_text(name);
    // A link to a place inside the article opens it there.
    if (compiled_anchor_y >= 0 && text_area_bitmap) {
        measure_current_article();
        place_page_at(-compiled_anchor_y, text_area_bitmap->h);
    }
}

void (*open_article)(const char *name) = open_compiled_article;
int articles_opened;

void create_history(void)
{
    if (!links_level)
        links_level = (link_entry *)calloc(HISTORY_SIZE, sizeof(link_entry));
    if (!links_level)
        FatalError(_(history_memory_s));
    links_level_nr = 0;
    links_level_history_nr = 0;
    left_arrow_active = right_arrow_active = 0;
}

// Opens `name` through a copy: the name may live in the history entry or the
// link table that opening rewrites or frees.
static void open_copy(const char *name)
{
    char copy[LINK_NAME_SIZE];
    snprintf(copy, sizeof copy, "%s", name);
    articles_opened++;
    open_article(copy);
}

// The current entry keeps the place the article is left at.
static void keep_place(void)
{
    if (links_level && links_level_nr >= 0 && links_level_nr < HISTORY_SIZE)
        links_level[links_level_nr].scroll_y = text_start_pos_y;
}

// The entry that is about to be opened starts at `y`.
static void set_entry_place(int y)
{
    if (links_level && links_level_nr >= 0 && links_level_nr < HISTORY_SIZE)
        links_level[links_level_nr].scroll_y = y;
}

// Back or forward: the article opened again stands where it was left.
static void open_entry(void)
{
    int y = links_level[links_level_nr].scroll_y;
    open_copy(links_level[links_level_nr].name);
    set_entry_place(y);
    // An entry opened at an anchor stands where it was left too, its top included.
    if ((y != 0 || compiled_anchor_y >= 0) && text_area_bitmap) {
        measure_current_article();
        place_page_at(y, text_area_bitmap->h);
    }
}

void history_index(void)
{
    links_level_nr = 0;
    links_level_history_nr = 0;
    set_entry_place(0);
    open_copy("index.htm");
}

void history_back(void)
{
    if (links_level_nr <= 0)
        return;
    keep_place();
    links_level_nr--;
    open_entry();
}

void history_forward(void)
{
    if (links_level_nr >= links_level_history_nr)
        return;
    keep_place();
    links_level_nr++;
    open_entry();
}

void history_follow(const char *name)
{
    char copy[LINK_NAME_SIZE];
    snprintf(copy, sizeof copy, "%s", name);
    keep_place();
    // A full history drops its oldest entry, so a link can always be followed
    // and nothing is written past the last entry.
    if (links_level_nr >= HISTORY_SIZE - 1) {
        memmove(&links_level[0], &links_level[1], (HISTORY_SIZE - 1) * sizeof(link_entry));
        links_level_nr = HISTORY_SIZE - 2;
    }
    links_level_nr++;
    links_level_history_nr = links_level_nr;
    set_entry_place(0);
    open_copy(copy);
}

void measure_current_article(void)
{
    text_start_pos_y = 0;
    measure_article();
}

void place_page_at(int y, int page)
{
    int lowest = page - text_end;
    if (y < lowest)
        y = lowest;
    if (y > 0)
        y = 0;
    text_start_pos_y = y;
}
