// src/bookmarks/bookmarks.h - the bookmarks and the last place read of each
// issue, kept in one UTF-8 text file: read whole, written whole to a
// temporary file and renamed over it, so that the old file survives a crash
// or a full disk.
#ifndef PAGINOR_BOOKMARKS_BOOKMARKS_H
#define PAGINOR_BOOKMARKS_BOOKMARKS_H
#include "common/visits.h"

enum {
    BOOKMARKS_SIZE = 100,            // bookmarks of one issue
    BOOKMARK_ISSUES_SIZE = 200,      // issues the file keeps
    BOOKMARK_IDENT_SIZE = 32,
    BOOKMARKS_FILE_MAX = 1 << 20     // a larger file is not ours
};

// A place in an issue: an article and its scroll offset (0 or less).
struct bookmark {
    char article[LINK_NAME_SIZE];
    int y;
};

// What tells one issue from another: its ident and a hash of its file.
struct issue_key {
    char ident[BOOKMARK_IDENT_SIZE];
    unsigned long long hash;
};

// The current issue's places.
extern bookmark bookmarks[BOOKMARKS_SIZE];
extern int bookmarks_nr;
extern bookmark last_place;
extern int last_place_set;

// The key of the issue file `path` with ident `ident`: the hash covers the
// whole file (its length too). Returns 0 when the file cannot be read.
int issue_key_of_file(const char *path, const char *ident, issue_key *key);

// Reads the file at `path` and takes the places of `key`'s issue (the other
// issues' are kept to be written back). No file: no places, returns 1. A
// damaged or foreign file (or one larger than BOOKMARKS_FILE_MAX) is ignored
// with one line on standard error: no places, nothing of it kept, returns 0.
int bookmarks_load(const char *path, const issue_key *key);

// Writes every issue's places to `path`: whole to `path` with ".tmp" in
// place of its extension, flushed to the disk, then renamed over `path`.
// On any failure the temporary file is removed, `path` is left as it was,
// and 0 is returned.
int bookmarks_save(const char *path);

// Adds a bookmark (the same place again is not added twice; beyond
// BOOKMARKS_SIZE the oldest goes). Returns its index.
int bookmarks_add(const char *article, int y);
// Removes bookmark n (or the last place, n -1).
void bookmarks_remove(int n);
// Sets the last place read.
void bookmarks_set_last(const char *article, int y);
// Forgets everything loaded (the current issue's places and the others').
void bookmarks_reset(void);

#endif
