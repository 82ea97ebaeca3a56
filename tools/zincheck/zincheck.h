// tools/zincheck/zincheck.h - the authoring check: an issue read the way the
// reader reads it (its unpacking, its datafile check, its loaders, its name
// look-up), with everything a reader would see broken reported as an error
// and markup it passes over as a note.
#ifndef PAGINOR_TOOLS_ZINCHECK_H
#define PAGINOR_TOOLS_ZINCHECK_H

struct check_options {
    const char *common;   // the common data file (-C), or NULL: DATA/<ident>.dat beside the issue
    const char *folder;   // the folder the issue was built from: findings name its files; NULL: object names
    const char *work;     // a folder for the check's temporary files (removed again)
    const char *zin;      // set by check_issue: the issue checked
    const char *shown;    // the name findings about the whole issue give it (a build's output), or NULL
    int listing;          // list articles, pictures and links on standard output
    int grouped;          // after the findings, each kind with its count and first places, and a summary line
    int quiet;            // notes are counted but not written
    int pieces_optional;  // no zin.cfg or index.htm is a note (a build with -f: an old issue taken apart)
    int common_optional;  // no common data file found: its pictures are notes, not errors (a build)
};

struct check_result {
    int errors, notes, articles, pictures, links;
};

// Checks the issue file `zin`: every finding goes to standard error as
// "mkzin: FILE:LINE: error|note: what" as it is found (FILE an object's name,
// or its file in `folder`; LINE where an article's markup has it). Needs
// Allegro installed; sets the colour depth to 32 and registers the "JPG "
// type. Returns the number of errors (`result`, when not NULL, gets the
// counts).
int check_issue(const char *zin, const check_options *o, check_result *result);

#endif
