// src/common/filehash.h - the hash that tells one issue file from another,
// taken over the bytes as they are read (a file, a pipe, a FIFO alike): the
// same bytes give the same value however they arrive.
#ifndef PAGINOR_COMMON_FILEHASH_H
#define PAGINOR_COMMON_FILEHASH_H
#include <stddef.h>
#include <stdint.h>

enum { FILE_HASH_CHUNK = 1 << 16 };

// The hash in progress: the bytes are taken in chunks of FILE_HASH_CHUNK
// (the last one shorter), as a file read chunk by chunk gives them.
struct file_hash {
    uint64_t h, length;
    size_t held;                          // bytes of the chunk not yet mixed in
    unsigned char chunk[FILE_HASH_CHUNK];
};

void file_hash_begin(file_hash *s);
void file_hash_add(file_hash *s, const void *data, size_t size);
// The hash of every byte added (their count too).
unsigned long long file_hash_end(file_hash *s);

// The hash of what can be read from descriptor `fd` from its start (pread:
// the descriptor's own position stays). Returns 0 when a read fails.
int file_hash_of_fd(int fd, unsigned long long *hash);

#endif
