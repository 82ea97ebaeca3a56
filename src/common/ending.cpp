// src/common/ending.cpp - the signal's thread and the two ways it ends the
// reader: through the reader's own shutdown, or at once.
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
#include "common/ending.h"
#include "common/paths.h"

volatile sig_atomic_t ending_signal;
static void (*ask_to_end)(void);
static void (*keep_place)(void);

static const int ended_by[] = { SIGINT, SIGTERM, SIGHUP, SIGQUIT };
enum { ENDED_BY = sizeof ended_by / sizeof ended_by[0] };
static int ignored_at_start[ENDED_BY];
static sigset_t all_four, taken;     // blocked; waited for (not ignored at start)
static int started;

// The guarded files: written under a lock, read by ending_now, which takes
// the lock too (it never runs inside a signal handler).
static char guarded[ENDING_FILES][PATH_SIZE];
static pthread_mutex_t guarded_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_mutex_t ending_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_mutex_t hooks_lock = PTHREAD_MUTEX_INITIALIZER;
// Held by the main thread while the graphics library starts (and puts its
// handlers on the signals).
static pthread_mutex_t library_lock = PTHREAD_MUTEX_INITIALIZER;
static int library_lock_held;

void ending_set_ask(void (*ask)(void))
{
    pthread_mutex_lock(&hooks_lock);
    ask_to_end = ask;
    pthread_mutex_unlock(&hooks_lock);
}

void ending_set_keep_place(void (*keep)(void))
{
    pthread_mutex_lock(&hooks_lock);
    keep_place = keep;
    pthread_mutex_unlock(&hooks_lock);
}

// Calls the ask hook; 0 when there is none.
static int ask_main_thread(void)
{
    pthread_mutex_lock(&hooks_lock);
    void (*ask)(void) = ask_to_end;
    if (ask)
        ask();
    pthread_mutex_unlock(&hooks_lock);
    return ask != NULL;
}

void ending_guard_file(int slot, const char *path)
{
    if (slot < 0 || slot >= ENDING_FILES)
        return;
    pthread_mutex_lock(&guarded_lock);
    snprintf(guarded[slot], PATH_SIZE, "%s", path ? path : "");
    pthread_mutex_unlock(&guarded_lock);
}

int ending_create_guarded_file(int slot, const char *path)
{
    if (slot < 0 || slot >= ENDING_FILES || !path) {
        errno = EINVAL;
        return -1;
    }
    pthread_mutex_lock(&guarded_lock);
    unlink(path);
    int fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0)
        snprintf(guarded[slot], PATH_SIZE, "%s", path);
    int err = errno;
    pthread_mutex_unlock(&guarded_lock);
    errno = err;
    return fd;
}

static void die_by(int sig)
{
    struct sigaction dfl;
    memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, NULL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    // Raised while still blocked, then let through: it is this thread's, and
    // its default action ends the whole process.
    raise(sig);
    pthread_sigmask(SIG_UNBLOCK, &one, NULL);
    _exit(128 + sig);
}

// Waits (two seconds at most) until the graphics library has started, and
// keeps it from starting from then on: the handler it would leave on `sig`
// shuts the library down from this thread. Before the guarded files go, so
// that the main thread makes no new file meanwhile once they are removed.
static void wait_for_library(void)
{
    struct timespec until;
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += 2;
    int locked = pthread_mutex_timedlock(&library_lock, &until) == 0;
    (void)locked;   // past the time, end all the same
}

void ending_now(int sig, const char *why)
{
    // One ending: a second caller (the display lost while a signal ends the
    // reader) waits here until the process is gone.
    pthread_mutex_lock(&ending_lock);
    if (sig)
        wait_for_library();
    pthread_mutex_lock(&hooks_lock);
    void (*keep)(void) = keep_place;
    keep_place = NULL;
    pthread_mutex_unlock(&hooks_lock);
    if (keep)
        keep();
    // The lock stays held until the process is gone: a file made after the
    // removal would be left behind.
    pthread_mutex_lock(&guarded_lock);
    for (int i = 0; i < ENDING_FILES; i++)
        if (guarded[i][0])
            unlink(guarded[i]);
    if (!sig) {
        fprintf(stderr, "Paginor: %s\n", why ? why : "ended");
        fflush(stderr);
        _exit(1);
    }
    die_by(sig);
    _exit(128 + sig);
}

static long long now_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000ll + ts.tv_nsec / 1000000;
}

// Waits for the signals. The first asks the reader to end by itself and
// gives it ENDING_GRACE_MS; a second signal, or the time running out, ends
// it at once.
static void *take_signals(void *)
{
    int sig;
    for (;;) {
        siginfo_t info;
        sig = sigwaitinfo(&taken, &info);
        if (sig > 0)
            break;
    }
    ending_signal = sig;
    if (!ask_main_thread())
        ending_now(sig, NULL);
    long long until = now_ms() + ENDING_GRACE_MS;
    for (long long left; (left = until - now_ms()) > 0;) {
        struct timespec wait = { (time_t)(left / 1000), (long)(left % 1000) * 1000000L };
        if (sigtimedwait(&taken, NULL, &wait) > 0)
            break;
    }
    ending_now(sig, NULL);
}

// A child (a message box's helper) starts with the signals as they were.
static void unblock_in_child(void)
{
    pthread_sigmask(SIG_UNBLOCK, &all_four, NULL);
}

void ending_start(void)
{
    if (started)
        return;
    started = 1;
    sigemptyset(&all_four);
    sigemptyset(&taken);
    for (int i = 0; i < ENDED_BY; i++) {
        sigaddset(&all_four, ended_by[i]);
        struct sigaction now;
        ignored_at_start[i] = sigaction(ended_by[i], NULL, &now) == 0 && now.sa_handler == SIG_IGN;
        if (!ignored_at_start[i])
            sigaddset(&taken, ended_by[i]);
    }
    pthread_sigmask(SIG_BLOCK, &all_four, NULL);
    pthread_atfork(NULL, NULL, unblock_in_child);
    pthread_t thread;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&attr, 256 * 1024);
    if (pthread_create(&thread, &attr, take_signals, NULL) != 0) {
        // No thread: the signals act as they did at start.
        pthread_sigmask(SIG_UNBLOCK, &all_four, NULL);
    }
    pthread_attr_destroy(&attr);
}

void ending_library_starts(void)
{
    if (!started || library_lock_held)
        return;
    pthread_mutex_lock(&library_lock);
    library_lock_held = 1;
}

void ending_after_library(void)
{
    if (!started)
        return;
    for (int i = 0; i < ENDED_BY; i++)
        signal(ended_by[i], ignored_at_start[i] ? SIG_IGN : SIG_DFL);
    if (library_lock_held) {
        library_lock_held = 0;
        pthread_mutex_unlock(&library_lock);
    }
}

void ending_finish(void)
{
    int sig = ending_signal;
    if (!sig)
        return;
    ending_set_keep_place(NULL);   // kept by the shutdown
    ending_now(sig, NULL);
}
