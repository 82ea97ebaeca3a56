// src/common/paths.h - the program's own paths: its folder, the issue and
// skin files, a work buffer, and joining them without writing past a buffer.
#ifndef PAGINOR_COMMON_PATHS_H
#define PAGINOR_COMMON_PATHS_H

enum { PATH_SIZE = 256, NAME_SIZE = 64, CFG_FILE_SIZE = 257 };

extern char exe_path[PATH_SIZE];        // the executable's folder, with its trailing slash
extern char exe_name[PATH_SIZE];        // scratch copy of the executable's file name
extern char tmp_str[PATH_SIZE];         // work buffer for paths and names
extern char zin_file_name[PATH_SIZE];   // the issue file as given on the command line
extern char skn_file_name[PATH_SIZE];   // path of the skin datafile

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

#endif
