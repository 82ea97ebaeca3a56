// tools/mkzin/pictures.cpp - zinpic: makes every picture of an issue folder
// one the reader shows, keeping its name. JPEGs the reader's decoder takes
// stay as they are; ones it refuses only for their extra segments or their
// progressive scans are rewritten losslessly by libjpeg-turbo's transform,
// turned upright by their Exif orientation. Everything else (PNG, GIF,
// WebP, TIFF, other JPEGs, pictures wider than the text area) is decoded by
// libvips, turned upright and scaled to the text area's width, and written
// as a baseline JPEG (photographs) or a 24-bit bitmap (PNG and GIF, whose
// pixels stay exact; transparent pixels get the reader's mask colour).
//
//   zinpic_main: [-k] [-w WIDTH] [-C CACHE] FOLDER STAGE
//
// Writes the converted files into STAGE and, in STAGE/manifest, one line
// per picture: its type for the datafile ("JPG" or "BMP"), its object name
// and the file in STAGE or FOLDER that holds it, separated by tabs. Says on
// standard output what it changed; exits 1 when a picture cannot be made
// fit (it is then left out of the manifest, and named).
#include <dirent.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>
#include <sys/stat.h>
#include <allegro.h>
#include <turbojpeg.h>
#include <vips/vips.h>
#include "issue/datacheck.h"
#include "issue/issue.h"
#include "issue/jpeg.h"
#include "common/words.h"

enum { DEFAULT_WIDTH = 616, JPEG_QUALITY = 90, MASK_R = 255, MASK_G = 0, MASK_B = 255 };
// The most pixels a picture of an issue may have is the reader's own bound
// (CHECK_MAX_PIXELS): pictures are scaled down to it; kept ones (-k) above it
// are refused.
enum { READER_MAX_PIXELS = CHECK_MAX_PIXELS };
// Inputs whose header claims more pixels than this are refused before
// anything is decoded: a few hundred bytes can claim sizes no memory holds,
// while real camera photographs (up to about 100 million pixels) load with
// libvips shrinking them on load.
enum { MAX_INPUT_PIXELS = 256 * 1024 * 1024 };

static int keep_size;
static int max_width = DEFAULT_WIDTH;
// The height pictures are scaled to fit: the shorter text area of the two
// skins (the shipped skin's, 295 pixels), so a picture is seen whole.
enum { DEFAULT_HEIGHT = 295 };
static int max_height = DEFAULT_HEIGHT;

// 1 when a picture of w x h pixels fits the text area (or sizes are kept).
static int fits(int w, int h)
{
    return keep_size || (w <= max_width && h <= max_height);
}
static FILE *manifest;
static const char *stage_dir;
// Set by decode_any when a picture would stay above the reader's limit.
static int too_large;

static int read_all(const char *path, unsigned char **data, long *size)
{
    FILE *f = fopen(path, "rb");
    if (!f)
        return 0;
    fseek(f, 0, SEEK_END);
    long n = ftell(f);
    fseek(f, 0, SEEK_SET);
    unsigned char *p = (unsigned char *)malloc(n > 0 ? (size_t)n : 1);
    int ok = p && n >= 0 && fread(p, 1, (size_t)n, f) == (size_t)n;
    fclose(f);
    if (!ok) {
        free(p);
        return 0;
    }
    *data = p;
    *size = n;
    return 1;
}

static int write_all(const char *path, const unsigned char *data, long size)
{
    FILE *f = fopen(path, "wb");
    if (!f)
        return 0;
    int ok = fwrite(data, 1, (size_t)size, f) == (size_t)size;
    if (fclose(f) != 0)
        ok = 0;
    if (!ok)
        remove(path);
    return ok;
}

// Width and height as the reader's decoder sees them; 0 when it refuses.
static int reader_takes(const unsigned char *data, long size, int *w, int *h)
{
    BITMAP *b = load_memory_jpg(data, size, NULL);
    if (!b)
        return 0;
    *w = b->w;
    *h = b->h;
    destroy_bitmap(b);
    return 1;
}

static unsigned read16(const unsigned char *p, int big)
{
    return big ? (unsigned)(p[0] << 8 | p[1]) : (unsigned)(p[1] << 8 | p[0]);
}

static unsigned long read32(const unsigned char *p, int big)
{
    return big ? (unsigned long)p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3]
               : (unsigned long)p[3] << 24 | p[2] << 16 | p[1] << 8 | p[0];
}

// The Exif orientation (1..8) of a JPEG, 1 when it has none.
static int exif_orientation(const unsigned char *d, long n)
{
    long i = 2;
    while (i + 4 <= n && d[i] == 0xFF) {
        int marker = d[i + 1];
        if (marker == 0xDA || marker == 0xD9)
            break;
        long len = d[i + 2] << 8 | d[i + 3];
        if (len < 2 || i + 2 + len > n)
            break;
        const unsigned char *s = d + i + 4;
        long sl = len - 2;
        if (marker == 0xE1 && sl > 14 && !memcmp(s, "Exif\0\0", 6)) {
            const unsigned char *t = s + 6;
            long tl = sl - 6;
            int big = t[0] == 'M';
            unsigned long ifd = read32(t + 4, big);
            if (ifd + 2 > (unsigned long)tl)
                return 1;
            unsigned count = read16(t + ifd, big);
            for (unsigned k = 0; k < count; k++) {
                unsigned long e = ifd + 2 + 12 * k;
                if (e + 12 > (unsigned long)tl)
                    break;
                if (read16(t + e, big) == 0x0112) {
                    unsigned v = read16(t + e + 8, big);
                    return v >= 1 && v <= 8 ? (int)v : 1;
                }
            }
            return 1;
        }
        i += 2 + len;
    }
    return 1;
}

static int transform_for(int orientation)
{
    static const int ops[9] = { TJXOP_NONE, TJXOP_NONE, TJXOP_HFLIP, TJXOP_ROT180, TJXOP_VFLIP,
                                TJXOP_TRANSPOSE, TJXOP_ROT90, TJXOP_TRANSVERSE, TJXOP_ROT270 };
    return ops[orientation];
}

// A lossless rewrite: the same coefficients, baseline, without extra
// segments, turned by `orientation`. 0 when it cannot be done exactly.
static int rewrite_losslessly(const unsigned char *d, long n, int orientation, unsigned char **out,
                              unsigned long *out_size)
{
    tjhandle tj = tjInitTransform();
    if (!tj)
        return 0;
    int w, h, subsamp, colorspace;
    // The rewrite has the original's size: above the reader's limit it
    // would be refused anyway (and the transform would allocate for it).
    if (tjDecompressHeader3(tj, d, (unsigned long)n, &w, &h, &subsamp, &colorspace) != 0 ||
        (long)w * h > READER_MAX_PIXELS) {
        tjDestroy(tj);
        return 0;
    }
    tjtransform xf;
    memset(&xf, 0, sizeof xf);
    xf.op = transform_for(orientation);
    xf.options = TJXOPT_COPYNONE | TJXOPT_PERFECT;
    *out = NULL;
    *out_size = 0;
    int ok = tjTransform(tj, d, (unsigned long)n, 1, out, out_size, &xf, 0) == 0;
    tjDestroy(tj);
    if (!ok && *out) {
        tjFree(*out);
        *out = NULL;
    }
    return ok;
}

// Writes a 24-bit BMP (version 3) of RGB rows.
static int write_bmp(const char *path, const unsigned char *rgb, int w, int h)
{
    long row = ((long)w * 3 + 3) & ~3L;
    long size = 54 + row * h;
    unsigned char *b = (unsigned char *)calloc(1, (size_t)size);
    if (!b)
        return 0;
    b[0] = 'B';
    b[1] = 'M';
    for (int k = 0; k < 4; k++) {
        b[2 + k] = (unsigned char)(size >> (8 * k));
        b[18 + k] = (unsigned char)(w >> (8 * k));
        b[22 + k] = (unsigned char)(h >> (8 * k));
        b[34 + k] = (unsigned char)((row * h) >> (8 * k));
    }
    b[10] = 54;
    b[14] = 40;
    b[26] = 1;
    b[28] = 24;
    for (int y = 0; y < h; y++) {
        unsigned char *dst = b + 54 + row * (h - 1 - y);
        const unsigned char *src = rgb + (long)y * w * 3;
        for (int x = 0; x < w; x++) {
            dst[3 * x] = src[3 * x + 2];
            dst[3 * x + 1] = src[3 * x + 1];
            dst[3 * x + 2] = src[3 * x];
        }
    }
    int ok = write_all(path, b, size);
    free(b);
    return ok;
}

static int write_jpeg(const char *path, const unsigned char *rgb, int w, int h)
{
    tjhandle tj = tjInitCompress();
    if (!tj)
        return 0;
    unsigned char *jpg = NULL;
    unsigned long size = 0;
    int ok = tjCompress2(tj, rgb, w, 0, h, TJPF_RGB, &jpg, &size, TJSAMP_420, JPEG_QUALITY,
                         TJFLAG_ACCURATEDCT) == 0;
    tjDestroy(tj);
    if (ok)
        ok = write_all(path, jpg, (long)size);
    tjFree(jpg);
    return ok;
}

// Whether libvips turns a picture of this Exif orientation a quarter.
static int orientation_swaps(VipsImage *img)
{
    int o = 1;
    if (vips_image_get_typeof(img, VIPS_META_ORIENTATION))
        vips_image_get_int(img, VIPS_META_ORIENTATION, &o);
    return o >= 5 && o <= 8;
}

// Decodes any picture with libvips, upright, scaled to fit unless kept,
// into 8-bit RGB rows (transparent pixels in the mask colour). Wide
// pictures are shrunk while they load, so a large photograph never needs
// its full size in memory. NULL (with the reason in vips' error buffer)
// when it cannot be read or would stay above the reader's limit.
static unsigned char *decode_any(const char *path, const unsigned char *data, long size, int *w, int *h,
                                 int *scaled_from)
{
    *scaled_from = 0;
    VipsImage *img = vips_image_new_from_buffer(data, (size_t)size, "", "access", VIPS_ACCESS_RANDOM, NULL);
    if (img && (long long)img->Xsize * img->Ysize > MAX_INPUT_PIXELS) {
        vips_error("zinpic", "its header claims %dx%d pixels, more than %d million", img->Xsize, img->Ysize,
                   MAX_INPUT_PIXELS / (1024 * 1024));
        g_object_unref(img);
        return NULL;
    }
    if (img && !keep_size) {
        int upright_w = orientation_swaps(img) ? img->Ysize : img->Xsize;
        int upright_h = orientation_swaps(img) ? img->Xsize : img->Ysize;
        if (!fits(upright_w, upright_h)) {
            // Shrink-on-load, upright, to fit the text area's width and height.
            VipsImage *thumb = NULL;
            if (vips_thumbnail_buffer((void *)data, (size_t)size, &thumb, max_width, "height", max_height,
                                      "size", VIPS_SIZE_DOWN, NULL) == 0) {
                g_object_unref(img);
                img = thumb;
                *scaled_from = upright_w;
            }
        }
    }
    if (!img) {
        // Allegro's own formats (PCX, TGA, old BMPs) that libvips lacks.
        vips_error_clear();
        PALETTE pal;
        BITMAP *b = load_bitmap(path, pal);
        if (!b)
            return NULL;
        unsigned char *rgb = (unsigned char *)malloc((size_t)b->w * b->h * 3);
        int depth = bitmap_color_depth(b);
        for (int y = 0; y < b->h && rgb; y++)
            for (int x = 0; x < b->w; x++) {
                int c = getpixel(b, x, y);
                unsigned char *p = rgb + ((long)y * b->w + x) * 3;
                p[0] = (unsigned char)getr_depth(depth, c);
                p[1] = (unsigned char)getg_depth(depth, c);
                p[2] = (unsigned char)getb_depth(depth, c);
            }
        img = rgb ? vips_image_new_from_memory_copy(rgb, (size_t)b->w * b->h * 3, b->w, b->h, 3,
                                                    VIPS_FORMAT_UCHAR)
                  : NULL;
        free(rgb);
        destroy_bitmap(b);
        if (!img)
            return NULL;
    }
    VipsImage *t = NULL;
    if (!*scaled_from && vips_autorot(img, &t, NULL) == 0) {
        g_object_unref(img);
        img = t;
    }
    if (vips_colourspace(img, &t, VIPS_INTERPRETATION_sRGB, NULL) == 0) {
        g_object_unref(img);
        img = t;
    }
    if (vips_cast_uchar(img, &t, NULL) == 0) {
        g_object_unref(img);
        img = t;
    }
    if (!*scaled_from && !fits(img->Xsize, img->Ysize)) {
        *scaled_from = img->Xsize;
        double by_w = (double)max_width / img->Xsize, by_h = (double)max_height / img->Ysize;
        if (vips_resize(img, &t, by_w < by_h ? by_w : by_h, NULL) == 0) {
            g_object_unref(img);
            img = t;
        }
    }
    // The limit holds for what is written: a kept picture, or a scaled one
    // still too tall.
    if ((long long)img->Xsize * img->Ysize > READER_MAX_PIXELS) {
        too_large = 1;
        vips_error("zinpic", "%dx%d pixels, more than the %d million (%d pixels) the reader shows", img->Xsize,
                   img->Ysize, READER_MAX_PIXELS / (1024 * 1024), READER_MAX_PIXELS);
        g_object_unref(img);
        return NULL;
    }
    int bands = img->Bands;
    size_t n = 0;
    unsigned char *pix = (unsigned char *)vips_image_write_to_memory(img, &n);
    *w = img->Xsize;
    *h = img->Ysize;
    g_object_unref(img);
    if (!pix || n < (size_t)*w * *h * bands)
        return NULL;
    unsigned char *rgb = (unsigned char *)malloc((size_t)*w * *h * 3);
    for (long i = 0; rgb && i < (long)*w * *h; i++) {
        const unsigned char *s = pix + i * bands;
        unsigned char *d = rgb + i * 3;
        if (bands >= 3) {
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
        } else
            d[0] = d[1] = d[2] = s[0];
        if ((bands == 4 || bands == 2) && s[bands - 1] < 128) {
            d[0] = MASK_R;
            d[1] = MASK_G;
            d[2] = MASK_B;
        }
    }
    g_free(pix);
    return rgb;
}

static int ends_with(const char *name, const char *ext)
{
    const char *dot = strrchr(name, '.');
    return dot && !strcasecmp(dot + 1, ext);
}

static int is_picture_name(const char *name)
{
    static const char *const exts[] = { "jpg", "jpeg", "png", "gif", "webp", "tif", "tiff", "bmp", "pcx", "tga" };
    for (const char *e : exts)
        if (ends_with(name, e))
            return 1;
    return 0;
}

// Pictures whose exact pixels matter: written as bitmaps.
static int wants_bitmap(const char *name)
{
    return ends_with(name, "png") || ends_with(name, "gif") || ends_with(name, "bmp") ||
           ends_with(name, "pcx") || ends_with(name, "tga");
}

// One picture. Returns 0 when it could not be made fit.
static int convert(const char *folder, const char *name)
{
    char src[4096], dst[4096];
    snprintf(src, sizeof src, "%s/%s", folder, name);
    unsigned char *data;
    long size;
    struct stat st;
    // A file larger than a whole issue may unpack to is refused unread.
    if (stat(src, &st) == 0 && (long long)st.st_size > UNPACK_LIMIT) {
        printf(_("%s: %lld bytes, more than the %lld an issue may hold; left out\n"), name, (long long)st.st_size,
               (long long)UNPACK_LIMIT);
        return 0;
    }
    if (!read_all(src, &data, &size)) {
        printf(_("%s: cannot be read\n"), name);
        return 0;
    }
    int is_jpeg = size > 3 && data[0] == 0xFF && data[1] == 0xD8;
    int is_allegro_bitmap = ends_with(name, "bmp") || ends_with(name, "pcx") || ends_with(name, "tga");
    int w = 0, h = 0;
    if (is_jpeg && reader_takes(data, size, &w, &h) && exif_orientation(data, size) == 1 &&
        fits(w, h)) {
        fprintf(manifest, "JPG\t%s\t%s\n", name, src);
        free(data);
        return 1;
    }
    if (is_allegro_bitmap && !is_jpeg) {
        PALETTE pal;
        BITMAP *b = load_bitmap(src, pal);
        if (b && fits(b->w, b->h) && (long long)b->w * b->h <= READER_MAX_PIXELS) {
            destroy_bitmap(b);
            fprintf(manifest, "BMP\t%s\t%s\n", name, src);
            free(data);
            return 1;
        }
        if (b)
            destroy_bitmap(b);
    }
    if (is_jpeg) {
        int orientation = exif_orientation(data, size);
        unsigned char *out;
        unsigned long out_size;
        if (rewrite_losslessly(data, size, orientation, &out, &out_size)) {
            int ow, oh;
            if (reader_takes(out, (long)out_size, &ow, &oh) && fits(ow, oh)) {
                snprintf(dst, sizeof dst, "%s/%s", stage_dir, name);
                int ok = write_all(dst, out, (long)out_size);
                tjFree(out);
                free(data);
                if (!ok) {
                    printf(_("%s: cannot write %s\n"), name, dst);
                    return 0;
                }
                printf(_("%s: rewritten losslessly as a baseline JPEG without extra segments%s\n"), name,
                       orientation != 1 ? _(", turned upright by its Exif orientation") : "");
                fprintf(manifest, "JPG\t%s\t%s\n", name, dst);
                return 1;
            }
            tjFree(out);
        }
    }
    int scaled_from = 0;
    too_large = 0;
    unsigned char *rgb = decode_any(src, data, size, &w, &h, &scaled_from);
    free(data);
    if (!rgb) {
        char reason[200];
        snprintf(reason, sizeof reason, "%s", vips_error_buffer()[0] ? vips_error_buffer() : "unknown format");
        reason[strcspn(reason, "\n")] = 0;
        if (!strncmp(reason, "zinpic: ", 8))
            memmove(reason, reason + 8, strlen(reason + 8) + 1);
        vips_error_clear();
        if (too_large) {
            printf(_("%s: %s; left out%s\n"), name, reason,
                   keep_size ? _(" (-k keeps pictures at their size: build without it to scale them down)") : "");
            return 0;
        }
        if (is_jpeg || ends_with(name, "jpg") || ends_with(name, "jpeg")) {
            // Kept as it is: the reader shows no picture for it, and the
            // check reports it.
            printf(_("%s: not a JPEG that can be decoded; stored as it is, the reader will show no picture\n"), name);
            fprintf(manifest, "JPG\t%s\t%s\n", name, src);
            return 1;
        }
        printf(_("%s: not a picture that can be read (%s); left out\n"), name, reason);
        return 0;
    }
    int bitmap = wants_bitmap(name);
    if (bitmap)
        snprintf(dst, sizeof dst, "%s/%s.bmp", stage_dir, name);
    else
        snprintf(dst, sizeof dst, "%s/%s", stage_dir, name);
    int ok = bitmap ? write_bmp(dst, rgb, w, h) : write_jpeg(dst, rgb, w, h);
    free(rgb);
    if (!ok) {
        printf(_("%s: cannot write %s\n"), name, dst);
        return 0;
    }
    char scaled[256] = "";
    if (scaled_from)
        snprintf(scaled, sizeof scaled, _(", scaled from %d to %d pixels wide (%d high) to fit the text area"), scaled_from, w, h);
    printf(_("%s: decoded and written as a %s %dx%d%s\n"), name, bitmap ? _("24-bit bitmap") : _("baseline JPEG"), w, h,
           scaled);
    fprintf(manifest, "%s\t%s\t%s\n", bitmap ? "BMP" : "JPG", name, dst);
    return 1;
}

// -C CACHE: pictures converted before, kept by their bytes (and the options
// and the kind their name asks for), so that a rebuild converts only what
// changed. CACHE/KEY.m holds the type and whether the folder's own file is
// stored ("asis") or the converted one, CACHE/KEY.<ext>.
static const char *cache_dir;

static unsigned long long picture_key(const unsigned char *data, long size, const char *name)
{
    unsigned long long h = 1469598103934665603ull;
    for (long i = 0; i < size; i++)
        h = (h ^ data[i]) * 1099511628211ull;
    char extra[64];
    snprintf(extra, sizeof extra, "|%d|%d|%d", keep_size, max_width, wants_bitmap(name));
    for (const char *p = extra; *p; p++)
        h = (h ^ (unsigned char)*p) * 1099511628211ull;
    return h;
}

static int copy_bytes(const char *from, const char *to)
{
    unsigned char *data;
    long size;
    if (!read_all(from, &data, &size))
        return 0;
    int ok = write_all(to, data, size);
    free(data);
    return ok;
}

static int convert_cached(const char *folder, const char *name)
{
    char src[4096], meta[4096];
    snprintf(src, sizeof src, "%s/%s", folder, name);
    struct stat st;
    unsigned char *data;
    long size;
    if (!cache_dir || stat(src, &st) != 0 || (long long)st.st_size > UNPACK_LIMIT || !read_all(src, &data, &size))
        return convert(folder, name);
    unsigned long long key = picture_key(data, size, name);
    free(data);
    snprintf(meta, sizeof meta, "%s/%016llx.m", cache_dir, key);
    char line[4096] = "";
    FILE *m = fopen(meta, "r");
    if (m) {
        char type[8], kind[8], file[4096];
        int got = fscanf(m, "%7s %7s %4095s", type, kind, file);
        fclose(m);
        if (got == 3) {
            fprintf(manifest, "%s\t%s\t%s\n", type, name, !strcmp(kind, "asis") ? src : file);
            return 1;
        }
    }
    // Converted now, its manifest line caught on its way.
    FILE *real = manifest;
    char *caught = NULL;
    size_t caught_size = 0;
    manifest = open_memstream(&caught, &caught_size);
    if (!manifest) {
        manifest = real;
        return convert(folder, name);
    }
    int ok = convert(folder, name);
    fclose(manifest);
    manifest = real;
    fputs(caught ? caught : "", manifest);
    snprintf(line, sizeof line, "%s", caught ? caught : "");
    free(caught);
    char *t1 = strchr(line, '\t'), *t2 = t1 ? strchr(t1 + 1, '\t') : NULL;
    if (!ok || !t2)
        return ok;
    *t1 = 0;
    char *path = t2 + 1;
    path[strcspn(path, "\n")] = 0;
    if ((m = fopen(meta, "w")) == NULL)
        return ok;
    if (!strcmp(path, src))
        fprintf(m, "%s asis -\n", line);
    else {
        const char *dot = strrchr(path, '.');
        char kept[4096];
        snprintf(kept, sizeof kept, "%s/%016llx%s", cache_dir, key, dot && !strchr(dot, '/') ? dot : "");
        if (strchr(kept, ' ') || !copy_bytes(path, kept)) {
            fclose(m);
            remove(meta);
            return ok;
        }
        fprintf(m, "%s staged %s\n", line, kept);
    }
    fclose(m);
    return ok;
}

static void usage(void)
{
    fprintf(stderr, _("usage: zinpic [-k] [-w WIDTH] [-C CACHE] FOLDER STAGE\n"));
    exit(2);
}

// The picture step as a program of its own (its arguments as above); mkzin
// calls it for every build.
int zinpic_main(int argc, char **argv)
{
    int opt;
    while ((opt = getopt(argc, argv, "kw:C:h")) != -1) {
        if (opt == 'k')
            keep_size = 1;
        else if (opt == 'C')
            cache_dir = optarg;
        else if (opt == 'w') {
            max_width = atoi(optarg);
            if (max_width < 16 || max_width > 4096) {
                fprintf(stderr, _("zinpic: a width from 16 to 4096 pixels\n"));
                return 2;
            }
        } else
            usage();
    }
    if (argc - optind != 2)
        usage();
    const char *folder = argv[optind];
    stage_dir = argv[optind + 1];
    if (VIPS_INIT(argv[0]))
        return 2;
    install_allegro(SYSTEM_NONE, &errno, atexit);
    set_color_depth(32);
    set_color_conversion(COLORCONV_TOTAL);
    char path[4096];
    snprintf(path, sizeof path, "%s/manifest", stage_dir);
    manifest = fopen(path, "w");
    if (!manifest) {
        fprintf(stderr, _("zinpic: cannot write %s\n"), path);
        return 2;
    }
    struct dirent **list;
    int n = scandir(folder, &list, NULL, alphasort);
    if (n < 0) {
        fprintf(stderr, _("zinpic: cannot read folder %s\n"), folder);
        return 2;
    }
    int failed = 0;
    for (int i = 0; i < n; i++) {
        if (list[i]->d_name[0] != '.' && is_picture_name(list[i]->d_name) && !convert_cached(folder, list[i]->d_name))
            failed++;
        free(list[i]);
    }
    free(list);
    fclose(manifest);
    vips_shutdown();
    return failed ? 1 : 0;
}
