// src/shell/shelf.h - the shelf: the issues of a folder and a search across
// all of them, for a person (a page of the reader's own) and for scripts.
#ifndef PAGINOR_SHELL_SHELF_H
#define PAGINOR_SHELL_SHELF_H

// `paginor --search WORDS FOLDER`: brings the library index up to date with
// FOLDER, then prints every hit of WORDS on standard output, one a line:
// the issue file, the article and the line around the hit, separated by
// tabs. Returns the exit code: 0 with hits, 1 without, 2 when FOLDER is no
// folder or the index cannot be had (said on standard error).
int print_library_search(const char *words, const char *folder);

// True when `path` names a folder.
int is_folder(const char *path);

// The shelf of `folder` on the open screen (the text kit and the JPEG type
// ready): a grid of its issues, four a row, each with its cover, title, file
// name and last place read (covers made when their cell first comes in
// view), while the index is brought up to date beside it. Arrows, Page
// Up/Down, Home/End and the wheel move through it; Enter, a double click
// or Open reads the chosen issue in a
// reader process of its own (this program, its `exe` file); leaving that
// issue comes back here. Ctrl+F searches every issue; a hit opens its
// issue at the hit, marked. Esc (or a closed window) ends the shelf.
void run_shelf(const char *folder, const char *exe);

// In a reader the shelf started: keeps in the library index how far its
// issue was read (the current article and scroll, `page` pixels of text in
// view). Nothing in a reader started otherwise.
void keep_shelf_progress(int page);

#endif
