// tools/mkzin/mkzin.h - the parts of mkzin shared by its subcommands: the
// options of a build, messages in the form "mkzin: FILE:LINE: message", and
// the checks that keep every output off the author's files.
#ifndef PAGINOR_MKZIN_MKZIN_H
#define PAGINOR_MKZIN_MKZIN_H
#include <string>
#include <sys/types.h>

struct build_options {
    int compression;          // -c: 0 none, 1 each object, 2 the whole file
    const char *output;       // -o
    const char *order;        // -l: a file of object names, one a line
    int bpp;                  // -b: 0 the bitmaps' own depth
    const char *ident;        // -i
    int keep;                 // -k
    int force;                // -f: no zin.cfg or index.htm needed
    int width;                // -w: 0 the text area's width
    int keep_going;           // --keep-going: errors are reported, the output written all the same (exit 0)
    int quiet;                // --quiet: errors only
    const char *picture_cache; // a folder keeping converted pictures by their bytes (preview), or NULL
    int check_listing;        // the build of `check FOLDER`: no check of its own (check reports it all)
};

extern int quiet;             // --quiet: notes are not written
extern int error_count, note_count;

// "mkzin: FILE[:LINE]: message" on standard error; errors are always
// written and counted, notes only without --quiet. LINE 0 leaves it out.
void error_at(const std::string &file, int line, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
void note_at(const std::string &file, int line, const char *fmt, ...) __attribute__((format(printf, 3, 4)));

// Identity of a file: device and inode; 0 when it does not exist.
struct file_id {
    dev_t dev;
    ino_t ino;
};
int id_of(const std::string &path, file_id *id);
int same_file(const file_id &a, const file_id &b);
// 1 when `path` is a folder; else 0, said as "mkzin: PATH: no such folder".
int require_folder(const std::string &path);
// True when `path` is a folder holding anything.
int folder_not_empty(const std::string &path);
// `path`'s folder ("." when it has none) and last part.
std::string folder_of(const std::string &path);
std::string base_of(const std::string &path);

// A new temporary folder beside `target` (".NAME.mkzin-XXXXXX"), listed for
// removal: its path, or "" with errno set.
std::string temp_folder_beside(const std::string &target);
// Moves every file of the folder `from` into `to` (renaming `from` to `to`
// when `to` is missing; over files of the same names when not); 1 when all
// moved, else each failure reported.
int move_files(const std::string &from, const std::string &to);

// Builds FOLDER into `out` (an issue, bzip2-packed, when `packed`; else a
// plain datafile): the exit code (0 built, 1 errors). `out` is written only
// through a temporary beside it and only when nothing failed (or with
// --keep-going); the check after the build names the folder's files.
int build_folder(const char *folder, const char *out, int packed, const build_options &o);
// `mkzin check`: the exit code.
int check_main(int argc, char **argv);
// `mkzin unpack`: the exit code.
int unpack_main(int argc, char **argv);
// `mkzin preview`: the exit code.
int preview_main(int argc, char **argv);

// The programs whose main became a function of mkzin.
int zinpic_main(int argc, char **argv);
int zinimport_main(int argc, char **argv);

#endif
