// src/issue/mapload.cpp - datafiles loaded over a read-only mapping of
// their file.
//
// Allegro's loader reads a datafile through a packfile: each object is a
// chunk (pack_fopen_chunk) over its parent, down to the file itself, and
// each level buffers what it read from the level below. pack_fopen_chunk
// takes only Allegro's own file packfiles as parents, so the loader cannot
// run over a packfile of our own on the mapping; it runs over Allegro's
// packfile on the same file instead, and the loaders of binary data, of
// "JPG " and of 24-bit bitmaps find where the object's bytes lie in the
// file from that chain: the file's position less what every level still
// holds in its buffer. When no level unpacks or decrypts, those are the
// object's bytes, the same ones pack_fread would give; the loader then
// seeks past them (a seek through plain chunks only moves the file's
// position) and keeps a pointer into the mapping. Everything else,
// whole-file or per-object packing included, is read as Allegro reads it.
#include "issue/mapload.h"

#include <allegro/internal/aintern.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>


enum { MAPPINGS_SIZE = 16 };

// One mapped file: held by the datafile `owner` once it has loaded, or by
// the load in progress (owner NULL, `fd` the file).
struct mapping {
    unsigned char *base;
    long len;
    const DATAFILE *owner;
    dev_t dev;
    ino_t ino;
    int fd;
    long taken;     // objects whose bytes stayed in the mapping
};

static mapping mappings[MAPPINGS_SIZE];
// The mapping of the load in progress, or NULL.
static mapping *loading;

int is_mapped_bytes(const void *p)
{
    const unsigned char *b = (const unsigned char *)p;
    for (int i = 0; i < MAPPINGS_SIZE; i++)
        if (mappings[i].base && b >= mappings[i].base && b < mappings[i].base + mappings[i].len)
            return 1;
    return 0;
}

// The offset in the file of the next byte `f` gives, when it reads the
// file being loaded through plain chunks only; -1 otherwise.
static long long plain_offset(PACKFILE *f)
{
    long long buffered = 0;
    for (; f; f = f->normal.parent) {
        if (!f->is_normal_packfile || (f->normal.flags & PACKFILE_FLAG_PACK) || f->normal.passpos)
            return -1;
        if (f->normal.buf_size > 0)
            buffered += f->normal.buf_size;
        if (f->normal.parent)
            continue;
        struct stat st;
        if (fstat(f->normal.hndl, &st) != 0 || st.st_dev != loading->dev || st.st_ino != loading->ino)
            return -1;
        off_t at = lseek(f->normal.hndl, 0, SEEK_CUR);
        return at < 0 ? -1 : (long long)at - buffered;
    }
    return -1;
}

const unsigned char *take_mapped_bytes(PACKFILE *f, long size)
{
    if (!loading || !f || size <= 0 || size > INT_MAX)
        return NULL;
    // What the chunk can still give: its buffer and what it has not read.
    long long left = (f->normal.buf_size > 0 ? f->normal.buf_size : 0) + (long long)f->normal.todo;
    if (!f->is_normal_packfile || left < size)
        return NULL;
    long long at = plain_offset(f);
    if (at < 0 || at > loading->len || size > loading->len - at)
        return NULL;
    if (pack_fseek(f, (int)size) != 0) {
        // Never seen on plain chunks; the object then reads as cut short.
        f->normal.flags |= PACKFILE_FLAG_ERROR;
        return NULL;
    }
    loading->taken++;
    return loading->base + at;
}

long read_mapped_bytes(const unsigned char *at, void *buf, long n)
{
    if (!loading || n <= 0 || at < loading->base || at >= loading->base + loading->len)
        return 0;
    long off = (long)(at - loading->base);
    if (n > loading->len - off)
        n = loading->len - off;
    long done = 0;
    while (done < n) {
        ssize_t got = pread(loading->fd, (char *)buf + done, n - done, off + done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += got;
    }
    return done;
}

void *load_datafile_data(PACKFILE *f, long size)
{
    const unsigned char *mapped = take_mapped_bytes(f, size);
    if (mapped)
        return (void *)mapped;
    // As Allegro's own loader of binary data.
    void *p = _al_malloc(size);
    if (!p) {
        *allegro_errno = ENOMEM;
        return NULL;
    }
    pack_fread(p, size, f);
    if (pack_ferror(f)) {
        _al_free(p);
        return NULL;
    }
    return p;
}

void destroy_datafile_data(void *data)
{
    if (data && !is_mapped_bytes(data))
        _al_free(data);
}

// Allegro reads a stored 24-bit bitmap as makecol24 of each pixel's red,
// green and blue; at 32 bits its conversion blit then gives exactly
// makecol32 of them, however each format orders its channels (an X11
// screen's 24-bit layout has red and blue the other way round from its
// 32-bit one), when their mask colours agree.
int mapped_bitmaps_stay(void)
{
    int depth = _color_load_depth(24, FALSE);
    if (depth == 24)
        return 24;
    if (depth == 32 && makecol32(255, 0, 255) == MASK_COLOR_32 && makecol24(255, 0, 255) == MASK_COLOR_24)
        return 32;
    return 0;
}

const unsigned char *take_mapped_bitmap_24(PACKFILE *f, long size, int *w, int *h)
{
    if (!loading || size < 6 || !mapped_bitmaps_stay())
        return NULL;
    long long at = plain_offset(f);
    unsigned char head[6];
    if (at < 0 || read_mapped_bytes(loading->base + at, head, 6) != 6)
        return NULL;
    int bits = (int16_t)((head[0] << 8) | head[1]);
    int width = (head[2] << 8) | head[3], height = (head[4] << 8) | head[5];
    long long bytes = 6 + (long long)width * height * 3;
    if (bits != 24 || width <= 0 || height <= 0 || bytes > size)
        return NULL;
    const unsigned char *mapped = take_mapped_bytes(f, (long)bytes);
    if (!mapped)
        return NULL;
    *w = width;
    *h = height;
    return mapped + 6;
}

static void drop_mapping(mapping *m)
{
    munmap(m->base, m->len);
    memset(m, 0, sizeof *m);
}

int begin_mapped_load(int fd)
{
    struct stat st;
    mapping *m = NULL;
    for (int i = 0; i < MAPPINGS_SIZE && !m; i++)
        if (!mappings[i].base)
            m = &mappings[i];
    // Only a whole regular file can be mapped.
    if (!m || loading || fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
        st.st_size > LONG_MAX)
        return 0;
    void *base = mmap(NULL, (size_t)st.st_size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (base == MAP_FAILED)
        return 0;
    register_datafile_object(DAT_DATA, load_datafile_data, destroy_datafile_data);
    m->base = (unsigned char *)base;
    m->len = (long)st.st_size;
    m->dev = st.st_dev;
    m->ino = st.st_ino;
    m->fd = fd;
    m->taken = 0;
    loading = m;
    return 1;
}

const unsigned char *mapped_load_at(long long offset)
{
    return loading && offset >= 0 && offset < loading->len ? loading->base + offset : NULL;
}

int begin_growing_mapped_load(int fd, long reserve)
{
    struct stat st;
    mapping *m = NULL;
    for (int i = 0; i < MAPPINGS_SIZE && !m; i++)
        if (!mappings[i].base)
            m = &mappings[i];
    if (!m || loading || fd < 0 || reserve <= 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    // Address space only: no page past what is written is ever touched
    // (the loads take only objects whose bytes are all there), and the pages
    // written later are the file's own, which the mapping shows.
    void *base = mmap(NULL, (size_t)reserve, PROT_READ, MAP_PRIVATE, fd, 0);
    if (base == MAP_FAILED)
        return 0;
    register_datafile_object(DAT_DATA, load_datafile_data, destroy_datafile_data);
    m->base = (unsigned char *)base;
    m->len = reserve;
    m->dev = st.st_dev;
    m->ino = st.st_ino;
    m->fd = fd;
    m->taken = 0;
    loading = m;
    return 1;
}

void end_growing_mapped_load(const DATAFILE *d, long size)
{
    mapping *m = loading;
    if (!m)
        return;
    // The reserve beyond the file's last page goes; the mapping keeps the
    // file's size, as a mapping of the whole file would.
    long page = sysconf(_SC_PAGESIZE);
    long keep = size > 0 ? (size + page - 1) / page * page : 0;
    if (keep > 0 && keep < m->len) {
        munmap(m->base + keep, (size_t)(m->len - keep));
        m->len = keep;
    }
    if (size > 0 && size < m->len)
        m->len = size;
    if (size <= 0) {
        loading = NULL;
        munmap(m->base, (size_t)m->len);
        memset(m, 0, sizeof *m);
        return;
    }
    end_mapped_load(d);
}

void end_mapped_load(const DATAFILE *d)
{
    mapping *m = loading;
    if (!m)
        return;
    loading = NULL;
    m->fd = -1;
    // A datafile that failed has been unloaded already; one that kept
    // nothing in the mapping (a packed file) does not need it.
    if (!d || m->taken == 0)
        drop_mapping(m);
    else
        m->owner = d;
}

void unload_mapped_datafile(DATAFILE *d)
{
    if (!d)
        return;
    unload_datafile(d);
    for (int i = 0; i < MAPPINGS_SIZE; i++)
        if (mappings[i].base && mappings[i].owner == d)
            drop_mapping(&mappings[i]);
}

const unsigned char *mapped_datafile_bytes(const DATAFILE *d, long *size)
{
    if (size)
        *size = 0;
    for (int i = 0; i < MAPPINGS_SIZE; i++)
        if (d && mappings[i].base && mappings[i].owner == d) {
            if (size)
                *size = mappings[i].len;
            return mappings[i].base;
        }
    return NULL;
}
