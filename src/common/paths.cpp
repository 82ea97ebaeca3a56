// src/common/paths.cpp - building the program's own paths under exe_path
// without ever writing past a buffer.
#include <stdio.h>
#include <string.h>
#include "common/paths.h"
#include "common/allbase.h"

static const char path_too_long_s[] = "Sciezka jest za dluga.";

void copy_or_die(char *dst, int size, const char *src)
{
    int len = snprintf(dst, size, "%s", src);
    if (len < 0 || len >= size)
        FatalError(path_too_long_s);
}

void make_path(char *dst, int size, const char *relative)
{
    int len = snprintf(dst, size, "%s%s", exe_path, relative);
    if (len < 0 || len >= size)
        FatalError(path_too_long_s);
}

void default_system_path(char *dst, int size)
{
#ifdef ALLEGRO_WINDOWS
    copy_or_die(dst, size, "c:/windows");
#else
    make_path(dst, size, "SYSTEM");
#endif
}
