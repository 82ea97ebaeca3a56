// src/media/quiet_timer.cpp - the library's timer thread, ours, so that it
// can rest while the reader sleeps on the display. The library's own thread
// wakes at least every 27 ms even with no timer installed, and every 10 ms
// while its pointer is shown on a bitmap (the pointer redraw is a timer):
// about a hundred wakeups a second for a page that nothing moves. This one
// does the same work, a tick of the library's timers at each due time
// (_handle_timer_tick), and while it is parked it waits on a condition
// without a time-out. The parked span does not count as time gone by for
// the timers: they resume where they stood, as if the wait had not been.
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <allegro.h>
#include <allegro/internal/aintern.h>
#ifdef ALLEGRO_WITH_XWINDOWS
#include <allegro/platform/aintunix.h>
#endif
#include "media/idle.h"

#if defined(ALLEGRO_WITH_XWINDOWS) && defined(ALLEGRO_HAVE_LIBPTHREAD)

namespace {

// The library's first wait and its longest one: the delay it asks for when
// no timer is due sooner.
const long LONGEST_TICKS = 0x8000;
// A single tick never reports more than this (a suspended machine, a
// stopped process): the timers catch up by a second at most.
const long long MOST_NS = 1000000000LL;

struct timer_thread {
    pthread_t thread;
    pthread_mutex_t lock;
    pthread_cond_t wake;
    int alive;
    int parked;
    int waiting_parked;        // the thread waits on `wake` with no time-out
    long long last_tick;       // when the timers last ticked (ns, monotonic)
    long long parked_at;       // when the current park began
    long long frozen;          // parked time since the last tick
    long interval;             // ticks until the next due time
};

timer_thread tt;
TIMER_DRIVER driver;
TIMER_DRIVER *library_driver;

long long now_ns(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

long long ticks_to_ns(long ticks)
{
    return (long long)ticks * 1000000000LL / TIMERS_PER_SECOND;
}

void *run(void *)
{
    // Signals go to the main thread, as with the library's own thread.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, NULL);
    pthread_setname_np(pthread_self(), "timers");
    pthread_mutex_lock(&tt.lock);
    while (tt.alive) {
        if (tt.parked) {
            tt.waiting_parked = 1;
            pthread_cond_wait(&tt.wake, &tt.lock);
            tt.waiting_parked = 0;
            continue;
        }
        long long now = now_ns();
        long long due = tt.last_tick + tt.frozen + ticks_to_ns(tt.interval);
        if (now < due) {
            struct timespec at = { (time_t)(due / 1000000000LL), (long)(due % 1000000000LL) };
            pthread_cond_timedwait(&tt.wake, &tt.lock, &at);
            continue;
        }
        long long gone = now - tt.last_tick - tt.frozen;
        if (gone < 0)
            gone = 0;
        if (gone > MOST_NS)
            gone = MOST_NS;
        tt.last_tick = now;
        tt.frozen = 0;
        pthread_mutex_unlock(&tt.lock);
        long next = _handle_timer_tick((int)(gone * TIMERS_PER_SECOND / 1000000000LL));
        pthread_mutex_lock(&tt.lock);
        tt.interval = next > 0 ? next : 1;
    }
    pthread_mutex_unlock(&tt.lock);
    return NULL;
}

int start(void)
{
    pthread_condattr_t a;
    pthread_condattr_init(&a);
    pthread_condattr_setclock(&a, CLOCK_MONOTONIC);
    pthread_mutex_init(&tt.lock, NULL);
    pthread_cond_init(&tt.wake, &a);
    pthread_condattr_destroy(&a);
    tt.alive = 1;
    tt.parked = tt.waiting_parked = 0;
    tt.last_tick = now_ns();
    tt.frozen = 0;
    tt.interval = LONGEST_TICKS;
    if (pthread_create(&tt.thread, NULL, run, NULL) != 0) {
        tt.alive = 0;
        pthread_cond_destroy(&tt.wake);
        pthread_mutex_destroy(&tt.lock);
        return -1;
    }
    return 0;
}

void stop(void)
{
    if (!tt.alive)
        return;
    pthread_mutex_lock(&tt.lock);
    tt.alive = 0;
    pthread_cond_signal(&tt.wake);
    pthread_mutex_unlock(&tt.lock);
    pthread_join(tt.thread, NULL);
    pthread_cond_destroy(&tt.wake);
    pthread_mutex_destroy(&tt.lock);
}

}  // namespace

void use_quiet_timer(void)
{
    // The X system driver offers one timer driver, the thread of its own.
    _DRIVER_INFO *first = &_xwin_timer_driver_list[0];
    if (!first->driver || first->driver == &driver || timer_driver)
        return;
    library_driver = (TIMER_DRIVER *)first->driver;
    // Everything else (its rest, its names) stays the library's.
    driver = *library_driver;
    driver.init = start;
    driver.exit = stop;
    first->driver = &driver;
}

void park_timer(int on)
{
    if (timer_driver != &driver || !tt.alive)
        return;
    pthread_mutex_lock(&tt.lock);
    if (on && !tt.parked) {
        tt.parked = 1;
        tt.parked_at = now_ns();
    } else if (!on && tt.parked) {
        tt.parked = 0;
        tt.frozen += now_ns() - tt.parked_at;
        if (tt.waiting_parked)
            pthread_cond_signal(&tt.wake);
    }
    pthread_mutex_unlock(&tt.lock);
}

int timer_parked(void)
{
    return timer_driver == &driver && tt.alive && tt.parked;
}

#else

void use_quiet_timer(void) {}
void park_timer(int) {}
int timer_parked(void) { return 0; }

#endif
