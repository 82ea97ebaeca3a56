// src/library/library.h - the library index: one SQLite database with an
// FTS5 table of every article of the issues of a folder (its subfolders
// too), as the reader shows their text, folded as find folds it (case and
// diacritics ignored). Brought up to date by size, modification time and a
// hash of each issue file, on a thread of its own; read by several readers
// at once (WAL, a busy timeout).
#ifndef PAGINOR_LIBRARY_LIBRARY_H
#define PAGINOR_LIBRARY_LIBRARY_H
#include <allegro.h>
#include <string>
#include <vector>

// The folder that holds the database, with its trailing slash: SAVE/ of the
// program's folder in the portable tree, $XDG_CACHE_HOME/paginor/ (made when
// missing) in the installed layout.
std::string library_folder(void);
// The database file: library_folder() + "library.db" (tests may set another).
std::string library_database(void);
void library_set_database(const std::string &path);

// One issue of the shelf as the index knows it.
struct library_issue {
    std::string path;      // as found under the folder (folder + relative path)
    std::string title;     // the index article's first line, as shown (UTF-8)
    std::string reason;    // why it does not open; empty when it does
    std::string ident;     // from its zin.cfg
    long long size = 0, mtime = 0;
};

// Brings the index up to date with the issues under `folder`: new ones are
// read and added, changed ones (another size or time, and another hash)
// read again, removed ones (gone from the folder) dropped. Issues are read
// through the reader's unpack-and-check path. Returns the number of issues
// read anew, or -1 when the database cannot be had (said on standard error).
int library_update(const std::string &folder);
// Issues read anew or dropped by the last update that ended.
int library_last_changes(void);

// The same on a thread of its own; library_update_running() is true until it
// ends. library_wait() waits for it. One update runs at a time.
void library_start_update(const std::string &folder);
int library_update_running(void);
void library_wait(void);

// The issues of the index under `folder` (as the last update found them), by path.
std::vector<library_issue> library_issues(const std::string &folder);

// One hit of a search across the shelf.
struct library_hit {
    std::string issue;     // the issue file
    std::string article;   // the article's name in the issue
    std::string first;     // the article's first line (UTF-8)
    std::string context;   // the line around the hit, as shown (UTF-8, its real letters)
};

// Finds the UTF-8 words `words` (each a whole word or the start of one,
// case and diacritics ignored; all must be in the article) in the issues
// under `folder`. At most `max` hits (when there are more, the first `max`
// the index holds: those of the issues it took in first), put in order of
// issue path and article.
// Returns -1 when the database cannot be had, else the number of hits.
int library_search(const std::string &folder, const char *words, int max, std::vector<library_hit> *hits);

// The first line of article `article` of issue `issue` as the index holds
// it; empty when it holds none.
std::string library_article_first(const std::string &issue, const std::string &article);

// How far an issue was read: the share of its text (its articles in the
// issue's order, each weighed by its text) before the last place read.
// library_keep_progress keeps it for the place `article`, scroll `y` (in
// pixels, 0 or less), `within` (0..1) of the way down that article, in the
// index's row of the issue: only when the database is there, ours, and
// holds the issue (a reader never makes it).
void library_keep_progress(const std::string &issue, const std::string &article, int y, double within);
// The share (0..1) for the place `article`, `y` of `issue`: the one kept for
// that place, else the text before that article's start; -1 when the index
// holds no such article of the issue.
double library_progress(const std::string &issue, const std::string &article, int y);

// The cover of the issue at `path`: the first picture of its index article
// (a bitmap or JPEG of the issue), whole and centred on black in a new
// bitmap of w by h at the current colour depth; NULL when it has none or
// does not open. Read through the reader's unpacking and datafile check.
BITMAP *library_cover(const std::string &path, int w, int h);

#endif
