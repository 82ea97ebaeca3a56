// src/common/folders.cpp - the two layouts of the reader's own files and
// where each relative name lives in them. Nothing here ends the program:
// paths.cpp does, for a path that does not fit.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <pwd.h>
#include "common/paths.h"

int layout;
char share_dir[PATH_SIZE], config_dir[PATH_SIZE], state_dir[PATH_SIZE], user_data_dir[PATH_SIZE],
    runtime_dir[PATH_SIZE], documents_dir[PATH_SIZE];

static int is_folder(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

static int is_file(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0 && !S_ISDIR(st.st_mode);
}

int make_folders(const char *folder)
{
    char path[PATH_SIZE];
    if (snprintf(path, sizeof path, "%s", folder) >= (int)sizeof path)
        return 0;
    for (char *p = path + 1; *p; p++) {
        if (*p != '/')
            continue;
        *p = 0;
        if (mkdir(path, 0700) != 0 && errno != EEXIST)
            return 0;
        *p = '/';
    }
    if (mkdir(path, 0700) != 0 && errno != EEXIST)
        return 0;
    return is_folder(path);
}

// The name's SAVE/ file kinds in the installed layout.
static const char *const config_files[] = { "SAVE/zin.cfg", "SAVE/screen.cfg", "SAVE/musicwin.cfg" };
static const char state_file_s[] = "SAVE/bookmarks.cfg";

static int join(char *dst, int size, const char *head, const char *tail)
{
    int len = snprintf(dst, size, "%s%s", head, tail);
    return len >= 0 && len < size;
}

int own_path(char *dst, int size, const char *relative)
{
    if (layout != LAYOUT_INSTALLED)
        return join(dst, size, exe_path, relative);
    for (const char *name : config_files)
        if (strcmp(relative, name) == 0)
            return join(dst, size, config_dir, relative + 5);
    if (strcmp(relative, state_file_s) == 0)
        return join(dst, size, state_dir, relative + 5);
    if (strncmp(relative, "SAVE/", 5) == 0)
        return join(dst, size, runtime_dir, relative + 5);
    // A user's own skin or common data file comes before the shared one.
    if (strncmp(relative, "SKINS/", 6) == 0 || strncmp(relative, "DATA/", 5) == 0) {
        if (join(dst, size, user_data_dir, relative) && is_file(dst))
            return 1;
    }
    return join(dst, size, share_dir, relative);
}

// ---------------------------------------------------------------- the layouts

// An absolute folder from the environment variable `var`, else `home` +
// `fallback`, with `leaf` after it, into dst. 0 when it does not fit.
static int xdg_folder(char *dst, const char *var, const char *home, const char *fallback, const char *leaf)
{
    const char *v = getenv(var);
    if (v && v[0] == '/')
        return snprintf(dst, PATH_SIZE, "%s/%s", v, leaf) < PATH_SIZE;
    return snprintf(dst, PATH_SIZE, "%s/%s/%s", home, fallback, leaf) < PATH_SIZE;
}

// The documents folder of user-dirs.dirs ($XDG_CONFIG_HOME/user-dirs.dirs):
// the line XDG_DOCUMENTS_DIR="$HOME/..." or "/...". 0 when none.
static int documents_from_user_dirs(char *dst, int size, const char *home)
{
    char path[PATH_SIZE];
    const char *cfg = getenv("XDG_CONFIG_HOME");
    if (cfg && cfg[0] == '/')
        snprintf(path, sizeof path, "%s/user-dirs.dirs", cfg);
    else
        snprintf(path, sizeof path, "%s/.config/user-dirs.dirs", home);
    FILE *f = fopen(path, "r");
    if (!f)
        return 0;
    char line[1024];
    int found = 0;
    while (!found && fgets(line, sizeof line, f)) {
        const char *key = "XDG_DOCUMENTS_DIR=\"";
        if (strncmp(line, key, strlen(key)) != 0)
            continue;
        char *v = line + strlen(key), *end = strchr(v, '"');
        if (!end)
            continue;
        *end = 0;
        if (strncmp(v, "$HOME", 5) == 0 && (v[5] == '/' || !v[5]))
            found = snprintf(dst, size, "%s%s", home, v + 5) < size;
        else if (v[0] == '/')
            found = snprintf(dst, size, "%s", v) < size;
    }
    fclose(f);
    // A documents folder that is the home itself is no documents folder.
    return found && strcmp(dst, home) != 0;
}

// The prefix of an installed program folder: exe_path without its trailing
// "bin/", "lib/paginor/" or "lib/". 0 when it is none of these.
static int install_prefix(char *prefix, int size)
{
    static const char *const tails[] = { "lib/paginor/", "bin/", "lib/" };
    size_t n = strlen(exe_path);
    for (const char *tail : tails) {
        size_t t = strlen(tail);
        if (n > t && strcmp(exe_path + n - t, tail) == 0 && exe_path[n - t - 1] == '/')
            return snprintf(prefix, size, "%.*s", (int)(n - t), exe_path) < size;
    }
    return 0;
}

static const char *home_folder(void)
{
    const char *home = getenv("HOME");
    if (home && home[0] == '/')
        return home;
    struct passwd *pw = getpwuid(getuid());
    return pw && pw->pw_dir ? pw->pw_dir : "/";
}

// The temporary files' folder: $XDG_RUNTIME_DIR/paginor/, or a folder of
// this user's own in $TMPDIR (or /tmp), which must be a real folder owned
// by the user and closed to others.
static int choose_runtime_dir(void)
{
    const char *run = getenv("XDG_RUNTIME_DIR");
    if (run && run[0] == '/' && is_folder(run) && snprintf(runtime_dir, PATH_SIZE, "%s/paginor/", run) < PATH_SIZE)
        return 1;
    const char *tmp = getenv("TMPDIR");
    if (!tmp || tmp[0] != '/' || !is_folder(tmp))
        tmp = "/tmp";
    if (snprintf(runtime_dir, PATH_SIZE, "%s/paginor-%ld/", tmp, (long)getuid()) >= PATH_SIZE)
        return 0;
    mkdir(runtime_dir, 0700);
    struct stat st;
    return lstat(runtime_dir, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

int find_layout(void)
{
    layout = LAYOUT_PORTABLE;
    share_dir[0] = config_dir[0] = state_dir[0] = user_data_dir[0] = runtime_dir[0] = documents_dir[0] = 0;
    char save[PATH_SIZE], prefix[PATH_SIZE];
    // A writable SAVE beside the program: the portable tree, as always.
    if (join(save, sizeof save, exe_path, "SAVE") && is_folder(save) && access(save, W_OK | X_OK) == 0)
        return 1;
    if (!install_prefix(prefix, sizeof prefix) || !join(share_dir, PATH_SIZE, prefix, "share/paginor/")
        || !is_folder(share_dir)) {
        share_dir[0] = 0;
        return 1;
    }
    const char *home = home_folder();
    char docs[PATH_SIZE];
    int ok = xdg_folder(config_dir, "XDG_CONFIG_HOME", home, ".config", "paginor/")
        && xdg_folder(state_dir, "XDG_STATE_HOME", home, ".local/state", "paginor/")
        && xdg_folder(user_data_dir, "XDG_DATA_HOME", home, ".local/share", "paginor/");
    const char *d = getenv("XDG_DOCUMENTS_DIR");
    if (d && d[0] == '/')
        ok = ok && snprintf(documents_dir, PATH_SIZE, "%s/Paginor/", d) < PATH_SIZE;
    else if (documents_from_user_dirs(docs, sizeof docs, home))
        ok = ok && snprintf(documents_dir, PATH_SIZE, "%s/Paginor/", docs) < PATH_SIZE;
    else
        ok = ok && snprintf(documents_dir, PATH_SIZE, "%s/Paginor/", home) < PATH_SIZE;
    if (!ok)
        return 0;
    layout = LAYOUT_INSTALLED;
    // The folders are made when a file is first written into them; the
    // runtime folder's own checks need it now only when it lives in a
    // shared temporary folder. No runtime or temporary folder of the user's
    // own: the state folder, which is.
    if (!choose_runtime_dir())
        snprintf(runtime_dir, PATH_SIZE, "%s", state_dir);
    return 1;
}


// Makes the folder of the file `path` (installed layout only).
void make_parent_folder(const char *path)
{
    if (layout != LAYOUT_INSTALLED)
        return;
    char folder[PATH_SIZE];
    const char *slash = strrchr(path, '/');
    if (slash && snprintf(folder, sizeof folder, "%.*s", (int)(slash - path), path) < (int)sizeof folder)
        make_folders(folder);
}

int own_path_to_write(char *dst, int size, const char *relative)
{
    if (!own_path(dst, size, relative))
        return 0;
    make_parent_folder(dst);
    return 1;
}

