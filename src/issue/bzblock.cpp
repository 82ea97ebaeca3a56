// src/issue/bzblock.cpp - the bzip2 block decoder: bit reading, the Huffman
// tables as first-level look-up tables, move-to-front, the links of the
// inverse Burrows-Wheeler transform, the walk in pieces, the runs undone and
// the block CRC (slicing by 8).
//
// The walk goes backwards: position i of the last column L links to
// LF(i) = C[L[i]] + (occurrences of L[i] in L[0, i)), the row of the
// rotation one place earlier in the text, so the links are made in order (the
// occurrences as the symbols are decoded, C added in one pass after; no
// scattered writes) and the walk from the original row gives the block's
// bytes from its last to its first. A walk that comes back to the original
// row before it has visited every row is a permutation of several cycles:
// a periodic block, or a damaged one; libbz2 walks such blocks forwards and
// gets other bytes unless the cycle's length divides the block's, so those
// are refused rather than decoded differently.
#include "issue/bzblock.h"

#include <pthread.h>
#include <string.h>

enum {
    MAX_GROUPS = 6,
    MIN_GROUPS = 2,
    MAX_ALPHA = 258,
    MAX_CODE_LEN = 20,
    GROUP_SIZE = 50,
    MAX_SELECTORS = 2 + 900000 / GROUP_SIZE,   // libbz2 reads more but uses these
    RUN_SYMBOLS = 21,                          // RUNA/RUNB in one run: weights up to 2^20
    LUT_BITS = 10,
    LUT_SLOW = 0,                              // entry length: a code longer than LUT_BITS
    LUT_BAD = 31,                              // entry length: no code (a damaged block)
    // The most bits one group of symbols reads, with the 64-bit look-ahead.
    GROUP_BITS = GROUP_SIZE * MAX_CODE_LEN + 64,
    TAIL_BYTES = 512,
    LINK_MASK = 0xfffff,                       // links: rows below 2^20 > 900000
    PIECES_PER_CHAIN = 8,
    SEGMENTS = BZBLOCK_CHAINS * PIECES_PER_CHAIN,
    CHUNK = 2048,                              // the pieces write their bytes in chunks of this size
    POOL_BYTES_OVER = (SEGMENTS + 1) * CHUNK,  // a piece's last chunk is partly used
    POOL_CHUNKS = 9 * BZBLOCK_LEVEL_SIZE / CHUNK + SEGMENTS + 2,
    PIECES_FROM = 16384,                       // smaller blocks are walked whole
};

static const uint64_t block_magic = 0x314159265359ull;
static const uint32_t START_FLAG = 0x80000000u;     // a row where a piece of the walk starts

// The run lengths of bzip2's block randomisation (the format's table; an
// old compressor flipped the low bit of the byte that ends each run).
static const short rand_runs[512] = {
    619, 720, 127, 481, 931, 816, 813, 233, 566, 247, 985, 724, 205, 454, 863, 491,
    741, 242, 949, 214, 733, 859, 335, 708, 621, 574, 73, 654, 730, 472, 419, 436,
    278, 496, 867, 210, 399, 680, 480, 51, 878, 465, 811, 169, 869, 675, 611, 697,
    867, 561, 862, 687, 507, 283, 482, 129, 807, 591, 733, 623, 150, 238, 59, 379,
    684, 877, 625, 169, 643, 105, 170, 607, 520, 932, 727, 476, 693, 425, 174, 647,
    73, 122, 335, 530, 442, 853, 695, 249, 445, 515, 909, 545, 703, 919, 874, 474,
    882, 500, 594, 612, 641, 801, 220, 162, 819, 984, 589, 513, 495, 799, 161, 604,
    958, 533, 221, 400, 386, 867, 600, 782, 382, 596, 414, 171, 516, 375, 682, 485,
    911, 276, 98, 553, 163, 354, 666, 933, 424, 341, 533, 870, 227, 730, 475, 186,
    263, 647, 537, 686, 600, 224, 469, 68, 770, 919, 190, 373, 294, 822, 808, 206,
    184, 943, 795, 384, 383, 461, 404, 758, 839, 887, 715, 67, 618, 276, 204, 918,
    873, 777, 604, 560, 951, 160, 578, 722, 79, 804, 96, 409, 713, 940, 652, 934,
    970, 447, 318, 353, 859, 672, 112, 785, 645, 863, 803, 350, 139, 93, 354, 99,
    820, 908, 609, 772, 154, 274, 580, 184, 79, 626, 630, 742, 653, 282, 762, 623,
    680, 81, 927, 626, 789, 125, 411, 521, 938, 300, 821, 78, 343, 175, 128, 250,
    170, 774, 972, 275, 999, 639, 495, 78, 352, 126, 857, 956, 358, 619, 580, 124,
    737, 594, 701, 612, 669, 112, 134, 694, 363, 992, 809, 743, 168, 974, 944, 375,
    748, 52, 600, 747, 642, 182, 862, 81, 344, 805, 988, 739, 511, 655, 814, 334,
    249, 515, 897, 955, 664, 981, 649, 113, 974, 459, 893, 228, 433, 837, 553, 268,
    926, 240, 102, 654, 459, 51, 686, 754, 806, 760, 493, 403, 415, 394, 687, 700,
    946, 670, 656, 610, 738, 392, 760, 799, 887, 653, 978, 321, 576, 617, 626, 502,
    894, 679, 243, 440, 680, 879, 194, 572, 640, 724, 926, 56, 204, 700, 707, 151,
    457, 449, 797, 195, 791, 558, 945, 679, 297, 59, 87, 824, 713, 663, 412, 693,
    342, 606, 134, 108, 571, 364, 631, 212, 174, 643, 304, 329, 343, 97, 430, 751,
    497, 314, 983, 374, 822, 928, 140, 206, 73, 263, 980, 736, 876, 478, 430, 305,
    170, 514, 364, 692, 829, 82, 855, 953, 676, 246, 369, 970, 294, 750, 807, 827,
    150, 790, 288, 923, 804, 378, 215, 828, 592, 281, 565, 555, 710, 82, 896, 831,
    547, 261, 524, 462, 293, 465, 502, 56, 661, 821, 976, 991, 658, 869, 905, 758,
    745, 193, 768, 550, 608, 933, 378, 286, 215, 979, 792, 961, 61, 688, 793, 644,
    986, 403, 106, 366, 905, 644, 372, 567, 466, 434, 645, 210, 389, 550, 919, 135,
    780, 773, 635, 389, 707, 100, 626, 958, 165, 504, 920, 176, 193, 713, 857, 265,
    203, 50, 668, 108, 645, 990, 626, 197, 510, 357, 358, 850, 858, 364, 936, 638
};

// ---- the CRC ----

// crc_table[k][v]: the CRC register after byte v and k zero bytes, from a
// zero register (polynomial 0x04c11db7, most significant bit first).
static uint32_t crc_table[8][256];

static void fill_crc_table(void)
{
    for (int v = 0; v < 256; v++) {
        uint32_t c = (uint32_t)v << 24;
        for (int i = 0; i < 8; i++)
            c = (c & 0x80000000u) ? (c << 1) ^ 0x04c11db7u : c << 1;
        crc_table[0][v] = c;
    }
    for (int k = 1; k < 8; k++)
        for (int v = 0; v < 256; v++) {
            uint32_t c = crc_table[k - 1][v];
            crc_table[k][v] = (c << 8) ^ crc_table[0][c >> 24];
        }
}

static pthread_once_t crc_once = PTHREAD_ONCE_INIT;

static uint32_t load_be32(const unsigned char *p)
{
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
}

unsigned bzblock_crc(unsigned crc, const unsigned char *data, size_t size)
{
    pthread_once(&crc_once, fill_crc_table);
    uint32_t c = crc;
    for (; size >= 8; size -= 8, data += 8) {
        uint32_t a = c ^ load_be32(data), b = load_be32(data + 4);
        c = crc_table[7][a >> 24] ^ crc_table[6][(a >> 16) & 0xff] ^ crc_table[5][(a >> 8) & 0xff] ^
            crc_table[4][a & 0xff] ^ crc_table[3][b >> 24] ^ crc_table[2][(b >> 16) & 0xff] ^
            crc_table[1][(b >> 8) & 0xff] ^ crc_table[0][b & 0xff];
    }
    for (; size; size--, data++)
        c = (c << 8) ^ crc_table[0][(c >> 24) ^ *data];
    return c;
}

// ---- bits, most significant first ----

static uint64_t load_be64(const unsigned char *p)
{
    uint64_t v;
    memcpy(&v, p, 8);
    return __builtin_bswap64(v);
}

// The header's reader: every read checked against the end of the data.
struct bit_reader {
    const unsigned char *d;
    size_t size;
    uint64_t pos, limit;    // in bits; limit = size * 8
    int over;               // a read went past the end
};

// `n` (1..32) bits; 0 and `over` set when fewer are left.
static unsigned get_bits(bit_reader *r, int n)
{
    if (r->pos + n > r->limit) {
        r->over = 1;
        r->pos = r->limit;
        return 0;
    }
    size_t byte = (size_t)(r->pos >> 3);
    uint64_t v = 0;
    if (byte + 8 <= r->size)
        v = load_be64(r->d + byte);
    else
        for (int i = 0; i < 8; i++)
            v = (v << 8) | (byte + i < r->size ? r->d[byte + i] : 0);
    v = (v << (r->pos & 7)) >> (64 - n);
    r->pos += n;
    return (unsigned)v;
}

// ---- the Huffman tables ----

// One coding table as libbz2 decodes it: canonical codes in order of length
// and symbol, read one length at a time from the shortest; a length whose
// codes do not hold the bits read goes on to the next. lut[] gives that
// search's result for the next LUT_BITS bits: the symbol << 5 | its length.
struct huff_table {
    uint16_t lut[1 << LUT_BITS];
    int64_t first[MAX_CODE_LEN + 1];    // the first code of each length
    int count[MAX_CODE_LEN + 1];        // codes of each length
    int offset[MAX_CODE_LEN + 1];       // codes shorter than each length
    uint16_t sorted[MAX_ALPHA];         // the symbols in code order
    int min_len, max_len;
};

// The symbol of code `zvec` of length `len`, or -1 (not a code of that
// length); -2 when libbz2 would take it as a code but has no symbol for it
// (more codes than the length can hold): a damaged block.
static int code_symbol(const huff_table *t, int len, int64_t zvec, int alpha)
{
    if (zvec >= t->first[len] + t->count[len])
        return -1;
    int64_t i = t->offset[len] + (zvec - t->first[len]);
    return i < alpha ? t->sorted[i] : -2;
}

static void make_table(huff_table *t, const unsigned char *lengths, int alpha)
{
    memset(t->count, 0, sizeof t->count);
    t->min_len = MAX_CODE_LEN;
    t->max_len = 1;
    for (int i = 0; i < alpha; i++) {
        t->count[lengths[i]]++;
        t->min_len = lengths[i] < t->min_len ? lengths[i] : t->min_len;
        t->max_len = lengths[i] > t->max_len ? lengths[i] : t->max_len;
    }
    int n = 0;
    int64_t code = 0;
    for (int len = 1; len <= MAX_CODE_LEN; len++) {
        t->offset[len] = n;
        for (int i = 0; i < alpha; i++)
            if (lengths[i] == len)
                t->sorted[n++] = (uint16_t)i;
        t->first[len] = code;
        code = (code + t->count[len]) << 1;
    }
    for (int p = 0; p < (1 << LUT_BITS); p++) {
        uint16_t e = LUT_SLOW;
        for (int len = t->min_len; len <= t->max_len && len <= LUT_BITS; len++) {
            int sym = code_symbol(t, len, p >> (LUT_BITS - len), alpha);
            if (sym == -1)
                continue;
            e = sym < 0 ? (uint16_t)LUT_BAD : (uint16_t)(sym << 5 | len);
            break;
        }
        if (e == LUT_SLOW && t->max_len <= LUT_BITS)
            e = LUT_BAD;    // no code begins with these bits
        t->lut[p] = e;
    }
}

// A code longer than LUT_BITS at the top of `peek`: its symbol and length,
// or 0 when none is (libbz2 reads on to 20 bits and gives up).
static int decode_long(const huff_table *t, uint64_t peek, int alpha, unsigned *sym, unsigned *len)
{
    int from = t->min_len > LUT_BITS + 1 ? t->min_len : LUT_BITS + 1;
    for (int l = from; l <= t->max_len; l++) {
        int s = code_symbol(t, l, (int64_t)(peek >> (64 - l)), alpha);
        if (s == -1)
            continue;
        if (s < 0)
            return 0;
        *sym = (unsigned)s;
        *len = (unsigned)l;
        return 1;
    }
    return 0;
}

// ---- reading a block ----

size_t bzblock_memory(int level)
{
    return (size_t)level * BZBLOCK_LEVEL_SIZE * 5 + POOL_BYTES_OVER;
}

struct block_header {
    unsigned char seq[256];             // the bytes in use, in order
    int in_use, alpha, groups;
    int selector_count;
    unsigned char selectors[MAX_SELECTORS];
    huff_table tables[MAX_GROUPS];
};

// The symbol map, the tables and the selectors. Returns 0 when damaged.
static int read_header(bit_reader *r, block_header *h)
{
    unsigned used16 = get_bits(r, 16);
    h->in_use = 0;
    for (int i = 0; i < 16; i++)
        if (used16 & (0x8000u >> i)) {
            unsigned used = get_bits(r, 16);
            for (int j = 0; j < 16; j++)
                if (used & (0x8000u >> j))
                    h->seq[h->in_use++] = (unsigned char)(i * 16 + j);
        }
    if (r->over || h->in_use == 0)
        return 0;
    h->alpha = h->in_use + 2;
    h->groups = (int)get_bits(r, 3);
    int count = (int)get_bits(r, 15);
    if (h->groups < MIN_GROUPS || h->groups > MAX_GROUPS || count < 1)
        return 0;
    unsigned char order[MAX_GROUPS];
    for (int i = 0; i < h->groups; i++)
        order[i] = (unsigned char)i;
    for (int i = 0; i < count; i++) {
        int j = 0;
        while (get_bits(r, 1)) {
            if (++j >= h->groups)
                return 0;
        }
        if (r->over)
            return 0;
        if (i < MAX_SELECTORS) {
            unsigned char v = order[j];
            memmove(order + 1, order, (size_t)j);
            order[0] = v;
            h->selectors[i] = v;
        }
    }
    h->selector_count = count < MAX_SELECTORS ? count : MAX_SELECTORS;
    for (int t = 0; t < h->groups; t++) {
        unsigned char lengths[MAX_ALPHA];
        int len = (int)get_bits(r, 5);
        for (int i = 0; i < h->alpha; i++) {
            for (;;) {
                if (len < 1 || len > MAX_CODE_LEN || r->over)
                    return 0;
                if (!get_bits(r, 1))
                    break;
                len += get_bits(r, 1) ? -1 : 1;
            }
            lengths[i] = (unsigned char)len;
        }
        make_table(&h->tables[t], lengths, h->alpha);
    }
    return !r->over;
}

// Moves mtf[n] to the front. mtf has 16 bytes of slack before it: the
// 16-byte steps from the top may read and write them, so a short move is
// one step too (a loop of single bytes became a call to memmove).
static inline unsigned char move_to_front(unsigned char *mtf, unsigned n)
{
    unsigned char c = mtf[n];
    for (int i = (int)n; i > 0; i -= 16) {
        unsigned char step[16];
        memcpy(step, mtf + i - 16, 16);
        memcpy(mtf + i - 15, step, 16);
    }
    mtf[0] = c;
    return c;
}

int bzblock_read(const unsigned char *data, size_t size, uint64_t bit, int level, void *work, bzblock *b)
{
    if (level < 1 || level > 9 || bit > (uint64_t)size * 8)
        return 0;
    bit_reader r = {data, size, bit, (uint64_t)size * 8, 0};
    uint64_t magic = (uint64_t)get_bits(&r, 24) << 24;
    magic |= get_bits(&r, 24);
    memset(b, 0, sizeof *b);
    b->level = level;
    b->tt = (uint32_t *)work;
    b->raw = (unsigned char *)work + (size_t)level * BZBLOCK_LEVEL_SIZE * 4;
    b->stored_crc = get_bits(&r, 32);
    b->randomised = (int)get_bits(&r, 1);
    b->orig_ptr = get_bits(&r, 24);
    if (magic != block_magic || r.over)
        return 0;
    block_header h;
    if (!read_header(&r, &h))
        return 0;

    const unsigned max = (unsigned)level * BZBLOCK_LEVEL_SIZE;
    const unsigned eob = (unsigned)h.alpha - 1;
    uint32_t *tt = b->tt;
    unsigned counts[256];
    memset(counts, 0, sizeof counts);
    unsigned char mtf_space[16 + 256];
    unsigned char *mtf = mtf_space + 16;
    memset(mtf_space, 0, sizeof mtf_space);
    memcpy(mtf, h.seq, (size_t)h.in_use);
    unsigned n = 0, run = 0;
    int run_bits = 0;

    // The symbols are read straight from `data` while a whole group's bits
    // and the look-ahead are inside it, then from a zero-padded copy of the
    // last bytes; `base` is the copy's place in the data, in bits.
    unsigned char tail[TAIL_BYTES];
    const unsigned char *p = data;
    uint64_t pos = r.pos, limit = r.limit, base = 0;
    for (int g = 0;; g++) {
        if (g >= h.selector_count)
            return 0;
        if (p == data && pos + GROUP_BITS > limit) {
            size_t byte = (size_t)(pos >> 3);
            memset(tail, 0, sizeof tail);
            memcpy(tail, data + byte, size - byte);
            p = tail;
            base = (uint64_t)byte * 8;
            pos -= base;
            limit -= base;
        }
        const huff_table *t = &h.tables[h.selectors[g]];
        for (int k = 0; k < GROUP_SIZE; k++) {
            uint64_t peek = load_be64(p + (pos >> 3)) << (pos & 7);
            unsigned e = t->lut[peek >> (64 - LUT_BITS)];
            unsigned len = e & 31, sym = e >> 5;
            if (len == LUT_SLOW || len == LUT_BAD) {
                if (len == LUT_BAD || !decode_long(t, peek, h.alpha, &sym, &len))
                    return 0;
            }
            pos += len;
            if (sym <= 1) {             // RUNA, RUNB: digits of a run length, weights 1, 2, 4, ...
                if (run_bits >= RUN_SYMBOLS)
                    return 0;
                run += (sym + 1) << run_bits;
                run_bits++;
                continue;
            }
            if (run_bits) {
                unsigned char c = mtf[0];
                if (run > max - n)
                    return 0;
                uint32_t first = counts[c] << 8 | c;
                counts[c] += run;
                for (unsigned i = 0; i < run; i++)
                    tt[n + i] = first + (i << 8);
                n += run;
                run = 0;
                run_bits = 0;
            }
            if (sym == eob)
                goto done;
            if (n >= max)
                return 0;
            unsigned char c = move_to_front(mtf, sym - 1);
            tt[n++] = counts[c]++ << 8 | c;
        }
        if (pos > limit)
            return 0;
    }
done:
    if (pos > limit || b->orig_ptr >= n)
        return 0;
    b->end_bit = base + pos;
    b->count = n;
    // The links: each position holds its byte c and the occurrences of c
    // before it; LF adds the count of the bytes below c.
    uint32_t below[256];
    uint32_t sum = 0;
    for (int c = 0; c < 256; c++) {
        below[c] = sum << 8;
        sum += counts[c];
    }
    for (unsigned i = 0; i < n; i++)
        tt[i] += below[tt[i] & 0xff];
    return 1;
}

// ---- the walk ----

// The walk in one piece, from the original row: used for small blocks, and
// for the blocks the walk in pieces finds to be of several cycles. A walk
// that comes back to the original row after m of its n steps: when m
// divides n the block is periodic (u repeated n/m times, as a block of one
// long run of bytes can be), and walking on, in either direction, repeats
// the m bytes: they are copied. Otherwise the block is damaged (libbz2's
// forward walk would give other bytes). Returns 0 then.
static int walk_whole(bzblock *b)
{
    const uint32_t *tt = b->tt;
    unsigned n = b->count, k = n;
    uint32_t orig = b->orig_ptr, pos = orig;
    unsigned char *raw = b->raw;
    while (k) {
        uint32_t v = tt[pos];
        raw[--k] = (unsigned char)v;
        pos = (v >> 8) & LINK_MASK;
        if (pos == orig)
            break;
    }
    if (pos != orig)
        return 0;
    unsigned m = n - k;
    if (n % m)
        return 0;
    while (k-- > 0)
        raw[k] = raw[k + m];
    return 1;
}

// The walk in pieces: SEGMENTS rows (the original row and rows spread over
// the block) are marked with START_FLAG, and from each a piece is walked
// until it reaches a marked row; `chains` pieces are walked at once, so that
// their cache misses overlap. Each piece writes its bytes (last first) in
// chunks of the pool; then the pieces are put in order, the text's end
// being the original row's piece and each piece followed, walking
// backwards, by the piece of the row it stopped at.
struct walk_piece {
    uint32_t start;
    int next;               // the piece of the marked row this one stopped at
    int last_chunk;         // its chunks, latest first (chunk_prev)
};

struct walk_chain {
    uint32_t pos;
    unsigned char *cur, *end;   // in the chain's current chunk
    int piece;
};

// Up to `steps` steps of the K chains together; a chain that reaches a
// marked row stays there (its byte is not kept), and the round ends.
template <int K> static inline __attribute__((always_inline)) void step_chains(walk_chain *c, const uint32_t *tt,
                                                                            unsigned steps)
{
    uint32_t pos[K];
    unsigned char *cur[K];
#pragma GCC unroll 8
    for (int j = 0; j < K; j++) {
        pos[j] = c[j].pos;
        cur[j] = c[j].cur;
    }
    for (unsigned s = 0; s < steps; s++) {
        uint32_t stop = 0;
#pragma GCC unroll 8
        for (int j = 0; j < K; j++) {
            uint32_t v = tt[pos[j]];
            uint32_t marked = v >> 31;
            *cur[j] = (unsigned char)v;
            cur[j] += 1 - marked;
            pos[j] = marked ? pos[j] : (v >> 8) & LINK_MASK;
            stop |= marked;
        }
        if (stop)
            break;
    }
#pragma GCC unroll 8
    for (int j = 0; j < K; j++) {
        c[j].pos = pos[j];
        c[j].cur = cur[j];
    }
}

static void step_some(walk_chain *c, int k, const uint32_t *tt, unsigned steps)
{
    switch (k) {
    case 1: step_chains<1>(c, tt, steps); break;
    case 2: step_chains<2>(c, tt, steps); break;
    case 3: step_chains<3>(c, tt, steps); break;
    case 4: step_chains<4>(c, tt, steps); break;
    case 5: step_chains<5>(c, tt, steps); break;
    case 6: step_chains<6>(c, tt, steps); break;
    case 7: step_chains<7>(c, tt, steps); break;
    default: step_chains<8>(c, tt, steps); break;
    }
}

// The copies of `n` bytes from `src` into `dst`, last first.
static void copy_reversed(unsigned char *dst, const unsigned char *src, size_t n)
{
    for (; n >= 8; n -= 8, dst += 8) {
        uint64_t v;
        memcpy(&v, src + n - 8, 8);
        v = __builtin_bswap64(v);
        memcpy(dst, &v, 8);
    }
    while (n)
        *dst++ = src[--n];
}

// Returns 1 with the bytes in the tt memory (b->raw moved there), or 0 when
// the pieces do not make one cycle through every row.
static int walk_pieces(bzblock *b, int chains)
{
    uint32_t *tt = b->tt;
    unsigned n = b->count;
    unsigned char *pool = b->raw;
    walk_piece piece[SEGMENTS];
    unsigned short chunk_fill[POOL_CHUNKS];
    short chunk_prev[POOL_CHUNKS];
    int pieces = 0, next_piece = 0, next_chunk = 0, overflow = 0;
    int wanted = chains * PIECES_PER_CHAIN;
    // Pieces are disjoint arcs: at most n bytes and a part chunk each.
    const int chunk_limit = (int)((b->level * BZBLOCK_LEVEL_SIZE + POOL_BYTES_OVER) / CHUNK);
    for (int k = 0; k < wanted; k++) {
        uint32_t r = k ? (uint32_t)((uint64_t)k * n / wanted) : b->orig_ptr;
        if (tt[r] & START_FLAG)
            continue;
        tt[r] |= START_FLAG;
        piece[pieces++].start = r;
    }
    walk_chain c[BZBLOCK_CHAINS];
    int active = 0;
    unsigned walked = 0;
    for (;;) {
        // Idle chains take the next pieces, each in a chunk of its own.
        while (active < chains && next_piece < pieces) {
            walk_chain *w = &c[active++];
            w->piece = next_piece++;
            piece[w->piece].last_chunk = next_chunk;
            chunk_prev[next_chunk] = -1;
            w->cur = pool + (size_t)next_chunk * CHUNK;
            w->end = w->cur + CHUNK;
            next_chunk++;
            uint32_t v = tt[piece[w->piece].start];
            *w->cur++ = (unsigned char)v;
            w->pos = (v >> 8) & LINK_MASK;
        }
        if (!active)
            break;
        unsigned room = CHUNK;
        for (int j = 0; j < active; j++)
            room = (unsigned)(c[j].end - c[j].cur) < room ? (unsigned)(c[j].end - c[j].cur) : room;
        step_some(c, active, tt, room);
        int kept = 0;
        for (int j = 0; j < active; j++) {
            walk_chain *w = &c[j];
            int chunk = piece[w->piece].last_chunk;
            if (tt[w->pos] & START_FLAG) {
                // The piece ends at a marked row: which piece starts there.
                int p = 0;
                while (p < pieces && piece[p].start != w->pos)
                    p++;
                piece[w->piece].next = p;
                chunk_fill[chunk] = (unsigned short)(w->cur - (pool + (size_t)chunk * CHUNK));
                walked += chunk_fill[chunk];
                continue;
            }
            if (w->cur == w->end) {
                if (next_chunk == chunk_limit) {
                    overflow = 1;
                    break;
                }
                chunk_fill[chunk] = CHUNK;
                walked += CHUNK;
                chunk_prev[next_chunk] = (short)chunk;
                piece[w->piece].last_chunk = next_chunk;
                w->cur = pool + (size_t)next_chunk * CHUNK;
                w->end = w->cur + CHUNK;
                next_chunk++;
            }
            c[kept++] = *w;
        }
        active = overflow ? 0 : kept;
    }
    for (int p = 0; p < pieces; p++)
        tt[piece[p].start] &= ~START_FLAG;
    if (overflow)
        return 0;
    // One cycle: from the original row's piece, every piece once, back to it.
    int order[SEGMENTS];
    int p = 0;
    for (int i = 0; i < pieces; i++) {
        order[i] = p;
        p = piece[p].next;
        if (p >= pieces || (p == 0) != (i == pieces - 1))
            return 0;
    }
    if (walked != n)
        return 0;
    // The text from its start: the pieces last to first, each reversed.
    unsigned char *dst = (unsigned char *)tt;
    for (int i = pieces - 1; i >= 0; i--)
        for (int k = piece[order[i]].last_chunk; k >= 0; k = chunk_prev[k]) {
            copy_reversed(dst, pool + (size_t)k * CHUNK, chunk_fill[k]);
            dst += chunk_fill[k];
        }
    b->raw = (unsigned char *)tt;
    return 1;
}

// Flips the low bit of each byte that ends a run of the randomisation.
static void undo_randomisation(unsigned char *raw, unsigned n)
{
    unsigned at = 0;
    for (int t = 0; at < n; t = (t + 1) & 511) {
        unsigned flip = at + (unsigned)rand_runs[t] - 2;
        if (flip < n)
            raw[flip] ^= 1;
        at += (unsigned)rand_runs[t];
    }
}

// The end of the bytes equal to raw[i] from i on, four at most: at i + 4
// a count of more follows.
static inline unsigned equal_bytes_end(const unsigned char *raw, unsigned i, unsigned n)
{
    unsigned j = i + 1;
    while (j < n && j - i < 4 && raw[j] == raw[i])
        j++;
    return j;
}

// The bytes the runs of raw[0, n) undo to: four equal bytes are followed by
// a count of more (0..255). -1 when four equal bytes end the block without
// their count (libbz2 reads it from beyond the block and fails).
static int64_t unrle_size(const unsigned char *raw, unsigned n)
{
    int64_t out = 0;
    unsigned i = 0;
    while (i < n) {
        unsigned j = equal_bytes_end(raw, i, n);
        if (j - i < 4) {
            out += j - i;
            i = j;
            continue;
        }
        if (j == n)
            return -1;
        out += 4 + raw[j];
        i = j + 1;
    }
    return out;
}

int bzblock_walk(bzblock *b, int chains)
{
    if (chains < 1 || chains > BZBLOCK_CHAINS)
        return 0;
    if (!(chains > 1 && b->count >= PIECES_FROM && walk_pieces(b, chains)) && !walk_whole(b))
        return 0;
    if (b->randomised)
        undo_randomisation(b->raw, b->count);
    int64_t size = unrle_size(b->raw, b->count);
    if (size < 0)
        return 0;
    b->out_size = (size_t)size;
    return 1;
}

int bzblock_finish(const bzblock *b, unsigned char *out)
{
    const unsigned char *raw = b->raw;
    unsigned n = b->count, i = 0;
    unsigned char *w = out;
    while (i < n) {
        unsigned char c = raw[i];
        unsigned j = equal_bytes_end(raw, i, n);
        if (j - i < 4) {
            memcpy(w, raw + i, j - i);
            w += j - i;
            i = j;
            continue;
        }
        unsigned more = j < n ? raw[j] : 0;
        memset(w, c, 4 + more);
        w += 4 + more;
        i = j + 1;
    }
    return ~bzblock_crc(0xffffffffu, out, (size_t)(w - out)) == b->stored_crc && (size_t)(w - out) == b->out_size;
}
