// src/issue/jpeg.cpp - the "JPG " datafile object type and the bitmaps of
// mapped loads converted when first used, with their cache of pictures, and
// the baseline JPEG decoder: JFIF, 8-bit samples,
// Huffman coding, one scan, grey or YCbCr with the luminance sampled 1x1,
// 2x1 or 2x2, written in the bitmap's own pixel format. One picture's state
// is a jpg_state; the inverse transform is in jpeg_idct.cpp.
#include "issue/jpeg.h"
#include "issue/jpeg_internal.h"
#include "issue/mapload.h"

#include <allegro/internal/aintern.h>
#include <stdint.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Zig-zag order of the 64 coefficients (T.81, Figure A.6): position k of the
// coded sequence goes to natural index jpg_zigzag[k].
const unsigned char jpg_zigzag[64] = {
     0,  1,  8, 16,  9,  2,  3, 10, 17, 24, 32, 25, 18, 11,  4,  5,
    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13,  6,  7, 14, 21, 28,
    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63
};

// jpg_limit[JPG_LIMIT_OFFSET + v]: v limited to 0..255.
struct jpg_limit_table {
    unsigned char v[JPG_LIMIT_SIZE];
    constexpr jpg_limit_table() : v()
    {
        for (int i = 0; i < JPG_LIMIT_SIZE; i++) {
            int x = i - JPG_LIMIT_OFFSET;
            v[i] = (unsigned char)(x < 0 ? 0 : x > 255 ? 255 : x);
        }
    }
};
static constexpr jpg_limit_table limit_table;
const unsigned char *const jpg_limit = limit_table.v;

// A refused picture loads as this marker: Allegro frees its object array
// twice when a loader returns NULL, so the loader never does.
static char refused_picture_marker;

// ---------------------------------------------------------------------------
// Segment parsers

static int be16(const jpg_state *s, long p)
{
    return (s->data[p] << 8) | s->data[p + 1];
}

int read_sof0(jpg_state *s)
{
    long p = s->pos;
    if (p + 8 >= s->size)
        return JPG_CUT_SHORT;
    if (s->data[p + 3] != 8)
        return JPG_SOF_PRECISION;
    s->height = be16(s, p + 4);
    s->width = be16(s, p + 6);
    int count = s->data[p + 8];
    p += 9;
    for (int i = 0; i < count; i++) {
        if (p >= s->size)
            return JPG_CUT_SHORT;
        int id = s->data[p];
        // Identifiers counted from 0 or from 4 end the list here; the scan
        // header then refuses them.
        if (id < 1 || id > 3)
            break;
        if (p + 2 >= s->size)
            return JPG_CUT_SHORT;
        int sampling = s->data[p + 1], table = s->data[p + 2];
        if (table > 1)
            return JPG_BAD_TABLE_NUMBER;
        s->sampling_h[id] = sampling >> 4;
        s->sampling_v[id] = sampling & 15;
        s->quant_table[id] = table;
        s->frame_ids |= 1 << id;
        if (id == 1)
            s->luma_sampling = (sampling >> 4) * (sampling & 15);
        p += 3;
    }
    s->pos = p;
    return JPG_OK;
}

// A magnitude of n bits as a signed value.
static inline int extend(int v, int n)
{
    return (n && v < (1 << (n - 1))) ? v - (1 << n) + 1 : v;
}

// Builds the look-up form of Huffman table `t` (0, 1: DC; 2, 3: AC) from its
// entries, which stand in canonical order (by length, codes ascending).
static void build_lookup(jpg_state *s, int t)
{
    const jpg_huff_entry *e = s->huffman + t * JPG_HUFF_TABLE_SIZE;
    jpg_huff_lookup *lk = &s->lookup[t];
    s->lookups_built |= 1 << t;
    memset(lk, 0, sizeof *lk);
    for (int len = 0; len < 18; len++)
        lk->maxcode[len] = -1;
    for (int n = 0; n < JPG_HUFF_TABLE_SIZE && e[n].length; n++) {
        int len = e[n].length;
        if (lk->maxcode[len] < 0) {
            lk->mincode[len] = e[n].code;
            lk->first[len] = n;
        }
        lk->maxcode[len] = e[n].code;
        if (len > JPG_FAST_BITS)
            continue;
        int shift = JPG_FAST_BITS - len;
        int from = e[n].code << shift, to = (e[n].code + 1) << shift;
        int size = e[n].value & 15, run = t < 2 ? 0 : e[n].value >> 4;
        int whole = len + size <= JPG_FAST_BITS;
        for (int i = from; i < to; i++) {
            lk->fast[i] = (uint16_t)((len << 8) | e[n].value);
            if (!whole)
                continue;
            if (t >= 2 && e[n].value == 0) {
                lk->coded[i] = JPG_CODED_EOB | len;
                continue;
            }
            int bits = (i >> (JPG_FAST_BITS - len - size)) & ((1 << size) - 1);
            lk->coded[i] = (int32_t)(extend(bits, size) * 65536) | (run << 8) | (len + size);
        }
    }
}

int read_dht(jpg_state *s)
{
    long p = s->pos;
    if (p + 2 >= s->size)
        return JPG_CUT_SHORT;
    int length = be16(s, p + 1);
    int done = 2;
    p += 3;
    while (done < length) {
        if (p + 16 >= s->size)
            return JPG_CUT_SHORT;
        int cls = s->data[p] >> 4, number = s->data[p] & 15;
        if (cls > 1 || number > 1)
            return JPG_BAD_TABLE_NUMBER;
        const unsigned char *counts = s->data + p + 1;
        int total = 0;
        for (int len = 1; len <= 16; len++)
            total += counts[len - 1];
        // A table holds 256 entries; more symbols would be written past it.
        if (total > JPG_HUFF_TABLE_SIZE)
            return JPG_BAD_HUFFMAN;
        if (p + 17 + total > s->size)
            return JPG_CUT_SHORT;
        const unsigned char *values = s->data + p + 17;
        int t = cls * 2 + number;
        jpg_huff_entry *e = s->huffman + t * JPG_HUFF_TABLE_SIZE;
        memset(e, 0, JPG_HUFF_TABLE_SIZE * sizeof *e);
        int code = 0, n = 0;
        for (int len = 1; len <= 16; len++) {
            for (int i = 0; i < counts[len - 1]; i++, n++, code++) {
                e[n].code = code;
                e[n].value = values[n];
                e[n].length = len;
            }
            // More codes than `len` bits can tell apart.
            if (code > (1 << len))
                return JPG_BAD_HUFFMAN;
            code <<= 1;
        }
        if (!s->headers_only)
            build_lookup(s, t);
        p += 17 + total;
        done += 17 + total;
    }
    s->pos = p;
    return JPG_OK;
}

int read_dqt(jpg_state *s)
{
    long p = s->pos;
    if (p + 2 >= s->size)
        return JPG_CUT_SHORT;
    int length = be16(s, p + 1);
    int done = 2;
    p += 3;
    while (done < length) {
        if (p >= s->size)
            return JPG_CUT_SHORT;
        int precision = s->data[p] >> 4, number = s->data[p] & 15;
        if (precision != 0 || number > 1)
            return JPG_DQT_BAD_TABLE;
        if (p + 64 >= s->size)
            return JPG_CUT_SHORT;
        for (int k = 0; k < 64; k++)
            s->quant[number][jpg_zigzag[k]] = s->data[p + 1 + k];
        p += 65;
        done += 65;
    }
    s->pos = p;
    return JPG_OK;
}

int read_sos(jpg_state *s)
{
    long p = s->pos;
    if (p + 3 >= s->size)
        return JPG_CUT_SHORT;
    int count = s->data[p + 3];
    if (count != 1 && count != 3)
        return JPG_SOS_COUNT;
    p += 4;
    for (int i = 0; i < count; i++) {
        if (p + 1 >= s->size)
            return JPG_CUT_SHORT;
        int id = s->data[p], tables = s->data[p + 1];
        if (id < 1 || id > 3)
            return JPG_SOS_IDENT;
        if ((tables >> 4) > 1 || (tables & 15) > 1)
            return JPG_BAD_TABLE_NUMBER;
        s->dc_table[id] = tables >> 4;
        s->ac_table[id] = tables & 15;
        s->scan_ids[i] = id;
        p += 2;
    }
    // Spectral selection and successive approximation: not used.
    if (p + 3 > s->size)
        return JPG_CUT_SHORT;
    s->pos = p + 3;
    s->scan_components = count;
    return JPG_OK;
}

// DRI: the number of MCUs between restart markers.
static int read_dri(jpg_state *s)
{
    long p = s->pos;
    if (p + 4 >= s->size)
        return 0;
    s->restart_interval = be16(s, p + 3);
    s->pos = p + 5;
    return 1;
}

// APP0 must be a JFIF header of version 1.x; its thumbnail is stepped over.
static int read_jfif(jpg_state *s)
{
    long p = s->pos;
    if (p + 16 >= s->size)
        return 0;
    if (be16(s, p + 1) < 16 || memcmp(s->data + p + 3, "JFIF", 5) != 0 || s->data[p + 8] != 1)
        return 0;
    s->pos = p + 17 + 3L * s->data[p + 15] * s->data[p + 16];
    return 1;
}

static int skip_segment(jpg_state *s)
{
    if (s->pos + 2 >= s->size)
        return 0;
    s->pos += 1 + be16(s, s->pos + 1);
    return 1;
}

// ---------------------------------------------------------------------------
// Bit reader

void start_bits(jpg_state *s)
{
    s->buf = 0;
    s->bits = 0;
    s->fake = 0;
    s->stopped = 0;
    s->overrun = 0;
}

// Tops the buffer up to more than 56 bits. A 0xFF 0x00 pair gives the data
// byte 0xFF; any other 0xFF starts a marker, where filling stops and zeros
// follow, as they do past the end of the data.
// Most of the time the next eight bytes hold no 0xFF: as many of them as
// fit go into `buf` (holding `bits` bits, at most 56) at once. 0, nothing
// done, when one of them is 0xFF, when fewer than eight are left or when
// filling has stopped.
static inline int fill_plain(jpg_state *s, uint64_t &buf, int &bits)
{
    if (s->stopped || s->pos + 8 > s->size)
        return 0;
    uint64_t w;
    memcpy(&w, s->data + s->pos, 8);
    w = __builtin_bswap64(w);
    uint64_t x = ~w;   // a byte of 0 here is a byte of 0xFF in the data
    if ((x - 0x0101010101010101ULL) & ~x & 0x8080808080808080ULL)
        return 0;
    int n = (64 - bits) >> 3;
    uint64_t keep = n == 8 ? ~0ULL : ~(~0ULL >> (8 * n));
    buf |= (w & keep) >> bits;
    bits += 8 * n;
    s->pos += n;
    return 1;
}

static void fill_bits(jpg_state *s)
{
    if (s->bits <= 56 && fill_plain(s, s->buf, s->bits))
        return;
    while (s->bits <= 56) {
        unsigned byte = 0;
        if (!s->stopped) {
            if (s->pos >= s->size) {
                s->stopped = 2;
            } else {
                byte = s->data[s->pos];
                if (byte != 0xFF) {
                    s->pos++;
                } else if (s->pos + 1 < s->size && s->data[s->pos + 1] == 0x00) {
                    s->pos += 2;
                } else {
                    int next = s->pos + 1 < s->size ? s->data[s->pos + 1] : -1;
                    s->stopped = (next >= 0xD0 && next <= 0xD7) ? 1 : 2;
                }
            }
        }
        if (s->stopped) {
            byte = 0;
            s->fake += 8;
        }
        s->buf |= (uint64_t)byte << (56 - s->bits);
        s->bits += 8;
    }
}

static inline void drop_bits(jpg_state *s, int n)
{
    s->buf <<= n;
    s->bits -= n;
    if (s->bits < s->fake) {
        s->overrun = 1;
        s->fake = s->bits;
    }
}

int get_bits(jpg_state *s, int n)
{
    if (n == 0)
        return 0;
    if (s->bits < n)
        fill_bits(s);
    int v = (int)(s->buf >> (64 - n));
    drop_bits(s, n);
    return v;
}

// True when only fill bits (all ones, fewer than 8) stand before a restart marker.
static inline int at_restart(const jpg_state *s)
{
    if (s->stopped != 1)
        return 0;
    int real = s->bits - s->fake;
    if (real >= 8)
        return 0;
    return real == 0 || (s->buf >> (64 - real)) == (uint64_t)((1 << real) - 1);
}

static inline int decode_symbol(jpg_state *s, int table)
{
    if (s->bits < 16)
        fill_bits(s);
    if (at_restart(s))
        return -2;
    const jpg_huff_lookup *lk = &s->lookup[table];
    int e = lk->fast[s->buf >> (64 - JPG_FAST_BITS)];
    if (e) {
        drop_bits(s, e >> 8);
        return e & 255;
    }
    int bits16 = (int)(s->buf >> 48);
    for (int len = JPG_FAST_BITS + 1; len <= 16; len++) {
        int code = bits16 >> (16 - len);
        if (code <= lk->maxcode[len] && code >= lk->mincode[len]) {
            drop_bits(s, len);
            return s->huffman[table * JPG_HUFF_TABLE_SIZE + lk->first[len] + code - lk->mincode[len]].value;
        }
    }
    drop_bits(s, 16);
    return -1;
}

int huffman_decode(jpg_state *s, int table)
{
    return decode_symbol(s, table);
}

int huffman_decode_linear(jpg_state *s, int table)
{
    if (s->bits < 16)
        fill_bits(s);
    if (at_restart(s))
        return -2;
    const jpg_huff_entry *e = s->huffman + table * JPG_HUFF_TABLE_SIZE;
    int code = 0;
    for (int len = 1; len <= 16; len++) {
        code = code * 2 + get_bits(s, 1);
        for (int n = 0; n < JPG_HUFF_TABLE_SIZE; n++) {
            if (e[n].length < len)
                continue;
            if (e[n].length > len)
                break;
            if (e[n].code == code)
                return e[n].value;
        }
    }
    return -1;
}

// ---------------------------------------------------------------------------
// Blocks

static inline int limit16(int v)
{
    return v < -32768 ? -32768 : v > 32767 ? 32767 : v;
}

void do_idct(int *block, const int *quant)
{
    int16_t coef[64];
    for (int i = 0; i < 64; i++)
        coef[i] = (int16_t)limit16(block[i] * quant[i]);
    jpg_idct(coef, coef);
    for (int i = 0; i < 64; i++)
        block[i] = coef[i];
}

// What decode_coefficients left in its block: coefficient 0 alone, all
// within rows 0..3 and columns 0..3, any, or the X of a missing code.
enum { BLOCK_DC, BLOCK_SMALL, BLOCK_FULL, BLOCK_MARKED };

static void mark_block(int16_t *block)
{
    memset(block, 0, 64 * sizeof *block);
    for (int i = 0; i < 8; i++) {
        block[9 * i] = 255;
        block[7 * (i + 1)] = 255;
    }
}

// Decodes one block's coefficients into `coef` (natural order, all 0 on
// entry), dequantized with `qz` (the quantization values in zig-zag order)
// and limited to 16 bits (real pictures stay within 12). Returns BLOCK_DC
// when only coefficient 0 may be other than 0, BLOCK_SMALL when none outside
// rows 0..3 and columns 0..3 may be, BLOCK_FULL, or BLOCK_MARKED
// when an AC code was not found: `coef` then holds the X of samples.
static inline int decode_coefficients(jpg_state *s, int16_t *coef, int dc_table, int ac_table, const int *qz,
                                      int *prediction)
{
    const jpg_huff_lookup *dc = &s->lookup[dc_table], *ac = &s->lookup[2 + ac_table];
    int diff = 0;
    if (s->bits < 16)
        fill_bits(s);
    int e = at_restart(s) ? 0 : dc->coded[s->buf >> (64 - JPG_FAST_BITS)];
    if (e) {
        drop_bits(s, e & 31);
        diff = e >> 16;
    } else {
        int t = decode_symbol(s, dc_table);
        if (t >= 0) {
            int n = t & 15;
            diff = extend(get_bits(s, n), n);
        }
    }
    // Real DC values stay within 11 bits; this only tames hostile files.
    int value = *prediction + diff;
    value = value < -32768 ? -32768 : value > 32767 ? 32767 : value;
    *prediction = value;
    coef[0] = (int16_t)limit16(value * qz[0]);

    // The AC codes, with the bit buffer in locals: the state is brought up
    // to date around every call that reads or moves it. `at_marker`: filling
    // stopped at a restart marker (it changes only when filling).
    uint64_t buf = s->buf;
    // `wide` gathers the natural indexes written: bit 2 (column 4..7) or
    // bit 5 (row 4..7) set sends the block to the whole transform.
    int bits = s->bits, fake = s->fake, overrun = 0, at_marker = s->stopped == 1;
    int any_ac = 0, wide = 0, kind = BLOCK_DC;
    for (int k = 1; k < 64;) {
        if (bits < 16 && !fill_plain(s, buf, bits)) {
            s->buf = buf;
            s->bits = bits;
            s->fake = fake;
            fill_bits(s);
            buf = s->buf;
            bits = s->bits;
            fake = s->fake;
            at_marker = s->stopped == 1;
        }
        if (at_marker) {
            s->buf = buf;
            s->bits = bits;
            s->fake = fake;
            if (at_restart(s))
                break;   // the restart marker ends the block as an end-of-block code would
        }
        e = ac->coded[buf >> (64 - JPG_FAST_BITS)];
        int v;
        if (e) {
            int n = e & 31;
            buf <<= n;
            bits -= n;
            if (bits < fake) {
                overrun = 1;
                fake = bits;
            }
            if (e & JPG_CODED_EOB)
                break;
            k += (e >> 8) & 15;
            v = e >> 16;
        } else {
            s->buf = buf;
            s->bits = bits;
            s->fake = fake;
            int t = decode_symbol(s, 2 + ac_table);
            at_marker = s->stopped == 1;
            if (t == -1) {
                mark_block(coef);
                kind = BLOCK_MARKED;
                break;
            }
            if (t == -2 || t == 0) {
                buf = s->buf;
                bits = s->bits;
                fake = s->fake;
                break;
            }
            int n = t & 15;
            v = extend(get_bits(s, n), n);
            k += t >> 4;
            buf = s->buf;
            bits = s->bits;
            fake = s->fake;
            at_marker = s->stopped == 1;
        }
        if (k < 64) {
            int q = v * qz[k], n = jpg_zigzag[k++];
            any_ac |= q;
            wide |= n;
            coef[n] = (int16_t)limit16(q);
        }
    }
    s->overrun |= overrun;
    if (kind == BLOCK_MARKED)
        return kind;
    s->buf = buf;
    s->bits = bits;
    s->fake = fake;
    return !any_ac ? BLOCK_DC : (wide & 0x24) ? BLOCK_FULL : BLOCK_SMALL;
}

// Turns the block that decode_coefficients left into its 64 samples (row
// major, not limited to 0..255).
static inline void block_samples(int kind, int16_t *block)
{
    if (kind == BLOCK_FULL) {
        jpg_idct(block, block);
    } else if (kind == BLOCK_SMALL) {
        jpg_idct_4x4(block, block);
    } else if (kind == BLOCK_DC) {
        // The transform of a lone DC coefficient, without the passes.
        int w = limit16(block[0] * 4);
        int16_t v = (int16_t)(((w * 8192 + 131072) >> 18) + 128);
        for (int i = 0; i < 64; i++)
            block[i] = v;
    }
}

// The quantization table in zig-zag order.
static void zigzag_quant(const int *quant, int *qz)
{
    for (int k = 0; k < 64; k++)
        qz[k] = quant[jpg_zigzag[k]];
}

void decode_block(jpg_state *s, int *block, int dc_table, int ac_table, int quant, int *prediction)
{
    int16_t coef[64];
    int qz[64];
    memset(coef, 0, sizeof coef);
    zigzag_quant(s->quant[quant], qz);
    block_samples(decode_coefficients(s, coef, dc_table, ac_table, qz, prediction), coef);
    for (int i = 0; i < 64; i++)
        block[i] = coef[i];
}

// ---------------------------------------------------------------------------
// Colour and placement

int limit_color(double value)
{
    // Cutting toward zero then limiting to 0..255, without converting values
    // that an int cannot hold.
    if (!(value >= 1.0))
        return 0;
    if (value >= 255.0)
        return 255;
    return (int)value;
}

static constexpr long long floor_div(long long a, long long b)
{
    return a / b - ((a % b != 0 && a < 0) ? 1 : 0);
}

// Whole-number colour terms by chrominance sample. With the constants as
// the fractions 1402/1000, 34414/100000, 71414/100000 and 1772/1000, red and
// blue take the floors of the exact products; green the sum of two floors
// with 20 fraction bits, which is off by less than 2^-19 and so has the
// floor of the exact sum whenever that sum is not a whole number (it is
// then at least 1/100000 above one).
struct jpg_color_tables {
    int r_of_cr[256], b_of_cb[256], g_of_cb[256], g_of_cr[256];
    constexpr jpg_color_tables() : r_of_cr(), b_of_cb(), g_of_cb(), g_of_cr()
    {
        for (int i = 0; i < 256; i++) {
            long long v = i - 128;
            r_of_cr[i] = (int)floor_div(1402 * v, 1000);
            b_of_cb[i] = (int)floor_div(1772 * v, 1000);
            g_of_cb[i] = (int)floor_div(-34414 * v * (1 << 20), 100000);
            g_of_cr[i] = (int)floor_div(-71414 * v * (1 << 20), 100000);
        }
    }
};
static constexpr jpg_color_tables color_tables;

static inline void chroma_terms(int cb, int cr, jpg_chroma_terms *t)
{
    t->cb = cb;
    t->cr = cr;
    t->exact = 0;
    if (cb < 0 || cb > 255 || cr < 0 || cr > 255)
        return;
    t->ir = color_tables.r_of_cr[cr];
    t->ib = color_tables.b_of_cb[cb];
    t->ig = (color_tables.g_of_cb[cb] + color_tables.g_of_cr[cr]) >> 20;
    // The floating results lie far closer to the exact products than the
    // 1/1000 or 1/100000 by which a product that is not a whole number
    // misses one, so they are cut to the same whole numbers. A whole-number
    // green term other than 0 (34414 u + 71414 v a multiple of 100000: only
    // Cb, Cr = 28, 228 and 228, 28) is where the two roundings of the
    // floating form decide instead.
    t->exact = !((cb == 28 && cr == 228) || (cb == 228 && cr == 28));
}

void make_chroma_terms(int cb, int cr, jpg_chroma_terms *t)
{
    chroma_terms(cb, cr, t);
}

void ycc_to_rgb(int y, int cb, int cr, int *rgb)
{
    rgb[0] = limit_color(y + 1.402 * (cr - 128));
    rgb[1] = limit_color(y - 0.34414 * (cb - 128) - 0.71414 * (cr - 128));
    rgb[2] = limit_color(y + 1.772 * (cb - 128));
}

// How a pixel of the bitmap's depth is made from red, green and blue, as
// Allegro's makecol of that depth makes it: each channel loses its low bits
// (15 and 16 bits) and goes to its place.
struct jpg_pixel_format {
    int bytes;                 // 2, 3 or 4
    int shift[3], loss[3];     // red, green, blue
};

// channel[c][JPG_LIMIT_OFFSET + v]: v limited to 0..255, as channel c of a pixel.
struct jpg_channel_tables {
    jpg_pixel_format format;
    uint32_t channel[3][JPG_LIMIT_SIZE];
};

// The tables of the format last asked for (the reader keeps one depth).
static jpg_channel_tables channel_tables;
static int channel_tables_made;

static const jpg_channel_tables *tables_for(const jpg_pixel_format *f)
{
    if (channel_tables_made && memcmp(&channel_tables.format, f, sizeof *f) == 0)
        return &channel_tables;
    channel_tables.format = *f;
    for (int c = 0; c < 3; c++)
        for (int i = 0; i < JPG_LIMIT_SIZE; i++)
            channel_tables.channel[c][i] = (uint32_t)(jpg_limit[i] >> f->loss[c]) << f->shift[c];
    channel_tables_made = 1;
    return &channel_tables;
}

template <int BYTES> static inline void store_pixel(unsigned char *p, uint32_t v)
{
    if (BYTES == 4) {
        memcpy(p, &v, 4);
    } else if (BYTES == 2) {
        uint16_t h = (uint16_t)v;
        memcpy(p, &h, 2);
    } else {
        // Allegro's 24-bit pixels: the low byte first.
        p[0] = (unsigned char)v;
        p[1] = (unsigned char)(v >> 8);
        p[2] = (unsigned char)(v >> 16);
    }
}

static inline int clamp_luma(int y)
{
    return y < JPG_EXACT_Y_MIN ? JPG_EXACT_Y_MIN : y > JPG_EXACT_Y_MAX ? JPG_EXACT_Y_MAX : y;
}

#if defined(__SSE2__)
// Eight pixels of 16 or 32 bits at p from red, green and blue in 16-bit
// lanes (each 0..255), placed as `f` says.
template <int BYTES>
static inline void store8(unsigned char *p, const jpg_pixel_format *f, __m128i r, __m128i g, __m128i b)
{
    r = _mm_srl_epi16(r, _mm_cvtsi32_si128(f->loss[0]));
    g = _mm_srl_epi16(g, _mm_cvtsi32_si128(f->loss[1]));
    b = _mm_srl_epi16(b, _mm_cvtsi32_si128(f->loss[2]));
    __m128i rs = _mm_cvtsi32_si128(f->shift[0]), gs = _mm_cvtsi32_si128(f->shift[1]),
            bs = _mm_cvtsi32_si128(f->shift[2]);
    if (BYTES == 2) {
        __m128i v = _mm_or_si128(_mm_or_si128(_mm_sll_epi16(r, rs), _mm_sll_epi16(g, gs)), _mm_sll_epi16(b, bs));
        _mm_storeu_si128((__m128i *)p, v);
        return;
    }
    const __m128i zero = _mm_setzero_si128();
    __m128i lo = _mm_or_si128(_mm_or_si128(_mm_sll_epi32(_mm_unpacklo_epi16(r, zero), rs),
                                           _mm_sll_epi32(_mm_unpacklo_epi16(g, zero), gs)),
                              _mm_sll_epi32(_mm_unpacklo_epi16(b, zero), bs));
    __m128i hi = _mm_or_si128(_mm_or_si128(_mm_sll_epi32(_mm_unpackhi_epi16(r, zero), rs),
                                           _mm_sll_epi32(_mm_unpackhi_epi16(g, zero), gs)),
                              _mm_sll_epi32(_mm_unpackhi_epi16(b, zero), bs));
    _mm_storeu_si128((__m128i *)p, lo);
    _mm_storeu_si128((__m128i *)(p + 16), hi);
}

// v limited to 0..255 in each 16-bit lane.
static inline __m128i limit8(__m128i v)
{
    return _mm_min_epi16(_mm_max_epi16(v, _mm_setzero_si128()), _mm_set1_epi16(255));
}

// Where the bytes of a 32-bit pixel take red and blue: the format's own
// layout when its channels are whole bytes 0, 8 and 16 with nothing lost
// (Allegro's 32-bit pixels), else PLACE_SHIFTS (shifts and masks).
enum { PLACE_SHIFTS, PLACE_BGRX, PLACE_RGBX };
static int byte_places(const jpg_pixel_format *f)
{
    if (f->bytes != 4 || f->loss[0] || f->loss[1] || f->loss[2] || f->shift[1] != 8)
        return PLACE_SHIFTS;
    if (f->shift[0] == 16 && f->shift[2] == 0)
        return PLACE_BGRX;
    if (f->shift[0] == 0 && f->shift[2] == 16)
        return PLACE_RGBX;
    return PLACE_SHIFTS;
}

// Eight 32-bit pixels at p, the bytes of `lo` (blue, or red: PLACE_RGBX)
// lowest, then `mid`, then `hi`, the fourth 0; each from a 16-bit lane
// limited to 0..255 (packing limits it).
static inline void store8_bytes(unsigned char *p, __m128i lo, __m128i mid, __m128i hi)
{
    const __m128i zero = _mm_setzero_si128();
    __m128i a = _mm_unpacklo_epi8(_mm_packus_epi16(lo, lo), _mm_packus_epi16(mid, mid));
    __m128i b = _mm_unpacklo_epi8(_mm_packus_epi16(hi, hi), zero);
    _mm_storeu_si128((__m128i *)p, _mm_unpacklo_epi16(a, b));
    _mm_storeu_si128((__m128i *)(p + 16), _mm_unpackhi_epi16(a, b));
}

// Eight pixels from red, green and blue sums in 16-bit lanes, each limited
// to 0..255 and placed as `f` (`places`: byte_places(f)) says.
template <int BYTES>
static inline void store8_limited(unsigned char *p, const jpg_pixel_format *f, int places, __m128i r, __m128i g,
                                  __m128i b)
{
    if (BYTES == 4 && places == PLACE_BGRX)
        store8_bytes(p, b, g, r);
    else if (BYTES == 4 && places == PLACE_RGBX)
        store8_bytes(p, r, g, b);
    else
        store8<BYTES>(p, f, limit8(r), limit8(g), limit8(b));
}

static inline __m128i pair16(int a, int b)
{
    return _mm_set1_epi32((int)(((unsigned)(b & 0xFFFF) << 16) | (unsigned)(a & 0xFFFF)));
}

// The whole-number colour terms as multiplications: red floor((v K_R + 2^13)
// / 2^22) of v = Cr - 128, blue the same of u = Cb - 128 with K_B, green
// floor((u K_GB + v K_GR + 123) / 2^23). Each constant is split into a
// high part times 256 and a low byte so that _mm_madd_epi16 makes the
// 32-bit products. For every Cb, Cr in 0..255 but the two pairs of their
// own (chroma_terms) these are color_tables' terms: the constants were
// chosen by trying every pair, and a test tries every pair again.
enum {
    K_R = 5880414, K_B = 7432307, K_GB = -2886854, K_GR = -5990641,
    TERM_RB_SHIFT = 22, TERM_RB_ROUND = 1 << 13, TERM_G_SHIFT = 23, TERM_G_ROUND = 123
};
static constexpr int high_part(int k)
{
    return (k - (k & 255)) / 256;
}

// The terms of eight chrominance pairs (16-bit lanes, each 0..255).
static inline void chroma_terms8(__m128i cb, __m128i cr, __m128i *ir, __m128i *ig, __m128i *ib)
{
    const __m128i c128 = _mm_set1_epi16(128);
    __m128i u = _mm_sub_epi16(cb, c128), v = _mm_sub_epi16(cr, c128);
    __m128i u8 = _mm_slli_epi16(u, 8), v8 = _mm_slli_epi16(v, 8);
    const __m128i kr = pair16(high_part(K_R), K_R & 255), kb = pair16(high_part(K_B), K_B & 255);
    const __m128i kg_high = pair16(high_part(K_GB), high_part(K_GR)), kg_low = pair16(K_GB & 255, K_GR & 255);
    const __m128i rb_round = _mm_set1_epi32(TERM_RB_ROUND), g_round = _mm_set1_epi32(TERM_G_ROUND);
    __m128i rl = _mm_madd_epi16(_mm_unpacklo_epi16(v8, v), kr), rh = _mm_madd_epi16(_mm_unpackhi_epi16(v8, v), kr);
    __m128i bl = _mm_madd_epi16(_mm_unpacklo_epi16(u8, u), kb), bh = _mm_madd_epi16(_mm_unpackhi_epi16(u8, u), kb);
    __m128i gl = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(u8, v8), kg_high),
                               _mm_madd_epi16(_mm_unpacklo_epi16(u, v), kg_low));
    __m128i gh = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(u8, v8), kg_high),
                               _mm_madd_epi16(_mm_unpackhi_epi16(u, v), kg_low));
    *ir = _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(rl, rb_round), TERM_RB_SHIFT),
                          _mm_srai_epi32(_mm_add_epi32(rh, rb_round), TERM_RB_SHIFT));
    *ib = _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(bl, rb_round), TERM_RB_SHIFT),
                          _mm_srai_epi32(_mm_add_epi32(bh, rb_round), TERM_RB_SHIFT));
    *ig = _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(gl, g_round), TERM_G_SHIFT),
                          _mm_srai_epi32(_mm_add_epi32(gh, g_round), TERM_G_SHIFT));
}

// Lanes whose pair has no whole-number terms: a sample outside 0..255, or
// one of the two pairs of their own.
static inline __m128i pairs_without_terms(__m128i cb, __m128i cr)
{
    __m128i outside = _mm_and_si128(_mm_or_si128(cb, cr), _mm_set1_epi16((short)0xFF00));
    __m128i a = _mm_and_si128(_mm_cmpeq_epi16(cb, _mm_set1_epi16(28)), _mm_cmpeq_epi16(cr, _mm_set1_epi16(228)));
    __m128i b = _mm_and_si128(_mm_cmpeq_epi16(cb, _mm_set1_epi16(228)), _mm_cmpeq_epi16(cr, _mm_set1_epi16(28)));
    return _mm_or_si128(outside, _mm_or_si128(a, b));
}
#endif

void jpg_chroma_terms8(const int16_t *cb, const int16_t *cr, int16_t *ir, int16_t *ig, int16_t *ib)
{
#if defined(__SSE2__)
    __m128i r, g, b;
    chroma_terms8(_mm_loadu_si128((const __m128i *)cb), _mm_loadu_si128((const __m128i *)cr), &r, &g, &b);
    _mm_storeu_si128((__m128i *)ir, r);
    _mm_storeu_si128((__m128i *)ig, g);
    _mm_storeu_si128((__m128i *)ib, b);
#else
    for (int i = 0; i < 8; i++) {
        jpg_chroma_terms t;
        chroma_terms(cb[i], cr[i], &t);
        ir[i] = (int16_t)t.ir;
        ig[i] = (int16_t)t.ig;
        ib[i] = (int16_t)t.ib;
    }
#endif
}

template <int BYTES>
static void put_grey_mcu(BITMAP *bmp, const jpg_channel_tables *t, const int16_t *block, int x, int y)
{
    int w = bmp->w - x < 8 ? bmp->w - x : 8;
    int h = bmp->h - y < 8 ? bmp->h - y : 8;
    const uint32_t *tr = t->channel[0] + JPG_LIMIT_OFFSET, *tg = t->channel[1] + JPG_LIMIT_OFFSET,
                   *tb = t->channel[2] + JPG_LIMIT_OFFSET;
#if defined(__SSE2__)
    int places = byte_places(&t->format);
#endif
    for (int r = 0; r < h; r++) {
        unsigned char *p = bmp->line[y + r] + BYTES * x;
        const int16_t *src = block + r * 8;
#if defined(__SSE2__)
        if (BYTES != 3 && w == 8) {
            __m128i v = _mm_loadu_si128((const __m128i *)src);
            store8_limited<BYTES>(p, &t->format, places, v, v, v);
            continue;
        }
#endif
        for (int c = 0; c < w; c++, p += BYTES) {
            int v = clamp_luma(src[c]);
            store_pixel<BYTES>(p, tr[v] | tg[v] | tb[v]);
        }
    }
}

template <int BYTES, int HS, int VS>
static void put_color_mcu(BITMAP *bmp, const jpg_channel_tables *t, int16_t blocks[][64], int x, int y)
{
    const int16_t *cb = blocks[HS * VS], *cr = blocks[HS * VS + 1];
    int w = bmp->w - x < 8 * HS ? bmp->w - x : 8 * HS;
    int h = bmp->h - y < 8 * VS ? bmp->h - y : 8 * VS;
#if defined(__SSE2__)
    // An MCU whose every chrominance pair has whole-number terms: luminance
    // plus a term, limited to 0..255, is the exact form's result for every
    // luminance (see convert_exact), eight pixels at a time (at the right
    // edge, what is left of eight one by one).
    if (BYTES != 3) {
        alignas(16) int16_t term_r[64], term_g[64], term_b[64];
        __m128i without = _mm_setzero_si128();
        for (int i = 0; i < 64; i += 8) {
            __m128i u = _mm_load_si128((const __m128i *)(cb + i)), v = _mm_load_si128((const __m128i *)(cr + i));
            without = _mm_or_si128(without, pairs_without_terms(u, v));
            __m128i ir, ig, ib;
            chroma_terms8(u, v, &ir, &ig, &ib);
            _mm_store_si128((__m128i *)(term_r + i), ir);
            _mm_store_si128((__m128i *)(term_g + i), ig);
            _mm_store_si128((__m128i *)(term_b + i), ib);
        }
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(without, _mm_setzero_si128())) == 0xFFFF) {
            int places = byte_places(&t->format);
            const uint32_t *tr = t->channel[0] + JPG_LIMIT_OFFSET, *tg = t->channel[1] + JPG_LIMIT_OFFSET,
                           *tb = t->channel[2] + JPG_LIMIT_OFFSET;
            for (int r = 0; r < h; r++) {
                unsigned char *p = bmp->line[y + r] + BYTES * x;
                int trow = (r / VS) * 8;
                for (int c0 = 0; c0 < w; c0 += 8, p += 8 * BYTES) {
                    const int16_t *yrow = blocks[(r >> 3) * HS + (c0 >> 3)] + (r & 7) * 8;
                    int at = trow + c0 / HS;
                    if (w - c0 < 8) {
                        for (int c = 0; c < w - c0; c++) {
                            int v = clamp_luma(yrow[c]), i = at + c / HS;
                            uint32_t pixel = tr[v + term_r[i]] | tg[v + term_g[i]] | tb[v + term_b[i]];
                            store_pixel<BYTES>(p + BYTES * c, pixel);
                        }
                        break;
                    }
                    __m128i ir, ig, ib;
                    if (HS == 2) {
                        ir = _mm_loadl_epi64((const __m128i *)(term_r + at));
                        ig = _mm_loadl_epi64((const __m128i *)(term_g + at));
                        ib = _mm_loadl_epi64((const __m128i *)(term_b + at));
                        ir = _mm_unpacklo_epi16(ir, ir);
                        ig = _mm_unpacklo_epi16(ig, ig);
                        ib = _mm_unpacklo_epi16(ib, ib);
                    } else {
                        ir = _mm_load_si128((const __m128i *)(term_r + at));
                        ig = _mm_load_si128((const __m128i *)(term_g + at));
                        ib = _mm_load_si128((const __m128i *)(term_b + at));
                    }
                    __m128i yv = _mm_load_si128((const __m128i *)yrow);
                    store8_limited<BYTES>(p, &t->format, places, _mm_adds_epi16(yv, ir), _mm_adds_epi16(yv, ig),
                                          _mm_adds_epi16(yv, ib));
                }
            }
            return;
        }
    }
#endif
    // Pixel by pixel: 24 bits, and MCUs with a pair that has no whole-number
    // terms.
    jpg_chroma_terms terms[64];
    for (int i = 0; i < 64; i++)
        chroma_terms(cb[i], cr[i], &terms[i]);
    const uint32_t *tr = t->channel[0] + JPG_LIMIT_OFFSET, *tg = t->channel[1] + JPG_LIMIT_OFFSET,
                   *tb = t->channel[2] + JPG_LIMIT_OFFSET;
    for (int r = 0; r < h; r++) {
        unsigned char *p = bmp->line[y + r] + BYTES * x;
        const jpg_chroma_terms *tr_row = terms + (r / VS) * 8;
        for (int c0 = 0; c0 < w; c0 += 8) {
            // One luminance block's row: 8 pixels, or fewer at the right edge.
            const int16_t *yrow = blocks[(r >> 3) * HS + (c0 >> 3)] + (r & 7) * 8;
            const jpg_chroma_terms *tc = tr_row + c0 / HS;
            int n = w - c0 < 8 ? w - c0 : 8;
            for (int c = 0; c < n; c++, p += BYTES) {
                const jpg_chroma_terms *k = &tc[c / HS];
                if (k->exact) {
                    int v = clamp_luma(yrow[c]);
                    store_pixel<BYTES>(p, tr[v + k->ir] | tg[v + k->ig] | tb[v + k->ib]);
                    continue;
                }
                int rgb[3];
                convert_with_terms(yrow[c], k, rgb);
                store_pixel<BYTES>(p, tr[rgb[0]] | tg[rgb[1]] | tb[rgb[2]]);
            }
        }
    }
}

// Writes one decoded MCU (its blocks in stream order) into the bitmap.
typedef void (*put_mcu_fn)(BITMAP *bmp, const jpg_channel_tables *t, int16_t blocks[][64], int x, int y);

template <int BYTES> static void put_grey(BITMAP *bmp, const jpg_channel_tables *t, int16_t blocks[][64], int x, int y)
{
    put_grey_mcu<BYTES>(bmp, t, blocks[0], x, y);
}

template <int BYTES> static put_mcu_fn mcu_writer(int grey, int luma_blocks)
{
    if (grey)
        return put_grey<BYTES>;
    if (luma_blocks == 1)
        return put_color_mcu<BYTES, 1, 1>;
    if (luma_blocks == 2)
        return put_color_mcu<BYTES, 2, 1>;
    return put_color_mcu<BYTES, 2, 2>;
}

// Finds the restart marker at or after the read position and goes on after
// it, with a fresh bit buffer. 0 when another marker or the end comes first.
static int restart_bits(jpg_state *s)
{
    long p = s->pos;
    while (p + 1 < s->size) {
        if (s->data[p] != 0xFF) {
            p++;
            continue;
        }
        int m = s->data[p + 1];
        if (m >= 0xD0 && m <= 0xD7) {
            s->pos = p + 2;
            start_bits(s);
            return 1;
        }
        if (m != 0x00 && m != 0xFF)
            return 0;
        p++;
    }
    return 0;
}

// Blackens what decoding has not reached: from the MCU at x, y (of height
// mcu_h) to the end of its row, and every row below.
static void clear_rest(BITMAP *bmp, int x, int y, int mcu_h)
{
    rectfill(bmp, x, y, bmp->w - 1, y + mcu_h - 1, 0);
    // rectfill swaps reversed corners: no call when no row is left below.
    if (y + mcu_h < bmp->h)
        rectfill(bmp, 0, y + mcu_h, bmp->w - 1, bmp->h - 1, 0);
}

// The pixel format of a bitmap of `depth` (15, 16, 24 or 32 bits) in
// Allegro's current colour positions.
static void pixel_format(int depth, jpg_pixel_format *f)
{
    memset(f, 0, sizeof *f);
    f->bytes = (depth + 7) / 8;
    int *sh = f->shift, *loss = f->loss;
    switch (depth) {
    case 15:
        sh[0] = _rgb_r_shift_15; sh[1] = _rgb_g_shift_15; sh[2] = _rgb_b_shift_15;
        loss[0] = loss[1] = loss[2] = 3;
        break;
    case 16:
        sh[0] = _rgb_r_shift_16; sh[1] = _rgb_g_shift_16; sh[2] = _rgb_b_shift_16;
        loss[0] = 3; loss[1] = 2; loss[2] = 3;
        break;
    case 24:
        sh[0] = _rgb_r_shift_24; sh[1] = _rgb_g_shift_24; sh[2] = _rgb_b_shift_24;
        break;
    default:
        sh[0] = _rgb_r_shift_32; sh[1] = _rgb_g_shift_32; sh[2] = _rgb_b_shift_32;
        break;
    }
}

// Decodes the scan MCU by MCU into the bitmap (of 15, 16, 24 or 32 bits),
// writing its own pixel format. Data that ends early leaves the MCUs not
// yet decoded black.
// Set when a scan stops before its last MCU (decode_scan leaves the rest
// black): jpg_decodes_whole asks for it.
static thread_local int scan_cut_short;

static void decode_scan(jpg_state *s, BITMAP *bmp)
{
    jpg_pixel_format format;
    pixel_format(bitmap_color_depth(bmp), &format);
    const jpg_channel_tables *tables = tables_for(&format);
    int grey = s->scan_components == 1;
    int hs = grey ? 1 : s->sampling_h[1], vs = grey ? 1 : s->sampling_v[1];
    int luma_blocks = grey ? 1 : hs * vs;
    put_mcu_fn put = format.bytes == 4 ? mcu_writer<4>(grey, luma_blocks)
                   : format.bytes == 3 ? mcu_writer<3>(grey, luma_blocks)
                                       : mcu_writer<2>(grey, luma_blocks);
    alignas(16) int16_t blocks[6][64];
    int qz[4][64];
    for (int id = 1; id <= 3; id++)
        zigzag_quant(s->quant[s->quant_table[id]], qz[id]);
    int pred[4] = { 0, 0, 0, 0 };
    int todo = s->restart_interval;

    start_bits(s);
    for (int y = 0; y < s->height; y += 8 * vs) {
        for (int x = 0; x < s->width; x += 8 * hs) {
            if (s->restart_interval) {
                if (todo == 0) {
                    if (!restart_bits(s)) {
                        scan_cut_short = 1;
                        clear_rest(bmp, x, y, 8 * vs);
                        return;
                    }
                    pred[1] = pred[2] = pred[3] = 0;
                    todo = s->restart_interval;
                }
                todo--;
            }
            memset(blocks, 0, (luma_blocks + (grey ? 0 : 2)) * sizeof blocks[0]);
            for (int b = 0; b < luma_blocks; b++)
                block_samples(decode_coefficients(s, blocks[b], s->dc_table[1], s->ac_table[1], qz[1], &pred[1]),
                              blocks[b]);
            if (!grey)
                for (int id = 2; id <= 3; id++) {
                    int16_t *b = blocks[luma_blocks + id - 2];
                    block_samples(decode_coefficients(s, b, s->dc_table[id], s->ac_table[id], qz[id], &pred[id]), b);
                }
            if (s->overrun && s->stopped == 2) {
                scan_cut_short = 1;
                clear_rest(bmp, x, y, 8 * vs);
                return;
            }
            put(bmp, tables, blocks, x, y);
        }
    }
}

// The layouts the decoder handles: a scan of component 1 alone, or of
// components 1, 2, 3 in that order with chrominance once per MCU and
// luminance 1x1, 2x1 or 2x2.
static int layout_handled(const jpg_state *s)
{
    if (s->scan_components == 1)
        return s->scan_ids[0] == 1 && (s->frame_ids & 0x2);
    if (s->scan_ids[0] != 1 || s->scan_ids[1] != 2 || s->scan_ids[2] != 3 || s->frame_ids != 0xE)
        return 0;
    for (int id = 2; id <= 3; id++)
        if (s->sampling_h[id] != 1 || s->sampling_v[id] != 1)
            return 0;
    int h = s->sampling_h[1], v = s->sampling_v[1];
    return (h == 1 && v == 1) || (h == 2 && v == 1) || (h == 2 && v == 2);
}

// Reads every segment up to the scan header. 0 refuses the picture.
static int scan_headers(jpg_state *s)
{
    while (!(s->seen & JPG_SEEN_SOS) && s->pos <= JPG_HEADER_LIMIT) {
        if (s->pos >= s->size)
            return 0;
        if (s->data[s->pos++] != 0xFF)
            continue;
        if (s->pos >= s->size)
            return 0;
        switch (s->data[s->pos]) {
        case 0xC0:
        case 0xC1:
            s->seen |= JPG_SEEN_SOF;
            if (read_sof0(s) != JPG_OK)
                return 0;
            break;
        case 0xC4:
            s->seen |= JPG_SEEN_DHT;
            if (read_dht(s) != JPG_OK)
                return 0;
            break;
        case 0xD8:
            s->seen |= JPG_SEEN_SOI;
            s->pos++;
            break;
        case 0xDA:
            s->seen |= JPG_SEEN_SOS;
            if (read_sos(s) != JPG_OK)
                return 0;
            break;
        case 0xDB:
            s->seen |= JPG_SEEN_DQT;
            if (read_dqt(s) != JPG_OK)
                return 0;
            break;
        case 0xDD:
            s->seen |= JPG_SEEN_DRI;
            if (!read_dri(s))
                return 0;
            break;
        case 0xE0:
            s->seen |= JPG_SEEN_JFIF;
            if (!read_jfif(s))
                return 0;
            break;
        case 0xFE:
            if (!skip_segment(s))
                return 0;
            break;
        default:
            // Other frame kinds (progressive, arithmetic, 12-bit lossless...),
            // other APPn (Exif), EOI, restart markers, fill bytes.
            return 0;
        }
    }
    return (s->seen & JPG_SEEN_NEEDED) == JPG_SEEN_NEEDED;
}

// The headers, and with `lookups` the look-up tables the scan is decoded
// with. Without them the headers still pass or fail alike: the tables'
// checks are all made while reading them.
static int read_headers(jpg_state *s, const unsigned char *data, long size, long max_pixels, int lookups)
{
    memset(s, 0, sizeof *s);
    if (!data || size <= 0)
        return 0;
    s->data = data;
    s->size = size;
    s->headers_only = !lookups;
    if (!scan_headers(s) || !layout_handled(s))
        return 0;
    // The tables no DHT segment defined: empty, so that no code is found.
    if (lookups)
        for (int t = 0; t < 4; t++)
            if (!(s->lookups_built & (1 << t)))
                build_lookup(s, t);
    return s->width > 0 && s->height > 0 && (long)s->width * s->height <= max_pixels;
}

int read_jpg_headers(jpg_state *s, const unsigned char *data, long size, long max_pixels)
{
    return read_headers(s, data, size, max_pixels, 1);
}

// Decodes the scan of a picture whose headers `s` holds into a new bitmap
// of colour depth `depth`. NULL when the bitmap cannot be had.
static BITMAP *decode_to_depth(jpg_state *s, int depth, RGB *palette)
{
    PALETTE scratch;
    RGB *pal = palette ? palette : scratch;
    // 15, 16, 24 and 32 bits are written directly; 8 bits and dithered
    // colour reduction go through a 24-bit picture and Allegro's conversion.
    int direct = depth == 24 || depth == 32 ||
                 ((depth == 15 || depth == 16) && !(_color_conv & COLORCONV_DITHER_HI));
    // The palette is the caller's, or Allegro's conversion needs it.
    if (palette || !direct)
        generate_332_palette(pal);
    BITMAP *bmp = create_bitmap_ex(direct ? depth : 24, s->width, s->height);
    if (!bmp)
        return NULL;
    decode_scan(s, bmp);
    if (!direct)
        bmp = _fixup_loaded_bitmap(bmp, pal, depth);
    return bmp;
}

BITMAP *decode_jpg(const unsigned char *data, long size, RGB *palette, long max_pixels)
{
    jpg_state s;
    if (!read_jpg_headers(&s, data, size, max_pixels))
        return NULL;
    return decode_to_depth(&s, _color_load_depth(24, FALSE), palette);
}

int jpg_decodes_whole(const unsigned char *data, long size)
{
    jpg_state s;
    if (!read_jpg_headers(&s, data, size, JPG_MAX_PIXELS))
        return 0;
    scan_cut_short = 0;
    BITMAP *bmp = decode_to_depth(&s, 24, NULL);
    if (!bmp)
        return 0;
    destroy_bitmap(bmp);
    return !scan_cut_short;
}

int datafile_jpeg_whole(const DATAFILE *d)
{
    if (!d || d->type != DAT_JPG || !jpg_objects_ours() || !d->dat || is_refused_picture(d->dat))
        return 0;
    const jpg_picture *p = (const jpg_picture *)d->dat;
    return p->kind == PICTURE_JPEG && jpg_decodes_whole(p->data, p->size);
}

BITMAP *load_memory_jpg(const unsigned char *data, long size, RGB *palette)
{
    return decode_jpg(data, size, palette, JPG_MAX_PIXELS);
}

BITMAP *load_jpg(const char *filename, RGB *palette)
{
    uint64_t size = file_size_ex(filename);
    if (size == 0 || size > 0x7fffffff)
        return NULL;
    unsigned char *buf = (unsigned char *)_al_malloc(size);
    if (!buf)
        return NULL;
    PACKFILE *f = pack_fopen(filename, "r");
    if (!f) {
        _al_free(buf);
        return NULL;
    }
    long got = pack_fread(buf, (long)size, f);
    pack_fclose(f);
    BITMAP *bmp = got == (long)size ? load_memory_jpg(buf, (long)size, palette) : NULL;
    _al_free(buf);
    return bmp;
}

// ---------------------------------------------------------------------------
// The "JPG " datafile object type, lazy bitmaps and the cache of decoded
// and converted pictures

// Decoded and converted pictures, most recently used first, and the bytes of their pixels.
static struct {
    jpg_picture *newest, *oldest;
    long bytes;
    int count;
    long limit;
} cache = { NULL, NULL, 0, 0, JPG_CACHE_BYTES };

static long picture_bytes(BITMAP *bmp)
{
    return (long)bmp->w * bmp->h * ((bitmap_color_depth(bmp) + 7) / 8);
}

static void unlink_picture(jpg_picture *p)
{
    if (p->newer)
        p->newer->older = p->older;
    else
        cache.newest = p->older;
    if (p->older)
        p->older->newer = p->newer;
    else
        cache.oldest = p->newer;
    p->newer = p->older = NULL;
}

static void push_newest(jpg_picture *p)
{
    p->older = cache.newest;
    p->newer = NULL;
    if (cache.newest)
        cache.newest->newer = p;
    else
        cache.oldest = p;
    cache.newest = p;
}

// Takes a picture's bitmap out of the cache and destroys it.
static void drop_bitmap(jpg_picture *p)
{
    if (!p->bitmap)
        return;
    unlink_picture(p);
    cache.bytes -= picture_bytes(p->bitmap);
    cache.count--;
    destroy_bitmap(p->bitmap);
    p->bitmap = NULL;
}

// Drops the least recently used pictures, but never `keep`, until the cache
// is within its bound.
static void trim_cache(const jpg_picture *keep)
{
    while (cache.bytes > cache.limit && cache.oldest && cache.oldest != keep)
        drop_bitmap(cache.oldest);
}

void clear_jpg_cache(void)
{
    while (cache.oldest)
        drop_bitmap(cache.oldest);
}

void set_jpg_cache_limit(long bytes)
{
    cache.limit = bytes;
    trim_cache(NULL);
}

long jpg_cache_bytes(void)
{
    return cache.bytes;
}

int jpg_cache_count(void)
{
    return cache.count;
}

// The stored 24-bit pixels of `p` as a new bitmap of its depth (24 or 32),
// each pixel makecol24 or makecol32 of its red, green and blue bytes in the
// pixel format `p` keeps (Allegro's own reading and conversion give the
// same, mapload.cpp; a 24-bit pixel's value is laid out low byte first). The
// whole pages of the mapping read are given back to the kernel: they are
// the file's, unchanged, and read again if ever touched. NULL when the
// bitmap cannot be had.
static BITMAP *convert_stored_24(const jpg_picture *p)
{
    BITMAP *bmp = create_bitmap_ex(p->depth, p->width, p->height);
    if (!bmp)
        return NULL;
    const unsigned char *in = p->data;
    for (int y = 0; y < p->height; y++) {
        if (p->depth == 32) {
            uint32_t *out = (uint32_t *)bmp->line[y];
            for (int x = 0; x < p->width; x++, in += 3)
                out[x] = ((uint32_t)in[0] << p->r_shift) | ((uint32_t)in[1] << p->g_shift) |
                         ((uint32_t)in[2] << p->b_shift);
        } else {
            unsigned char *out = bmp->line[y];
            for (int x = 0; x < p->width; x++, in += 3, out += 3) {
                uint32_t v = ((uint32_t)in[0] << p->r_shift) | ((uint32_t)in[1] << p->g_shift) |
                             ((uint32_t)in[2] << p->b_shift);
                out[0] = (unsigned char)v;
                out[1] = (unsigned char)(v >> 8);
                out[2] = (unsigned char)(v >> 16);
            }
        }
    }
    long page = sysconf(_SC_PAGESIZE);
    if (page > 0 && is_mapped_bytes(p->data)) {
        uintptr_t from = ((uintptr_t)p->data + page - 1) & ~(uintptr_t)(page - 1);
        uintptr_t to = ((uintptr_t)p->data + p->size) & ~(uintptr_t)(page - 1);
        if (to > from)
            madvise((void *)from, to - from, MADV_DONTNEED);
    }
    return bmp;
}

// A new bitmap of the picture of `p`: a JPEG decoded (its headers in `s`)
// or stored pixels converted. NULL when the bitmap cannot be had.
static BITMAP *new_picture_bitmap(jpg_picture *p, jpg_state *s)
{
    if (p->kind == PICTURE_STORED_24)
        return convert_stored_24(p);
    return decode_to_depth(s, p->depth, NULL);
}

// The picture's bitmap, decoded now if it is not in the cache. When the
// bitmap cannot be had, the cache is emptied and decoding tried once more.
static BITMAP *picture_bitmap(jpg_picture *p)
{
    if (p->bitmap) {
        if (cache.newest != p) {
            unlink_picture(p);
            push_newest(p);
        }
        return p->bitmap;
    }
    jpg_state s;
    // The headers were taken when the object loaded; the bytes are the same.
    if (p->kind == PICTURE_JPEG && !read_jpg_headers(&s, p->data, p->size, (long)p->width * p->height))
        return NULL;
    BITMAP *bmp = new_picture_bitmap(p, &s);
    if (!bmp && cache.count) {
        clear_jpg_cache();
        bmp = new_picture_bitmap(p, &s);
    }
    if (!bmp)
        return NULL;
    p->bitmap = bmp;
    push_newest(p);
    cache.bytes += picture_bytes(bmp);
    cache.count++;
    trim_cache(p);
    return bmp;
}

// The object over `size` bytes at `data`, whose headers `s` holds when
// `headers_read` (else they are read here); `owned`: the bytes are from
// _al_malloc and go with the object (also when it is refused).
static void *jpg_object(const unsigned char *data, long size, long max_pixels, int owned, jpg_state *s,
                        int headers_read)
{
    if (!headers_read && !read_headers(s, data, size, max_pixels, 0)) {
        if (owned)
            _al_free((void *)data);
        return &refused_picture_marker;
    }
    jpg_picture *p = (jpg_picture *)_al_malloc(sizeof *p);
    if (!p) {
        if (owned)
            _al_free((void *)data);
        return &refused_picture_marker;
    }
    memset(p, 0, sizeof *p);
    p->data = data;
    p->size = size;
    p->owns_data = owned;
    p->width = s->width;
    p->height = s->height;
    p->depth = _color_load_depth(24, FALSE);
    return p;
}

void *make_jpg_object(unsigned char *data, long size, long max_pixels)
{
    jpg_state s;
    return jpg_object(data, size, max_pixels, 1, &s, 0);
}

// The headers of the picture at `data` in a datafile's mapping, read from a
// copy of its first bytes so that loading touches none of the mapping's
// pages: the header scan only reads forward and refuses what it cannot
// finish, so headers it takes from the first bytes are the picture's.
// Headers that end further on are read from the mapping itself.
static int read_mapped_headers(jpg_state *s, const unsigned char *data, long size, long max_pixels)
{
    enum { MAPPED_HEADER_COPY = 4096 };
    unsigned char head[MAPPED_HEADER_COPY];
    long n = read_mapped_bytes(data, head, size < MAPPED_HEADER_COPY ? size : MAPPED_HEADER_COPY);
    if (n > 0 && read_headers(s, head, n, max_pixels, 0))
        return 1;
    if (n == size)
        return 0;
    return read_headers(s, data, size, max_pixels, 0);
}

void *load_datafile_jpg(PACKFILE *f, long size)
{
    if (size <= 0)
        return &refused_picture_marker;
    // Bytes that stay in the mapping of the datafile's file.
    const unsigned char *mapped = take_mapped_bytes(f, size);
    if (mapped) {
        jpg_state s;
        if (!read_mapped_headers(&s, mapped, size, JPG_MAX_PIXELS))
            return &refused_picture_marker;
        return jpg_object(mapped, size, JPG_MAX_PIXELS, 0, &s, 1);
    }
    unsigned char *buf = (unsigned char *)_al_malloc(size);
    if (!buf)
        return &refused_picture_marker;
    if (pack_fread(buf, size, f) != size) {
        _al_free(buf);
        return &refused_picture_marker;
    }
    return make_jpg_object(buf, size, JPG_MAX_PIXELS);
}

void destroy_datafile_jpg(void *data)
{
    if (!data || is_refused_picture(data))
        return;
    jpg_picture *p = (jpg_picture *)data;
    drop_bitmap(p);
    if (p->owns_data)
        _al_free((void *)p->data);
    _al_free(p);
}

int is_refused_picture(const void *data)
{
    return data == &refused_picture_marker;
}

int jpg_objects_ours(void)
{
    for (int i = 0; i < MAX_DATAFILE_TYPES; i++)
        if (_datafile_type[i].type == DAT_JPG)
            return _datafile_type[i].load == load_datafile_jpg;
    return 0;
}

// The placeholder of a lazy bitmap whose record could not be had.
static lazy_bitmap unavailable_bitmap = { LAZY_BITMAP_MARK, 0, {} };

void *make_lazy_bitmap(const unsigned char *pixels, int w, int h, int depth)
{
    lazy_bitmap *b = (lazy_bitmap *)_al_malloc(sizeof *b);
    if (!b)
        return &unavailable_bitmap;
    memset(b, 0, sizeof *b);
    b->mark = LAZY_BITMAP_MARK;
    b->available = 1;
    jpg_picture *p = &b->picture;
    p->data = pixels;
    p->size = (long)w * h * 3;
    p->kind = PICTURE_STORED_24;
    p->width = w;
    p->height = h;
    p->depth = depth == 24 ? 24 : 32;
    p->r_shift = depth == 24 ? _rgb_r_shift_24 : _rgb_r_shift_32;
    p->g_shift = depth == 24 ? _rgb_g_shift_24 : _rgb_g_shift_32;
    p->b_shift = depth == 24 ? _rgb_b_shift_24 : _rgb_b_shift_32;
    return b;
}

int is_lazy_bitmap(const void *data)
{
    // A BITMAP's first member is its width, never negative.
    return data && *(const int *)data == LAZY_BITMAP_MARK;
}

void destroy_lazy_bitmap(void *data)
{
    if (!is_lazy_bitmap(data) || data == &unavailable_bitmap)
        return;
    lazy_bitmap *b = (lazy_bitmap *)data;
    drop_bitmap(&b->picture);
    _al_free(b);
}

// Allegro's own loader and destructor of bitmaps, kept when ours take
// their place.
static void *(*allegro_bitmap_load)(PACKFILE *f, long size);
static void (*allegro_bitmap_destroy)(void *data);

static int keep_8bit;

void keep_8bit_bitmaps(int keep)
{
    keep_8bit = keep;
}

void *load_datafile_bitmap(PACKFILE *f, long size)
{
    int w, h;
    const unsigned char *pixels = take_mapped_bitmap_24(f, size, &w, &h);
    if (pixels)
        return make_lazy_bitmap(pixels, w, h, mapped_bitmaps_stay());
    if (!keep_8bit)
        return allegro_bitmap_load(f, size);
    // Only the expansion of 8-bit pixels is held back: every other depth
    // converts as Allegro converts it.
    int saved = _color_conv;
    _color_conv &= ~COLORCONV_EXPAND_256;
    void *b = allegro_bitmap_load(f, size);
    _color_conv = saved;
    return b;
}

void destroy_datafile_bitmap(void *data)
{
    if (is_lazy_bitmap(data))
        destroy_lazy_bitmap(data);
    else
        allegro_bitmap_destroy(data);
}

void register_mapped_bitmaps(void)
{
    for (int i = 0; i < MAX_DATAFILE_TYPES; i++)
        if (_datafile_type[i].type == DAT_BITMAP) {
            if (_datafile_type[i].load == load_datafile_bitmap)
                return;
            allegro_bitmap_load = _datafile_type[i].load;
            allegro_bitmap_destroy = _datafile_type[i].destroy;
            register_datafile_object(DAT_BITMAP, load_datafile_bitmap, destroy_datafile_bitmap);
            return;
        }
}

// The jpg_picture of a lazy bitmap entry, or NULL (a BITMAP, a placeholder).
static jpg_picture *lazy_picture(const DATAFILE *d)
{
    if (!is_lazy_bitmap(d->dat))
        return NULL;
    lazy_bitmap *b = (lazy_bitmap *)d->dat;
    return b->available ? &b->picture : NULL;
}

// The jpg_picture of a "JPG " entry, or NULL.
static jpg_picture *entry_picture(const DATAFILE *d)
{
    if (d->type != DAT_JPG || !d->dat || is_refused_picture(d->dat) || !jpg_objects_ours())
        return NULL;
    return (jpg_picture *)d->dat;
}

int datafile_picture_size(const DATAFILE *d, int *w, int *h, int *depth)
{
    if (!d || !d->dat)
        return 0;
    if (d->type == DAT_BITMAP && !is_lazy_bitmap(d->dat)) {
        BITMAP *bmp = (BITMAP *)d->dat;
        *w = bmp->w;
        *h = bmp->h;
        *depth = bitmap_color_depth(bmp);
        return 1;
    }
    jpg_picture *p = d->type == DAT_BITMAP ? lazy_picture(d) : entry_picture(d);
    if (!p)
        return 0;
    *w = p->width;
    *h = p->height;
    *depth = p->depth;
    return 1;
}

BITMAP *datafile_picture(const DATAFILE *d)
{
    if (!d || !d->dat)
        return NULL;
    if (d->type == DAT_BITMAP && !is_lazy_bitmap(d->dat))
        return (BITMAP *)d->dat;
    jpg_picture *p = d->type == DAT_BITMAP ? lazy_picture(d) : entry_picture(d);
    return p ? picture_bitmap(p) : NULL;
}
