// src/issue/mapload.h - a datafile loaded over a read-only mapping of its
// file: Allegro's own load_datafile reads the structure, the properties and
// every other object as usual, but the bytes of binary data objects
// (DAT_DATA), of "JPG " pictures and of 24-bit bitmaps loaded at 32 bits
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

// Loader of bitmaps: during a mapped load, a 24-bit bitmap stored plainly
// and loaded at 32 bits keeps its pixels in the mapping and its size
// (make_lazy_bitmap, jpeg.h): they are converted, to the pixels Allegro's
// own reading and conversion give, when the picture is first asked for
// (datafile_picture), and touched by nothing before. Anything else goes to
// Allegro's own loader, which begin_mapped_load keeps when it puts this one
// in its place.
void *load_datafile_bitmap(PACKFILE *f, long size);
// Whether 24-bit bitmaps stored plainly would now stay in the mapping (they
// load at 32 bits, with the same channel layout and mask colour).
int mapped_bitmaps_stay(void);
// Destructor of bitmaps, put with the loader above: a lazily held bitmap
// with destroy_lazy_bitmap, a BITMAP with Allegro's own destructor.
void destroy_datafile_bitmap(void *data);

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
// end_mapped_load) and registers the binary data and bitmap types above, so that the
// load_datafile that follows leaves bytes in the mapping. 0 when the file
// cannot be mapped (not a regular file, empty, a load in progress, no
// mapping to be had): the load then copies as Allegro's does.
int begin_mapped_load(int fd);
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
