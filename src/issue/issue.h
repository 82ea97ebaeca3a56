// src/issue/issue.h - the issue file and the common data file: unpacking the
// bzip2 issue through a temporary file, the ident, the issue's music module.
#ifndef PAGINOR_ISSUE_ISSUE_H
#define PAGINOR_ISSUE_ISSUE_H
#include <stdio.h>
#include <allegro.h>
#include "common/paths.h"

enum { IDENT_SIZE = 32 };
// The most an issue may unpack to: 256 MiB, more than four times the largest
// issues the benchmarks build (60 MB) and many times a real one, and still a
// datafile that loads in the memory of an ordinary machine. A larger one (a
// decompression bomb) is refused as soon as its output would pass it.
static const long long UNPACK_LIMIT = 256ll << 20;
// Unpacking that takes longer than this shows its progress.
enum { UNPACK_PROGRESS_AFTER_MS = 500 };

extern DATAFILE *zin_data;          // the loaded issue; NULL if loading failed
extern DATAFILE *zin_data_data;     // the common data file; NULL when absent
extern char ident_str[IDENT_SIZE];  // at most 31 characters
extern char zin_data_file_name[PATH_SIZE];
extern DATAFILE *data_object;       // entry found by the last lookup here
// The hash (common/filehash.h) of the issue file's bytes as unpack_issue
// read them, the whole file: a pipe or FIFO is read to its end, a file
// read again through the descriptor it was opened with, never by its name.
// zin_file_hash_known is 0 when the reading failed.
extern unsigned long long zin_file_hash;
extern int zin_file_hash_known;

// Unloads the issue and the common data file and clears every value above.
void reset_issue(void);

// Writes one line on standard error naming the issue file (zin_file_name)
// and why it cannot be read: "not a bzip2 file", "cut short", "bad
// datafile", "no zin.cfg", "too large", ...
void report_bad_issue(const char *reason);
// The end of an issue that cannot be read: deletes SAVE/datazin.<pid>.tmp
// (when its name is still there),
// report_bad_issue(reason), then "Blad pliku zin." in a message box and exit
// code 1 (FatalError). Never returns.
[[noreturn]] void refuse_issue(const char *reason);

// Set by the layer that shows progress (NULL: none shown). Called while
// unpacking has taken longer than UNPACK_PROGRESS_AFTER_MS, each time the
// figure changes: the per cent of the issue file read, or -1 when the file's
// size is unknown (a pipe), and the bytes unpacked so far.
extern void (*unpack_progress)(int percent, long long unpacked);

// Set by the layer that takes input (NULL: none). Called about every 50 ms
// while unpack_issue waits for the unpacking; returning 1 gives the issue
// up: the temporary file is deleted and the program ends with exit code 0
// at once (the unpacking may be waiting on a slow source).
extern int (*unpack_wait_ends)(void);

// The most bytes the unpacked issue may keep in memory in the installed
// layout: -1 (the start value) for a quarter of the memory the system
// reports available; a test sets another bound.
extern long long unpack_memory_limit;

// Set by the layer that shows articles (NULL: none). Called on the main
// thread while the background unpacking goes on, for the objects of binary
// data whose bytes begin to arrive, in file order, until one is taken: its
// name, where its `size` bytes will be (the object's `dat` once the issue
// is loaded as it unpacks) and their count. Returns 1 when it takes it: it
// may then read the bytes on any thread, each only after
// unpack_wait_arriving says they are there, until it calls
// unpack_done_arriving (the unpacking and unpack_issue wait for that before
// the file or its mapping can go). Whether the object is in the issue after
// all is for it to check once unpack_issue returns (zin_data's object at
// the same `dat`).
extern int (*unpack_bytes_arriving)(const char *name, const unsigned char *bytes, long size);
// Waits until the first `need` bytes of the object taken are there; the
// bytes there then (at least `need`, or all), or -1 when they will not come
// (the unpacking failed, started again or moved the issue): stop reading.
long unpack_wait_arriving(long need);
void unpack_done_arriving(void);
// Counts the lookups of pictures (find_picture, find_picture_size): a
// compilation that asked for none did not depend on the issue's pictures.
extern int unpack_pictures_asked;
// Set on a thread that compiles while the issue unpacks: its picture
// lookups find nothing and touch neither datafile.
extern thread_local int pictures_not_loaded;

// Whether the last unpack_issue loaded the datafile entry by entry while it
// was unpacked (growing_datafile, datacheck.h), not after the unpacking.
extern int issue_loaded_as_unpacked;

// Results of unpack_to_file.
enum { UNPACKED, UNPACK_TOO_LARGE, UNPACK_WRITE_FAILED, UNPACK_BAD_STREAM };
// Unpacks the bzip2 streams of `in` (NULL: a file that did not open), whole
// as bzip2 -dc reads them, into `out` on every core, with the bytes and errors of libbz2's own
// reading: UNPACKED, UNPACK_TOO_LARGE as soon as the output would pass
// UNPACK_LIMIT, UNPACK_WRITE_FAILED at the first write that fails, or
// UNPACK_BAD_STREAM when the stream is damaged, cut short or no bzip2 (what
// came before the damage is written). `bz_error` (may be NULL) gets libbz2's
// last value, or UNBZIP_STOPPED. Calls unpack_progress.
int unpack_to_file(FILE *in, FILE *out, int *bz_error);
// Unpacks zin_file_name to SAVE/datazin.<pid>.tmp (<pid>: this process's id,
// so that readers sharing a SAVE folder keep apart), on every core, and loads
// it into zin_data over a mapping of the file (mapload.h): the articles, the
// music and the JPEG bytes stay in the file. The file's name is deleted as
// soon as it is open; the open file lives on, unnamed, until the process
// ends. First deletes the temporary files in SAVE whose process has ended (a
// reader killed outright leaves them). A temporary file that cannot be
// created: message box, exit code 1. An issue that unpacks to more than
// UNPACK_LIMIT, a write that fails (a full disk, a file-size limit: SIGXFSZ
// is ignored from here on), or an issue that does not load: refuse_issue
// with the reason ("too large", "cannot write SAVE/datazin.<pid>.tmp", ...).
// Where the name cannot go at once (no /proc path for the open file) it is
// deleted on each of these ends and, until read_ident deletes it, by an end
// at once (common/ending.h: a signal at start-up, the display gone). The
// temporary file is made new (create_own_file): a link planted at its name
// is never followed.
void unpack_issue(void);
// Begins unpack_issue's unpacking of zin_file_name in a thread of its own, so
// that it runs while the window, the sound and the skin start; unpack_issue
// then waits for it, shows its progress and loads the issue. The temporary
// file is made and guarded here; a failure to make it is reported by
// unpack_issue, and an exit before unpack_issue deletes it.
void start_unpacking_issue(void);
// The reading that unpack_issue does, without its ends: unpacks the issue
// file `path` into `out` (open for writing, closed here; `out_path` is a
// path of the same file, such as a /proc/self/fd path of a descriptor kept
// open) and loads it with load_mapped_datafile; unload it with
// unload_mapped_datafile. The datafile, or NULL with `reason` (`size`
// bytes) holding why the reader refuses the file: "empty file", "too
// large", "not a bzip2 file", "cut short", "bad datafile", ...
DATAFILE *unpack_and_load_issue(const char *path, FILE *out, const char *out_path, char *reason, size_t size);
// Reads ident_str from the issue's "zin.cfg" and deletes SAVE/datazin.<pid>.tmp
// when its name is still there. An issue without any "zin.cfg" opens with an
// empty ident (no common data file), with one line on standard error; one
// whose "zin.cfg" is no bytes (a bitmap, a JPEG): refuse_issue("no zin.cfg").
void read_ident(void);
// Whether objects of `type` are loaded into a structure of their own (a
// bitmap, an RLE or compiled sprite, a font, a palette, a sample, a MIDI, a
// nested datafile, a JPEG), whose `size` counts the file's bytes, not the
// structure's. Every other type (DATA, "TXT ", "XM  ", ...) is the binary
// data Allegro reads for it.
int is_structured_type(int type);
// Whether `obj` is bytes: an object of a type that is not structured, whose
// `dat` holds its `size` bytes.
int is_bytes_object(const DATAFILE *obj);
// The object called `name` in `file` when it is bytes (is_bytes_object),
// whose bytes are `dat` and whose count is `size`; NULL for a missing
// object, one of a structured type, or a NULL file.
DATAFILE *find_binary_object(DATAFILE *file, const char *name);
// The ident walk over the bytes of a "zin.cfg" object: writes at most 31
// characters and a terminator into `ident` (IDENT_SIZE bytes).
void parse_ident(const unsigned char *data, long size, char *ident);
// Loads DATA/<ident>.dat into zin_data_data (NULL when absent, the ident is
// empty or names no plain file in DATA).
void load_common_data(void);
// Creates the new file `path` for writing: whatever stands at the name (a
// file an ended reader left, a planted link) is unlinked first and never
// followed; the file is opened with O_CREAT | O_EXCL | O_NOFOLLOW, mode
// 0600. NULL when it cannot be made.
FILE *create_own_file(const char *path);
// Installed layout: the module goes into a memfd instead, and `path` is its
// descriptor's /proc path; release_music_file closes it once the sound
// layer has loaded the module (in the portable tree it does nothing).
void release_music_file(void);
// Writes the issue's "music.xm" to SAVE/tmp.<pid>.xm and stores its path in `path`
// (of `size` bytes). Returns 0 when the issue has no music, or a "music.xm"
// of a structured type (nothing written).
int extract_music(char *path, int size);

// True when `name` can be handed to find_datafile_object: Allegro reads names
// as UTF-8 and loops for ever on some broken sequences, which markup (and
// so a compiled stream) can hold: every byte beyond ASCII must belong to a
// whole UTF-8 sequence of 2 to 4 bytes.
int is_lookup_name(const char *name);

// The object a picture name stands for in `file`: find_datafile_object's,
// passing over a palette of that name (a picture's own palette is kept
// under the picture's name, datacheck.h) to the object of the same name
// after it. NULL for a NULL file, a missing object or a name that is no
// lookup name.
DATAFILE *find_picture_entry(DATAFILE *file, const char *name);
// Picture lookup: a name beginning with "DATA/" in the common data file (the
// prefix removed), any other name in the issue. Returns NULL for a missing
// object, a name that is no lookup name, a non-bitmap one, a refused JPEG, or a JPEG whose bitmap cannot be
// had. A JPEG is decoded here when it is not in the cache of decoded
// pictures; the bitmap is valid until the next lookup (datafile_picture).
BITMAP *find_picture(const char *name);
// The size of the picture find_picture would give, without decoding it.
// Returns 0 (nothing written) where find_picture gives NULL for a missing,
// non-bitmap or refused object.
int find_picture_size(const char *name, int *w, int *h);

#endif
