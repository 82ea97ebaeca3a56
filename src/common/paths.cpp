// src/common/paths.cpp - building the program's own paths under exe_path
// without ever writing past a buffer.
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
    int len = snprintf(dst, size, "%s%s", exe_path, relative);
    if (len < 0 || len >= size)
        path_too_long(exe_path, relative, size);
}

void default_system_path(char *dst, int size)
{
#ifdef ALLEGRO_WINDOWS
    copy_or_die(dst, size, "c:/windows");
#else
    make_path(dst, size, "SYSTEM");
#endif
}
