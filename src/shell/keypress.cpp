// src/shell/keypress.cpp - the keyboard driver's record of key presses, and
// the keys and buttons swallowed after a wait or a window.
#include <allegro.h>
#include "shell/keypress.h"
#include "shell/pointer.h"

// The keyboard driver's record of presses, kept from its own thread (each
// byte only read and written whole): went_down[k] once key k went down since
// a pass last took it; swallowed[k] while k is held since a wait or a window
// ended on it, until it is let go. Without went_down a tap shorter than a
// pass would never be seen, since the passes read the keys held at that
// moment; without swallowed the key that closed a window or ended a picture
// would act again in the reader.
static unsigned char went_down[KEY_MAX];
static unsigned char swallowed[KEY_MAX];
static int any_went_down;

void note_key_change(int scancode)
{
    int k = scancode & 0x7f;
    if (k <= 0 || k >= KEY_MAX)
        return;
    if (scancode & 0x80) {
        __atomic_store_n(&swallowed[k], 0, __ATOMIC_RELEASE);
        return;
    }
    // The repeats of a swallowed key held on are no new press.
    if (__atomic_load_n(&swallowed[k], __ATOMIC_ACQUIRE))
        return;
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

void swallow_held_input(void)
{
    swallow_held_buttons();
    for (int k = 0; k < KEY_MAX; k++)
        __atomic_store_n(&swallowed[k], key[k] ? 1 : 0, __ATOMIC_RELEASE);
    forget_key_presses();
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
