// src/windows/setup.h - the setup window: the system path and its file.
#ifndef PAGINOR_WINDOWS_SETUP_H
#define PAGINOR_WINDOWS_SETUP_H
#include <allegro.h>

// Edits sys_path_str in place; on OK rewrites SAVE/zin.cfg ("1" and the
// 256-byte path field). A path whose "fonts" folder lacks a font the reader
// loads gets a warning in the window, and is stored only on a second OK.
void do_setup(void);

// Writes SAVE/zin.cfg: the version character "1" and all PATH_SIZE bytes of
// sys_path_str (257 bytes). A file that cannot be written: message box
// "Nie mozna zapisac SAVE/zin.cfg.", nothing written, returns 0; else 1.
int write_config(void);
// The edit field of the setup window: d_edit_proc, refusing a character
// whose bytes would not fit PATH_SIZE with the terminator.
int path_field_proc(int msg, DIALOG *d, int c);

#endif
