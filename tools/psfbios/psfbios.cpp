// psfbios - turns a Linux console font (PSF version 1 or 2, 8 pixels wide,
// 8 or 16 high, uncompressed) into a raw BIOS font: 256 glyphs in DOS code
// page 437 order, one byte per row, which Allegro's `dat -t FONT` imports
// from a .fnt file. Glyphs are picked through the font's Unicode table, so a
// console font in any glyph order gives the DOS layout.
//
//   psfbios input.psf output.fnt
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { CP_SIZE = 256, MAX_GLYPHS = 4096, MAX_CODES = 8 };

// Unicode of each CP437 byte (the IBM PC character set, graphic forms for
// the control bytes 1..31 and 127, as the BIOS draws them).
static const unsigned short cp437[CP_SIZE] = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047, 0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077, 0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};
static_assert(sizeof cp437 / sizeof cp437[0] == CP_SIZE, "one code per byte");

// Second choices where console fonts commonly file the DOS glyph under a
// look-alike (beta for sharp s, micro for mu, ...).
static const struct { int byte; unsigned code; } alternates[] = {
    { 0xE1, 0x03B2 }, { 0xE6, 0x03BC }, { 0xED, 0x03D5 }, { 0xED, 0x2205 }, { 0xEE, 0x2208 },
    { 0xF9, 0x00B7 }, { 0xFA, 0x2219 }, { 0xFF, 0x0020 }, { 0x00, 0x0020 },
};

struct psf_font {
    unsigned char *data;      // the whole file
    long size;
    const unsigned char *glyphs;
    int count, height, bytes_per_glyph;
    int codes[MAX_GLYPHS][MAX_CODES];   // first Unicode values of each glyph, -1 ends
};

static unsigned char *read_file(const char *path, long *size)
{
    FILE *f = fopen(path, "rb");
    if (!f)
        return NULL;
    unsigned char *buf = NULL;
    if (fseek(f, 0, SEEK_END) == 0 && (*size = ftell(f)) > 0 && fseek(f, 0, SEEK_SET) == 0) {
        buf = (unsigned char *)malloc(*size);
        if (buf && fread(buf, 1, *size, f) != (size_t)*size) {
            free(buf);
            buf = NULL;
        }
    }
    fclose(f);
    return buf;
}

static void add_code(psf_font *p, int glyph, int code)
{
    for (int i = 0; i < MAX_CODES; i++)
        if (p->codes[glyph][i] < 0) {
            p->codes[glyph][i] = code;
            if (i + 1 < MAX_CODES)
                p->codes[glyph][i + 1] = -1;
            return;
        }
}

static unsigned le32(const unsigned char *b)
{
    return b[0] | (b[1] << 8) | (b[2] << 16) | ((unsigned)b[3] << 24);
}

// Reads the table of PSF 1 (16-bit values, 0xFFFF ends a glyph, 0xFFFE
// starts a combining sequence, which is skipped).
static int read_table1(psf_font *p, const unsigned char *t, const unsigned char *end)
{
    for (int g = 0; g < p->count; g++) {
        int in_seq = 0;
        for (;;) {
            if (end - t < 2)
                return 0;
            unsigned v = t[0] | (t[1] << 8);
            t += 2;
            if (v == 0xFFFF)
                break;
            if (v == 0xFFFE)
                in_seq = 1;
            else if (!in_seq)
                add_code(p, g, (int)v);
        }
    }
    return 1;
}

// Reads the table of PSF 2 (UTF-8, 0xFF ends a glyph, 0xFE starts a sequence).
static int read_table2(psf_font *p, const unsigned char *t, const unsigned char *end)
{
    for (int g = 0; g < p->count; g++) {
        int in_seq = 0;
        for (;;) {
            if (t >= end)
                return 0;
            unsigned c = *t++;
            if (c == 0xFF)
                break;
            if (c == 0xFE) {
                in_seq = 1;
                continue;
            }
            int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
            c &= extra == 3 ? 0x07 : extra == 2 ? 0x0F : extra == 1 ? 0x1F : 0x7F;
            if (end - t < extra)
                return 0;
            for (int i = 0; i < extra; i++)
                c = (c << 6) | (*t++ & 0x3F);
            if (!in_seq)
                add_code(p, g, (int)c);
        }
    }
    return 1;
}

static const char *parse_psf(psf_font *p)
{
    const unsigned char *d = p->data, *end = p->data + p->size;
    int has_table, width;
    long header;
    if (p->size >= 4 && d[0] == 0x36 && d[1] == 0x04) {
        p->count = (d[2] & 1) ? 512 : 256;
        has_table = (d[2] & 6) != 0;
        p->height = d[3];
        width = 8;
        p->bytes_per_glyph = p->height;
        header = 4;
    } else if (p->size >= 32 && le32(d) == 0x864AB572u) {
        header = le32(d + 8);
        has_table = le32(d + 12) & 1;
        unsigned count = le32(d + 16), bpg = le32(d + 20);
        p->height = (int)le32(d + 24);
        width = (int)le32(d + 28);
        if (count == 0 || count > MAX_GLYPHS || header < 32 || header > p->size)
            return "bad PSF 2 header";
        p->count = (int)count;
        p->bytes_per_glyph = (int)bpg;
    } else {
        return "not a PSF font";
    }
    if (width != 8 || (p->height != 8 && p->height != 16) || p->bytes_per_glyph != p->height)
        return "only fonts 8 pixels wide and 8 or 16 high make a BIOS font";
    if ((long)p->count * p->bytes_per_glyph > p->size - header)
        return "file shorter than its glyphs";
    p->glyphs = d + header;
    for (int g = 0; g < p->count; g++)
        p->codes[g][0] = -1;
    const unsigned char *table = p->glyphs + (long)p->count * p->bytes_per_glyph;
    if (!has_table) {
        // Without a table the glyphs are taken to be in code page order.
        for (int g = 0; g < p->count && g < CP_SIZE; g++)
            add_code(p, g, cp437[g]);
        return NULL;
    }
    int ok = d[0] == 0x36 ? read_table1(p, table, end) : read_table2(p, table, end);
    return ok ? NULL : "broken Unicode table";
}

static int find_glyph(const psf_font *p, int code)
{
    for (int g = 0; g < p->count; g++)
        for (int i = 0; i < MAX_CODES && p->codes[g][i] >= 0; i++)
            if (p->codes[g][i] == code)
                return g;
    return -1;
}

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: psfbios input.psf output.fnt\n");
        return 2;
    }
    static psf_font p;
    p.data = read_file(argv[1], &p.size);
    if (!p.data) {
        fprintf(stderr, "psfbios: cannot read %s\n", argv[1]);
        return 1;
    }
    const char *err = parse_psf(&p);
    if (err) {
        fprintf(stderr, "psfbios: %s: %s\n", argv[1], err);
        return 1;
    }
    static unsigned char out[CP_SIZE * 16];
    int missing = 0;
    for (int b = 0; b < CP_SIZE; b++) {
        int g = find_glyph(&p, cp437[b]);
        for (size_t i = 0; g < 0 && i < sizeof alternates / sizeof alternates[0]; i++)
            if (alternates[i].byte == b)
                g = find_glyph(&p, (int)alternates[i].code);
        if (g < 0) {
            if (b >= 32)
                fprintf(stderr, "psfbios: %s has no glyph for byte 0x%02X (U+%04X)\n", argv[1], b, cp437[b]);
            missing += b >= 32;
            continue;   // bytes below 32 are never drawn; they stay blank
        }
        memcpy(out + b * p.height, p.glyphs + (long)g * p.bytes_per_glyph, p.height);
    }
    if (missing)
        return 1;
    FILE *f = fopen(argv[2], "wb");
    size_t n = (size_t)CP_SIZE * p.height;
    if (!f || fwrite(out, 1, n, f) != n || fclose(f) != 0) {
        fprintf(stderr, "psfbios: cannot write %s\n", argv[2]);
        return 1;
    }
    free(p.data);
    return 0;
}
