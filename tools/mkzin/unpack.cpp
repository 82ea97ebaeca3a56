// tools/mkzin/unpack.cpp - mkzin unpack: every object of an issue back to a
// file of a folder, named as the object: binary data (articles, zin.cfg,
// music) and JPEGs byte for byte, bitmaps as BMP, PCX or TGA by their name's
// extension (a bitmap named like a PNG or GIF is written as a PNG, which
// mkzin makes the same bitmap of again). Building the folder again gives an
// issue whose objects load identically. The issue is read through the
// reader's own unpacking, datafile check and loader; objects of a type mkzin
// cannot build again are refused by name. Everything is written into a
// temporary folder beside the target and moved there when all is written.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <getopt.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>
#include <allegro.h>
#include <vips/vips.h>
#include "guard.h"
#include "issue/issue.h"
#include "issue/jpeg.h"
#include "issue/mapload.h"
#include "mkzin.h"
#include "common/words.h"

static const char *extension(const char *name)
{
    const char *dot = strrchr(name, '.');
    return dot ? dot + 1 : "";
}

// A file name for an object: its own name, unless that would leave the
// folder or hide the file.
static int safe_name(const char *name)
{
    return name[0] && name[0] != '.' && !strchr(name, '/') && !strchr(name, '\\');
}

// A new file (never one already there: two objects of one name are an
// error, not a loss).
static int write_bytes(const char *path, const void *data, long size)
{
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL, 0666);
    FILE *f = fd >= 0 ? fdopen(fd, "wb") : NULL;
    if (!f) {
        if (fd >= 0)
            close(fd);
        return 0;
    }
    int ok = fwrite(data, 1, (size_t)size, f) == (size_t)size;
    if (fclose(f) != 0)
        ok = 0;
    return ok;
}

// A bitmap as a PNG, through libvips, in 8-bit RGB.
static int write_png(const char *path, BITMAP *b)
{
    int depth = bitmap_color_depth(b);
    unsigned char *rgb = (unsigned char *)malloc((size_t)b->w * b->h * 3);
    if (!rgb)
        return 0;
    for (int y = 0; y < b->h; y++)
        for (int x = 0; x < b->w; x++) {
            int c = getpixel(b, x, y);
            unsigned char *p = rgb + ((size_t)y * b->w + x) * 3;
            p[0] = (unsigned char)getr_depth(depth, c);
            p[1] = (unsigned char)getg_depth(depth, c);
            p[2] = (unsigned char)getb_depth(depth, c);
        }
    VipsImage *img = vips_image_new_from_memory(rgb, (size_t)b->w * b->h * 3, b->w, b->h, 3, VIPS_FORMAT_UCHAR);
    int ok = img && vips_pngsave(img, path, NULL) == 0;
    if (img)
        g_object_unref(img);
    free(rgb);
    return ok;
}

static const char unpack_help[] = N_(
    "Usage: mkzin unpack [--force] ISSUE.zin FOLDER\n"
    "Every object of an issue back to a file of FOLDER (new or empty; --force\n"
    "writes into one that is not). Objects of a type mkzin cannot build again\n"
    "(fonts, samples, nested datafiles, ...) are errors, named.\n"
    "      --force        write into a folder that is not empty\n"
    "      --keep-going   write the other objects in spite of errors (still exit 1)\n"
    "  -q, --quiet        errors only\n"
    "  -h, --help         this text\n");

static const char *type_name(int type, char *buf)
{
    if (type == DAT_FONT)
        return "font";
    if (type == DAT_SAMPLE)
        return "sample";
    if (type == DAT_FILE)
        return "nested datafile";
    if (type == DAT_MIDI)
        return "MIDI file";
    if (type == DAT_PALETTE)
        return "palette";
    if (type == DAT_RLE_SPRITE)
        return "RLE sprite";
    snprintf(buf, 16, "\"%c%c%c%c\"", (type >> 24) & 255, (type >> 16) & 255, (type >> 8) & 255, type & 255);
    return buf;
}

// One object into the folder `dir`: 1 when written.
static int write_object(const std::string &zin, const std::string &dir, DATAFILE *o, int index)
{
    const char *name = get_datafile_property(o, DAT_NAME);
    if (!name || !safe_name(name)) {
        error_at(zin, 0, _("object %d has no name that can be a file name (\"%s\"); left out"), index, name ? name : "");
        return 0;
    }
    char tn[16];
    if (o->type != DAT_DATA && o->type != DAT_JPG && o->type != DAT_BITMAP) {
        error_at(zin, 0, _("%s is a %s, which mkzin cannot write as a file it builds again; left out"), name,
                 type_name(o->type, tn));
        return 0;
    }
    std::string path = dir + "/" + name;
    const char *ext = extension(name);
    int ok;
    if (o->type == DAT_BITMAP) {
        BITMAP *b = datafile_picture(o);
        PALETTE pal;
        get_palette(pal);
        if (!b)
            ok = 0;
        else if (access(path.c_str(), F_OK) == 0)
            ok = 0, errno = EEXIST;
        else if (!strcasecmp(ext, "bmp") || !strcasecmp(ext, "pcx") || !strcasecmp(ext, "tga"))
            ok = save_bitmap(path.c_str(), b, pal) == 0;
        else if (!strcasecmp(ext, "png") || !strcasecmp(ext, "gif") || !strcasecmp(ext, "webp") ||
                 !strcasecmp(ext, "tif") || !strcasecmp(ext, "tiff"))
            ok = write_png(path.c_str(), b);
        else {
            path += ".bmp";
            ok = save_bitmap(path.c_str(), b, pal) == 0;
            note_at(zin, 0, _("%s: a bitmap without a picture extension, written as %s.bmp"), name, name);
        }
    } else
        ok = write_bytes(path.c_str(), o->dat, o->size);
    if (!ok)
        error_at(zin, 0, _("%s: cannot write %s: %s"), name, path.c_str(),
                 errno == EEXIST ? "two objects of this name" : strerror(errno));
    return ok;
}

int unpack_main(int argc, char **argv)
{
    enum { OPT_FORCE = 1000, OPT_KEEP_GOING };
    static const option longs[] = {
        { "force", no_argument, NULL, OPT_FORCE }, { "keep-going", no_argument, NULL, OPT_KEEP_GOING },
        { "quiet", no_argument, NULL, 'q' },       { "help", no_argument, NULL, 'h' },
        { NULL, 0, NULL, 0 },
    };
    int force = 0, keep_going = 0, opt;
    optind = 1;
    while ((opt = getopt_long(argc, argv, "qh", longs, NULL)) != -1) {
        switch (opt) {
        case OPT_FORCE: force = 1; break;
        case OPT_KEEP_GOING: keep_going = 1; break;
        case 'q': quiet = 1; break;
        case 'h': fputs(_(unpack_help), stdout); return 0;
        default: fputs(_(unpack_help), stderr); return 2;
        }
    }
    if (argc - optind != 2) {
        fputs(_(unpack_help), stderr);
        return 2;
    }
    std::string zin = argv[optind], folder = argv[optind + 1];
    if (access(zin.c_str(), R_OK) != 0) {
        error_at(zin, 0, _("no file %s"), zin.c_str());
        return 1;
    }
    struct stat st;
    if (stat(folder.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
        error_at(folder, 0, _("is a file, not a folder"));
        return 1;
    }
    if (folder_not_empty(folder) && !force) {
        error_at(folder, 0, _("is not empty: unpack writes into a new or empty folder (--force writes into it all the "
                            "same)"));
        return 1;
    }
    const char *work = work_folder();
    if (!work)
        return 1;
    // Loaded as the reader loads it, at each bitmap's own depth; "JPG "
    // objects stay their bytes (the type is not registered here).
    set_color_conversion(COLORCONV_NONE);
    std::string unpacked = std::string(work) + "/unpack.dat";
    FILE *f = fopen(unpacked.c_str(), "wb");
    char why[128] = "cannot write a temporary file";
    DATAFILE *d = f ? unpack_and_load_issue(zin.c_str(), f, unpacked.c_str(), why, sizeof why) : NULL;
    if (!d) {
        error_at(zin, 0, _("the reader refuses the file (%s)"), why);
        return 1;
    }
    if (VIPS_INIT("mkzin"))
        return 1;
    std::string tmp = temp_folder_beside(folder);
    if (tmp.empty()) {
        error_at(folder, 0, _("cannot make a folder beside it: %s"), strerror(errno));
        return 1;
    }
    int count = 0, failed = 0;
    for (DATAFILE *o = d; o->type != DAT_END; o++) {
        if (write_object(zin, tmp, o, (int)(o - d)))
            count++;
        else
            failed++;
    }
    unload_mapped_datafile(d);
    if (failed && !keep_going) {
        fprintf(stderr,
                ngettext("mkzin: %s: nothing written: %d object cannot be written (above)\n",
                         "mkzin: %s: nothing written: %d objects cannot be written (above)\n", (unsigned long)failed),
                folder.c_str(), failed);
        return 1;
    }
    // Never over the issue itself (unpacked into its own folder).
    file_id zin_id, there;
    if (id_of(zin, &zin_id) && access(folder.c_str(), F_OK) == 0)
        if (DIR *dir = opendir(tmp.c_str())) {
            struct dirent *e;
            while ((e = readdir(dir)) != NULL)
                if (id_of(folder + "/" + e->d_name, &there) && same_file(there, zin_id)) {
                    error_at(folder + "/" + e->d_name, 0, _("is the issue being unpacked: nothing written"));
                    closedir(dir);
                    return 1;
                }
            closedir(dir);
        }
    if (!move_files(tmp, folder))
        failed++;
    if (!quiet)
        printf(_("%d objects written to %s\n"), count, folder.c_str());
    vips_shutdown();
    return failed ? 1 : 0;
}
