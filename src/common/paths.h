// src/common/paths.h - the program's own paths: its folder, the issue and
// skin files, a work buffer, and joining them without writing past a buffer.
#ifndef PAGINOR_COMMON_PATHS_H
#define PAGINOR_COMMON_PATHS_H

enum { PATH_SIZE = 256, NAME_SIZE = 64, CFG_FILE_SIZE = 257 };
// The issue's path as given: any path the system opens (PATH_MAX), since
// the reader writes nothing beside it.
enum { ISSUE_PATH_SIZE = 4096 };

extern char exe_path[PATH_SIZE];        // the executable's folder, with its trailing slash
extern char exe_name[PATH_SIZE];        // scratch copy of the executable's file name
extern char tmp_str[PATH_SIZE];         // work buffer for paths and names
extern char zin_file_name[ISSUE_PATH_SIZE];   // the issue file as given on the command line
extern char skn_file_name[PATH_SIZE];   // path of the skin datafile

// The starting system path of the setup window: the folder "SYSTEM" beside the
// executable on Linux builds (the stand-in for the Windows folder), "c:/windows"
// on Windows builds.
void default_system_path(char *dst, int size);

// Where the reader's own files are, told apart at start (choose_layout):
// LAYOUT_PORTABLE, the program's folder holds a writable SAVE/ and every
// file is exe_path + its relative name; LAYOUT_INSTALLED, the program lies
// under a prefix's bin/ or lib/ (lib/paginor/) with no writable SAVE/ beside
// it and the prefix holds share/paginor/: each relative name then has its
// own folder (own_path).
enum { LAYOUT_PORTABLE = 0, LAYOUT_INSTALLED = 1 };
extern int layout;
// The installed layout's folders, each with its trailing slash ("" in the
// portable tree): the shared files (<prefix>/share/paginor/), the user's
// settings ($XDG_CONFIG_HOME/paginor/), bookmarks and places
// ($XDG_STATE_HOME/paginor/), the user's own skins and common data
// ($XDG_DATA_HOME/paginor/), temporary files ($XDG_RUNTIME_DIR/paginor/, or
// paginor-<uid>/ in $TMPDIR or /tmp), saved articles
// ($XDG_DOCUMENTS_DIR/Paginor/, or ~/Paginor/).
extern char share_dir[PATH_SIZE], config_dir[PATH_SIZE], state_dir[PATH_SIZE], user_data_dir[PATH_SIZE],
    runtime_dir[PATH_SIZE], documents_dir[PATH_SIZE];

// Tells the layouts apart from exe_path (set first) and the environment,
// and sets the folders above; in the installed layout the settings, state
// and temporary folders are made (mode 0700) when missing.
void choose_layout(void);
// choose_layout's work without its end: 0 when a folder path of the user's
// does not fit PATH_SIZE (nothing is cut).
int find_layout(void);
// Makes the folder of the file `path` in the installed layout (mode 0700).
void make_parent_folder(const char *path);
// Makes `folder` and its missing parents (mode 0700). Returns 1 when it is
// a folder afterwards.
int make_folders(const char *folder);

// The path of the reader's own file `relative` (a name of the portable tree:
// "SAVE/zin.cfg", "SKINS/50deroz.skn", "DATA/x.dat", "FONTS/...", "SYSTEM",
// "SAVE/" for the temporary files' folder) into dst (of `size` bytes).
// Portable: exe_path + relative. Installed: zin.cfg, screen.cfg and
// musicwin.cfg in config_dir; bookmarks.cfg in state_dir; other SAVE/ names
// (temporary files) in runtime_dir; SKINS/ and DATA/ names in user_data_dir
// when the file is there, else in share_dir; every other name in share_dir.
// Returns 0 when it does not fit (dst then holds a cut path).
int own_path(char *dst, int size, const char *relative);
// own_path, or the program ends with a message box when the path does not
// fit; nothing is cut.
void make_path(char *dst, int size, const char *relative);
// make_path for a file about to be written: in the installed layout the
// folder it goes in is made first when missing (mode 0700), so that a run
// that writes nothing makes no folder either.
void make_path_to_write(char *dst, int size, const char *relative);
// own_path with the same folder made; 0 when it does not fit.
int own_path_to_write(char *dst, int size, const char *relative);

// Copies `src` into dst (of `size` bytes) or ends the program with a message
// box when it does not fit.
void copy_or_die(char *dst, int size, const char *src);

#endif
