// src/issue/issue.cpp - the issue file and the common data file: unpacking
// the bzip2 issue through SAVE/datazin.tmp, the ident, the music module and
// the picture lookup over both datafiles.
#include "issue/issue.h"

#include <allegro/internal/aintern.h>
#include <bzlib.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "issue/datacheck.h"
#include "issue/jpeg.h"
#include "common/allbase.h"

static const char unpacked_issue_s[] = "SAVE/datazin.tmp";
static const char music_file_s[] = "SAVE/tmp.xm";
static const char common_prefix_s[] = "DATA/";
static const char bad_issue_s[] = "Blad pliku zin.";
static const char save_not_writable_s[] = "Nie mozna zapisac w folderze SAVE.";

void report_bad_issue(const char *reason)
{
    fprintf(stderr, "Paginor: %s: %s\n", zin_file_name, reason);
    fflush(stderr);
}

void refuse_issue(const char *reason)
{
    char tmp_path[PATH_SIZE];
    make_path(tmp_path, sizeof tmp_path, unpacked_issue_s);
    remove(tmp_path);
    report_bad_issue(reason);
    FatalError(bad_issue_s);
}

// What a bzip2 error value left by the unpacking says about the issue file.
static const char *bzip2_reason(int error)
{
    switch (error) {
    case BZ_DATA_ERROR_MAGIC: return "not a bzip2 file";
    case BZ_UNEXPECTED_EOF: return "cut short";
    case BZ_DATA_ERROR: return "damaged bzip2 data";
    case BZ_MEM_ERROR: return "out of memory";
    case BZ_IO_ERROR: return "read error";
    default: return "cannot be unpacked";
    }
}

// Copies the first bzip2 stream of `in` (NULL: a file that did not open) to
// `out` in UNPACK_CHUNK pieces. A damaged stream leaves what came before the
// damage; bytes after the first stream are never read. Returns the last
// bzip2 error value: BZ_STREAM_END when the whole stream was read.
static int unpack_first_stream(FILE *in, FILE *out, char *buf)
{
    int error = 0;
    BZFILE *bz = BZ2_bzReadOpen(&error, in, 0, 0, NULL, 0);
    // The value the open left is not looked at: a failed open gives a NULL
    // handle, which the first read reports as a parameter error.
    error = BZ_OK;
    while (error == BZ_OK) {
        int n = BZ2_bzRead(&error, bz, buf, UNPACK_CHUNK);
        if (n > 0)
            fwrite(buf, 1, n, out);
    }
    int last = error;
    BZ2_bzReadClose(&error, bz);
    return last;
}

void reset_issue(void)
{
    if (zin_data)
        unload_datafile(zin_data);
    if (zin_data_data)
        unload_datafile(zin_data_data);
    zin_data = zin_data_data = data_object = NULL;
    memset(ident_str, 0, sizeof ident_str);
    memset(zin_data_file_name, 0, sizeof zin_data_file_name);
}

void unpack_issue(void)
{
    char tmp_path[PATH_SIZE];
    make_path(tmp_path, sizeof tmp_path, unpacked_issue_s);

    FILE *out = fopen(tmp_path, "wb");
    if (!out)
        FatalError(save_not_writable_s);
    char *buf = (char *)malloc(UNPACK_CHUNK);
    if (!buf) {
        fclose(out);
        refuse_issue("out of memory");
    }
    FILE *in = fopen(zin_file_name, "rb");
    char open_reason[128] = "";
    struct stat st;
    if (!in)
        snprintf(open_reason, sizeof open_reason, "cannot be opened: %s", strerror(errno));
    else if (fstat(fileno(in), &st) == 0 && S_ISDIR(st.st_mode))
        snprintf(open_reason, sizeof open_reason, "is a folder");
    else if (fstat(fileno(in), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0)
        snprintf(open_reason, sizeof open_reason, "empty file");
    int error = unpack_first_stream(in, out, buf);
    if (in)
        fclose(in);
    int write_failed = fclose(out) != 0;
    free(buf);

    if (open_reason[0])
        refuse_issue(open_reason);
    if (write_failed)
        refuse_issue("cannot write SAVE/datazin.tmp");
    // What a damaged stream gave before the damage is still tried: only
    // when it does not load does the damage become the reason.
    zin_data = load_checked_datafile(tmp_path);
    if (!zin_data) {
        const char *why = datafile_check_reason();
        if (error != BZ_STREAM_END && (!why || strcmp(why, "bad datafile") == 0))
            why = bzip2_reason(error);
        refuse_issue(why ? why : "bad datafile");
    }
}

void parse_ident(const unsigned char *data, long size, char *ident)
{
    memset(ident, 0, IDENT_SIZE);
    int counter = 0, keyword = 0;
    long pos = 0;
    for (long i = 0; i < size && counter < 3; i++) {
        if (size - i >= 5 && memcmp(data + i, "ident", 5) == 0) {
            counter++;
            keyword = 1;
        }
        if (data[i] == '"')
            counter++;
        if (counter == 2 && data[i] != '"') {
            // The write position moves on even while nothing is stored; only
            // the first IDENT_SIZE - 1 characters are kept.
            if (keyword && pos < IDENT_SIZE - 1)
                ident[pos] = (char)data[i];
            pos++;
        }
    }
}

DATAFILE *find_binary_object(DATAFILE *file, const char *name)
{
    DATAFILE *obj = file ? find_datafile_object(file, name) : NULL;
    // Only binary data is its bytes: a bitmap, a decoded picture or any other
    // loaded structure has a size that counts the file's bytes, not its own.
    if (!obj || obj->type != DAT_DATA || obj->size < 0 || (!obj->dat && obj->size > 0))
        return NULL;
    return obj;
}

void read_ident(void)
{
    memset(ident_str, 0, sizeof ident_str);
    data_object = find_binary_object(zin_data, "zin.cfg");
    if (!data_object)
        refuse_issue("no zin.cfg");
    if (data_object->size > 0)
        parse_ident((const unsigned char *)data_object->dat, data_object->size, ident_str);

    char tmp_path[PATH_SIZE];
    make_path(tmp_path, sizeof tmp_path, unpacked_issue_s);
    remove(tmp_path);
}

// True when `ident` names a plain file directly in the DATA folder: no path
// separator, no drive colon, and no "#", which Allegro reads as "object of
// another datafile".
static int ident_names_plain_file(const char *ident)
{
    return strpbrk(ident, "/\\:#") == NULL;
}

void load_common_data(void)
{
    char relative[IDENT_SIZE + 16];
    snprintf(relative, sizeof relative, "%s%s.dat", common_prefix_s, ident_str);
    memset(zin_data_file_name, 0, sizeof zin_data_file_name);
    make_path(zin_data_file_name, sizeof zin_data_file_name, relative);
    zin_data_data = NULL;
    if (ident_names_plain_file(ident_str))
        zin_data_data = load_checked_datafile(zin_data_file_name);
}

int extract_music(char *path, int size)
{
    data_object = find_binary_object(zin_data, "music.xm");
    if (!data_object || !data_object->dat)
        return 0;
    make_path(path, size, music_file_s);
    // A file that cannot be written is left for the module loader to
    // report, as any module that does not load.
    FILE *f = fopen(path, "wb");
    if (f) {
        fwrite(data_object->dat, 1, data_object->size, f);
        fclose(f);
    }
    return 1;
}

// The object that a picture name stands for, or NULL.
static const DATAFILE *find_picture_object(const char *name)
{
    DATAFILE *file = zin_data;
    size_t prefix = sizeof common_prefix_s - 1;
    if (strncmp(name, common_prefix_s, prefix) == 0) {
        file = zin_data_data;
        name += prefix;
    }
    return file ? find_datafile_object(file, name) : NULL;
}

BITMAP *find_picture(const char *name)
{
    return datafile_picture(find_picture_object(name));
}

int find_picture_size(const char *name, int *w, int *h)
{
    int depth;
    return datafile_picture_size(find_picture_object(name), w, h, &depth);
}
