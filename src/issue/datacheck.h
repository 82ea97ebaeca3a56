// src/issue/datacheck.h - the structure check every datafile passes before
// Allegro's load_datafile sees it: counts, sizes and headers are checked
// against the bytes that are really there.
#ifndef PAGINOR_ISSUE_DATACHECK_H
#define PAGINOR_ISSUE_DATACHECK_H
#include <allegro.h>

// The most pixels a stored bitmap (a picture, sprite or glyph) may have: the
// same bound as the JPEG decoder's, 4096 by 4096 or a 640-pixel-wide page
// 26214 lines long; a larger one is refused before Allegro allocates it.
enum { CHECK_MAX_PIXELS = 16 * 1024 * 1024 };

// Returns 1 when the datafile at `path` (packed or not) would load safely,
// 0 when it must be refused (also when it cannot be read, for the datafile
// and font formats older than the one Allegro 4's tools write, for a bitmap
// above CHECK_MAX_PIXELS, when the memory the loader would allocate cannot be
// had now, and for a path with "#", which Allegro reads as an object inside
// another datafile).
int check_datafile(const char *path);
// check_datafile, then the load (Allegro's reading of every object, where
// an allocation that fails unloads what was read and gives NULL with the
// reason "out of memory", instead of the abort of Allegro's own reading);
// NULL when refused or not loaded. Any path the system can open works, "#"
// and letters beyond ASCII included.
DATAFILE *load_checked_datafile(const char *path);
// Loads the datafile at `path` (any path the system can open) through the
// check, over a read-only mapping of the file (mapload.h): binary data,
// "JPG " pictures and 24-bit bitmaps loaded at 24 or 32 bits (converted when
// first asked for, datafile_picture in jpeg.h) stored plainly keep their
// bytes in the mapping. A file
// that cannot be mapped (a pipe, no mapping to be had) loads by copying, as
// load_checked_datafile, and so does each object of a packed datafile, with
// the same results and the same reasons for a refused file. NULL when
// refused or not loaded; unload with unload_mapped_datafile.
DATAFILE *load_mapped_datafile(const char *path);
// The same over a descriptor open for reading (its position is not used;
// the caller keeps it and may close it at once after this returns).
DATAFILE *load_mapped_datafile_fd(int fd);
// A datafile read while its file is still being written, entry by entry
// as the bytes arrive in order (the unpacked issue as it is unpacked), over
// a mapping as load_mapped_datafile_fd's: each property and object of the
// top level is checked and loaded once all its bytes are written. It goes
// only as far as the whole load would: a packed datafile, an entry the
// check refuses or one that does not load end it (growing_datafile_failed),
// and the file is then loaded whole once written, with its own result.
// GROWING_RESERVE: the address space mapped for it (the file never holds
// more).
struct growing_datafile;
static const long long GROWING_RESERVE = (256ll << 20) + (256ll << 20) / 64 + (1 << 20);
// Whether a growing datafile can be had here (no bound on the address
// space, which its mapping's reserve would take from the issue's objects).
int growing_datafile_possible(void);
// Begins over the file at `path` (a /proc/self/fd path of the file being
// written, or its name), opened here; NULL when it cannot (no mapping,
// another load in progress).
growing_datafile *growing_datafile_begin(const char *path);
// Loads the entries whose bytes lie in the file's first `ready` bytes.
// Returns 0 once the load has ended without a datafile.
int growing_datafile_take(growing_datafile *g, long long ready);
int growing_datafile_failed(const growing_datafile *g);
// Whether every entry is loaded.
int growing_datafile_complete(const growing_datafile *g);
// The object whose bytes arrive next, when it is binary data stored
// plainly whose NAME has been read (its header in the first `ready`
// bytes): its name (valid until the next take), where its `size` bytes
// will be in the mapping once written (the pointer its load will give) and
// their offset in the file. 0 otherwise.
int growing_datafile_arriving(growing_datafile *g, long long ready, const char **name, const unsigned char **bytes,
                              long *size, long long *offset);
// Ends it: the file holds all its `size` bytes (0: given up). The whole
// datafile, or NULL (what was loaded is unloaded). Frees `g`.
DATAFILE *growing_datafile_end(growing_datafile *g, long long size);
// 8-bit bitmaps are drawn with their own palette: the palette object of the
// same name in their datafile (as Allegro's grabber stores a picture's
// bitmap and palette), else the datafile's first palette object; each is
// converted through it to the loading depth, as Allegro's loader converts
// through the palette selected. The loads above do it.
// After such a load: how many of its 8-bit bitmaps had no palette (they
// convert through the palette selected, as with Allegro's loader), and the
// names of the first `n` (at most UNPALETTED_NAMES) in `names`.
enum { UNPALETTED_NAMES = 8 };
int unpaletted_bitmaps(const char **names, int n);
// Why the last check_datafile or load_checked_datafile refused its file: "bad
// datafile", "too large" (a bitmap above CHECK_MAX_PIXELS), "out of memory" or
// "cannot be read"; NULL after one that passed.
const char *datafile_check_reason(void);

#endif
