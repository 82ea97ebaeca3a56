// src/common/visits.cpp - recording the article being opened in the history.
#include <string.h>
#include "common/visits.h"

// Stores the article's name in the current history entry and derives both arrow flags from the
// counters, which must already be moved when it is called: with current 2 and furthest 2, back
// becomes -1 and forward 0.
void record_in_history(const char *name)
{
    if (links_level && links_level_nr >= 0 && links_level_nr < HISTORY_SIZE) {
        link_entry *e = &links_level[links_level_nr];
        size_t n = strlen(name);
        if (n >= LINK_NAME_SIZE)
            n = LINK_NAME_SIZE - 1;
        memcpy(e->name, name, n);
        e->name[n] = 0;
        e->kind = LINK_KIND_ARTICLE;
    }
    if (links_level_nr == 0)
        left_arrow_active = 0;
    if (links_level_nr == links_level_history_nr)
        right_arrow_active = 0;
    if (links_level_nr > 0)
        left_arrow_active = -1;
    if (links_level_nr < links_level_history_nr)
        right_arrow_active = -1;
}
