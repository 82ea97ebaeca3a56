// tools/mkzin/export.h - mkzin export: an issue as an EPUB 3 book or as a
// static web site, read the way the reader reads it.
//
//   export --epub OUT.epub [--force] [-C common.dat] ISSUE.zin
//   export --html DIR      [--force] [-C common.dat] ISSUE.zin
//
// Exit codes: 0 written (what could not be carried over reported on
// standard error as "mkzin: FILE:LINE: message"), 1 refused or failed
// (nothing written), 2 bad usage.
#ifndef PAGINOR_TOOLS_MKZIN_EXPORT_H
#define PAGINOR_TOOLS_MKZIN_EXPORT_H

// argv[0] is the command's own name (not read); the options and the issue follow.
int export_main(int argc, char **argv);

#endif
