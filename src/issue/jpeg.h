// src/issue/jpeg.h - baseline JPEG decoder and the "JPG " datafile object type.
#ifndef PAGINOR_ISSUE_JPEG_H
#define PAGINOR_ISSUE_JPEG_H
#include <allegro.h>

#define DAT_JPG DAT_ID('J', 'P', 'G', ' ')

// Loader of the "JPG " type: reads `size` bytes from `f` (or, in a mapped
// load, leaves them in the file's mapping, mapload.h) and reads the
// picture's headers only. A picture the decoder takes keeps its bytes and
// its size and is decoded when first asked for (datafile_picture); a refused
// one (everything load_memory_jpg refuses is found in the headers) gives a
// placeholder that is_refused_picture() recognises. Never NULL (Allegro
// frees twice on NULL).
void *load_datafile_jpg(PACKFILE *f, long size);
// Destructor of the type: releases a picture (and its decoded bitmap) or a placeholder.
void destroy_datafile_jpg(void *data);
// True for the placeholder of a refused picture.
int is_refused_picture(const void *data);
// True when "JPG " objects load through load_datafile_jpg (registered with
// Allegro); otherwise they hold the file's raw bytes.
int jpg_objects_ours(void);

// A bitmap object of a mapped load (mapload.h) that keeps its stored pixels
// in the file's mapping: a 24-bit bitmap `w` by `h` whose red, green and
// blue bytes are at `pixels`, loaded at `depth` (24 or 32). Its pixels are
// converted (each makecol24 or makecol32 of its bytes, in the pixel format
// of now) when the picture is first asked for, into the cache below. Never
// NULL: when the record cannot be had, a placeholder that holds no picture.
void *make_lazy_bitmap(const unsigned char *pixels, int w, int h, int depth);
// Loader of bitmaps: during a mapped load, a 24-bit bitmap stored plainly
// and loaded at 24 or 32 bits (take_mapped_bitmap_24, mapload.h) gives a record of
// make_lazy_bitmap; anything else goes to Allegro's own loader.
void *load_datafile_bitmap(PACKFILE *f, long size);
// While `keep` is set, the loader of bitmaps loads a bitmap stored at 8 bits
// at 8 bits, its indexes kept for its own palette (datacheck.h converts it
// once the whole datafile is there); otherwise such a bitmap converts as
// Allegro's loader converts it, through the palette selected then.
void keep_8bit_bitmaps(int keep);
// Destructor of bitmaps: a record of make_lazy_bitmap with
// destroy_lazy_bitmap, a BITMAP with Allegro's own destructor.
void destroy_datafile_bitmap(void *data);
// Puts the two above in the place of Allegro's loader and destructor of
// bitmaps (kept for what is not a lazy bitmap); for mapped loads, done
// again does nothing.
void register_mapped_bitmaps(void);
// True when `data`, the object of a bitmap entry (a BITMAP or a record of
// make_lazy_bitmap), is a record of make_lazy_bitmap.
int is_lazy_bitmap(const void *data);
// Destructor of a record of make_lazy_bitmap (and its converted bitmap).
void destroy_lazy_bitmap(void *data);

// The one way to the picture of a datafile object: a bitmap object (a
// BITMAP, or a record of make_lazy_bitmap), or a "JPG " object that
// load_datafile_jpg loaded. Decoded JPEG pictures and converted lazy bitmaps
// live in one cache of at most JPG_CACHE_BYTES of pixels (the least recently
// used go first; a single picture larger than that is still kept, alone).
enum { JPG_CACHE_BYTES = 32 * 1024 * 1024 };
// Width, height and colour depth of the picture of `d`, without decoding or
// converting it. Returns 0 (nothing written) when `d` holds no picture:
// another type, no data, a refused JPEG, "JPG " objects not loaded by
// load_datafile_jpg, or the placeholder of a lazy bitmap.
int datafile_picture_size(const DATAFILE *d, int *w, int *h, int *depth);
// The picture of `d` as a bitmap, decoding a JPEG at the colour depth that
// was set when its object loaded, or converting a lazy bitmap. A decoded or
// converted picture stays valid until a later call makes another one (which
// may push it out of the cache) or its datafile is unloaded. NULL when `d` holds no picture or when the memory for
// the bitmap cannot be had.
BITMAP *datafile_picture(const DATAFILE *d);
// Drops every picture from the cache (they are decoded or converted again when asked for).
void clear_jpg_cache(void);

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
// 1 when the decoder takes the picture and its scan reaches the last block;
// 0 when it refuses it or the scan stops short (cut off or damaged data,
// which load_memory_jpg leaves black). Decodes the whole picture.
int jpg_decodes_whole(const unsigned char *data, long size);
// jpg_decodes_whole of a "JPG " object loaded by load_datafile_jpg; 0 for
// any other object and for a refused picture.
int datafile_jpeg_whole(const DATAFILE *d);
// The same from a file; NULL when it cannot be read or is refused.
BITMAP *load_jpg(const char *filename, RGB *palette);

#endif
