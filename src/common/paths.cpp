// src/common/paths.cpp - building the program's own paths (folders.cpp says
// where each lives) without ever writing past a buffer: a path that does not
// fit ends the program with a message.
#include <stdio.h>
#include <string.h>
#include "common/paths.h"
#include "common/allbase.h"
#include "common/words.h"

static const char path_too_long_s[] = N_("The path is too long.");

// The message box, and the path that did not fit on standard error.
[[noreturn]] static void path_too_long(const char *head, const char *tail, int size)
{
    fprintf(stderr, _("Paginor: path too long (at most %d bytes): %s%s\n"), size - 1, head, tail);
    fflush(stderr);
    FatalError(_(path_too_long_s));
}

void copy_or_die(char *dst, int size, const char *src)
{
    int len = snprintf(dst, size, "%s", src);
    if (len < 0 || len >= size)
        path_too_long(src, "", size);
}

void make_path(char *dst, int size, const char *relative)
{
    if (!own_path(dst, size, relative))
        path_too_long(layout == LAYOUT_INSTALLED ? "" : exe_path, relative, size);
}

void make_path_to_write(char *dst, int size, const char *relative)
{
    make_path(dst, size, relative);
    make_parent_folder(dst);
}

void choose_layout(void)
{
    if (!find_layout()) {
        fprintf(stderr, _("Paginor: a folder path of the user's is too long (at most %d bytes)\n"), PATH_SIZE - 1);
        fflush(stderr);
        FatalError(_(path_too_long_s));
    }
}

void default_system_path(char *dst, int size)
{
#ifdef ALLEGRO_WINDOWS
    copy_or_die(dst, size, "c:/windows");
#else
    make_path(dst, size, "SYSTEM");
#endif
}
