// src/common/visits.h - the history of visited articles: its entries, the
// current and furthest entry, the arrows' states, and recording an article
// as the current entry.
#ifndef PAGINOR_COMMON_VISITS_H
#define PAGINOR_COMMON_VISITS_H

enum { LINK_NAME_SIZE = 256, LINK_KIND_ARTICLE = 1, HISTORY_SIZE = 1000 };

// One link of the current article, and one entry of the history.
struct link_entry {
    char name[LINK_NAME_SIZE];   // target article, upper case
    unsigned char kind;          // 1 = article link
    int x1, y1, x2, y2;          // screen rectangle of the unscrolled article
    int scroll_y;                // history: the article's scroll offset when it was left
};

extern link_entry *links_level;         // HISTORY_SIZE entries, allocated once
extern int links_level_nr;              // the current article's entry
extern int links_level_history_nr;      // furthest entry forward can reach
extern int left_arrow_active, right_arrow_active;

// Writes `name` (cut to LINK_NAME_SIZE - 1 bytes) into the current entry when
// the history is allocated, and sets the arrows from the counters: back
// active past the first entry, forward active before the furthest one.
void record_in_history(const char *name);

#endif
