// src/common/config.h - what the reader runs with: the configuration of
// SAVE/zin.cfg and the music switch.
#ifndef PAGINOR_COMMON_CONFIG_H
#define PAGINOR_COMMON_CONFIG_H
#include "common/paths.h"

extern unsigned char zin_cfg_ver_nr;    // version byte of SAVE/zin.cfg, never checked
extern char sys_path_str[PATH_SIZE];    // the system path; fonts come from its "fonts" folder
extern int music;                       // -1 music on, 0 off (0 until the module plays)

#endif
