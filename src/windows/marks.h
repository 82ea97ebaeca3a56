// src/windows/marks.h - the bookmarks window: the last place read at the top
// of the list and selected, then the bookmarks.
#ifndef PAGINOR_WINDOWS_MARKS_H
#define PAGINOR_WINDOWS_MARKS_H

enum { MARKS_NONE = -2, MARKS_LAST_PLACE = -1 };

// Shows the window until a place is chosen or it is closed. Enter or a
// double click opens the selected place, Delete (or the remove button)
// removes it, Esc or the close button closes. Returns MARKS_LAST_PLACE, the
// index of a bookmark, or MARKS_NONE; *changed is 1 when places were removed.
int do_bookmarks(int *changed);

// The list line of entry `index` (the last place first when there is one).
void marks_line(int index, char *out, int size);

#endif
