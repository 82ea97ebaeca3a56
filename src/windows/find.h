// src/windows/find.h - the find window: a box the query is typed into, the
// list of its hits in the issue, and which one to open.
#ifndef PAGINOR_WINDOWS_FIND_H
#define PAGINOR_WINDOWS_FIND_H

// Shows the window over the screen until a hit is chosen or it is closed.
// Typing goes into the box; Enter searches (the first hit selected) and,
// with the same query, opens the selected hit; Up and Down reach the list,
// where Enter or a double click opens a hit; Esc or the close button closes
// the window. The box keeps its text for the next time. Returns the index of
// the chosen hit in search_hits, or -1.
int do_find(void);

// The list line of hit h: the article's first line and the line around the
// hit, as shown (UTF-8), in `out` of `size` bytes (4 a character are room
// for the whole line).
void find_hit_line(int h, char *out, int size);

#endif
