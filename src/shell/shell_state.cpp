// src/shell/shell_state.cpp - the shell's globals, kept apart from its
// functions so that any module's tests link without the whole program.
#include "shell/paginor.h"
#include "shell/loop.h"

char exe_path[PATH_SIZE], exe_name[PATH_SIZE], tmp_str[PATH_SIZE];
char zin_file_name[PATH_SIZE], skn_file_name[PATH_SIZE];
unsigned char zin_cfg_ver_nr;
char sys_path_str[PATH_SIZE];
int res_x = 640, res_y = 480, bpp;
int do_poll_keyb, do_poll_mouse;
int action;
int music;
int setup_fg, setup_bg, setup_br;
int text_move;
int text_area_w, text_area_h;
BITMAP *text_area_bitmap;

link_entry *links_level;
int links_level_nr, links_level_history_nr;
int left_arrow_active, right_arrow_active;
int choosen_link = -1;
BITMAP *active_mouse_sprite;
int last_mouse_z, sensitive_mouse_z = 1;
int text_start_pos_y;
