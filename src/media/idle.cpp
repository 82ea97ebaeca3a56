// src/media/idle.cpp - waiting for input on the display connection. On X11
// the library's background manager runs its callbacks (the X input pass)
// only while its interrupts are enabled: disabling them parks that thread on
// a condition until they are enabled again, so a still page wakes nobody.
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>
#include <allegro.h>
#include <allegro/internal/aintern.h>
#ifdef ALLEGRO_WITH_XWINDOWS
#include <allegro/platform/aintunix.h>
#include <xalleg.h>
#endif
#include "media/idle.h"

static int depth;

// The signals the library catches to shut itself down. Its handler does so
// only while its background interrupts are enabled; held, it gives up and
// aborts. While a wait is open these go first to a handler of ours that
// lets the holds go and then hands the signal on.
static const int caught[] = { SIGABRT, SIGFPE, SIGILL, SIGSEGV, SIGTERM, SIGINT, SIGQUIT };
enum { CAUGHT = sizeof caught / sizeof caught[0] };
static struct sigaction before[CAUGHT];

static void hold(int on)
{
#ifdef ALLEGRO_WITH_XWINDOWS
    if (_unix_bg_man && _unix_bg_man->multi_threaded) {
        // Never interrupted by our own handler halfway: it takes the same lock.
        sigset_t block, old;
        sigemptyset(&block);
        for (int i = 0; i < CAUGHT; i++)
            sigaddset(&block, caught[i]);
        pthread_sigmask(SIG_BLOCK, &block, &old);
        if (on)
            _unix_bg_man->disable_interrupts();
        else
            _unix_bg_man->enable_interrupts();
        pthread_sigmask(SIG_SETMASK, &old, NULL);
    }
#else
    (void)on;
#endif
}

static void restore_signals(void)
{
    for (int i = 0; i < CAUGHT; i++)
        sigaction(caught[i], &before[i], NULL);
}

// Lets every hold go, and gives the signals back to their handlers.
static void release_all(void)
{
    _remove_exit_func(release_all);
    if (depth > 0)
        restore_signals();
    while (depth > 0) {
        depth--;
        hold(0);
    }
}

// Set while the wait sleeps on the display: then no X call is under way
// in the waiting thread. A request to end (TERM, INT, QUIT) that comes
// while the wait is doing anything else is kept in `pending` and carried
// out where it sleeps next, or where it ends.
static volatile sig_atomic_t sleeping, pending;

static int is_request_to_end(int num)
{
    return num == SIGTERM || num == SIGINT || num == SIGQUIT;
}

// Ends the program on `num` as the library's handler does when it can: the
// library shut down, its message, then the signal under its default action.
// Only where the waiting thread is in no X call (its handler would give up
// whenever the background thread, just let go, is inside one).
static void end_on(int num)
{
    static const char say[] = "Shutting down Allegro due to signal #";
    char n[3] = { (char)('0' + num / 10 % 10), (char)('0' + num % 10), '\n' };
    release_all();
    allegro_exit();
    if (write(2, say, sizeof say - 1) >= 0 && write(2, num < 10 ? n + 1 : n, num < 10 ? 2 : 3) >= 0) {
    }
    signal(num, SIG_DFL);
    raise(num);
}

static void on_signal(int num)
{
    if (is_request_to_end(num)) {
        if (sleeping)
            end_on(num);   // still blocked here: it ends the program once this returns
        else
            pending = num;
        return;
    }
    // A fault: the library's handler takes it at once.
    release_all();
    // Blocked until this returns, then raised under the handler given back.
    raise(num);
}

// The library joins its background thread when it shuts down: a thread
// still held would never get there. Its exit functions run first, so every
// hold is let go there too, whether the program ends inside a wait or not.
void idle_begin(void)
{
    if (depth == 0) {
        _add_exit_func(release_all, "idle waits");
        struct sigaction sa;
        memset(&sa, 0, sizeof sa);
        sa.sa_handler = on_signal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        for (int i = 0; i < CAUGHT; i++)
            sigaction(caught[i], &sa, &before[i]);
    }
    hold(1);
    depth++;
}

void idle_end(void)
{
    if (depth <= 0)
        return;
    depth--;
    hold(0);
    if (depth == 0) {
        restore_signals();
        _remove_exit_func(release_all);
        if (pending)
            end_on(pending);
    }
}

int idle_depth(void)
{
    return depth;
}

#ifdef ALLEGRO_WITH_XWINDOWS
// The last event in the X library's queue, seen without taking any.
struct last_event {
    int type, seen;
};

static Bool note_last(Display *, XEvent *ev, XPointer arg)
{
    last_event *l = (last_event *)arg;
    l->type = ev->type;
    l->seen = 1;
    return False;
}
#endif

enum { PAIR_WAIT_MS = 4, PAIR_WAITS = 3 };

void idle_take_input(void)
{
#ifdef ALLEGRO_WITH_XWINDOWS
    Display *d = _xwin.display;
    if (!d)
        return;
    // A key held down repeats as a release and a press at the same moment;
    // the library drops the release only when the press is in the same
    // pass. A pass taken the moment the release arrives would see the key
    // let go and pressed anew. So a queue that ends on a release waits a
    // few milliseconds for what follows it, as the library's own passes,
    // ten milliseconds apart, do. The queue is filled with what the
    // connection holds already, without a round trip: the library's pass
    // below makes one of its own (an XSync) before it reads the queue, and
    // a release and the press of its repeat come from the server together.
    for (int i = 0; i < PAIR_WAITS; i++) {
        last_event l = { 0, 0 };
        XEvent ev;
        XLOCK();
        XEventsQueued(d, QueuedAfterFlush);
        XCheckIfEvent(d, &ev, note_last, (XPointer)&l);
        int fd = ConnectionNumber(d);
        XUNLOCK();
        if (!l.seen || l.type != KeyRelease)
            break;
        struct pollfd p = { fd, POLLIN, 0 };
        if (poll(&p, 1, PAIR_WAIT_MS) <= 0)
            break;   // nothing follows: the key was let go
    }
    _xwin_handle_input();
#endif
}

int idle_sleep(int ms)
{
    if (ms < 0)
        ms = 0;
#ifdef ALLEGRO_WITH_XWINDOWS
    if (_xwin.display) {
        // Events the X library already read sit in its queue, where poll
        // cannot see them.
        XLOCK();
        int queued = XEventsQueued(_xwin.display, QueuedAlready);
        int fd = ConnectionNumber(_xwin.display);
        XUNLOCK();
        if (queued > 0)
            return 1;
        if (!ms)
            return 0;
        struct pollfd p = { fd, POLLIN, 0 };
        int ready = 0;
        // The library's timers rest meanwhile: on X11 they only redraw a
        // pointer drawn on a bitmap, which the wait's own frames do (a held
        // key repeats by the server's events, not by a timer).
        park_timer(1);
        sleeping = 1;
        if (!pending)
            ready = poll(&p, 1, ms) > 0;
        sleeping = 0;
        park_timer(0);
        if (pending)
            end_on(pending);
        return ready;
    }
#endif
    if (ms)
        rest((unsigned int)ms);
    if (pending)
        end_on(pending);
    return 0;
}
