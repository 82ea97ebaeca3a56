// src/issue/jpeg.cpp - the "JPG " datafile object type and the baseline JPEG
// decoder: JFIF, 8-bit samples, Huffman coding, one scan, grey or YCbCr with
// the luminance sampled 1x1, 2x1 or 2x2. One picture's state is a jpg_state.
#include "issue/jpeg.h"
#include "issue/jpeg_internal.h"

#include <allegro/internal/aintern.h>
#include <string.h>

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

// Builds the look-up form of Huffman table `t` from its entries, which stand
// in canonical order (by length, codes ascending).
static void build_lookup(jpg_state *s, int t)
{
    const jpg_huff_entry *e = s->huffman + t * JPG_HUFF_TABLE_SIZE;
    jpg_huff_lookup *lk = &s->lookup[t];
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
        if (len <= JPG_FAST_BITS) {
            int shift = JPG_FAST_BITS - len;
            int from = e[n].code << shift, to = (e[n].code + 1) << shift;
            for (int i = from; i < to; i++)
                lk->fast[i] = (uint16_t)((len << 8) | e[n].value);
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
static void fill_bits(jpg_state *s)
{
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

// A magnitude of n bits as a signed value.
static inline int extend(int v, int n)
{
    return (n && v < (1 << (n - 1))) ? v - (1 << n) + 1 : v;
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
// Blocks and the inverse transform

// The accurate integer transform of Loeffler, Ligtenberg and Moschytz:
// cosine terms times 2^13, two more fraction bits kept between the passes.
// 64-bit arithmetic, so that no coefficient a file can hold overflows it.
enum {
    FIX_0_298631336 = 2446, FIX_0_390180644 = 3196, FIX_0_541196100 = 4433,
    FIX_0_765366865 = 6270, FIX_0_899976223 = 7373, FIX_1_175875602 = 9633,
    FIX_1_501321110 = 12299, FIX_1_847759065 = 15137, FIX_1_961570560 = 16069,
    FIX_2_053119869 = 16819, FIX_2_562915447 = 20995, FIX_3_072711026 = 25172
};

// One 8-point pass of the butterfly over c0..c7; out[0..7] before descaling.
static inline void idct_1d(int64_t c0, int64_t c1, int64_t c2, int64_t c3,
                           int64_t c4, int64_t c5, int64_t c6, int64_t c7, int64_t *out)
{
    int64_t z1 = (c2 + c6) * FIX_0_541196100;
    int64_t t2 = z1 - c6 * FIX_1_847759065;
    int64_t t3 = z1 + c2 * FIX_0_765366865;
    int64_t t0 = (c0 + c4) * 8192;
    int64_t t1 = (c0 - c4) * 8192;
    int64_t e10 = t0 + t3, e13 = t0 - t3, e11 = t1 + t2, e12 = t1 - t2;

    int64_t o0 = c7, o1 = c5, o2 = c3, o3 = c1;
    int64_t y1 = o0 + o3, y2 = o1 + o2, y3 = o0 + o2, y4 = o1 + o3;
    int64_t z5 = (y3 + y4) * FIX_1_175875602;
    o0 *= FIX_0_298631336;
    o1 *= FIX_2_053119869;
    o2 *= FIX_3_072711026;
    o3 *= FIX_1_501321110;
    y1 *= -FIX_0_899976223;
    y2 *= -FIX_2_562915447;
    y3 = y3 * -FIX_1_961570560 + z5;
    y4 = y4 * -FIX_0_390180644 + z5;
    o0 += y1 + y3;
    o1 += y2 + y4;
    o2 += y2 + y3;
    o3 += y1 + y4;

    out[0] = e10 + o3;
    out[7] = e10 - o3;
    out[1] = e11 + o2;
    out[6] = e11 - o2;
    out[2] = e12 + o1;
    out[5] = e12 - o1;
    out[3] = e13 + o0;
    out[4] = e13 - o0;
}

// The transform of a block of dequantized coefficients whose non-zero ones
// lie in the columns of `cols` and the rows of `rows` (bit n: column or row
// n). Zero inputs drop out of the butterflies exactly, so the shorter forms
// give the same values. Dequantized coefficients stay within 2^23 (15-bit
// values, 8-bit quantization), so the first pass's results fit an int.
static void idct_block(int *block, int cols, int rows)
{
    int work[64];
    int64_t out[8];
    for (int c = 0; c < 8; c++) {
        const int *in = block + c;
        if (!(cols & (1 << c))) {
            for (int r = 0; r < 8; r++)
                work[r * 8 + c] = 0;
            continue;
        }
        if (!(rows & 0xFE) || (!in[8] && !in[16] && !in[24] && !in[32] && !in[40] && !in[48] && !in[56])) {
            int dc = in[0] * 4;
            for (int r = 0; r < 8; r++)
                work[r * 8 + c] = dc;
            continue;
        }
        if (!(rows & 0xFC))
            idct_1d(in[0], in[8], 0, 0, 0, 0, 0, 0, out);
        else if (!(rows & 0xF0))
            idct_1d(in[0], in[8], in[16], in[24], 0, 0, 0, 0, out);
        else
            idct_1d(in[0], in[8], in[16], in[24], in[32], in[40], in[48], in[56], out);
        for (int r = 0; r < 8; r++)
            work[r * 8 + c] = (int)((out[r] + 1024) >> 11);
    }
    for (int r = 0; r < 8; r++) {
        const int *w = work + r * 8;
        int *dst = block + r * 8;
        if (cols == 1) {
            // The full butterfly gives this same value eight times.
            int v = (int)(((int64_t)w[0] * 8192 + 131072) >> 18) + 128;
            for (int k = 0; k < 8; k++)
                dst[k] = v;
            continue;
        }
        if (!(cols & 0xFC))
            idct_1d(w[0], w[1], 0, 0, 0, 0, 0, 0, out);
        else if (!(cols & 0xF0))
            idct_1d(w[0], w[1], w[2], w[3], 0, 0, 0, 0, out);
        else
            idct_1d(w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], out);
        for (int k = 0; k < 8; k++)
            dst[k] = (int)((out[k] + 131072) >> 18) + 128;
    }
}

void do_idct(int *block, const int *quant)
{
    int cols = 0, rows = 0;
    for (int i = 0; i < 64; i++) {
        block[i] *= quant[i];
        if (block[i]) {
            cols |= 1 << (i & 7);
            rows |= 1 << (i >> 3);
        }
    }
    idct_block(block, cols, rows);
}

static void mark_block(int *block)
{
    memset(block, 0, 64 * sizeof *block);
    for (int i = 0; i < 8; i++) {
        block[9 * i] = 255;
        block[7 * (i + 1)] = 255;
    }
}

void decode_block(jpg_state *s, int *block, int dc_table, int ac_table, int quant, int *prediction)
{
    memset(block, 0, 64 * sizeof *block);
    int t = decode_symbol(s, dc_table);
    int diff = 0;
    if (t >= 0) {
        int n = t & 15;
        diff = extend(get_bits(s, n), n);
    }
    // Real DC values stay within 11 bits; this only tames hostile files.
    int dc = *prediction + diff;
    dc = dc < -32768 ? -32768 : dc > 32767 ? 32767 : dc;
    *prediction = dc;
    const int *q = s->quant[quant];
    block[0] = dc * q[0];
    int any_ac = 0, cols = dc && q[0] ? 1 : 0, rows = cols;
    for (int k = 1; k < 64;) {
        t = decode_symbol(s, 2 + ac_table);
        if (t == -1) {
            mark_block(block);
            return;
        }
        if (t == -2 || t == 0)
            break;
        int run = t >> 4, n = t & 15;
        int v = extend(get_bits(s, n), n);
        k += run;
        if (k < 64) {
            int at = jpg_zigzag[k++];
            block[at] = v * q[at];
            if (block[at]) {
                any_ac = 1;
                cols |= 1 << (at & 7);
                rows |= 1 << (at >> 3);
            }
        }
    }
    if (!any_ac) {
        // The transform of a lone DC coefficient, without the passes.
        int64_t w = (int64_t)block[0] * 4;
        int v = (int)((w * 8192 + 131072) >> 18) + 128;
        for (int i = 0; i < 64; i++)
            block[i] = v;
        return;
    }
    idct_block(block, cols, rows);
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

static inline int limit_sample(int v)
{
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

// Byte offsets of red, green and blue in a 24-bit pixel, written in the
// order Allegro's own 24-bit pixel routine writes them (low byte first).
struct jpg_pixel_layout {
    int r, g, b;
};

static void put_grey_mcu(BITMAP *bmp, const jpg_pixel_layout *px, const int *block, int x, int y)
{
    int w = bmp->w - x < 8 ? bmp->w - x : 8;
    int h = bmp->h - y < 8 ? bmp->h - y : 8;
    for (int r = 0; r < h; r++) {
        unsigned char *p = bmp->line[y + r] + 3 * x;
        const int *src = block + r * 8;
        for (int c = 0; c < w; c++, p += 3) {
            unsigned char v = (unsigned char)limit_sample(src[c]);
            p[px->r] = v;
            p[px->g] = v;
            p[px->b] = v;
        }
    }
}

template <int HS, int VS>
static void put_color_mcu(BITMAP *bmp, const jpg_pixel_layout *px, int blocks[][64], int x, int y)
{
    const int *cb = blocks[HS * VS], *cr = blocks[HS * VS + 1];
    jpg_chroma_terms terms[64];
    int exact = 1;
    for (int i = 0; i < 64; i++) {
        chroma_terms(cb[i], cr[i], &terms[i]);
        exact &= terms[i].exact;
    }
    int w = bmp->w - x < 8 * HS ? bmp->w - x : 8 * HS;
    int h = bmp->h - y < 8 * VS ? bmp->h - y : 8 * VS;
    const int ri = px->r, gi = px->g, bi = px->b;
    for (int r = 0; r < h; r++) {
        unsigned char *p = bmp->line[y + r] + 3 * x;
        const jpg_chroma_terms *t = terms + (r / VS) * 8;
        for (int c0 = 0; c0 < w; c0 += 8) {
            // One luminance block's row: 8 pixels, or fewer at the right edge.
            const int *yrow = blocks[(r >> 3) * HS + (c0 >> 3)] + (r & 7) * 8;
            const jpg_chroma_terms *tc = t + c0 / HS;
            int n = w - c0 < 8 ? w - c0 : 8;
            if (exact) {
                for (int c = 0; c < n; c++, p += 3)
                    convert_exact(yrow[c], &tc[c / HS], p, ri, gi, bi);
                continue;
            }
            for (int c = 0; c < n; c++, p += 3) {
                int rgb[3];
                convert_with_terms(yrow[c], &tc[c / HS], rgb);
                p[ri] = (unsigned char)rgb[0];
                p[gi] = (unsigned char)rgb[1];
                p[bi] = (unsigned char)rgb[2];
            }
        }
    }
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

// Decodes the scan MCU by MCU into the 24-bit bitmap. Data that ends early
// leaves the MCUs not yet decoded black.
static void decode_scan(jpg_state *s, BITMAP *bmp)
{
    jpg_pixel_layout px = { _rgb_r_shift_24 / 8, _rgb_g_shift_24 / 8, _rgb_b_shift_24 / 8 };
    int grey = s->scan_components == 1;
    int hs = grey ? 1 : s->sampling_h[1], vs = grey ? 1 : s->sampling_v[1];
    int luma_blocks = hs * vs;
    int blocks[6][64];
    int pred[4] = { 0, 0, 0, 0 };
    int todo = s->restart_interval;

    start_bits(s);
    for (int y = 0; y < s->height; y += 8 * vs) {
        for (int x = 0; x < s->width; x += 8 * hs) {
            if (s->restart_interval) {
                if (todo == 0) {
                    if (!restart_bits(s)) {
                        clear_rest(bmp, x, y, 8 * vs);
                        return;
                    }
                    pred[1] = pred[2] = pred[3] = 0;
                    todo = s->restart_interval;
                }
                todo--;
            }
            if (grey) {
                decode_block(s, blocks[0], s->dc_table[1], s->ac_table[1], s->quant_table[1], &pred[1]);
            } else {
                for (int b = 0; b < luma_blocks; b++)
                    decode_block(s, blocks[b], s->dc_table[1], s->ac_table[1], s->quant_table[1], &pred[1]);
                for (int id = 2; id <= 3; id++)
                    decode_block(s, blocks[luma_blocks + id - 2], s->dc_table[id], s->ac_table[id],
                                 s->quant_table[id], &pred[id]);
            }
            if (s->overrun && s->stopped == 2) {
                clear_rest(bmp, x, y, 8 * vs);
                return;
            }
            if (grey)
                put_grey_mcu(bmp, &px, blocks[0], x, y);
            else if (luma_blocks == 1)
                put_color_mcu<1, 1>(bmp, &px, blocks, x, y);
            else if (luma_blocks == 2)
                put_color_mcu<2, 1>(bmp, &px, blocks, x, y);
            else
                put_color_mcu<2, 2>(bmp, &px, blocks, x, y);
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

int read_jpg_headers(jpg_state *s, const unsigned char *data, long size, long max_pixels)
{
    memset(s, 0, sizeof *s);
    if (!data || size <= 0)
        return 0;
    s->data = data;
    s->size = size;
    for (int t = 0; t < 4; t++)
        build_lookup(s, t);
    if (!scan_headers(s) || !layout_handled(s))
        return 0;
    return s->width > 0 && s->height > 0 && (long)s->width * s->height <= max_pixels;
}

// Decodes the scan of a picture whose headers `s` holds into a new bitmap
// of colour depth `depth`. NULL when the bitmap cannot be had.
static BITMAP *decode_to_depth(jpg_state *s, int depth, RGB *palette)
{
    BITMAP *bmp = create_bitmap_ex(24, s->width, s->height);
    if (!bmp)
        return NULL;
    decode_scan(s, bmp);

    PALETTE scratch;
    RGB *pal = palette ? palette : scratch;
    generate_332_palette(pal);
    if (depth != 24)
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
// The "JPG " datafile object type and the cache of decoded pictures

// Decoded pictures, most recently used first, and the bytes of their pixels.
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
    if (!read_jpg_headers(&s, p->data, p->size, (long)p->width * p->height))
        return NULL;
    BITMAP *bmp = decode_to_depth(&s, p->depth, NULL);
    if (!bmp && cache.count) {
        clear_jpg_cache();
        bmp = decode_to_depth(&s, p->depth, NULL);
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

void *make_jpg_object(unsigned char *data, long size, long max_pixels)
{
    jpg_state s;
    if (!read_jpg_headers(&s, data, size, max_pixels)) {
        _al_free(data);
        return &refused_picture_marker;
    }
    jpg_picture *p = (jpg_picture *)_al_malloc(sizeof *p);
    if (!p) {
        _al_free(data);
        return &refused_picture_marker;
    }
    memset(p, 0, sizeof *p);
    p->data = data;
    p->size = size;
    p->width = s.width;
    p->height = s.height;
    p->depth = _color_load_depth(24, FALSE);
    return p;
}

void *load_datafile_jpg(PACKFILE *f, long size)
{
    if (size <= 0)
        return &refused_picture_marker;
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
    _al_free(p->data);
    _al_free(p);
}

int is_refused_picture(const void *data)
{
    return data == &refused_picture_marker;
}

// True when "JPG " objects load through load_datafile_jpg; otherwise they
// hold the file's raw bytes.
static int jpg_objects_ours(void)
{
    for (int i = 0; i < MAX_DATAFILE_TYPES; i++)
        if (_datafile_type[i].type == DAT_JPG)
            return _datafile_type[i].load == load_datafile_jpg;
    return 0;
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
    if (d->type == DAT_BITMAP) {
        BITMAP *bmp = (BITMAP *)d->dat;
        *w = bmp->w;
        *h = bmp->h;
        *depth = bitmap_color_depth(bmp);
        return 1;
    }
    jpg_picture *p = entry_picture(d);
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
    if (d->type == DAT_BITMAP)
        return (BITMAP *)d->dat;
    jpg_picture *p = entry_picture(d);
    return p ? picture_bitmap(p) : NULL;
}
