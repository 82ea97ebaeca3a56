// src/issue/unbzip.cpp - block-parallel decoding of a bzip2 stream over
// libbz2, with libbz2's serial reading (BZ2_bzRead) as the fallback.
//
// A bzip2 stream is "BZh" and a level digit, then blocks, each beginning with
// the 48-bit block magic and its 32-bit CRC, then the 48-bit end magic and
// the stream CRC; nothing is byte-aligned. The magics are searched at every
// bit offset. Block k runs from its magic to the next magic found; it is
// copied behind a header of its own and followed by an end magic and its own
// CRC as the stream CRC, and libbz2 must decode that one-block stream exactly:
// to its end, consuming every byte and no more. A magic that lies inside a
// block's data (a false split) makes that check fail, and so does any damage.
#include "issue/unbzip.h"

#include <bzlib.h>
#include <pthread.h>
#include <sched.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

unbzip_report unbzip_last;

static const uint64_t block_magic = 0x314159265359ull;   // BCD of pi
static const uint64_t end_magic = 0x177245385090ull;     // BCD of sqrt(pi)
static const uint64_t magic_mask = 0xffffffffffffull;

enum {
    HEADER_BITS = 32,
    MAGIC_BITS = 48,
    CRC_BITS = 32,
    TAIL_PAD = 8,               // zero bytes behind the input, so 8-byte loads stay inside
    OUT_STEP = 1 << 20,         // a block's output grows by this much
    BUFFER_BUDGET = 64 << 20,   // decoded bytes other than the next block's that may wait
    WINDOW_PER_THREAD = 2,      // blocks handed out ahead of the writer, per thread
    MAX_THREADS = 64,
    BYTES_PER_MAGIC = 16,       // more magics than one per 16 bytes: no real stream
};

// ---- reading and writing bits, most significant first ----

static uint64_t load_be64(const unsigned char *p)
{
    uint64_t v = 0;
    for (int i = 0; i < 8; i++)
        v = (v << 8) | p[i];
    return v;
}

// `n` (at most 56) bits from bit `pos`; the caller keeps them inside the data.
static uint64_t get_bits(const unsigned char *d, uint64_t pos, int n)
{
    uint64_t v = load_be64(d + (pos >> 3));
    return (v << (pos & 7)) >> (64 - n);
}

static void put_bits(unsigned char *d, uint64_t pos, uint64_t value, int n)
{
    for (int i = n - 1; i >= 0; i--, pos++) {
        unsigned char mask = (unsigned char)(0x80 >> (pos & 7));
        if ((value >> i) & 1)
            d[pos >> 3] |= mask;
        else
            d[pos >> 3] &= (unsigned char)~mask;
    }
}

// ---- finding the magics ----

// For each value of the second byte of an 8-byte window: bit k set when the
// block magic may begin at bit k of the first byte, bit 8 + k for the end
// magic. That byte is wholly inside the magic for every k, so it filters
// almost every window before the full compare.
static uint16_t magic_filter[256];

static void fill_magic_filter(void)
{
    memset(magic_filter, 0, sizeof magic_filter);
    for (int k = 0; k < 8; k++) {
        magic_filter[((block_magic << (16 - k)) >> 48) & 0xff] |= (uint16_t)(1 << k);
        magic_filter[((end_magic << (16 - k)) >> 48) & 0xff] |= (uint16_t)(1 << (8 + k));
    }
}

// Magic positions found in one range of bytes: bit offset * 2, plus 1 for the
// end magic. `failed` when memory ran out or the range holds too many.
struct magic_list {
    const unsigned char *data;
    uint64_t bits;          // bits of data
    size_t from, to;        // the range of first bytes searched
    uint64_t *pos;
    size_t count, cap, limit;
    int failed;
};

static int add_magic(magic_list *m, uint64_t value)
{
    if (m->count == m->limit)
        return 0;
    if (m->count == m->cap) {
        size_t cap = m->cap ? m->cap * 2 : 256;
        uint64_t *p = (uint64_t *)realloc(m->pos, cap * sizeof *p);
        if (!p)
            return 0;
        m->pos = p;
        m->cap = cap;
    }
    m->pos[m->count++] = value;
    return 1;
}

static void *find_magics(void *arg)
{
    magic_list *m = (magic_list *)arg;
    const unsigned char *d = m->data;
    for (size_t i = m->from; i < m->to && !m->failed; i++) {
        unsigned mask = magic_filter[d[i + 1]];
        if (!mask)
            continue;
        uint64_t w = load_be64(d + i);
        for (int k = 0; k < 16; k++) {
            if (!(mask & (1u << k)))
                continue;
            int shift = k & 7;
            uint64_t magic = k < 8 ? block_magic : end_magic;
            uint64_t at = (uint64_t)i * 8 + shift;
            if (((w >> (16 - shift)) & magic_mask) == magic && at + MAGIC_BITS <= m->bits)
                if (!add_magic(m, at * 2 + (k >= 8)))
                    m->failed = 1;
        }
    }
    return NULL;
}

// Every magic of data[0..size), in order, searched by `threads` threads.
// Returns the count, or -1 (with *list NULL) when memory ran out or there
// are too many for a real stream.
static long find_all_magics(const unsigned char *data, size_t size, int threads, uint64_t **list)
{
    magic_list parts[MAX_THREADS];
    pthread_t ids[MAX_THREADS];
    int started[MAX_THREADS];
    size_t step = size / threads + 1;
    for (int t = 0; t < threads; t++) {
        memset(&parts[t], 0, sizeof parts[t]);
        parts[t].data = data;
        parts[t].bits = (uint64_t)size * 8;
        parts[t].from = t * step < size ? t * step : size;
        parts[t].to = (t + 1) * step < size ? (t + 1) * step : size;
        parts[t].limit = (parts[t].to - parts[t].from) / BYTES_PER_MAGIC + 64;
        started[t] = t > 0 && pthread_create(&ids[t], NULL, find_magics, &parts[t]) == 0;
    }
    for (int t = 0; t < threads; t++)
        if (!started[t])
            find_magics(&parts[t]);
    long total = 0;
    int failed = 0;
    for (int t = 0; t < threads; t++) {
        if (started[t])
            pthread_join(ids[t], NULL);
        failed |= parts[t].failed;
        total += (long)parts[t].count;
    }
    uint64_t *all = failed ? NULL : (uint64_t *)malloc((total + 1) * sizeof *all);
    long n = 0;
    for (int t = 0; t < threads; t++) {
        if (all)
            for (size_t i = 0; i < parts[t].count; i++)
                all[n++] = parts[t].pos[i];
        free(parts[t].pos);
    }
    *list = all;
    return all ? n : -1;
}

// ---- decoding the blocks ----

enum { BLOCK_WAITING, BLOCK_TAKEN, BLOCK_DONE, BLOCK_FAILED };

struct block_job {
    uint64_t start, end;    // bits: this block's magic, the next magic
    unsigned crc;           // the CRC stored in the block's header
    char *out;              // the decoded bytes
    size_t len, cap;
    int state;
    const char *why;        // BLOCK_FAILED: what was wrong
};

struct decode_state {
    pthread_mutex_t lock;
    pthread_cond_t cond;
    const unsigned char *data;
    char level;
    block_job *blocks;
    int count;
    int next;               // the next block to hand out
    int head;               // the next block to write
    int window;
    int abort;
    long long buffered;     // bytes allocated for decoded output not yet written
};

static const char damaged_block_s[] = "a block is damaged (its CRC or its data)";
static const char no_exact_end_s[] = "a block does not end at the next magic";
static const char no_memory_s[] = "no memory";

// Grows block j's output by OUT_STEP. A block other than the next to write
// waits while too much decoded output is waiting already. Returns 0 when the
// decoding is being stopped or memory ran out.
static int grow_output(decode_state *st, int j)
{
    block_job *b = &st->blocks[j];
    pthread_mutex_lock(&st->lock);
    while (!st->abort && j != st->head && st->buffered >= BUFFER_BUDGET)
        pthread_cond_wait(&st->cond, &st->lock);
    int go = !st->abort;
    if (go)
        st->buffered += OUT_STEP;
    pthread_mutex_unlock(&st->lock);
    if (!go)
        return 0;
    char *p = (char *)realloc(b->out, b->cap + OUT_STEP);
    if (!p)
        return 0;
    b->out = p;
    b->cap += OUT_STEP;
    return 1;
}

// Block j as a one-block stream in `dst`: header, the block's bits, the end
// magic and the block's CRC as the stream CRC, zero bits to the byte.
// Returns its size in bytes.
static size_t rewrap_block(const decode_state *st, const block_job *b, unsigned char *dst)
{
    uint64_t bits = b->end - b->start;
    size_t bytes = (size_t)((bits + 7) / 8);
    size_t total = (size_t)((HEADER_BITS + bits + MAGIC_BITS + CRC_BITS + 7) / 8);
    dst[0] = 'B';
    dst[1] = 'Z';
    dst[2] = 'h';
    dst[3] = (unsigned char)st->level;
    const unsigned char *src = st->data + (b->start >> 3);
    int shift = (int)(b->start & 7);
    if (shift == 0)
        memcpy(dst + 4, src, bytes);
    else
        for (size_t i = 0; i < bytes; i++)
            dst[4 + i] = (unsigned char)((src[i] << shift) | (src[i + 1] >> (8 - shift)));
    memset(dst + 4 + bytes, 0, total - 4 - bytes);
    put_bits(dst, HEADER_BITS + bits, end_magic, MAGIC_BITS);
    put_bits(dst, HEADER_BITS + bits + MAGIC_BITS, b->crc, CRC_BITS);
    return total;
}

// Decodes block j into its output. Returns NULL when libbz2 decoded it as a
// whole stream to its last byte, else what was wrong.
static const char *decode_block(decode_state *st, int j, unsigned char **scratch, size_t *scratch_cap)
{
    block_job *b = &st->blocks[j];
    size_t need = (size_t)((HEADER_BITS + (b->end - b->start) + MAGIC_BITS + CRC_BITS) / 8) + 2;
    if (need > *scratch_cap) {
        unsigned char *p = (unsigned char *)realloc(*scratch, need);
        if (!p)
            return no_memory_s;
        *scratch = p;
        *scratch_cap = need;
    }
    size_t size = rewrap_block(st, b, *scratch);
    bz_stream s;
    memset(&s, 0, sizeof s);
    if (BZ2_bzDecompressInit(&s, 0, 0) != BZ_OK)
        return no_memory_s;
    s.next_in = (char *)*scratch;
    s.avail_in = (unsigned)size;
    int ret = BZ_OK;
    for (;;) {
        if (b->len == b->cap && !grow_output(st, j)) {
            ret = BZ_MEM_ERROR;
            break;
        }
        s.next_out = b->out + b->len;
        s.avail_out = (unsigned)(b->cap - b->len);
        ret = BZ2_bzDecompress(&s);
        b->len = b->cap - s.avail_out;
        if (ret != BZ_OK)
            break;
        if (s.avail_out > 0) {      // it wants input beyond the block: no end there
            ret = BZ_UNEXPECTED_EOF;
            break;
        }
    }
    size_t consumed = size - s.avail_in;
    BZ2_bzDecompressEnd(&s);
    if (ret == BZ_STREAM_END && consumed == size)
        return NULL;
    if (ret == BZ_DATA_ERROR)
        return damaged_block_s;
    if (ret == BZ_MEM_ERROR)
        return no_memory_s;
    return no_exact_end_s;
}

static void *decode_worker(void *arg)
{
    decode_state *st = (decode_state *)arg;
    unsigned char *scratch = NULL;
    size_t scratch_cap = 0;
    for (;;) {
        pthread_mutex_lock(&st->lock);
        while (!st->abort && st->next < st->count && st->next >= st->head + st->window)
            pthread_cond_wait(&st->cond, &st->lock);
        if (st->abort || st->next >= st->count) {
            pthread_mutex_unlock(&st->lock);
            break;
        }
        int j = st->next++;
        st->blocks[j].state = BLOCK_TAKEN;
        pthread_mutex_unlock(&st->lock);

        const char *why = decode_block(st, j, &scratch, &scratch_cap);

        pthread_mutex_lock(&st->lock);
        st->blocks[j].why = why;
        st->blocks[j].state = why ? BLOCK_FAILED : BLOCK_DONE;
        pthread_cond_broadcast(&st->cond);
        pthread_mutex_unlock(&st->lock);
    }
    free(scratch);
    return NULL;
}

// Lays out the blocks from the magics: the first at bit 32, each up to the
// next magic, the end magic after the last with the stream CRC inside the
// data, and the stored block CRCs combined into the stored stream CRC.
// Returns the block count, or 0 with *why set.
static int lay_out_blocks(const unsigned char *data, uint64_t bits, const uint64_t *magics, long n,
                          block_job *blocks, const char **why)
{
    long i = 0;
    while (i < n && (magics[i] >> 1) < HEADER_BITS)
        i++;
    if (i == n || (magics[i] >> 1) != HEADER_BITS || (magics[i] & 1)) {
        *why = "the stream does not begin with a block";
        return 0;
    }
    int count = 0;
    unsigned combined = 0;
    for (; i < n && !(magics[i] & 1); i++) {
        uint64_t start = magics[i] >> 1;
        if (i + 1 == n) {
            *why = "the stream is cut short";
            return 0;
        }
        uint64_t end = magics[i + 1] >> 1;
        if (end - start < MAGIC_BITS + CRC_BITS) {
            *why = no_exact_end_s;
            return 0;
        }
        block_job *b = &blocks[count++];
        memset(b, 0, sizeof *b);
        b->start = start;
        b->end = end;
        b->crc = (unsigned)get_bits(data, start + MAGIC_BITS, CRC_BITS);
        combined = ((combined << 1) | (combined >> 31)) ^ b->crc;
    }
    uint64_t end = magics[i] >> 1;
    if (end + MAGIC_BITS + CRC_BITS > bits) {
        *why = "the stream is cut short";
        return 0;
    }
    if ((unsigned)get_bits(data, end + MAGIC_BITS, CRC_BITS) != combined) {
        *why = "the stream CRC does not match";
        return 0;
    }
    return count;
}

// Decodes data[0..size) (TAIL_PAD zero bytes behind it) in parallel into
// `sink`. Returns BZ_STREAM_END or UNBZIP_STOPPED; with *why set, the stream
// must be read serially (and *wrote tells whether the sink got bytes).
static int decode_in_parallel(const unsigned char *data, size_t size, int threads, const unbzip_sink *sink,
                              const char **why, int *wrote)
{
    *wrote = 0;
    if (size < 4 || memcmp(data, "BZh", 3) != 0 || data[3] < '1' || data[3] > '9') {
        *why = "no bzip2 stream header";
        return 0;
    }
    uint64_t *magics = NULL;
    long n = find_all_magics(data, size, threads, &magics);
    if (n < 0) {
        *why = "too many magics for a stream, or no memory";
        return 0;
    }
    block_job *blocks = (block_job *)malloc((n + 1) * sizeof *blocks);
    int count = blocks ? lay_out_blocks(data, (uint64_t)size * 8, magics, n, blocks, why) : 0;
    free(magics);
    if (!blocks)
        *why = no_memory_s;
    if (count == 0) {
        free(blocks);
        return 0;
    }

    decode_state st;
    memset(&st, 0, sizeof st);
    pthread_mutex_init(&st.lock, NULL);
    pthread_cond_init(&st.cond, NULL);
    st.data = data;
    st.level = (char)data[3];
    st.blocks = blocks;
    st.count = count;
    int workers = threads < count ? threads : count;
    st.window = workers * WINDOW_PER_THREAD;
    pthread_t ids[MAX_THREADS];
    int started = 0;
    while (started < workers && pthread_create(&ids[started], NULL, decode_worker, &st) == 0)
        started++;
    unbzip_last.threads = started;

    int result = BZ_STREAM_END;
    if (!started)
        *why = "no thread could be started";
    for (int j = 0; j < count && started; j++) {
        block_job *b = &blocks[j];
        pthread_mutex_lock(&st.lock);
        while (b->state != BLOCK_DONE && b->state != BLOCK_FAILED)
            pthread_cond_wait(&st.cond, &st.lock);
        pthread_mutex_unlock(&st.lock);
        if (b->state == BLOCK_FAILED) {
            *why = b->why;
            break;
        }
        if (b->len && !sink->write(sink->ctx, b->out, b->len)) {
            result = UNBZIP_STOPPED;
            break;
        }
        *wrote |= b->len > 0;
        unbzip_last.blocks++;
        if (sink->progress)
            sink->progress(sink->ctx, (long long)(b->end / 8), (long long)size);
        pthread_mutex_lock(&st.lock);
        free(b->out);
        b->out = NULL;
        st.buffered -= (long long)b->cap;
        st.head = j + 1;
        pthread_cond_broadcast(&st.cond);
        pthread_mutex_unlock(&st.lock);
    }
    pthread_mutex_lock(&st.lock);
    st.abort = 1;
    pthread_cond_broadcast(&st.cond);
    pthread_mutex_unlock(&st.lock);
    for (int t = 0; t < started; t++)
        pthread_join(ids[t], NULL);
    for (int j = 0; j < count; j++)
        free(blocks[j].out);
    free(blocks);
    pthread_cond_destroy(&st.cond);
    pthread_mutex_destroy(&st.lock);
    return result;
}

// ---- the serial reading ----

// libbz2's own reading of the first stream from the file's current place,
// in UNBZIP_CHUNK pieces, as BZ2_bzRead delivers them.
static int read_serially(FILE *in, const unbzip_sink *sink, long long total)
{
    char *buf = (char *)malloc(UNBZIP_CHUNK);
    if (!buf)
        return BZ_MEM_ERROR;
    int error = BZ_OK;
    BZFILE *bz = BZ2_bzReadOpen(&error, in, 0, 0, NULL, 0);
    // A failed open gives a NULL handle, which the first read reports.
    error = BZ_OK;
    int result = BZ_OK;
    while (error == BZ_OK) {
        int n = BZ2_bzRead(&error, bz, buf, UNBZIP_CHUNK);
        if (n > 0 && !sink->write(sink->ctx, buf, (size_t)n)) {
            result = UNBZIP_STOPPED;
            break;
        }
        if (sink->progress)
            sink->progress(sink->ctx, total > 0 ? (long long)ftell(in) : -1, total);
    }
    if (result != UNBZIP_STOPPED)
        result = error;
    int ignored;
    BZ2_bzReadClose(&ignored, bz);
    free(buf);
    return result;
}

int unbzip_cores(void)
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
    return 1;
}

int unbzip_file(FILE *in, int threads, long long max_input, const unbzip_sink *sink)
{
    memset(&unbzip_last, 0, sizeof unbzip_last);
    if (!in)
        return BZ_PARAM_ERROR;
    struct stat st;
    long long total = fstat(fileno(in), &st) == 0 && S_ISREG(st.st_mode) ? (long long)st.st_size : -1;
    if (threads > MAX_THREADS)
        threads = MAX_THREADS;
    if (threads > 1 && total > 0 && total <= max_input) {
        const char *why = NULL;
        int wrote = 0;
        unsigned char *data = (unsigned char *)malloc((size_t)total + TAIL_PAD);
        if (!data)
            why = no_memory_s;
        else if (fseek(in, 0, SEEK_SET) != 0 || fread(data, 1, (size_t)total, in) != (size_t)total)
            why = "the file cannot be read whole";
        else {
            memset(data + total, 0, TAIL_PAD);
            static pthread_once_t filter_once = PTHREAD_ONCE_INIT;
            pthread_once(&filter_once, fill_magic_filter);
            int result = decode_in_parallel(data, (size_t)total, threads, sink, &why, &wrote);
            if (!why) {
                free(data);
                return result;
            }
        }
        free(data);
        unbzip_last.fallback = why;
        unbzip_last.blocks = 0;
        if (wrote && !sink->restart(sink->ctx))
            return UNBZIP_STOPPED;
    } else if (threads > 1) {
        unbzip_last.fallback = total <= 0 ? "not a regular file, or empty" : "larger than the parallel reading takes";
    }
    clearerr(in);
    if (fseek(in, 0, SEEK_SET) != 0 && total >= 0)
        return BZ_IO_ERROR;
    return read_serially(in, sink, total);
}
