// tools/mkzin/datafile.h - an Allegro 4 datafile written from a list of
// objects, as Allegro's own tools write it (big-endian counts and sizes, a
// NAME property before each object, optional LZSS packing of each object or
// of the whole file), with every size known and counted in 64 bits first.
#ifndef PAGINOR_MKZIN_DATAFILE_H
#define PAGINOR_MKZIN_DATAFILE_H
#include <limits.h>
#include <string>
#include <vector>

// One object: its name, type and where its bytes come from: `bytes` when
// `in_memory` (an article after its preparation), else the file `file`
// (binary data and JPEGs byte for byte, bitmaps loaded as pictures).
// `source` is the author's file it stands for, for messages.
struct zin_object {
    std::string name;
    std::string file;
    std::string source;
    int type;                 // DAT_DATA, DAT_BITMAP or DAT_JPG
    int in_memory;
    int is_article;           // binary data that is an article (its bytes pass prepare_article_bytes)
    std::string bytes;
    long long size;           // the object's bytes in the datafile (measure_object)
    int w, h, depth;          // a bitmap's, as it will be stored
};

// Bytes the datafile header takes (packing magic, datafile magic, count).
enum { DATAFILE_HEADER_BYTES = 12 };
// Bytes an object of `name` takes besides its own: its NAME property, its
// type and its two sizes.
long long object_overhead(const std::string &name);

// Finds the stored size of `o` (loading a bitmap at `bpp` bits, 0: its own
// depth): 1, or 0 with the reason in `why` (a bitmap that does not load).
int measure_object(zin_object *o, int bpp, std::string *why);

// Writes the datafile to `path` (a new file; removed when writing fails):
// `compression` 0 none, 1 each object, 2 the whole file. 1 when written,
// 0 with the reason in `why`. Allegro's LZSS packing writes each packed
// object through a temporary file in $TMPDIR.
int write_datafile(const char *path, const std::vector<zin_object> &objects, int compression, int bpp,
                   std::string *why);

#endif
