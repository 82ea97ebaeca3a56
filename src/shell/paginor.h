// src/shell/paginor.h - the reader's start-up, configuration and shutdown:
// the program's folder, the configuration file, the progress lines. The
// paths, the configuration and the screen it sets up live in common/.
#ifndef PAGINOR_SHELL_PAGINOR_H
#define PAGINOR_SHELL_PAGINOR_H
#include <allegro.h>

#include "common/paths.h"
#include "common/config.h"
#include "common/screen.h"

extern int do_poll_keyb, do_poll_mouse;
extern int action;                      // -1 once input arrived during a wait

// Waits until a key is waiting or a mouse button is down, then empties the
// keyboard buffer. Draws nothing; yields the processor between turns.
void wait_for_mouse_or_key(void);

// Sets exe_path to the executable's folder with its trailing separator
// (empty when the path has none) and exe_name to its file name, from the
// library's get_executable_name.
void derive_exe_path(void);
// The same split of a given full path; the rest of both buffers is zero.
void split_exe_path(const char *full);
// Reads SAVE/zin.cfg: the version byte into zin_cfg_ver_nr, then up to
// PATH_SIZE bytes into sys_path_str (a short file leaves the rest zero; the
// last byte is always a terminator). Returns 0 when the file cannot be opened.
int read_config(void);

// The whole program: start-up, reader loop, shutdown. Returns the exit code.
int paginor_main(int argc, char **argv);

#endif
