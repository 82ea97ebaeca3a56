// src/issue/datacheck.cpp - the structure check in front of load_datafile.
//
// Allegro 4.4's datafile loader trusts every count and size it reads: an
// object count it cannot fill, a negative property length, a bitmap taller
// than its bytes or an RLE sprite whose runs overflow the size it declared
// all end in heap damage, and any object that fails to load makes it free
// its object array twice. The check walks the file exactly as the loader
// does, through the same packfile functions (whole-file packing, objects
// packed one by one, nested datafiles), and accepts it only when every value
// the loader would trust agrees with the bytes really there. Each packed
// stream is also read at its start for references into the part of the
// LZSS window that Allegro never clears, which would make the loader see
// other bytes than the check did.
#include "issue/datacheck.h"

#include <allegro/internal/aintern.h>

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <strings.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#include "issue/jpeg.h"
#include "issue/mapload.h"
#include "common/words.h"

enum {
    CHECK_MAX_NESTING = 32,      // nested datafiles; the loader recurses on the C stack
    CHECK_MAX_CODEPOINT = 0x10FFFF,
    CHECK_SKIP_BUFFER = 16384,
    // Allegro's LZSS window: WINDOW bytes, writing from WINDOW - LOOKAHEAD on.
    LZSS_WINDOW = 4096,
    LZSS_LOOKAHEAD = 18,
    // Allegro's own bookkeeping per object beside what the check counts
    // (structures, line tables, glyph headers), generously.
    CHECK_OBJECT_OVERHEAD = 256,
    CHECK_RESERVE_MARGIN = 1 << 20
};

static const char reason_bad_s[] = N_("bad datafile");
static const char reason_large_s[] = N_("too large");
static const char reason_memory_s[] = N_("out of memory");
static const char reason_unreadable_s[] = N_("cannot be read");

// Why the last check refused its file; NULL after one that passed.
static const char *check_reason;
// Bytes the loader will allocate for what the check has walked so far.
static long long check_need;
// The largest block the loader holds only for a while: a bitmap's stored
// pixels, which it converts into a second bitmap of the loading depth.
static long long check_passing;
// Set for a mapped load: the bytes of binary data, JPEG objects and 24-bit
// bitmaps stored plainly in the file stay in its mapping and are not allocated.
static int check_mapped;

// One stretch of a packfile being checked: `got` counts the bytes read so
// far, so an object's bytes can be compared with the size its chunk claims;
// `raw` is the file itself, opened apart, for the start of packed streams.
struct check_reader {
    PACKFILE *f;
    long long got;
    FILE *raw;
};

static unsigned char skip_buffer[CHECK_SKIP_BUFFER];

// Reads `n` bytes into `dst`; 0 when fewer are there.
static int read_bytes(check_reader *r, void *dst, long n)
{
    long done = pack_fread(dst, n, r->f);
    r->got += done;
    return done == n;
}

// Whether `n` more bytes can be read from `f` when every stream between it
// and the file is unpacked: each level's buffer, then what it may still pull
// from the level below, down to the bytes still on the disk. -1 when a
// packed stream lies between (its bytes must be unpacked to be counted).
static int unpacked_bytes_there(PACKFILE *f, long long n)
{
    for (; f; f = f->normal.parent) {
        if (f->normal.flags & PACKFILE_FLAG_PACK)
            return -1;
        long long buffered = f->normal.buf_size > 0 ? f->normal.buf_size : 0;
        if (n <= buffered)
            return 1;
        n -= buffered;
        if ((f->normal.flags & PACKFILE_FLAG_EOF) || n > f->normal.todo)
            return 0;
    }
    return 1;
}

// Reads and drops `n` bytes; 0 when fewer are there. Plain bytes are passed
// over by a seek once they are known to be there.
static int skip_bytes(check_reader *r, long long n)
{
    if (n > CHECK_SKIP_BUFFER && n <= INT32_MAX) {
        int there = unpacked_bytes_there(r->f, n);
        if (there == 0)
            return 0;
        if (there == 1) {
            if (pack_fseek(r->f, (int)n) != 0)
                return 0;
            r->got += n;
            return 1;
        }
    }
    while (n > 0) {
        long part = n > CHECK_SKIP_BUFFER ? CHECK_SKIP_BUFFER : (long)n;
        if (!read_bytes(r, skip_buffer, part))
            return 0;
        n -= part;
    }
    return 1;
}

static int get_byte(check_reader *r, int *value)
{
    unsigned char b;
    if (!read_bytes(r, &b, 1))
        return 0;
    *value = b;
    return 1;
}

// Big-endian 16-bit value, as pack_mgetw.
static int get_mw(check_reader *r, unsigned *value)
{
    unsigned char b[2];
    if (!read_bytes(r, b, 2))
        return 0;
    *value = ((unsigned)b[0] << 8) | b[1];
    return 1;
}

// Big-endian 32-bit value, as pack_mgetl; the loader keeps most of them in
// an int, so callers convert with (int32_t).
static int get_ml(check_reader *r, uint32_t *value)
{
    unsigned char b[4];
    if (!read_bytes(r, b, 4))
        return 0;
    *value = ((uint32_t)b[0] << 24) | ((uint32_t)b[1] << 16) | ((uint32_t)b[2] << 8) | b[3];
    return 1;
}

// Little-endian values, as pack_igetw and pack_igetl.
static int get_iw(check_reader *r, unsigned *value)
{
    unsigned char b[2];
    if (!read_bytes(r, b, 2))
        return 0;
    *value = ((unsigned)b[1] << 8) | b[0];
    return 1;
}

static int get_il(check_reader *r, uint32_t *value)
{
    unsigned char b[4];
    if (!read_bytes(r, b, 4))
        return 0;
    *value = ((uint32_t)b[3] << 24) | ((uint32_t)b[2] << 16) | ((uint32_t)b[1] << 8) | b[0];
    return 1;
}

// Bytes per pixel of a stored bitmap: the loader reads 1 (8 bits), 2 (15, 16)
// or 3 bytes (24, 32), one more for the alpha of a negative depth of 24 or 32.
// 0 for a depth it cannot create.
static int stored_pixel_size(int bits)
{
    int rgba = bits < 0;
    if (rgba)
        bits = -bits;
    switch (bits) {
    case 8: return 1;
    case 15: case 16: return 2;
    case 24: case 32: return 3 + rgba;
    default: return 0;
    }
}

// The body of a stored bitmap after its depth: width, height, pixels. A zero
// height makes create_bitmap_ex write past its line table.
static int check_bitmap_body(check_reader *r, int bits, int allow_zero_width)
{
    unsigned w, h;
    int pixel = stored_pixel_size(bits);
    if (!pixel || !get_mw(r, &w) || !get_mw(r, &h))
        return 0;
    if (h == 0 || (w == 0 && !allow_zero_width))
        return 0;
    // Refused before its bytes are read: Allegro's size of the bitmap passes
    // through an int, and a failed create_bitmap_ex makes the loader free twice.
    if ((long long)w * h > CHECK_MAX_PIXELS) {
        check_reason = reason_large_s;
        return 0;
    }
    long long stored = (long long)w * h * (pixel < 1 ? 1 : pixel);
    if (stored > check_passing)
        check_passing = stored;
    // Loaded at up to 32 bits a pixel, whatever depth is stored; an 8-bit
    // bitmap is kept at 8 bits too until its own palette converts it.
    check_need += (long long)w * h * (pixel == 1 ? 5 : 4) + (long long)h * (long long)sizeof(void *) +
                  CHECK_OBJECT_OVERHEAD;
    return skip_bytes(r, (long long)w * h * pixel);
}

// A stored bitmap; `mapped`: a 24-bit one keeps its pixels in the file's
// mapping (mapload.h), so the loader allocates only its record.
static int check_bitmap(check_reader *r, int mapped)
{
    unsigned bits;
    if (!get_mw(r, &bits))
        return 0;
    long long before = check_need, passing = check_passing;
    int ok = check_bitmap_body(r, (int16_t)bits, 0);
    if (ok && mapped && (int16_t)bits == 24) {
        check_need = before + CHECK_OBJECT_OVERHEAD;
        check_passing = passing;   // nor is it converted while loading
    }
    return ok;
}

// 8-bit RLE data is read as a block of `size` bytes and later drawn by its
// codes: a positive code is that many pixels, a negative one a skip, 0 ends
// the line. Every one of the `h` lines must end inside the block and cover
// at most `w` pixels, or drawing reads and writes past the sprite.
static int check_rle8(check_reader *r, unsigned w, unsigned h, int32_t size)
{
    long long left = size;
    for (unsigned y = 0; y < h; y++) {
        long long pixels = 0;
        for (;;) {
            int code;
            if (left-- <= 0 || !get_byte(r, &code))
                return 0;
            int8_t run = (int8_t)code;
            if (run == 0)
                break;
            long long n = run > 0 ? run : -run;
            pixels += n;
            if (pixels > w)
                return 0;
            if (run > 0) {
                if (left < n || !skip_bytes(r, n))
                    return 0;
                left -= n;
            }
        }
    }
    return skip_bytes(r, left);
}

// 15- to 32-bit RLE data is converted while read: the loader writes one
// code word per run and per line end, and one word per pixel, into the size
// that the header declared, stopping a line only at the mask colour. The
// words written must fill exactly that size, every line must end before the
// bytes run out (the end of the file reads as a skip and never ends a line),
// and no line may cover more than `w` pixels.
static int check_rle_wide(check_reader *r, int bits, unsigned w, unsigned h, int32_t size)
{
    int rgba = bits < 0;
    int depth = rgba ? -bits : bits;
    int wide = depth >= 24;
    long long word = wide ? 4 : 2;
    long long pixel_bytes = wide ? 3 + rgba : 2;
    long long written = 0;
    for (unsigned y = 0; y < h; y++) {
        long long pixels = 0;
        for (;;) {
            long long code;
            if (wide) {
                uint32_t v;
                if (!get_il(r, &v))
                    return 0;
                if (v == MASK_COLOR_32)
                    break;
                code = (int32_t)v;
            } else {
                unsigned v;
                if (!get_iw(r, &v))
                    return 0;
                if (v == MASK_COLOR_16)
                    break;
                code = (int16_t)v;
                // A 15-bit line ends at this value when drawn.
                if (depth == 15 && code == MASK_COLOR_15)
                    return 0;
            }
            written += word;
            long long n = code < 0 ? -code : code;
            pixels += n;
            if (pixels > w)
                return 0;
            if (code > 0) {
                if (!skip_bytes(r, n * pixel_bytes))
                    return 0;
                written += n * word;
            }
            if (written > size)
                return 0;
        }
        written += word;
        if (written > size)
            return 0;
    }
    return written == size;
}

static int check_rle_sprite(check_reader *r)
{
    unsigned bits_word, w, h;
    uint32_t size_word;
    if (!get_mw(r, &bits_word) || !get_mw(r, &w) || !get_mw(r, &h) || !get_ml(r, &size_word))
        return 0;
    int bits = (int16_t)bits_word;
    int32_t size = (int32_t)size_word;
    if (w == 0 || h == 0 || size < 0 || !stored_pixel_size(bits))
        return 0;
    if ((long long)w * h > CHECK_MAX_PIXELS) {
        check_reason = reason_large_s;
        return 0;
    }
    check_need += (long long)size + CHECK_OBJECT_OVERHEAD;
    if (bits == 8 || bits == -8)
        return check_rle8(r, w, h, size);
    return check_rle_wide(r, bits, w, h, size);
}

// The current font format: a count of ranges, each a depth byte (1 or 255
// mono, 0 or 8..32 colour), the first and last character and the glyphs.
// Mono and colour ranges in one font share one chain of range structures of
// either type, so all ranges must be of one kind; a font without ranges is
// left without a vtable and crashes when destroyed.
static int check_font(check_reader *r)
{
    unsigned height, ranges;
    if (!get_mw(r, &height))
        return 0;
    // A height other than 0 marks the fixed and proportional formats of
    // Allegro 3, which no tool of this Allegro writes.
    if (height != 0 || !get_mw(r, &ranges) || ranges == 0)
        return 0;
    int first_depth = -1;
    for (unsigned i = 0; i < ranges; i++) {
        int depth;
        uint32_t begin_word, end_word;
        if (!get_byte(r, &depth) || !get_ml(r, &begin_word) || !get_ml(r, &end_word))
            return 0;
        int mono = depth == 1 || depth == 255;
        if (depth == 0)
            depth = 8;
        if (!mono && depth != 8 && depth != 15 && depth != 16 && depth != 24 && depth != 32)
            return 0;
        int kind = mono ? 1 : depth;
        if (first_depth >= 0 && kind != first_depth)
            return 0;
        first_depth = kind;
        int32_t begin = (int32_t)begin_word, end = (int32_t)end_word;
        if (begin < 0 || end < begin || end > CHECK_MAX_CODEPOINT)
            return 0;
        for (long long c = begin; c <= end; c++) {
            if (mono) {
                unsigned w, h;
                if (!get_mw(r, &w) || !get_mw(r, &h))
                    return 0;
                long long glyph = (long long)((w + 7) / 8) * h;
                check_need += glyph + CHECK_OBJECT_OVERHEAD;
                if (!skip_bytes(r, glyph))
                    return 0;
            } else if (!check_bitmap_body(r, depth, 0)) {
                return 0;
            }
        }
    }
    return 1;
}

// Samples: depth 8 or 16 (negative for stereo), rate, length in samples.
static int check_sample(check_reader *r)
{
    unsigned bits_word, freq;
    uint32_t len;
    if (!get_mw(r, &bits_word) || !get_mw(r, &freq) || !get_ml(r, &len))
        return 0;
    int bits = (int16_t)bits_word;
    int channels = bits < 0 ? 2 : 1;
    if (bits < 0)
        bits = -bits;
    if (bits != 8 && bits != 16)
        return 0;
    // The 8-bit block size passes through an int in the loader.
    long long bytes = (long long)len * channels * (bits / 8);
    if (bytes > INT32_MAX)
        return 0;
    check_need += bytes + CHECK_OBJECT_OVERHEAD;
    return skip_bytes(r, bytes);
}

// MIDI: divisions and 32 tracks, each a length and its bytes.
static int check_midi(check_reader *r)
{
    unsigned divisions;
    if (!get_mw(r, &divisions))
        return 0;
    for (int t = 0; t < MIDI_TRACKS; t++) {
        uint32_t len;
        if (!get_ml(r, &len) || (int32_t)len < 0 || !skip_bytes(r, (int32_t)len))
            return 0;
        check_need += (int32_t)len;
    }
    check_need += CHECK_OBJECT_OVERHEAD;
    return 1;
}

// Allegro's LZSS reader clears only the first WINDOW - LOOKAHEAD bytes of
// its window, and its first outputs go into the last LOOKAHEAD. A stream
// whose first back references reach that uncleared end decodes to whatever
// the memory held: differently in the check and in the load. Reads the
// start of the packed stream at `offset` in the file and returns 1 when a
// reference reads the window before it was written.
static int reads_uncleared_window(FILE *raw, long long offset)
{
    unsigned char in[3 * LZSS_LOOKAHEAD];
    if (fseeko(raw, (off_t)offset, SEEK_SET) != 0)
        return 1;
    size_t n = fread(in, 1, sizeof in, raw), at = 0;
    int out = 0;      // bytes written so far, from WINDOW - LOOKAHEAD on
    unsigned flags = 0;
    while (out < LZSS_LOOKAHEAD) {
        flags >>= 1;
        if (!(flags & 256)) {
            if (at >= n)
                return 0;
            flags = in[at++] | 0xFF00;
        }
        if (flags & 1) {
            if (at >= n)
                return 0;
            at++;
            out++;
            continue;
        }
        if (at + 2 > n)
            return 0;
        int pos = in[at] | ((in[at + 1] & 0xF0) << 4);
        int len = (in[at + 1] & 0x0F) + 3;
        at += 2;
        for (int k = 0; k < len && out < LZSS_LOOKAHEAD; k++, out++) {
            int p = (pos + k) & (LZSS_WINDOW - 1);
            if (p >= LZSS_WINDOW - LZSS_LOOKAHEAD + out)
                return 1;
        }
    }
    return 0;
}

// The offset in the file of the next byte that `f` will read, through
// unpacked chunks down to the file; -1 when a packed stream lies between.
static long long raw_position(PACKFILE *f)
{
    long long buffered = 0;
    for (; f; f = f->normal.parent) {
        if (f->normal.flags & PACKFILE_FLAG_PACK)
            return -1;
        if (f->normal.buf_size > 0)
            buffered += f->normal.buf_size;
        if (!f->normal.parent) {
            off_t cur = lseek(f->normal.hndl, 0, SEEK_CUR);
            return cur < 0 ? -1 : (long long)cur - buffered;
        }
    }
    return -1;
}

static int check_file_body(check_reader *r, int depth);

// Whether a mapped load leaves the `size` bytes of an object of `type`,
// read through `f`, in the mapping: binary data, "JPG " pictures (while
// their loader is the decoder's) and 24-bit bitmaps (while they load at 24
// or 32 bits; the check of the bitmap sees its depth), stored plainly, with no packed or
// encrypted stream between them and the file (mapload.cpp's rule).
static int stays_mapped(PACKFILE *f, int32_t type, long size)
{
    if (!check_mapped || size <= 0)
        return 0;
    if (type != DAT_DATA && !(type == DAT_JPG && jpg_objects_ours()) &&
        !(type == DAT_BITMAP && mapped_bitmaps_stay()))
        return 0;
    for (; f; f = f->normal.parent)
        if (!f->is_normal_packfile || (f->normal.flags & PACKFILE_FLAG_PACK) || f->normal.passpos)
            return 0;
    return 1;
}

// One object: its chunk header, then what the loader of its type reads. The
// chunk's whole data must be there, since the loader sizes blocks by it;
// only a nested datafile is read by its own count of objects instead (its
// objects' chunks are read, packed or not, through chunks of their own).
static int check_object(check_reader *parent, int32_t type, int depth)
{
    // An object type of -1 (DAT_END, also what the end of the file reads as)
    // would match an empty slot of Allegro's type table and call its NULL loader.
    if (type == DAT_END)
        return 0;
    PACKFILE *ff = pack_fopen_chunk(parent->f, FALSE);
    if (!ff)
        return 0;
    long size = ff->normal.todo;
    check_reader r = { ff, 0, parent->raw };
    int ok = size >= 0;
    // A packed object starts a stream of its own, which must be read from
    // plain bytes of the file (no tool packs a packed stream twice).
    if (ok && (ff->normal.flags & PACKFILE_FLAG_PACK)) {
        long long at = raw_position(parent->f);
        ok = at >= 0 && !reads_uncleared_window(r.raw, at);
    }
    if (ok) {
        switch (type) {
        case DAT_FILE:
            ok = depth < CHECK_MAX_NESTING && check_file_body(&r, depth + 1);
            break;
        case DAT_BITMAP:
            ok = check_bitmap(&r, stays_mapped(ff, type, size));
            break;
        case DAT_C_SPRITE:
        case DAT_XC_SPRITE:
            ok = check_bitmap(&r, 0);   // a bitmap, compiled after loading
            break;
        case DAT_RLE_SPRITE:
            ok = check_rle_sprite(&r);
            break;
        case DAT_FONT:
            ok = check_font(&r);
            break;
        case DAT_SAMPLE:
            ok = check_sample(&r);
            break;
        case DAT_MIDI:
            ok = check_midi(&r);
            break;
        case DAT_PALETTE:
            ok = size == (long)sizeof(PALETTE);
            check_need += (long long)sizeof(PALETTE);
            break;
        default:
            // Binary data, and types such as "JPG " whose own loaders take
            // any bytes: only the size must be right. The loader reads
            // them into a block of their size, unless they stay mapped.
            check_need += (stays_mapped(ff, type, size) ? 0 : (long long)size) + CHECK_OBJECT_OVERHEAD;
            break;
        }
        if (type != DAT_FILE)
            ok = ok && r.got <= size && skip_bytes(&r, size - r.got);
    }
    pack_fclose_chunk(ff);
    return ok;
}

// A property: its type, its length and that many bytes (the loader
// allocates length + 1 and fails, freeing twice, on a negative length).
static int check_property(check_reader *r)
{
    uint32_t type, len;
    if (!get_ml(r, &type) || !get_ml(r, &len))
        return 0;
    // A property of type DAT_END ends the list it joins: the ones after it
    // are never freed, nor found.
    if ((int32_t)len < 0 || (int32_t)type == DAT_END)
        return 0;
    // The text, and a converted copy when it is not in the current format.
    check_need += 2 * ((long long)(int32_t)len + 1) + CHECK_OBJECT_OVERHEAD;
    return skip_bytes(r, (int32_t)len);
}

// The body of a datafile after its magic: the object count, then properties
// and objects until that many objects have been read. The loader allocates
// the count first; a count the file cannot fill is refused.
static int check_file_body(check_reader *r, int depth)
{
    uint32_t count_word;
    if (!get_ml(r, &count_word))
        return 0;
    int32_t count = (int32_t)count_word;
    if (count < 0)
        return 0;
    check_need += ((long long)count + 1) * (long long)sizeof(DATAFILE);
    for (int32_t c = 0; c < count;) {
        uint32_t type;
        if (!get_ml(r, &type))
            return 0;
        if (type == (uint32_t)DAT_PROPERTY) {
            if (!check_property(r))
                return 0;
        } else {
            if (!check_object(r, (int32_t)type, depth))
                return 0;
            c++;
        }
    }
    return 1;
}

// The check itself, over a path that Allegro reads as the file it names.
static int check_path(const char *path)
{
    FILE *raw = fopen(path, "rb");
    if (!raw)
        return 0;
    PACKFILE *f = pack_fopen(path, F_READ_PACKED);
    if (!f) {
        fclose(raw);
        return 0;
    }
    check_reader r = { f, 0, raw };
    uint32_t magic;
    // A whole-file packed stream starts after the four bytes of its magic.
    int ok = !(f->normal.flags & PACKFILE_FLAG_PACK) || !reads_uncleared_window(raw, 4);
    // Only the current format: the old one (no tool of this Allegro writes
    // it) has loaders of its own that trust even more.
    ok = ok && get_ml(&r, &magic) && magic == (uint32_t)DAT_MAGIC && check_file_body(&r, 0);
    pack_fclose(f);
    fclose(raw);
    return ok;
}

// Whether the loader can have every block the check counted: a failed
// allocation inside load_datafile frees twice and aborts the process, so
// the memory is asked for here first, all at once, and given back. One
// block of the whole sum is harder to get than the loader's many smaller ones.
static int memory_there(long long need)
{
    long long total = need + CHECK_RESERVE_MARGIN;
    if (total <= 0 || (unsigned long long)total > (unsigned long long)SIZE_MAX)
        return 0;
    // Through a volatile pointer: a compiler may otherwise drop a block
    // that is freed unused, and with it the question.
    static void *volatile probe;
    probe = malloc((size_t)total);
    if (!probe)
        return 0;
    free(probe);
    probe = NULL;
    return 1;
}

int check_datafile(const char *path)
{
    check_reason = reason_bad_s;
    check_need = 0;
    check_passing = 0;
    // Allegro opens "a#b" as object b of datafile a, a different file from
    // the one checked here.
    if (!path || strchr(path, '#'))
        return 0;
    if (!check_path(path)) {
        if (check_reason != reason_large_s && access(path, R_OK) != 0)
            check_reason = reason_unreadable_s;
        return 0;
    }
    if (!memory_there(check_need + check_passing)) {
        check_reason = reason_memory_s;
        return 0;
    }
    check_reason = NULL;
    return 1;
}

const char *datafile_check_reason(void)
{
    return check_reason;
}

// Allegro reads "#" in a path as "an object inside a datafile", and turns
// names through its own text format. A path from outside (an install
// folder with "#" or letters beyond ASCII) is handed to it as the
// /proc/self/fd alias of a descriptor opened here, which names exactly the
// file we opened. Returns that descriptor, for the caller to close, or -1
// with the path itself as the alias when no alias can be had.
static int open_alias(const char *path, char *alias, int size)
{
#ifdef __linux__
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    snprintf(alias, size, "/proc/self/fd/%d", fd);
    if (access(alias, R_OK) == 0)
        return fd;
    close(fd);
#endif
    snprintf(alias, size, "%s", path);
    return -1;
}

// load_checked_datafile for a mapped load: the memory asked for first
// leaves out the bytes that stay in the file's mapping, since the loader
// allocates nothing for them.
static DATAFILE *load_checked_mapped_datafile(const char *path)
{
    check_mapped = 1;
    DATAFILE *d = load_checked_datafile(path);
    check_mapped = 0;
    return d;
}

// The mapped load of the file open on `fd`; `named` is a path of the same
// file for the copying load when the system gives no path for `fd` (NULL:
// none).
static DATAFILE *load_mapped(int fd, const char *named)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    if (fd < 0 || access(path, R_OK) != 0)
        return load_checked_datafile(named);
    if (!begin_mapped_load(fd))
        return load_checked_datafile(path);
    register_mapped_bitmaps();
    DATAFILE *d = load_checked_mapped_datafile(path);
    end_mapped_load(d);
    return d;
}

DATAFILE *load_mapped_datafile_fd(int fd)
{
    return load_mapped(fd, NULL);
}

DATAFILE *load_mapped_datafile(const char *path)
{
    if (!path)
        return load_checked_datafile(NULL);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return load_checked_datafile(path);
    DATAFILE *d = load_mapped(fd, path);
    close(fd);
    return d;
}

// ---- the load ----
//
// Allegro's own reading of a datafile (load_file_object) frees its object
// array twice when an object or a property fails to load, and a block it
// cannot allocate makes one fail: the process aborts. The probe above asks
// for the memory first, but other threads (the unpacking's, the sound's,
// the display's) map and unmap theirs meanwhile. So the top level and every
// nested datafile are read here, as Allegro reads them and with its loaders
// of each object type, and a failure unloads what was read, once: the load
// gives NULL and errno ENOMEM.

// Allegro's own property reading, exported by the library though no header
// declares it.
extern "C" {
int _load_property(DATAFILE_PROPERTY *prop, PACKFILE *f);
int _add_property(DATAFILE_PROPERTY **list, DATAFILE_PROPERTY *prop);
void _destroy_property_list(DATAFILE_PROPERTY *list);
}

static DATAFILE *read_datafile_body(PACKFILE *f);

// Binary data of a type without a loader of its own, as Allegro reads it.
static void *read_block(PACKFILE *f, long size)
{
    void *p = malloc(size > 0 ? (size_t)size : 1);
    if (!p) {
        errno = ENOMEM;
        return NULL;
    }
    pack_fread(p, size, f);
    if (pack_ferror(f)) {
        free(p);
        return NULL;
    }
    return p;
}

// One object's chunk through the loader of its type; 0 when it failed.
static int read_object(DATAFILE *obj, PACKFILE *f, int type)
{
    PACKFILE *ff = pack_fopen_chunk(f, FALSE);
    if (!ff)
        return 0;
    long size = ff->normal.todo;
    void *dat = NULL;
    int i = 0;
    while (i < MAX_DATAFILE_TYPES && _datafile_type[i].type != type)
        i++;
    if (type == DAT_FILE)
        dat = read_datafile_body(ff);
    else if (i < MAX_DATAFILE_TYPES && _datafile_type[i].load)
        dat = _datafile_type[i].load(ff, size);
    else
        dat = read_block(ff, size);
    pack_fclose_chunk(ff);
    if (!dat)
        return 0;
    obj->dat = dat;
    obj->type = type;
    obj->size = size;
    return 1;
}

static DATAFILE *read_datafile_body(PACKFILE *f)
{
    int32_t count = (int32_t)pack_mgetl(f);
    if (count < 0)
        return NULL;
    DATAFILE *dat = (DATAFILE *)malloc(sizeof(DATAFILE) * ((size_t)count + 1));
    if (!dat) {
        errno = ENOMEM;
        return NULL;
    }
    DATAFILE_PROPERTY *list = NULL;
    int failed = 0, c = 0;
    while (c < count) {
        int type = pack_mgetl(f);
        if (type == DAT_PROPERTY) {
            DATAFILE_PROPERTY prop = { NULL, 0 };
            if (_load_property(&prop, f) != 0 || _add_property(&list, &prop) != 0) {
                free(prop.dat);   // not in the list: neither step kept it
                failed = 1;
                break;
            }
        } else {
            dat[c].prop = NULL;
            if (!read_object(&dat[c], f, type)) {
                failed = 1;
                break;
            }
            dat[c].prop = list;
            list = NULL;
            c++;
        }
    }
    dat[c].type = DAT_END;
    dat[c].dat = NULL;
    dat[c].size = 0;
    dat[c].prop = NULL;
    if (list)
        _destroy_property_list(list);
    if (failed) {
        unload_datafile(dat);   // the objects read so far, then the array: once
        return NULL;
    }
    return dat;
}

// Allegro's loader of nested datafiles, which frees twice as its top level.
static void *load_nested_datafile(PACKFILE *f, long size)
{
    (void)size;
    return read_datafile_body(f);
}

// load_datafile of a checked file (no "#" object path, the current format).
static DATAFILE *read_datafile(const char *path)
{
    register_datafile_object(DAT_FILE, load_nested_datafile, (void (*)(void *))unload_datafile);
    PACKFILE *f = pack_fopen(path, F_READ_PACKED);
    if (!f)
        return NULL;
    DATAFILE *d = pack_mgetl(f) == DAT_MAGIC ? read_datafile_body(f) : NULL;
    pack_fclose(f);
    return d;
}

// ---- 8-bit bitmaps and their own palettes ----

// The 8-bit bitmaps of the last load that found no palette.
static struct {
    int count;
    const char *first[UNPALETTED_NAMES];
} unpaletted;

int unpaletted_bitmaps(const char **names, int n)
{
    for (int i = 0; i < n && i < unpaletted.count && i < UNPALETTED_NAMES; i++)
        names[i] = unpaletted.first[i];
    return unpaletted.count;
}

// The palette of an 8-bit bitmap of `file`: the palette object of its own
// name (the grabber's bitmap and palette of one picture), else the file's
// first palette object; NULL when it holds none. Names are compared byte by
// byte, ASCII letters in either case (as the reader finds objects), so a
// name that is no valid UTF-8 compares as any other.
static const RGB *own_palette(const DATAFILE *file, const DATAFILE *bitmap)
{
    const char *name = get_datafile_property(bitmap, DAT_NAME);
    const RGB *first = NULL;
    for (const DATAFILE *e = file; e->type != DAT_END; e++) {
        if (e->type != DAT_PALETTE || !e->dat || e->size != (long)sizeof(PALETTE))
            continue;
        if (name[0] && strcasecmp(get_datafile_property(e, DAT_NAME), name) == 0)
            return (const RGB *)e->dat;
        if (!first)
            first = (const RGB *)e->dat;
    }
    return first;
}

// Converts the 8-bit bitmaps of `file` (loaded at 8 bits, keep_8bit_bitmaps
// in jpeg.h) to `depth` as Allegro's loader converts them, but through each
// one's own palette; one without a palette through the palette selected
// now, as Allegro's loader would have. A bitmap whose converted copy cannot
// be had stays at 8 bits (it is drawn through the selected palette).
static void give_own_palettes(DATAFILE *file, int depth, int nesting)
{
    for (DATAFILE *e = file; e->type != DAT_END; e++) {
        if (e->type == DAT_FILE && e->dat && nesting < CHECK_MAX_NESTING) {
            give_own_palettes((DATAFILE *)e->dat, depth, nesting + 1);
            continue;
        }
        if (e->type != DAT_BITMAP || !e->dat || is_lazy_bitmap(e->dat) || bitmap_color_depth((BITMAP *)e->dat) != 8)
            continue;
        const RGB *pal = own_palette(file, e);
        if (!pal) {
            if (unpaletted.count < UNPALETTED_NAMES)
                unpaletted.first[unpaletted.count] = get_datafile_property(e, DAT_NAME);
            unpaletted.count++;
        }
        BITMAP *b = (BITMAP *)e->dat;
        BITMAP *out = create_bitmap_ex(depth, b->w, b->h);
        if (!out)
            continue;
        if (pal)
            select_palette(pal);
        blit(b, out, 0, 0, 0, 0, b->w, b->h);
        if (pal)
            unselect_palette();
        destroy_bitmap(b);
        e->dat = out;
    }
}

// Allegro's load of `alias` with the bitmap loader of jpeg.h in place and
// 8-bit bitmaps drawn through their own palettes.
static DATAFILE *load_with_own_palettes(const char *alias)
{
    register_mapped_bitmaps();
    int depth = _color_load_depth(8, FALSE);
    keep_8bit_bitmaps(depth != 8);
    DATAFILE *d = read_datafile(alias);
    keep_8bit_bitmaps(0);
    unpaletted.count = 0;
    if (d && depth != 8)
        give_own_palettes(d, depth, 0);
    return d;
}

DATAFILE *load_checked_datafile(const char *path)
{
    char alias[PATH_MAX];
    if (!path) {
        check_reason = reason_bad_s;
        return NULL;
    }
    int fd = open_alias(path, alias, sizeof alias);
    if (fd < 0 && access(path, R_OK) != 0) {
        check_reason = reason_unreadable_s;
        return NULL;
    }
    DATAFILE *d = NULL;
    if (check_datafile(alias)) {
        // The check read every value the loader trusts: a load that fails
        // now could not have a block (not every loader says ENOMEM), unless
        // the file could not be read.
        errno = 0;
        d = load_with_own_palettes(alias);
        if (!d)
            check_reason = errno == EIO ? reason_unreadable_s : reason_memory_s;
    }
    if (fd >= 0)
        close(fd);
    return d;
}

// ---- a datafile loaded as its file is written ----
//
// The unpacked issue is written in order. An entry of the top level (a
// property, or an object's chunk) is checked and loaded as soon as all its
// bytes are in the file, with the same check and the same loaders as the
// whole load, so that the datafile is there when the last byte is. Anything
// the whole load would judge otherwise (whole-file packing, an entry the
// check refuses, a load that fails) ends this load: the caller then loads
// the whole file as before, which gives the same datafile or the same
// reason.

// The most memory the entries loaded at once may need (beyond the bytes
// left in the mapping).
static const long long GROWING_LARGEST_NEED = 16ll << 20;

struct growing_datafile {
    int fd;
    char path[64];
    FILE *raw;
    int failed;
    int32_t count, loaded;    // count -1 until the header is read
    long long at;             // the next entry's offset in the file
    DATAFILE *dat;
    DATAFILE_PROPERTY *props; // read for the next object
    int depth;                // the depth 8-bit bitmaps load at
};

// Big-endian 32-bit value of the file at `at` (inside what is written).
static int pread_ml(int fd, long long at, uint32_t *value)
{
    unsigned char b[4];
    if (pread(fd, b, 4, (off_t)at) != 4)
        return 0;
    *value = ((uint32_t)b[0] << 24) | ((uint32_t)b[1] << 16) | ((uint32_t)b[2] << 8) | b[3];
    return 1;
}

// The end of the entry at `at`, at most: after a property's length, or a
// chunk's stored size. -1 while its header is not
// all in the first `ready` bytes, -2 when it is no entry the check takes.
static long long entry_bound(int fd, long long at, long long ready)
{
    uint32_t type, a, b;
    if (at + 12 > ready)
        return -1;
    if (!pread_ml(fd, at, &type) || !pread_ml(fd, at + 4, &a) || !pread_ml(fd, at + 8, &b))
        return -2;
    if (type == (uint32_t)DAT_PROPERTY)
        return (int32_t)b < 0 ? -2 : at + 12 + (int32_t)b;
    // A chunk stores its size in the file first, then its unpacked size
    // (negative when packed).
    (void)b;
    return (int32_t)a < 0 ? -2 : at + 12 + (int32_t)a;
}

int growing_datafile_possible(void)
{
    // Its mapping reserves address space for the largest issue: under a
    // bound of the address space (ulimit -v) that room may be what the
    // issue's own objects need, so the file is loaded whole, as ever.
    struct rlimit rl;
    return getrlimit(RLIMIT_AS, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY;
}

growing_datafile *growing_datafile_begin(const char *path)
{
    growing_datafile *g = path && growing_datafile_possible() ? (growing_datafile *)calloc(1, sizeof *g) : NULL;
    if (!g)
        return NULL;
    g->count = -1;
    g->fd = open(path, O_RDONLY | O_CLOEXEC);
    snprintf(g->path, sizeof g->path, "/proc/self/fd/%d", g->fd);
    g->raw = g->fd >= 0 && access(g->path, R_OK) == 0 ? fopen(g->path, "rb") : NULL;
    if (!g->raw || !begin_growing_mapped_load(g->fd, (long)GROWING_RESERVE)) {
        if (g->raw)
            fclose(g->raw);
        if (g->fd >= 0)
            close(g->fd);
        free(g);
        return NULL;
    }
    return g;
}

int growing_datafile_failed(const growing_datafile *g)
{
    return !g || g->failed;
}

// A top-level packfile of the file at `at` (its bytes read as they are).
static PACKFILE *open_at(growing_datafile *g, long long at)
{
    PACKFILE *f = pack_fopen(g->path, F_READ);
    if (f && at > 0 && pack_fseek(f, (int)at) != 0) {
        pack_fclose(f);
        return NULL;
    }
    return f;
}

// Checks the entries whose bytes are all in the first `ready` bytes, from
// g->at on; returns how many, and their end in *end; -1 when one is refused.
static int check_ready_entries(growing_datafile *g, long long ready, long long *end)
{
    *end = g->at;
    long long bound = entry_bound(g->fd, g->at, ready);
    if (bound == -2)
        return -1;
    if (bound < 0 || bound > ready || g->loaded >= g->count)
        return 0;
    PACKFILE *f = open_at(g, g->at);
    if (!f)
        return -1;
    check_reader r = { f, 0, g->raw };
    int n = 0, objects = g->loaded;
    check_need = check_passing = 0;
    check_mapped = 1;
    check_reason = reason_bad_s;
    while (objects < g->count) {
        bound = entry_bound(g->fd, *end, ready);
        if (bound == -2) {
            n = -1;
            break;
        }
        if (bound < 0 || bound > ready)
            break;
        uint32_t type;
        int ok = get_ml(&r, &type);
        if (ok && type == (uint32_t)DAT_PROPERTY)
            ok = check_property(&r);
        else if (ok) {
            ok = check_object(&r, (int32_t)type, 0);
            objects++;
        }
        long long now = raw_position(f);
        // The check must have read the entry within its bound.
        if (!ok || now < 0 || now > bound) {
            n = -1;
            break;
        }
        *end = now;
        n++;
    }
    check_mapped = 0;
    pack_fclose(f);
    // Entries that need much memory are left to the whole load, which asks
    // for it once, as ever (a second question would be a second failure
    // where memory is short).
    if (n > 0 && (check_need + check_passing > GROWING_LARGEST_NEED || !memory_there(check_need + check_passing))) {
        check_reason = reason_memory_s;
        n = -1;
    }
    return n;
}

// Loads `n` checked entries from g->at on; 0 when one failed.
static int load_entries(growing_datafile *g, int n, long long end)
{
    PACKFILE *f = open_at(g, g->at);
    if (!f)
        return 0;
    register_datafile_object(DAT_FILE, load_nested_datafile, (void (*)(void *))unload_datafile);
    register_mapped_bitmaps();
    keep_8bit_bitmaps(g->depth != 8);
    int ok = 1;
    for (int i = 0; i < n && ok; i++) {
        int type = pack_mgetl(f);
        if (type == DAT_PROPERTY) {
            DATAFILE_PROPERTY prop = { NULL, 0 };
            if (_load_property(&prop, f) != 0 || _add_property(&g->props, &prop) != 0) {
                free(prop.dat);
                ok = 0;
            }
            continue;
        }
        DATAFILE *obj = &g->dat[g->loaded];
        obj->prop = NULL;
        if (!read_object(obj, f, type)) {
            obj->type = DAT_END;
            obj->dat = NULL;
            obj->size = 0;
            ok = 0;
            break;
        }
        obj->prop = g->props;
        g->props = NULL;
        g->loaded++;
        DATAFILE *after = &g->dat[g->loaded];
        after->type = DAT_END;
        after->dat = NULL;
        after->size = 0;
        after->prop = NULL;
    }
    keep_8bit_bitmaps(0);
    // The load read what the check read, to the same end.
    if (ok && raw_position(f) != end)
        ok = 0;
    pack_fclose(f);
    return ok;
}

int growing_datafile_take(growing_datafile *g, long long ready)
{
    if (!g || g->failed)
        return 0;
    if (g->count < 0) {
        uint32_t pack_magic, magic, count;
        if (ready < 12)
            return 1;
        // Only a datafile stored plainly is read as it comes: a packed one
        // (and anything else) is left to the whole load.
        if (!pread_ml(g->fd, 0, &pack_magic) || !pread_ml(g->fd, 4, &magic) || !pread_ml(g->fd, 8, &count) ||
            pack_magic != (uint32_t)F_NOPACK_MAGIC || magic != (uint32_t)DAT_MAGIC || (int32_t)count < 0) {
            g->failed = 1;
            return 0;
        }
        g->count = (int32_t)count;
        g->depth = _color_load_depth(8, FALSE);
        // The array the whole load allocates first; the file must be able
        // to hold that many entries (12 bytes each at least).
        if ((long long)g->count > GROWING_RESERVE / 12 ||
            !(g->dat = (DATAFILE *)calloc((size_t)g->count + 1, sizeof(DATAFILE)))) {
            g->failed = 1;
            return 0;
        }
        g->dat[0].type = DAT_END;
        g->at = 12;
    }
    while (g->loaded < g->count) {
        long long end;
        int n = check_ready_entries(g, ready, &end);
        if (n < 0 || (n > 0 && !load_entries(g, n, end))) {
            g->failed = 1;
            return 0;
        }
        if (n == 0)
            break;
        g->at = end;
    }
    return 1;
}

static void drop_growing(growing_datafile *g)
{
    if (g->props)
        _destroy_property_list(g->props);
    if (g->dat)
        unload_datafile(g->dat);
    if (g->raw)
        fclose(g->raw);
    if (g->fd >= 0)
        close(g->fd);
    free(g);
}

DATAFILE *growing_datafile_end(growing_datafile *g, long long size)
{
    if (!g)
        return NULL;
    if (!g->failed && size > 0)
        growing_datafile_take(g, size);
    if (g->failed || g->count < 0 || g->loaded < g->count || size <= 0) {
        // Unloaded while the mapping still tells its bytes from the heap's.
        if (g->dat)
            unload_datafile(g->dat);
        g->dat = NULL;
        end_growing_mapped_load(NULL, 0);
        drop_growing(g);
        return NULL;
    }
    DATAFILE *d = g->dat;
    g->dat = NULL;
    unpaletted.count = 0;
    if (g->depth != 8)
        give_own_palettes(d, g->depth, 0);
    end_growing_mapped_load(d, (long)size);
    check_reason = NULL;
    drop_growing(g);
    return d;
}

int growing_datafile_complete(const growing_datafile *g)
{
    return g && !g->failed && g->count >= 0 && g->loaded == g->count;
}

int growing_datafile_arriving(growing_datafile *g, long long ready, const char **name, const unsigned char **bytes,
                              long *size, long long *offset)
{
    uint32_t type, a, b;
    if (!g || g->failed || g->count < 0 || g->loaded >= g->count || g->at + 12 > ready ||
        !pread_ml(g->fd, g->at, &type) || !pread_ml(g->fd, g->at + 4, &a) || !pread_ml(g->fd, g->at + 8, &b))
        return 0;
    // Binary data stored plainly: its loader leaves it in the mapping, at
    // the bytes after its chunk's header.
    if (type != (uint32_t)DAT_DATA || a != b || (int32_t)a <= 0)
        return 0;
    const char *found = NULL;
    for (const DATAFILE_PROPERTY *p = g->props; p && p->type != DAT_END; p++)
        if (p->type == DAT_NAME)
            found = p->dat;
    const unsigned char *at = mapped_load_at(g->at + 12);
    if (!found || !at)
        return 0;
    *name = found;
    *bytes = at;
    *size = (long)(int32_t)a;
    *offset = g->at + 12;
    return 1;
}
