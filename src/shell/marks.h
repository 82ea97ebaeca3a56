// src/shell/marks.h - bookmarks from the reader: Ctrl+D keeps the current
// article and scroll position, Ctrl+B opens the list, and leaving the reader
// keeps the last place read. The places live in SAVE/bookmarks.cfg, kept for
// each issue apart (its ident and a hash of its file).
#ifndef PAGINOR_SHELL_MARKS_H
#define PAGINOR_SHELL_MARKS_H

// Keeps the current place as a bookmark and writes the file; a file that
// cannot be written shows a message box (the old file stays).
void add_bookmark_here(void);
// The bookmarks window; a chosen place opens as a link opens its article,
// scrolled where it was (`page` is the text area's height).
void open_bookmarks_window(int page);
// Opens `article` through the history at scroll offset y (as far as the
// article reaches).
void go_to_place(const char *article, int y, int page);
// The reader starts: opens the last place read of this issue, as kept in
// SAVE/bookmarks.cfg (the article open now when it is that one, else
// through the history as a link opens it), at the place it was read to.
// Nothing happens without a last place.
void open_last_place(int page);
// The reader ends: keeps the current place as the last place read. Nothing
// is written while there is nothing to keep (the index at its top and no
// last place yet) or nothing changed.
void keep_last_place(void);

// The bookmarks file's path (of `size` bytes); 0 when it does not fit.
int bookmarks_file_path(char *path, int size);

#endif
