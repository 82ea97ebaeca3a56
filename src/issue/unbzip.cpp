// src/issue/unbzip.cpp - block-parallel decoding of a bzip2 stream with our
// own block decoder, with libbz2's serial reading (BZ2_bzRead) as the fallback.
//
// A bzip2 stream is "BZh" and a level digit, then blocks, each beginning with
// the 48-bit block magic and its 32-bit CRC, then the 48-bit end magic and
// the stream CRC; nothing is byte-aligned but the streams: a file may hold
// several one after another (pbzip2 writes one a block, cat joins files),
// each starting at the byte after the last one ends, and is read whole, as
// `bzip2 -dc` reads it. The magics are searched at every
// bit offset. Block k runs from its magic to the next magic found; its bytes
// are copied out and the decoder must read it exactly to that magic, its CRC
// right. A magic that lies inside a block's data (a false split) makes that
// check fail, and so does any damage. One thread reads the file in pieces,
// finds the magics and makes the blocks as it goes, and writes the decoded
// blocks in order; the workers decode (with none, the writer decodes).
#include "issue/unbzip.h"

#include "issue/bzblock.h"

#include <bzlib.h>
#include <pthread.h>
#include <sched.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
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
    WINDOW_EXTRA = 2,           // blocks made ahead of the writer beyond one per thread
    MAX_THREADS = 64,
    WORKER_STACK = 1 << 20,     // a worker thread's stack
    KEEP_OUTPUT = 0,            // output mappings larger than this are given back once written
    READ_STEP = 1 << 20,        // the file is read in pieces of this size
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

// ---- memory given back at once ----

// The large buffers (the file's pieces, the blocks, their output, the
// decoder's work memory) are mapped directly: the allocator would keep what the worker
// threads free in their arenas, and the datafile loaded next would come on
// top of it.
static void *map_bytes(size_t size)
{
    void *p = mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? NULL : p;
}

static void *remap_bytes(void *p, size_t old, size_t size)
{
    if (!p)
        return map_bytes(size);
    void *q = mremap(p, old, size, MREMAP_MAYMOVE);
    return q == MAP_FAILED ? NULL : q;
}

static void unmap_bytes(void *p, size_t size)
{
    if (p)
        munmap(p, size);
}

// Work memory of the block decoder, 2 MiB aligned and, for the whole huge
// pages it holds, advised to be backed by them: the walk's loads land all
// over its links, and with small pages nearly every one misses the TLB too.
struct work_map {
    void *p;
    size_t size;
};

static int map_work(work_map *w, size_t size)
{
    const size_t huge = 2 << 20;
    unsigned char *p = (unsigned char *)map_bytes(size + huge);
    if (!p)
        return 0;
    unsigned char *q = (unsigned char *)(((uintptr_t)p + huge - 1) & ~(uintptr_t)(huge - 1));
    if (q > p)
        munmap(p, (size_t)(q - p));
    munmap(q + size, (size_t)(p + huge - q));
    if (size >= huge)
        madvise(q, size & ~(huge - 1), MADV_HUGEPAGE);
    w->p = q;
    w->size = size;
    return 1;
}

static void unmap_work(work_map *w)
{
    unmap_bytes(w->p, w->size);
    w->p = NULL;
    w->size = 0;
}

// ---- reading the file in pieces ----

// The bytes [base, base + len) of the file, TAIL_PAD zero bytes behind them.
// Bytes before the block being laid out are dropped as the reading goes on,
// so only the blocks in flight are held, never the whole file.
struct input_window {
    FILE *f;
    unsigned char *buf;
    size_t cap, len;
    uint64_t base;
    int eof, failed;
};

// Reads on until the window holds the file's bytes before `end` (a file
// offset) or the file ends. Returns 0 when memory ran out or reading failed.
static int fill_to(input_window *w, uint64_t end)
{
    while (!w->eof && w->base + w->len < end) {
        if (w->len + READ_STEP + TAIL_PAD > w->cap) {
            size_t cap = (w->len + READ_STEP + TAIL_PAD) * 2;
            unsigned char *p = (unsigned char *)remap_bytes(w->buf, w->cap, cap);
            if (!p) {
                w->failed = 1;
                return 0;
            }
            w->buf = p;
            w->cap = cap;
        }
        size_t n = fread(w->buf + w->len, 1, READ_STEP, w->f);
        if (n < READ_STEP) {
            if (ferror(w->f)) {
                w->failed = 1;
                return 0;
            }
            w->eof = 1;
        }
        w->len += n;
        memset(w->buf + w->len, 0, TAIL_PAD);
    }
    return 1;
}

// Forgets the bytes before file offset `keep` once they are most of the window.
static void drop_before(input_window *w, uint64_t keep)
{
    size_t drop = (size_t)(keep - w->base);
    if (drop < READ_STEP || drop < w->len / 2)
        return;
    memmove(w->buf, w->buf + drop, w->len - drop + TAIL_PAD);
    w->len -= drop;
    w->base = keep;
}

// `n` bits (at most 56) from bit `pos` of the file, inside the window.
static uint64_t window_bits(const input_window *w, uint64_t pos, int n)
{
    return get_bits(w->buf, pos - w->base * 8, n);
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

// The search for magics, in file order: `at` is the next first byte to try.
struct magic_search {
    uint64_t at;
    uint64_t found[16];     // bit offset * 2, plus 1 for the end magic
    int count, taken;
};

// The next magic in the file, as bit offset * 2 (+1 for the end magic), or
// -1 at the end of the file (or when reading failed).
static int64_t next_magic(input_window *w, magic_search *m)
{
    while (m->taken == m->count) {
        m->count = m->taken = 0;
        // A magic at byte i needs bytes i..i+6: read ahead of the search.
        if (!fill_to(w, m->at + 7 + READ_STEP) && w->failed)
            return -1;
        uint64_t bits = (w->base + w->len) * 8;
        uint64_t stop = w->base + w->len;
        if (!w->eof)
            stop -= stop - m->at > 7 ? 7 : stop - m->at;
        if (m->at >= stop)
            return -1;
        for (; m->at < stop && m->count == 0; m->at++) {
            const unsigned char *d = w->buf + (m->at - w->base);
            unsigned mask = magic_filter[d[1]];
            if (!mask)
                continue;
            uint64_t v = load_be64(d);
            for (int k = 0; k < 16; k++) {
                int shift = k & 7;
                uint64_t pos = m->at * 8 + shift;
                if ((mask & (1u << k)) && ((v >> (16 - shift)) & magic_mask) == (k < 8 ? block_magic : end_magic) &&
                    pos + MAGIC_BITS <= bits)
                    m->found[m->count++] = pos * 2 + (k >= 8);
            }
        }
        // Within one byte the block and the end magic never both match; two
        // shifts of one magic would be sorted by k already.
    }
    return (int64_t)m->found[m->taken++];
}

// ---- decoding the blocks ----

enum { BLOCK_WAITING, BLOCK_TAKEN, BLOCK_DONE, BLOCK_FAILED };

struct block_job {
    uint64_t end;           // the next magic's bit offset in the file
    int level;              // the block size of its stream, 1..9
    unsigned char *bits;    // the block's bytes, from the byte of its first bit
    size_t bits_size;       // of bits_cap bytes kept by the slot
    size_t bits_cap;
    int first_bit;          // the block's first bit in bits[0]
    uint64_t end_bit;       // the next magic's bit in bits
    char *out;              // the decoded bytes
    size_t len, cap;
    int state;
    const char *why;        // BLOCK_FAILED: what was wrong
};

// Blocks live in `slots`: block j in slot j % window, made by the reading
// thread once block j - window is written.
struct decode_state {
    pthread_mutex_t lock;
    pthread_cond_t cond;
    block_job *slots;
    int window;
    int limit;              // blocks made ahead of the writer at most (up to window)
    int count;              // blocks made so far
    int sealed;             // no more blocks will be made
    int next;               // the next block to hand out
    int head;               // the next block to write
    int abort;
    long long buffered;     // bytes allocated for decoded output not yet written
    uint64_t written_end;   // the file offset after the last block written (the writer's own)
};

// A decoder's work memory, kept from one block to the next (fresh mappings
// for every block would cost their page faults again), given back when idle.
struct decoder_work {
    work_map map;
};

static const char damaged_block_s[] = "a block is damaged (its CRC or its data)";
static const char no_exact_end_s[] = "a block does not end at the next magic";
static const char no_memory_s[] = "no memory";
static const char cut_short_s[] = "the stream is cut short";

static block_job *slot_of(decode_state *st, int j)
{
    return &st->slots[j % st->window];
}

static void empty_work(decoder_work *w)
{
    unmap_work(&w->map);
}

// Grows block j's output to hold `size` bytes, OUT_STEP at a time. A block
// other than the next to write waits while too much decoded output is
// waiting already. Returns 0 when the decoding is being stopped or memory
// ran out.
static int grow_output(decode_state *st, int j, size_t size)
{
    block_job *b = slot_of(st, j);
    while (b->cap < size) {
        pthread_mutex_lock(&st->lock);
        while (!st->abort && j != st->head && st->buffered >= BUFFER_BUDGET)
            pthread_cond_wait(&st->cond, &st->lock);
        int go = !st->abort;
        if (go)
            st->buffered += OUT_STEP;
        pthread_mutex_unlock(&st->lock);
        if (!go)
            return 0;
        char *p = (char *)remap_bytes(b->out, b->cap, b->cap + OUT_STEP);
        if (!p)
            return 0;
        b->out = p;
        b->cap += OUT_STEP;
    }
    return 1;
}

// Copies the bytes holding the bits [start, end) of the window into the
// block's own buffer. Returns 0 when memory ran out.
static int copy_block(const input_window *w, uint64_t start, uint64_t end, block_job *b)
{
    size_t bytes = (size_t)((end + 7) / 8 - start / 8);
    if (bytes > b->bits_cap) {
        unsigned char *p = (unsigned char *)remap_bytes(b->bits, b->bits_cap, bytes);
        if (!p)
            return 0;
        b->bits = p;
        b->bits_cap = bytes;
    }
    memcpy(b->bits, w->buf + (start / 8 - w->base), bytes);
    b->bits_size = bytes;
    b->first_bit = (int)(start & 7);
    b->end_bit = end - start / 8 * 8;
    return 1;
}

static void finish_job(decode_state *st, int j, const char *why)
{
    pthread_mutex_lock(&st->lock);
    block_job *b = slot_of(st, j);
    b->why = why;
    b->state = why ? BLOCK_FAILED : BLOCK_DONE;
    pthread_cond_broadcast(&st->cond);
    pthread_mutex_unlock(&st->lock);
}

// Decodes block j (taken by the caller) and marks it done or failed.
static void decode_block(decode_state *st, int j, decoder_work *work)
{
    block_job *b = slot_of(st, j);
    bzblock block;
    const char *why = NULL;
    size_t need = (bzblock_memory(b->level) + 4095) & ~(size_t)4095;
    if (work->map.size != need) {
        unmap_work(&work->map);
        if (!map_work(&work->map, need))
            why = no_memory_s;
    }
    if (!why && !bzblock_read(b->bits, b->bits_size, (uint64_t)b->first_bit, b->level, work->map.p, &block))
        why = damaged_block_s;
    // The block must end where the next magic was found.
    else if (!why && block.end_bit != b->end_bit)
        why = no_exact_end_s;
    if (!why && !bzblock_walk(&block, BZBLOCK_CHAINS))
        why = damaged_block_s;
    if (!why && !grow_output(st, j, block.out_size))
        why = no_memory_s;
    if (!why && !bzblock_finish(&block, (unsigned char *)b->out))
        why = damaged_block_s;
    if (!why)
        b->len = block.out_size;
    finish_job(st, j, why);
}

// Takes the next waiting block; returns its number. Called with the lock
// held, when there is one.
static int take_block(decode_state *st)
{
    slot_of(st, st->next)->state = BLOCK_TAKEN;
    return st->next++;
}

static void *decode_worker(void *arg)
{
    decode_state *st = (decode_state *)arg;
    decoder_work work;
    memset(&work, 0, sizeof work);
    for (;;) {
        pthread_mutex_lock(&st->lock);
        if (!st->abort && st->next >= st->count && !st->sealed) {
            // Nothing to decode yet: an idle worker holds no work memory.
            pthread_mutex_unlock(&st->lock);
            empty_work(&work);
            pthread_mutex_lock(&st->lock);
        }
        while (!st->abort && st->next >= st->count && !st->sealed)
            pthread_cond_wait(&st->cond, &st->lock);
        if (st->abort || st->next >= st->count) {
            pthread_mutex_unlock(&st->lock);
            break;
        }
        int j = take_block(st);
        pthread_mutex_unlock(&st->lock);
        decode_block(st, j, &work);
    }
    empty_work(&work);
    return NULL;
}

enum { WROTE, WRITE_STOPPED, WRITE_FAILED };

// Writes the decoded blocks in order, up to block `upto` (not included);
// with `wait` it waits for each, without it stops at the first not decoded.
// With no workers (`work` given) the writer decodes the blocks itself.
// WRITE_FAILED sets *why from the failed block.
static int write_blocks(decode_state *st, int upto, int wait, decoder_work *work, const unbzip_sink *sink,
                        long long total, const char **why, int *wrote, long long *out_bytes)
{
    while (st->head < upto) {
        block_job *b = slot_of(st, st->head);
        pthread_mutex_lock(&st->lock);
        if (wait && work && b->state == BLOCK_WAITING) {
            int j = take_block(st);
            pthread_mutex_unlock(&st->lock);
            decode_block(st, j, work);
            pthread_mutex_lock(&st->lock);
        }
        while (wait && b->state != BLOCK_DONE && b->state != BLOCK_FAILED)
            pthread_cond_wait(&st->cond, &st->lock);
        int state = b->state;
        pthread_mutex_unlock(&st->lock);
        if (state == BLOCK_FAILED) {
            *why = b->why;
            return WRITE_FAILED;
        }
        if (state != BLOCK_DONE)
            return WROTE;
        if (b->len && !sink->write(sink->ctx, b->out, b->len))
            return WRITE_STOPPED;
        *wrote |= b->len > 0;
        *out_bytes += (long long)b->len;
        st->written_end = b->end / 8;
        unbzip_last.blocks++;
        if (sink->progress)
            sink->progress(sink->ctx, (long long)(b->end / 8), total);
        pthread_mutex_lock(&st->lock);
        st->buffered -= (long long)b->cap;
        // The output mapping is given back at once (KEEP_OUTPUT 0): kept,
        // the slots' mappings would stand under the datafile loaded next.
        if (b->cap > KEEP_OUTPUT) {
            unmap_bytes(b->out, b->cap);
            b->out = NULL;
            b->cap = 0;
        }
        b->len = 0;
        b->state = BLOCK_WAITING;
        st->head++;
        pthread_cond_broadcast(&st->cond);
        pthread_mutex_unlock(&st->lock);
    }
    return WROTE;
}

// Reads the streams from the file's start and hands their blocks to `threads`
// workers as they are found (with none, decodes them itself), writing what
// was decoded in order. Returns BZ_STREAM_END or UNBZIP_STOPPED; with *why
// set, the stream must be read serially (and *wrote tells whether the sink
// got bytes).
// More workers once the blocks written show the file unpacks to more than
// its size: each worker's UNBZIP_WORKER_BYTES within the output written so
// far and the input still to come.
static void add_workers(decode_state *st, pthread_t *ids, int *started, int most, long long total, uint64_t in_bytes,
                        long long out_bytes, pthread_attr_t *attr)
{
    if (*started >= most || in_bytes == 0 || total <= 0)
        return;
    // The rest of the input unpacks to no less than itself (bzip2 never
    // shrinks by more than its few header bytes): what the early blocks of
    // text promise is not counted on before it is written.
    long long estimate = out_bytes + (total > (long long)in_bytes ? total - (long long)in_bytes : 0);
    long long fit = estimate / UNBZIP_WORKER_BYTES;
    int before = *started;
    while (*started < most && *started < fit && pthread_create(&ids[*started], attr, decode_worker, st) == 0)
        (*started)++;
    if (*started == before)
        return;
    pthread_mutex_lock(&st->lock);
    st->limit = *started + WINDOW_EXTRA;
    pthread_mutex_unlock(&st->lock);
    unbzip_last.threads = *started;
}

static int decode_in_parallel(FILE *in, long long total, int threads, int most, const unbzip_sink *sink,
                              const char **why, int *wrote)
{
    *wrote = 0;
    input_window w;
    memset(&w, 0, sizeof w);
    w.f = in;
    if (!fill_to(&w, 4) || w.len < 4 || memcmp(w.buf, "BZh", 3) != 0 || w.buf[3] < '1' || w.buf[3] > '9') {
        *why = w.failed ? "the file cannot be read" : "no bzip2 stream header";
        unmap_bytes(w.buf, w.cap);
        return 0;
    }

    decode_state st;
    memset(&st, 0, sizeof st);
    pthread_mutex_init(&st.lock, NULL);
    pthread_cond_init(&st.cond, NULL);
    if (most < threads)
        most = threads;
    st.window = threads ? most + WINDOW_EXTRA : 1;
    st.slots = (block_job *)calloc(st.window, sizeof *st.slots);
    pthread_t ids[MAX_THREADS];
    int started = 0;
    // A worker needs little stack (the decoder's tables, some 40 KB): the
    // default 8 MB a thread would reserve the address space of many blocks.
    pthread_attr_t attr;
    int attr_ok = pthread_attr_init(&attr) == 0;
    if (attr_ok)
        pthread_attr_setstacksize(&attr, WORKER_STACK);
    while (st.slots && started < threads &&
           pthread_create(&ids[started], attr_ok ? &attr : NULL, decode_worker, &st) == 0)
        started++;
    st.limit = threads ? started + WINDOW_EXTRA : 1;
    unbzip_last.threads = threads ? started : 1;
    long long out_bytes = 0;
    if (threads && !started)
        *why = st.slots ? "no thread could be started" : no_memory_s;
    if (!st.slots)
        *why = no_memory_s;
    decoder_work own;
    memset(&own, 0, sizeof own);
    decoder_work *work = threads ? NULL : &own;

    magic_search m;
    memset(&m, 0, sizeof m);
    int result = BZ_STREAM_END, written = WROTE;
    unsigned combined = 0;
    int level = w.buf[3] - '0';
    uint64_t header = 0;    // the bit of the current stream's "BZh"
    uint64_t start = 0;     // the block being laid out; 0 before the stream's first
    while (!*why && written == WROTE) {
        int64_t found = next_magic(&w, &m);
        if (found < 0) {
            *why = w.failed ? "the file cannot be read" : cut_short_s;
            break;
        }
        uint64_t pos = (uint64_t)found >> 1;
        int is_end = (int)(found & 1);
        // Bits of the last stream's CRC, its padding and this header.
        if (pos < header + HEADER_BITS)
            continue;
        if (!start && (pos != header + HEADER_BITS || is_end)) {
            *why = "the stream does not begin with a block";
            break;
        }
        if (start) {
            if (pos - start < MAGIC_BITS + CRC_BITS) {
                *why = no_exact_end_s;
                break;
            }
            // A free slot: block count - window written.
            if (st.count - st.head >= st.limit)
                written = write_blocks(&st, st.count - st.limit + 1, 1, work, sink, total, why, wrote, &out_bytes);
            if (written != WROTE)
                break;
            unsigned crc = (unsigned)window_bits(&w, start + MAGIC_BITS, CRC_BITS);
            block_job *b = slot_of(&st, st.count);
            if (!copy_block(&w, start, pos, b)) {
                *why = no_memory_s;
                break;
            }
            combined = ((combined << 1) | (combined >> 31)) ^ crc;
            pthread_mutex_lock(&st.lock);
            b->end = pos;
            b->level = level;
            b->len = 0;
            st.buffered += (long long)b->cap;   // a kept output mapping
            b->state = BLOCK_WAITING;
            st.count++;
            pthread_cond_broadcast(&st.cond);
            pthread_mutex_unlock(&st.lock);
            written = write_blocks(&st, st.count, 0, work, sink, total, why, wrote, &out_bytes);
            if (started && st.head > 0)
                add_workers(&st, ids, &started, most, total, st.written_end, out_bytes,
                            attr_ok ? &attr : NULL);
        }
        if (!is_end) {
            start = pos;
            drop_before(&w, start >> 3);
            continue;
        }
        // The stream's end: its CRC, then either the end of the file or the
        // next stream's header at the next byte.
        uint64_t after = (pos + MAGIC_BITS + CRC_BITS + 7) / 8;
        if (!fill_to(&w, after + 4) || pos + MAGIC_BITS + CRC_BITS > (w.base + w.len) * 8) {
            *why = w.failed ? "the file cannot be read" : cut_short_s;
            break;
        }
        if ((unsigned)window_bits(&w, pos + MAGIC_BITS, CRC_BITS) != combined) {
            *why = "the stream CRC does not match";
            break;
        }
        if (w.eof && w.base + w.len == after)
            break;   // the last stream
        const unsigned char *next = w.buf + (after - w.base);
        if (w.base + w.len < after + 4 || memcmp(next, "BZh", 3) != 0 || next[3] < '1' || next[3] > '9') {
            // Whatever follows (garbage bzip2 -dc ignores, or a stream cut
            // in its header) is judged by libbz2's own reading.
            *why = "bytes after a stream that begin no stream";
            break;
        }
        level = next[3] - '0';
        header = after * 8;
        start = 0;
        combined = 0;
        drop_before(&w, after);
    }
    pthread_mutex_lock(&st.lock);
    st.sealed = 1;
    pthread_cond_broadcast(&st.cond);
    pthread_mutex_unlock(&st.lock);
    if (!*why && written == WROTE)
        written = write_blocks(&st, st.count, 1, work, sink, total, why, wrote, &out_bytes);
    if (attr_ok)
        pthread_attr_destroy(&attr);
    if (written == WRITE_STOPPED)
        result = UNBZIP_STOPPED;
    pthread_mutex_lock(&st.lock);
    st.abort = 1;
    pthread_cond_broadcast(&st.cond);
    pthread_mutex_unlock(&st.lock);
    for (int t = 0; t < started; t++)
        pthread_join(ids[t], NULL);
    empty_work(&own);
    for (int i = 0; st.slots && i < st.window; i++) {
        unmap_bytes(st.slots[i].bits, st.slots[i].bits_cap);
        unmap_bytes(st.slots[i].out, st.slots[i].cap);
    }
    free(st.slots);
    unmap_bytes(w.buf, w.cap);
    pthread_cond_destroy(&st.cond);
    pthread_mutex_destroy(&st.lock);
    return result;
}

// ---- the serial reading ----

// True at the end of `in` (a byte is read and put back, as bzip2 does).
static int at_end_of_file(FILE *in)
{
    int c = fgetc(in);
    if (c == EOF)
        return 1;
    ungetc(c, in);
    return 0;
}

// libbz2's own reading of every stream from the file's current place, in
// UNBZIP_CHUNK pieces, as BZ2_bzRead delivers them, stream after stream the
// way the bzip2 program reads them: each next stream is opened on the bytes
// the last one left over; bytes after a stream that begin no stream ("not a
// bzip2 file" there) end the reading as the end of the file does (bzip2 -dc
// ignores such trailing garbage); any other error is the result.
static int read_serially(FILE *in, const unbzip_sink *sink, long long total)
{
    char *buf = (char *)malloc(UNBZIP_CHUNK);
    if (!buf)
        return BZ_MEM_ERROR;
    unsigned char unused[BZ_MAX_UNUSED];
    int n_unused = 0;
    int result = BZ_OK;
    for (int stream = 1; result == BZ_OK; stream++) {
        int error = BZ_OK;
        BZFILE *bz = BZ2_bzReadOpen(&error, in, 0, 0, n_unused ? unused : NULL, n_unused);
        if (!bz) {
            // The first read of a NULL handle reports BZ_PARAM_ERROR.
            result = stream == 1 || error == BZ_OK ? BZ_PARAM_ERROR : error;
            break;
        }
        error = BZ_OK;
        while (error == BZ_OK) {
            int n = BZ2_bzRead(&error, bz, buf, UNBZIP_CHUNK);
            if (n > 0 && (error == BZ_OK || error == BZ_STREAM_END) && !sink->write(sink->ctx, buf, (size_t)n)) {
                result = UNBZIP_STOPPED;
                break;
            }
            if (sink->progress)
                sink->progress(sink->ctx, total > 0 ? (long long)ftell(in) : -1, total);
        }
        if (result == BZ_OK && error == BZ_DATA_ERROR_MAGIC && stream > 1)
            result = BZ_STREAM_END;   // trailing garbage
        else if (result == BZ_OK && error != BZ_STREAM_END)
            result = error;
        else if (result == BZ_OK) {
            void *left = NULL;
            int ignored;
            BZ2_bzReadGetUnused(&ignored, bz, &left, &n_unused);
            if (n_unused > 0)
                memmove(unused, left, (size_t)n_unused);
            if (n_unused == 0 && at_end_of_file(in))
                result = BZ_STREAM_END;
        }
        int ignored;
        BZ2_bzReadClose(&ignored, bz);
    }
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

int unbzip_threads_for(long long packed, int cores)
{
    if (cores < 1)
        return 1;
    if (packed < 0)
        return cores;
    long long fit = packed / UNBZIP_WORKER_BYTES;
    if (fit < 2)
        fit = 2;
    return fit < cores ? (int)fit : cores;
}

int unbzip_file(FILE *in, int threads, long long max_input, const unbzip_sink *sink)
{
    return unbzip_file_scaled(in, threads, threads, max_input, sink);
}

int unbzip_file_scaled(FILE *in, int threads, int most, long long max_input, const unbzip_sink *sink)
{
    memset(&unbzip_last, 0, sizeof unbzip_last);
    if (!in)
        return BZ_PARAM_ERROR;
    struct stat st;
    long long total = fstat(fileno(in), &st) == 0 && S_ISREG(st.st_mode) ? (long long)st.st_size : -1;
    if (threads > MAX_THREADS)
        threads = MAX_THREADS;
    if (most > MAX_THREADS)
        most = MAX_THREADS;
    if (total > 0 && total <= max_input) {
        const char *why = NULL;
        int wrote = 0;
        static pthread_once_t filter_once = PTHREAD_ONCE_INIT;
        pthread_once(&filter_once, fill_magic_filter);
        if (fseek(in, 0, SEEK_SET) != 0)
            why = "the file cannot be read";
        else {
            int result = decode_in_parallel(in, total, threads > 1 ? threads : 0, most, sink, &why, &wrote);
            if (!why)
                return result;
        }
        unbzip_last.fallback = why;
        unbzip_last.blocks = 0;
        if (wrote && !sink->restart(sink->ctx))
            return UNBZIP_STOPPED;
    } else {
        unbzip_last.fallback = total <= 0 ? "not a regular file, or empty" : "larger than the parallel reading takes";
    }
    clearerr(in);
    if (fseek(in, 0, SEEK_SET) != 0 && total >= 0)
        return BZ_IO_ERROR;
    return read_serially(in, sink, total);
}
