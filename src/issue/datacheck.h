// src/issue/datacheck.h - the structure check every datafile passes before
// Allegro's load_datafile sees it: counts, sizes and headers are checked
// against the bytes that are really there.
#ifndef PAGINOR_ISSUE_DATACHECK_H
#define PAGINOR_ISSUE_DATACHECK_H
#include <allegro.h>

// Returns 1 when the datafile at `path` (packed or not) would load safely,
// 0 when it must be refused (also when it cannot be read, for the datafile
// and font formats older than the one Allegro 4's tools write, and for a path
// with "#", which Allegro reads as an object inside another datafile).
int check_datafile(const char *path);
// check_datafile, then load_datafile; NULL when refused or not loaded.
DATAFILE *load_checked_datafile(const char *path);

#endif
