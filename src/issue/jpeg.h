// src/issue/jpeg.h - baseline JPEG decoder and the "JPG " datafile object type.
#ifndef PAGINOR_ISSUE_JPEG_H
#define PAGINOR_ISSUE_JPEG_H
#include <allegro.h>

#define DAT_JPG DAT_ID('J', 'P', 'G', ' ')

// Loader of the "JPG " type: reads `size` bytes from `f` and decodes them.
// Returns the new bitmap; a refused picture gives a placeholder that
// is_refused_picture() recognises, never NULL (Allegro frees twice on NULL).
void *load_datafile_jpg(PACKFILE *f, long size);
// Destructor of the type: releases a bitmap or a placeholder.
void destroy_datafile_jpg(void *data);
// True for the placeholder of a refused picture.
int is_refused_picture(const void *data);

// Decodes `size` bytes of JPEG data into a new bitmap at the loading colour
// depth (_color_load_depth(24, FALSE)); the caller owns it. NULL, without a
// message, when the picture is refused: not baseline JFIF with 8-bit samples
// and Huffman coding, an APPn segment other than JFIF, no scan header within
// the first 10000 bytes, a layout other than grey or YCbCr with luminance
// 1x1, 2x1 or 2x2 and chrominance once per MCU, more than 16M pixels, or
// headers cut short. Never reads outside the data; a scan cut short keeps
// what was decoded and leaves the rest black. `palette` receives the 3-3-2
// palette (may be NULL).
BITMAP *load_memory_jpg(const unsigned char *data, long size, RGB *palette);
// The same from a file; NULL when it cannot be read or is refused.
BITMAP *load_jpg(const char *filename, RGB *palette);

#endif
