// src/common/filehash.cpp - the issue file's hash, chunk by chunk.
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include "common/filehash.h"

// Computes a running 64-bit hash over a byte stream. Begin seeds the state, add feeds full
// 65536-byte chunks to the mixer and holds back the rest, and end mixes that rest and the length
// in. The descriptor variant drives the same three steps from pread.
void file_hash_begin(file_hash *s)
{
    s->h = 0x243F6A8885A308D3ull;
    s->length = 0;
    s->held = 0;
}

// One chunk: eight-byte words, then the bytes left over.
static void mix_chunk(file_hash *s, const unsigned char *buf, size_t n)
{
    uint64_t h = s->h;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        // memcpy because buf may be unaligned; the word is taken in the machine's own byte order.
        memcpy(&w, buf + i, 8);
        h = (h ^ w) * 0x9E3779B97F4A7C15ull;
        h ^= h >> 29;
    }
    for (; i < n; i++) {
        h = (h ^ buf[i]) * 0x100000001B3ull;
        h ^= h >> 31;
    }
    s->h = h;
    s->length += n;
}

void file_hash_add(file_hash *s, const void *data, size_t size)
{
    const unsigned char *p = (const unsigned char *)data;
    while (size > 0) {
        // Mixed straight from the caller's memory only when nothing is held, or bytes would be
        // mixed out of order.
        if (s->held == 0 && size >= FILE_HASH_CHUNK) {
            mix_chunk(s, p, FILE_HASH_CHUNK);
            p += FILE_HASH_CHUNK;
            size -= FILE_HASH_CHUNK;
            continue;
        }
        // With 65000 held and 1000 arriving, 536 complete the chunk and 464 stay held.
        size_t take = FILE_HASH_CHUNK - s->held;
        if (take > size)
            take = size;
        memcpy(s->chunk + s->held, p, take);
        s->held += take;
        p += take;
        size -= take;
        if (s->held == FILE_HASH_CHUNK) {
            mix_chunk(s, s->chunk, FILE_HASH_CHUNK);
            s->held = 0;
        }
    }
}

unsigned long long file_hash_end(file_hash *s)
{
    if (s->held > 0)
        mix_chunk(s, s->chunk, s->held);
    // Only the held count is cleared, so a new hash needs file_hash_begin first.
    s->held = 0;
    uint64_t h = (s->h ^ s->length) * 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 32);
}

int file_hash_of_fd(int fd, unsigned long long *hash)
{
    // The state and a read buffer: file_hash_add cuts the reads into its
    // own chunks, whatever their sizes.
    file_hash *s = (file_hash *)malloc(sizeof *s + FILE_HASH_CHUNK);
    if (!s)
        return 0;
    unsigned char *buf = (unsigned char *)(s + 1);
    file_hash_begin(s);
    off_t at = 0;
    int ok = 1;
    for (;;) {
        ssize_t n = pread(fd, buf, FILE_HASH_CHUNK, at);
        if (n < 0 && errno == EINTR)
            continue;
        // After a failed read *hash still gets the value of the bytes read so far; only the return
        // value tells.
        if (n < 0)
            ok = 0;
        if (n <= 0)
            break;
        file_hash_add(s, buf, (size_t)n);
        at += n;
    }
    *hash = file_hash_end(s);
    free(s);
    return ok;
}
