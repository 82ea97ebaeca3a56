// src/bookmarks/bookmarks.h - the bookmarks and the last place read of each
// issue, kept in one UTF-8 text file that several readers share: read
// whole; at each save read again under a lock, merged with this reader's own
// changes, written whole to a temporary file of this process and renamed
// over it, so that no reader's places are lost and the old file survives a
// crash or a full disk.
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

// Writes every issue's places to `path`. Under an exclusive flock of the
// file's folder it reads `path` again and merges: every other issue's lines
// and every change another reader saved since this one's last load or save
// stay; this reader's own changes since then (bookmarks added or removed,
// the last place set) are made over them; the current places become the
// merged ones. The whole goes to `path` with ".<pid>.tmp" in place of its
// extension (a file made new: O_EXCL, O_NOFOLLOW), flushed to the disk, then
// renamed over `path`. Under the lock, temporary files of writers that
// ended in the middle of a save are removed. On any failure the temporary file is removed, `path`
// and the current places are left as they were, and 0 is returned.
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
