// src/shell/keys.h - the keys and the wheel: scrolling by the held keys and
// by wheel turns, Esc leaving, and the scroll position kept in range.
#ifndef PAGINOR_SHELL_KEYS_H
#define PAGINOR_SHELL_KEYS_H

extern int last_mouse_z, sensitive_mouse_z;

// Effects of the held keys (key-state table), each on its own, in the order
// Esc, Up, Down, PgUp, PgDn, Home, End; `page` is the text area's height.
void scroll_by_keys(int page);
// Wheel movement since last_mouse_z, toward the top for positive turns.
void scroll_by_wheel(void);
// Keeps text_start_pos_y at or below 0.
void clamp_scroll(void);

#endif
