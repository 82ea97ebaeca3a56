// src/shell/history.h - moving in the history of visited articles: back,
// forward, the index and following a link, each opening the article it
// reaches. The entries and counters live in common/visits.h.
#ifndef PAGINOR_SHELL_HISTORY_H
#define PAGINOR_SHELL_HISTORY_H
#include "common/visits.h"

// Opens an article: releases the current one and compiles `name`, which
// records it in the history. Tests put a fake in its place.
extern void (*open_article)(const char *name);
// Counts the articles opened through the history moves; the loop compares it
// to tell whether a click already opened another article in this pass.
extern int articles_opened;

// Allocates the history (ends the program when memory is short) and sets the
// counters and arrows to their start values.
void create_history(void);

// Moves in the history; each releases the current article and compiles the
// one it moves to. The entry left keeps the scroll offset it was left at;
// back and forward open their article at the offset it kept (as far as the
// article reaches), a followed link and the index at the top.
void history_index(void);
void history_back(void);
void history_forward(void);
void history_follow(const char *name);

// Measures the current article from its top (measure_article): its height
// and where the marked run stands are known; the page is left at the top.
void measure_current_article(void);
// Puts the page at `y` within the article the last pass measured: never
// above its top, never past the point where its end meets the page's foot.
void place_page_at(int y, int page);

#endif
