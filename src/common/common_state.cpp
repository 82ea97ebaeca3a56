// src/common/common_state.cpp - the shared globals, kept apart from the
// functions so that any module's tests link without the whole program.
#include "common/allbase.h"
#include "common/paths.h"
#include "common/config.h"
#include "common/screen.h"
#include "common/visits.h"

char run_setup;
int application_end;

char exe_path[PATH_SIZE], exe_name[PATH_SIZE], tmp_str[PATH_SIZE];
char zin_file_name[ISSUE_PATH_SIZE], skn_file_name[PATH_SIZE];

unsigned char zin_cfg_ver_nr;
char sys_path_str[PATH_SIZE];
int music;

int res_x = 640, res_y = 480, bpp;
int text_move;
int text_area_w, text_area_h;
BITMAP *text_area_bitmap;
int text_start_pos_y;

link_entry *links_level;
int links_level_nr, links_level_history_nr;
int left_arrow_active, right_arrow_active;
