// src/shell/loop.h - the reader loop: page drawing, the wait with its frames,
// panel buttons, links, keys, wheel; and the history of visited articles.
#ifndef PAGINOR_SHELL_LOOP_H
#define PAGINOR_SHELL_LOOP_H
#include <allegro.h>
#include "text/layout.h"

enum { HISTORY_SIZE = 1000 };

extern link_entry *links_level;         // HISTORY_SIZE entries, allocated once
extern int links_level_nr;              // the current article's entry
extern int links_level_history_nr;      // furthest entry forward can reach
extern int left_arrow_active, right_arrow_active;

extern int choosen_link;                // link under the pointer in the last frame, or -1
extern BITMAP *active_mouse_sprite;
extern int last_mouse_z, sensitive_mouse_z;
extern int text_start_pos_y;            // scroll offset of the article, never positive

// Allocates the history (ends the program when memory is short) and sets the
// counters and arrows to their start values.
void create_history(void);

// Moves in the history; each releases the current article and compiles the
// one it moves to.
void history_index(void);
void history_back(void);
void history_forward(void);
void history_follow(const char *name);

// Has the mouse driver report each button press as it happens, so a click
// that is let go again before the next pass still counts (call once, after
// install_mouse).
void catch_short_presses(void);
// True when a button went down since the last pass took its presses.
int press_pending(void);
// Drops the presses not yet taken (after a window of its own had the mouse).
void forget_presses(void);
// Polls keyboard and mouse where they need it; true when a key is waiting, a
// mouse button is down, or a press is recorded that no pass has taken.
int key_or_button_waiting(void);

// Runs passes until application_end is set.
void run_reader_loop(void);

#endif
