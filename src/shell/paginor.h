// src/shell/paginor.h - the reader's start-up, configuration and shutdown:
// the program's folder, the configuration file, the progress lines.
#ifndef PAGINOR_SHELL_PAGINOR_H
#define PAGINOR_SHELL_PAGINOR_H
#include <allegro.h>

enum { PATH_SIZE = 256, NAME_SIZE = 64, CFG_FILE_SIZE = 257 };

extern char exe_path[PATH_SIZE];        // the executable's folder, with its trailing slash
extern char exe_name[PATH_SIZE];        // scratch copy of the executable's file name
extern char tmp_str[PATH_SIZE];         // work buffer for paths and names
extern char zin_file_name[PATH_SIZE];   // the issue file as given on the command line
extern char skn_file_name[PATH_SIZE];   // path of the skin datafile
extern unsigned char zin_cfg_ver_nr;    // version byte of SAVE/zin.cfg, never checked
extern char sys_path_str[PATH_SIZE];    // the system path; fonts come from its "fonts" folder
extern int res_x, res_y, bpp;
extern int do_poll_keyb, do_poll_mouse;
extern int action;                      // -1 once input arrived during a wait
extern int music;                       // -1 music on, 0 off (0 until the module plays)
extern int setup_fg, setup_bg, setup_br;
extern int text_move;                   // scroll step: the default font's height
extern int text_area_w, text_area_h;
extern BITMAP *text_area_bitmap;        // sub-bitmap of video_buf over text_area

// The starting system path of the setup window: the folder "SYSTEM" beside the
// executable on Linux builds (the stand-in for the Windows folder), "c:/windows"
// on Windows builds.
void default_system_path(char *dst, int size);

// Writes exe_path followed by `relative` into dst (of `size` bytes). A path
// that does not fit ends the program with a message box; nothing is cut.
void make_path(char *dst, int size, const char *relative);

// Copies `src` into dst (of `size` bytes) or ends the program with a message
// box when it does not fit.
void copy_or_die(char *dst, int size, const char *src);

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
// setup_fg, setup_bg, setup_br for the mode now in force: black, white, grey.
void set_setup_colors(void);

// The whole program: start-up, reader loop, shutdown. Returns the exit code.
int paginor_main(int argc, char **argv);

#endif
