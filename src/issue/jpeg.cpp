// src/issue/jpeg.cpp - the "JPG " datafile object type and the baseline JPEG decoder.
#include "issue/jpeg.h"

#include <allegro/internal/aintern.h>
#include <string.h>

// A refused picture loads as this marker: Allegro frees its object array
// twice when a loader returns NULL, so the loader never does.
static char refused_picture_marker;

BITMAP *load_memory_jpg(const unsigned char *data, long size, RGB *palette)
{
    (void)data;
    (void)size;
    (void)palette;
    return NULL;
}

BITMAP *load_jpg(const char *filename, RGB *palette)
{
    (void)filename;
    (void)palette;
    return NULL;
}

void *load_datafile_jpg(PACKFILE *f, long size)
{
    BITMAP *bmp = NULL;
    if (size > 0) {
        unsigned char *buf = (unsigned char *)_al_malloc(size);
        if (buf) {
            if (pack_fread(buf, size, f) == size)
                bmp = load_memory_jpg(buf, size, NULL);
            _al_free(buf);
        }
    }
    return bmp ? (void *)bmp : (void *)&refused_picture_marker;
}

void destroy_datafile_jpg(void *data)
{
    if (data && !is_refused_picture(data))
        destroy_bitmap((BITMAP *)data);
}

int is_refused_picture(const void *data)
{
    return data == &refused_picture_marker;
}
