// src/shell/keypress.h - key presses recorded as they happen, so that a tap
// shorter than a pass still acts once; and the press that ended a wait or
// closed a window, swallowed so that it acts nowhere else.
#ifndef PAGINOR_SHELL_KEYPRESS_H
#define PAGINOR_SHELL_KEYPRESS_H

// The keyboard driver's report of a key going down or, with bit 7 set in
// `scancode`, up: a press is kept until a pass takes it.
void note_key_change(int scancode);
// Has the keyboard driver report each press as it happens (call once, after
// install_keyboard).
void catch_key_presses(void);
// Drops the presses not yet taken: the recorded ones and the keyboard buffer.
void forget_key_presses(void);
// True when a key went down since the presses were last forgotten (a repeat
// of a swallowed key does not count).
int key_press_pending(void);
// The press that ended a wait or closed a window acts nowhere else: the
// keys and mouse buttons held now are ignored until let go, and every press
// not yet taken is dropped.
void swallow_held_input(void);
// The keys held now are ignored until let go (their repeats too); presses
// of other keys stay.
void swallow_held_keys(void);
// Key k's press opened another article: while it is held on from now, its
// repeats (presses with no release between, as the keyboard driver reports
// them) act nowhere; the next release ends that.
void guard_key_repeats(int k);
// True while key k's repeats are kept from acting.
int key_repeat_guarded(int k);
// True while key k is swallowed (held on since swallow_held_input).
int key_swallowed(int k);
// Whether key k acts in this pass: held now and not swallowed, or pressed
// since the last pass took it; takes that press.
int key_acts(int k);

#endif
