// src/shell/shell_state.cpp - the shell's globals, kept apart from its
// functions so that any module's tests link without the whole program.
#include "shell/paginor.h"
#include "shell/keys.h"
#include "shell/pointer.h"

int do_poll_keyb, do_poll_mouse;
int action;

int choosen_link = -1;
BITMAP *active_mouse_sprite;
int last_mouse_z, sensitive_mouse_z = 1;
