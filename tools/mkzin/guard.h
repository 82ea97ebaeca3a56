// tools/mkzin/guard.h - nothing mkzin makes on the way is left behind: every
// temporary file and folder is written down in a list shared with a watching
// parent process, which removes what is still listed however the work ends
// (an error, Ctrl+C, a crash), and outputs reach their names only by rename.
#ifndef PAGINOR_MKZIN_GUARD_H
#define PAGINOR_MKZIN_GUARD_H
#include <stddef.h>
#include <sys/types.h>

enum { GUARD_SLOTS = 64 };

// Splits the process: the caller goes on as the worker and this returns
// there; the parent waits for it, removes every temporary still listed and
// exits with the worker's code (130 after SIGINT, 128 + the signal when the
// worker was killed). SIGINT, SIGTERM, SIGHUP and SIGQUIT reaching the
// parent are passed on to the worker. Returns 0, or -1 when the process cannot split
// (the caller then works alone, removing what it can itself).
int guard_start(void);

// Lists `path` (a file, or a folder removed with what it holds) for removal;
// returns its slot, or -1 when the list is full.
int guard_add(const char *path, int is_folder);
// Takes a slot off the list (the temporary became an output or is gone).
void guard_drop(int slot);
// Removes everything listed now and empties the list.
void guard_clean(void);

// A new folder under $TMPDIR (or /tmp) for this run's work, listed: its path,
// or NULL with a message when it cannot be made. Made once; later calls give
// the same folder.
const char *work_folder(void);

// A temporary file beside `final` (".NAME.mkzin-XXXXXX" in its folder), made,
// listed and open for writing: its descriptor, with its path in `tmp` and its
// slot in `*slot`; -1 with errno set when it cannot be made.
int temp_beside(const char *final, char *tmp, size_t size, int *slot);
// Gives the temporary `tmp` the permissions a new file gets (0666 less the
// umask) and renames it to `final`; the slot leaves the list. 0 with errno
// set when the rename fails (the temporary is then removed).
int commit_temp(int slot, const char *tmp, const char *final);

// Removes `path` and, when it is a folder, what it holds (symbolic links are
// removed, never followed).
void remove_tree(const char *path);

#endif
