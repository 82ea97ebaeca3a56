// src/issue/mapload.h - a datafile loaded over a read-only mapping of its
// file: Allegro's own load_datafile reads the structure, the properties and
// every other object as usual, but the bytes of binary data objects
// (DAT_DATA), of "JPG " pictures and of 24-bit bitmaps loaded at 24 or 32 bits
// stay in the mapping instead of being copied into the heap. Their pages
// are read by the kernel when first touched (an article when it is
// compiled, a picture when it is decoded or converted) and can be dropped
// by it again, so an issue costs the reader's memory only for what it shows.
#ifndef PAGINOR_ISSUE_MAPLOAD_H
#define PAGINOR_ISSUE_MAPLOAD_H
#include <allegro.h>

// Loader of binary data: during a mapped load, for an object stored plainly
// in the mapped file, a pointer into the mapping (the packfile moved past
// the bytes); otherwise a block of `size` bytes from the heap, as Allegro's
// own loader reads it. NULL when the block cannot be had or the bytes are
// not there (the datafile then fails to load, as with Allegro's loader).
void *load_datafile_data(PACKFILE *f, long size);
// Destructor of binary data: frees a block from the heap and leaves bytes in
// a mapping alone (the mapping goes with its datafile).
void destroy_datafile_data(void *data);

// Whether 24-bit bitmaps stored plainly now stay in the mapping during a
// mapped load: the depth they load at, when each pixel is then makecol24 or
// makecol32 of its red, green and blue, as Allegro's own reading (and
// conversion) gives: 24 (no conversion), 32 (both formats lay the channels
// out alike and their mask colours agree); else 0.
int mapped_bitmaps_stay(void);
// For the loader of bitmaps (jpeg.h): during a mapped load, when
// mapped_bitmaps_stay() and `f` (the bitmap's chunk, `size` bytes) holds a
// 24-bit bitmap whose header and pixels take_mapped_bytes can leave in the
// mapping: moves `f` past them, writes the width and height and returns
// where the pixels are (red, green and blue bytes, line after line). The
// header is read through the file, no page of the mapping is touched.
// Otherwise NULL, and `f` is not touched.
const unsigned char *take_mapped_bitmap_24(PACKFILE *f, long size, int *w, int *h);

// For the loaders of the types whose bytes may stay in the mapping. During
// a mapped load, when `f` (the object's chunk, as the loader is handed it)
// reads the mapped file with no packed or encrypted stream between and its
// next `size` bytes are inside the file: moves `f` past them and returns
// where they are in the mapping. Otherwise NULL, and `f` is not touched.
const unsigned char *take_mapped_bytes(PACKFILE *f, long size);
// Copies up to `n` bytes at `at` (from take_mapped_bytes, during the same
// load) into `buf` by reading the file, without touching the mapping's
// pages. Returns the bytes copied; 0 when there is no mapped load or `at`
// is not in its mapping.
long read_mapped_bytes(const unsigned char *at, void *buf, long n);
// True when `p` points into the mapping of a loaded (or loading) datafile.
int is_mapped_bytes(const void *p);

// The mapping of a load (load_mapped_datafile in datacheck.h does it all):
// maps the whole regular file open on `fd` (kept open by the caller until
// end_mapped_load) and registers the binary data type above, so that the
// load_datafile that follows leaves bytes in the mapping (bitmaps too, once
// register_mapped_bitmaps of jpeg.h has put their loader in place). 0 when
// the file cannot be mapped (not a regular file, empty, a load in progress,
// no mapping to be had): the load then copies as Allegro's does.
int begin_mapped_load(int fd);
// The same for a file still being written, its bytes arriving in order:
// `reserve` bytes of address space are mapped (more than the file will
// ever hold), of which a load touches only what is written.
// end_growing_mapped_load ends it once the file holds its last byte, at
// `size` (0 or less: the load is given up and the mapping goes).
int begin_growing_mapped_load(int fd, long reserve);
void end_growing_mapped_load(const DATAFILE *d, long size);
// Where the byte at `offset` of the file of the load in progress is (or
// will be) in its mapping; NULL when no load is in progress or it lies
// beyond.
const unsigned char *mapped_load_at(long long offset);
// Ends the load begun: `d` is the datafile it gave (NULL: it failed). The
// mapping stays with `d` while it holds bytes in it, else it goes.
void end_mapped_load(const DATAFILE *d);
// Unloads a datafile from load_mapped_datafile (or any loaded datafile) and
// then drops its mapping. NULL does nothing.
void unload_mapped_datafile(DATAFILE *d);
// The mapping of the file that `d` was loaded from and its size in `size`
// (may be NULL); NULL (size 0) when `d` was loaded without a mapping or
// keeps nothing in it.
const unsigned char *mapped_datafile_bytes(const DATAFILE *d, long *size);

#endif
