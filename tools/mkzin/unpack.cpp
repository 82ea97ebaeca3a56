// tools/mkzin/unpack.cpp - zinunpack: every object of an issue back to a
// file of its folder, named as the object: binary data (articles, zin.cfg,
// music) and JPEGs byte for byte, bitmaps as BMP, PCX or TGA by their name's
// extension (a bitmap named like a PNG or GIF is written as a PNG, which
// mkzin makes the same bitmap of again). Building the folder again gives an
// issue whose objects load identically.
//
//   zinunpack ISSUE.zin FOLDER
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <bzlib.h>
#include <allegro.h>
#include <vips/vips.h>

static int unpack_bzip2(const char *zin, const char *out)
{
    FILE *in = fopen(zin, "rb");
    if (!in)
        return 0;
    FILE *o = fopen(out, "wb");
    if (!o) {
        fclose(in);
        return 0;
    }
    int err = 0;
    BZFILE *bz = BZ2_bzReadOpen(&err, in, 0, 0, NULL, 0);
    static char buf[65536];
    long produced = 0;
    while (err == BZ_OK) {
        int n = BZ2_bzRead(&err, bz, buf, sizeof buf);
        if ((err == BZ_OK || err == BZ_STREAM_END) && n > 0) {
            if (fwrite(buf, 1, (size_t)n, o) != (size_t)n)
                err = BZ_IO_ERROR;
            produced += n;
        }
    }
    int ok = err == BZ_STREAM_END;
    BZ2_bzReadClose(&err, bz);
    fclose(in);
    if (fclose(o) != 0)
        ok = 0;
    return ok && produced > 0;
}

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

static int write_bytes(const char *path, const void *data, long size)
{
    FILE *f = fopen(path, "wb");
    if (!f)
        return 0;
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

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: zinunpack ISSUE.zin FOLDER\n");
        return 2;
    }
    const char *zin = argv[1], *folder = argv[2];
    if (access(zin, R_OK) != 0) {
        fprintf(stderr, "zinunpack: no file %s\n", zin);
        return 1;
    }
    if (VIPS_INIT(argv[0]))
        return 2;
    install_allegro(SYSTEM_NONE, &errno, atexit);
    set_color_conversion(COLORCONV_NONE);
    char tmp[] = "/tmp/zinunpack.XXXXXX";
    int fd = mkstemp(tmp);
    if (fd < 0) {
        fprintf(stderr, "zinunpack: no temporary file\n");
        return 2;
    }
    close(fd);
    if (!unpack_bzip2(zin, tmp)) {
        remove(tmp);
        fprintf(stderr, "zinunpack: %s is not a whole bzip2 file\n", zin);
        return 1;
    }
    // The "JPG " type stays unregistered, so JPEGs load as their bytes.
    DATAFILE *d = load_datafile(tmp);
    remove(tmp);
    if (!d) {
        fprintf(stderr, "zinunpack: the datafile inside %s does not load\n", zin);
        return 1;
    }
    if (mkdir(folder, 0777) != 0 && errno != EEXIST) {
        fprintf(stderr, "zinunpack: cannot make folder %s: %s\n", folder, strerror(errno));
        return 1;
    }
    int failed = 0, count = 0;
    for (DATAFILE *o = d; o->type != DAT_END; o++) {
        const char *name = get_datafile_property(o, DAT_NAME);
        char path[4096];
        if (!name || !safe_name(name)) {
            fprintf(stderr, "zinunpack: object %d has no name that can be a file name (\"%s\"); left out\n",
                    (int)(o - d), name ? name : "");
            failed++;
            continue;
        }
        snprintf(path, sizeof path, "%s/%s", folder, name);
        int ok;
        const char *ext = extension(name);
        if (o->type == DAT_BITMAP) {
            BITMAP *b = (BITMAP *)o->dat;
            PALETTE pal;
            get_palette(pal);
            if (!strcasecmp(ext, "bmp") || !strcasecmp(ext, "pcx") || !strcasecmp(ext, "tga"))
                ok = save_bitmap(path, b, pal) == 0;
            else if (!strcasecmp(ext, "png") || !strcasecmp(ext, "gif") || !strcasecmp(ext, "webp") ||
                     !strcasecmp(ext, "tif") || !strcasecmp(ext, "tiff"))
                ok = write_png(path, b);
            else {
                snprintf(path, sizeof path, "%s/%s.bmp", folder, name);
                ok = save_bitmap(path, b, pal) == 0;
                printf("%s: a bitmap without a picture extension, written as %s.bmp\n", name, name);
            }
        } else if (o->type == DAT_FILE) {
            fprintf(stderr, "zinunpack: %s is a nested datafile; left out\n", name);
            failed++;
            continue;
        } else
            ok = write_bytes(path, o->dat, o->size);
        if (!ok) {
            fprintf(stderr, "zinunpack: cannot write %s\n", path);
            failed++;
        } else
            count++;
    }
    unload_datafile(d);
    printf("%d objects written to %s\n", count, folder);
    vips_shutdown();
    return failed ? 1 : 0;
}
