// tools/mkzin/guard.cpp - see guard.h.
#include "guard.h"
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include "common/words.h"

// The list lives in memory shared by the worker and the watching parent.
struct guard_list {
    int used[GUARD_SLOTS];
    int is_folder[GUARD_SLOTS];
    char path[GUARD_SLOTS][PATH_MAX];
};

static guard_list *list;
// Stands in for the shared list when mmap or fork fails, so the other functions work the same
// either way.
static guard_list own_list;     // when the process could not split
static volatile sig_atomic_t worker_pid, signal_seen;

static guard_list *the_list(void)
{
    return list ? list : &own_list;
}

int guard_add(const char *path, int is_folder)
{
    guard_list *l = the_list();
    for (int i = 0; i < GUARD_SLOTS; i++)
        if (!l->used[i]) {
            snprintf(l->path[i], PATH_MAX, "%s", path);
            l->is_folder[i] = is_folder;
            // Marked last: an entry counts only once its path and kind are in place.
            l->used[i] = 1;
            return i;
        }
    return -1;
}

void guard_drop(int slot)
{
    if (slot >= 0 && slot < GUARD_SLOTS)
        the_list()->used[slot] = 0;
}

void remove_tree(const char *path)
{
    struct stat st;
    // lstat describes a link itself, so a link to a folder takes the unlink branch below.
    if (lstat(path, &st) != 0)
        return;
    if (S_ISDIR(st.st_mode)) {
        DIR *d = opendir(path);
        struct dirent *e;
        while (d && (e = readdir(d)) != NULL) {
            if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, ".."))
                continue;
            char sub[PATH_MAX];
            // A path too long for the buffer is skipped, because a cut one could name something
            // else.
            if (snprintf(sub, sizeof sub, "%s/%s", path, e->d_name) < (int)sizeof sub)
                remove_tree(sub);
        }
        if (d)
            closedir(d);
        rmdir(path);
    } else
        unlink(path);
}

void guard_clean(void)
{
    guard_list *l = the_list();
    for (int i = GUARD_SLOTS - 1; i >= 0; i--)
        if (l->used[i]) {
            if (l->is_folder[i])
                remove_tree(l->path[i]);
            else
                unlink(l->path[i]);
            l->used[i] = 0;
        }
}

static void pass_on(int sig)
{
    signal_seen = sig;
    // worker_pid is 0 until the fork, and kill with 0 would signal the whole process group.
    if (worker_pid > 0)
        kill(worker_pid, sig);
}

// The worker alone: a signal removes what is listed and ends the process.
static void clean_and_end(int sig)
{
    guard_clean();
    _exit(128 + sig);
}

int guard_start(void)
{
    // MAP_SHARED keeps one copy across the fork, so the parent sees what the worker lists later.
    void *shared = mmap(NULL, sizeof(guard_list), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    pid_t pid = shared == MAP_FAILED ? -1 : fork();
    if (pid < 0) {
        signal(SIGINT, clean_and_end);
        signal(SIGTERM, clean_and_end);
        signal(SIGHUP, clean_and_end);
        signal(SIGQUIT, clean_and_end);
        return -1;
    }
    list = (guard_list *)shared;
    // The worker leaves before the handlers below are set, so pass_on runs in the parent alone.
    if (pid == 0)
        return 0;
    worker_pid = pid;
    struct sigaction sa;
    // Without SA_RESTART a signal interrupts waitpid, hence the retry on EINTR.
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = pass_on;
    sigaction(SIGINT, &sa, NULL);
    sigaction(SIGTERM, &sa, NULL);
    sigaction(SIGHUP, &sa, NULL);
    sigaction(SIGQUIT, &sa, NULL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // The worker has ended by now, so it can add nothing more to the list.
    guard_clean();
    if (WIFSIGNALED(status)) {
        int sig = WTERMSIG(status);
        if (sig != SIGINT && sig != SIGTERM && sig != SIGHUP && sig != SIGQUIT && sig != SIGPIPE)
            fprintf(stderr, _("mkzin: stopped by signal %d (%s); nothing was left behind\n"), sig, strsignal(sig));
        // _exit skips the stdio buffers copied by the fork, so text pending in them is not printed
        // twice.
        _exit(128 + sig);
    }
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    // A worker that ended with 0 despite a signal still counts as interrupted: SIGTERM (15) gives
    // 143.
    if (signal_seen && code == 0)
        code = 128 + signal_seen;
    _exit(code);
}

const char *work_folder(void)
{
    // Doubles as the "already made" mark; a failed mkdtemp empties it so that a later call tries
    // again.
    static char path[PATH_MAX];
    if (path[0])
        return path;
    const char *tmp = getenv("TMPDIR");
    snprintf(path, sizeof path, "%s/mkzin.XXXXXX", tmp && tmp[0] ? tmp : "/tmp");
    if (!mkdtemp(path)) {
        fprintf(stderr, _("mkzin: cannot make a work folder in %s: %s\n"), tmp && tmp[0] ? tmp : "/tmp", strerror(errno));
        path[0] = 0;
        return NULL;
    }
    guard_add(path, 1);
    return path;
}

int temp_beside(const char *final, char *tmp, size_t size, int *slot)
{
    const char *slash = strrchr(final, '/');
    // The length includes the slash: "out/a.zin" gives 4 and becomes "out/.a.zin.mkzin-XXXXXX".
    // Staying in the same folder keeps the later rename within one file system.
    int dir_len = slash ? (int)(slash - final + 1) : 0;
    const char *base = slash ? slash + 1 : final;
    if (snprintf(tmp, size, "%.*s.%s.mkzin-XXXXXX", dir_len, final, base) >= (int)size) {
        errno = ENAMETOOLONG;
        return -1;
    }
    // Made in the shared list itself, so that no moment leaves it unlisted.
    *slot = guard_add(tmp, 0);
    // With the list full the slot is -1: the file is made unlisted in the caller's buffer, and
    // guard_drop ignores that slot.
    char *name = *slot >= 0 ? the_list()->path[*slot] : tmp;
    int fd = mkstemp(name);
    if (fd < 0) {
        int e = errno;
        guard_drop(*slot);
        errno = e;
        return -1;
    }
    if (name != tmp)
        snprintf(tmp, size, "%s", name);
    return fd;
}

int commit_temp(int slot, const char *tmp, const char *final)
{
    // umask can be read only by setting it, so it is put back at once. mkstemp creates files as
    // 0600; a mask of 022 makes this one 0644.
    mode_t mask = umask(0);
    umask(mask);
    chmod(tmp, 0666 & ~mask);
    if (rename(tmp, final) != 0) {
        // Saved because unlink may overwrite the errno of the failed rename.
        int e = errno;
        unlink(tmp);
        guard_drop(slot);
        errno = e;
        return 0;
    }
    guard_drop(slot);
    return 1;
}
