// tools/mkzin/datafile.cpp - see datafile.h.
#include "datafile.h"
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <allegro.h>
#include "issue/jpeg.h"

// Writes a datafile in two passes over the same list of objects. measure_object first fills in
// each object's size and, for a bitmap, its width, height and stored depth; write_datafile then
// writes the header and hands the objects to write_object, which relies on those figures. Bitmaps
// are loaded in both passes by load_grabbed, so both need the same bpp. A failure in any object
// ends the writing and removes the output.
long long object_overhead(const std::string &name)
{
    // "prop", "NAME", the name's length and bytes; the type; the two sizes.
    return 12 + (long long)name.size() + 4 + 8;
}

// A bitmap as Allegro's tools grab it: at its own depth, or converted to `bpp`.
static BITMAP *load_grabbed(const char *file, int bpp)
{
    PALETTE pal;
    if (bpp > 0) {
        set_color_depth(bpp);
        set_color_conversion(COLORCONV_TOTAL);
    } else
        set_color_conversion(COLORCONV_NONE);
    BITMAP *b = load_bitmap(file, pal);
    set_color_conversion(COLORCONV_NONE);
    return b;
}

// A 32-bit bitmap with any alpha is stored as -32 (red, green, blue, alpha).
static int stored_depth(BITMAP *b)
{
    int depth = bitmap_color_depth(b);
    if (depth != 32)
        return depth;
    // One pixel with a nonzero alpha is enough for -32. A picture whose alpha is 0 throughout
    // counts as plain 32.
    for (int y = 0; y < b->h; y++)
        for (int x = 0; x < b->w; x++)
            if (geta32(getpixel(b, x, y)))
                return -32;
    return 32;
}

// Must agree with what write_bitmap puts out per pixel: depth 32 takes 3 bytes, as its alpha is
// dropped, and -32 reaches the default of 4.
static long long pixel_bytes(int depth)
{
    switch (depth) {
    case 8: return 1;
    case 15: case 16: return 2;
    case 24: case 32: return 3;
    default: return 4;
    }
}

int measure_object(zin_object *o, int bpp, std::string *why)
{
    if (o->in_memory) {
        o->size = (long long)o->bytes.size();
        return 1;
    }
    if (o->type != DAT_BITMAP) {
        struct stat st;
        if (stat(o->file.c_str(), &st) != 0) {
            *why = std::string("cannot be read: ") + strerror(errno);
            return 0;
        }
        o->size = (long long)st.st_size;
        return 1;
    }
    BITMAP *b = load_grabbed(o->file.c_str(), bpp);
    if (!b) {
        *why = "a bitmap Allegro cannot load (BMP files must be version 3)";
        return 0;
    }
    o->w = b->w;
    o->h = b->h;
    o->depth = stored_depth(b);
    destroy_bitmap(b);
    // Three 16-bit words (depth, width, height) come before the pixels: a 10 by 4 bitmap takes 6 +
    // 40 * 2 = 86 bytes at depth 16 and 6 + 40 * 4 = 166 at -32.
    o->size = 6 + (long long)o->w * o->h * pixel_bytes(o->depth);
    return 1;
}

static void write_bitmap(PACKFILE *f, BITMAP *b, int depth)
{
    pack_mputw(depth, f);
    pack_mputw(b->w, f);
    pack_mputw(b->h, f);
    // The depth in memory, which unpacks the colours; the stored depth may be -32, which the
    // getr_depth family does not know.
    int bits = bitmap_color_depth(b);
    for (int y = 0; y < b->h; y++)
        for (int x = 0; x < b->w; x++) {
            int c = getpixel(b, x, y);
            if (depth == 8) {
                pack_putc(c, f);
            } else if (depth == 15 || depth == 16) {
                int r = getr_depth(bits, c), g = getg_depth(bits, c), bl = getb_depth(bits, c);
                // Both 15 and 16 bits are stored as 5-6-5, low byte first unlike the header words:
                // red 255, green 128, blue 0 gives 31 << 11 | 32 << 5 = 0xFC00.
                pack_iputw(((r >> 3) << 11) | ((g >> 2) << 5) | (bl >> 3), f);
            } else {
                pack_putc(getr_depth(bits, c), f);
                pack_putc(getg_depth(bits, c), f);
                pack_putc(getb_depth(bits, c), f);
                if (depth == -32)
                    pack_putc(geta32(c), f);
            }
        }
}

static int copy_file(PACKFILE *f, const char *file, long long size)
{
    FILE *in = fopen(file, "rb");
    if (!in)
        return 0;
    static char buf[1 << 16];
    long long left = size;
    while (left > 0) {
        // Never asks for more than the measured size: 100000 bytes are read as 65536 and then
        // 34464.
        size_t n = fread(buf, 1, left < (long long)sizeof buf ? (size_t)left : sizeof buf, in);
        if (n == 0)
            break;
        pack_fwrite(buf, (long)n, f);
        left -= (long long)n;
    }
    fclose(in);
    // A file that changed size since it was measured would break the sizes.
    return left == 0;
}

static int write_object(PACKFILE **f, const zin_object &o, int compression, int bpp, std::string *why)
{
    pack_mputl(DAT_PROPERTY, *f);
    pack_mputl(DAT_NAME, *f);
    pack_mputl((long)o.name.size(), *f);
    pack_fwrite(o.name.data(), (long)o.name.size(), *f);
    pack_mputl(o.type, *f);
    // The chunk stands in for the file until pack_fclose_chunk returns the parent, so nothing may
    // be written to *f in between.
    PACKFILE *chunk = pack_fopen_chunk(*f, compression == 1);
    if (!chunk) {
        *why = "cannot make Allegro's temporary file for a packed object";
        return 0;
    }
    int ok = 1;
    if (o.in_memory)
        pack_fwrite(o.bytes.data(), (long)o.bytes.size(), chunk);
    else if (o.type == DAT_BITMAP) {
        BITMAP *b = load_grabbed(o.file.c_str(), bpp);
        ok = b && b->w == o.w && b->h == o.h;
        if (ok)
            write_bitmap(chunk, b, o.depth);
        if (b)
            destroy_bitmap(b);
        if (!ok)
            *why = "the bitmap changed while the issue was built";
    } else {
        ok = copy_file(chunk, o.file.c_str(), o.size);
        if (!ok)
            *why = "the file changed or cannot be read while the issue was built";
    }
    *f = pack_fclose_chunk(chunk);
    // *f is null when closing the chunk failed, which is why write_datafile tests f before using
    // it again.
    return ok && *f;
}

int write_datafile(const char *path, const std::vector<zin_object> &objects, int compression, int bpp,
                   std::string *why)
{
    PACKFILE *f = pack_fopen(path, compression == 2 ? F_WRITE_PACKED : F_WRITE_NOPACK);
    if (!f) {
        *why = std::string("cannot write: ") + strerror(errno);
        return 0;
    }
    pack_mputl(DAT_MAGIC, f);
    pack_mputl((long)objects.size(), f);
    int ok = 1;
    for (size_t i = 0; ok && i < objects.size(); i++) {
        ok = write_object(&f, objects[i], compression, bpp, why);
        if (!ok && why->empty())
            *why = "cannot write " + objects[i].name;
    }
    if (f) {
        // The single writes are not checked, so an error shows up here; testing ok keeps the first
        // reason found.
        if (pack_ferror(f) && ok) {
            ok = 0;
            *why = std::string("cannot write ") + path + " (a full disk or a file-size limit?)";
        }
        if (pack_fclose(f) != 0 && ok) {
            ok = 0;
            *why = std::string("cannot write: ") + strerror(errno);
        }
    }
    if (!ok)
        remove(path);
    return ok;
}
