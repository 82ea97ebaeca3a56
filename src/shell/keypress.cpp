// src/shell/keypress.cpp - the keyboard driver's record of key presses, and
// the keys and buttons swallowed after a wait or a window.
#include <time.h>
#include <allegro.h>
#include "shell/keypress.h"
#include "shell/pointer.h"

// The keyboard driver's record of presses, kept from its own thread (each
// byte only read and written whole): went_down[k] once key k went down since
// a pass last took it; swallowed[k] from a wait or a window that ended on it
// held until k is pressed again after it was let go. Without went_down a tap shorter than a
// pass would never be seen, since the passes read the keys held at that
// moment; without swallowed the key that closed a window or ended a picture
// would act again in the reader.
static unsigned char went_down[KEY_MAX];
static unsigned char swallowed[KEY_MAX];
// The keys down as the driver reported them to us. Allegro may call us
// before it sets key[], so a wait that ends on a press must not go by key[]
// alone to tell what is held.
static unsigned char held_now[KEY_MAX];
// When each key was last let go (0 when not since it was swallowed), and
// the gap within which a release and a press are one repeat of the key.
static long released_at[KEY_MAX];
enum { REPEAT_GAP_MS = 30 };
static int any_went_down;
// Set for a key held on after its press opened another article, until it
// is let go: its repeats (presses without a release between) act nowhere.
static unsigned char repeat_guarded[KEY_MAX];

static long now_ms(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

void note_key_change(int scancode)
{
    int k = scancode & 0x7f;
    if (k <= 0 || k >= KEY_MAX)
        return;
    long now = now_ms();
    if (scancode & 0x80) {
        __atomic_store_n(&held_now[k], 0, __ATOMIC_RELEASE);
        __atomic_store_n(&repeat_guarded[k], 0, __ATOMIC_RELEASE);
        __atomic_store_n(&released_at[k], now, __ATOMIC_RELEASE);
        return;
    }
    __atomic_store_n(&held_now[k], 1, __ATOMIC_RELEASE);
    // The X server repeats a held key as a release and a press at once, and
    // Allegro passes some of those pairs on: a press right after a release
    // is a repeat. The repeats of a swallowed key held on are no new press;
    // a press after a real release is, and ends the swallowing.
    if (__atomic_load_n(&swallowed[k], __ATOMIC_ACQUIRE)) {
        long released = __atomic_load_n(&released_at[k], __ATOMIC_ACQUIRE);
        if (released == 0)
            return;
        if (now - released < REPEAT_GAP_MS) {
            // That release was half of a repeat: the key is still held.
            __atomic_store_n(&released_at[k], 0L, __ATOMIC_RELEASE);
            return;
        }
        __atomic_store_n(&swallowed[k], 0, __ATOMIC_RELEASE);
    }
    __atomic_store_n(&went_down[k], 1, __ATOMIC_RELEASE);
    __atomic_store_n(&any_went_down, 1, __ATOMIC_RELEASE);
}

void catch_key_presses(void)
{
    forget_key_presses();
    keyboard_lowlevel_callback = note_key_change;
}

void forget_key_presses(void)
{
    for (int k = 0; k < KEY_MAX; k++)
        __atomic_store_n(&went_down[k], 0, __ATOMIC_RELEASE);
    __atomic_store_n(&any_went_down, 0, __ATOMIC_RELEASE);
    clear_keybuf();
}

int key_press_pending(void)
{
    return __atomic_load_n(&any_went_down, __ATOMIC_ACQUIRE);
}

// Marks the keys held now swallowed; with `only_held` the others keep
// whatever state they had.
static void swallow_keys(int only_held)
{
    for (int k = 0; k < KEY_MAX; k++) {
        int held = key[k] || __atomic_load_n(&held_now[k], __ATOMIC_ACQUIRE);
        if (only_held && !held)
            continue;
        __atomic_store_n(&swallowed[k], held ? 1 : 0, __ATOMIC_RELEASE);
        __atomic_store_n(&released_at[k], 0L, __ATOMIC_RELEASE);
        if (held)
            __atomic_store_n(&went_down[k], 0, __ATOMIC_RELEASE);
    }
}

void swallow_held_input(void)
{
    swallow_held_buttons();
    swallow_keys(0);
    forget_key_presses();
}

void swallow_held_keys(void)
{
    swallow_keys(1);
}

void guard_key_repeats(int k)
{
    if (k > 0 && k < KEY_MAX && __atomic_load_n(&held_now[k], __ATOMIC_ACQUIRE))
        __atomic_store_n(&repeat_guarded[k], 1, __ATOMIC_RELEASE);
}

int key_repeat_guarded(int k)
{
    return k > 0 && k < KEY_MAX && __atomic_load_n(&repeat_guarded[k], __ATOMIC_ACQUIRE);
}

int key_swallowed(int k)
{
    return k > 0 && k < KEY_MAX && __atomic_load_n(&swallowed[k], __ATOMIC_ACQUIRE);
}

int key_acts(int k)
{
    int pressed = __atomic_exchange_n(&went_down[k], 0, __ATOMIC_ACQ_REL);
    int held = key[k] && !__atomic_load_n(&swallowed[k], __ATOMIC_ACQUIRE);
    return pressed || held;
}
