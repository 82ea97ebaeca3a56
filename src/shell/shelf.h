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

#endif
