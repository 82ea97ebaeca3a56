// src/issue/issue.h - the issue file and the common data file: unpacking the
// bzip2 issue through a temporary file, the ident, the issue's music module.
#ifndef PAGINOR_ISSUE_ISSUE_H
#define PAGINOR_ISSUE_ISSUE_H
#include <allegro.h>
#include "common/paths.h"

enum { IDENT_SIZE = 32, UNPACK_CHUNK = 100000 };

extern DATAFILE *zin_data;          // the loaded issue; NULL if loading failed
extern DATAFILE *zin_data_data;     // the common data file; NULL when absent
extern char ident_str[IDENT_SIZE];  // at most 31 characters
extern char zin_data_file_name[PATH_SIZE];
extern DATAFILE *data_object;       // entry found by the last lookup here

// Unloads the issue and the common data file and clears every value above.
void reset_issue(void);

// Unpacks zin_file_name to SAVE/datazin.tmp and loads it into zin_data. A
// temporary file that cannot be created: message box, exit code 1. An issue
// that does not load: "Blad pliku zin.", the temporary file deleted, exit code 1.
void unpack_issue(void);
// Reads ident_str from the issue's "zin.cfg" and deletes SAVE/datazin.tmp.
void read_ident(void);
// The ident walk over the bytes of a "zin.cfg" object: writes at most 31
// characters and a terminator into `ident` (IDENT_SIZE bytes).
void parse_ident(const unsigned char *data, long size, char *ident);
// Loads DATA/<ident>.dat into zin_data_data (NULL when absent or the ident
// names no plain file in DATA).
void load_common_data(void);
// Writes the issue's "music.xm" to SAVE/tmp.xm and stores its path in `path`
// (of `size` bytes). Returns 0 when the issue has no music (nothing written).
int extract_music(char *path, int size);

// Picture lookup: a name beginning with "DATA/" in the common data file (the
// prefix removed), any other name in the issue. Returns NULL for a missing
// object, a non-bitmap one or a refused JPEG.
BITMAP *find_picture(const char *name);

#endif
